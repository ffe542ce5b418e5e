// A cursor's stored dictionary (read here from property-list bytes, as files give it; its class
// name is always the cursor's) is made into a cursor or refused, with the reason logged, without
// harm: a picture that does not decode, a hot spot that is not point text or lies outside the
// picture. A cursor made stores again, and its stored dictionary makes a cursor that stores the
// same hot spot, name and picture size.
#include "deckcore/render/KXCursor.h"
#include "deckcore/util/coding/EXKeyValueCoding.h"
#include "fuzz/FuzzSupport.h"
#include "platform/graphics/Image.h"
#include "platform/runtime/AutoreleasePool.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

namespace {

// Decoding takes pictures far larger than any cursor, which would slow every run and reach the
// fuzzer's memory limit: pictures that declare more than a million pixels are left out, their
// size learnt from the loader's size-prepared step with no pixels asked for.
constexpr int64_t kPixelLimit = 1 << 20;

bool declaresFewPixels(const plat::Value& imageData)
{
    if (!imageData.isData()) return true;
    const plat::Data& bytes = imageData.asData();
    if (plat::Image::fileTypeOfData(bytes) == plat::ImageFileType::Unknown) return true;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    int64_t pixels = 0;
    auto prepared = +[](GdkPixbufLoader* loader, int width, int height, gpointer data) {
        *static_cast<int64_t*>(data) = int64_t(width) * int64_t(height);
        gdk_pixbuf_loader_set_size(loader, 0, 0);
    };
    g_signal_connect(loader, "size-prepared", G_CALLBACK(prepared), &pixels);
    gdk_pixbuf_loader_write(loader, bytes.bytes(), bytes.size(), nullptr);
    gdk_pixbuf_loader_close(loader, nullptr);
    g_object_unref(loader);
    return pixels <= kPixelLimit;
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
