#include "deckcore/media/KXMovieVisualContextRenderer.h"

#include "basekit/graphics/CGEImage.h"
#include "basekit/graphics/CVEPixelFormat.h"
#include "deckcore/media/KXMovieRenderer.h"
#include "deckcore/util/threads/KXPlaybackTicker.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Thread.h"
#include "platform/graphics/BitmapInfo.h"
#include "platform/media/Movie.h"
#include "platform/media/MovieInfo.h"

#include <atomic>

QUOR_DEFINE_CLASS(KXMovieVisualContextRenderer, "KXMovieVisualContextRenderer")
QUOR_DEFINE_PROTOCOL(KXMovieRenderer, "KXMovieRenderer")

// The streaming thread reaches the renderer only through this: it counts the frame and, unless a
// hand-over is already waiting, queues one for the main thread. The renderer may go meanwhile;
// the link outlives it for as long as the movie's handler or a queued hand-over holds it.
struct KXMovieVisualContextRenderer::FrameLink : plat::Object {
    std::atomic<uint64_t> arrivals { 0 };
    std::atomic<bool> pending { false };
    // Main thread only: the renderer while it lives.
    KXMovieVisualContextRenderer* renderer = nullptr;

    // Streaming thread.
    void frameArrived()
    {
        // Counted before the flag is tested: the main thread clears the flag before it reads the
        // count, so a frame either is seen by the check under way or queues a check of its own.
        arrivals.fetch_add(1, std::memory_order_acq_rel);
        if (pending.exchange(true, std::memory_order_acq_rel)) return;
        plat::Ref<FrameLink> self(this);
        plat::Thread::performOnMainThread(
            [self] {
                if (self->renderer)
                    self->renderer->invalidateMovie();
                else
                    self->pending.store(false, std::memory_order_release);
            },
            false);
    }
};

namespace {

// MovieFrame's pixels: B, G, R, A bytes with straight alpha, which a 32-bit little-endian word
// reads as alpha first.
constexpr int32_t kMovieFrameAlphaInfo = int32_t(plat::ImageAlphaInfo::First);

// The frame's own bytes as a pixel buffer; the buffer keeps the frame (and so GStreamer's
// mapping) alive.
plat::Ref<CVEPixelBuffer> pixelBufferWrappingFrame(plat::MovieFrame* frame)
{
    if (!frame || frame->width() <= 0 || frame->height() <= 0 || !frame->bytes()) return {};
    plat::Ref<plat::MovieFrame> kept(frame);
    auto buffer
        = CVEPixelBuffer::createWithBytes(size_t(frame->width()), size_t(frame->height()), CVEPixelFormatType32BGRA,
            const_cast<uint8_t*>(frame->bytes()), frame->bytesPerRow(), [kept](void*) mutable { kept = nullptr; });
    if (buffer) buffer->setAttachment(kCVEPixelBufferAlphaInfoKey, kMovieFrameAlphaInfo);
    return buffer;
}

void post(const char* name, KXMovieVisualContextRenderer* renderer)
{
    plat::NotificationCenter::defaultCenter().postNotificationName(name, renderer);
}

} // namespace

bool KXMovieVisualContextRenderer::isAlphaPresentInMovie(const plat::MovieInfo& info)
{
    for (const plat::MovieTrack& track : info.tracks) {
        if (track.mediaType != plat::fourCharCode("vide")) continue;
        for (const plat::MovieSampleDescription& description : track.sampleDescriptions)
            if (description.depth == 32) return true;
    }
    return false;
}

KXMovieVisualContextRenderer::KXMovieVisualContextRenderer(
    plat::Ref<plat::Movie> movie, plat::Ref<plat::Object> storage, bool movieIsOpaque)
    : storage_(std::move(storage))
    , movie_(std::move(movie))
    , link_(plat::make<FrameLink>())
    , movieIsOpaque_(movieIsOpaque)
{
    link_->renderer = this;
    if (movie_) attach();
}

KXMovieVisualContextRenderer::~KXMovieVisualContextRenderer()
{
    link_->renderer = nullptr;
    if (tick_) tick_->invalidate();
    if (movie_ && attached_) {
        movie_->setFrameAvailableHandler({});
        movie_->setRateChangeHandler({});
    }
}

