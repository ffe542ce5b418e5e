// The transition view's drawing: renderers made and fed, images scaled to the device size, the
// Quartz pass (with or without frame consumers) and the OpenGL pass.
#include "basekit/graphics/CGEBitmapContext.h"
#include "basekit/graphics/CGEImage.h"
#include "basekit/graphics/CVEPixelBuffer.h"
#include "basekit/graphics/CVEPixelBufferPool.h"
#include "deckcore/effects/KXTransitionImage.h"
#include "deckcore/effects/KXTransitionView.h"
#include "deckcore/media/KXStreamDrawable.h"
#include "deckcore/util/threads/KXPlaybackClock.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/Image.h"

#include <cmath>
#include <epoxy/gl.h>

namespace {

// An image of the buffer, kept on it while its frame goes to the consumers.
constexpr const char* kPixelBufferCGImageKey = "KXPixelBufferCGImage";

// A side of the device size in whole pixels; 0 when it is not positive or beyond a pool's sides.
int deviceSide(double length)
{
    // Rounds up so that a fractional size still fits: 1279.2 gives 1280 and 0.3 gives 1. The limit
    // is tested on the rounded value, before the conversion to int, and callers take 0 as a reason
    // to draw nothing.
    if (!(length > 0) || !std::isfinite(length)) return 0;
    double side = std::ceil(length);
    return side <= double(CVEPixelBufferPool::kMaximumDimension) ? int(side) : 0;
}

plat::Ref<plat::Image> imageOverBuffer(CVEPixelBuffer* buffer)
{
    return CGEImageCreateWithPixelBuffer(
        buffer, CVEPixelBuffer::LockReadOnly, nullptr, true, plat::RenderingIntent::Default);
}

} // namespace

// MARK: Renderers

void KXTransitionView::dropOpenGLRenderer()
{
    // A renderer made later has been given no images yet, so each side that has one is marked to
    // be handed over again.
    openGLRenderer_ = nullptr;
    startSide_.changedForOpenGL = bool(startSide_.image);
    endSide_.changedForOpenGL = bool(endSide_.image);
}

void KXTransitionView::dropQuartzRenderer()
{
    // Quartz has its own flags, so feeding one renderer never hides a change from the other.
    quartzRenderer_ = nullptr;
    startSide_.changedForQuartz = bool(startSide_.image);
    endSide_.changedForQuartz = bool(endSide_.image);
}

KXQuartzTransitionRenderer* KXTransitionView::makeQuartzRenderer()
{
    // Answers the existing renderer, or null while there is no effect.
    if (quartzRenderer_ || !effect_) return quartzRenderer_.get();
    // Until the size is observed, deviceSize_ may not be current, so it is computed here. It is
    // stored, and observing begins, only once a renderer was really made.
    const plat::Size size = observesDeviceSize_ ? deviceSize_ : computeDeviceSize();
    quartzRenderer_ = effect_->createQuartzRendererForSize(size);
    if (quartzRenderer_ && !observesDeviceSize_) {
        deviceSize_ = size;
        startObservingDeviceSize();
    }
    return quartzRenderer_.get();
}

void KXTransitionView::synchronizeRenderer(KXTransitionRenderer* renderer, bool openGL)
{
    // Sides marked invalid are asked for first, whether or not a renderer takes them.
    if (startSide_.invalid) {
        setStartImage(dataSource_ ? dataSource_->startImageForTransitionView(this) : nullptr);
        startSide_.invalid = false;
    }
    if (endSide_.invalid) {
        setEndImage(dataSource_ ? dataSource_->endImageForTransitionView(this) : nullptr);
        endSide_.invalid = false;
    }
    // Without a renderer the sides still had to be refreshed above, because drawFrameInContext
    // then draws them directly.
    if (!renderer) return;
    // A reference to the flag of the renderer being fed, so that clearing it below leaves the
    // other renderer's flag as it was.
    bool& startChanged = openGL ? startSide_.changedForOpenGL : startSide_.changedForQuartz;
    if (startChanged) {
        plat::Ref<plat::Object> image = imageToUse(startSide_);
        renderer->setStartImage(image.get());
        startChanged = false;
    }
    bool& endChanged = openGL ? endSide_.changedForOpenGL : endSide_.changedForQuartz;
    if (endChanged) {
        plat::Ref<plat::Object> image = imageToUse(endSide_);
        renderer->setEndImage(image.get());
        endChanged = false;
    }
}

// MARK: Images at the device size

