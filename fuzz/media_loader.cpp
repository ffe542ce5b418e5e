// The media property lists of a package's "MediaAccessor" folder, read by the media loader: the
// input is one property list beside files of the package's "Resources". Any bytes are read or
// passed over without harm; an item read holds the bytes of a file of that folder only, and the
// stored record read as an item is an item.
#include "deckcore/media/KXMediaLoader.h"
#include "deckcore/media/KXMediaWrapper.h"
#include "deckcore/util/coding/EXKeyValueCoding.h"
#include "deckcore/util/system/NSFileWrapper+KXExtensions.h"
#include "fuzz/FuzzSupport.h"
#include "platform/runtime/AutoreleasePool.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    plat::AutoreleasePool pool;
    auto accessor = plat::FileWrapper::directoryWithFileWrappers({});
    accessor->setPreferredFilename("MediaAccessor");
    accessor->addRegularFileWithContents(plat::Data(data, size), "entry.plist");
    auto resources = plat::FileWrapper::directoryWithFileWrappers({});
    resources->addFileWrapper(accessor);
    resources->addRegularFileWithContents(plat::Data("photo bytes"), "photo.jpg");
    resources->addRegularFileWithContents(plat::Data("note bytes"), "note 2.txt");
    auto folder = plat::FileWrapper::directoryWithFileWrappers({});
    folder->setPreferredFilename("sub");
    resources->addFileWrapper(folder);
    plat::Dictionary mapping;
    mapping.set("note.txt", plat::Value("note 2.txt"));
    mapping.set("elsewhere.txt", plat::Value("../photo.jpg"));

    for (bool loadUIDs : { false, true }) {
        std::vector<plat::Ref<KXNewMedia>> items
            = KXMediaLoader::loadResourcesWrapper(*resources, loadUIDs, &mapping, nullptr);
        if (items.size() > 1) fuzz::fail("more items than property lists");
        for (const plat::Ref<KXNewMedia>& media : items) {
            std::optional<plat::Data> bytes = media->mediaData();
            if (!bytes || (*bytes != plat::Data("photo bytes") && *bytes != plat::Data("note bytes")))
                fuzz::fail("an item of bytes that no file of the folder holds");
        }
    }
    // The same dictionary as a stored record of the older media class.
    plat::Value stored = quorDictionaryRepresentation(*accessor->fileWrapperNamed("entry.plist"));
    if (stored.isDictionary() && stored["EXClassName"].isString()
        && stored["EXClassName"].asString() == "KXMediaWrapper") {
        plat::Ref<plat::Object> object = objectWithExtraDictionary(KXMediaWrapper::classObject(), stored);
        if (object && !plat::objectCast<KXNewMedia>(object.get()))
            fuzz::fail("a stored media record made as another class");
    }
    return 0;
}
