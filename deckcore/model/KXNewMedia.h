// Stand-in for the media library's media item with the least that the model needs of it: a
// media item made from a picture, with its own identifier (a cursor keeps its picture as one).
// The media library replaces this class with the real media item.
#pragma once

#include "deckcore/util/objects/KXObject.h"
#include "deckcore/util/objects/KXUID.h"

class KXNewMedia : public KXObject {
    QUOR_OBJECT(KXNewMedia, KXObject)
public:
    KXNewMedia() = default;
    // A new media item holding the picture (retained).
    static plat::Ref<KXNewMedia> mediaWithImage(plat::Object* image);

    KXUID* mediaUID() const { return uid_.get(); }
    plat::Object* image() const { return image_.get(); }

protected:
    ~KXNewMedia() override = default;

private:
    plat::Ref<KXUID> uid_ = KXUID::UID();
    plat::Ref<plat::Object> image_;
};
