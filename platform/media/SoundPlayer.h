// Sound playback: one GStreamer `playbin` pipeline per sound (a file path or a URI).
//
// A player plays its sound once: `play` starts it, `stop` ends it at once and
// `stopWithFadeOut` lowers the volume to silence over the given time of the pipeline's clock
// and then stops. However the sound ends (its end reached, stopped, or failed to open or to
// decode), the end handler runs exactly once, on the main run loop as a handed-over block
// (never inside `play` or `stop`), and the pipeline is freed before it runs. A playing player
// keeps itself alive until that report, so callers may start a sound and forget it.
//
// Everything here runs on the main thread; the pipeline's messages come through a bus watch on
// the main thread's GLib context, which the main run loop serves while it waits.
#pragma once

#include "platform/foundation/Error.h"
#include "platform/runtime/Class.h"
#include "platform/runtime/Object.h"

#include <functional>
#include <memory>
#include <string>

namespace plat {

class SoundPlayer : public Object {
    QUOR_OBJECT(SoundPlayer, Object)
public:
    enum class Ending {
        ReachedEnd = 1, // the stream ended
        Stopped = 2, // stop, or the end of a fade-out
        Failed = 3, // the sound could not be opened, recognised or decoded
    };
    using EndHandler = std::function<void(SoundPlayer&, Ending, const std::string& failure)>;

    // `location` is a URI ("file:///...", "https://...") or a file path (relative paths are
    // taken from the current folder when `play` is called).
    explicit SoundPlayer(std::string location);
    const std::string& location() const { return location_; }

    // Runs once when the sound has ended, however it ended; `failure` says why for Failed.
    void setEndHandler(EndHandler handler) { endHandler_ = std::move(handler); }

    // Starts the sound. Answers false (error filled, no report) only when no pipeline can be
    // made (GStreamer missing, a second start); a file that is missing or not a sound is
    // reported later as Failed.
    bool play(Error* error = nullptr);
    // Stops at once; reported as Stopped. Does nothing before play or after the end.
    void stop();
    // Lowers the volume linearly to silence over `seconds` of pipeline time, then stops
    // (reported as Stopped). A second fade while one runs starts again from the volume reached;
    // zero or less stops at once.
    void stopWithFadeOut(double seconds);
    bool isPlaying() const { return pipeline_ != nullptr; }
    bool isFadingOut() const { return fading_; }

    // Linear volume, 0 (silent) to 1 (as recorded) and up to 10 (amplified); taken up when
    // the sound plays, and at once while it does (a running fade-out keeps its ramp).
    void setVolume(double volume);
    double volume() const { return volume_; }
    // The volume the pipeline applied to the last audio it processed: follows a fade-out's ramp.
    double appliedVolume() const;

    // The pipeline's position in seconds; after the end, the position at which it ended.
    double currentTime() const;

    // The audio output new players use, by GStreamer element name; empty for the system's
    // default output. A sink with a "sync" property is made to render against the pipeline
    // clock, so "fakesink" plays in real time without a sound card (what tests use). Answers
    // the previous name, for restoring it.
    static std::string setDefaultAudioSink(std::string elementName);
    static std::string defaultAudioSink();

    struct Pipeline; // the GStreamer objects; defined in SoundPlayer.cpp

protected:
    ~SoundPlayer() override;

private:
    // The bus watch's handling of one message (SoundPlayer.cpp).
    bool handleBusMessage(void* message);
    // The fade-out's end came on the pipeline clock (handed over from the clock's thread).
    void fadeEnded(unsigned generation);
    // Frees the pipeline and hands the report to the main run loop.
    void finish(Ending ending, std::string failure);

    std::string location_;
    EndHandler endHandler_;
    double volume_ = 1;
    double endedAt_ = 0;
    bool started_ = false;
    bool fading_ = false;
    unsigned fadeGeneration_ = 0;
    std::unique_ptr<Pipeline> pipeline_;
    Ref<SoundPlayer> keepAlive_;
};

} // namespace plat
