// The stored shadow of an object that can cast one: the shadow value (made on first read, so
// never absent) and its switch. The object's setters change the value in place.
#pragma once

#include "deckcore/model/KXConcreteCardObjectData.h"
#include "deckcore/util/graphics/KXShadow.h"

class KXShadowedObjectData : public KXConcreteCardObjectData {
    QUOR_OBJECT(KXShadowedObjectData, KXConcreteCardObjectData)
public:
    KXShadowedObjectData() = default;

    KXShadow* shadow();
    // Kept as given, not copied: the object and the data share one value.
    void setShadow(KXShadow* shadow) { shadow_ = shadow; }
    bool shadowEnabled() const { return shadowEnabled_; }
    void setShadowEnabled(bool enabled) { shadowEnabled_ = enabled; }

    // "shadow" and "shadowEnabled" in every operation, style copying included.
    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext* context) const override;

protected:
    ~KXShadowedObjectData() override = default;

private:
    plat::Ref<KXShadow> shadow_;
    bool shadowEnabled_ = false;
};
