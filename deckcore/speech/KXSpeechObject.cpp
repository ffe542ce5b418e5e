/*
 * Answers script calls by looking the name up in a fixed table and calling the matching member
 * function with the script's arguments. The settings and the text parser are made on first use and
 * then kept, so later calls on the same object work on the same state. The setters answer with the
 * value read back, not with the argument. Speaking hands the text to the shared speech manager
 * with this object as the requestor, then runs the event queue until the manager reports the end
 * or the request has left the queue.
 */
#include "deckcore/speech/KXSpeechObject.h"

#include "deckcore/speech/VLMSpeechQueue.h"
#include "deckcore/speech/VLMSpeechSettings.h"
#include "deckcore/speech/VLMSpeechSimpleParser.h"
#include "deckcore/speech/VLMSpeechVoice.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/EventQueue.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

QUOR_DEFINE_CLASS(KXSpeechObject, "KXSpeechObject", [](plat::Class& c) { c.adopt(KXScriptObject::protocol()); })

namespace {

// A float from a script argument: a number, or a string that is one; nothing otherwise (and for
// what is not a number at all).
std::optional<double> floatArgument(const plat::Array& arguments)
{
    if (arguments.empty()) return std::nullopt;
    const plat::Value& value = arguments[0];
    double number = 0;
    if (value.isNumber()) {
        number = value.asDouble();
    } else if (value.isString()) {
        const std::string& text = value.asString();
        char* end = nullptr;
        // strtod reads a leading number and ignores what follows, so "5 loud" gives 5. Text
        // without a leading number leaves end at the start and counts as no argument.
        number = std::strtod(text.c_str(), &end);
        if (end == text.c_str()) return std::nullopt;
    } else {
        return std::nullopt;
    }
    // NaN has to stop here, because std::clamp would hand it through: comparisons with it are
    // false. Infinity may pass, since scriptScale brings it to 0 or 9.9.
    if (std::isnan(number)) return std::nullopt;
    return static_cast<double>(static_cast<float>(number));
}

// Out-of-range values are moved to the nearer end, not refused: 12 becomes 9.9 and -3 becomes 0.
double scriptScale(double value) { return std::clamp(value, 0.0, 9.9); }

} // namespace

plat::Ref<KXSpeechObject> KXSpeechObject::make() { return plat::adopt(new KXSpeechObject()); }

KXSpeechObject::~KXSpeechObject()
{
    // Asks only for a manager that already exists, so destroying an object that never spoke does
    // not create one. An existing manager must hear of it, as it may still hold this requestor's
    // pointer.
    if (VLMSpeechManager* manager = VLMSpeechManager::sharedSpeechManagerIfMade())
        manager->requestorWillBecomeInvalid(this);
}

std::vector<std::string> KXSpeechObject::availableVoiceConstants()
{
    return { KXMaleSpeechVoice, KXFemaleSpeechVoice, KXChildSpeechVoice };
}

std::string KXSpeechObject::quorScriptName() { return "$$__Speech"; }
std::string KXSpeechObject::quorScriptDisplayName() { return "Speech"; }
std::string KXSpeechObject::quorScriptKind() { return "Speech"; }

namespace {

using SpeechScriptMethod = plat::Value (KXSpeechObject::*)(const plat::Array&);

// Both the call and the respondsToScriptMethod test use this lookup, so they agree on the names.
// The match is exact, including case; an unknown name gives nullptr, which the caller turns into
// an empty value.
SpeechScriptMethod speechScriptMethod(const std::string& name)
{
    static const std::pair<const char*, SpeechScriptMethod> methods[] = {
        { "say", &KXSpeechObject::sayFromScript },
        { "getVoices", &KXSpeechObject::getVoicesFromScript },
        { "getVoice", &KXSpeechObject::getVoiceFromScript },
        { "setVoice", &KXSpeechObject::setVoiceFromScript },
        { "getVolume", &KXSpeechObject::getVolumeFromScript },
        { "getPitch", &KXSpeechObject::getPitchFromScript },
        { "getSpeed", &KXSpeechObject::getSpeedFromScript },
        { "setVolume", &KXSpeechObject::setVolumeFromScript },
        { "setPitch", &KXSpeechObject::setPitchFromScript },
        { "setSpeed", &KXSpeechObject::setSpeedFromScript },
        { "putDict", &KXSpeechObject::putDictFromScript },
        { "eraseDict", &KXSpeechObject::eraseDictFromScript },
        { "toPhonetic", &KXSpeechObject::toPhoneticFromScript },
    };
    for (const auto& [script, method] : methods)
        if (name == script) return method;
    return nullptr;
}

} // namespace

