// Reads the media of a package's "Resources" folder back into media items: each property list
// of "MediaAccessor" that names a file of the folder gives an item of that file's bytes (or the
// registered item of its UID, when the UIDs are kept and one is registered). The registry reads
// the application's built-in media through it.
//
// A package is outside input: loading never fails as a whole, and an entry it cannot use
// (not a property-list dictionary, no readable "uid", a "mediaPath" that is not one plain file
// name, a file that is not there) is passed over and reported. Entries are found by name among
// the folder's own children only, never by a path.
//
// Main thread only.
#pragma once

#include "deckcore/media/KXNewMedia.h"
#include "platform/foundation/FileWrapper.h"
#include "platform/ui/Pasteboard.h"

#include <string>
#include <vector>

// The types that carry one media item each on the pasteboard begin with this, followed by the
// item's UID text; each holds a dictionary of "mediaData", "mediaType" and "mediaName".
inline constexpr const char* KXMediaInfoPasteboardTypePrefix = "KXMediaInfo_";

class KXMediaLoader {
public:
    // The items of `resources`. With `loadUIDs` false every item gets a new UID (a copy that
    // never meets the items already open). `filenamesMapping` maps stored file names to the
    // names the package reader gave the files. Each entry passed over adds a line to `problems`
    // (and to the log).
    static std::vector<plat::Ref<KXNewMedia>> loadResourcesWrapper(const plat::FileWrapper& resources,
        bool loadUIDs = true, const plat::Dictionary* filenamesMapping = nullptr,
        std::vector<std::string>* problems = nullptr);
    // The bytes of a regular file wrapper (empty for anything else).
    static plat::Data dataFromFileWrapper(const plat::FileWrapper& wrapper);
    // The items of the pasteboard's "KXMediaInfo_" types, in the order of the types: a new item
    // of the bytes under the type's UID (a new UID when the rest of the type is none), unless
    // an item of that UID is registered already. A type whose contents are not such a
    // dictionary (bytes, a type that could name no file, an optional name) is passed over.
    static std::vector<plat::Ref<KXNewMedia>> forceLoadMediasFromPasteboard(plat::Pasteboard* pasteboard);
    // The built-in media of a "MediaAccessor" folder on disk (the folder of "Resources" is read).
    static std::vector<plat::Ref<KXNewMedia>> loadBuiltInMediaFolder(const std::string& mediaAccessorFolder);
};
