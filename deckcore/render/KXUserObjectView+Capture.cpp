// The frames of a user object view: the drawing pass composes each layer's renderers into a pixel
// buffer, the frame update mixes the layers (and, while a real subview is rendered, the window's
// own pixels) into the frame that goes to the consumers, and card images are made the same way.
#include "basekit/graphics/CGEBitmapContext.h"
#include "basekit/graphics/CGEImage.h"
#include "basekit/graphics/CVEPixelBuffer.h"
#include "basekit/graphics/CVEPixelBufferPool.h"
#include "basekit/graphics/CVEPixelFormat.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXCardObjectAttributes.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/render/KXGenericVisualization.h"
#include "deckcore/render/KXRegion.h"
#include "deckcore/render/KXRendererStreamDrawable.h"
#include "deckcore/render/KXUserObjectView.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Thread.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/Image.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Window.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using plat::Rect;

namespace {

// An image of the buffer, cached on it; the image keeps its buffer alive, so whoever lets go of
// a buffer removes it.
constexpr const char* kPixelBufferCGImageKey = "KXPixelBufferCGImage";
constexpr double kLargestSide = 32768;

const plat::Sel& finalizeUpdateSelector()
{
    static const plat::Sel selector("KXUserObjectView_finalizeUpdate");
    return selector;
}

// The changed rectangles a stream drawable attached to its buffer; the whole buffer when there
// are none.
std::vector<Rect> changedRectsOfBuffer(CVEPixelBuffer* buffer)
{
    std::vector<Rect> rects = KXStreamDrawable::changedRectsOfPixelBuffer(buffer);
    if (rects.empty()) rects.emplace_back(0, 0, double(buffer->width()), double(buffer->height()));
    return rects;
}

plat::Ref<plat::Image> imageOfBuffer(CVEPixelBuffer* buffer)
{
    return CGEImageCreateWithPixelBuffer(
        buffer, CVEPixelBuffer::LockReadOnly, nullptr, true, plat::RenderingIntent::Default);
}

// Draws the buffer's picture over (0, 0, width, height) of the current context, whose y axis
// runs down as a buffer's rows do, clipped to `clip` unless that is the whole picture.
void drawBufferFlipped(CVEPixelBuffer* buffer, const std::vector<Rect>& clip)
{
    plat::GraphicsContext* context = plat::currentGraphicsContext();
    plat::Ref<plat::Image> image = imageOfBuffer(buffer);
    if (!context || !image) return;
    const double width = double(buffer->width()), height = double(buffer->height());
    context->saveGState();
    context->translateCTM(0, height);
    context->scaleCTM(1, -1);
    if (!(clip.size() == 1 && clip.front() == Rect(0, 0, width, height))) context->clipToRects(clip);
    context->drawImage(Rect(0, 0, width, height), *image);
    context->restoreGState();
}

// Copies the rows both buffers hold, as far as both reach, first row to first row: the frame and
// a drawable's buffer are sized apart (the object's bounds, the drawn content), so a plain copy
// of the bytes would overrun the frame or shear its rows. False when either cannot be locked.
bool copyCommonRows(CVEPixelBuffer* from, CVEPixelBuffer* to)
{
    if (!to->lockBaseAddress(0)) return false;
    if (!from->lockBaseAddress(CVEPixelBuffer::LockReadOnly)) {
        to->unlockBaseAddress(0);
        return false;
    }
    const size_t rows = std::min(from->height(), to->height());
    const size_t bytes = std::min(from->width(), to->width()) * 4;
    const auto* source = static_cast<const uint8_t*>(from->baseAddress());
    auto* destination = static_cast<uint8_t*>(to->baseAddress());
    if (source && destination)
        for (size_t row = 0; row < rows; ++row) {
            std::memcpy(destination + row * to->bytesPerRow(), source + row * from->bytesPerRow(), bytes);
            if (to->width() * 4 > bytes)
                std::memset(destination + row * to->bytesPerRow() + bytes, 0, to->width() * 4 - bytes);
        }
    if (destination)
        for (size_t row = rows; row < to->height(); ++row)
            std::memset(destination + row * to->bytesPerRow(), 0, to->width() * 4);
    from->unlockBaseAddress(CVEPixelBuffer::LockReadOnly);
    to->unlockBaseAddress(0);
    return source && destination;
}

// Draws `overlay` over `base` with the overlay's first row at `top` rows below the base's first.
bool drawOver(CVEPixelBuffer* base, CVEPixelBuffer* overlay, double left, double top)
{
    plat::Ref<plat::Image> image = imageOfBuffer(overlay);
    if (!image) return false;
    plat::Ref<plat::BitmapContext> context = CGEBitmapContextCreateWithPixelBuffer(base, 0);
    if (!context) return false;
    const double y = double(base->height()) - top - double(overlay->height());
    context->drawImage(Rect(left, y, double(overlay->width()), double(overlay->height())), *image);
    return true;
}

size_t frameSide(double side)
{
    if (!(side > 0) || !std::isfinite(side) || side > kLargestSide) return 0;
    return size_t(std::ceil(side));
}

// A frame over the pixels of `buffer`, which it holds until it goes: the frame is the object's
// size in whole pixels, and a drawable's buffer that holds at least that much (the drawn content
// may reach past the object) is the frame itself, its first rows and columns as copyCommonRows
// would copy them, with the buffer's row length, a frame's attachments and none of the buffer's.
// A stream drawable never draws into a buffer it has handed out, and the buffer goes back to its
// pool only when the frame lets go of it, so the pixels stay as they are while anyone holds the
// frame. Null when the buffer is smaller or of another format (the rows are copied then).
plat::Ref<CVEPixelBuffer> frameSharingPixelsOf(Rect objectBounds, CVEPixelBuffer* buffer)
{
    const size_t width = frameSide(objectBounds.size.width), height = frameSide(objectBounds.size.height);
    if (!buffer || buffer->isPlanar() || !buffer->baseAddress() || !width || !height || buffer->width() < width
        || buffer->height() < height || buffer->pixelFormatType() != CVEPixelFormatType32BGRA)
        return nullptr;
    plat::Ref<CVEPixelBuffer> held(buffer);
    plat::Ref<CVEPixelBuffer> frame = CVEPixelBuffer::createWithBytes(width, height, CVEPixelFormatType32BGRA,
        buffer->baseAddress(), buffer->bytesPerRow(), [held](void*) mutable { held = nullptr; });
    if (!frame) return nullptr;
    // What a frame from the view's pool starts with.
    const plat::Dictionary attributes
        = KXStreamDrawable::pixelBufferAttributesWithWidthHeight(uint32_t(width), uint32_t(height));
    for (auto [key, mode] :
        { std::pair { kCVEBufferNonPropagatedAttachmentsKey, CVEAttachmentMode::ShouldNotPropagate },
            std::pair { kCVEBufferPropagatedAttachmentsKey, CVEAttachmentMode::ShouldPropagate } })
        if (const plat::Value* v = attributes.find(key); v && v->isDictionary())
            frame->setAttachments(v->asDictionary(), mode);
    return frame;
}

// A frame from the pool holding the rows of `buffer` (null when none can be made).
plat::Ref<CVEPixelBuffer> copiedFrame(CVEPixelBufferPool* frames, CVEPixelBuffer* buffer)
{
    plat::Ref<CVEPixelBuffer> frame = frames ? frames->createPixelBuffer() : nullptr;
    if (!frame || !copyCommonRows(buffer, frame.get())) return nullptr;
    return frame;
}

} // namespace