plat::Value KXSpeechObject::invokeUndefinedMethodFromWebScript(const std::string& name, const plat::Array& arguments)
{
    if (SpeechScriptMethod method = speechScriptMethod(name)) return (this->*method)(arguments);
    return {};
}

bool KXSpeechObject::respondsToScriptMethod(const std::string& name) { return speechScriptMethod(name) != nullptr; }

// MARK: Requestor

VLMSpeechTextParser* KXSpeechObject::speechTextParser()
{
    if (!speechTextParser_) speechTextParser_ = VLMSpeechSimpleParser::make();
    return speechTextParser_.get();
}

VLMMutableSpeechSettings* KXSpeechObject::mutableSpeechSettings()
{
    if (!speechSettings_) {
        // Starts from a mutable copy of the default voice's settings, so script changes go to this
        // object's copy. Without a default voice, or without settings for it, a newly made
        // settings object is used.
        plat::Ref<VLMSpeechVoice> voice = VLMSpeechVoice::defaultVoice();
        VLMSpeechSettings* defaults = voice ? voice->defaultSettings() : nullptr;
        speechSettings_ = defaults ? defaults->mutableCopy() : VLMMutableSpeechSettings::make();
    }
    return speechSettings_.get();
}

VLMSpeechSettings* KXSpeechObject::speechSettings() { return mutableSpeechSettings(); }

// Clearing the flag ends the wait in sayFromScript.
void KXSpeechObject::speechManagerDoneSpeakingObject(VLMSpeechManager*) { isSpeaking_ = false; }

std::map<std::string, std::string> KXSpeechObject::speechDictionary()
{
    // The cast is valid because speechTextParser returns the member declared as a
    // VLMSpeechSimpleParser. When no replacement words are set, the result is an empty map.
    auto* parser = static_cast<VLMSpeechSimpleParser*>(speechTextParser());
    return parser->replacementWords().value_or(VLMSpeechSimpleParser::ReplacementWords {});
}

// MARK: Script methods

plat::Value KXSpeechObject::sayFromScript(const plat::Array& arguments)
{
    if (arguments.empty() || !arguments[0].isString()) return {};
    // The wait below handles events, and one of them could release the last outside reference;
    // this one holds the object until the method returns.
    plat::Ref<KXSpeechObject> keep(this);
    VLMSpeechManager* manager = VLMSpeechManager::sharedSpeechManager();
    // Set before speakString, so that a report arriving during that call is not overwritten and
    // then waited for.
    isSpeaking_ = true;
    manager->speakString(arguments[0].asString(), false, false, true, this);
    // Taken before the wait, so the script learns whether the manager was speaking just after the
    // request, not whether it still is at the end.
    const bool speaking = manager->isSpeaking();
    // Waits for the manager's report, taking (and dropping) the events that come meanwhile. The
    // wait also ends when the object has left the queue without a report (dropped for another
    // requestor's speech).
    while (isSpeaking_ && manager->queue()->requestsCountForRequestor(this) > 0) {
        // Each turn waits at most 0.05 seconds, so the loop tests its two conditions again even
        // when no event comes.
        plat::Date limit = plat::Clock::now();
        limit.sinceReferenceDate += 0.05;
        plat::EventQueue::nextEventMatchingMask(plat::EventMask::Any, limit, plat::DefaultRunLoopMode, true);
    }
    // Needed for the exit without a report, which leaves the flag set.
    isSpeaking_ = false;
    return plat::Value(speaking);
}

plat::Value KXSpeechObject::getVoicesFromScript(const plat::Array&)
{
    plat::Array names;
    // The constants come first, then the names of the installed voices; without a voice list the
    // script still gets the constants.
    for (const std::string& constant : availableVoiceConstants()) names.emplace_back(constant);
    if (auto voices = VLMSpeechVoice::availableVoices())
        for (const auto& voice : *voices) names.emplace_back(voice->name());
    return plat::Value(std::move(names));
}

plat::Value KXSpeechObject::getVoiceFromScript(const plat::Array&)
{
    plat::Ref<VLMSpeechVoice> voice = mutableSpeechSettings()->voice();
    if (!voice) return {};
    return plat::Value(voice->name());
}

plat::Ref<VLMSpeechVoice> KXSpeechObject::voiceForConstant(const std::string& constant) const
{
    auto voices = VLMSpeechVoice::availableVoices();
    if (!voices) return {};
    // The first match in list order wins. A constant that no voice fits gives null, as does a
    // missing voice list.
    for (const auto& voice : *voices) {
        if (constant == KXMaleSpeechVoice && voice->gender() == plat::SpeechGenderMale) return voice;
        if (constant == KXFemaleSpeechVoice && voice->gender() == plat::SpeechGenderFemale) return voice;
        // espeak-ng gives 0 for an age it does not know: a child's voice says its age.
        if (constant == KXChildSpeechVoice && voice->age() > 0 && voice->age() < 18) return voice;
    }
    return {};
}

