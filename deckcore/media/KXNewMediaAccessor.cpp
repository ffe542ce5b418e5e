/*
 * Maps UID text to media items through raw pointers, and answers questions about media types from
 * property lists. The map is reached through `mediaMap()`, whose first call also loads the
 * built-in items, so even a plain lookup can read from disk. Since the map retains nothing, an
 * item's entry has to go before the item does, by way of `dereferenceObject` or `unregisterMedia`.
 * The type questions are static and use none of the registry's own state: they go through
 * `coreTableNamed`, and most compare a file's type before falling back on its extension.
 */
#include "deckcore/media/KXNewMediaAccessor.h"

#include "deckcore/media/KXMediaLoader.h"
#include "deckcore/media/KXMovie.h"
#include "deckcore/media/KXNewMedia.h"
#include "deckcore/util/errors/KXError.h"
#include "deckcore/util/interface/KXAlert.h"
#include "deckcore/util/system/DeckcoreID.h"
#include "deckcore/util/system/KXExecutableResourceProvider.h"
#include "deckcore/util/system/NSFileManager+KXExtensions.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/FilePath.h"
#include "platform/runtime/Format.h"

#include <algorithm>
#include <dirent.h>
#include <mutex>
#include <sys/stat.h>

QUOR_DEFINE_CLASS(
    KXNewMediaAccessor, "KXNewMediaAccessor", [](plat::Class& c) { c.adopt(KXWeakReferencer::protocol()); })

