/*
 * Turns recorded brush strokes into a card object: the tool settings and touches go to the brush
 * unit, the placement goes to the geometry unit, and the object's size is read back from the tool
 * bounding rectangle. During set-up the object starts to observe its own tool bounds; when they
 * shift, it moves its geometry the other way, and that observer has to be removed again on
 * destruction. Queries for a visualization interface are answered with a new visualization bound
 * to the object, and the hit testers work through the hit-testing ones.
 */
#include "deckcore/pictures/KXVectorBrushObject.h"

#include "deckcore/canvas/KXUserObjectHitTesters.h"
#include "deckcore/model/KXMutableSnapOptionsNodeUnit.h"
#include "deckcore/model/KXVectorBrushAttributes.h"
#include "deckcore/node/KXAttributeNotification.h"
#include "deckcore/node/KXGenericGeometryBehaviorAdaptor.h"
#include "deckcore/node/KXGeometryAttributes.h"
#include "deckcore/node/KXGeometryBehaviorApplier.h"
#include "deckcore/node/KXGeometryBehaviorNodeUnit.h"
#include "deckcore/node/KXGeometryNodeUnit.h"
#include "deckcore/node/KXLocalizedUndoActionName.h"
#include "deckcore/pictures/KXVectorBrushNodeUnit.h"
#include "deckcore/pictures/KXVectorBrushVisualization.h"
#include "deckcore/util/coding/NSObject+EXValue.h"
#include "deckcore/util/objects/KXProtocolIdentifier.h"
#include "platform/foundation/UndoManager.h"
#include "platform/runtime/AutoreleasePool.h"

#include <algorithm>
#include <cmath>

namespace {

const plat::Sel& toolBoundsDidChangeSelector()
{
    // This string has to stay identical to the method name registered in the class definition
    // below, because that is how the notification finds toolBoundsDidChange. One shared selector
    // serves both adding and removing the observer.
    static const plat::Sel sel("KXVectorBrushObject_toolBoundsDidChange:");
    return sel;
}

// Observed on the object itself after everything else that watches the bounds.
constexpr float kToolBoundsObservingPriority = 0.75f;

// Whether a and b differ by no more than 0.0005 of the larger magnitude (0 counting as 1).
bool fuzzyEqual(double a, double b)
{
    // Zero counts as 1 so that comparing with 0 keeps a usable tolerance: 0 and 0.0001 are equal
    // here, while a tolerance taken from 0.0001 alone would be 0.00000005 and report a change.
    auto m = [](double x) { return x == 0 ? 1.0 : std::fabs(x); };
    return std::fabs(a - b) <= 0.0005 * std::max(m(a), m(b));
}

} // namespace

QUOR_DEFINE_CLASS(KXVectorBrushObject, "KXVectorBrushObject", [](plat::Class& c) {
    c.setFactory([]() -> plat::Object* { return new KXVectorBrushObject(); });
    c.adopt(KXMutableOpacityAttributes::protocol());
    c.adopt(KXStandaloneSizeAttributes::protocol());
    c.adopt(KXStandaloneResizingBehaviorAttributes::protocol());
    c.method("KXVectorBrushObject_toolBoundsDidChange:", &KXVectorBrushObject::toolBoundsDidChange);
})

KXVectorBrushObject::~KXVectorBrushObject() { removeAttributeObserverSelector(this, toolBoundsDidChangeSelector()); }

void KXVectorBrushObject::initUserObject()
{
    KXShadowedObject::initUserObject();
    // A thickness change is a change of the object's size.
    linkAttributeToAttribute(&KXWidthAttribute::protocol(), &KXBrushThicknessAttribute::protocol());
    linkAttributeToAttribute(&KXHeightAttribute::protocol(), &KXBrushThicknessAttribute::protocol());
    addObserverSelectorOfChangesOfAttributeWithPriority(this, toolBoundsDidChangeSelector(),
        KXActualDidAttributeChanges, &KXVectorBrushToolBoundingRectAttribute::protocol(), kToolBoundsObservingPriority);
}

