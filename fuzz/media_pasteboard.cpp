// Pasted contents read by the media library: the library's list of entries, a URL, and the
// dictionary of one copied item. Any bytes under any of these types are read or passed over
// without harm; an item answered has the group asked for, and a copied item holds bytes of the
// input.
#include "deckcore/media/KXMediaLoader.h"
#include "deckcore/media/KXNewMedia.h"
#include "fuzz/FuzzSupport.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/ui/Pasteboard.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    plat::AutoreleasePool pool;
    static plat::Pasteboard* board = plat::Pasteboard::pasteboardWithName("fuzz media pasteboard");
    const plat::Data bytes(data, size);
    const std::string itemType = std::string(KXMediaInfoPasteboardTypePrefix) + "7E5A1F0C-3B2D-4C8E-9A61-0D4F2B7C9E13";
    for (const char* type : { KXLibraryReusableMediaPboardType, plat::URLPasteboardType, QTMoviePasteboardType }) {
        board->declareTypes({ type, itemType });
        board->setDataForType(bytes, type);
        board->setDataForType(bytes, itemType);
        for (int32_t group : { KXNewMedia::MovieGroup, KXNewMedia::SoundGroup, KXNewMedia::ImageGroup }) {
            (void)KXNewMedia::canInitMediaWithPasteboardMediaGroup(board, group);
            plat::Ref<KXNewMedia> media = KXNewMedia::mediaWithPasteboardMediaGroup(board, group);
            if (media && media->mediaGroup() != group) fuzz::fail("an item of another group than asked");
        }
        std::vector<plat::Ref<KXNewMedia>> items = KXMediaLoader::forceLoadMediasFromPasteboard(board);
        if (items.size() > 1) fuzz::fail("more items than item types");
        for (const plat::Ref<KXNewMedia>& item : items) {
            std::optional<plat::Data> held = item->mediaData();
            if (!held || held->empty() || held->size() > size) fuzz::fail("an item of bytes the input does not hold");
        }
    }
    return 0;
}
