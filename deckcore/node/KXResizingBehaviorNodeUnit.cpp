/*
 * Holds one preference flag and serves the resizing interfaces with a single implementation class.
 * The undoable setter announces through the host nodes and registers its own inverse, while the
 * stored key's setter writes the flag directly. One table feeds both the set of served interfaces
 * and the test that picks the implementation class, so an entry added there reaches both.
 */
#include "deckcore/node/KXResizingBehaviorNodeUnit.h"

#include "deckcore/node/KXAttributeNotification.h"
#include "deckcore/node/KXLocalizedUndoActionName.h"
#include "deckcore/node/KXMutableResizingBehaviorAttributesImplementation.h"
#include "platform/foundation/UndoManager.h"

QUOR_DEFINE_CLASS(KXResizingBehaviorNodeUnit, "KXResizingBehaviorNodeUnit", [](plat::Class& c) {
    c.setFactory([]() -> plat::Object* { return new KXResizingBehaviorNodeUnit(); });
    c.key<KXResizingBehaviorNodeUnit>(
        "prefersToMaintainSizeAspectRatio",
        [](const KXResizingBehaviorNodeUnit& unit) { return unit.prefersToMaintainSizeAspectRatio(); },
        [](KXResizingBehaviorNodeUnit& unit, bool prefers) { unit.loadPrefersToMaintainSizeAspectRatio(prefers); });
})

namespace {
const plat::Protocol* const kServedInterfaces[] = {
    &KXResizingBehaviorAttributes::protocol(),
    &KXMutableResizingBehaviorAttributes::protocol(),
    &KXStandaloneResizingBehaviorAttributes::protocol(),
    &KXStandaloneMutableResizingBehaviorAttributes::protocol(),
};
} // namespace

void KXResizingBehaviorNodeUnit::setPrefersToMaintainSizeAspectRatio(bool prefers)
{
    plat::Ref<KXResizingBehaviorNodeUnit> keep(this);
    const plat::Protocol* attribute = &KXSizeAspectRatioMaintainingPreferenceAttribute::protocol();
    // Announced before the flag is written, so observers can still read the old value.
    notifyChangeOfAttributeWithUserInfo(KXAttributeWillChange, attribute);
    if (plat::UndoManager* undo = undoManager()) {
        // Undo runs this same setter, which registers the opposite step in turn. Going from false
        // to true registers false; undoing that sets false and registers true, which gives redo.
        bool old = prefers_;
        undo->registerUndo(this, [self = keep, old] { self->setPrefersToMaintainSizeAspectRatio(old); });
        undo->setActionName(KXLocalizedUndoActionName("Change Sizing Kind"));
    }
    prefers_ = prefers;
    notifyChangeOfAttributeWithUserInfo(KXAttributeDidChange, attribute);
}

std::vector<std::string> KXResizingBehaviorNodeUnit::keysForExtraStoringWithCodingContext(
    const EXCodingContext* context) const
{
    // The base's keys come first, so the UID is stored along with the preference.
    std::vector<std::string> keys = KXNodeUnit::keysForExtraStoringWithCodingContext(context);
    keys.push_back("prefersToMaintainSizeAspectRatio");
    return keys;
}

plat::Ref<NSEProtocolSet> KXResizingBehaviorNodeUnit::attributes() const
{
    return plat::make<NSEProtocolSet>(NSEProtocolList { &KXSizeAspectRatioMaintainingPreferenceAttribute::protocol() });
}

plat::Ref<NSEProtocolSet> KXResizingBehaviorNodeUnit::implementedQuorInterfaces() const
{
    return plat::make<NSEProtocolSet>(NSEProtocolArray(kServedInterfaces));
}

bool KXResizingBehaviorNodeUnit::implementsQuorInterface(const plat::Protocol& interface) const
{
    return isServedInterface(kServedInterfaces, interface);
}

const plat::Class* KXResizingBehaviorNodeUnit::quorImplementationClassForQuorInterface(
    const plat::Protocol& interface) const
{
    // Read-only and mutable interfaces alike get the mutable class.
    return implementsQuorInterface(interface) ? &KXMutableResizingBehaviorAttributesImplementation::classObject()
                                              : nullptr;
}

plat::Ref<plat::Object> KXResizingBehaviorNodeUnit::copyObject() const
{
    auto copy = plat::make<KXResizingBehaviorNodeUnit>();
    // The copy has no host nodes yet, so the setter announces to nobody, finds no undo manager and
    // just sets the flag.
    copy->setPrefersToMaintainSizeAspectRatio(prefers_);
    return copy;
}
