/*
 * Builds, lends and drops the bitmap that stands in for a bordered picture, and makes copies of
 * pictures with one colour removed. setEnabledCacheImage borrows the bitmap from a group member or
 * falls through to the builder, which then hands its result to the rest of the group.
 * isEnableCache_ is set here only together with a bitmap, and the size observer is brought in line
 * with it after each change. Changes of size, width or colour come back through
 * refreshCachedImageIncludingTransparentCache or the switch. The outline setters write the border
 * first, because the builder reads it from the object.
 */
#include "basekit/graphics/CGEBitmapContext.h"
#include "basekit/graphics/CGEImage.h"
#include "basekit/graphics/CVEPixelBuffer.h"
#include "basekit/graphics/CVEPixelFormat.h"
#include "deckcore/model/KXImage.h"
#include "deckcore/model/KXMovieObjectAttributes.h"
#include "deckcore/node/KXAttributeCallbackObserver.h"
#include "deckcore/node/KXAttributeNotification.h"
#include "deckcore/node/KXBitmapColorRemoval.h"
#include "deckcore/node/KXGeometryAttributes.h"
#include "deckcore/node/KXSizeAttributes.h"
#include "deckcore/node/KXTransparentColorAttributes.h"
#include "deckcore/pictures/KXImageObject.h"
#include "deckcore/util/geometry/NSBezierPath+KXCreationFromCGPath.h"
#include "deckcore/util/graphics/NSImage+KXImageCreation.h"
#include "deckcore/util/graphics/NSImage+KXImageSize.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UndoManager.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/Path.h"

#include <cmath>

// The cached rendering: the picture in its image rectangle with the border stroked along the frame
// and every clip path, one bitmap at the object's rounded size, shared by the objects of a card
// group. While it is in use `image` answers it and the border layer draws nothing.

namespace {

// Halves away from zero.
double roundedSide(double value) { return std::round(value); }

// The largest side of a cached rendering; beyond it (or at 0, or not a number) the border layer
// draws live instead.
constexpr double kMaxCachedSide = 32768;

// Takes a side that is already rounded: 0.4 arrives as 0 and is refused, while 32768.4 arrives as
// 32768 and passes.
bool isCacheableSide(double side) { return std::isfinite(side) && side >= 1 && side <= kMaxCachedSide; }

// Delays of the cache's own timers, in seconds.
constexpr double kRefreshAfterResizeDelay = 0.05;
constexpr double kEnablingAfterLoadingDelay = 1.0;

// A one-shot timer on the current run loop that calls `work` on the object unless it went away.
plat::Ref<plat::Timer> scheduleOnObject(KXImageObject* object, double delay, void (*work)(KXImageObject*))
{
    // The timer holds the object weakly, so a pending timer does not keep it alive. When it fires,
    // a strong reference covers the whole call of `work`.
    plat::WeakRef<KXImageObject> weak(object);
    plat::Ref<plat::Timer> timer = plat::Timer::make(
        plat::Date { plat::Clock::now().sinceReferenceDate + delay }, 0, [weak, work](plat::Timer*) {
            if (plat::Ref<KXImageObject> target = weak.get()) work(target.get());
        });
    plat::RunLoop::current()->addTimer(timer.get(), plat::DefaultRunLoopMode);
    return timer;
}

} // namespace

std::vector<plat::Ref<KXImageObject>> KXImageObject::cacheGroupMembers()
{
    // The members are returned as strong references in a separate list, so callers can switch them
    // on and off while looping. Nodes of other classes are left out.
    std::vector<plat::Ref<KXImageObject>> members;
    for (const auto& node : allNodesWithCurrentNodeData())
        if (auto* member = plat::objectCast<KXImageObject>(node.get())) members.emplace_back(member);
    return members;
}