plat::Ref<plat::Object> KXTransitionView::imageToUse(Side& side)
{
    if (!side.image || !scalesImagesToFit_) return side.image;
    if (side.pixelBuffer && KXTransitionImage::hasPixelSize(side.pixelBuffer.get(), deviceSize_))
        return side.pixelBuffer;
    side.pixelBuffer = nullptr;
    plat::Ref<plat::Object> scaled = scaledImage(side.image.get());
    if (auto* buffer = plat::objectCast<CVEPixelBuffer>(scaled.get())) side.pixelBuffer = buffer;
    return scaled;
}

plat::Ref<plat::Object> KXTransitionView::scaledImage(plat::Object* image)
{
    const int width = deviceSide(deviceSize_.width), height = deviceSide(deviceSize_.height);
    if (!width || !height) return nullptr;
    const KXTransitionImage::Kind kind = KXTransitionImage::kindOf(image);
    const plat::Size size = KXTransitionImage::sizeOf(image);
    if (kind == KXTransitionImage::Kind::None || !(size.width > 0) || !(size.height > 0)) return nullptr;
    // An image that already has the device size goes out as it is, without a copy. A platform
    // image is always redrawn, since its size is in points.
    if (kind != KXTransitionImage::Kind::PlatformImage && KXTransitionImage::hasPixelSize(image, deviceSize_))
        return image;

    CVEPixelBufferPool* pool = pixelBufferPool(width, height);
    plat::Ref<CVEPixelBuffer> buffer = pool ? pool->createPixelBuffer() : nullptr;
    if (!buffer) return nullptr;
    {
        plat::Ref<plat::BitmapContext> context = CGEBitmapContextCreateWithPixelBuffer(buffer.get(), 0);
        if (!context) return nullptr;
        // A buffer from a pool may still hold an earlier picture, which would show through
        // transparent parts and along an uncovered edge.
        context->clearRect(plat::Rect(0, 0, width, height));
        if (kind == KXTransitionImage::Kind::PlatformImage) {
            // drawAtOrigin draws a platform image at its own size, so the transform must do the
            // scaling: 400 by 300 points onto 1600 by 900 pixels gives factors 4 and 3.
            context->scaleCTM(deviceSize_.width / size.width, deviceSize_.height / size.height);
            KXTransitionImage::drawAtOrigin(image, context.get());
        } else {
            plat::Ref<plat::Image> quartz = kind == KXTransitionImage::Kind::Image
                ? plat::Ref<plat::Image>(static_cast<plat::Image*>(image))
                : imageOverBuffer(static_cast<CVEPixelBuffer*>(image));
            if (!quartz) return nullptr;
            context->drawImage(plat::Rect(0, 0, deviceSize_.width, deviceSize_.height), *quartz);
        }
        // Drawing is completed, and the context released at the end of this block, before the same
        // buffer is wrapped as an image.
        context->flush();
    }
    return imageOverBuffer(buffer.get());
}

CVEPixelBufferPool* KXTransitionView::pixelBufferPool(int width, int height)
{
    // One pool is kept, for the latest size only. scaledImage and frameBuffer both ask for the
    // rounded device size, so they share it until that size changes.
    if (pool_ && pool_->width() == size_t(width) && pool_->height() == size_t(height)) return pool_.get();
    // Dropped before the new one is made, so a failed creation leaves no pool of the wrong size
    // and the next call tries again.
    pool_ = nullptr;
    const plat::Dictionary attributes
        = KXStreamDrawable::pixelBufferAttributesWithWidthHeight(uint32_t(width), uint32_t(height));
    pool_ = CVEPixelBufferPool::create(nullptr, &attributes);
    return pool_.get();
}

// MARK: Frames

void KXTransitionView::drawFrameInContext(plat::GraphicsContext* context)
{
    const double time = transitionTime();
    if (quartzRenderer_) {
        quartzRenderer_->renderFrameAtTimeInCoreGraphicsContext(time, context);
        return;
    }
    // With no renderer there is no blending: the start image stands until the time is exactly 1,
    // so 0.999 still shows the start.
    plat::Ref<plat::Object> image = imageToUse(time == 1 ? endSide_ : startSide_);
    KXTransitionImage::drawAtOrigin(image.get(), context);
}

