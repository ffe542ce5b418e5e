/*
 * Draws a list of objects through one renderer per object and turns the result into images. Adding
 * or removing objects rebuilds the renderer list, and both the united bounding rectangle and the
 * drawing work from that list, so an object without a renderer takes no part in either. An image
 * is made by filling a view, measuring what its renderers paint, resizing the view to that area
 * and drawing it into a bitmap; drag images and thumbnails are composited from such a bitmap.
 * Resizing belongs between adding and drawing, because the drawing shifts the content by the same
 * rectangle that gave the size.
 */
#include "deckcore/render/KXUserObjectPreviewView.h"

#include "deckcore/node/KXAttributeNotification.h"
#include "deckcore/node/KXAttributeObserving.h"
#include "deckcore/node/KXAttributes+Observing.h"
#include "deckcore/node/KXAttributes.h"
#include "deckcore/node/KXGeometryAttributes.h"
#include "deckcore/node/KXNodeInterfaces.h"
#include "deckcore/node/KXObjectWeightBehaviors.h"
#include "deckcore/render/KXGenericVisualization.h"
#include "deckcore/render/KXRegion.h"
#include "deckcore/render/KXRenderDelegate.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/runtime/Format.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using plat::Rect;

namespace {

constexpr float kViewObservingPriority = -0.75f;

// One selector, built on first use, serves both adding and removing the observer, so the two calls
// name the same registration. Its text has to match the method name registered with the class
// below.
const plat::Sel& visualAttributeDidChangeSelector()
{
    static const plat::Sel selector("visualAttributeDidChange:");
    return selector;
}

// The transform that places what the renderer draws on the card: its object's.
plat::AffineTransform transformOfRenderer(const KXGenericRenderer* renderer)
{
    // A visualization of another class, or an object without geometry, falls back to the default
    // transform instead of failing.
    auto* visualization = plat::objectCast<KXGenericVisualization>(renderer->visualization());
    auto* geometry = visualization ? plat::query<KXGeometryAttributes>(visualization->quorObject()) : nullptr;
    return geometry ? geometry->affineTransform() : plat::AffineTransform {};
}

} // namespace

QUOR_DEFINE_CLASS(KXUserObjectPreviewView, "KXUserObjectPreviewView",
    [](plat::Class& c) { c.method("visualAttributeDidChange:", &KXUserObjectPreviewView::visualAttributeDidChange); })

plat::Ref<KXUserObjectPreviewView> KXUserObjectPreviewView::create(Rect frame)
{
    auto view = plat::make<KXUserObjectPreviewView>();
    view->initWithFrame(frame);
    return view;
}

KXUserObjectPreviewView::KXUserObjectPreviewView() = default;

// The observations name this view, so they are taken back before its members go. The rebuild
// inside finds an empty list and so never reaches the virtual renderer lookup, which would no
// longer dispatch to a subclass here.
KXUserObjectPreviewView::~KXUserObjectPreviewView() { removeAllUserObjects(); }

void KXUserObjectPreviewView::setOpaque(bool opaque)
{
    if (opaque == opaque_) return;
    opaque_ = opaque;
    setNeedsDisplay(true);
    // What lies behind the view may start or stop showing through, so the superview has to repaint
    // that area as well.
    if (plat::View* superview = this->superview()) superview->setNeedsDisplayInRect(frame());
}

// MARK: The objects

void KXUserObjectPreviewView::addUserObject(plat::Object* object)
{
    if (!object) return;
    // Duplicates are not filtered: an object added twice is listed twice and gets a renderer for
    // each entry.
    userObjects_.emplace_back(object);
    if (KXAttributeObserving* controller = KXAttributeObservingControllerOf(object))
        controller->addObserverSelectorOfChangesOfAttributeWithPriority(this, visualAttributeDidChangeSelector(),
            KXActualDidAttributeChanges, &KXVisualAttribute::protocol(), kViewObservingPriority);
    // The whole list is rebuilt, not extended: adding three objects one by one looks up 1 + 2 + 3
    // = 6 renderers.
    quorUpdateVisualObjectCount();
}