// MARK: Consumers

bool KXUserObjectView::hasConsumers() const
{
    return std::any_of(consumers_.begin(), consumers_.end(), [](const Consumer& c) { return c.object.get(); });
}

void KXUserObjectView::startCapturingForConsumer(plat::Object* consumer)
{
    if (!consumer || !plat::query<KXCapturingConsumer>(consumer)) return;
    std::erase_if(consumers_, [](const Consumer& c) { return !c.object.get(); });
    auto found = std::find_if(
        consumers_.begin(), consumers_.end(), [&](const Consumer& c) { return c.object.get() == consumer; });
    if (found == consumers_.end())
        consumers_.push_back({ plat::WeakRef<plat::Object>(consumer), 1 });
    else
        ++found->count;
    frameTime_ = plat::Clock::now().sinceReferenceDate;
    KXUserObjectView_finalizeUpdate();
}

void KXUserObjectView::stopCapturingForConsumer(plat::Object* consumer)
{
    auto found = std::find_if(
        consumers_.begin(), consumers_.end(), [&](const Consumer& c) { return c.object.get() == consumer; });
    if (found == consumers_.end()) return;
    if (found->count > 1) {
        --found->count;
        return;
    }
    consumers_.erase(found);
    if (hasConsumers()) return;
    // Frames exist only for consumers; trails are drawn directly until the lists are rebuilt.
    dropFrames();
    drawableByRenderer_.clear();
    drawableByObjects_.clear();
}

