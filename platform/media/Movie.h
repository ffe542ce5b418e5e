// A movie that plays: one GStreamer `playbin` per movie, the picture into an app sink (BGRA,
// synchronised to the clock) and the sound through a volume element into the audio output.
//
// The movie works like a time base: a current time, a rate (0 stands still, negative plays
// backwards) and a range [start, stop] that playing never leaves, with a loop mode at the range's
// ends (none, loop, back and forth). Ranges and loops are segment seeks, so GStreamer reports
// the range's ends (segment done) rather than the stream's; reaching an end is reported through
// the extreme handler each time, in both directions. A standing movie still shows the picture at
// its current time (the pipeline is paused and prerolled; seeks are accurate).
//
// Everything is called on the main thread. Reports (extremes, timed calls, errors) come on the
// main run loop, never inside the call that caused them; the bus is watched from the main GLib
// context that the run loop serves. Only the frame-available handler runs on GStreamer's
// streaming thread, so that a renderer can hand frames over as they come.
//
//   plat::Error error;
//   auto movie = plat::Movie::open("/tmp/clip.mov", &error);
//   movie->setExtremeHandler([](plat::Movie& m, bool atStop) { ... });
//   movie->setRate(1);
#pragma once

#include "platform/foundation/Error.h"
#include "platform/runtime/Class.h"
#include "platform/runtime/Geometry.h"
#include "platform/runtime/Object.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace plat {

// One decoded picture: rows of 32-bit pixels, bytes B, G, R, A (straight alpha), top row first.
// The bytes are GStreamer's own buffer, mapped for as long as the frame lives: callers wrap them
// without copying and keep the frame alive while they do.
class MovieFrame : public Object {
    QUOR_OBJECT(MovieFrame, Object)
public:
    int width() const { return width_; }
    int height() const { return height_; }
    size_t bytesPerRow() const { return bytesPerRow_; }
    const uint8_t* bytes() const { return bytes_; }
    // The frame's presentation time in the movie, seconds.
    double time() const { return time_; }

    struct Mapping; // the mapped GStreamer sample; defined in Movie.cpp
    MovieFrame(
        std::unique_ptr<Mapping> mapping, int width, int height, size_t bytesPerRow, const uint8_t* bytes, double time);

protected:
    ~MovieFrame() override;

private:
    std::unique_ptr<Mapping> mapping_;
    int width_;
    int height_;
    size_t bytesPerRow_;
    const uint8_t* bytes_;
    double time_;
};

class Movie : public Object {
    QUOR_OBJECT(Movie, Object)
public:
    enum LoopMode { NoLoop = 0, Loop = 1, BackAndForth = 2 };

    // Opens a file (a path or a URI) and prerolls it paused at time 0, waiting (a bounded time)
    // until its streams, duration and picture size are known. Null with `error` filled when
    // GStreamer cannot play the file (missing, not a movie, no decoder for any stream). The
    // range is the whole movie.
    static Ref<Movie> open(const std::string& location, Error* error = nullptr);

    const std::string& uri() const { return uri_; }
    double duration() const; // seconds
    Size naturalSize() const; // 0 × 0 without pictures
    bool hasVideo() const;
    bool hasAudio() const;

    // MARK: Time base

    // The movie's position in seconds (while playing, the pipeline's; at an end, that end).
    double currentTime() const;
    // Moves to a time, clamped into the range (NaN counts as 0); the picture follows (accurate
    // seek). A playing movie plays on from there.
    void setCurrentTime(double seconds);
    // Sets the rate and plays (≠ 0) or stands still (0) from the current time. The rate stays
    // as set when playback stops by itself at an end without looping: only setRate changes it.
    void setRate(double rate);
    double rate() const { return rate_; }
    // The range playing keeps within; clamped into [0, duration], stop at least start. The
    // current time is not moved.
    void setRange(double start, double stop);
    double rangeStart() const { return rangeStart_; }
    double rangeStop() const { return rangeStop_; }
    void setLoopMode(LoopMode mode);
    LoopMode loopMode() const { return loopMode_; }
    // Moves `count` frames forward (positive) or back (negative) while standing; the picture
    // follows. Nothing for a movie without pictures.
    void step(int count);

