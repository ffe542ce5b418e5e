// One text spoken: its synthesis on the engine thread and its samples through a GStreamer app
// source, to the default sound output or into an AIFF file. Internal to platform/speech.
//
// The samples are handed to the app source as it asks for them, a little ahead of what is heard,
// so that a stop or a pause "at the end of the word" can end the samples given at the next word
// mark. Speech is done at the pipeline's end (end of stream, an error, or a stop); text is done
// when the synthesis ended. Both are told once, through the engine's report thread.
#pragma once

#include "platform/speech/SpeechEngine.h"

#include <functional>
#include <memory>
#include <string>

namespace plat::speech {

class Utterance {
public:
    struct Reports {
        // Heard (or written) to its end: true; stopped, or the output failed: false.
        std::function<void(bool completed)> speechDone;
        std::function<void()> textDone;
        std::function<void(int status)> error;
    };

    // Starts speaking `text` (engine form) with `settings`; to the default output, or into an
    // AIFF file at `path` when it is not empty. Nothing, and `status` set, when the output cannot
    // be made or started (no reports then).
    static std::shared_ptr<Utterance> start(const std::string& text, const SynthesisSettings& settings,
        const std::string& path, Reports reports, int* status);

    // Main thread.
    void stopAt(SpeechBoundary where);
    void pauseAt(SpeechBoundary where);
    void resume();
    bool isPaused() const;
    // Whether the speech-done report has gone (or was silenced).
    bool isFinished() const;
    // Stops at once and tells nothing more.
    void silence();

    ~Utterance();

    struct State;

private:
    Utterance();
    std::shared_ptr<State> state_;
};

} // namespace plat::speech
