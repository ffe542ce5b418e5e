// The effect object: a card object that shows no content of its own. It is a rectangle laid over
// the card, and whatever lies under it is drawn through its effect (a Core Image or QuickTime
// effect, made by name through KXEffect's registry). The effect's name and the input values the
// user set live in the node data (KXEffectObjectData); the effect itself is made from the name and
// is not stored.
//
// Centre inputs ("inputCenter…") follow the object's size: a new effect has them in the middle, a
// resize pulls a centre that fell outside back to the edge. `setQuorEffectName` and
// `setQuorValueForKey` are undoable ("ChangeEffectName", "ChangeEffectAttributes") and announced as
// KXEffectNameAttribute and KXEffectVisualAttribute changes; `setEffectName` is the plain setter.
// Loading makes the effect from the stored name and then applies the stored values, so a stored
// centre wins over the centred default. Style copies carry the values but not the name.
//
// The object answers the accessing interface of its effect's family only while its effect is of
// that family, effect object visualizations for the four visualization interfaces, and nothing
// for actor interfaces (it has no actions). Main thread only.
#pragma once

#include "deckcore/effects/KXEffectAttributes.h"
#include "deckcore/effects/KXEffectObjectData.h"
#include "deckcore/model/KXConcreteCardObject.h"
#include "deckcore/node/KXGeometryBehaviorAttributes.h"

class KXAttributeNotification;

class KXEffectObject : public KXConcreteCardObject,
                       public KXEffectAttributes,
                       public virtual KXGeometryBehaviorSubattributes {
    QUOR_OBJECT(KXEffectObject, KXConcreteCardObject)
public:
    KXEffectObject() = default;

    const plat::Class& nodeDataClass() const override { return KXEffectObjectData::classObject(); }
    plat::Dictionary defaultUnitClassNames() const override;
    KXEffectObjectData* effectObjectData() { return plat::objectCast<KXEffectObjectData>(nodeData()); }

    // MARK: The effect

    std::string effectName();
    // Not undoable: a copy of the name, a new effect, the name templates announced as changed.
    void setEffectName(const std::string& name);
    // A new effect of the node data's name with its defaults and centred centres, unless the
    // current one already has that name. An unknown name leaves no effect.
    void createEffect();
    // The centre inputs for the object's size (see the header comment).
    void adjustEffectCenters(bool reset);
    // The node data's effect (made from the stored name when none was made yet).
    KXEffect* effectForRender();
    KXEffect* effect() { return effectForRender(); }

    // MARK: Effect attributes

    std::string quorEffectName() { return effectName(); }
    // Undoable ("ChangeEffectName"); nothing for the current name.
    void setQuorEffectName(const std::string& name);
    // Undoable ("ChangeEffectAttributes"): stored in the node data and set on the effect.
    void setQuorValueForKey(const plat::Value& value, const std::string& key);
    void setQuorEffectNameSettings(const std::string& name, const plat::Dictionary& settings);
    void setEffectValueForInputKey(const plat::Value& value, const std::string& key) { setQuorValueForKey(value, key); }
    plat::Value quorValueForKey(const std::string& key);
    plat::Dictionary quorAttributes();
    std::vector<std::string> quorInputKeys();
    plat::Dictionary effectSettings() { return quorAttributes(); }
    // The node data's values.
    plat::Dictionary attributes();
    void setAttributes(const plat::Dictionary& attributes);

    // MARK: Access for the render layers

    KXCIEffect* coreImageEffect();
    KXQTEffect* quickTimeEffect();
    // The effect with per-object settings adjusted to the size (the effect as it is without such
    // settings); null when the effect is not of that family.
    plat::Ref<KXCIEffect> coreImageEffectAdjustedToSize(plat::Size size);
    plat::Ref<KXQTEffect> quickTimeEffectAdjustedToSize(plat::Size size);
    plat::Ref<KXEffect> effectPerObjectAdjustedToSize(plat::Size size);

    plat::Ref<plat::Path> effectSourceAreaBoundingPath() override;
    std::vector<std::string> nameBaseTemplates() override;
    plat::Object* queryEffectObjectHitTester() override { return queryDefaultHitTester(); }
    plat::Object* queryNewQuorInterface(const plat::Protocol& interface) override;

    // MARK: Capabilities

    bool canBeGrouped() override { return false; }
    bool canSendActionsOnDrop() override { return false; }
    plat::Object* queryInteractivePlayerItem() override { return nullptr; }
    bool canBeRotatable() override { return false; }
    bool canBeResizable() override { return false; }
    bool canBeDraggable() override { return false; }
    bool prefersResizingToScaling() const override { return true; }
    bool canBreakSizeScaleAspectRatio() const override { return false; }
    bool canScaleHorizontally() const override { return false; }
    bool canScaleVertically() const override { return false; }
    bool canFlipHorizontally() const override { return false; }
    bool canFlipVertically() const override { return false; }
    bool canSkew() const override { return false; }
    bool canRotate() const override { return false; }
    bool canMoveHorizontally() const override { return true; }
    bool canMoveVertically() const override { return true; }

    // MARK: Storage

    // After the stored name and values are read: the effect is made, then the values applied.
    void didLoadExtraDictionaryRepresentation(const EXCodingContext* context) override;

    void effectObjectSizeDidChange(KXAttributeNotification* notification);

protected:
    ~KXEffectObject() override = default;
    void didInitializeNode() override;
    void lastRelease() const override;

private:
    void applyStoredValues();
    bool observesSize_ = false;
};
