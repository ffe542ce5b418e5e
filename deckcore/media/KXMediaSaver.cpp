/*
 * Puts the media a stack uses into a folder of file wrappers, in two passes. The first walks the
 * stack and its descendants, raising the count of each registry item met and collecting the
 * distinct UIDs; it has to come first, because an item's stored dictionary is taken in the second
 * pass. That pass adds each item's file, an auxiliary picture when there is one, and a property
 * list. The key the folder answers for the file ties the three together: it becomes "mediaPath"
 * and the names of the other two derive from it.
 */
#include "deckcore/media/KXMediaSaver.h"

#include "deckcore/media/KXNewMedia.h"
#include "deckcore/media/KXNewMediaAccessor.h"
#include "deckcore/node/KXNode.h"
#include "deckcore/util/coding/EXKeyValueCoding.h"
#include "deckcore/util/objects/KXMediaCopySupport.h"
#include "deckcore/util/system/NSFileWrapper+KXExtensions.h"
#include "platform/foundation/FilePath.h"
#include "platform/runtime/AutoreleasePool.h"

#include <algorithm>
#include <unordered_set>

namespace {

// The lambda takes an unsigned char because std::tolower is undefined for negative values, which a
// plain char can give for bytes above 127.
std::string lowercased(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// The UIDs the stack uses, in the order first met, each item counted by its uses.
std::vector<plat::Ref<KXUID>> countUses(KXNode* stack, KXNewMediaAccessor* registry)
{
    std::vector<plat::Ref<KXUID>> used;
    std::unordered_set<std::string> seen;
    auto visit = [&](KXNode* node) {
        auto* support = plat::query<KXMediaCopySupport>(node);
        if (!support) return;
        for (const plat::Ref<KXUID>& uid : support->ownedMediaUIDs()) {
            if (!uid) continue;
            // Compared by string, so two KXUID objects with the same value are written once. A UID
            // without an item is still listed, which makes the save fail later instead of dropping
            // it silently.
            if (seen.insert(uid->stringValue()).second) used.push_back(uid);
            // Outside the test above on purpose: an item met three times is listed once but
            // counted 3.
            if (plat::Ref<KXNewMedia> media = registry->mediaForUID(uid.get())) media->incrementStorageRetainCountBy(1);
        }
    };
    visit(stack);
    for (const plat::Ref<KXNode>& node : stack->quorDeepEnumerator())
        if (node.get() != stack) visit(node.get());
    return used;
}

} // namespace

std::string KXMediaSaver::preferredFilenameForMedia(
    const std::optional<std::string>& name, const std::string& mediaType)
{
    std::string file = lowercased(name && !name->empty() ? *name : std::string("media"));
    // A name that has an extension keeps it, whatever the type says. "Clip" of type "mov" with no
    // entry in the table becomes "clip" and then "clip.mov"; with an empty type it stays "clip".
    if (plat::filepath::extension(file).empty()) {
        const plat::Value types = KXNewMediaAccessor::coreTableNamed("MediaTypes");
        const plat::Value* entry = types.isDictionary() ? types.asDictionary().find(mediaType) : nullptr;
        const std::string extension
            = entry && entry->isString() && !entry->asString().empty() ? entry->asString() : mediaType;
        if (!extension.empty()) file += "." + extension;
    }
    return KXNewMedia::plainFileNameForName(file);
}

bool KXMediaSaver::saveMediaForStackResourcesWrapper(KXNode* stack, plat::FileWrapper& resources)
{
    if (!stack || !resources.isDirectory()) return false;
    KXNewMediaAccessor* registry = KXNewMediaAccessor::sharedMediaAccessor();
    // Without this the counts of an earlier save would be added to.
    registry->resetAllStorageRetains();
    const std::vector<plat::Ref<KXUID>> used = countUses(stack, registry);

    plat::FileWrapper* accessor = resources.fileWrapperNamed(KXMediaAccessorFolderName);
    if (accessor && !accessor->isDirectory()) {
        // A plain file holding the folder's name is removed first, so that the folder made below
        // can get exactly that name.
        resources.removeFileWrapper(accessor);
        accessor = nullptr;
    }
    if (!accessor) {
        plat::Ref<plat::FileWrapper> folder = plat::FileWrapper::directoryWithFileWrappers({});
        if (!folder) return false;
        folder->setPreferredFilename(KXMediaAccessorFolderName);
        // A variant of the name counts as a failure: the folder is looked up above by its exact
        // name.
        if (resources.addFileWrapper(folder) != KXMediaAccessorFolderName) return false;
        accessor = folder.get();
    }

    for (const plat::Ref<KXUID>& uid : used) {
        // One pool for each item, so temporaries of one are let go before the next is handled.
        plat::AutoreleasePool pool;
        plat::Ref<KXNewMedia> media = registry->mediaForUID(uid.get());
        if (!media) return false;
        plat::Ref<plat::FileWrapper> file = media->fileWrapper();
        file->setPreferredFilename(preferredFilenameForMedia(media->mediaName(), media->mediaType()));
        // The key can differ from the preferred name when that is taken, so everything below uses
        // the key.
        const std::string key = resources.addFileWrapper(file);
        if (key.empty()) return false;

        plat::Value stored = extraDictionaryRepresentation(media.get());
        if (!stored.isDictionary()) return false;
        plat::Dictionary dictionary = stored.asDictionary();
        dictionary.set("mediaPath", plat::Value(key));
        if (media->shouldStoreAuxiliaryMediaData()) {
            plat::Data png = media->auxiliaryMediaData();
            // The picture is optional: when there are no bytes, or the folder gives no key, its
            // two entries are left out and the save goes on.
            if (!png.empty()) {
                const std::string auxiliaryKey = resources.addRegularFileWithContents(
                    std::move(png), lowercased(KXNewMedia::auxiliaryPreferedFilenameForName(key)));
                if (!auxiliaryKey.empty()) {
                    dictionary.set("auxiliaryMediaPath", plat::Value(auxiliaryKey));
                    dictionary.set("auxiliaryMediaType", plat::Value(KXNewMedia::auxiliaryMediaType()));
                }
            }
        }
        plat::Ref<plat::FileWrapper> plist = fileWrapperWithQuorDictionary(plat::Value(std::move(dictionary)));
        if (!plist) return false;
        // The whole key is kept, so "clip.mov" gives "clip.mov.plist" and files differing only in
        // extension get separate lists.
        plist->setPreferredFilename(key + ".plist");
        if (accessor->addFileWrapper(plist).empty()) return false;
    }
    return true;
}