void KXImageObject::KXImageObject_updateCacheSizeObservation()
{
    // Nothing happens when flag and observer already agree. That lets a refresh switch the flag
    // off and on again while keeping the same observer.
    if (isEnableCache_ == bool(cacheSizeObserver_)) return;
    if (!isEnableCache_) {
        plat::objectCast<KXAttributeCallbackObserver>(cacheSizeObserver_.get())->invalidate();
        cacheSizeObserver_ = nullptr;
        return;
    }
    // The observer goes with the object, so the function never outlives it. A continuous change
    // (a drag) schedules nothing; its end is followed by a forced rebuild from the resize tracker.
    cacheSizeObserver_ = KXAttributeCallbackObserver::observe(
        KXAttributeNotificationCenter::defaultCenter(),
        [this](KXAttributeNotification* notification) {
            const uint32_t change = notification->attributeChange();
            if (change == KXAttributeWillBeginChangeContinuously)
                needRefreshCacheIfSizeChanged_ = false;
            else if (change == KXAttributeDidEndChangeContinuously)
                needRefreshCacheIfSizeChanged_ = true;
            else if (change == KXAttributeDidChange)
                scheduleCachedImageRefreshAfterResize();
        },
        KXAttributeDidChange | KXAttributeWillBeginChangeContinuously | KXAttributeDidEndChangeContinuously,
        &KXSizeAttribute::protocol(), this, 0.75f);
}

// MARK: Switching

void KXImageObject::setEnabledCacheImage(bool flag)
{
    if (isEnableCache_ == flag) return;
    plat::Ref<KXImageObject> keep(this);
    if (!flag) {
        // Only this object's reference is dropped; members sharing the bitmap keep theirs.
        cachedImageWithAppliedBorderAndTransparentColor_ = nullptr;
        isEnableCache_ = false;
        KXImageObject_updateCacheSizeObservation();
        return;
    }
    // The first member in use lends its image (retained, never copied); one in use without an
    // image, or none in use, and the object builds its own.
    for (const auto& member : cacheGroupMembers()) {
        if (member.get() == this || !member->isEnableCache_) continue;
        if (plat::PlatformImage* lent = member->cachedImageWithAppliedBorderAndTransparentColor_.get()) {
            cachedImageWithAppliedBorderAndTransparentColor_ = lent;
            isEnableCache_ = true;
            KXImageObject_updateCacheSizeObservation();
            return;
        }
        break;
    }
    // The build can fail, for example without a border or with a side that is too large. The flag
    // then stays false, so callers must read it rather than assume success.
    KXImageObject_createCachedImageWithBorderAndTransparentColor();
}

void KXImageObject::setEnabledCacheImageNumber(const plat::Value& number)
{
    // A boolean counts as it is and a number counts as true unless it is 0, so 0.5 enables the
    // cache. Values of other kinds disable it.
    setEnabledCacheImage(number.isBool() ? number.asBool() : number.isNumber() && number.asDouble() != 0);
}

void KXImageObject::setEnabledCacheImageForAllGroupObjectsSetUpUndoManager(bool flag, bool setUpUndoManager)
{
    // This object's own state decides: if it already matches, the other members are not visited
    // and no undo step is registered.
    if (isEnableCache_ == flag) return;
    plat::Ref<KXImageObject> keep(this);
    // Registered before the switch, while the old flag is still readable. The undo step calls this
    // method with undo enabled again, which registers the opposite step for redo.
    if (setUpUndoManager)
        if (plat::UndoManager* undo = undoManager())
            undo->registerUndo(this,
                [this, old = isEnableCache_] { setEnabledCacheImageForAllGroupObjectsSetUpUndoManager(old, true); });
    setEnabledCacheImage(flag);
    // Members that already took the flag through the builder's sharing return at once; the others
    // are switched here.
    for (const auto& member : cacheGroupMembers()) member->setEnabledCacheImage(flag);
}

void KXImageObject::forceRecacheIfNeededForGroupObjectsOnly(bool groupObjectsOnly)
{
    if (!isEnableCache_) return;
    // With groupObjectsOnly, an object that is alone in its group keeps its bitmap unchanged.
    if (groupObjectsOnly && !(isGroupObject() && cacheGroupMembers().size() > 1)) return;
    refreshCachedImageIncludingTransparentCache(false);
}

