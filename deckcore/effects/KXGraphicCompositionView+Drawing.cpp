// The composition view's drawing: renderers made and fed, the Quartz pass (with or without frame
// consumers), the OpenGL pass, and the frames its consumers receive.
#include "basekit/graphics/CGEBitmapContext.h"
#include "basekit/graphics/CGEImage.h"
#include "basekit/graphics/CVEPixelBuffer.h"
#include "basekit/graphics/CVEPixelBufferPool.h"
#include "deckcore/effects/KXGraphicCompositionView.h"
#include "deckcore/media/KXStreamDrawable.h"
#include "deckcore/util/threads/KXPlaybackClock.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/Image.h"

#include <algorithm>
#include <cmath>
#include <epoxy/gl.h>

namespace {

// An image of the buffer, kept on it while its frame goes to the consumers.
constexpr const char* kPixelBufferCGImageKey = "KXPixelBufferCGImage";

// A side of the device size in whole pixels; 0 when it is not positive or beyond a pool's sides.
int deviceSide(double length)
{
    // Written as a negated comparison so that NaN is rejected too. A length of 300.2 gives 301, so
    // a partly covered pixel still has room.
    if (!(length > 0) || !std::isfinite(length)) return 0;
    double side = std::ceil(length);
    // The limit is checked on the double, before a cast to int that could overflow.
    return side <= double(CVEPixelBufferPool::kMaximumDimension) ? int(side) : 0;
}

plat::Ref<plat::Image> imageOverBuffer(CVEPixelBuffer* buffer)
{
    return CGEImageCreateWithPixelBuffer(
        buffer, CVEPixelBuffer::LockReadOnly, nullptr, true, plat::RenderingIntent::Default);
}

std::set<std::string> keysOf(const std::map<std::string, plat::Value>& inputs)
{
    std::set<std::string> keys;
    for (const auto& [key, value] : inputs) keys.insert(key);
    return keys;
}

} // namespace

// MARK: Renderers

void KXGraphicCompositionView::dropOpenGLRenderer()
{
    openGLRenderer_ = nullptr;
    // A renderer made later knows none of the inputs, so every key becomes pending again, not just
    // those changed since the last frame.
    pendingOpenGLKeys_ = keysOf(inputs_);
}

void KXGraphicCompositionView::dropQuartzRenderer()
{
    quartzRenderer_ = nullptr;
    pendingQuartzKeys_ = keysOf(inputs_);
    // With observing stopped, the next renderer is made for a freshly computed size instead of the
    // last one recorded.
    stopObservingDeviceSize();
}

KXQuartzGraphicCompositionRenderer* KXGraphicCompositionView::makeQuartzRenderer()
{
    if (quartzRenderer_ || !composition_) return quartzRenderer_.get();
    const plat::Size size = observesDeviceSize_ ? deviceSize_ : computeDeviceSize();
    quartzRenderer_ = composition_->createQuartzRendererForSize(size);
    // The size is recorded and observed only once a renderer exists, so a failed creation leaves
    // both as they were and the next call measures again.
    if (quartzRenderer_ && !observesDeviceSize_) {
        deviceSize_ = size;
        startObservingDeviceSize();
    }
    return quartzRenderer_.get();
}

CVEPixelBufferPool* KXGraphicCompositionView::pixelBufferPool(int width, int height)
{
    // A pool serves one size only, so a change of either side replaces it. If the new pool cannot
    // be made, pool_ stays null and the next frame tries again.
    if (pool_ && pool_->width() == size_t(width) && pool_->height() == size_t(height)) return pool_.get();
    pool_ = nullptr;
    const plat::Dictionary attributes
        = KXStreamDrawable::pixelBufferAttributesWithWidthHeight(uint32_t(width), uint32_t(height));
    pool_ = CVEPixelBufferPool::create(nullptr, &attributes);
    return pool_.get();
}

// MARK: Frames

