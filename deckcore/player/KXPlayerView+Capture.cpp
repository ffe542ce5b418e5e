// The player view's frames: it consumes the frames of the views that render what it presents
// (the card view, the transition view, the composition view, the picture slideshow's view) and
// hands them, composed where two views make up the picture, to its own consumers.
#include "basekit/graphics/CGEBitmapContext.h"
#include "basekit/graphics/CGEImage.h"
#include "deckcore/media/KXStreamDrawable.h"
#include "deckcore/player/KXPlayerView.h"
#include "deckcore/player/KXPlayerViewImpl.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/Image.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// An image a source attached to its frame.
constexpr const char* kPixelBufferCGImageKey = "KXPixelBufferCGImage";

// Answers a pool for buffers of exactly this size. The pool passed in is kept while its size
// matches; otherwise the caller's reference is replaced, so a pool of 800 by 600 asked for 1024 by
// 768 gives way to a new one. The pointer answered is borrowed from that reference and must not
// outlive it.
CVEPixelBufferPool* poolForSize(plat::Ref<CVEPixelBufferPool>& pool, size_t width, size_t height)
{
    if (pool && pool->width() == width && pool->height() == height) return pool.get();
    plat::Dictionary attributes
        = KXStreamDrawable::pixelBufferAttributesWithWidthHeight(uint32_t(width), uint32_t(height));
    pool = CVEPixelBufferPool::create(nullptr, &attributes);
    return pool.get();
}

} // namespace

bool KXPlayerView::hasConsumers() const { return !impl_->activeConsumers.empty(); }

namespace {

// Judged by the view on screen, not by the engine's existence: the engine may have been made by
// slideshow() while the card view is still the one presented.
bool isPictureSlideshowMounted(const KXPlayerView::Impl& d)
{
    return d.slideshow && d.presentationView && d.presentationView == d.slideshow->transitionView();
}

} // namespace

// MARK: Consumers

void KXPlayerView::startCapturingForConsumer(plat::Object* consumer)
{
    Impl& d = *impl_;
    if (!consumer || !plat::query<KXCapturingConsumer>(consumer)) return;
    // Read before the count goes up; read afterwards it would be true even for the first consumer,
    // and the sources would not start.
    const bool running = hasConsumers();
    // Starts are counted for each consumer, so two starts need two stops before the consumer is
    // dropped.
    ++d.activeConsumers[consumer];
    if (!running) startCapturingSources();
}

void KXPlayerView::stopCapturingForConsumer(plat::Object* consumer)
{
    Impl& d = *impl_;
    auto found = d.activeConsumers.find(consumer);
    if (found == d.activeConsumers.end()) return;
    if (found->second > 1) {
        --found->second;
        return;
    }
    // The entry goes at its last stop instead of staying at zero, because hasConsumers() looks
    // only at whether the map is empty.
    d.activeConsumers.erase(found);
    if (hasConsumers()) return;
    stopCapturingSources();
    // The kept frames belong to the capture that ends here; left in place, they could be mixed
    // into the first frames of a later one.
    d.cardViewPixelBuffer = nullptr;
    d.graphicCompositionViewPixelBuffer = nullptr;
}

void KXPlayerView::startCapturingSources()
{
    Impl& d = *impl_;
    // Holds the view until the method ends, whatever the calls to its sources release.
    plat::Ref<KXPlayerView> keep(this);
    if (isTransitionPlaying()) {
        d.transitionView->startCapturingForConsumer(this);
    } else if (isPictureSlideshowMounted(d)) {
        // Only a mounted picture slideshow has a view of its own to capture; a card slideshow is
        // the card view's.
        if (!createSlideshowBackgroundPixelBuffer()) return;
        // The pictures now stand in the card view's place, so its frames are no longer wanted; the
        // white background serves as the base instead.
        d.cardView->stopCapturingForConsumer(this);
        d.slideshow->transitionView()->startCapturingForConsumer(this);
    } else {
        d.cardView->startCapturingForConsumer(this);
        // A composition covers the card without replacing it, so both views are captured and
        // mixedFrame joins their latest frames.
        if (isGraphicCompositionPlaying()) d.graphicCompositionView->startCapturingForConsumer(this);
    }
}