namespace {

bool contains(const std::vector<std::string>& list, const std::string& item)
{
    return std::find(list.begin(), list.end(), item) != list.end();
}

std::string lowercased(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// A missing table, a table that is no dictionary and an unlisted type all give the same null
// value, so callers only check the shape of what they get.
plat::Value entryOf(const plat::Value& table, const std::string& type)
{
    if (!table.isDictionary()) return {};
    const plat::Value* entry = table.asDictionary().find(type);
    return entry ? *entry : plat::Value();
}

// Looks at the values, not the keys: {"KXSoundMediaGroup" = "A"} matches "A", whichever group it
// stands under.
bool dictionaryHasValue(const plat::Value& dictionary, const std::string& value)
{
    if (!dictionary.isDictionary()) return false;
    for (const auto& [key, v] : dictionary.asDictionary())
        if (v.isString() && v.asString() == value) return true;
    return false;
}

bool arrayHasString(const plat::Value& array, const std::string& value)
{
    if (!array.isArray()) return false;
    for (const plat::Value& v : array.asArray())
        if (v.isString() && v.asString() == value) return true;
    return false;
}

} // namespace

KXNewMediaAccessor* KXNewMediaAccessor::sharedMediaAccessor()
{
    static KXNewMediaAccessor* shared = new KXNewMediaAccessor; // made once (a thread-safe static), never freed
    return shared;
}

std::unordered_map<std::string, KXNewMedia*>& KXNewMediaAccessor::mediaMap()
{
    if (mapMade_) return mediaMap_;
    mapMade_ = true; // before loading: the built-in items register themselves as they load
    const std::string resources = plat::Bundle::mainBundle()->resourcePath();
    const std::string folder = plat::filepath::appending(resources, KXMediaAccessorFolderName);
    struct stat st;
    // Without the folder the map simply starts empty. The result must be kept in `defaultMedia_`,
    // because the map alone would not hold the built-in items.
    if (!resources.empty() && ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        defaultMedia_ = KXMediaLoader::loadBuiltInMediaFolder(folder);
    return mediaMap_;
}

plat::Ref<KXNewMedia> KXNewMediaAccessor::mediaForUID(const KXUID* uid)
{
    if (!uid) return nullptr;
    auto& map = mediaMap();
    auto found = map.find(uid->stringValue());
    // The answer is a retaining reference, so the item stays alive for the caller although the
    // registry does not hold it.
    return found == map.end() ? nullptr : plat::Ref<KXNewMedia>(found->second);
}

void KXNewMediaAccessor::registerMedia(KXNewMedia* media)
{
    if (!media || !media->mediaUID()) return;
    mediaMap()[media->mediaUID()->stringValue()] = media;
    // Asked without creating a file, so an item held only as bytes is entered without the check
    // for a protected track, and nothing is written to disk here.
    std::optional<std::string> path = media->fullPathToMediaFile();
    if (!path || path->empty() || !KXMovie::hasProtectedMovieTrackAtMovieWithURLError(KXFileURLWithPath(*path))) return;
    // Informative only: the item stays registered whatever the user answers.
    KXExecutableResourceProvider* texts = KXExecutableResourceProvider::sharedInstance();
    auto alert = plat::make<KXAlert>();
    alert->setMessageText(
        plat::format(texts->localizedStringForKeyValueTable("The file \"%@\" might not play", "", "Alerts"),
            { plat::filepath::lastComponent(*path) }));
    alert->setInformativeText(texts->localizedStringForKeyValueTable(
        "The file you have added to the card is subject to digital rights management. It might not play on some "
        "computers.",
        "", "Alerts"));
    alert->setAlertStyle(KXAlert::WarningStyle);
    alert->runModal();
}

void KXNewMediaAccessor::unregisterMedia(KXNewMedia* media)
{
    if (!media || !media->mediaUID()) return;
    auto& map = mediaMap();
    auto found = map.find(media->mediaUID()->stringValue());
    // The pointer is compared as well as the UID. When B has taken over the entry of A, A's
    // departure finds B and leaves it; erasing by UID alone would make B impossible to find.
    if (found != map.end() && found->second == media) map.erase(found);
}

void KXNewMediaAccessor::dereferenceObject(KXWeaklyReferencedObject* object)
{
    unregisterMedia(plat::objectCast<KXNewMedia>(object));
}

const std::vector<plat::Ref<KXUID>>& KXNewMediaAccessor::allMediaUIDsForGroupExcludeUnused(
    int32_t group, bool excludeUnused)
{
    // The flag is folded into the key: group 3 gives 3 without it and 259 with it. The groups 0 to
    // 3 lie below 0x100, so the two sets of keys cannot meet.
    const int64_t key = int64_t(group) + (excludeUnused ? 0x100 : 0);
    auto cached = groupedUIDs_.find(key);
    if (cached != groupedUIDs_.end()) return cached->second;
    std::vector<plat::Ref<KXUID>> uids;
    // The map has no defined order, so neither has the answer. The list retains UIDs, not items:
    // one of them may outlive its item, and `mediaForUID` then gives null.
    for (auto& [text, media] : mediaMap())
        if (group == 0 || media->mediaGroup() == group) uids.push_back(media->mediaUID());
    // A std::map does not move its elements when others are added, so the returned reference stays
    // good after later questions.
    return groupedUIDs_.emplace(key, std::move(uids)).first->second;
}

// Gives up only the registry's own references: a built-in item still held elsewhere stays
// registered. `mapMade_` stays set, so the folder is not loaded again.
void KXNewMediaAccessor::cleanupMediaUsedByApplication() { defaultMedia_.clear(); }

void KXNewMediaAccessor::resetAllStorageRetains()
{
    for (auto& [text, media] : mediaMap()) media->resetStorageRetainCount();
}

size_t KXNewMediaAccessor::registeredMediaCount() { return mediaMap().size(); }

// MARK: Tables

plat::Value KXNewMediaAccessor::coreTableNamed(const std::string& name)
{
    static std::mutex lock;
    static auto* tables = new std::unordered_map<std::string, plat::Value>; // kept for the process
    // Held while the list is read too, so two threads asking for one name read it once.
    // `extraDictionaryNamed` must therefore not call back into this method.
    std::lock_guard guard(lock);
    auto found = tables->find(name);
    if (found != tables->end()) return found->second;
    // A null result is kept like any other, so a missing list is not looked for again.
    return tables->emplace(name, DeckcoreID::extraDictionaryNamed(name)).first->second;
}

plat::Value KXNewMediaAccessor::supportedMediaTypesDictionary() { return coreTableNamed("UserClassesForMediaTypes"); }

plat::Value KXNewMediaAccessor::supportedActionMediaTypesDictionary()
{
    return coreTableNamed("UserActionsForMediaTypes");
}

plat::Value KXNewMediaAccessor::supportedAnimationMediaTypesDictionary()
{
    return coreTableNamed("AnimationClassesForMediaTypes");
}

// Built anew at each call; a loop should fetch the list once beforehand, as
// `fullPathForMediaPathMediaType` does.
std::vector<std::string> KXNewMediaAccessor::supportedMediaTypes()
{
    std::vector<std::string> types;
    for (const plat::Value& table : { supportedMediaTypesDictionary(), supportedActionMediaTypesDictionary() })
        if (table.isDictionary())
            for (const auto& [type, entry] : table.asDictionary()) types.push_back(type);
    return types;
}

std::string KXNewMediaAccessor::mediaTypeOfFileAtPath(const std::string& path)
{
    if (path.empty()) return {};
    std::optional<std::string> type = quorFileTypeAtPath(path);
    // A file type found in neither table counts for nothing here. The extension that then answers
    // is not checked against the tables, so the result may be an unsupported type.
    if (type && contains(supportedMediaTypes(), *type)) return *type;
    std::string extension = plat::filepath::extension(path);
    std::transform(
        extension.begin(), extension.end(), extension.begin(), [](unsigned char ch) { return char(std::tolower(ch)); });
    return extension;
}

std::vector<std::string> KXNewMediaAccessor::supportedMediaTypesForClass(const std::string& className)
{
    std::vector<std::string> types;
    auto add = [&](const std::string& type) {
        if (!contains(types, type)) types.push_back(type);
    };
    // The two tables differ in shape: an object entry is an array of class names, an action entry
    // a dictionary from group to class name. Hence the two ways of matching.
    if (plat::Value objects = supportedMediaTypesDictionary(); objects.isDictionary())
        for (const auto& [type, names] : objects.asDictionary())
            if (arrayHasString(names, className)) add(type);
    if (plat::Value actions = supportedActionMediaTypesDictionary(); actions.isDictionary())
        for (const auto& [type, byGroup] : actions.asDictionary())
            if (dictionaryHasValue(byGroup, className)) add(type);
    return types;
}

plat::Value KXNewMediaAccessor::userObjectClassNamesForMediaType(const std::string& type)
{
    return entryOf(supportedMediaTypesDictionary(), type);
}

plat::Value KXNewMediaAccessor::userActionClassNamesForMediaType(const std::string& type)
{
    return entryOf(supportedActionMediaTypesDictionary(), type);
}

plat::Value KXNewMediaAccessor::userAnimationObjectClassNamesForMediaType(const std::string& type)
{
    return entryOf(supportedAnimationMediaTypesDictionary(), type);
}

std::string KXNewMediaAccessor::fullPathForMediaPathMediaType(const std::string& path, const std::string& type)
{
    plat::Value subpath = entryOf(coreTableNamed("UserSubpathesForMediaTypes"), type);
    if (!subpath.isString()) return path;
    const std::string joined = plat::filepath::appending(path, subpath.asString());
    DIR* dir = ::opendir(joined.c_str());
    // A path that cannot be opened as a folder, such as one that leads straight to a file, is
    // itself the answer.
    if (!dir) return joined;
    std::vector<std::string> names;
    while (dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
    // Sorting is by byte value, so of the supported files "a.mov" and "B.mov" the second is
    // chosen.
    std::sort(names.begin(), names.end()); // a listing in a stable order, as the platform gave it
    const std::vector<std::string> supported = supportedMediaTypes();
    for (const std::string& name : names) {
        const std::string full = plat::filepath::appending(joined, name);
        std::optional<std::string> fileType = quorFileTypeAtPath(full);
        // Only the file type decides here; unlike in `mediaTypeOfFileAtPath`, the extension is not
        // tried.
        if (fileType && contains(supported, *fileType)) return full;
    }
    return joined;
}

bool KXNewMediaAccessor::canCreateMediaObjectOfClassWithPath(const std::string& className, const std::string& path)
{
    // With a class name, either table may name it for the type; without one, it is enough that the
    // type is a key of either.
    auto answers = [&](const std::string& type) {
        if (className.empty()) return contains(supportedMediaTypes(), type);
        return arrayHasString(userObjectClassNamesForMediaType(type), className)
            || dictionaryHasValue(userActionClassNamesForMediaType(type), className);
    };
    std::optional<std::string> fileType = quorFileTypeAtPath(path);
    if (fileType && answers(*fileType)) return true;
    // Reached also when the file has a type that did not match: "clip.MP3" can still pass as
    // "mp3".
    return answers(lowercased(plat::filepath::extension(path)));
}

std::optional<std::string> KXNewMediaAccessor::extensionForHFSType(uint32_t code)
{
    if (code == 0) return std::nullopt;
    std::string chars;
    // Takes the bytes from the highest down: 0x4D6F6F56 becomes "MooV" and is looked up as
    // "'MooV'", quotes included. Spaces count: 0x50444620 gives "'PDF '".
    for (int shift = 24; shift >= 0; shift -= 8) chars += char((code >> shift) & 0xFF);
    plat::Value entry = entryOf(coreTableNamed("MediaTypes"), "'" + chars + "'");
    if (!entry.isString()) return std::nullopt;
    return entry.asString();
}