plat::Ref<CVEPixelBuffer> KXGraphicCompositionView::frameBuffer()
{
    // The buffer takes the device size rounded up to whole pixels. Null comes back for an unusable
    // size, a missing renderer, or a pool, buffer or context that could not be made, and callers
    // then skip the frame.
    const int width = deviceSide(deviceSize_.width), height = deviceSide(deviceSize_.height);
    if (!width || !height || !quartzRenderer_) return nullptr;
    CVEPixelBufferPool* pool = pixelBufferPool(width, height);
    plat::Ref<CVEPixelBuffer> buffer = pool ? pool->createPixelBuffer() : nullptr;
    if (!buffer) return nullptr;
    plat::Ref<plat::BitmapContext> context = CGEBitmapContextCreateWithPixelBuffer(buffer.get(), 0);
    if (!context) return nullptr;
    // Buffers from a pool are reused and may still hold an earlier frame, which would show through
    // wherever the renderer draws nothing.
    context->clearRect(plat::Rect(0, 0, width, height));
    quartzRenderer_->renderFrameAtTimeInCoreGraphicsContext(renderingTime(), context.get());
    // Drawing still queued in the context must reach the buffer before consumers or the image read
    // it.
    context->flush();
    return buffer;
}

void KXGraphicCompositionView::drawQuartzFrameRect(plat::Rect)
{
    plat::GraphicsContext* context = plat::currentGraphicsContext();
    // The size check also protects the divisions by the device size below.
    if (!context || !quartzRenderer_ || !deviceSide(deviceSize_.width) || !deviceSide(deviceSize_.height)) return;
    const plat::Rect bounds = this->bounds();
    context->saveGState();
    context->translateCTM(bounds.origin.x, bounds.origin.y);
    // The renderer draws in device pixels. For bounds 200 wide and a device width of 400 the scale
    // is 0.5, so the frame fills the view exactly.
    context->scaleCTM(bounds.size.width / deviceSize_.width, bounds.size.height / deviceSize_.height);
    if (!hasConsumers()) {
        quartzRenderer_->renderFrameAtTimeInCoreGraphicsContext(renderingTime(), context);
    } else {
        // Taken before rendering, so the frame's time does not include how long it took to draw.
        const double time = KXPlaybackClock::now();
        plat::Ref<CVEPixelBuffer> buffer = frameBuffer();
        plat::Ref<plat::Image> image = buffer ? imageOverBuffer(buffer.get()) : nullptr;
        if (image) {
            // Consumers can take this image from the buffer instead of making their own. It is
            // removed after delivery because the buffer would otherwise go on holding an image
            // made over itself.
            buffer->setAttachment(kPixelBufferCGImageKey, plat::Value(image.get()));
            sendFrame(buffer.get(), time);
            buffer->removeAttachment(kPixelBufferCGImageKey);
            buffer = nullptr;
            // The view shows the very frame the consumers received, so the composition is rendered
            // once per pass. The rectangle is in device pixels, which the scale above fits to the
            // bounds.
            context->drawImage(plat::Rect(0, 0, double(image->width()), double(image->height())), *image);
        }
    }
    context->restoreGState();
}

void KXGraphicCompositionView::drawBackgroundRect(plat::Rect rect)
{
    plat::GraphicsContext* context = plat::currentGraphicsContext();
    if (!context || !backgroundColor_) return;
    context->saveGState();
    context->setFillColorWithColor(backgroundColor_.get());
    context->fillRect(rect);
    context->restoreGState();
}

void KXGraphicCompositionView::drawQuartzSurfaceRect(plat::Rect rect)
{
    // Consumers are called during this pass and may release the view.
    plat::Ref<KXGraphicCompositionView> keep(this);
    drawBackgroundRect(rect);
    // The OpenGL surface shows the frame while it is displayed; otherwise (a consumer came after
    // the OpenGL renderer was made, or the surface is off) Quartz draws it.
    if (openGLRenderer_ && isOpenGLSurfaceDisplayed()) return;
    KXQuartzGraphicCompositionRenderer* renderer = makeQuartzRenderer();
    if (!renderer) return;
    updateInputs(renderer, pendingQuartzKeys_);
    drawQuartzFrameRect(rect);
}

