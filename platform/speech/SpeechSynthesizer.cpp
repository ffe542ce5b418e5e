/*
 * Speaks strings, or writes them to a file, with one current utterance per synthesizer. The
 * setters store values; startSpeakingStringToFile() turns them into engine settings, stops an
 * utterance still running and starts the new one. The finish report returns to the delegate
 * through the main loop. Its blocks hold Impl weakly and test the owner pointer, which the
 * destructor clears, so a late report does not reach a synthesizer that has gone.
 */
#include "platform/speech/SpeechSynthesizer.h"

#include "platform/foundation/RunLoop.h"
#include "platform/speech/SpeechEngine.h"
#include "platform/speech/SpeechOutput.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

QUOR_DEFINE_CLASS(plat::SpeechSynthesizer, "SpeechSynthesizer")

namespace plat {

namespace {

constexpr std::string_view kIdentifierPrefix = "org.quorvane.speech.espeak-ng.";

// Builds the identifier of each voice and compares it, without taking the given one apart, so dots
// inside a name do no harm. An empty identifier asks for the engine's default voice. Null means
// that the engine did not start or no voice matched.
const SpeechVoiceDescription* voiceForIdentifier(const std::string& identifier)
{
    speech::Engine& engine = speech::Engine::shared();
    if (engine.start() != SpeechNoError) return nullptr;
    if (identifier.empty()) return engine.voiceForSpec(nullptr);
    for (const SpeechVoiceDescription& voice : engine.voices())
        if (SpeechSynthesizer::voiceIdentifierFor(voice.identifier, voice.name) == identifier) return &voice;
    return nullptr;
}

// Engine units from a float: truncated toward zero; what is not a finite number, or does not fit,
// keeps `fallback`.
int engineNumber(float value, int fallback)
{
    // Tested before the cast, which is undefined for a value that an int cannot hold. 180.9 gives
    // 180 and -3.7 gives -3, while NaN and 2000000 give the fallback.
    if (!std::isfinite(value) || std::fabs(value) > 1e6f) return fallback;
    return static_cast<int>(value);
}

} // namespace

struct SpeechSynthesizer::Impl {
    SpeechSynthesizer* owner = nullptr; // cleared when the synthesizer goes
    SpeechSynthesizerDelegate* delegate = nullptr;
    SpeechVoiceDescription voice;
    float rate = SpeechDefaultRate;
    float pitchBase = SpeechDefaultPitch;
    float volume = 1;
    std::shared_ptr<speech::Utterance> utterance;

