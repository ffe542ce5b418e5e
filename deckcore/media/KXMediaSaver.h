// Writes the media a stack uses into its package's "Resources" folder, as file wrappers: one
// file per item used, a PNG beside pictures that other platforms may not read, and in
// "MediaAccessor" one XML property list per item ("<file>.plist") with its stored form, the
// file's name under "mediaPath" and the number of uses under "storageRetainCount". Items no
// object or action of the stack uses are not written. The bytes of an item's file are read only
// when the tree is written.
//
// File names come from item names: lower case, made one plain name (KXNewMedia::
// plainFileNameForName), the type's extension added when there is none; a name taken already
// gets a free variant from the folder. So no item's name can fail a save or name a place outside
// the folder.
//
// Main thread only.
#pragma once

#include "platform/foundation/FileWrapper.h"

#include <optional>
#include <string>

class KXNode;

class KXMediaSaver {
public:
    // Counts the uses of every media item by the stack and its descendants (recounting the
    // registry's items from 0), then adds the used items to `resources`. False when a used UID
    // has no item, or a file or property list cannot be added; what was added stays.
    [[nodiscard]] static bool saveMediaForStackResourcesWrapper(KXNode* stack, plat::FileWrapper& resources);
    // The name an item's file is given in "Resources" before the folder makes it free.
    static std::string preferredFilenameForMedia(const std::optional<std::string>& name, const std::string& mediaType);
};
