// What the media saver and loader ask of an item: its file for the package, and an item made of
// a stored dictionary.

#include "deckcore/media/KXMediaFileRepresentation.h"
#include "deckcore/media/KXMediaFileWrapper.h"
#include "deckcore/media/KXNewMedia.h"

#include <limits>

plat::Ref<KXUID> KXNewMedia::storedUID(const plat::Value& stored)
{
    // Read as the UID's own stored form only: a stored record names no other class to make.
    if (!stored.isDictionary()) return nullptr;
    const plat::Value& text = stored["stringValue"];
    return text.isString() ? KXUID::UIDWithString(text.asString()) : nullptr;
}

plat::Ref<plat::FileWrapper> KXNewMedia::fileWrapper()
{
    return plat::adopt(new KXMediaFileWrapper(plat::Ref<KXNewMedia>(this)));
}

plat::Ref<KXNewMedia> KXNewMedia::mediaWithStoredDictionary(const plat::Value& dictionary)
{
    plat::Ref<KXNewMedia> media = plat::adopt(new KXNewMedia);
    media->uid_ = storedUID(dictionary["uid"]);
    if (!media->uid_) media->uid_ = KXUID::UID();
    // The stored file name first, so that the name the user gave wins when both are there.
    if (const plat::Value path = dictionary["mediaPath"]; path.isString()) media->setMediaPath(path.asString());
    if (const plat::Value name = dictionary["mediaName"]; name.isString()) media->mediaName_ = name.asString();
    if (const plat::Value count = dictionary["storageRetainCount"]; count.isNumber()) {
        const int64_t n = count.asInt();
        media->storageRetainCount_ = n <= 0 ? 0 : uint32_t(std::min<int64_t>(n, std::numeric_limits<uint32_t>::max()));
    }
    return media;
}
