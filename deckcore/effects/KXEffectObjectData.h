// The stored state of an effect object, which applies a named visual effect to what lies beneath
// it: the effect's name, the input values the user set, and the live effect (made by the effect
// object from the name; not stored). For an effect object "effectName" names its own effect: the
// per-object effect of card objects is never set from storage. A style copy carries the input
// values but not which effect it is. Plain input values (numbers, flags, texts) are stored as
// KXEffectInputValue objects in the inputs' collection and come back plain.
#pragma once

#include "deckcore/model/KXConcreteCardObjectData.h"

class KXEffectObjectData : public KXConcreteCardObjectData {
    QUOR_OBJECT(KXEffectObjectData, KXConcreteCardObjectData)
public:
    KXEffectObjectData() = default;

    const std::string& effectObjectName() const { return effectName_; }
    void setEffectObjectName(const std::string& name) { effectName_ = name; }
    const plat::Dictionary& attributes() const { return attributes_; }
    plat::Dictionary& attributes() { return attributes_; }
    void setAttributes(plat::Dictionary attributes) { attributes_ = std::move(attributes); }
    KXEffect* liveEffect() const { return liveEffect_.get(); }
    void setLiveEffect(KXEffect* effect) { liveEffect_ = effect; }

    plat::Dictionary nodeDataKeysToNodeKeysMap() const override;
    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext* context) const override;

protected:
    ~KXEffectObjectData() override = default;

private:
    std::string effectName_;
    plat::Dictionary attributes_;
    plat::Ref<KXEffect> liveEffect_;
};
