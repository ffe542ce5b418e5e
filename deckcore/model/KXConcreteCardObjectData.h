// The stored state of an object on a card: the placement flags the player honours, visibility,
// locking, layout guiding, drop-off and click behaviour, group membership, and the per-object
// effect with its settings. The data classes of the kinds derive from it. Values only: the
// object's setters register undo and announce changes.
#pragma once

#include "deckcore/model/KXEffect.h"
#include "deckcore/model/KXUserObjectData.h"

#include <optional>

class KXConcreteCardObjectData : public KXUserObjectData {
    QUOR_OBJECT(KXConcreteCardObjectData, KXUserObjectData)
public:
    KXConcreteCardObjectData() = default;

    bool resizable() const { return resizable_; }
    void setResizable(bool flag) { resizable_ = flag; }
    bool rotatableInPlayer() const { return rotatableInPlayer_; }
    void setRotatableInPlayer(bool flag) { rotatableInPlayer_ = flag; }
    bool draggable() const { return draggable_; }
    void setDraggable(bool flag) { draggable_ = flag; }
    // Hiding also hides in the player; the player's own hiding is not stored.
    bool hidden() const { return hidden_; }
    void setHidden(bool flag) { hidden_ = hiddenInPlayer_ = flag; }
    bool hiddenInPlayer() const { return hiddenInPlayer_; }
    void setHiddenInPlayer(bool flag) { hiddenInPlayer_ = flag; }
    bool visibleInEditor() const { return visibleInEditor_; }
    void setVisibleInEditor(bool flag) { visibleInEditor_ = flag; }
    bool locked() const { return locked_; }
    void setLocked(bool flag) { locked_ = flag; }
    bool quorIgnoredInLayoutGuiding() const { return ignoredInLayoutGuiding_; }
    void setQuorIgnoredInLayoutGuiding(bool flag) { ignoredInLayoutGuiding_ = flag; }
    bool dropOffOnly() const { return dropOffOnly_; }
    void setDropOffOnly(bool flag) { dropOffOnly_ = flag; }
    bool noClick() const { return noClick_; }
    void setNoClick(bool flag) { noClick_ = flag; }
    bool groupObjectFlag() const { return groupObjectFlag_; }
    void setGroupObjectFlag(bool flag) { groupObjectFlag_ = flag; }
    // 1 is opaque; the kinds that show opacity store it.
    float opacity() const { return opacity_; }
    void setOpacity(float opacity) { opacity_ = opacity; }

    // The effect made from its name with the settings applied; a name no effect is registered
    // under gives none, and the settings wait for a known name.
    KXEffect* effect() const { return effect_.get(); }
    std::string effectName() const { return effect_ ? effect_->name() : std::string(); }
    void setEffectName(const std::string& name);
    const std::optional<plat::Dictionary>& effectSettings() const { return effectSettings_; }
    void setEffectSettings(std::optional<plat::Dictionary> settings);
    void setEffectNameSettings(const std::string& name, std::optional<plat::Dictionary> settings);

    plat::Dictionary nodeDataKeysToNodeKeysMap() const override;
    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext* context) const override;

protected:
    ~KXConcreteCardObjectData() override = default;

private:
    void applyEffectSettings();

    bool resizable_ = false;
    bool rotatableInPlayer_ = false;
    bool draggable_ = false;
    bool hidden_ = false;
    bool hiddenInPlayer_ = false;
    bool visibleInEditor_ = true;
    bool locked_ = false;
    bool ignoredInLayoutGuiding_ = false;
    bool dropOffOnly_ = false;
    bool noClick_ = false;
    bool groupObjectFlag_ = false;
    float opacity_ = 1;
    plat::Ref<KXEffect> effect_;
    std::optional<plat::Dictionary> effectSettings_;
};