plat::Ref<KXVectorBrushObject>
KXVectorBrushObject::initWithToolSettingsTouchStorageGeometryTransformGeometryFlippedHorizontally(
    const plat::Dictionary& settings, BTBrushTouchStorage* storage, const plat::AffineTransform& transform,
    bool flippedHorizontally)
{
    plat::Ref<KXVectorBrushObject> object = KXUserObject::defaultObject<KXVectorBrushObject>();
    if (object)
        object->setToolSettingsTouchStorageGeometryTransformGeometryFlippedHorizontally(
            settings, storage, transform, flippedHorizontally);
    return object;
}

void KXVectorBrushObject::setToolSettingsTouchStorageGeometryTransformGeometryFlippedHorizontally(
    const plat::Dictionary& settings, BTBrushTouchStorage* storage, const plat::AffineTransform& transform,
    bool flippedHorizontally)
{
    // A unit that is absent or of another class is skipped, so the brush part and the geometry
    // part are applied independently of each other.
    if (KXVectorBrushNodeUnit* unit = brushUnit()) {
        unit->setToolSettings(settings);
        unit->setTouchStorage(storage);
    }
    if (auto* geometry = plat::objectCast<KXGeometryNodeUnit>(unitForRole(KXGeometryUnitRole)))
        geometry->setAffineTransformFlippedHorizontally(transform, flippedHorizontally);
}

plat::Dictionary KXVectorBrushObject::defaultUnitClassNames() const
{
    // Maps each role to the class made for it. brushUnit() and the geometry lookup cast to these
    // classes, so naming an unrelated class here would make them return null.
    return plat::Dictionary { { KXGeometryUnitRole, "KXGeometryNodeUnit" },
        { KXGeometryBehaviorUnitRole, "KXGeometryBehaviorNodeUnit" }, { KXVectorBrushRole, "KXVectorBrushNodeUnit" },
        { "Transition Unit", "KXShowHideTransitionNodeUnit" },
        { KXSnapOptionsUnitRole, "KXMutableSnapOptionsNodeUnit" } };
}

KXVectorBrushNodeUnit* KXVectorBrushObject::brushUnit() const
{
    return plat::objectCast<KXVectorBrushNodeUnit>(
        const_cast<KXVectorBrushObject*>(this)->unitForRole(KXVectorBrushRole));
}

plat::Size KXVectorBrushObject::size() const
{
    auto* self = const_cast<KXVectorBrushObject*>(this);
    // The rectangle is reached through the attribute interface instead of brushUnit(). Without a
    // brush the size is zero, and width(), height() and defaultSize() follow it.
    auto* brush = plat::query<KXVectorBrushAttributes>(self->queryQuorInterface(KXVectorBrushAttributes::protocol()));
    return brush ? brush->quorToolBoundingRect().size : plat::Size {};
}

void KXVectorBrushObject::setQuorOpacity(float opacity)
{
    KXConcreteCardObjectData* data = cardObjectData();
    // Returning here also keeps an undo step and two notices from being produced for nothing: from
    // 0.5 to 0.5002 the difference of 0.0002 is below the tolerance of about 0.00025.
    if (!data || fuzzyEqual(data->opacity(), opacity)) return;
    plat::Ref<KXVectorBrushObject> keep(this);
    if (plat::UndoManager* undo = undoManager()) {
        // The old value is captured before the data changes. Undo comes back through this method,
        // so it sends the same notices and registers the opposite step in turn.
        undo->registerUndo(this, [keep, old = data->opacity()] { keep->setQuorOpacity(old); });
        undo->setActionName(KXLocalizedUndoActionName("Change Opacity"));
    }
    notifyChangeOfAttributeWithUserInfo(KXAttributeWillChange, &KXOpacityAttribute::protocol());
    data->setOpacity(opacity);
    notifyChangeOfAttributeWithUserInfo(KXAttributeDidChange, &KXOpacityAttribute::protocol());
}

