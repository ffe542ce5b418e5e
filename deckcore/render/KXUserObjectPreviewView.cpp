#include "deckcore/render/KXUserObjectPreviewView.h"

#include "deckcore/node/KXAttributeNotification.h"
#include "deckcore/node/KXAttributeObserving.h"
#include "deckcore/node/KXAttributes+Observing.h"
#include "deckcore/node/KXAttributes.h"
#include "deckcore/node/KXGeometryAttributes.h"
#include "deckcore/node/KXNodeInterfaces.h"
#include "deckcore/render/KXGenericVisualization.h"
#include "deckcore/render/KXRegion.h"
#include "deckcore/render/KXRenderDelegate.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/runtime/AutoreleasePool.h"

#include <algorithm>
#include <cmath>

using plat::Rect;

namespace {

constexpr float kViewObservingPriority = -0.75f;

const plat::Sel& visualAttributeDidChangeSelector()
{
    static const plat::Sel selector("visualAttributeDidChange:");
    return selector;
}

// The transform that places what the renderer draws on the card: its object's.
plat::AffineTransform transformOfRenderer(const KXGenericRenderer* renderer)
{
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

KXUserObjectPreviewView::~KXUserObjectPreviewView() { removeAllUserObjects(); }

void KXUserObjectPreviewView::setOpaque(bool opaque)
{
    if (opaque == opaque_) return;
    opaque_ = opaque;
    setNeedsDisplay(true);
    if (plat::View* superview = this->superview()) superview->setNeedsDisplayInRect(frame());
}

// MARK: The objects

void KXUserObjectPreviewView::addUserObject(plat::Object* object)
{
    if (!object) return;
    userObjects_.emplace_back(object);
    if (KXAttributeObserving* controller = KXAttributeObservingControllerOf(object))
        controller->addObserverSelectorOfChangesOfAttributeWithPriority(this, visualAttributeDidChangeSelector(),
            KXActualDidAttributeChanges, &KXVisualAttribute::protocol(), kViewObservingPriority);
    updateRenderers();
}

void KXUserObjectPreviewView::removeAllUserObjects()
{
    for (const plat::Ref<plat::Object>& object : userObjects_)
        if (KXAttributeObserving* controller = KXAttributeObservingControllerOf(object.get()))
            controller->removeObserverSelectorOfChangesOfAttribute(
                this, visualAttributeDidChangeSelector(), KXActualDidAttributeChanges, &KXVisualAttribute::protocol());
    userObjects_.clear();
    updateRenderers();
}

plat::Ref<KXGenericRenderer> KXUserObjectPreviewView::retrieveRendererFromObject(plat::Object*) const
{
    return nullptr;
}

void KXUserObjectPreviewView::updateRenderers()
{
    renderers_.clear();
    for (const plat::Ref<plat::Object>& object : userObjects_)
        if (plat::Ref<KXGenericRenderer> renderer = retrieveRendererFromObject(object.get()))
            renderers_.push_back(std::move(renderer));
}

void KXUserObjectPreviewView::visualAttributeDidChange(KXAttributeNotification*) { setNeedsDisplay(true); }

// MARK: Layout

void KXUserObjectPreviewView::setBackgroundColor(plat::Color* color)
{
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
    const Rect B = plat::rectIntegral(renderersBoundingRect());
    const Rect view = bounds();
    plat::Ref<KXGenericRenderDelegate> delegate = KXGenericRenderDelegate::delegateWithDrawable(nullptr);
    for (const plat::Ref<KXGenericRenderer>& renderer : renderers_) {
        plat::AffineTransform T = transformOfRenderer(renderer.get());
        if (scaleToFit_ && B.size.width > 0 && B.size.height > 0) {
            const double sx = view.size.width / B.size.width, sy = view.size.height / B.size.height;
            T = { T.a * sx, T.b * sy, T.c * sx, T.d * sy, sx * (T.tx - B.origin.x), sy * (T.ty - B.origin.y) };
        } else if (!preserveOrigins_) {
            T.tx -= B.origin.x;
            T.ty -= B.origin.y;
        }
        if (centered_) {
            T.tx += (view.size.width - B.size.width) * 0.5;
            T.ty += (view.size.height - B.size.height) * 0.5;
        }
        // A transform without an inverse has no region to draw.
        if (!plat::transformIsInvertible(T)) continue;
        context->saveGState();
        context->concatCTM(T);
        auto region = KXMutableRegion::regionWithRect(rect);
        region->applyAffineTransform(plat::transformInvert(T));
        renderer->drawRegionWithDelegate(region.get(), delegate.get());
        context->restoreGState();
    }
}

Rect KXUserObjectPreviewView::renderersBoundingRect() const
{
    Rect result;
    bool any = false;
    for (const plat::Ref<KXGenericRenderer>& renderer : renderers_) {
        auto region = KXMutableRegion::region();
        if (!renderer->unionBoundingRegionWithRegion(region.get()) && region->isEmpty()) continue;
        region->applyAffineTransform(transformOfRenderer(renderer.get()));
        if (region->isEmpty()) continue;
        result = any ? plat::rectUnion(result, region->boundingRect()) : region->boundingRect();
        any = true;
    }
    return result;
}

std::optional<std::vector<float>> KXUserObjectPreviewView::offsetsFromPoint(plat::Point point) const
{
    if (userObjects_.empty()) return std::nullopt;
    std::vector<float> offsets;
    for (const plat::Ref<plat::Object>& object : userObjects_) {
        auto* geometry = plat::query<KXGeometryAttributes>(object.get());
        const Rect frame = geometry ? geometry->frameBoundingRect() : Rect(point, {});
        offsets.push_back(float(frame.origin.x - point.x));
        offsets.push_back(float(frame.origin.y - point.y));
    }
    return offsets;
}

// MARK: Images

plat::Ref<plat::PlatformImage> KXUserObjectPreviewView::previewImageWithViewForObjects(
    KXUserObjectPreviewView* view, const KXNode::NodeArray& objects, plat::Point* origin)
{
    if (!view) return nullptr;
    view->setBackgroundColor(plat::Color::createDeviceRGB(0, 0, 0, 0).get());
    // Several objects draw in the card's stacking order.
    KXNode::NodeArray sorted = objects;
    if (sorted.size() > 1)
        std::stable_sort(sorted.begin(), sorted.end(), [](const plat::Ref<KXNode>& a, const plat::Ref<KXNode>& b) {
            auto* ca = plat::query<KXNodeChild>(a.get());
            auto* cb = plat::query<KXNodeChild>(b.get());
            return ca && cb && ca->quorIndex() < cb->quorIndex();
        });
    for (const plat::Ref<KXNode>& object : sorted) view->addUserObject(object.get());
    const Rect R = plat::rectIntegral(view->renderersBoundingRect());
    if (origin) *origin = R.origin;
    // As for every bitmap a layer makes: beyond 32768 pixels a side nothing is drawn.
    if (!(R.size.width > 0 && R.size.height > 0) || R.size.width > 32768 || R.size.height > 32768) return nullptr;
    view->setFrameSize(R.size);
    auto image = plat::PlatformImage::create(R.size);
    if (!image->lockFocus()) return nullptr;
    plat::GraphicsContext* context = plat::currentGraphicsContext();
    // The image's space has its origin at the lower left; the view's y grows downwards.
    context->concatCTM({ 1, 0, 0, -1, 0, R.size.height });
    const bool wasFlipped = plat::currentGraphicsContextIsFlipped();
    plat::setCurrentGraphicsContextFlipped(true);
    view->drawQuorRenderersInRect(Rect({ 0, 0 }, R.size));
    plat::setCurrentGraphicsContextFlipped(wasFlipped);
    image->unlockFocus();
    return image;
}
