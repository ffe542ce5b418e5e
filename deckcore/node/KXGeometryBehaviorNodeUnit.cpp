/*
 * Holds one boolean preference and offers it in two ways: the setter announces and registers undo,
 * while the keyed access used for storage writes the field silently. The rest tells the node
 * system which attribute the unit owns, which interfaces it serves and which class implements
 * them.
 */
#include "deckcore/node/KXGeometryBehaviorNodeUnit.h"

#include "deckcore/node/KXAttributeNotification.h"
#include "deckcore/node/KXLocalizedUndoActionName.h"
#include "deckcore/node/KXMutableGeometryBehaviorAttributesImplementation.h"
#include "platform/foundation/UndoManager.h"

QUOR_DEFINE_CLASS(KXGeometryBehaviorNodeUnit, "KXGeometryBehaviorNodeUnit", [](plat::Class& c) {
    c.setFactory([]() -> plat::Object* { return new KXGeometryBehaviorNodeUnit(); });
    c.key<KXGeometryBehaviorNodeUnit>(
        "prefersToMaintainSizeScaleAspectRatio",
        [](const KXGeometryBehaviorNodeUnit& unit) { return unit.prefersToMaintainSizeScaleAspectRatio(); },
        [](KXGeometryBehaviorNodeUnit& unit, bool prefers) {
            unit.loadPrefersToMaintainSizeScaleAspectRatio(prefers);
        });
})

namespace {
// Both the interface list and the yes/no test read this array, and the implementation class is
// chosen through that test, so an entry added here takes effect in all three.
const plat::Protocol* const kServedInterfaces[] = {
    &KXGeometryBehaviorAttributes::protocol(),
    &KXMutableGeometryBehaviorAttributes::protocol(),
};
} // namespace

void KXGeometryBehaviorNodeUnit::setPrefersToMaintainSizeScaleAspectRatio(bool prefers)
{
    if (prefers == prefers_) return;
    // Holds the unit through the notices, in case an observer drops the last other reference.
    plat::Ref<KXGeometryBehaviorNodeUnit> keep(this);
    const plat::Protocol* attribute = &KXSizeScaleAspectRatioMaintainingPreferenceAttribute::protocol();
    notifyChangeOfAttributeWithUserInfo(KXAttributeWillChange, attribute);
    if (plat::UndoManager* undo = undoManager()) {
        bool old = prefers_;
        // Undoing calls this setter again with the old value, so it announces the change and
        // registers the reverse step in turn. The captured reference keeps the unit alive as long
        // as the step exists.
        undo->registerUndo(this, [self = keep, old] { self->setPrefersToMaintainSizeScaleAspectRatio(old); });
        undo->setActionName(KXLocalizedUndoActionName("Change Scaling Kind"));
    }
    prefers_ = prefers;
    notifyChangeOfAttributeWithUserInfo(KXAttributeDidChange, attribute);
}

std::vector<std::string> KXGeometryBehaviorNodeUnit::keysForExtraStoringWithCodingContext(
    const EXCodingContext* context) const
{
    std::vector<std::string> keys = KXNodeUnit::keysForExtraStoringWithCodingContext(context);
    keys.push_back("prefersToMaintainSizeScaleAspectRatio");
    return keys;
}

plat::Ref<NSEProtocolSet> KXGeometryBehaviorNodeUnit::attributes() const
{
    return plat::make<NSEProtocolSet>(
        NSEProtocolList { &KXSizeScaleAspectRatioMaintainingPreferenceAttribute::protocol() });
}

plat::Ref<NSEProtocolSet> KXGeometryBehaviorNodeUnit::implementedQuorInterfaces() const
{
    return plat::make<NSEProtocolSet>(NSEProtocolArray(kServedInterfaces));
}

bool KXGeometryBehaviorNodeUnit::implementsQuorInterface(const plat::Protocol& interface) const
{
    return isServedInterface(kServedInterfaces, interface);
}

const plat::Class* KXGeometryBehaviorNodeUnit::quorImplementationClassForQuorInterface(
    const plat::Protocol& interface) const
{
    return implementsQuorInterface(interface) ? &KXMutableGeometryBehaviorAttributesImplementation::classObject()
                                              : nullptr;
}

plat::Ref<plat::Object> KXGeometryBehaviorNodeUnit::copyObject() const
{
    auto copy = plat::make<KXGeometryBehaviorNodeUnit>();
    // The setter returns at once for false, the value a new unit starts with.
    copy->setPrefersToMaintainSizeScaleAspectRatio(prefers_);
    return copy;
}