plat::Value KXSpeechObject::setVoiceFromScript(const plat::Array& arguments)
{
    if (!arguments.empty() && arguments[0].isString()) {
        const std::string& name = arguments[0].asString();
        plat::Ref<VLMSpeechVoice> chosen;
        const std::vector<std::string> constants = availableVoiceConstants();
        // Constants are tested before names, so a voice whose own name is "Male" cannot be picked
        // by that name.
        if (std::find(constants.begin(), constants.end(), name) != constants.end()) {
            chosen = voiceForConstant(name);
        } else if (auto voices = VLMSpeechVoice::availableVoices()) {
            for (const auto& voice : *voices)
                if (voice->name() == name) {
                    chosen = voice;
                    break;
                }
        }
        // A name that matches nothing arrives here with chosen still null, and setVoice receives
        // null. An argument that is not a string skips the call and leaves the voice alone.
        mutableSpeechSettings()->setVoice(chosen.get());
    }
    return getVoiceFromScript({});
}

plat::Value KXSpeechObject::getVolumeFromScript(const plat::Array&)
{
    // A stored volume of 0.5 reads as 4.95 in the script.
    return plat::Value(static_cast<float>(quorLogoSpeechVolume(mutableSpeechSettings()->volume())));
}

plat::Value KXSpeechObject::getPitchFromScript(const plat::Array&)
{
    // A stored pitch of 50 reads as (50 - 20) / 6 = 5.
    return plat::Value(static_cast<float>(quorLogoSpeechPitch(mutableSpeechSettings()->pitch())));
}

plat::Value KXSpeechObject::getSpeedFromScript(const plat::Array&)
{
    // A stored rate of 185 reads as (185 - 35) / 30 = 5.
    return plat::Value(static_cast<float>(quorLogoSpeechSpeed(mutableSpeechSettings()->rate())));
}

plat::Value KXSpeechObject::setVolumeFromScript(const plat::Array& arguments)
{
    // The script's 0 to 9.9 becomes 0 to 1 in the settings. An unusable argument changes nothing,
    // and the script gets the present volume.
    if (std::optional<double> value = floatArgument(arguments))
        mutableSpeechSettings()->setVolume(static_cast<float>(volumeFromQuorLogoSpeechVolume(scriptScale(*value))));
    return getVolumeFromScript({});
}

plat::Value KXSpeechObject::setPitchFromScript(const plat::Array& arguments)
{
    // 0 to 9.9 becomes 20 to 79.4; an argument of 5 stores 6 * 5 + 20 = 50.
    if (std::optional<double> value = floatArgument(arguments))
        mutableSpeechSettings()->setPitch(static_cast<float>(pitchFromQuorLogoSpeechPitch(scriptScale(*value))));
    return getPitchFromScript({});
}

plat::Value KXSpeechObject::setSpeedFromScript(const plat::Array& arguments)
{
    // 0 to 9.9 becomes 35 to 332; an argument of 5 stores 30 * 5 + 35 = 185.
    if (std::optional<double> value = floatArgument(arguments))
        mutableSpeechSettings()->setRate(static_cast<float>(speedFromQuorLogoSpeechSpeed(scriptScale(*value))));
    return getSpeedFromScript({});
}

plat::Value KXSpeechObject::putDictFromScript(const plat::Array& arguments)
{
    if (arguments.size() < 2 || !arguments[0].isString() || !arguments[1].isString()) return {};
    auto* parser = static_cast<VLMSpeechSimpleParser*>(speechTextParser());
    // Changes a copy of the whole dictionary and hands it back, so earlier entries stay; a word
    // already present gets the new replacement.
    VLMSpeechSimpleParser::ReplacementWords words = speechDictionary();
    words[arguments[0].asString()] = arguments[1].asString();
    parser->setReplacementWords(std::move(words));
    return {};
}

plat::Value KXSpeechObject::eraseDictFromScript(const plat::Array&)
{
    // The object's own dictionary: the one putDict fills.
    if (speechTextParser_) speechTextParser_->setReplacementWords(std::nullopt);
    return {};
}

plat::Value KXSpeechObject::toPhoneticFromScript(const plat::Array& arguments)
{
    if (arguments.empty() || !arguments[0].isString()) return {};
    // Only the text is passed, not this object as requestor, so the words from putDict are not
    // handed over with it. A failed conversion gives the script an empty value.
    std::optional<std::string> phonemes
        = VLMSpeechManager::sharedSpeechManager()->textToWrappedPhonemes(arguments[0].asString());
    if (!phonemes) return {};
    return plat::Value(std::move(*phonemes));
}
