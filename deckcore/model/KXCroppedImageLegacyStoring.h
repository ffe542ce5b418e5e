// Stand-in for the image layer's legacy picture storing: what an image object with an effect of
// its own also writes, so that older readers find a picture. It stores itself under the class
// name "KXImage" with "imageUID" (media set from outside, else the UID of the owner's current
// picture; the real class renders the picture with its effect into new promised PNG media) and
// "effectedImageBoundsAsString" (the rectangle of the current picture's size). The image layer
// replaces these files under the same names.
#pragma once

#include "deckcore/media/KXNewMedia.h"
#include "deckcore/util/coding/EXKeyValueCoding.h"
#include "deckcore/util/objects/KXUID.h"

class KXCroppedImageLegacyStoring;
class KXNode;

class KXCroppedImageLegacyStoringOwner {
public:
    virtual ~KXCroppedImageLegacyStoringOwner() = default;
    virtual KXNode* imageObjectForLegacyImageStoring(KXCroppedImageLegacyStoring* storing) = 0;
    // The media of the picture shown now, null without one.
    virtual KXNewMedia* currentImageMediaForLegacyImageStoring() = 0;
};

class KXCroppedImageLegacyStoring : public plat::Object, public EXKeyValueCoding {
    QUOR_OBJECT(KXCroppedImageLegacyStoring, plat::Object)
public:
    KXCroppedImageLegacyStoring() = default;
    // Not retained.
    explicit KXCroppedImageLegacyStoring(KXCroppedImageLegacyStoringOwner* owner)
        : owner_(owner)
    {
    }

    KXNewMedia* legacyCroppedImageMedia() const { return media_.get(); }
    void setLegacyCroppedImageMedia(KXNewMedia* media) { media_ = media; }

    KXUID* imageUID() const;
    std::string effectedImageBoundsAsString() const;

    std::string extraClassNameForStoring() const override { return "KXImage"; }
    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext*) const override
    {
        return { "imageUID", "effectedImageBoundsAsString" };
    }

protected:
    ~KXCroppedImageLegacyStoring() override = default;

private:
    KXNewMedia* legacyMedia() const;

    KXCroppedImageLegacyStoringOwner* owner_ = nullptr;
    plat::Ref<KXNewMedia> media_;
};
