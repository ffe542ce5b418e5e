// The common part of movie frame renderers: it follows one plat::Movie's frames, keeps the
// current frame as a pixel buffer fetched on demand, and tells when that frame is out of date.
//
// Attached, the renderer is the movie's one frame and rate listener. A new frame is reported on
// GStreamer's streaming thread; all that happens there is a test-and-set of a pending flag and a
// hand-over to the main run loop, so reports coalesce however fast frames come. On the main
// thread, when somebody fetched the frame since the last announcement and a frame arrived since
// that fetch, the renderer posts KXMovieRendererWillUpdateFrameImageNotification, drops its frame
// (`invalidateCurrentFrame`) and posts KXMovieRendererDidUpdateFrameImageNotification. So a frame
// that nobody fetches is announced once, and nothing more is said until the next fetch.
//
// While the movie plays, a 1/60-second tick (a thread timer whose work runs on the main thread,
// KXPlaybackTicker) checks as well; when playing stops the renderer checks one last time and
// drops the tick, so a standing movie costs nothing.
//
//   auto renderer = KXMoviePixelBufferRenderer::create(movie, nullptr, movieIsOpaque);
//   center.addObserver(this, [this](auto&) { setNeedsDisplay(); },
//                      KXMovieRendererDidUpdateFrameImageNotification, renderer.get());
//   CVEPixelBuffer* frame = renderer->currentFrameImageBuffer();   // BGRA, straight alpha
//
// Frames come whole on this platform, so there is no uncovering of movie regions to follow.
// Everything but the frame report runs on the main thread.
#pragma once

#include "basekit/graphics/CVEPixelBuffer.h"
#include "platform/runtime/Class.h"
#include "platform/runtime/Object.h"

#include <cstdint>

namespace plat {
class Image;
class Movie;
struct MovieInfo;
} // namespace plat
class KXPlaybackTick;

class KXMovieVisualContextRenderer : public plat::Object {
    QUOR_OBJECT(KXMovieVisualContextRenderer, plat::Object)
public:
    // The tick while the movie plays, seconds.
    static constexpr double kInvalidationInterval = 1.0 / 60;

    // Whether any sample description of a video track records 32 bits a pixel (frames with an
    // alpha channel): such a movie is not opaque.
    static bool isAlphaPresentInMovie(const plat::MovieInfo& info);

    // Null for a renderer that draws given frames only (no movie).
    plat::Movie* movie() const { return movie_.get(); }
    // What the renderer keeps alive for its maker (whatever owns the movie), or null.
    plat::Object* storage() const { return storage_.get(); }
    bool isMovieOpaque() const { return movieIsOpaque_; }
    bool isAttached() const { return attached_; }

    // The movie's frame at the present time, wrapped without a copy ('BGRA', straight alpha; with
    // kCVEImageBufferOpaquenessKey when the movie is opaque); fetched when none is kept. Null
    // without a frame.
    CVEPixelBuffer* currentFrameImageBuffer();
    // Drops the kept frame; subclasses drop what they made from it and call this.
    virtual void invalidateCurrentFrame();
    // Called after each fetch that brought a frame; empty here.
    virtual void didUpdateCurrentFrameImageBuffer(CVEPixelBuffer* buffer);

    // The movie's picture at its start (its poster), read from the file apart from playing;
    // null without pictures.
    plat::Ref<plat::Image> posterImage() const;

    // Stops following the movie: the tick goes (after one last check), the kept frame is dropped
    // with both notifications, and the movie's frame and rate handlers are cleared. Reattaching
    // follows it again (with a tick when it plays). Each does nothing when already so.
    void detachFromMovie();
    void reattachToMovie();

    // The main-thread half of a frame report, and the tick's work: announces a new frame when
    // somebody fetched since the last announcement. Harmless to run any number of times; the
    // movie asks for it after it has moved, so a new picture is not left to the next turn.
    void invalidateMovie();

    // Whether the playing tick exists (tests and diagnostics).
    bool hasInvalidationTick() const { return tick_ != nullptr; }

    struct FrameLink; // what the streaming thread shares with the renderer; in the source file

protected:
    // A renderer following `movie` (attached at once), or, with a null movie, one that only
    // draws given frames.
    KXMovieVisualContextRenderer(plat::Ref<plat::Movie> movie, plat::Ref<plat::Object> storage, bool movieIsOpaque);
    ~KXMovieVisualContextRenderer() override;

private:
    void attach();
    void movieDidStartStop();
    void installInvalidationTickIfNeeded();
    void removeInvalidationTick();

    plat::Ref<plat::Object> storage_;
    plat::Ref<plat::Movie> movie_;
    plat::Ref<FrameLink> link_;
    plat::Ref<KXPlaybackTick> tick_;
    plat::Ref<CVEPixelBuffer> currentFrameImageBuffer_;
    // How many frames had arrived when the frame was last fetched.
    uint64_t fetchedArrivals_ = 0;
    bool movieIsOpaque_ = true;
    bool interested_ = true;
    bool attached_ = false;
};
