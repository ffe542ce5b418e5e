/*
 * Ties a brush object to its units, its node data and its visualizations. The size is read from
 * the brush unit, which is found by role, and the kind name from the node data, so the object
 * keeps no copy of either. Requests for an interface are matched first against the drawing group,
 * then against the hit-testing group, and go to the base class if neither fits.
 */
#include "deckcore/objects/KXVectorBrushObject.h"

#include "deckcore/node/KXGeometryNodeUnit.h"
#include "deckcore/objects/KXVectorBrushNodeUnit.h"
#include "deckcore/objects/KXVectorBrushVisualization.h"
#include "deckcore/util/objects/KXProtocolIdentifier.h"
#include "platform/runtime/AutoreleasePool.h"

QUOR_DEFINE_CLASS(KXVectorBrushObject, "KXVectorBrushObject", [](plat::Class& c) {
    c.setFactory([]() -> plat::Object* { return new KXVectorBrushObject(); });
    // Opacity comes from the second base, `KXCardObjectOpacity`; here the runtime class is told of
    // the protocol.
    c.adopt(KXMutableOpacityAttributes::protocol());
})

// Settings, touches, size and the brush's change handling come with the brush.

plat::Ref<KXVectorBrushObject>
KXVectorBrushObject::initWithToolSettingsTouchStorageGeometryTransformGeometryFlippedHorizontally(
    const plat::Dictionary& settings, BTBrushTouchStorage* storage, const plat::AffineTransform& transform,
    bool flippedHorizontally)
{
    // If no default object can be had, the caller gets null.
    plat::Ref<KXVectorBrushObject> object = KXUserObject::defaultObject<KXVectorBrushObject>();
    if (object)
        object->setToolSettingsTouchStorageGeometryTransformGeometryFlippedHorizontally(
            settings, storage, transform, flippedHorizontally);
    return object;
}

void KXVectorBrushObject::setToolSettingsTouchStorageGeometryTransformGeometryFlippedHorizontally(
    const plat::Dictionary&, BTBrushTouchStorage*, const plat::AffineTransform&, bool)
{
}

plat::Dictionary KXVectorBrushObject::defaultUnitClassNames() const
{
    // Classes are given by name, so each string must match the name its class is registered under.
    // `brushUnit` looks under the same role key.
    return plat::Dictionary { { KXGeometryUnitRole, "KXGeometryNodeUnit" },
        { KXVectorBrushRole, "KXVectorBrushNodeUnit" } };
}

KXVectorBrushNodeUnit* KXVectorBrushObject::brushUnit()
{
    return plat::objectCast<KXVectorBrushNodeUnit>(unitForRole(KXVectorBrushRole));
}

plat::Size KXVectorBrushObject::size()
{
    KXVectorBrushNodeUnit* unit = brushUnit();
    // Without a brush unit the size is zero.
    return unit ? unit->toolBoundingRect().size : plat::Size {};
}

std::string KXVectorBrushObject::nonLocalizedObjectKindKey()
{
    auto* data = plat::objectCast<KXVectorBrushData>(nodeData());
    // Node data of another class gives an empty name instead of a failure.
    return data ? data->objectKindName() : std::string();
}

plat::Object* KXVectorBrushObject::queryNewQuorInterface(const plat::Protocol& interface)
{
    // One class serves these four interfaces; it is passed the requested one so that it can tell
    // them apart. The result is autoreleased because a plain pointer is returned, so a caller that
    // wants to keep it must take its own reference.
    for (const plat::Protocol* p : { &KXVisualization::protocol(), &KXEditorVisualization::protocol(),
             &KXPlayerVisualization::protocol(), &KXObjectListPaletteVisualization::protocol() })
        if (KXProtocolsEqual(&interface, p))
            return plat::autoreleased(plat::make<KXVectorBrushVisualization>(this, &interface));
    for (const plat::Protocol* p : { &KXHitTestingVisualization::protocol(),
             &KXPlayerHitTestingVisualization::protocol(), &KXEditorHitTestingVisualization::protocol() })
        if (KXProtocolsEqual(&interface, p))
            return plat::autoreleased(plat::make<KXHitTestingVectorBrushVisualization>(this, &interface));
    return KXShadowedObject::queryNewQuorInterface(interface);
}

plat::Dictionary KXVectorBrushObject::attributeToNotificationMapForCodingOperation(const std::string& operation)
{
    // The base's entries are fetched first and the opacity entries added to that map, so both are
    // reported.
    plat::Dictionary map = KXShadowedObject::attributeToNotificationMapForCodingOperation(operation);
    addOpacityToNotificationMap(map);
    return map;
}
