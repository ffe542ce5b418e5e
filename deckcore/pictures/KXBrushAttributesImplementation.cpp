/*
 * Presents the tool settings of a vector brush unit as a brush thickness and a brush colour. An
 * instance holds a node and a unit, and looks up the settings wrapper through the unit on each
 * call, so no setting is cached here. Without a wrapper the getters answer 0 or null and the
 * setters do nothing. Setters write the same keys the getters read, and the colour setter also
 * keeps the padding flag in step and names the undo action.
 */
#include "deckcore/pictures/KXBrushAttributesImplementation.h"

#include "deckcore/node/KXLocalizedUndoActionName.h"
#include "deckcore/node/KXNode.h"
#include "deckcore/pictures/KXVectorBrushNodeUnit.h"
#include "deckcore/util/coding/NSDictionary+EXValue.h"
#include "deckcore/util/coding/NSObject+EXValue.h"
#include "platform/foundation/UndoManager.h"

namespace {
constexpr const char* kSizeSetting = "size";
constexpr const char* kDrawColorSetting = "drawColor";
} // namespace

QUOR_DEFINE_CLASS(KXBrushAttributesImplementation, "KXBrushAttributesImplementation", [](plat::Class& c) {
    c.adopt(KXNodeUnitBasedQuorImplementationCreating::protocol());
    c.adopt(KXBrushMutableAttributes::protocol());
    c.adopt(KXGenericSolidColorAttributes::protocol());
    KXRegisterQuorImplementationFactory(c, &KXBrushAttributesImplementation::quorImplementationWithNodeUnit);
})

plat::Ref<plat::Object> KXBrushAttributesImplementation::quorImplementationWithNodeUnit(
    KXNode* node, plat::Object* unit)
{
    // The same lookup as in nodeUnit(), so an implementation is made only when a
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
    return unit ? unit->toolSettingsWrapper() : nullptr;
}

plat::Object* KXBrushAttributesImplementation::quorObject() { return node_.get(); }
KXAttributeObserving* KXBrushAttributesImplementation::attributeObservingController() { return node_.get(); }

double KXBrushAttributesImplementation::brushThickness()
{
    BTToolSettingsSerialization* wrapper = toolSettingsWrapper();
    // Thickness is the width of the pad alone: a size of {9, 4} answers 9.
    return wrapper ? extraSizeValue(wrapper->settingForKey(kSizeSetting)).width : 0;
}

void KXBrushAttributesImplementation::setBrushThickness(double thickness)
{
    BTToolSettingsSerialization* wrapper = toolSettingsWrapper();
    if (!wrapper) return;
    // The old size has to be read before the new one is written, since the shape of the pad is
    // taken from it.
    const plat::Size size = extraSizeValue(wrapper->settingForKey(kSizeSetting));
    // The pad keeps its shape; a pad without width becomes round.
    const double aspect = size.width == 0 ? 1 : size.height / size.width;
    // A pad of {10, 5} has aspect 0.5, so thickness 20 stores {20, 10}. Thickness 0 stores {0, 0},
    // which loses the shape: the next thickness starts again from a round pad.
    wrapper->setSettingForKey(
        plat::Value(extraDictionaryWithSize(plat::Size(thickness, aspect * thickness))), kSizeSetting);
}

plat::Ref<plat::Color> KXBrushAttributesImplementation::brushColor()
{
    BTToolSettingsSerialization* wrapper = toolSettingsWrapper();
    plat::Value color = wrapper ? wrapper->settingForKey(kDrawColorSetting) : plat::Value();
    // A setting that is missing or holds no object gives a null colour.
    return plat::Ref<plat::Color>(color.isObject() ? color.asObject<plat::Color>() : nullptr);
}

void KXBrushAttributesImplementation::setBrushColor(plat::Color* color)
{
    BTToolSettingsSerialization* wrapper = toolSettingsWrapper();
    if (!wrapper) return;
    // Keeps the wrapper alive to the end of the method, as it is used again after a setting has
    // been changed through it.
    plat::Ref<BTToolSettingsSerialization> keep(wrapper);
    // A null colour stores a null value under the key and then counts as a plain colour, so
    // padding is turned on.
    wrapper->setSettingForKey(color ? plat::Value(plat::Ref<plat::Object>(color)) : plat::Value(), kDrawColorSetting);
    // A pattern is painted as it is; a plain colour fills the pad with padding.
    const bool isPattern
        = color && color->colorSpace() && color->colorSpace()->model() == plat::ColorSpaceModel::Pattern;
    // Only a change of the flag is a step of its own, so that undoing a colour change puts back
    // the colour alone; the whole step carries the colour's name.
    if (wrapper->settingForKey(kToolPaddingKey) != plat::Value(!isPattern))
        wrapper->setSettingForKey(plat::Value(!isPattern), kToolPaddingKey);
    // Naming comes after both settings are written; without a unit or an undo manager they stay
    // changed and only the name is left out.
    KXVectorBrushNodeUnit* unit = nodeUnit();
    if (plat::UndoManager* undo = unit ? unit->undoManager() : nullptr)
        undo->setActionName(KXLocalizedUndoActionName("ChangeBrushColor"));
}