void KXUserObjectPreviewView::removeAllUserObjects()
{
    // The list is the record of what is observed, so the observers are removed before it is
    // cleared. The arguments mirror those in addUserObject, except for the priority.
    for (const plat::Ref<plat::Object>& object : userObjects_)
        if (KXAttributeObserving* controller = KXAttributeObservingControllerOf(object.get()))
            controller->removeObserverSelectorOfChangesOfAttribute(
                this, visualAttributeDidChangeSelector(), KXActualDidAttributeChanges, &KXVisualAttribute::protocol());
    userObjects_.clear();
    quorUpdateVisualObjectCount();
}

plat::Ref<KXGenericRenderer> KXUserObjectPreviewView::retrieveRendererFromObject(plat::Object*) const
{
    return nullptr;
}

void KXUserObjectPreviewView::quorUpdateVisualObjectCount()
{
    // List order is kept, as it is the drawing order, but positions may differ from userObjects_:
    // if the second of three objects has no renderer, renderers_[1] belongs to the third.
    renderers_.clear();
    for (const plat::Ref<plat::Object>& object : userObjects_)
        if (plat::Ref<KXGenericRenderer> renderer = retrieveRendererFromObject(object.get()))
            renderers_.push_back(std::move(renderer));
}

// The renderers are kept; their transforms are read again at each drawing, so a moved object needs
// no rebuild.
void KXUserObjectPreviewView::visualAttributeDidChange(KXAttributeNotification*) { setNeedsDisplay(true); }

// MARK: Layout

void KXUserObjectPreviewView::setBackgroundColor(plat::Color* color)
{
    // Compares the colour object, not its components: an equal colour held by another object still
    // causes a redisplay.
    if (color == backgroundColor_.get()) return;
    backgroundColor_ = color;
    setNeedsDisplay(true);
}

void KXUserObjectPreviewView::setScaleToFit(bool flag)
{
    if (flag == scaleToFit_) return;
    scaleToFit_ = flag;
    setNeedsDisplay(true);
}

// MARK: Drawing

void KXUserObjectPreviewView::drawQuartzRect(Rect rect)
{
    if (plat::GraphicsContext* context = plat::currentGraphicsContext()) {
        plat::Ref<plat::Color> background
            = backgroundColor_ ? backgroundColor_ : plat::Color::createDeviceRGB(1, 1, 1, 1);
        // The saved state keeps the background's fill colour from reaching the renderers drawn
        // next.
        context->saveGState();
        context->setFillColorWithColor(background.get());
        context->fillRect(rect);
        context->restoreGState();
    }
    drawQuorRenderersInRect(rect);
}

void KXUserObjectPreviewView::drawQuorRenderersInRect(Rect rect)
{
    plat::GraphicsContext* context = plat::currentGraphicsContext();
    if (!context || renderers_.empty() || !plat::rectIsFinite(rect)) return;
    plat::AutoreleasePool pool;
    // Rounded outwards just as the image maker rounds it, so shift and image size agree: (10.4,
    // 20.6) with size 30 × 30 becomes (10, 20) with size 31 × 31. It is needed even when origins
    // are preserved, since centring uses its size.
    const Rect B = plat::rectIntegral(renderersBoundingRect());
    const Rect view = bounds();
    plat::Ref<KXGenericRenderDelegate> delegate = KXGenericRenderDelegate::delegateWithDrawable(nullptr);
    for (const plat::Ref<KXGenericRenderer>& renderer : renderers_) {
        plat::AffineTransform T = transformOfRenderer(renderer.get());
        // An empty rectangle would divide by zero, so it takes the unscaled path. When scaling
        // applies, it moves the origin whatever the preserve flag says.
        if (scaleToFit_ && B.size.width > 0 && B.size.height > 0) {
            const double sx = view.size.width / B.size.width, sy = view.size.height / B.size.height;
            // Moves the rectangle to the origin, then scales each axis by itself, so proportions
            // may change. With B at (10, 20) sized 50 × 100 and a view of 100 × 100, the factors
            // are 2 and 1, and a translation of (30, 40) becomes (40, 20).
            T = { T.a * sx, T.b * sy, T.c * sx, T.d * sy, sx * (T.tx - B.origin.x), sy * (T.ty - B.origin.y) };
        } else if (!preserveOrigins_) {
            T.tx -= B.origin.x;
            T.ty -= B.origin.y;
        }
        if (centered_) {
            // Adds half of the space left over: 120 points of content in a view 200 wide move
            // right by 40. Content wider than the view gives a negative shift.
            T.tx += (view.size.width - B.size.width) * 0.5;
            T.ty += (view.size.height - B.size.height) * 0.5;
        }
        // A transform without an inverse has no region to draw.
        if (!plat::transformIsInvertible(T)) continue;
        // Saved and restored per renderer, so that one object's transform does not pile onto the
        // next one's.
        context->saveGState();
        context->concatCTM(T);
        // The rectangle is in view coordinates while the renderer draws under T, so it goes
        // through the inverse: with a plain shift of (40, 20), the corner (0, 0) becomes (-40,
        // -20). The region is changed in place, hence a fresh one for each renderer.
        auto region = KXMutableRegion::regionWithRect(rect);
        region->applyAffineTransform(plat::transformInvert(T));
        renderer->drawRegionWithDelegate(region.get(), delegate.get());
        context->restoreGState();
    }
}

