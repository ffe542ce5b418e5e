// Stand-in for the rendering layer's cursor with the least that the model needs of it: a name,
// a hot spot, a picture and the media item that stores the picture, stored as "name" and
// "hotSpotAsString". The rendering pipeline replaces this class with the real cursor.
#pragma once

#include "deckcore/media/KXNewMedia.h"
#include "deckcore/util/coding/EXKeyValueCoding.h"
#include "deckcore/util/objects/KXObject.h"
#include "platform/graphics/PlatformImage.h"
#include "platform/runtime/Geometry.h"

#include <string>

class KXCursor : public KXObject, public EXKeyValueCoding {
    QUOR_OBJECT(KXCursor, KXObject)
public:
    KXCursor() = default;
    static plat::Ref<KXCursor> cursorWithImageHotSpot(plat::PlatformImage* image, plat::Point hotSpot);

    const std::string& name() const { return name_; }
    void setName(const std::string& name) { name_ = name; }
    plat::Point hotSpot() const { return hotSpot_; }
    void setHotSpot(plat::Point hotSpot) { hotSpot_ = hotSpot; }
    // The picture, or null.
    plat::PlatformImage* image() const { return image_.get(); }
    KXNewMedia* imageMedia() const { return imageMedia_.get(); }
    void setImageMedia(KXNewMedia* media) { imageMedia_ = media; }

    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext*) const override
    {
        return { "name", "hotSpotAsString" };
    }

protected:
    ~KXCursor() override = default;

private:
    std::string name_;
    plat::Point hotSpot_;
    plat::Ref<plat::PlatformImage> image_;
    plat::Ref<KXNewMedia> imageMedia_;
};
