// Media types, groups and the names of an item's files.

#include "deckcore/media/KXMovie.h"
#include "deckcore/media/KXNewMedia.h"
#include "deckcore/media/KXNewMediaAccessor.h"
#include "deckcore/util/errors/KXError.h"
#include "deckcore/util/graphics/NSImage+KXImageCreation.h"
#include "deckcore/util/system/DeckcoreID.h"
#include "deckcore/util/system/KXPathsProvider.h"
#include "deckcore/util/system/NSFileManager+KXExtensions.h"
#include "deckcore/util/text/NSString+KXExtensions.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/FilePath.h"
#include "platform/foundation/PropertyList.h"

#include <mutex>
#include <random>

namespace {

// Decides which group an item's media belongs to and which extension and file names suit it. A
// table gives the candidate groups for a file type, and the item's file is then tried against each
// in turn until one can open it. The answer is kept in mediaGroup_. Looking up a group by type
// alone opens no file, so it is only a first guess.
bool isQuotedFourCharCode(const std::string& type)
{
    return type.size() == 6 && type.front() == '\'' && type.back() == '\'';
}

// The first character lands in the highest byte: "abcd" gives 0x61626364.
uint32_t fourCharCode(std::string_view chars)
{
    uint32_t code = 0;
    for (char c : chars) code = code << 8 | uint8_t(c);
    return code;
}

} // namespace

int32_t KXNewMedia::mediaGroup()
{
    // UnknownGroup doubles as "not worked out yet", so an item without a usable file is examined
    // again on each call.
    if (mediaGroup_ != UnknownGroup) return mediaGroup_;
    mediaGroup_ = mediaGroupForMediaAtPath(fullPathToMediaFile());
    return mediaGroup_;
}

int32_t KXNewMedia::mediaGroupForMediaAtPath(const std::optional<std::string>& path) const
{
    if (!path) return UnknownGroup;
    // The table's order is the order of preference when a file would pass for several groups.
    for (int32_t group : mediaTypesFromDictionaryForFileType(mediaTypesByGroups(), mediaType()))
        if (canUseMediaFromPathForMediaType(*path, group)) return group;
    return UnknownGroup;
}

std::vector<int32_t> KXNewMedia::mediaTypesFromDictionaryForFileType(const plat::Value& table, const std::string& type)
{
    std::vector<int32_t> groups;
    if (!table.isDictionary()) return groups;
    const plat::Value* entry = table.asDictionary().find(type);
    if (!entry || !entry->isArray()) return groups;
    for (const plat::Value& number : entry->asArray())
        if (number.isNumber()) groups.push_back(int32_t(number.asInt()));
    return groups;
}

bool KXNewMedia::canUseMediaFromPathForMediaType(const std::string& path, int32_t group)
{
    const std::string url = KXFileURLWithPath(path);
    switch (group) {
    case MovieGroup:
        return KXMovie::canInitAsVideoWithURLError(url);
    case SoundGroup:
        // A file that doesn't open as a sound still counts when it has a protected track.
        if (plat::Ref<KXMovie> movie = KXMovie::initWithURLError(url); movie && movie->isSound()) return true;
        return KXMovie::hasProtectedMovieTrackAtMovieWithURLError(url);
    case ImageGroup:
        return quorImageWithContentsOfFile(path) != nullptr;
    default:
        return false;
    }
}

plat::Value KXNewMedia::mediaTypesByGroups() { return KXNewMediaAccessor::coreTableNamed("MediaTypesByGroups"); }

int32_t KXNewMedia::mediaGroupForMediaType(const std::string& type)
{
    // Takes the first listed group without looking at a file; callers holding an item confirm with
    // mediaGroup().
    std::vector<int32_t> groups = mediaTypesFromDictionaryForFileType(mediaTypesByGroups(), type);
    return groups.empty() ? UnknownGroup : groups.front();
}

std::string KXNewMedia::filteredTypeForFileType(const std::string& type)
{
    if (type == KXTIFFPboardType) return "tiff";
    if (type == KXPNGFileType) return "png";
    return type;
}

std::string KXNewMedia::extensionForMediaType(const std::string& type)
{
    std::string filtered = filteredTypeForFileType(type);
    // The code sits between the quotes, hence four characters from index 1. Without a known
    // extension the type is returned as it is, quotes included.
    if (isQuotedFourCharCode(filtered))
        if (std::optional<std::string> ext
            = KXNewMediaAccessor::extensionForHFSType(fourCharCode(std::string_view(filtered).substr(1, 4))))
            return *ext;
    return filtered;
}

std::vector<std::string> KXNewMedia::crossplatformCompatibleMediaTypes()
{
    static std::once_flag once;
    static std::vector<std::string>* types = new std::vector<std::string>; // kept for the process
    std::call_once(once, [] {
        // The program's own list when it ships one, else the core's.
        std::string path = plat::Bundle::mainBundle()->pathForResource("CrossMediaTypes", "plist");
        if (path.empty()) path = DeckcoreID::bundle()->pathForResource("CrossMediaTypes", "plist");
        // The list then stays empty for the rest of the process, as the block isn't run again, and
        // no type counts as compatible.
        if (path.empty()) return;
        plat::Value list = plat::PropertyList::readFile(path);
        if (!list.isArray()) return;
        for (const plat::Value& type : list.asArray())
            if (type.isString()) types->push_back(type.asString());
    });
    return *types;
}

std::string KXNewMedia::uniqueTempPathWithExtensionBaseName(const std::string& extension, const std::string& baseName)
{
    // The cut counts bytes and may split a multi-byte character; the loop below turns every
    // non-ASCII byte into a space, so no broken half remains.
    std::string base = baseName.empty() ? "media" : baseName.substr(0, 31);
    for (char& c : base)
        if (uint8_t(c) < 32 || c == '.' || c == '/' || uint8_t(c) >= 128) c = ' ';
    // A unique name beginning with the base, as the system's temporary-name service makes one.
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device random;
    std::string suffix;
    // sizeof counts the terminating null too, so one is taken off to keep it out of the name.
    for (int i = 0; i < 6; ++i) suffix += kLetters[random() % (sizeof kLetters - 1)];
    const std::string folder = KXPathsProvider::sharedPathsProvider()->temporaryFolder();
    return extraCreateUniqueFilenameExtension(
        plat::filepath::appending(folder, base + suffix), extension.empty() ? "mov" : extension);
}

std::string KXNewMedia::plainFileNameForName(const std::string& name)
{
    // "." and ".." name folders, so they can't serve as file names.
    if (name.empty() || name == "." || name == "..") return "media";
    std::string plain = name;
    // A slash would split the name into folders and a null would end it early: "a/b" becomes
    // "a_b".
    for (char& c : plain)
        if (c == '/' || c == '\0') c = '_';
    return plain;
}
