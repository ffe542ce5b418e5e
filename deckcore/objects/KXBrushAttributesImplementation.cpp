/*
 * Offers brush attributes for a node that has a vector brush node unit: the class registers a
 * factory, which makes an implementation from the node and the unit. The tool settings are reached
 * through the unit, which is looked up by type at each call, while the node answers as the object
 * and as the attribute observer. The thickness and colour getters give 0 and null, and their
 * setters change nothing.
 */
#include "deckcore/objects/KXBrushAttributesImplementation.h"

#include "deckcore/node/KXNode.h"
#include "deckcore/objects/KXVectorBrushNodeUnit.h"

QUOR_DEFINE_CLASS(KXBrushAttributesImplementation, "KXBrushAttributesImplementation", [](plat::Class& c) {
    c.adopt(KXNodeUnitBasedQuorImplementationCreating::protocol());
    c.adopt(KXBrushMutableAttributes::protocol());
    c.adopt(KXGenericSolidColorAttributes::protocol());
    KXRegisterQuorImplementationFactory(c, &KXBrushAttributesImplementation::quorImplementationWithNodeUnit);
})

plat::Ref<plat::Object> KXBrushAttributesImplementation::quorImplementationWithNodeUnit(
    KXNode* node, plat::Object* unit)
{
    // An empty result means no implementation for this pair: the node is missing, or no
    // KXVectorBrushNodeUnit stands behind the unit.
    if (!node || !KXNodeUnitBehind<KXVectorBrushNodeUnit>(unit)) return {};
    return plat::make<KXBrushAttributesImplementation>(unit, node);
}

KXBrushAttributesImplementation::KXBrushAttributesImplementation(plat::Object* unit, KXNode* node)
    : node_(node)
    , unit_(unit)
{
}

KXBrushAttributesImplementation::~KXBrushAttributesImplementation() = default;

KXVectorBrushNodeUnit* KXBrushAttributesImplementation::nodeUnit() const
{
    return KXNodeUnitBehind<KXVectorBrushNodeUnit>(unit_.get());
}

BTToolSettingsSerialization* KXBrushAttributesImplementation::toolSettingsWrapper() const
{
    KXVectorBrushNodeUnit* unit = nodeUnit();
    // The typed lookup can give null, so callers must expect a null wrapper too.
    return unit ? unit->toolSettingsWrapper() : nullptr;
}

plat::Object* KXBrushAttributesImplementation::quorObject() { return node_.get(); }
KXAttributeObserving* KXBrushAttributesImplementation::attributeObservingController() { return node_.get(); }

// Reading and changing the settings comes with the brush.
double KXBrushAttributesImplementation::brushThickness() { return 0; }
void KXBrushAttributesImplementation::setBrushThickness(double) { }
plat::Ref<plat::Color> KXBrushAttributesImplementation::brushColor() { return nullptr; }
void KXBrushAttributesImplementation::setBrushColor(plat::Color*) { }