void KXPlayerView::stopCapturingSources()
{
    Impl& d = *impl_;
    if (isTransitionPlaying()) {
        d.transitionView->stopCapturingForConsumer(this);
    } else if (isPictureSlideshowMounted(d)) {
        d.cardView->stopCapturingForConsumer(this);
        d.slideshow->transitionView()->stopCapturingForConsumer(this);
        // The background and its pool were sized for this show's view, so they go with it and the
        // next capture makes its own.
        removeSlideshowBackgroundPixelBuffer();
        d.pixelBufferPool = nullptr;
    } else {
        if (isGraphicCompositionPlaying()) d.graphicCompositionView->stopCapturingForConsumer(this);
        d.cardView->stopCapturingForConsumer(this);
    }
}

// MARK: Frames

void KXPlayerView::capturingDataSourceDidOutputFrameAtTime(
    KXCapturingDataSource* source, CVEPixelBuffer* frame, double time)
{
    Impl& d = *impl_;
    if (!hasConsumers() || !frame) return;
    plat::Ref<KXPlayerView> keep(this);
    // Kept even when no composition plays, so that one starting later already has a base to be
    // drawn over.
    if (source == static_cast<KXCapturingDataSource*>(d.cardView.get())) d.cardViewPixelBuffer = frame;
    plat::Ref<CVEPixelBuffer> outgoing;
    if (isGraphicCompositionPlaying()) {
        if (source == static_cast<KXCapturingDataSource*>(d.graphicCompositionView.get()))
            d.graphicCompositionViewPixelBuffer = frame;
        // A frame from either view gives a new mix with the other's latest. Until both have
        // delivered once, one argument is null, mixedFrame answers null and nothing goes out.
        outgoing = mixedFrame(d.cardViewPixelBuffer.get(), d.graphicCompositionViewPixelBuffer.get());
    } else if (isPictureSlideshowMounted(d)) {
        outgoing = mixedFrame(d.slideshowBackgroundPixelBuffer.get(), frame);
    } else {
        outgoing = frame;
    }
    if (outgoing) deliverFrame(outgoing.get(), time);
}

void KXPlayerView::deliverFrame(CVEPixelBuffer* frame, double time)
{
    Impl& d = *impl_;
    // A consumer may stop another one (or itself) while it is told: each is told only while it
    // is still registered.
    std::vector<plat::Ref<plat::Object>> snapshot;
    snapshot.reserve(d.activeConsumers.size());
    // A consumer started twice is still told once per frame. The references also keep a stopped
    // consumer alive until the loop ends, so its address cannot pass to a new object and mislead
    // the lookup below.
    for (const auto& [consumer, count] : d.activeConsumers) snapshot.emplace_back(consumer);
    for (const plat::Ref<plat::Object>& consumer : snapshot) {
        if (!d.activeConsumers.contains(consumer.get())) continue;
        if (auto* told = plat::query<KXCapturingConsumer>(consumer.get()))
            told->capturingDataSourceDidOutputFrameAtTime(this, frame, time);
    }
}

plat::Ref<CVEPixelBuffer> KXPlayerView::mixedFrame(CVEPixelBuffer* base, CVEPixelBuffer* overlay)
{
    return createMixedFrame(base, overlay, impl_->pixelBufferPool);
}

