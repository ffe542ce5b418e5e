/*
 * Looks up installed voices and wraps their descriptions in voice objects. The factories make an
 * object only after the description was read, so an existing voice has one. availableVoices goes
 * through makeWithVoiceSpec for each index, and defaultSettings opens a temporary channel on first
 * use and keeps what it reads.
 */
#include "deckcore/speech/VLMSpeechVoice.h"

#include "deckcore/speech/VLMSpeechSettings.h"
#include "platform/runtime/Format.h"

#include <cstdio>

QUOR_DEFINE_CLASS(VLMSpeechVoice, "VLMSpeechVoice")

namespace {

void logVoiceError(const char* call, int status)
{
    char line[160];
    std::snprintf(line, sizeof line, "%s error #%d returned.", call, status);
    plat::log(line);
}

} // namespace

VLMSpeechVoice::VLMSpeechVoice(plat::SpeechVoiceDescription description)
    : description_(std::move(description))
{
}

VLMSpeechVoice::~VLMSpeechVoice() = default;

plat::Ref<VLMSpeechVoice> VLMSpeechVoice::makeWithVoiceSpec(plat::SpeechVoiceSpec spec)
{
    plat::SpeechVoiceDescription description;
    // The empty voice identity names no voice here (it is not a way to ask for the default one).
    if (spec.isNone()) {
        logVoiceError("GetVoiceDescription", plat::SpeechVoiceNotFound);
        return {};
    }
    if (int status = plat::SpeechVoices::voiceDescription(&spec, &description); status != plat::SpeechNoError) {
        logVoiceError("GetVoiceDescription", status);
        return {};
    }
    return plat::adopt(new VLMSpeechVoice(std::move(description)));
}

plat::Ref<VLMSpeechVoice> VLMSpeechVoice::defaultVoice()
{
    plat::SpeechVoiceDescription description;
    if (int status = plat::SpeechVoices::voiceDescription(nullptr, &description); status != plat::SpeechNoError) {
        logVoiceError("GetVoiceDescription", status);
        return {};
    }
    return plat::adopt(new VLMSpeechVoice(std::move(description)));
}

std::optional<std::vector<plat::Ref<VLMSpeechVoice>>> VLMSpeechVoice::availableVoices()
{
    int count = 0;
    if (int status = plat::SpeechVoices::countVoices(&count); status != plat::SpeechNoError) {
        logVoiceError("CountVoices", status);
        return std::nullopt;
    }
    std::vector<plat::Ref<VLMSpeechVoice>> voices;
    voices.reserve(static_cast<size_t>(count));
    // Voice indexes start at 1 and include `count`. With a count of 0 the loop is skipped and the
    // answer is an empty list, unlike the missing list given when counting fails.
    for (int index = 1; index <= count; ++index) {
        plat::SpeechVoiceSpec spec;
        int status = plat::SpeechVoices::indexedVoice(index, &spec);
        plat::Ref<VLMSpeechVoice> voice = status == plat::SpeechNoError ? makeWithVoiceSpec(spec) : nullptr;
        if (!voice) {
            char line[160];
            // When the index was resolved but the voice could not be made, `status` holds no
            // error, so voice-not-found is logged in its place.
            std::snprintf(line, sizeof line, "GetIndVoice (voiceIndex = %d) error #%d returned.", index,
                status == plat::SpeechNoError ? plat::SpeechVoiceNotFound : status);
            plat::log(line);
            // The first failure ends the listing; the voices gathered so far are still returned.
            break;
        }
        voices.push_back(std::move(voice));
    }
    return voices;
}

bool VLMSpeechVoice::isEqual(const plat::Object* other) const
{
    const auto* voice = plat::objectCast<VLMSpeechVoice>(other);
    // Two objects made separately for the same identity are equal; name and other description
    // fields do not count.
    return voice && voice->voiceSpec() == voiceSpec();
}

// Uses just the identity that isEqual compares, so equal voices hash alike. Id 0x00010002 with
// creator 0x61626364 gives 0x00016364.
size_t VLMSpeechVoice::hash() const { return ((voiceSpec().id >> 16) << 16) | (voiceSpec().creator & 0xFFFFu); }

std::string VLMSpeechVoice::description() const
{
    return std::string("<VLMSpeechVoice ") + description_.name + " (" + description_.identifier + ")>";
}

VLMSpeechSettings* VLMSpeechVoice::defaultSettings()
{
    // The voice owns the cached settings, so the pointer answered is borrowed and must not outlive
    // it without a reference of its own.
    if (defaultSettings_) return defaultSettings_.get();
    plat::Ref<plat::SpeechChannel> channel;
    const plat::SpeechVoiceSpec spec = voiceSpec();
    if (int status = plat::SpeechChannel::open(&spec, &channel); status != plat::SpeechNoError || !channel) {
        logVoiceError("NewSpeechChannel", status);
        return nullptr;
    }
    // A failed reading leaves the cache empty: this call answers null and the next one opens a
    // channel and tries again.
    defaultSettings_ = VLMSpeechSettings::makeWithSpeechChannel(channel.get(), spec);
    if (int status = channel->dispose(); status != plat::SpeechNoError) logVoiceError("DisposeSpeechChannel", status);
    return defaultSettings_.get();
}
