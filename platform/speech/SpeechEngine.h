// The one espeak-ng engine of the process and the threads around it. Internal to
// platform/speech; no espeak-ng or GStreamer header here.
//
// espeak-ng keeps its state in globals, so every call into it runs on the engine thread, one job
// at a time in the order given. Voices are read once, when the engine starts.
//
// Reports to callers (a channel's speech done, text done, errors) go through the report thread,
// one after another in the order handed over, so that they never run on the caller's thread nor
// wait for a long synthesis.
#pragma once

#include "platform/speech/SpeechChannel.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace plat::speech {

// The numbers and voice of one synthesis, in engine units.
struct SynthesisSettings {
    // espeak-ng's identifier of the voice; empty: the default voice.
    std::string voiceIdentifier;
    int rate = SpeechDefaultRate;
    int pitch = SpeechDefaultPitch;
    int range = SpeechDefaultPitchModulation;
    int volume = SpeechDefaultVolume;
};

// One text to synthesise. `samples` receives the samples as they come, with the word marks that
// fall in them (sample positions from the start of the text); it answers false to abort. `done`
// follows once, on the engine thread, with whether the text was synthesised to its end.
struct SynthesisJob {
    std::string text; // UTF-8, as the engine reads it (speechTextForEngine applied)
    SynthesisSettings settings;
    std::function<bool(const int16_t* samples, size_t count, const std::vector<uint64_t>& wordMarks)> samples;
    std::function<void(bool completed)> done;
    std::shared_ptr<std::atomic<bool>> cancelled;
};

class Engine {
public:
    static Engine& shared();

    // Starts the engine once (on its thread); answers SpeechNoError or SpeechNoEngine.
    int start();
    int sampleRate() const { return sampleRate_; }
    // The voices in espeak-ng's order and the place (from 0) of the default one; empty when the
    // engine did not start.
    const std::vector<SpeechVoiceDescription>& voices() const { return voices_; }
    int defaultVoiceIndex() const { return defaultVoiceIndex_; }
    // The description of `spec` (null: the default voice), or nothing.
    const SpeechVoiceDescription* voiceForSpec(const SpeechVoiceSpec* spec) const;

    void synthesize(SynthesisJob job);
    // The phonemes of `text` in espeak-ng's mnemonics for the voice (espeak-ng's name or
    // identifier; empty: the default), clauses joined by blanks; `phonemeMode` as
    // espeak_TextToPhonemes takes it. Waits for the engine.
    int textToPhonemes(
        const std::string& text, const std::string& voiceIdentifier, int phonemeMode, std::string* phonemes);

    // Runs `work` on the report thread.
    void report(std::function<void()> work);

private:
    Engine();
    struct Impl;
    std::unique_ptr<Impl> impl_;
    int sampleRate_ = 0;
    std::vector<SpeechVoiceDescription> voices_;
    int defaultVoiceIndex_ = -1;
    int status_ = 1; // not started yet
};

// The text as the engine takes it: valid UTF-8 (invalid bytes replaced), NULs as blanks, and the
// wrapped phonemes in the engine's form.
std::string engineText(const std::string& text);

} // namespace plat::speech
