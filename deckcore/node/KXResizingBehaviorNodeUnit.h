// The unit that stores the user's preference "prefersToMaintainSizeAspectRatio" of a card object, attached
// under the role "Resizing Behavior Unit". Its implementation class combines the preference with
// the capabilities that the object's class answers.
// A setter given the current value still announces and registers undo, like a change.
// Changes are announced through every host node and undoable as "Change Sizing Kind".
#pragma once

#include "deckcore/node/KXGeometryBehaviorAttributes.h"
#include "deckcore/node/KXNodeUnit.h"

inline constexpr const char* KXResizingBehaviorUnitRole = "Resizing Behavior Unit";

class KXResizingBehaviorNodeUnit : public KXNodeUnit {
    QUOR_OBJECT(KXResizingBehaviorNodeUnit, KXNodeUnit)
public:
    KXResizingBehaviorNodeUnit() = default;

    bool prefersToMaintainSizeAspectRatio() const { return prefers_; }
    void setPrefersToMaintainSizeAspectRatio(bool prefers);
    // Loading: no announcement, no undo.
    void loadPrefersToMaintainSizeAspectRatio(bool prefers) { prefers_ = prefers; }

    // {"UID", "prefersToMaintainSizeAspectRatio"}.
    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext* context) const override;
    // {KXSizeAspectRatioMaintainingPreferenceAttribute}.
    plat::Ref<NSEProtocolSet> attributes() const override;
    plat::Ref<NSEProtocolSet> implementedQuorInterfaces() const override;
    bool implementsQuorInterface(const plat::Protocol& interface) const override;
    // KXMutableResizingBehaviorAttributesImplementation for the served interfaces.
    const plat::Class* quorImplementationClassForQuorInterface(const plat::Protocol& interface) const override;
    // A new unit (new UID) with the receiver's preference.
    plat::Ref<plat::Object> copyObject() const override;

protected:
    ~KXResizingBehaviorNodeUnit() override = default;

private:
    bool prefers_ = false;
};
