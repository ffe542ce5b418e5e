// The thumbnail database ("Thumbnails.plist"), which anything may have written: any bytes are
// read as a database or as none, every lookup, size and removal answers without harm, and no
// removal deletes a file outside the image folder.
#include "deckcore/editor/KXThumbnailManager.h"
#include "fuzz/FuzzSupport.h"
#include "platform/foundation/FilePath.h"
#include "platform/runtime/AutoreleasePool.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

struct Scratch {
    Scratch()
    {
        char pattern[] = "/tmp/quor-fuzz-thumbnails-XXXXXX";
        if (!::mkdtemp(pattern)) fuzz::fail("no scratch folder");
        root = pattern;
        folder = root + "/Thumbnails";
        std::filesystem::create_directories(folder + "/Images");
        // Files beside the folder that a hostile name might reach.
        for (const char* name : { "/outside.txt", "/Thumbnails/Thumbnails.txt" }) std::ofstream(root + name) << "keep";
    }
    ~Scratch() { std::filesystem::remove_all(root); }
    std::string root, folder;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Scratch scratch;
    plat::AutoreleasePool pool;
    {
        std::ofstream out(scratch.folder + "/Thumbnails.plist", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    auto manager = KXThumbnailManager::createWithFolder(scratch.folder, false);
    const plat::Dictionary database = manager->thumbnails();
    for (const auto& [key, entry] : database) {
        manager->thumbnailExistForPath(key);
        const plat::Size original = manager->thumbnailOriginalSizeForPath(key);
        if (!std::isfinite(original.width) || !std::isfinite(original.height)) fuzz::fail("a size that is not finite");
        if (entry.isDictionary() && entry[KXThumbnailFileNameKey].isString())
            manager->isThumbnailValid(entry[KXThumbnailFileNameKey].asString());
        manager->cachedThumbnailImageForKey(key);
        manager->thumbnailForUIDOriginalImage(key, nullptr);
    }
    // The clean-up drops the entries of missing files (most keys here name none) and writes
    // the database; then every entry goes.
    manager->cleanup();
    for (const auto& [key, entry] : database) manager->removeThumbnailForPath(key);
    if (!manager->thumbnails().empty()) fuzz::fail("an entry left after removing every key");
    for (const char* name : { "/outside.txt", "/Thumbnails/Thumbnails.txt" })
        if (!std::filesystem::exists(scratch.root + name)) fuzz::fail("a removal deleted a file outside the images");
    return 0;
}
