// What an image object with an effect of its own also writes, so that readers of the older format
// (which know an image object only as one plain picture value under "image") find a picture that
// looks like the object. It stores itself under the picture value's class name "KXImage" with
// "imageUID" (the legacy media item) and "effectedImageBoundsAsString" (the bounds of the object's
// drawn look). Reading it back is nobody's business: the setters do nothing.
//
// The legacy media follows the object's current media, unless it was set from outside (then it
// stays until set again). With a per-object effect it is promised PNG media of its own UID, with
// the current media's name, whose bytes (the current look at its natural size) are made when the
// document writes them. Made lazily by the node data, which owns it.
#pragma once

#include "deckcore/media/KXNewMedia.h"
#include "deckcore/media/KXPromisedMediaDataRepresentation.h"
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

class KXCroppedImageLegacyStoring : public plat::Object,
                                    public EXKeyValueCoding,
                                    public KXPromisedMediaDataRepresentationOwner {
    QUOR_OBJECT(KXCroppedImageLegacyStoring, plat::Object)
public:
    KXCroppedImageLegacyStoring() = default;
    // Not retained.
    explicit KXCroppedImageLegacyStoring(KXCroppedImageLegacyStoringOwner* owner)
        : owner_(owner)
    {
    }
    // Null for no owner.
    static plat::Ref<KXCroppedImageLegacyStoring> croppedImageLegacyStoringWithOwner(
        KXCroppedImageLegacyStoringOwner* owner);

    // Recomputed first (see above).
    KXNewMedia* legacyCroppedImageMedia();
    // Set from outside: kept until set again.
    void setLegacyCroppedImageMedia(KXNewMedia* media) { setLegacyCroppedImageMediaExternalMedia(media, true); }
    void setLegacyCroppedImageMediaExternalMedia(KXNewMedia* media, bool external);
    void recreateLegacyCroppedImageMediaIfNeeded();
    // Whether the object has an effect of its own.
    bool shouldUsePromisedCroppedImageMedia();
    // Made once.
    KXNewMedia* promisedMedia();

    KXUID* imageUID();
    // Nothing when no drawing can be made for the object.
    std::optional<std::string> effectedImageBoundsAsString();
    // A fresh UID's text with the extension "png".
    static std::string uniqueNameForPromisedMedia();

    // KXPromisedMediaDataRepresentationOwner: "png", the current look's PNG at its natural size.
    std::optional<plat::Data> mediaDataForPromisedDataRepresentation(KXPromisedMediaDataRepresentation* rep) override;
    std::string mediaTypeForPromisedDataRepresentation(KXPromisedMediaDataRepresentation*) override { return "png"; }

    std::string extraClassNameForStoring() const override { return "KXImage"; }
    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext*) const override
    {
        return { "imageUID", "effectedImageBoundsAsString" };
    }

protected:
    ~KXCroppedImageLegacyStoring() override;

private:
    plat::Object* imageObject() const;

    KXCroppedImageLegacyStoringOwner* owner_ = nullptr;
    plat::Ref<KXNewMedia> croppedImageMedia_;
    plat::Ref<KXNewMedia> promisedMedia_;
    plat::Ref<KXPromisedMediaDataRepresentation> promisedMediaRepresentation_;
    bool hasExternalMedia_ = false;
};
