// A cursor's stored dictionary (read here from property-list bytes, as files give it; its class
// name is always the cursor's) is made into a cursor or refused, with the reason logged, without
// harm: a picture that does not decode, a hot spot that is not point text or lies outside the
// picture. A cursor made stores again, and its stored dictionary makes a cursor that stores the
// same hot spot, name and picture size.
#include "deckcore/model/KXCursor.h"
#include "deckcore/util/coding/EXKeyValueCoding.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/PictureSize.h"
#include "platform/graphics/Image.h"
#include "platform/runtime/AutoreleasePool.h"

namespace {

// Pictures far larger than any cursor are left out (PictureSize.h says why).
constexpr int64_t kPixelLimit = 1 << 20;

bool declaresFewPixels(const plat::Value& imageData)
{
    return !imageData.isData() || fuzz::declaresAtMostPixels(imageData.asData(), kPixelLimit);
}

// The pixel size of stored picture bytes, or (0, 0).
std::pair<size_t, size_t> pictureSize(const plat::Value& imageData)
{
    if (!imageData.isData()) return { 0, 0 };
    plat::Ref<plat::Image> image = plat::Image::createWithData(imageData.asData());
    return image ? std::pair(image->width(), image->height()) : std::pair<size_t, size_t>(0, 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    plat::Value read = plat::PropertyList::read(fuzz::bytes(data, size));
    if (!read.isDictionary()) return 0;
    plat::Dictionary dictionary = read.asDictionary();
    dictionary.set(EXClassNameKey, plat::Value("KXCursor"));
    plat::Value stored(std::move(dictionary));
    if (!declaresFewPixels(stored["imageData"])) return 0;
    plat::AutoreleasePool pool;

    plat::Ref<KXCursor> cursor = objectWithExtraDictionary<KXCursor>(stored);
    if (!cursor) return 0;
    plat::Value written = extraDictionaryRepresentationWithCodingContext(cursor.get(), nullptr);
    if (!written.isDictionary()) fuzz::fail("a cursor made from a stored dictionary cannot be stored");
    plat::Ref<KXCursor> again = objectWithExtraDictionary<KXCursor>(written);
    if (!again) fuzz::failValues("the stored dictionary of a cursor makes no cursor", stored, written);
    plat::Value writtenAgain = extraDictionaryRepresentationWithCodingContext(again.get(), nullptr);
    for (const char* key : { "hotSpot", "name" })
        if (!fuzz::sameValue(written[key], writtenAgain[key]))
            fuzz::failValues("a stored cursor changed in a round trip", written, writtenAgain);
    if (pictureSize(written["imageData"]) != pictureSize(writtenAgain["imageData"]))
        fuzz::failValues("a stored cursor's picture changed size in a round trip", written, writtenAgain);
    return 0;
}
