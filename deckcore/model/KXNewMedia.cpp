/*
 * Registers the media item class with its factory and makes items that hold a given picture.
 */
#include "deckcore/model/KXNewMedia.h"

QUOR_DEFINE_CLASS(
    KXNewMedia, "KXNewMedia", [](plat::Class& c) { c.setFactory([]() -> plat::Object* { return new KXNewMedia(); }); })

plat::Ref<KXNewMedia> KXNewMedia::mediaWithImage(plat::Object* image)
{
    auto media = plat::adopt(new KXNewMedia());
    media->image_ = image;
    return media;
}