bool KXImageObject::needDisableBorderForCropping()
{
    // The duration of the last successful build decides: 0.02 seconds answers no even for a group
    // object, 0.2 answers yes. While no time has been recorded, group objects answer yes and
    // others no.
    if (timeForRecache_ == 0) return isGroupObject();
    return timeForRecache_ > 0.05;
}

// MARK: The pictures

plat::PlatformImage* KXImageObject::cachedImage()
{
    // The pointer is borrowed from a member field, so a caller that triggers a refresh must retain
    // it first.
    if (isEnableCache_) return cachedImageWithAppliedBorderAndTransparentColor_.get();
    // Built on the first request and then kept. A later change of colour or tolerance shows only
    // once this field is cleared, as refreshCachedImageIncludingTransparentCache(true) does.
    if (!cachedImageWithAppliedTransparentColor_) {
        auto* transparent
            = plat::query<KXTransparentColorAttributes>(queryQuorInterface(KXTransparentColorAttributes::protocol()));
        plat::Color* color = transparent ? transparent->transparentColor() : nullptr;
        KXNewMedia* current = media();
        plat::Ref<plat::PlatformImage> picture = current ? current->image() : nullptr;
        // Null means there is no substitute picture: removal is switched off, or no colour or
        // media picture is available. Nothing is stored in that case, so the next call tries
        // again.
        if (!transparent || !transparent->isTransparentColorEnabled() || !color || !picture) return nullptr;
        cachedImageWithAppliedTransparentColor_ = KXImageCopyRemovingColor(color, picture.get(),
            transparent->hueTolerance(), transparent->chromaTolerance(), transparent->lightnessTolerance());
    }
    return cachedImageWithAppliedTransparentColor_.get();
}

void KXImageObject::refreshCachedImageIncludingTransparentCache(bool includingTransparentCache)
{
    plat::Ref<KXImageObject> keep(this);
    if (isEnableCache_) {
        // Flag and bitmap are cleared before building, so a failed build leaves the cache off
        // instead of showing an outdated border.
        cachedImageWithAppliedBorderAndTransparentColor_ = nullptr;
        isEnableCache_ = false;
        KXImageObject_createCachedImageWithBorderAndTransparentColor();
        // The builder updates the observer only when it succeeds. After a failure the old observer
        // is still attached, and this call removes it.
        KXImageObject_updateCacheSizeObservation();
    }
    bool droppedTransparent = false;
    if (includingTransparentCache && cachedImageWithAppliedTransparentColor_) {
        cachedImageWithAppliedTransparentColor_ = nullptr;
        droppedTransparent = true;
    }
    // Observers are told once, after both pictures have reached their new state, so what they read
    // back is current.
    if (droppedTransparent || isEnableCache_)
        notifyChangeOfAttributeWithUserInfo(KXAttributeDidChange, &KXMediaAttribute::protocol());
}

// MARK: Building