    // Called on the main run loop each time playing reaches an end of the range (`atStop`: the
    // stop going forwards, else the start going backwards). Looping, the movie has already gone
    // on from the other end (or, back and forth, turned around: the rate's sign flips); without
    // looping it stands at that end, its rate unchanged.
    using ExtremeHandler = std::function<void(Movie& movie, bool atStop)>;
    void setExtremeHandler(ExtremeHandler handler) { extremeHandler_ = std::move(handler); }

    // Calls `handler` once on the main run loop when playing passes `seconds`, in either
    // direction (a wait on the pipeline's clock, re-armed when the rate or time changes). Answers
    // a non-zero id, or 0 when the movie has no clock to wait on (never played).
    using TimeHandler = std::function<void(Movie& movie)>;
    unsigned callAtTime(double seconds, TimeHandler handler);
    void cancelCall(unsigned id);

    // A failure while playing (the file went away, a stream could not be decoded): the movie
    // stands still (rate 0) and the handler runs on the main run loop with GStreamer's message.
    using ErrorHandler = std::function<void(Movie& movie, const std::string& message)>;
    void setErrorHandler(ErrorHandler handler) { errorHandler_ = std::move(handler); }

    // MARK: Sound

    // Linear, 1 as recorded (0 to 10); applied at once.
    void setVolume(double volume);
    double volume() const { return volume_; }
    // The volume the audio output applied last.
    double appliedVolume() const;
    // The audio output of movies opened from now on, by GStreamer element name (empty: the
    // system's). A sink with a "sync" property is made to sync to the clock, so "fakesink"
    // plays in real time without a sound card (tests). Answers the previous name.
    static std::string setDefaultAudioSink(std::string elementName);
    static std::string defaultAudioSink();

    // MARK: Pictures

    // The picture at the present time: the newest frame the app sink received (while standing,
    // the prerolled one). Null without pictures or before the first frame.
    Ref<MovieFrame> currentFrame() const;
    // Runs on GStreamer's streaming thread whenever a new frame arrived; it must only hand the
    // news over (the frame itself is read with currentFrame on the main thread).
    using FrameHandler = std::function<void()>;
    void setFrameAvailableHandler(FrameHandler handler);
    // Called on the main thread whenever the rate changes (setRate, or an end without looping
    // that stops the pipeline), so a renderer can follow playing and standing.
    using RateHandler = std::function<void(Movie& movie)>;
    void setRateChangeHandler(RateHandler handler) { rateHandler_ = std::move(handler); }
    // Whether the pipeline is running (playing and not stopped at an end).
    bool isRunning() const;

    struct Pipeline; // the GStreamer objects; defined in Movie.cpp

protected:
    Movie() = default;
    ~Movie() override;

private:
    std::string uri_;
    std::unique_ptr<Pipeline> pipeline_;
    double rate_ = 0;
    double rangeStart_ = 0;
    double rangeStop_ = 0;
    double volume_ = 1;
    LoopMode loopMode_ = NoLoop;
    ExtremeHandler extremeHandler_;
    ErrorHandler errorHandler_;
    RateHandler rateHandler_;
};

// Frames one at a time from a paused `uridecodebin` pipeline (no sound, no clock): what
// thumbnails, posters and comparisons need without a playing movie.
class MovieFrameGrabber : public Object {
    QUOR_OBJECT(MovieFrameGrabber, Object)
public:
    // Null with `error` when the file has no picture GStreamer can decode.
    static Ref<MovieFrameGrabber> open(const std::string& location, Error* error = nullptr);
    // The frame shown at `seconds` (an accurate seek); null past the end or on failure.
    Ref<MovieFrame> frameAt(double seconds);
    // The frame after the last one answered (the first frame at first); null at the end.
    Ref<MovieFrame> nextFrame();

    struct Pipeline; // defined in MovieFrameGrabber.cpp

protected:
    MovieFrameGrabber() = default;
    ~MovieFrameGrabber() override;

private:
    std::unique_ptr<Pipeline> pipeline_;
};

} // namespace plat
