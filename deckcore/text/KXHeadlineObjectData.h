// The stored state of a headline: a text object with a background fill (owned by this data,
// whose change reports go to the object that uses the data) and an outline around its letters.
// A style copy carries fill and outline.
#pragma once

#include "deckcore/text/KXTextObjectData.h"
#include "deckcore/util/graphics/KXGraphics.h"
#include "deckcore/util/graphics/KXGraphicsDelegate.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/PlatformImage.h"

class KXHeadlineObjectData : public KXTextObjectData, public KXGraphicsDelegate {
    QUOR_OBJECT(KXHeadlineObjectData, KXTextObjectData)
public:
    KXHeadlineObjectData() = default;

    // The headline's background key.
    static const char* backgroundAttributesSerializationKey() { return "backgroundGraphics"; }

    plat::Color* outlineColor() const { return outlineColor_.get(); }
    void setOutlineColor(plat::Color* color) { outlineColor_ = color; }
    float outlineWidth() const { return outlineWidth_; }
    void setOutlineWidth(float width) { outlineWidth_ = width; }
    bool isOutlineEnabled() const { return outlineEnabled_; }
    void setOutlineEnabled(bool flag) { outlineEnabled_ = flag; }
    plat::PlatformImage* backgroundThumbnail() const { return backgroundThumbnail_.get(); }
    void setBackgroundThumbnail(plat::PlatformImage* image) { backgroundThumbnail_ = image; }

    KXGraphics* backgroundGraphics() const { return backgroundGraphics_.get(); }
    void setBackgroundGraphics(KXGraphics* graphics);

    void quorVisualAttributesChanged(KXGraphics* graphics) override;
    plat::UndoManager* undoManagerForGraphics(KXGraphics* graphics) override;

    plat::Dictionary nodeDataKeysToNodeKeysMap() const override;
    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext* context) const override;

protected:
    ~KXHeadlineObjectData() override;

private:
    plat::Ref<KXGraphics> backgroundGraphics_;
    plat::Ref<plat::PlatformImage> backgroundThumbnail_;
    plat::Ref<plat::Color> outlineColor_;
    float outlineWidth_ = 0;
    bool outlineEnabled_ = false;
};