void KXUserObjectView::releaseFrame(plat::Ref<CVEPixelBuffer>& frame)
{
    if (frame) frame->removeAttachment(kPixelBufferCGImageKey);
    frame = nullptr;
}

void KXUserObjectView::dropFrames()
{
    releaseFrame(viewRendererFrame_);
    releaseFrame(windowRendererFrame_);
    releaseFrame(windowBufferFrame_);
}

// MARK: Interactive subviews

void KXUserObjectView::beginRenderInteractiveSubview() { ++renderInteractiveSubviewCounter_; }

void KXUserObjectView::stopRenderInteractiveSubview()
{
    if (renderInteractiveSubviewCounter_) --renderInteractiveSubviewCounter_;
}

void KXUserObjectView::interactiveSubviewDidUpdate()
{
    if (!renderInteractiveSubviewCounter_ || !hasConsumers()) return;
    if (frameTime_ == 0) frameTime_ = plat::Clock::now().sinceReferenceDate;
    releaseFrame(windowBufferFrame_);
    cancelUpdate();
    KXUserObjectView_finalizeUpdate();
}

void KXUserObjectView::updateAfterDelay()
{
    cancelUpdate();
    plat::Thread::performAfterDelay(this, finalizeUpdateSelector(), {}, 0,
        { plat::DefaultRunLoopMode, plat::EventTrackingRunLoopMode, plat::ModalPanelRunLoopMode });
}

void KXUserObjectView::cancelUpdate()
{
    plat::Thread::cancelPreviousPerformRequests(this, finalizeUpdateSelector(), {});
}

// MARK: Pool and buffers

CVEPixelBufferPool* KXUserObjectView::pixelBufferPool()
{
    const Rect bounds = userObjectBounds();
    const size_t width = frameSide(bounds.size.width), height = frameSide(bounds.size.height);
    if (framesPool_ && (framesPool_->width() != width || framesPool_->height() != height)) framesPool_ = nullptr;
    if (!framesPool_ && width && height) {
        plat::Dictionary attributes
            = KXStreamDrawable::pixelBufferAttributesWithWidthHeight(uint32_t(width), uint32_t(height));
        framesPool_ = CVEPixelBufferPool::create(nullptr, &attributes);
    }
    return framesPool_.get();
}

KXRendererStreamDrawable* KXUserObjectView::streamDrawableByRendererCreateIfNeeded(KXGenericRenderer* renderer)
{
    if (KXRendererStreamDrawable* drawable = streamDrawableForRenderer(renderer)) return drawable;
    plat::Ref<KXRendererStreamDrawable> drawable = rendererStreamDrawable(renderer);
    if (!drawable) return nullptr;
    drawableByRenderer_[renderer] = { plat::Ref<KXGenericRenderer>(renderer), drawable };
    return drawable.get();
}

plat::Ref<CVEPixelBuffer> KXUserObjectView::pixelBufferForStreamDrawable(
    KXRendererStreamDrawable* drawable, const KXRegion* region)
{
    if (region) {
        plat::Ref<KXMutableRegion> inBuffer = region->mutableCopyRegion();
        inBuffer->applyAffineTransform(drawable->rendererTransform());
        if (!inBuffer->isEmpty()) drawable->invalidateInRect(inBuffer->boundingRect());
    }
    drawable->setColorProfileColorSpace(colorSyncProfile(), colorSpace());
    return plat::Ref<CVEPixelBuffer>(drawable->pixelBuffer());
}

