// The picture fill of cards and objects, as far as the model needs it today: a picture and the
// UID of the media item that holds it, drawn stretched over the bounds of the shape it fills.
// The media layer builds the full value later (the media item itself, alignment, scaling, the
// stored keys, the "Insert Image" change); until then this is the least the background
// container and its callers need, under the name they use.
//
// Two pictures are equal when they are of the same class, show the same picture object and name
// equal media UIDs. Copies keep the picture, the UID and the owner. Nothing is stored yet.
#pragma once

#include "deckcore/util/graphics/KXGraphics.h"
#include "deckcore/util/objects/KXUID.h"
#include "platform/graphics/PlatformImage.h"

class KXImage : public KXGraphics {
    QUOR_OBJECT(KXImage, KXGraphics)
public:
    KXImage() = default;
    explicit KXImage(plat::Object* owner)
        : KXGraphics(owner)
    {
    }

    // Null while the value shows no picture.
    plat::PlatformImage* image() const { return image_.get(); }
    // Plain setters: no undo, no notification.
    void setImage(plat::Ref<plat::PlatformImage> image) { image_ = std::move(image); }
    KXUID* imageUID() const { return imageUID_.get(); }
    void setImageUID(plat::Ref<KXUID> uid) { imageUID_ = std::move(uid); }

    // The picture stretched over `bounds`, only the part inside `rect` painted.
    void quorDrawInRectOfBounds(
        plat::GraphicsContext& context, const plat::Rect& rect, const plat::Rect& bounds) override;

    size_t hash() const override;
    bool isEqual(const plat::Object* other) const override;
    plat::Ref<plat::Object> copyObject() const override;

private:
    plat::Ref<plat::PlatformImage> image_;
    plat::Ref<KXUID> imageUID_;
};
