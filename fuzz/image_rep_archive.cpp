// The archived form of the Core Graphics image representation: any bytes are unarchived without
// harm, and a representation read archives again and reads back with the same size and pixels.
// The PNG it carries comes from the archive, so it goes through the guarded picture decoder.
#include "deckcore/render/KXCoreGraphicsImageRep.h"
#include "fuzz/FuzzSupport.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"
#include "platform/runtime/AutoreleasePool.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const plat::KeyedUnarchiver::ClassNames allowed = { KXCoreGraphicsImageRep::classObject().name() };
    plat::AutoreleasePool pool;
    plat::KeyedUnarchiver unarchiver(plat::Data(data, size), allowed);
    plat::Ref<KXCoreGraphicsImageRep> rep = unarchiver.decodeObjectOfClass<KXCoreGraphicsImageRep>("root");
    if (!rep || unarchiver.failed()) return 0;
    plat::Image* image = rep->coreGraphicsImage();
    // Large pictures only slow the run down; the decoder's own limits are fuzzed by `image`.
    if (image && uint64_t(image->width()) * image->height() > 1000000) return 0;

    plat::KeyedArchiver archiver;
    archiver.encodeObject(rep, "root");
    plat::Error error;
    plat::Data archive = archiver.encodedData(&error);
    if (archive.empty()) fuzz::fail("a representation read cannot be archived again", error);
    plat::KeyedUnarchiver again(archive, allowed);
    plat::Ref<KXCoreGraphicsImageRep> back = again.decodeObjectOfClass<KXCoreGraphicsImageRep>("root");
    if (!back) fuzz::fail("an archived representation does not read back", error);
    if (!(back->size() == rep->size())) fuzz::fail("the size changed in a round trip", error);
    if (bool(back->coreGraphicsImage()) != bool(image)) fuzz::fail("the image came or went in a round trip", error);
    if (image && back->coreGraphicsImage()->copyPremultipliedPixels() != image->copyPremultipliedPixels())
        fuzz::fail("the pixels changed in a round trip", error);
    return 0;
}
