#include "deckcore/model/KXImageObject.h"

#include "deckcore/media/KXNewMedia.h"
#include "deckcore/model/KXImage.h"
#include "deckcore/node/KXGeometryAttributes.h"
#include "deckcore/node/KXGeometryNodeUnit.h"
#include "deckcore/node/KXSizeNodeUnit.h"

QUOR_DEFINE_CLASS(KXImageObject, "KXImageObject", [](plat::Class& c) {
    c.setFactory([]() -> plat::Object* { return new KXImageObject(); });
    c.adopt(KXImageObjectAttributes::protocol());
    c.adopt(KXMediaObject::protocol());
})

plat::Dictionary KXImageObject::defaultUnitClassNames() const
{
    return plat::Dictionary { { KXSizeUnitRole, "KXSizeNodeUnit" }, { KXGeometryUnitRole, "KXGeometryNodeUnit" } };
}

plat::Ref<KXImageObject> KXImageObject::initWithMedia(KXNewMedia* media, plat::Error* error)
{
    plat::Ref<KXImageObject> object = KXUserObject::defaultObject<KXImageObject>();
    if (!object || !object->initWithMediaError(media, error)) return nullptr;
    return object;
}

bool KXImageObject::initWithMediaError(KXNewMedia* media, plat::Error*)
{
    if (!media) return false;
    plat::Ref<plat::PlatformImage> picture = media->image();
    KXImageObjectData* data = imageObjectData();
    if (!picture || !data || !data->originalImage()) return false;
    data->originalImage()->setMedia(media);
    if (auto* geometry = plat::query<KXMutableGeometryAttributes>(this)) geometry->setSize(picture->size());
    return true;
}

KXNewMedia* KXImageObject::media()
{
    KXImageObjectData* data = imageObjectData();
    KXImage* image = data ? data->currentImage() : nullptr;
    return image ? image->media() : nullptr;
}

bool KXImageObject::hasQuorImage()
{
    KXNewMedia* current = media();
    return current && current->image();
}
