// The one registry of media items in the process: every KXNewMedia enters it when it is made and
// leaves it when it goes, so any object, action or document turns a media UID into the item.
// Items are not retained by it. Its class operations answer, from property lists among the
// core's resources, which media types the system shows and plays, with which classes, and which
// extension belongs to a four-character file type.
//
// Main thread only, but for making the one registry.
#pragma once

#include "deckcore/util/objects/KXUID.h"
#include "deckcore/util/objects/KXWeaklyReferencedObject.h"
#include "platform/runtime/Class.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

class KXNewMedia;

// The folder of a package's "Resources" (and of the bundle's) that holds one property list per
// media item.
inline constexpr const char* KXMediaAccessorFolderName = "MediaAccessor";

class KXNewMediaAccessor : public plat::Object, public KXWeakReferencer {
    QUOR_OBJECT(KXNewMediaAccessor, plat::Object)
public:
    static KXNewMediaAccessor* sharedMediaAccessor();

    // The registered item, or null.
    plat::Ref<KXNewMedia> mediaForUID(const KXUID* uid);
    // Enters the item under its UID (a later item of a UID takes the entry over) and warns,
    // without refusing it, when its file has a rights-managed track.
    void registerMedia(KXNewMedia* media);
    // Removes the item's entry, when the entry is that item (not a later one of the same UID).
    void unregisterMedia(KXNewMedia* media);
    void dereferenceObject(KXWeaklyReferencedObject* object) override;

    // The UIDs of the registered items of a group (0: all), worked out at the first question of
    // each group and flag and kept for the process (later registrations are not seen). The flag
    // only keeps an answer of its own.
    const std::vector<plat::Ref<KXUID>>& allMediaUIDsForGroupExcludeUnused(int32_t group, bool excludeUnused);
    // Lets the application's built-in media go (at quit).
    void cleanupMediaUsedByApplication();
    // Every registered item's storage retain count becomes 0 (before a save counts uses).
    void resetAllStorageRetains();
    size_t registeredMediaCount();

    // The built-in media: the folder "MediaAccessor" of the main bundle's resources, laid out as a
    // package's "Resources", is read by the media loader at the registry's first use.

    // MARK: The bundle tables (read once per process; a missing table answers nothing)
    // "UserClassesForMediaTypes": type -> card-object class names.
    static plat::Value supportedMediaTypesDictionary();
    // "UserActionsForMediaTypes": type -> {"KXMovieMediaGroup" / "KXSoundMediaGroup" -> action class}.
    static plat::Value supportedActionMediaTypesDictionary();
    // "AnimationClassesForMediaTypes": type -> animated-object class names.
    static plat::Value supportedAnimationMediaTypesDictionary();
    // The keys of the object table, then those of the action table (a type of both comes twice).
    static std::vector<std::string> supportedMediaTypes();
    // The type of the file at `path`: its file type when that is supported, else its extension in
    // lower case (empty for an empty path).
    static std::string mediaTypeOfFileAtPath(const std::string& path);
    // The types whose object entry names the class, then those whose action entry does; each once.
    static std::vector<std::string> supportedMediaTypesForClass(const std::string& className);
    static plat::Value userObjectClassNamesForMediaType(const std::string& type);
    static plat::Value userActionClassNamesForMediaType(const std::string& type);
    static plat::Value userAnimationObjectClassNamesForMediaType(const std::string& type);
    // The path, or for a type listed in "UserSubpathesForMediaTypes" the media file inside it: the
    // first entry of the listed subfolder whose type is supported, else the joined path.
    static std::string fullPathForMediaPathMediaType(const std::string& path, const std::string& type);
    // Whether a media object of the class (any class when empty) can be made from the file: its
    // file type first, then its lower-cased extension.
    static bool canCreateMediaObjectOfClassWithPath(const std::string& className, const std::string& path);
    // The extension of a four-character file type ("MediaTypes" under "'XXXX'"); nothing for 0.
    // Linux has no registry of such types: the table alone answers.
    static std::optional<std::string> extensionForHFSType(uint32_t code);
    // A property list among the core's resources, read once and kept (null when missing).
    static plat::Value coreTableNamed(const std::string& name);

private:
    KXNewMediaAccessor() = default;
    // Makes the table at first use, then loads the built-in media into it.
    std::unordered_map<std::string, KXNewMedia*>& mediaMap();

    bool mapMade_ = false;
    std::unordered_map<std::string, KXNewMedia*> mediaMap_; // UID text -> item, not retained
    std::map<int64_t, std::vector<plat::Ref<KXUID>>> groupedUIDs_;
    std::vector<plat::Ref<KXNewMedia>> defaultMedia_;
};
