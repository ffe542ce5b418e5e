/*
 * Implements a canvas object drawn from one path, with a stroke, a fill when the path is closed
 * and line endings when it is open. The path model and the fill live in the node data, while size
 * and position belong to the geometry interface. setBezierPath ties them together: it stores a
 * copy moved to the origin, records whether it is closed and passes on the size. That closed flag
 * then decides which endings and interfaces the object answers. Drawing and hit testing are left
 * to helper objects made on request.
 */
#include "deckcore/model/KXVectorGraphicsObject.h"

#include "deckcore/canvas/KXUserObjectHitTesters.h"
#include "deckcore/model/KXBackgroundAttributes.h"
#include "deckcore/node/KXGeometryAttributes.h"
#include "deckcore/node/KXGeometryNodeUnit.h"
#include "deckcore/node/KXSizeNodeUnit.h"
#include "deckcore/render/KXObjectVisualizations.h"
#include "deckcore/util/graphics/KXGraphics.h"
#include "deckcore/util/objects/KXProtocolIdentifier.h"
#include "platform/graphics/Geometry.h"
#include "platform/runtime/AutoreleasePool.h"

#include <cmath>

// The class adopts both the background and the line ending protocols, though one object answers
// only one of the two at a time; queryNewQuorInterface makes that choice from the current path.
QUOR_DEFINE_CLASS(KXVectorGraphicsObject, "KXVectorGraphicsObject", [](plat::Class& c) {
    c.setFactory([]() -> plat::Object* { return new KXVectorGraphicsObject(); });
    c.adopt(KXMutableOpacityAttributes::protocol());
    c.adopt(KXMutableBackgroundAttributes::protocol());
    c.adopt(KXBackgroundAttributesContainerPrimitives::protocol());
    c.adopt(KXGraphicsDelegate::protocol());
    c.adopt(KXVectorGraphicsAttributes::protocol());
    c.adopt(KXLineEndingContainer::protocol());
})

namespace {

// Whether the path's last contour is closed (closing a path starts a new, empty contour).
bool endsClosed(const plat::BezierPath& path)
{
    // Trailing moves are skipped first. For move, line, line, close, move the count drops from 5
    // to 4 and element 3 is a close, so the answer is true. An empty path, or one of moves alone,
    // ends at 0 and counts as open.
    size_t count = path.elementCount();
    while (count > 0 && path.elementAtIndex(count - 1) == plat::BezierPathElement::MoveTo) --count;
    return count > 0 && path.elementAtIndex(count - 1) == plat::BezierPathElement::ClosePath;
}

// A path the object can show: every point a finite number, some extent.
bool isDrawablePath(const plat::BezierPath* path)
{
    // The null test has to come first, as the other tests call into the path.
    if (!path || path->isEmpty() || !path->hasOnlyFinitePoints()) return false;
    const plat::Rect bounds = path->bounds();
    return plat::rectIsFinite(bounds) && (bounds.size.width > 0 || bounds.size.height > 0);
}

} // namespace

plat::Ref<KXVectorGraphicsObject> KXVectorGraphicsObject::initWithBezierPathOriginAtPoint(
    plat::BezierPath* path, plat::Point origin)
{
    // Refused before an object is made, so the caller gets null and not an object without a path.
    // setBezierPath would only ignore such a path silently.
    if (!isDrawablePath(path) || !std::isfinite(origin.x) || !std::isfinite(origin.y)) return nullptr;
    plat::Ref<KXVectorGraphicsObject> object = KXUserObject::defaultObject<KXVectorGraphicsObject>();
    if (!object) return nullptr;
    object->setBezierPath(path);
    // setBezierPath has moved the path's bounds to (0, 0), so this translation alone places the
    // object. A path whose bounds begin at (30, 40), given origin (100, 50), ends up at (100, 50).
    if (auto* geometry = plat::query<KXMutableGeometryAttributes>(object.get()))
        geometry->setAffineTransform(plat::transformMakeTranslation(origin.x, origin.y));
    return object;
}