void KXImageObject::KXImageObject_createCachedImageWithBorderAndTransparentColor()
{
    const double borderWidth = this->borderWidth();
    // Without a visible border there is nothing to cache. The negated comparison also turns away a
    // width that is not a number.
    if (isBorderless() || !(borderWidth > 0)) return;
    plat::Ref<KXImageObject> keep(this);
    const double start = plat::Clock::now().sinceReferenceDate;

    auto* geometry = plat::query<KXGeometryAttributes>(this);
    const plat::Size size = geometry ? geometry->size() : plat::Size();
    // The bitmap has whole pixels, so a width of 199.5 becomes 200. The limits are tested after
    // rounding, before any memory is requested for the pixels.
    const double width = roundedSide(size.width), height = roundedSide(size.height);
    if (!isCacheableSide(width) || !isCacheableSide(height)) return;
    auto context = plat::BitmapContext::create(
        nullptr, size_t(width), size_t(height), 8, 0, plat::ColorSpace::deviceRGB(), plat::BitmapInfo::Native);
    if (!context) return;

    // The picture comes straight from the object's data and the colour is removed afresh; the
    // separate transparent-colour cache is neither read nor filled. Without a picture, only the
    // border is drawn.
    KXImageObjectData* data = imageObjectData();
    KXImage* value = data ? data->currentImage() : nullptr;
    plat::Ref<plat::PlatformImage> picture = value ? value->image() : nullptr;
    if (picture) {
        auto* transparent
            = plat::query<KXTransparentColorAttributes>(queryQuorInterface(KXTransparentColorAttributes::protocol()));
        if (transparent && transparent->isTransparentColorEnabled())
            if (plat::Color* color = transparent->transparentColor())
                picture = KXImageCopyRemovingColor(color, picture.get(), transparent->hueTolerance(),
                    transparent->chromaTolerance(), transparent->lightnessTolerance());
    }

    // Relative coordinates (y downwards in the unit square) onto the bitmap's whole pixels.
    const plat::AffineTransform toPixels { width, 0, 0, height, 0, 0 };
    // Relative y runs downwards and the bitmap's upwards, so the rectangle is mirrored first. An
    // image rectangle covering the upper half, (0, 0) sized 1 by 0.5, starts at 1 - 0.5 = 0.5,
    // which is pixel row 100 in a bitmap 200 high.
    const plat::Rect relative = relativeImageRect();
    const plat::Rect placed
        = plat::rectApplyTransform({ relative.origin.x, 1 - (relative.origin.y + relative.size.height),
                                       relative.size.width, relative.size.height },
            toPixels);
    const double x0 = roundedSide(placed.origin.x), y0 = roundedSide(placed.origin.y);
    const plat::Rect destination { x0, y0, roundedSide(placed.size.width + x0 - placed.origin.x),
        roundedSide(placed.size.height + y0 - placed.origin.y) };
    if (picture && plat::rectIsFinite(destination)) {
        context->saveGState();
        // Copy mode writes the picture's transparent pixels as they are; the saved state keeps the
        // mode from reaching the border stroke below.
        context->setBlendMode(plat::BlendMode::Copy);
        picture->drawInRect(*context, destination);
        context->restoreGState();
    }

    context->saveGState();
    context->setInterpolationQuality(plat::InterpolationQuality::None);
    context->setShouldAntialias(false);
    context->setLineJoin(plat::LineJoin::Miter);
    // Quartz bevels every join under a limit below 1; Cairo does so at 1.
    context->setMiterLimit(1);
    // y flipped within the bitmap, then relative coordinates.
    context->concatCTM({ 1, 0, 0, -1, 0, height });
    // The transform added last acts on points first: they are scaled to pixels and then flipped.
    // In a bitmap of 200 by 100, the point (0.5, 0.25) becomes (100, 25) and then (100, 75).
    context->concatCTM(toPixels);
    context->beginPath();
    if (plat::Ref<plat::Path> frame = plat::Path::createWithRect({ 0, 0, 1, 1 })) context->addPath(*frame);
    auto* clipping
        = plat::query<KXMutableClipPathsAttributes>(queryQuorInterface(KXMutableClipPathsAttributes::protocol()));
    for (const auto& clip : clipping ? clipping->clipPaths() : std::vector<plat::Ref<plat::BezierPath>>())
        if (clip)
            if (plat::Ref<plat::Path> outline = quorCGPath(*clip)) context->addPath(*outline);
    // The stroke's width counts in pixels: the path keeps its place, the scale goes.
    context->concatCTM(plat::transformIsInvertible(toPixels) ? plat::transformInvert(toPixels) : toPixels);
    // The stroke is centred on the path, so half of it falls outside the bitmap along the frame. A
    // border of 3 is stroked 6 wide and leaves 3 visible pixels inside.
    context->setLineWidth(2 * borderWidth);
    context->setStrokeColorWithColor(borderColor());
    context->strokePath();
    context->restoreGState();

    plat::Ref<plat::Image> pixels = context->createImage();
    plat::Ref<plat::PlatformImage> built = pixels ? quorImageWithCGImageSize(pixels.get(), { width, height }) : nullptr;
    // Until this point no cache field has been touched, so a failure leaves the object as it was.
    if (!built) return;
    // Bitmap and flag are set before the observer update, which reads the flag, and before the
    // sharing below, where the other members look for a member in use that has a bitmap.
    cachedImageWithAppliedBorderAndTransparentColor_ = built;
    isEnableCache_ = true;
    ++cachedImageBuildCount_;
    KXImageObject_updateCacheSizeObservation();
    timeForRecache_ = plat::Clock::now().sinceReferenceDate - start;

    // Every other member takes the new image.
    if (isGroupObject()) {
        std::vector<plat::Ref<KXImageObject>> others;
        for (auto& member : cacheGroupMembers())
            if (member.get() != this) others.push_back(std::move(member));
        // All the others are switched off before any is switched on. A member still in use would
        // return early and keep its old bitmap, or lend that old bitmap to the next one. This way
        // they find the new bitmap and borrow it instead of building their own.
        for (const auto& member : others) member->setEnabledCacheImage(false);
        for (const auto& member : others) member->setEnabledCacheImage(true);
    }
}