    speech::SynthesisSettings settings() const
    {
        // Built anew at each start, so a setter called during speech affects the next text and not
        // the current one.
        speech::SynthesisSettings settings;
        settings.voiceIdentifier = voice.identifier;
        settings.rate = engineNumber(rate, SpeechDefaultRate);
        settings.pitch = engineNumber(pitchBase, SpeechDefaultPitch);
        // A volume of 0.5 gives 50, 3 gives 300 and is clamped to 200, and a negative one gives 0.
        // Values that are not finite are replaced first, so infinity gives 100 and not the upper
        // limit.
        const float scaled = std::isfinite(volume) ? volume * 100 : 100;
        settings.volume = engineNumber(std::clamp(scaled, 0.0f, 200.0f), SpeechDefaultVolume);
        return settings;
    }
};

SpeechSynthesizer::SpeechSynthesizer()
    : impl_(std::make_shared<Impl>())
{
    impl_->owner = this;
}

SpeechSynthesizer::~SpeechSynthesizer()
{
    impl_->owner = nullptr;
    if (impl_->utterance) impl_->utterance->silence();
}

Ref<SpeechSynthesizer> SpeechSynthesizer::makeWithVoice(const std::string& voiceIdentifier)
{
    const SpeechVoiceDescription* voice = voiceForIdentifier(voiceIdentifier);
    if (!voice) return {};
    Ref<SpeechSynthesizer> synthesizer = adopt(new SpeechSynthesizer());
    synthesizer->impl_->voice = *voice;
    return synthesizer;
}

std::vector<std::string> SpeechSynthesizer::availableVoices()
{
    std::vector<std::string> identifiers;
    speech::Engine& engine = speech::Engine::shared();
    if (engine.start() != SpeechNoError) return identifiers;
    for (const SpeechVoiceDescription& voice : engine.voices())
        identifiers.push_back(voiceIdentifierFor(voice.identifier, voice.name));
    return identifiers;
}

std::string SpeechSynthesizer::defaultVoice()
{
    const SpeechVoiceDescription* voice = voiceForIdentifier({});
    return voice ? voiceIdentifierFor(voice->identifier, voice->name) : std::string();
}

std::string SpeechSynthesizer::voiceIdentifierFor(const std::string& espeakIdentifier, const std::string& name)
{
    return std::string(kIdentifierPrefix) + espeakIdentifier + "." + name;
}

std::string SpeechSynthesizer::voice() const { return voiceIdentifierFor(impl_->voice.identifier, impl_->voice.name); }

bool SpeechSynthesizer::setVoice(const std::string& voiceIdentifier)
{
    const SpeechVoiceDescription* voice = voiceForIdentifier(voiceIdentifier);
    if (!voice) return false;
    impl_->voice = *voice;
    return true;
}

SpeechSynthesizerDelegate* SpeechSynthesizer::delegate() const { return impl_->delegate; }
void SpeechSynthesizer::setDelegate(SpeechSynthesizerDelegate* delegate) { impl_->delegate = delegate; }
float SpeechSynthesizer::rate() const { return impl_->rate; }
void SpeechSynthesizer::setRate(float wordsPerMinute) { impl_->rate = wordsPerMinute; }
float SpeechSynthesizer::pitchBase() const { return impl_->pitchBase; }
void SpeechSynthesizer::setPitchBase(float pitch) { impl_->pitchBase = pitch; }
float SpeechSynthesizer::volume() const { return impl_->volume; }
void SpeechSynthesizer::setVolume(float volume) { impl_->volume = volume; }

bool SpeechSynthesizer::startSpeakingString(const std::string& text) { return startSpeakingStringToFile(text, {}); }

bool SpeechSynthesizer::startSpeakingStringToFile(const std::string& text, const std::string& path)
{
    if (impl_->utterance && !impl_->utterance->isFinished()) impl_->utterance->stopAt(SpeechBoundary::Immediate);
    speech::Utterance::Reports reports;
    std::weak_ptr<Impl> weak = impl_;
    // Called through the engine's report thread, so the delegate call is moved to the main loop.
    // No error report is set: a failing output reaches the delegate as `completed` false.
    reports.speechDone = [weak](bool completed) {
        RunLoop::main()->performBlock([weak, completed] {
            std::shared_ptr<Impl> impl = weak.lock();
            if (!impl || !impl->owner) return;
            // The delegate may release the synthesizer during the call; this reference keeps it
            // until the call returns.
            Ref<SpeechSynthesizer> keep(impl->owner);
            if (impl->delegate) impl->delegate->speechSynthesizerDidFinishSpeaking(impl->owner, completed);
        });
    };
    int status = SpeechNoError;
    // The result replaces the previous utterance even when it is null, after which isSpeaking()
    // answers false. Dropping the previous utterance silences it, so a finish report of its own
    // that has not run by then is not passed on.
    impl_->utterance
        = speech::Utterance::start(speech::engineText(text), impl_->settings(), path, std::move(reports), &status);
    if (status != SpeechNoError) std::fprintf(stderr, "Speech: the synthesizer could not start (error #%d).\n", status);
    return status == SpeechNoError;
}

void SpeechSynthesizer::stopSpeaking()
{
    if (impl_->utterance) impl_->utterance->stopAt(SpeechBoundary::Immediate);
}

// Turns false when the utterance is marked finished, which can be before the delegate has been
// told.
bool SpeechSynthesizer::isSpeaking() const { return impl_->utterance && !impl_->utterance->isFinished(); }

} // namespace plat