plat::Dictionary KXVectorGraphicsObject::defaultUnitClassNames() const
{
    return plat::Dictionary { { KXSizeUnitRole, "KXSizeNodeUnit" }, { KXGeometryUnitRole, "KXGeometryNodeUnit" } };
}

// MARK: Path, stroke and line width

KXVectorGraphics* KXVectorGraphicsObject::vg()
{
    // Null when the object has no node data of the expected kind, so callers test the result
    // before they use it.
    KXVectorGraphicsObjectData* data = vectorGraphicsObjectData();
    return data ? data->vg() : nullptr;
}

// Answers the model's own path, not a copy, in coordinates whose bounds begin at the origin.
// Changing it directly sends no notification.
plat::BezierPath* KXVectorGraphicsObject::bezierPath()
{
    KXVectorGraphics* model = vg();
    return model ? model->path() : nullptr;
}

void KXVectorGraphicsObject::setBezierPath(plat::BezierPath* path)
{
    KXVectorGraphics* model = vg();
    // A path that cannot be shown is ignored and the current one stays, without a notification.
    if (!model || !isDrawablePath(path)) return;
    // Copied because the path is moved and given a line width below; the caller's path must keep
    // its own values.
    auto placed = plat::staticCast<plat::BezierPath>(path->copyObject());
    // The line width is the object's setting: a new path keeps it.
    if (plat::BezierPath* current = model->path()) placed->setLineWidth(current->lineWidth());
    // Bounds of (30, 40) with size 100 × 50 give a shift of (-30, -40), leaving the path at (0,
    // 0). The size goes to the geometry further down, but the dropped origin does not, so the
    // caller has to place the object itself.
    const plat::Rect bounds = placed->bounds();
    placed->transformUsingAffineTransform(plat::transformMakeTranslation(-bounds.origin.x, -bounds.origin.y));
    // Read before the model is changed, as the comparison with the new state decides what is
    // announced and which cached interfaces are dropped.
    const bool wasShape = model->isQuorShape();
    const bool isShape = endsClosed(*placed);
    // A path that turns from line to shape (or back) also gives or takes away the fill and the
    // line endings.
    plat::Ref<NSEProtocolSet> changed = wasShape != isShape
        ? plat::make<NSEProtocolSet>(NSEProtocolList { &KXVectorGraphicsBezierPathAttribute::protocol(),
            &KXBackgroundGraphicsAttribute::protocol(), &KXVectorGraphicsHeadEndingAttribute::protocol(),
            &KXVectorGraphicsTailEndingAttribute::protocol() })
        : plat::make<NSEProtocolSet>(&KXVectorGraphicsBezierPathAttribute::protocol());
    // Observers run inside this method and could release the last other reference; this one keeps
    // the object alive to the end.
    plat::Ref<KXVectorGraphicsObject> keep(this);
    // Sent while the model still holds the old path, so observers can read the state before the
    // change.
    notifyChangeOfAttributeSetWithUserInfo(KXAttributeWillChange, changed.get());
    model->setPath(placed.get());
    model->setIsQuorShape(isShape);
    // It also changes which interfaces the object answers.
    if (wasShape != isShape) {
        // The answers for the fill depend on the shape flag, so one cached under the old flag must
        // not outlive it. This comes after the flag is set, so that a new query sees the new
        // state.
        for (const plat::Protocol* interface : { &KXBackgroundAttributes::protocol(),
                 &KXMutableBackgroundAttributes::protocol(), &KXBackgroundAttributesContainerPrimitives::protocol() })
            if (plat::Object* cached = implementationAssociatedWithInterface(*interface))
                disassociateImplementationFromInterface(cached, *interface);
    }
    // Observers of the path read the size that goes with it.
    if (auto* geometry = plat::query<KXMutableGeometryAttributes>(this)) geometry->setSize(bounds.size);
    // Uses the same set as the will-change, so the two announcements match.
    notifyChangeOfAttributeSetWithUserInfo(KXAttributeDidChange, changed.get());
}