void KXVectorBrushObject::toolBoundsDidChange(KXAttributeNotification* notification)
{
    plat::Value userInfo = notification ? notification->userInfo() : plat::Value();
    // A notification without a dictionary counts as a zero offset and ends at the next check.
    const plat::Size offset = userInfo.isDictionary()
        ? extraSizeValue(userInfo.asDictionary()["KXVectorBrushToolBoundingRectOffset"])
        : plat::Size {};
    // Both components have to be negligible to stop here; a shift along one axis alone still moves
    // the geometry.
    if (std::fabs(offset.width) <= 0.0005 && std::fabs(offset.height) <= 0.0005) return;
    auto* adaptor = plat::objectCast<KXGenericGeometryBehaviorAdaptor>(
        queryQuorInterface(KXGeometryBehaviorAdapting::protocol()));
    plat::Ref<KXGeometryBehaviorApplier> applier = adaptor ? adaptor->queryGeometryBehaviorApplier() : nullptr;
    KXMutableGeometryAttributes* geometry = applier ? applier->mutableGeometryAttributes() : nullptr;
    if (!geometry) return;
    // The touches moved by the offset; the geometry moves by its opposite, mapped, so the strokes
    // keep their place on the card.
    plat::AffineTransform t = geometry->affineTransform();
    // The offset is a displacement, so it goes through the a, b, c, d part without the
    // translation. With a scale of 2, a translation of (100, 50) and an offset of (10, 5), the new
    // translation is (80, 40).
    t.tx -= t.a * offset.width + t.c * offset.height;
    t.ty -= t.b * offset.width + t.d * offset.height;
    geometry->setAffineTransform(t);
}

std::string KXVectorBrushObject::nonLocalizedObjectKindKey()
{
    auto* data = plat::objectCast<KXVectorBrushData>(nodeData());
    return data ? data->objectKindName() : std::string();
}

plat::Object* KXVectorBrushObject::queryNewQuorInterface(const plat::Protocol& interface)
{
    // The requested interface is handed on to the visualization, which can then tell which of
    // these protocols it was made for; the hit-testing class uses that to decide whether it may be
    // hidden.
    for (const plat::Protocol* p : { &KXVisualization::protocol(), &KXEditorVisualization::protocol(),
             &KXPlayerVisualization::protocol(), &KXObjectListPaletteVisualization::protocol() })
        if (KXProtocolsEqual(&interface, p))
            return plat::autoreleased(plat::make<KXVectorBrushVisualization>(this, &interface));
    // These have to be matched before the base class is asked, so that hit testing gets its own
    // subclass. The result is autoreleased, so a caller that keeps it must retain it.
    for (const plat::Protocol* p : { &KXHitTestingVisualization::protocol(),
             &KXPlayerHitTestingVisualization::protocol(), &KXEditorHitTestingVisualization::protocol() })
        if (KXProtocolsEqual(&interface, p))
            return plat::autoreleased(plat::make<KXHitTestingVectorBrushVisualization>(this, &interface));
    return KXShadowedObject::queryNewQuorInterface(interface);
}

plat::Object* KXVectorBrushObject::queryDefaultHitTester()
{
    // The three testers differ in the protocol they pass, and each of those protocols leads
    // queryNewQuorInterface to the hit-testing visualization.
    return plat::autoreleased(plat::make<KXVisualHitTester>(this, &KXHitTestingVisualization::protocol()));
}

plat::Object* KXVectorBrushObject::queryInteractiveHitTester()
{
    return plat::autoreleased(plat::make<KXVisualHitTester>(this, &KXPlayerHitTestingVisualization::protocol()));
}

plat::Object* KXVectorBrushObject::queryEditorHitTester()
{
    return plat::autoreleased(plat::make<KXVisualHitTester>(this, &KXEditorHitTestingVisualization::protocol()));
}

plat::Dictionary KXVectorBrushObject::attributeToNotificationMapForCodingOperation(const std::string& operation)
{
    plat::Dictionary map = KXShadowedObject::attributeToNotificationMapForCodingOperation(operation);
    // The base map is extended, not replaced, so the inherited entries stay.
    addOpacityToNotificationMap(map);
    return map;
}
