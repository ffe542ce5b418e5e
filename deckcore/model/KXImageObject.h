// Stand-in for the image object with what making objects from media needs of it: an object made
// from a picture's media, at the picture's size, keeping the media in its node data's original
// picture. Drawing, cropping and effects come with the image kinds, which replace this class
// under the same name.
#pragma once

#include "deckcore/media/KXMediaObject.h"
#include "deckcore/model/KXImageObjectAttributes.h"
#include "deckcore/model/KXImageObjectData.h"
#include "deckcore/model/KXShadowedObject.h"

class KXImageObject : public KXShadowedObject, public KXImageObjectAttributes, public KXMediaObject {
    QUOR_OBJECT(KXImageObject, KXShadowedObject)
public:
    KXImageObject() = default;

    // A new image object of `media` (its class defaults, the picture's size); null when the media
    // holds no picture.
    static plat::Ref<KXImageObject> initWithMedia(KXNewMedia* media, plat::Error* error = nullptr);

    const plat::Class& nodeDataClass() const override { return KXImageObjectData::classObject(); }
    // A size and a place on the card.
    plat::Dictionary defaultUnitClassNames() const override;
    KXImageObjectData* imageObjectData() { return plat::objectCast<KXImageObjectData>(nodeData()); }
    KXNewMedia* media();

    // KXMediaObject: refuses media without a picture (no error: another class may show it).
    [[nodiscard]] bool initWithMediaError(KXNewMedia* media, plat::Error* error) override;
    // KXImageObjectAttributes
    bool hasQuorImage() override;

protected:
    ~KXImageObject() override = default;
};