plat::Color* KXVectorGraphicsObject::strokeColor()
{
    KXVectorGraphics* model = vg();
    return model ? model->strokeColor() : nullptr;
}

void KXVectorGraphicsObject::setStrokeColor(plat::Color* color)
{
    KXVectorGraphics* model = vg();
    // Compared by identity: an equal colour in another object still counts as a change. Null is
    // accepted and removes the stroke.
    if (!model || model->strokeColor() == color) return;
    notifyChangeOfAttributeWithUserInfo(KXAttributeWillChange, &KXVectorGraphicsStrokeColorAttribute::protocol());
    model->setStrokeColor(color);
    notifyChangeOfAttributeWithUserInfo(KXAttributeDidChange, &KXVectorGraphicsStrokeColorAttribute::protocol());
}

double KXVectorGraphicsObject::lineWidth()
{
    plat::BezierPath* path = bezierPath();
    return path ? path->lineWidth() : plat::BezierPath::DefaultLineWidth;
}

void KXVectorGraphicsObject::setLineWidth(double width)
{
    plat::BezierPath* path = bezierPath();
    // Negative, infinite and NaN widths are ignored, while 0 is accepted. Setting the current
    // width again announces nothing.
    if (!path || !std::isfinite(width) || width < 0 || path->lineWidth() == width) return;
    // The stroke's reach is part of the drawn bounds: a style and a bounds change.
    notifyChangeOfAttributeWithUserInfo(KXAttributeWillChange, &KXVectorGraphicsPathStyleAttribute::protocol());
    path->setLineWidth(width);
    notifyChangeOfAttributeWithUserInfo(KXAttributeDidChange, &KXVectorGraphicsPathStyleAttribute::protocol());
}

bool KXVectorGraphicsObject::isQuorShape()
{
    KXVectorGraphics* model = vg();
    return model && model->isQuorShape();
}

KXVectorGraphicsLineEnding* KXVectorGraphicsObject::headEnding()
{
    KXVectorGraphicsObjectData* data = vectorGraphicsObjectData();
    // setBezierPath leaves the stored endings alone when a line becomes a shape. They are only
    // hidden here, and show again once the path is open.
    return data && !isQuorShape() ? data->headEnding() : nullptr;
}

KXVectorGraphicsLineEnding* KXVectorGraphicsObject::tailEnding()
{
    KXVectorGraphicsObjectData* data = vectorGraphicsObjectData();
    return data && !isQuorShape() ? data->tailEnding() : nullptr;
}

// MARK: Fill

KXGraphics* KXVectorGraphicsObject::backgroundGraphics() const
{
    // The cast is needed to reach nodeData from a const method; nothing is changed. The stored
    // fill is answered for an open path too, since it is queryNewQuorInterface that withholds the
    // fill interfaces.
    auto* data = plat::objectCast<KXVectorGraphicsObjectData>(const_cast<KXVectorGraphicsObject*>(this)->nodeData());
    return data ? data->backgroundGraphics() : nullptr;
}

plat::Rect KXVectorGraphicsObject::backgroundBounds() const
{
    auto* geometry = plat::query<KXGeometryAttributes>(const_cast<KXVectorGraphicsObject*>(this));
    // The origin is zero because the path is stored with its bounds at the origin. Without a
    // geometry the size is a default one.
    return { {}, geometry ? geometry->size() : plat::Size() };
}

void KXVectorGraphicsObject::KXBackgroundAttributesContainerPrimitives_setBackgroundGraphics(KXGraphics* graphics)
{
    KXVectorGraphicsObjectData* data = vectorGraphicsObjectData();
    if (!data || graphics == data->backgroundGraphics()) return;
    // The thumbnail belongs to the fill being replaced, so it is dropped before the new one is
    // set.
    data->setBackgroundThumbnail(nullptr);
    // Holds the old fill through the exchange, which may release the node data's reference to it.
    plat::Ref<KXGraphics> old(data->backgroundGraphics());
    if (old && isInDocument()) old->willRemoveFromDocument();
    // The node data owns the fill and passes its changes on to the object.
    data->setBackgroundGraphics(graphics);
    // The old fill leaves the document before the exchange and the new one joins after it, when
    // the node data already owns it. Outside a document neither is told.
    if (graphics && isInDocument()) graphics->didAddToDocument();
}

