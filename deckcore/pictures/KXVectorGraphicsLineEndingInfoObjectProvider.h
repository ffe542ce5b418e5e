// The line-ending catalogue: "LineEndings.plist" and the ".svg" files of the "LineEndings" folder
// among the core's resources (see KXInfoObjectProvider).
#pragma once

#include "deckcore/pictures/KXInfoObjectProvider.h"
#include "deckcore/pictures/KXVectorGraphicsLineEndingInfoObject.h"

class KXVectorGraphicsLineEndingInfoObjectProvider : public KXInfoObjectProvider {
    QUOR_OBJECT(KXVectorGraphicsLineEndingInfoObjectProvider, KXInfoObjectProvider)
public:
    KXVectorGraphicsLineEndingInfoObjectProvider() = default;

    static KXVectorGraphicsLineEndingInfoObjectProvider* sharedProvider()
    {
        return KXInfoObjectProvider::sharedProvider<KXVectorGraphicsLineEndingInfoObjectProvider>();
    }

    const plat::Class& infoObjectClass() const override { return KXVectorGraphicsLineEndingInfoObject::classObject(); }
    plat::Ref<KXInfoObject> makeInfoObject(std::optional<std::string> title, const plat::Value& info) const override;
    // ".svg" files: one entry {"extraSVGRep" → the recorded elements}; others are ignored.
    void addCustomInfoFile(const std::string& path) override;

protected:
    ~KXVectorGraphicsLineEndingInfoObjectProvider() override = default;
};
