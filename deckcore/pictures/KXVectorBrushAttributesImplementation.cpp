/*
 * Answers a node's vector brush interface by forwarding to the brush unit behind the object it was
 * made with. The registered factory checks node and unit, and the constructor then ties the new
 * object to the node. Each getter looks the unit up again through nodeUnit() and gives an empty
 * result when there is none.
 */
#include "deckcore/pictures/KXVectorBrushAttributesImplementation.h"

#include "deckcore/node/KXNode.h"
#include "deckcore/pictures/KXVectorBrushNodeUnit.h"
#include "deckcore/pictures/KXVectorBrushRenderer.h"

QUOR_DEFINE_CLASS(KXVectorBrushAttributesImplementation, "KXVectorBrushAttributesImplementation", [](plat::Class& c) {
    c.adopt(KXNodeUnitBasedQuorImplementationCreating::protocol());
    c.adopt(KXVectorBrushAttributes::protocol());
    // The factory goes through this registration, so callers can create the implementation from
    // the class alone, without naming the C++ type.
    KXRegisterQuorImplementationFactory(c, &KXVectorBrushAttributesImplementation::quorImplementationWithNodeUnit);
})

plat::Ref<plat::Object> KXVectorBrushAttributesImplementation::quorImplementationWithNodeUnit(
    KXNode* node, plat::Object* unit)
{
    // The constructor dereferences the node without a check, so a null one has to be stopped here.
    if (!node || !KXNodeUnitBehind<KXVectorBrushNodeUnit>(unit)) return {};
    return plat::make<KXVectorBrushAttributesImplementation>(unit, node);
}

KXVectorBrushAttributesImplementation::KXVectorBrushAttributesImplementation(plat::Object* unit, KXNode* node)
    : node_(node)
    , unit_(unit)
{
    node->associateImplementationWithInterface(this, KXVectorBrushAttributes::protocol());
}

KXVectorBrushAttributesImplementation::~KXVectorBrushAttributesImplementation() = default;

KXVectorBrushNodeUnit* KXVectorBrushAttributesImplementation::nodeUnit() const
{
    // unit_ may be an object standing for the unit, so it is resolved on each call and not cast
    // directly.
    return KXNodeUnitBehind<KXVectorBrushNodeUnit>(unit_.get());
}

plat::Object* KXVectorBrushAttributesImplementation::quorObject() { return node_.get(); }
KXAttributeObserving* KXVectorBrushAttributesImplementation::attributeObservingController() { return node_.get(); }

plat::Rect KXVectorBrushAttributesImplementation::quorToolBoundingRect()
{
    KXVectorBrushNodeUnit* unit = nodeUnit();
    // Without a brush unit the bounds are a zero rectangle, where the getters below answer null.
    return unit ? unit->toolBoundingRect() : plat::Rect {};
}

BTBrushTool* KXVectorBrushAttributesImplementation::quorTool()
{
    KXVectorBrushNodeUnit* unit = nodeUnit();
    return unit ? unit->brushTool() : nullptr;
}

BTBrushTouchProvider* KXVectorBrushAttributesImplementation::quorTouchProvider()
{
    KXVectorBrushNodeUnit* unit = nodeUnit();
    return unit ? unit->touchProvider() : nullptr;
}

KXBrushRenderer* KXVectorBrushAttributesImplementation::brushRenderer()
{
    KXVectorBrushNodeUnit* unit = nodeUnit();
    return unit ? unit->brushRenderer() : nullptr;
}