Rect KXUserObjectPreviewView::renderersBoundingRect() const
{
    Rect result;
    // Marks whether a first rectangle was found. Without it the zero default would enter the union
    // and could stretch bounds that start at (100, 100) back to (0, 0).
    bool any = false;
    for (const plat::Ref<KXGenericRenderer>& renderer : renderers_) {
        auto region = KXMutableRegion::region();
        // A false answer alone does not skip the renderer; the region must also have stayed empty.
        if (!renderer->unionBoundingRegionWithRegion(region.get()) && region->isEmpty()) continue;
        region->applyAffineTransform(transformOfRenderer(renderer.get()));
        // Tested again because the transform itself may leave nothing, for instance when it scales
        // to zero.
        if (region->isEmpty()) continue;
        result = any ? plat::rectUnion(result, region->boundingRect()) : region->boundingRect();
        any = true;
    }
    return result;
}

std::optional<plat::Data> KXUserObjectPreviewView::offsetsFromPoint(plat::Point point) const
{
    if (userObjects_.empty()) return std::nullopt;
    std::vector<uint8_t> bytes;
    bytes.reserve(userObjects_.size() * 2 * sizeof(float));
    for (const plat::Ref<plat::Object>& object : userObjects_) {
        auto* geometry = plat::query<KXGeometryAttributes>(object.get());
        // An object without geometry borrows the point itself, so its entry is (0, 0) instead of
        // being left out and the entries stay in step with the list. A frame at (30, 50) measured
        // from (10, 20) gives (20, 30).
        const plat::Point origin = geometry ? geometry->frameBoundingRect().origin : point;
        const float offset[2] = { float(origin.x - point.x), float(origin.y - point.y) };
        const auto* raw = reinterpret_cast<const uint8_t*>(offset);
        bytes.insert(bytes.end(), raw, raw + sizeof(offset));
    }
    return plat::Data(std::move(bytes));
}

// MARK: Images

