// Stand-in for the effect object: a card object that applies its named effect to whatever lies
// under it inside its rectangle. It offers its effect attributes always, and the accessing
// interface of its effect's kind only while its effect is of that kind (a new implementation at
// every query, so that a change of effect is seen at once). Its visualizations are effect object
// visualizations.
#pragma once

#include "deckcore/model/KXConcreteCardObject.h"
#include "deckcore/model/KXEffectObjectData.h"
#include "deckcore/transition/KXEffectAttributes.h"

class KXEffectObject : public KXConcreteCardObject, public KXEffectAttributes {
    QUOR_OBJECT(KXEffectObject, KXConcreteCardObject)
public:
    KXEffectObject() = default;

    const plat::Class& nodeDataClass() const override { return KXEffectObjectData::classObject(); }
    plat::Dictionary defaultUnitClassNames() const override;
    KXEffectObjectData* effectObjectData() { return plat::objectCast<KXEffectObjectData>(nodeData()); }

    // The live effect, made from the stored name on first request.
    KXEffect* effect();
    std::string effectName();
    // Announced as a change of KXEffectNameAttribute (another effect was chosen).
    void setEffectName(const std::string& name);
    // Announced as a change of KXEffectVisualAttribute (the effect's settings).
    void setEffectValueForInputKey(const plat::Value& value, const std::string& key);

    plat::Ref<plat::Path> effectSourceAreaBoundingPath() override;
    plat::Object* queryEffectObjectHitTester() override { return queryDefaultHitTester(); }
    plat::Object* queryNewQuorInterface(const plat::Protocol& interface) override;

protected:
    ~KXEffectObject() override = default;
};
