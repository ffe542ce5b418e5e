// The stored state of a vector-graphics object: its path ("vg"), two line endings, the kind
// name and the background fill. Path and endings are made on first read with this data as their
// owner; through it they find the object that uses the data (none while no object does). Shapes
// store the fill also under the kind's background key and never store line endings; a style
// copy carries everything but the kind name (and the shape's extra fill entry).
#pragma once

#include "deckcore/model/KXShadowedObjectData.h"
#include "deckcore/pictures/KXVectorGraphics.h"
#include "deckcore/util/graphics/KXGraphics.h"
#include "deckcore/util/graphics/KXGraphicsDelegate.h"
#include "platform/graphics/PlatformImage.h"

class KXVectorGraphicsObjectData : public KXShadowedObjectData,
                                   public KXGraphicsDelegate,
                                   public KXVectorGraphicsOwner,
                                   public KXVectorGraphicsLineEndingOwner {
    QUOR_OBJECT(KXVectorGraphicsObjectData, KXShadowedObjectData)
public:
    KXVectorGraphicsObjectData() = default;

    const std::string& objectKindName() const { return objectKindName_; }
    void setObjectKindName(const std::string& name) { objectKindName_ = name; }
    plat::PlatformImage* backgroundThumbnail() const { return backgroundThumbnail_.get(); }
    void setBackgroundThumbnail(plat::PlatformImage* image) { backgroundThumbnail_ = image; }

    KXVectorGraphics* vg();
    void setVg(KXVectorGraphics* graphics);
    KXVectorGraphicsLineEnding* headEnding();
    void setHeadEnding(KXVectorGraphicsLineEnding* ending);
    KXVectorGraphicsLineEnding* tailEnding();
    void setTailEnding(KXVectorGraphicsLineEnding* ending);

    KXGraphics* backgroundGraphics() const { return backgroundGraphics_.get(); }
    void setBackgroundGraphics(KXGraphics* graphics);

    void quorVisualAttributesChanged(KXGraphics* graphics) override;
    plat::UndoManager* undoManagerForGraphics(KXGraphics* graphics) override;
    KXNode* quorObjectForVectorGraphics(KXVectorGraphics* graphics) override;
    KXNode* quorObjectForLineEnding(KXVectorGraphicsLineEnding* ending) override;

    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext* context) const override;

protected:
    ~KXVectorGraphicsObjectData() override;

private:
    std::string objectKindName_;
    plat::Ref<KXVectorGraphics> vg_;
    plat::Ref<KXVectorGraphicsLineEnding> headEnding_;
    plat::Ref<KXVectorGraphicsLineEnding> tailEnding_;
    plat::Ref<KXGraphics> backgroundGraphics_;
    plat::Ref<plat::PlatformImage> backgroundThumbnail_;
};