plat::Ref<CVEPixelBuffer> KXUserObjectView::drawRenderers(
    const RendererList& renderers, Rect rect, bool create, bool draw)
{
    plat::GraphicsContext* context = plat::currentGraphicsContext();
    if (renderers.empty() || !plat::rectIsFinite(rect) || (draw && !context)) return nullptr;
    plat::AutoreleasePool pool;
    if (draw) context->concatCTM(userSpaceToViewSpaceCGAffineTransform());
    auto region = KXMutableRegion::regionWithRect(rect);
    region->applyAffineTransform(viewSpaceToUserSpaceCGAffineTransform());

    plat::Ref<CVEPixelBuffer> frame;
    // The first drawable's buffer, until a second one is composed over it: a frame of one
    // drawable is that drawable's buffer, not a copy of it.
    plat::Ref<CVEPixelBuffer> only;
    std::vector<Rect> collected;
    for (const plat::Ref<KXGenericRenderer>& renderer : renderers) {
        KXRendererStreamDrawable* drawable = create ? streamDrawableByRendererCreateIfNeeded(renderer.get())
                                                    : streamDrawableForRenderer(renderer.get());
        if (!drawable) {
            if (draw) renderer->drawRegionWithDelegate(region.get(), renderDelegate());
            continue;
        }
        plat::Ref<CVEPixelBuffer> buffer = pixelBufferForStreamDrawable(drawable, region.get());
        if (!buffer) return nullptr;
        std::vector<Rect> changed = changedRectsOfBuffer(buffer.get());
        if (!create) {
            drawBufferFlipped(buffer.get(), changed);
            continue;
        }
        if (!frame && !only) {
            only = std::move(buffer);
        } else {
            if (!frame && !(frame = copiedFrame(pixelBufferPool(), only.get()))) return nullptr;
            only = nullptr;
            if (!drawOver(frame.get(), buffer.get(), 0, 0)) return nullptr;
        }
        collected.insert(collected.end(), changed.begin(), changed.end());
    }
    if (only) {
        frame = frameSharingPixelsOf(userObjectBounds(), only.get());
        if (!frame && !(frame = copiedFrame(pixelBufferPool(), only.get()))) return nullptr;
    }
    if (!create || !frame) return nullptr;
    KXStreamDrawable::setChangedRectsOfPixelBuffer(frame.get(), collected);
    if (draw) drawBufferFlipped(frame.get(), { Rect(0, 0, double(frame->width()), double(frame->height())) });
    return frame;
}

plat::Ref<CVEPixelBuffer> KXUserObjectView::createMixedFrame(
    CVEPixelBuffer* base, CVEPixelBuffer* overlay, plat::Point at)
{
    if (!base || !overlay) return nullptr;
    plat::Ref<CVEPixelBuffer> mixed = copiedFrame(pixelBufferPool(), base);
    if (!mixed) return nullptr;
    if (!drawOver(mixed.get(), overlay, at.x, at.y)) return nullptr;
    return mixed;
}

CVEPixelBuffer* KXUserObjectView::windowBufferPixelBuffer()
{
    if (windowBufferFrame_) return windowBufferFrame_.get();
    plat::Window* window = this->window();
    CVEPixelBufferPool* frames = pixelBufferPool();
    if (!window || !frames) return nullptr;
    const Rect R = plat::rectIntegral(convertRectToView(viewBoundingRectForUserRect(userObjectBounds()), nullptr));
    Rect visible = visibleRect();
    if (plat::ScrollView* scrollView = plat::ScrollView::enclosingScrollView(this))
        visible = convertRectFromView(scrollView->documentVisibleRect(), scrollView->documentView());
    const Rect S = plat::rectIntegral(convertRectToView(visible, nullptr));
    plat::Ref<plat::Image> pixels = window->copyImageFromRect(S);
    plat::Ref<CVEPixelBuffer> buffer = frames->createPixelBuffer();
    if (!buffer) return nullptr;
    plat::Ref<plat::BitmapContext> context = CGEBitmapContextCreateWithPixelBuffer(buffer.get(), 0);
    if (!context) return nullptr;
    context->clearRect(Rect(0, 0, double(buffer->width()), double(buffer->height())));
    if (pixels) {
        // Base coordinates run up; the frame's rows run down from the object's top edge.
        const double left = S.origin.x - R.origin.x, top = R.maxY() - S.maxY();
        context->drawImage(
            Rect(left, double(buffer->height()) - top - S.size.height, S.size.width, S.size.height), *pixels);
    }
    windowBufferFrame_ = buffer;
    return windowBufferFrame_.get();
}

// MARK: Sending frames