// MARK: Delayed work

void KXImageObject::scheduleCachedImageRefreshAfterResize()
{
    // The observer clears this flag while a continuous change is running.
    if (!needRefreshCacheIfSizeChanged_) return;
    // Each change restarts the delay, so changes at 0, 0.03 and 0.06 seconds lead to a single
    // refresh at about 0.11.
    if (cacheRefreshTimer_) cacheRefreshTimer_->invalidate();
    cacheRefreshTimer_ = scheduleOnObject(this, kRefreshAfterResizeDelay, [](KXImageObject* object) {
        // The field is cleared before the work starts, so it never refers to a timer that has
        // fired, and a timer scheduled during the work is not overwritten.
        object->cacheRefreshTimer_ = nullptr;
        object->refreshCachedImageAfterResize();
    });
}

void KXImageObject::scheduleCacheImageEnablingAfterLoading()
{
    // The border may change during the delay; if the object has to build its own bitmap when the
    // timer fires, the builder tests the border again.
    if (isBorderless() || !(borderWidth() > 0)) return;
    if (cacheEnablingTimer_) cacheEnablingTimer_->invalidate();
    cacheEnablingTimer_ = scheduleOnObject(this, kEnablingAfterLoadingDelay, [](KXImageObject* object) {
        object->cacheEnablingTimer_ = nullptr;
        object->setEnabledCacheImage(true);
    });
}

// MARK: Outline setters

void KXImageObject::setQuorOutlineEnabled(bool flag)
{
    plat::Ref<KXImageObject> keep(this);
    // Must be computed before setBordered. It is true when the flag really changes the state and
    // the width is not 0; only then does the picture look different and need a notification.
    const bool visible = isBorderless() == flag && borderWidth() != 0;
    setBordered(flag);
    for (const auto& member : cacheGroupMembers()) member->setEnabledCacheImage(flag);
    if (visible) notifyChangeOfAttributeWithUserInfo(KXAttributeDidChange, &KXMediaAttribute::protocol());
}

void KXImageObject::setQuorOutlineWidth(float width)
{
    plat::Ref<KXImageObject> keep(this);
    const double old = borderWidth();
    setBorderWidth(width);
    // The stored width is read back and compared, so a call that does not change it leaves the
    // cache alone.
    if (borderWidth() == old) return;
    if (!isBorderless() && width > 0) {
        // A cache in use is rebuilt, and the builder passes the new bitmap on to the group.
        // Otherwise the members are switched on, and those after the first successful build can
        // borrow from it.
        if (isEnableCache_)
            refreshCachedImageIncludingTransparentCache(false);
        else
            for (const auto& member : cacheGroupMembers()) member->setEnabledCacheImage(true);
    } else {
        for (const auto& member : cacheGroupMembers()) member->setEnabledCacheImage(false);
    }
}

void KXImageObject::setQuorOutlineColor(plat::Color* color)
{
    plat::Ref<KXImageObject> keep(this);
    // The old colour is retained because the setter may release it before the comparison below.
    plat::Ref<plat::Color> old(borderColor());
    setBorderColor(color);
    // Two null colours count as equal and a single null counts as a change; otherwise equality is
    // by value, so an equal colour in another object causes no rebuild.
    const bool changed = !(color == old.get() || (color && old && old->isEqual(color)));
    if (isBorderless() || !changed || !(borderWidth() > 0)) return;
    if (isEnableCache_)
        refreshCachedImageIncludingTransparentCache(false);
    else
        setEnabledCacheImage(true);
}