bool KXGraphicCompositionView::drawOpenGLSurfaceRect(plat::Rect)
{
    // The renderer is made at the first draw that has a context. Without one the method answers
    // false and a later draw tries again.
    if (!openGLRenderer_ && composition_ && composition_->hasOpenGLRenderer()) {
        plat::Ref<NSEOpenGLContext> context = openGLContext();
        if (context)
            openGLRenderer_ = composition_->createOpenGLRendererForContextPixelFormat(context.get(), context->format());
    }
    if (!openGLRenderer_) return false;
    updateInputs(openGLRenderer_.get(), pendingOpenGLKeys_);
    // Clears to full transparency, not to opaque black.
    glClearColor(0, 0, 0, 0);
    glClearDepth(1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    drawOpenGLFrame();
    return true;
}

void KXGraphicCompositionView::drawOpenGLFrame()
{
    if (!openGLRenderer_) return;
    // Both matrices are reset so that no transform left by an earlier frame affects this one, and
    // the model-view matrix is left current for the renderer.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    openGLRenderer_->renderFrameAtTime(renderingTime());
}

// MARK: Consumers

bool KXGraphicCompositionView::hasConsumers() const
{
    // Consumers are held weakly, so an entry whose object has gone does not count.
    return std::any_of(consumers_.begin(), consumers_.end(), [](const Consumer& c) { return c.object.get(); });
}

void KXGraphicCompositionView::startCapturingForConsumer(plat::Object* consumer)
{
    if (!consumer || !plat::query<KXCapturingConsumer>(consumer)) return;
    plat::Ref<KXGraphicCompositionView> keep(this);
    // Read before the list changes, because only the step from no consumers to one calls for a
    // redraw.
    const bool hadConsumers = hasConsumers();
    std::erase_if(consumers_, [](const Consumer& c) { return !c.object.get(); });
    auto found = std::find_if(
        consumers_.begin(), consumers_.end(), [&](const Consumer& c) { return c.object.get() == consumer; });
    // Starts are counted per consumer: after two starts, one stop leaves it registered and the
    // second removes it.
    if (found != consumers_.end())
        ++found->count;
    else
        consumers_.push_back({ plat::WeakRef<plat::Object>(consumer), 1 });
    // The first consumer moves drawing from the OpenGL surface to the Quartz surface.
    if (!hadConsumers) setNeedsDisplay(true);

    // A view that is not rendering only registers the consumer. Otherwise a frame goes out at
    // once, without waiting for the next redraw.
    if (!isRendering()) return;
    // Without observation or a renderer the recorded size may be out of date, so it is measured
    // before the check that decides whether a renderer is worth making.
    if (!observesDeviceSize_ && !quartzRenderer_) deviceSize_ = computeDeviceSize();
    if (!deviceSide(deviceSize_.width) || !deviceSide(deviceSize_.height)) return;
    KXQuartzGraphicCompositionRenderer* renderer = makeQuartzRenderer();
    if (!renderer) return;
    updateInputs(renderer, pendingQuartzKeys_);
    const double time = KXPlaybackClock::now();
    // This frame goes to every registered consumer, not just the new one.
    if (plat::Ref<CVEPixelBuffer> frame = frameBuffer()) sendFrame(frame.get(), time);
}

void KXGraphicCompositionView::stopCapturingForConsumer(plat::Object* consumer)
{
    auto found = std::find_if(
        consumers_.begin(), consumers_.end(), [&](const Consumer& c) { return c.object.get() == consumer; });
    if (found == consumers_.end()) return;
    if (--found->count == 0) {
        consumers_.erase(found);
        // With the last consumer gone, drawing may return to the OpenGL surface, which takes a
        // redraw.
        if (!hasConsumers()) setNeedsDisplay(true);
    }
}

void KXGraphicCompositionView::sendFrame(CVEPixelBuffer* frame, double time)
{
    std::erase_if(consumers_, [](const Consumer& c) { return !c.object.get(); });
    // Served from the last registered to the first; one that an earlier consumer removed (or
    // that went away meanwhile) is skipped.
    std::vector<plat::Ref<plat::Object>> snapshot;
    // Strong references keep each consumer alive through the round, and the copy lets a callback
    // start or stop capturing without disturbing the iteration. If A, B and C are registered and C
    // stops A, only B follows; a consumer added meanwhile waits for the next frame.
    for (const Consumer& c : consumers_) snapshot.emplace_back(c.object.get());
    for (auto it = snapshot.rbegin(); it != snapshot.rend(); ++it) {
        const bool registered = std::any_of(
            consumers_.begin(), consumers_.end(), [&](const Consumer& c) { return c.object.get() == it->get(); });
        if (!registered) continue;
        if (auto* consumer = plat::query<KXCapturingConsumer>(it->get()))
            consumer->capturingDataSourceDidOutputFrameAtTime(this, frame, time);
    }
}