void KXMovieVisualContextRenderer::attach()
{
    plat::Ref<FrameLink> link = link_;
    movie_->setRateChangeHandler([link](plat::Movie&) {
        if (link->renderer) link->renderer->movieDidStartStop();
    });
    movie_->setFrameAvailableHandler([link] { link->frameArrived(); });
    attached_ = true;
    installInvalidationTickIfNeeded();
}

// MARK: - Frames

CVEPixelBuffer* KXMovieVisualContextRenderer::currentFrameImageBuffer()
{
    if (currentFrameImageBuffer_) return currentFrameImageBuffer_.get();
    // Read before the frame: a frame that comes while fetching counts as new.
    fetchedArrivals_ = link_->arrivals.load(std::memory_order_acquire);
    interested_ = true;
    if (!movie_) return nullptr;
    plat::Ref<CVEPixelBuffer> buffer = pixelBufferWrappingFrame(movie_->currentFrame().get());
    if (!buffer) return nullptr;
    if (movieIsOpaque_) buffer->setAttachment(kCVEImageBufferOpaquenessKey, true, CVEAttachmentMode::ShouldPropagate);
    currentFrameImageBuffer_ = buffer;
    didUpdateCurrentFrameImageBuffer(buffer.get());
    return currentFrameImageBuffer_.get();
}

void KXMovieVisualContextRenderer::invalidateCurrentFrame() { currentFrameImageBuffer_ = nullptr; }

void KXMovieVisualContextRenderer::didUpdateCurrentFrameImageBuffer(CVEPixelBuffer*) { }

plat::Ref<plat::Image> KXMovieVisualContextRenderer::posterImage() const
{
    if (!movie_ || !movie_->hasVideo()) return {};
    plat::Ref<plat::MovieFrameGrabber> grabber = plat::MovieFrameGrabber::open(movie_->uri());
    plat::Ref<CVEPixelBuffer> buffer = pixelBufferWrappingFrame(grabber ? grabber->frameAt(0).get() : nullptr);
    if (!buffer) return {};
    return CGEImageCreateWithPixelBuffer(
        buffer.get(), CVEPixelBuffer::LockReadOnly, nullptr, true, plat::RenderingIntent::Default);
}

void KXMovieVisualContextRenderer::invalidateMovie()
{
    QUOR_ASSERT_MAIN_THREAD("KXMovieVisualContextRenderer");
    // Cleared first, so that a frame arriving from here on queues another check.
    link_->pending.store(false, std::memory_order_release);
    plat::Ref<KXMovieVisualContextRenderer> keep(this); // observers may let go of the renderer
    const bool newImage = link_->arrivals.load(std::memory_order_acquire) != fetchedArrivals_;
    if (!interested_ || !newImage) return;
    post(KXMovieRendererWillUpdateFrameImageNotification, this);
    invalidateCurrentFrame();
    interested_ = false;
    post(KXMovieRendererDidUpdateFrameImageNotification, this);
}

// MARK: - Following playing

void KXMovieVisualContextRenderer::movieDidStartStop() { installInvalidationTickIfNeeded(); }

void KXMovieVisualContextRenderer::installInvalidationTickIfNeeded()
{
    // A movie that reached an end without looping keeps its rate but no longer runs: no frames
    // come, so it counts as standing.
    const bool playing = movie_ && movie_->rate() != 0 && movie_->isRunning();
    if (playing && !tick_) {
        tick_ = KXPlaybackTicker::repeating(kInvalidationInterval, [this] { invalidateMovie(); });
    } else if (!playing && tick_) {
        removeInvalidationTick();
    }
}

void KXMovieVisualContextRenderer::removeInvalidationTick()
{
    if (!tick_) return;
    plat::Ref<KXMovieVisualContextRenderer> keep(this);
    invalidateMovie();
    if (tick_) tick_->invalidate();
    tick_ = nullptr;
}

// MARK: - Detaching

void KXMovieVisualContextRenderer::detachFromMovie()
{
    if (!movie_ || !attached_) return;
    plat::Ref<KXMovieVisualContextRenderer> keep(this);
    movie_->setRateChangeHandler({});
    removeInvalidationTick();
    post(KXMovieRendererWillUpdateFrameImageNotification, this);
    invalidateCurrentFrame();
    post(KXMovieRendererDidUpdateFrameImageNotification, this);
    movie_->setFrameAvailableHandler({});
    attached_ = false;
}

void KXMovieVisualContextRenderer::reattachToMovie()
{
    if (!movie_ || attached_) return;
    attach();
}