namespace {

bool isImageSize(plat::Size size)
{
    // Zero, negative, infinite and NaN sides all fail. Callers test this before the size limit, so
    // an empty preview gives null without a log entry.
    return std::isfinite(size.width) && std::isfinite(size.height) && size.width > 0 && size.height > 0;
}

// A preview of more than this a side would take gigabytes; it is refused, not drawn.
bool isWithinLargestImageSide(plat::Size size, const char* what)
{
    // The limit is inclusive and holds for each side: 32768 passes, while one side of 32769 is
    // enough to refuse.
    if (size.width <= KXUserObjectPreviewView::LargestImageSide
        && size.height <= KXUserObjectPreviewView::LargestImageSide)
        return true;
    plat::logFormat("A %s of %g × %g points is larger than an image may be; it is not made.",
        { plat::Value(what), plat::Value(size.width), plat::Value(size.height) });
    return false;
}

// The whole view drawn into an image of its bounds' size: a plain bitmap that nothing else holds,
// so it is already detached from the view.
plat::Ref<plat::PlatformImage> imageOfView(KXUserObjectPreviewView* view)
{
    const Rect bounds = view->bounds();
    auto image = plat::PlatformImage::create(bounds.size);
    if (!image->lockFocus()) return nullptr;
    plat::GraphicsContext* context = plat::currentGraphicsContext();
    // The image's space has its origin at the lower left; the view's y grows downwards.
    context->concatCTM({ 1, 0, 0, -1, 0, bounds.size.height });
    // Applied to a point before the flip above: with a height of 100 and bounds starting at y = 5,
    // the view's y of 15 becomes 10 and lands at 90 in the image.
    context->translateCTM(-bounds.origin.x, -bounds.origin.y);
    // The matrix turns the axis, but the flipped flag is separate state: it is set for the drawing
    // and put back before the focus is released.
    const bool wasFlipped = plat::currentGraphicsContextIsFlipped();
    plat::setCurrentGraphicsContextFlipped(true);
    view->drawQuartzRect(bounds);
    plat::setCurrentGraphicsContextFlipped(wasFlipped);
    image->unlockFocus();
    return image;
}

// `preview` drawn whole into `rect` of a new image of `size`, high interpolation, source-over at
// `alpha`; the answer is a plain bitmap. The new image's only representation is the bitmap it
// was drawn into and nothing else holds it: it needs no further copy to be detached.
plat::Ref<plat::PlatformImage> compositedImage(plat::PlatformImage* preview, plat::Size size, Rect rect, double alpha)
{
    auto image = plat::PlatformImage::create(size);
    if (!image->lockFocus()) return nullptr;
    // An empty rectangle leaves the new image undrawn, which thumbnailOfPreviewOfSize relies on
    // when the inset leaves no room.
    if (!plat::rectIsEmpty(rect)) {
        plat::GraphicsContext* context = plat::currentGraphicsContext();
        context->saveGState();
        context->setInterpolationQuality(plat::InterpolationQuality::High);
        context->setAlpha(alpha);
        preview->drawInRect(*context, rect);
        context->restoreGState();
    }
    image->unlockFocus();
    return image;
}

} // namespace

KXNode::NodeArray KXUserObjectPreviewView::objectEnumeratorForSortedObjectsInArray(const KXNode::NodeArray& objects)
{
    KXNode::NodeArray weighted;
    for (const plat::Ref<KXNode>& object : objects)
        if (object && plat::query<KXObjectWeightBehaviors>(object.get())) weighted.push_back(object);
    // Objects of equal weight keep the order they came in. The comparison dereferences both
    // queries without a check because the filter above let through only objects that answer them.
    std::stable_sort(weighted.begin(), weighted.end(), [](const plat::Ref<KXNode>& a, const plat::Ref<KXNode>& b) {
        return plat::query<KXObjectWeightBehaviors>(a.get())->compareWeight(
                   *plat::query<KXObjectWeightBehaviors>(b.get()))
            < 0;
    });
    return weighted;
}

plat::Ref<plat::PlatformImage> KXUserObjectPreviewView::previewImageWithViewForObjects(
    KXUserObjectPreviewView* view, const KXNode::NodeArray& objects, bool sorted, bool bitmap, plat::Point* origin)
{
    if (!view) return nullptr;
    // Keeps the area around the objects transparent. The objects join whatever the view already
    // holds, so a used view would put its earlier ones into the image too.
    view->setBackgroundColor(plat::Color::clear().get());
    // A single object skips the weight filter, so one without a weight is still drawn. For
    // several, `sorted` says that the array is already in order, not that it should be sorted.
    if (objects.size() == 1) {
        view->addUserObject(objects.front().get());
    } else {
        for (const plat::Ref<KXNode>& object : sorted ? objects : objectEnumeratorForSortedObjectsInArray(objects))
            view->addUserObject(object.get());
    }
    const Rect R = plat::rectIntegral(view->renderersBoundingRect());
    if (origin) *origin = R.origin;
    if (!isImageSize(R.size) || !isWithinLargestImageSide(R.size, "preview image")) return nullptr;
    view->setFrameSize(R.size);
    // The call above is virtual and a subclass may settle on another size, so the bounds that the
    // image will really take are checked again.
    if (!isImageSize(view->bounds().size) || !isWithinLargestImageSide(view->bounds().size, "preview image"))
        return nullptr;
    (void)bitmap; // what the view draws into is always a plain bitmap of the image's own
    return imageOfView(view);
}

