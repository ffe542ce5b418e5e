// The unit that stores the user's preference "prefersToMaintainSizeScaleAspectRatio" of a card object, attached
// under the role "Geometry Behavior Unit". Its implementation class combines the preference with
// the capabilities that the object's class answers.
// A setter given the current value does nothing.
// Changes are announced through every host node and undoable as "Change Scaling Kind".
#pragma once

#include "deckcore/node/KXGeometryBehaviorAttributes.h"
#include "deckcore/node/KXNodeUnit.h"

inline constexpr const char* KXGeometryBehaviorUnitRole = "Geometry Behavior Unit";

class KXGeometryBehaviorNodeUnit : public KXNodeUnit {
    QUOR_OBJECT(KXGeometryBehaviorNodeUnit, KXNodeUnit)
public:
    KXGeometryBehaviorNodeUnit() = default;

    bool prefersToMaintainSizeScaleAspectRatio() const { return prefers_; }
    void setPrefersToMaintainSizeScaleAspectRatio(bool prefers);
    // Loading: no announcement, no undo.
    void loadPrefersToMaintainSizeScaleAspectRatio(bool prefers) { prefers_ = prefers; }

    // {"UID", "prefersToMaintainSizeScaleAspectRatio"}.
    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext* context) const override;
    // {KXSizeScaleAspectRatioMaintainingPreferenceAttribute}.
    plat::Ref<NSEProtocolSet> attributes() const override;
    plat::Ref<NSEProtocolSet> implementedQuorInterfaces() const override;
    bool implementsQuorInterface(const plat::Protocol& interface) const override;
    // KXMutableGeometryBehaviorAttributesImplementation for the served interfaces.
    const plat::Class* quorImplementationClassForQuorInterface(const plat::Protocol& interface) const override;
    // A new unit (new UID) with the receiver's preference.
    plat::Ref<plat::Object> copyObject() const override;

protected:
    ~KXGeometryBehaviorNodeUnit() override = default;

private:
    bool prefers_ = false;
};
