// The dash catalogue: "LineDashes.plist" ("DefaultItem" "Solid", then "Dot", "Dash", "LongDash",
// "DashDot") and the ".svg" files of the "LineDashes" folder among the core's resources (see
// KXInfoObjectProvider).
#pragma once

#include "deckcore/pictures/KXInfoObjectProvider.h"
#include "deckcore/pictures/KXVectorGraphicsLineDashInfoObject.h"

class KXVectorGraphicsLineDashInfoObjectProvider : public KXInfoObjectProvider {
    QUOR_OBJECT(KXVectorGraphicsLineDashInfoObjectProvider, KXInfoObjectProvider)
public:
    KXVectorGraphicsLineDashInfoObjectProvider() = default;

    static KXVectorGraphicsLineDashInfoObjectProvider* sharedProvider()
    {
        return KXInfoObjectProvider::sharedProvider<KXVectorGraphicsLineDashInfoObjectProvider>();
    }

    const plat::Class& infoObjectClass() const override { return KXVectorGraphicsLineDashInfoObject::classObject(); }
    plat::Ref<KXInfoObject> makeInfoObject(std::optional<std::string> title, const plat::Value& info) const override;
    void addCustomInfoFile(const std::string& path) override;

protected:
    ~KXVectorGraphicsLineDashInfoObjectProvider() override = default;
};
