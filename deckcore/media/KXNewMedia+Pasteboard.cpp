// Items made from what the pasteboard holds: the media library's entries and a dropped or copied
// file. The contents may come from any writer, so every value is checked for its shape before
// use and a path is used only when it is absolute and names a readable file.

#include "deckcore/media/KXNewMedia.h"
#include "deckcore/media/KXNewMediaAccessor.h"
#include "deckcore/util/errors/KXError.h"
#include "deckcore/util/system/NSFileManager+KXExtensions.h"
#include "platform/foundation/FilePath.h"
#include "platform/ui/Pasteboard.h"

#include <algorithm>

namespace {

// A path a pasted value may name: absolute (a relative one would be read against whatever the
// current folder is) and one string the file system can take.
bool isUsablePath(const std::string& path)
{
    return !path.empty() && path.front() == '/' && path.find('\0') == std::string::npos;
}

// The file type of a usable path naming a readable file.
std::optional<std::string> fileTypeOfPastedPath(const std::string& path)
{
    if (!isUsablePath(path)) return std::nullopt;
    return quorFileTypeAtPath(path);
}

// One entry of the library type; the path stays empty when the entry has none usable.
struct LibraryEntry {
    plat::Ref<KXUID> uid;
    std::string path;
};

// The entries of the library type with a readable UID, in order (others are passed over).
std::vector<LibraryEntry> libraryEntries(const plat::Pasteboard& pasteboard)
{
    std::vector<LibraryEntry> entries;
    const plat::Value list = pasteboard.propertyListForType(KXLibraryReusableMediaPboardType);
    if (!list.isArray()) return entries;
    for (const plat::Value& entry : list.asArray()) {
        if (!entry.isDictionary()) continue;
        const plat::Value& uidText = entry[KXLibraryReusableMediaGlobalUIDKey];
        if (!uidText.isString()) continue;
        plat::Ref<KXUID> uid = KXUID::UIDWithString(uidText.asString());
        if (!uid) continue;
        const plat::Value& path = entry[KXLibraryReusableMediaPathKey];
        entries.push_back({ std::move(uid), path.isString() ? path.asString() : std::string() });
    }
    return entries;
}

// The path of the pasteboard's URL when it is a file URL ("NSURLPboardType" holds the URL's
// text, then a base this reader has no use for: a file URL is absolute).
std::optional<std::string> pastedFileURLPath(const plat::Pasteboard& pasteboard)
{
    const plat::Value value = pasteboard.propertyListForType(plat::URLPasteboardType);
    const plat::Value* text = &value;
    if (value.isArray()) {
        if (value.asArray().empty()) return std::nullopt;
        text = &value.asArray().front();
    }
    if (!text->isString()) return std::nullopt;
    std::string path = KXPathOfFileURL(text->asString());
    if (!isUsablePath(path)) return std::nullopt;
    return path;
}

const std::vector<std::string> kPasteboardTypesInOrder
    = { KXLibraryReusableMediaPboardType, plat::URLPasteboardType, QTMoviePasteboardType };

} // namespace

plat::Ref<KXNewMedia> KXNewMedia::mediaWithPasteboardMediaGroup(plat::Pasteboard* pasteboard, int32_t group)
{
    if (!pasteboard) return nullptr;
    const std::optional<std::string> type = pasteboard->availableTypeFromArray(kPasteboardTypesInOrder);
    if (!type) return nullptr;
    plat::Ref<KXNewMedia> media;
    if (*type == KXLibraryReusableMediaPboardType) {
        KXNewMediaAccessor* registry = KXNewMediaAccessor::sharedMediaAccessor();
        for (const LibraryEntry& entry : libraryEntries(*pasteboard)) {
            if (plat::Ref<KXNewMedia> registered = registry->mediaForUID(entry.uid.get())) {
                if (registered->mediaGroup() != group) continue;
                media = registered;
                break;
            }
            std::optional<std::string> fileType = fileTypeOfPastedPath(entry.path);
            if (!fileType || mediaGroupForMediaType(*fileType) != group) continue;
            media = initWithPathMediaUID(entry.path, entry.uid.get());
            if (media) break;
        }
    } else if (*type == plat::URLPasteboardType) {
        if (std::optional<std::string> path = pastedFileURLPath(*pasteboard))
            if (std::optional<std::string> fileType = quorFileTypeAtPath(*path);
                fileType && mediaGroupForMediaType(*fileType) == group)
                media = initWithPath(*path);
    } else {
        // A movie on the pasteboard is the movie layer's to open and write to a file; until it
        // lands no movie can be made, so this type, when it comes first, gives no item.
    }
    // The type of a file only suggests its group; the item's own (worked out from its file) decides.
    if (!media || media->mediaGroup() != group) return nullptr;
    return media;
}

bool KXNewMedia::canInitMediaWithPasteboardMediaGroup(plat::Pasteboard* pasteboard, int32_t group)
{
    if (!pasteboard) return false;
    const std::optional<std::string> type = pasteboard->availableTypeFromArray(kPasteboardTypesInOrder);
    if (!type) return false;
    if (*type == KXLibraryReusableMediaPboardType) {
        KXNewMediaAccessor* registry = KXNewMediaAccessor::sharedMediaAccessor();
        for (const LibraryEntry& entry : libraryEntries(*pasteboard)) {
            if (plat::Ref<KXNewMedia> registered = registry->mediaForUID(entry.uid.get())) {
                if (registered->mediaGroup() == group) return true;
                continue;
            }
            std::optional<std::string> fileType = fileTypeOfPastedPath(entry.path);
            if (fileType && mediaGroupForMediaType(*fileType) == group) return true;
        }
        return false;
    }
    if (*type == plat::URLPasteboardType) {
        std::optional<std::string> path = pastedFileURLPath(*pasteboard);
        // A file that is not there gives no item, so it is not offered either.
        if (!path || !quorFileTypeAtPath(*path)) return false;
        std::string fileType = plat::filepath::extension(*path);
        std::transform(fileType.begin(), fileType.end(), fileType.begin(),
            [](unsigned char c) { return char(c >= 'A' && c <= 'Z' ? c + 32 : c); });
        if (fileType.empty()) fileType = quorFileTypeAtPath(*path).value_or("");
        const std::vector<std::string> supported = KXNewMediaAccessor::supportedMediaTypes();
        return std::find(supported.begin(), supported.end(), fileType) != supported.end()
            && mediaGroupForMediaType(fileType) == group;
    }
    // A movie cannot be read from the pasteboard until the movie layer lands (see above).
    return false;
}
