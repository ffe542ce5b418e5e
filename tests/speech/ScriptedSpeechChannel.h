// A speech channel the test drives: it keeps what it is asked to speak and how it is stopped,
// paused and set, and reports speech done only when the test says so (or, after a stop, from the
// next pass of the main run loop, as a channel reports from a thread of its own). Installed as the
// maker of every channel for the life of a ScopedScriptedChannels.
#pragma once

#include "platform/foundation/RunLoop.h"
#include "platform/speech/SpeechChannel.h"

#include <string>
#include <vector>

namespace testsupport {

class ScriptedSpeechChannel final : public plat::SpeechChannel {
    QUOR_OBJECT(ScriptedSpeechChannel, plat::SpeechChannel)
public:
    std::vector<std::string> spoken;
    std::vector<std::string> stops; // "immediate" or "word"
    int pauses = 0;
    int continues = 0;
    bool busy = false;
    bool paused = false;
    bool refuseToSpeak = false;
    plat::SpeechFixed numbers[4] = { 65536, 50 << 16, 50 << 16, 175 << 16 };
    plat::SpeechVoiceSpec spec;
    Callbacks callbacks;

    // The text being spoken was heard to its end.
    void finish()
    {
        if (!busy) return;
        busy = paused = false;
        if (callbacks.speechDone) callbacks.speechDone();
    }

    int setCallbacks(Callbacks c) override
    {
        callbacks = std::move(c);
        return plat::SpeechNoError;
    }
    int speakText(const std::string& text) override
    {
        if (refuseToSpeak) return plat::SpeechOutputFailed;
        spoken.push_back(text);
        busy = true;
        return plat::SpeechNoError;
    }
    int stopSpeechAt(plat::SpeechBoundary where) override
    {
        stops.push_back(where == plat::SpeechBoundary::Immediate ? "immediate" : "word");
        if (busy) {
            plat::Ref<ScriptedSpeechChannel> self(this);
            plat::RunLoop::main()->performBlock([self] { self->finish(); });
        }
        return plat::SpeechNoError;
    }
    int pauseSpeechAt(plat::SpeechBoundary) override
    {
        ++pauses;
        paused = true;
        return plat::SpeechNoError;
    }
    int continueSpeech() override
    {
        ++continues;
        paused = false;
        return plat::SpeechNoError;
    }
    bool isBusy() const override { return busy; }
    int textToPhonemes(const std::string& text, std::string* phonemes) override
    {
        *phonemes = "~" + text + "~";
        return plat::SpeechNoError;
    }
    int volume(plat::SpeechFixed* v) const override { return (*v = numbers[0]), 0; }
    int setVolume(plat::SpeechFixed v) override { return (numbers[0] = v), 0; }
    int pitch(plat::SpeechFixed* v) const override { return (*v = numbers[1]), 0; }
    int setPitch(plat::SpeechFixed v) override { return (numbers[1] = v), 0; }
    int pitchModulation(plat::SpeechFixed* v) const override { return (*v = numbers[2]), 0; }
    int setPitchModulation(plat::SpeechFixed v) override { return (numbers[2] = v), 0; }
    int rate(plat::SpeechFixed* v) const override { return (*v = numbers[3]), 0; }
    int setRate(plat::SpeechFixed v) override { return (numbers[3] = v), 0; }
    int voice(plat::SpeechVoiceSpec* s) const override { return (*s = spec), 0; }
    int setVoice(const plat::SpeechVoiceSpec& s) override { return (spec = s), 0; }
    int dispose() override
    {
        busy = false;
        callbacks = {};
        return plat::SpeechNoError;
    }
};

// Every channel opened meanwhile is scripted; the last one and the count of opens are kept.
// `failOpening` makes opening fail.
class ScopedScriptedChannels {
public:
    ScopedScriptedChannels()
    {
        previous_ = plat::SpeechChannel::setMakerForTesting(
            [this](const plat::SpeechVoiceSpec* voice, plat::Ref<plat::SpeechChannel>* channel) {
                ++opened;
                if (failOpening) return int(plat::SpeechOutputFailed);
                last = plat::make<ScriptedSpeechChannel>();
                if (voice) last->spec = *voice;
                all.push_back(last);
                *channel = last;
                return int(plat::SpeechNoError);
            });
    }
    ~ScopedScriptedChannels() { plat::SpeechChannel::setMakerForTesting(std::move(previous_)); }
    ScopedScriptedChannels(const ScopedScriptedChannels&) = delete;
    ScopedScriptedChannels& operator=(const ScopedScriptedChannels&) = delete;

    int opened = 0;
    bool failOpening = false;
    plat::Ref<ScriptedSpeechChannel> last;
    std::vector<plat::Ref<ScriptedSpeechChannel>> all;
    // The last channel given reports (the speaker's, not a temporary one read for settings).
    ScriptedSpeechChannel* speaker() const
    {
        for (auto it = all.rbegin(); it != all.rend(); ++it)
            if ((*it)->callbacks.speechDone) return it->get();
        return nullptr;
    }

private:
    plat::SpeechChannel::Maker previous_;
};

} // namespace testsupport