// Copies the base into a new buffer of the same size and draws the overlay on top, leaving both
// inputs unchanged. Answers null when a step fails, and the caller then skips the frame.
plat::Ref<CVEPixelBuffer> KXPlayerView::createMixedFrame(
    CVEPixelBuffer* base, CVEPixelBuffer* overlay, plat::Ref<CVEPixelBufferPool>& pool)
{
    // Planar bases are refused because the copy below treats the pixels as one block of rows.
    if (!base || !overlay || !base->width() || !base->height() || base->isPlanar()) return nullptr;
    CVEPixelBufferPool* frames = poolForSize(pool, base->width(), base->height());
    plat::Ref<CVEPixelBuffer> mixed = frames ? frames->createPixelBuffer() : nullptr;
    if (!mixed) return nullptr;
    {
        // Row by row, the shorter row each time: the base's rows may be padded otherwise than
        // the pool's, so one copy of its whole data would run past the new buffer.
        if (!base->lockBaseAddress(CVEPixelBuffer::LockReadOnly)) return nullptr;
        if (!mixed->lockBaseAddress(0)) {
            base->unlockBaseAddress(CVEPixelBuffer::LockReadOnly);
            return nullptr;
        }
        const auto* from = static_cast<const uint8_t*>(base->baseAddress());
        auto* to = static_cast<uint8_t*>(mixed->baseAddress());
        // With rows of 3264 bytes in the base and 3200 in the new buffer, 3200 are copied each
        // time while each pointer advances by its own row length.
        const size_t row = std::min(base->bytesPerRow(), mixed->bytesPerRow());
        const size_t rows = std::min(base->height(), mixed->height());
        if (from && to)
            for (size_t y = 0; y < rows; ++y)
                std::memcpy(to + y * mixed->bytesPerRow(), from + y * base->bytesPerRow(), row);
        mixed->unlockBaseAddress(0);
        base->unlockBaseAddress(CVEPixelBuffer::LockReadOnly);
        // Tested only after both unlocks, so that a missing address does not leave a buffer
        // locked.
        if (!from || !to) return nullptr;
    }
    plat::Ref<plat::Image> image;
    // An image the source attached is used as it is, which saves making one from the pixels.
    if (auto* attached = overlay->attachment(kPixelBufferCGImageKey).asObject<plat::Image>())
        image = attached;
    else
        image = CGEImageCreateWithPixelBuffer(
            overlay, CVEPixelBuffer::LockReadOnly, nullptr, true, plat::RenderingIntent::Default);
    if (!image) return nullptr;
    plat::Ref<plat::BitmapContext> context = CGEBitmapContextCreateWithPixelBuffer(mixed.get(), 0);
    if (!context) return nullptr;
    // At the origin, at the overlay's own size (never scaled to the base).
    context->drawImage(plat::Rect(0, 0, double(overlay->width()), double(overlay->height())), *image);
    return mixed;
}

bool KXPlayerView::createSlideshowBackgroundPixelBuffer()
{
    Impl& d = *impl_;
    if (d.slideshowBackgroundPixelBuffer) return true;
    const plat::Rect area = d.presentationView ? d.presentationView->bounds() : plat::Rect();
    // Rounds up so that a fraction of a pixel is still covered: 800.5 becomes 801. Negative,
    // infinite and NaN lengths become 0, which the check below turns into a failure.
    auto side
        = [](double length) { return length > 0 && std::isfinite(length) ? size_t(std::ceil(length)) : size_t(0); };
    const size_t width = side(area.size.width), height = side(area.size.height);
    if (!width || !height) return false;
    CVEPixelBufferPool* frames = poolForSize(d.pixelBufferPool, width, height);
    plat::Ref<CVEPixelBuffer> buffer = frames ? frames->createPixelBuffer() : nullptr;
    if (!buffer) return false;
    {
        plat::Ref<plat::BitmapContext> context = CGEBitmapContextCreateWithPixelBuffer(buffer.get(), 0);
        if (!context) return false;
        // A buffer from the pool has no promised content, so it is painted white over its whole
        // area before use.
        plat::Ref<plat::Color> white = plat::Color::createDeviceRGB(1, 1, 1, 1);
        context->setFillColorWithColor(white.get());
        context->fillRect(plat::Rect(0, 0, double(width), double(height)));
    }
    // Stored only once painted, so a failure above leaves no background and a later call can try
    // again.
    d.slideshowBackgroundPixelBuffer = buffer;
    return true;
}

void KXPlayerView::removeSlideshowBackgroundPixelBuffer() { impl_->slideshowBackgroundPixelBuffer = nullptr; }