plat::Ref<plat::PlatformImage> KXUserObjectPreviewView::dragImageOfPreview(plat::PlatformImage* preview)
{
    if (!preview) return nullptr;
    plat::AutoreleasePool pool;
    return compositedImage(preview, preview->size(), Rect({ 0, 0 }, preview->size()), 0.5);
}

plat::Ref<plat::PlatformImage> KXUserObjectPreviewView::thumbnailOfPreview(plat::PlatformImage* preview, plat::Size max)
{
    // Written as a negated test so that a NaN limit is refused along with zero and negative ones.
    if (!preview || !(max.width > 0 && max.height > 0)) return nullptr;
    plat::AutoreleasePool pool;
    const double w = preview->size().width, h = preview->size().height;
    plat::Size size { w, h };
    if (w > max.width || h > max.height) {
        // The preview's longer side picks the factor, and a square counts as tall: 360 × 90 with a
        // limit of 180 × 180 gives 0.5 and so 180 × 45.
        const double s = w > h ? max.width / w : max.height / h;
        size = { w * s, h * s };
    }
    if (!isImageSize(size) || !isWithinLargestImageSide(size, "thumbnail")) return nullptr;
    return compositedImage(preview, size, Rect({ 0, 0 }, size), 1);
}

plat::Ref<plat::PlatformImage> KXUserObjectPreviewView::thumbnailOfPreviewOfSize(
    plat::PlatformImage* preview, plat::Size size, plat::Size inset)
{
    if (!preview || !isImageSize(size) || !isWithinLargestImageSide(size, "thumbnail")) return nullptr;
    plat::AutoreleasePool pool;
    // The inset comes off both sides: a canvas of 100 × 80 with an inset of (10, 5) leaves 80 × 70
    // at (10, 5).
    const Rect A { inset.width, inset.height, size.width - 2 * inset.width, size.height - 2 * inset.height };
    // An inset that leaves no room (or is not a number) gives the clear canvas: a negative area
    // would draw the preview mirrored.
    if (!(A.size.width > 0 && A.size.height > 0) || !plat::rectIsFinite(A))
        return compositedImage(preview, size, {}, 1);
    const double w = preview->size().width, h = preview->size().height;
    plat::Size drawn { w, h };
    if (w > A.size.width || h > A.size.height) {
        const double s = w > h ? A.size.width / w : A.size.height / h;
        drawn = { w * s, h * s };
    }
    // Only the origin is rounded down; the size may stay fractional. In that 80 × 70 area a
    // preview of 160 × 90 is drawn at 80 × 45, and its y is 5 + 12.5 = 17.5, rounded to 17.
    const Rect rect { std::floor(A.origin.x + (A.size.width - drawn.width) / 2),
        std::floor(A.origin.y + (A.size.height - drawn.height) / 2), drawn.width, drawn.height };
    return compositedImage(preview, size, rect, 1);
}

plat::Size KXUserObjectPreviewView::sizeOfPreviewImageForObjectWithRenderer(
    plat::Object* object, plat::Point* offset) const
{
    // The renderer is looked up directly without adding the object, so measuring registers no
    // observer and leaves both lists alone.
    plat::Ref<KXGenericRenderer> renderer = object ? retrieveRendererFromObject(object) : nullptr;
    if (!renderer) return {};
    auto* geometry = plat::query<KXGeometryAttributes>(object);
    if (!geometry) {
        if (offset) *offset = {};
        return {};
    }
    auto region = KXMutableRegion::region();
    renderer->unionBoundingRegionWithRegion(region.get());
    const Rect R = plat::rectIntegral(plat::rectApplyTransform(region->boundingRect(), geometry->affineTransform()));
    const Rect F = plat::rectIntegral(geometry->frameBoundingRect());
    // Horizontally the smallest x values are compared, vertically the largest y values. A frame at
    // (10, 20) sized 50 × 50 and a painted area at (5, 15) sized 60 × 65 give 5 - 10 = -5 and 70 -
    // 80 = -10.
    if (offset) *offset = { R.origin.x - F.origin.x, (F.origin.y + F.size.height) - (R.origin.y + R.size.height) };
    return R.size;
}