// MARK: Removing a colour

plat::Ref<plat::PlatformImage> KXImageCopyRemovingColor(plat::Color* color, plat::PlatformImage* picture,
    double hueTolerance, double chromaTolerance, double lightnessTolerance)
{
    // Each failure below answers the picture that was passed in, so the result is null only if
    // `picture` was.
    plat::Ref<plat::PlatformImage> given(picture);
    if (!picture || !color) return given;
    const plat::Size pixels = quorPixelsSize(*picture);
    // The comparison is written so that a size that is not a number fails it too. The upper limit
    // also keeps the sides within the 32-bit integers passed on below.
    if (!(pixels.width >= 1 && pixels.height >= 1) || pixels.width > kMaxCachedSide || pixels.height > kMaxCachedSide)
        return given;
    const size_t width = size_t(pixels.width), height = size_t(pixels.height);

    plat::Ref<CVEPixelBuffer> source = CVEPixelBuffer::create(width, height, CVEPixelFormatType32BGRA);
    if (!source) return given;
    source->setAttachment(kCVEPixelBufferAlphaInfoKey, 1);
    {
        // The picture is drawn into a buffer of known layout so that its bytes can be processed
        // directly. The context lives only in this block and is gone before the buffer is locked
        // for reading.
        plat::Ref<plat::BitmapContext> context = CGEBitmapContextCreateWithPixelBuffer(source.get(), 0);
        if (!context) return given;
        context->saveGState();
        context->setBlendMode(plat::BlendMode::Copy);
        picture->drawInRect(*context, { 0, 0, double(width), double(height) });
        context->restoreGState();
    }
    plat::Ref<CVEPixelBuffer> destination = CVEPixelBuffer::create(width, height, CVEPixelFormatType32BGRA);
    if (!destination) return given;
    destination->setAttachment(kCVEPixelBufferAlphaInfoKey, 1);
    destination->removeAttachment(kCVEImageBufferOpaquenessKey);
    if (!destination->lockBaseAddress(0)) return given;
    if (!source->lockBaseAddress(CVEPixelBuffer::LockReadOnly)) {
        // The destination is already locked here, so this exit has to release it.
        destination->unlockBaseAddress(0);
        return given;
    }
    const plat::RGBA rgba = color->rgba();
    auto byteOf = [](double component) {
        // A component of 0.5 becomes 127.5 and rounds to 128, 1.2 is held at 255, and a value that
        // is not finite counts as 0. Without the clamp, the conversion to a byte could go out of
        // range.
        return uint8_t(std::clamp(std::round(255 * (std::isfinite(component) ? component : 0)), 0.0, 255.0));
    };
    auto* into = static_cast<uint8_t*>(destination->baseAddress());
    auto* from = static_cast<const uint8_t*>(source->baseAddress());
    if (source->pixelFormatType() == CVEPixelFormatType32BGRA)
        KXBitmapBGRA8888PremultipliedCopyRemovingColorFromBGRA8888(into, int32_t(destination->bytesPerRow()), from,
            int32_t(source->bytesPerRow()), int32_t(width), int32_t(height), byteOf(rgba.red), byteOf(rgba.green),
            byteOf(rgba.blue), float(hueTolerance), float(chromaTolerance), float(lightnessTolerance));
    // Both locks are released before the image is created from the buffer; that call receives a
    // lock flag of its own.
    source->unlockBaseAddress(CVEPixelBuffer::LockReadOnly);
    destination->unlockBaseAddress(0);
    plat::Ref<plat::Image> image = CGEImageCreateWithPixelBuffer(
        destination.get(), CVEPixelBuffer::LockReadOnly, nullptr, true, plat::RenderingIntent::Default);
    plat::Ref<plat::PlatformImage> answer = image ? quorImageWithCGImage(image.get()) : nullptr;
    return answer ? answer : given;
}