void KXUserObjectView::KXUserObjectView_finalizeUpdate()
{
    if (!hasConsumers()) {
        frameTime_ = 0;
        return;
    }
    const Rect bounds = viewBoundingRectForUserRect(userObjectBounds());
    if (!viewRendererFrame_) {
        RendererList renderers = viewLayerRenderers();
        if (!renderers.empty()) viewRendererFrame_ = drawRenderers(renderers, bounds, true, false);
    }
    if (!windowRendererFrame_) {
        RendererList renderers = windowLayerRenderers();
        if (!renderers.empty()) windowRendererFrame_ = drawRenderers(renderers, bounds, true, false);
    }
    plat::Ref<CVEPixelBuffer> view = viewRendererFrame_;
    if (isRenderInteractiveSubview()) view = createMixedFrame(viewRendererFrame_.get(), windowBufferPixelBuffer(), {});
    plat::Ref<CVEPixelBuffer> mixed = view;
    if (windowRendererFrame_) mixed = createMixedFrame(view.get(), windowRendererFrame_.get(), {});
    if (mixed) sendFrameAtTime(mixed.get(), frameTime_);
    frameTime_ = 0;
}

void KXUserObjectView::sendFrameAtTime(CVEPixelBuffer* frame, double time)
{
    // A consumer may stop capturing (or go away) during another's call: it is skipped then.
    std::vector<plat::Ref<plat::Object>> delivery;
    for (const Consumer& consumer : consumers_)
        if (plat::Ref<plat::Object> object = consumer.object.get()) delivery.push_back(object);
    plat::Ref<KXUserObjectView> self(this);
    for (auto it = delivery.rbegin(); it != delivery.rend(); ++it) {
        plat::Object* object = it->get();
        const bool registered = std::any_of(
            consumers_.begin(), consumers_.end(), [&](const Consumer& c) { return c.object.get() == object; });
        if (!registered) continue;
        if (auto* consumer = plat::query<KXCapturingConsumer>(object))
            consumer->capturingDataSourceDidOutputFrameAtTime(this, frame, time);
    }
    frameTime_ = 0;
}

// MARK: Card images

plat::Ref<plat::Image> KXUserObjectView::getCardImageForCard(KXCard* card)
{
    if (!card) return nullptr;
    auto* visualization = plat::objectCast<KXGenericVisualization>(card->queryQuorInterface(visualizationProtocol()));
    if (!visualization) return nullptr;
    // The card's own content, as a renderer of the whole card reports it.
    plat::Ref<KXGenericRenderer> whole = visualization->queryRenderer();
    auto content = KXMutableRegion::region();
    whole->unionBoundingRegionWithRegion(content.get());
    const Rect area = content->isEmpty() ? Rect() : content->boundingRect();
    const auto width = uint32_t(std::clamp(area.size.width, 0.0, kLargestSide));
    const auto height = uint32_t(std::clamp(area.size.height, 0.0, kLargestSide));
    auto drawable = KXStreamDrawable::drawableWithWidthHeight<KXRendererStreamDrawable>(width, height);
    if (!drawable) return nullptr;
    drawable->setRendererTransform({ 1, 0, 0, -1, 0, double(height) });

    // What the stack's card-object visibility leaves out: every object (1), the hidden ones (2).
    plat::Array leftOut;
    const int visibility = card->stack() ? plat::objectCast<KXStack>(card->stack())->cardObjectsVisibility() : 0;
    if (visibility == 1 || visibility == 2)
        for (const plat::Ref<plat::Object>& object : visualization->subobjects()) {
            auto* attributes = plat::query<KXCardObjectAttributes>(object.get());
            if (visibility == 1 || (attributes && attributes->isHidden())) leftOut.push_back(plat::Value(object.get()));
        }
    plat::Dictionary options;
    options.set(KXIgnoredSubobjectsVisualizationOption, plat::Value(std::move(leftOut)));
    plat::Ref<KXGenericRenderer> renderer
        = visualization->queryRendererWithVisualizationOptions(plat::Value(std::move(options)));
    drawable->setRenderer(renderer.get());
    plat::Ref<CVEPixelBuffer> buffer(drawable->pixelBuffer());
    if (!buffer) return nullptr;
    // The image holds its buffer; the buffer no longer holds the drawable.
    return imageOfBuffer(buffer.get());
}