plat::PlatformImage* KXVectorGraphicsObject::backgroundThumbnail() const
{
    auto* data = plat::objectCast<KXVectorGraphicsObjectData>(const_cast<KXVectorGraphicsObject*>(this)->nodeData());
    return data ? data->backgroundThumbnail() : nullptr;
}

void KXVectorGraphicsObject::setBackgroundThumbnail(plat::PlatformImage* thumbnail)
{
    if (KXVectorGraphicsObjectData* data = vectorGraphicsObjectData()) data->setBackgroundThumbnail(thumbnail);
}

// MARK: Interfaces

plat::Object* KXVectorGraphicsObject::queryNewQuorInterface(const plat::Protocol& interface)
{
    auto matches = [&](std::initializer_list<const plat::Protocol*> list) {
        for (const plat::Protocol* p : list)
            if (KXProtocolsEqual(&interface, p)) return true;
        return false;
    };
    // Only a closed shape has a fill.
    if (matches({ &KXBackgroundAttributes::protocol(), &KXMutableBackgroundAttributes::protocol(),
            &KXBackgroundAttributesContainerPrimitives::protocol() }))
        return isQuorShape() ? this : nullptr;
    // Only an open path has line endings.
    if (KXProtocolsEqual(&interface, &KXLineEndingContainer::protocol())) return isQuorShape() ? nullptr : this;
    // Each query that gets here makes a new visualization and tells it which interface was asked
    // for. Autoreleasing keeps it alive after the local reference ends, as the caller receives a
    // plain pointer.
    if (matches({ &KXVisualization::protocol(), &KXEditorVisualization::protocol(), &KXPlayerVisualization::protocol(),
            &KXObjectListPaletteVisualization::protocol() }))
        return plat::autoreleased(plat::make<KXVectorGraphicsObjectVisualization>(this, &interface));
    if (matches({ &KXHitTestingVisualization::protocol(), &KXPlayerHitTestingVisualization::protocol(),
            &KXEditorHitTestingVisualization::protocol() }))
        return plat::autoreleased(plat::make<KXHitTestingVectorGraphicsObjectVisualization>(this, &interface));
    // The null answers above return directly, so the base class is not asked about a fill or
    // endings that the path rules out.
    return KXShadowedObject::queryNewQuorInterface(interface);
}

plat::Dictionary KXVectorGraphicsObject::attributeToNotificationMapForCodingOperation(const std::string& operation)
{
    // The inherited entries come first and the opacity entries are added to that same map.
    plat::Dictionary map = KXShadowedObject::attributeToNotificationMapForCodingOperation(operation);
    addOpacityToNotificationMap(map);
    return map;
}

// MARK: Hit testers

plat::Object* KXVectorGraphicsObject::queryDefaultHitTester()
{
    // The three testers differ only in the interface they name. queryNewQuorInterface answers each
    // of those with a KXHitTestingVectorGraphicsObjectVisualization, so a new tester needs its
    // interface listed there as well.
    return plat::autoreleased(plat::make<KXVisualHitTester>(this, &KXHitTestingVisualization::protocol()));
}

plat::Object* KXVectorGraphicsObject::queryInteractiveHitTester()
{
    return plat::autoreleased(plat::make<KXVisualHitTester>(this, &KXPlayerHitTestingVisualization::protocol()));
}

plat::Object* KXVectorGraphicsObject::queryEditorHitTester()
{
    return plat::autoreleased(plat::make<KXVisualHitTester>(this, &KXEditorHitTestingVisualization::protocol()));
}