// Renders the current frame into a buffer of its own, in device pixels. The caller must have
// called synchronizeRenderer first, as this method does not fetch changed images.
plat::Ref<CVEPixelBuffer> KXTransitionView::frameBuffer()
{
    const int width = deviceSide(deviceSize_.width), height = deviceSide(deviceSize_.height);
    if (!width || !height) return nullptr;
    CVEPixelBufferPool* pool = pixelBufferPool(width, height);
    plat::Ref<CVEPixelBuffer> buffer = pool ? pool->createPixelBuffer() : nullptr;
    if (!buffer) return nullptr;
    plat::Ref<plat::BitmapContext> context = CGEBitmapContextCreateWithPixelBuffer(buffer.get(), 0);
    if (!context) return nullptr;
    context->clearRect(plat::Rect(0, 0, width, height));
    drawFrameInContext(context.get());
    context->flush();
    return buffer;
}

void KXTransitionView::drawQuartzFrame()
{
    plat::GraphicsContext* context = plat::currentGraphicsContext();
    // Besides refusing unusable sizes, this keeps the divisions below from dividing by zero.
    if (!context || !deviceSide(deviceSize_.width) || !deviceSide(deviceSize_.height)) return;
    const plat::Rect bounds = this->bounds();
    context->saveGState();
    context->translateCTM(bounds.origin.x, bounds.origin.y);
    // From here on drawing is in device pixels: a device size of 2880 by 1800 in bounds of 1440 by
    // 900 gives a factor of 0.5 each way.
    context->scaleCTM(bounds.size.width / deviceSize_.width, bounds.size.height / deviceSize_.height);
    if (!hasConsumers()) {
        drawFrameInContext(context);
    } else {
        // With consumers the frame is rendered once, into a buffer, and that same picture goes to
        // them and then to the screen. The time is taken before rendering, as in
        // startCapturingForConsumer.
        const double time = KXPlaybackClock::now();
        plat::Ref<CVEPixelBuffer> buffer = frameBuffer();
        plat::Ref<plat::Image> image = buffer ? imageOverBuffer(buffer.get()) : nullptr;
        if (image) {
            buffer->setAttachment(kPixelBufferCGImageKey, plat::Value(image.get()));
            sendFrame(buffer.get(), time);
            // The image was made over this buffer, so the attachment lasts only while the
            // consumers are served; left in place, it could tie the two to each other.
            buffer->removeAttachment(kPixelBufferCGImageKey);
            buffer = nullptr;
            context->drawImage(plat::Rect(0, 0, double(image->width()), double(image->height())), *image);
        }
    }
    context->restoreGState();
}

void KXTransitionView::drawQuartzSurfaceRect(plat::Rect rect)
{
    // The data source and the consumers are called during the pass, and one of them may let the
    // view go.
    plat::Ref<KXTransitionView> keep(this);
    plat::GraphicsContext* context = plat::currentGraphicsContext();
    if (!context) return;
    if (backgroundColor_) {
        context->saveGState();
        context->setFillColorWithColor(backgroundColor_.get());
        context->fillRect(rect);
        context->restoreGState();
    }
    // The OpenGL surface shows the frame only while it is displayed; otherwise (a consumer came
    // after the renderer was made) Quartz draws it.
    if (openGLRenderer_ && isOpenGLSurfaceDisplayed()) return;
    // The order matters: making the first renderer settles deviceSize_, synchronizing scales the
    // images to it, and only then can the frame be drawn. A null renderer is allowed and leads to
    // the plain start or end image.
    synchronizeRenderer(makeQuartzRenderer(), false);
    drawQuartzFrame();
}

bool KXTransitionView::drawOpenGLSurfaceRect(plat::Rect)
{
    // The renderer is made on the first draw that finds an effect with OpenGL support and a
    // context; until then the answer is false and nothing is drawn.
    if (!openGLRenderer_ && effect_ && effect_->hasOpenGLRenderer()) {
        plat::Ref<NSEOpenGLContext> context = openGLContext();
        if (context) openGLRenderer_ = effect_->createOpenGLRendererForContext(context.get(), context->format());
        // The size must be known before synchronizeRenderer below, which scales the images to it.
        // If the Quartz renderer came first, it is already observed.
        if (openGLRenderer_ && !observesDeviceSize_) {
            deviceSize_ = computeDeviceSize();
            startObservingDeviceSize();
        }
    }
    if (!openGLRenderer_) return false;
    synchronizeRenderer(openGLRenderer_.get(), true);
    glClearColor(0, 0, 0, 0);
    glClearDepth(1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // The renderer starts from an identity modelview matrix, so no transform left by an earlier
    // frame carries over.
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    openGLRenderer_->renderFrameAtTime(transitionTime());
    return true;
}
