// The stored state of a vector brush object: the kind name ("objectKindName", the object's
// non-localized kind key) and the opacity. Style copying stores the superclass's keys only.
#pragma once

#include "deckcore/model/KXShadowedObjectData.h"

class KXVectorBrushData : public KXShadowedObjectData {
    QUOR_OBJECT(KXVectorBrushData, KXShadowedObjectData)
public:
    KXVectorBrushData() = default;

    const std::string& objectKindName() const { return objectKindName_; }
    void setObjectKindName(const std::string& name)
    {
        if (name != objectKindName_) objectKindName_ = name;
    }
    // The same for key-value coding.
    std::string objectKindNameValue() const;
    void setObjectKindNameValue(std::string name);

    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext* context) const override;

protected:
    ~KXVectorBrushData() override = default;

private:
    std::string objectKindName_;
};
