// The data form of a stack package: the package folder as one zip archive in memory, every
// entry stored, whose first two bytes are "KX" in place of "PK" (so it begins "KX" 3 4). The
// document writes packages as plain data through it and reads them back.
//
//   std::optional<plat::Data> bytes = KXZipArchiver::dataZipForFileWrapper(package);
//   plat::Ref<plat::FileWrapper> folder = KXZipArchiver::fileWrapperForDataZip(*bytes);
//
// Both directions run in memory through `KXZipWrapper`: no tool is started, nothing is written
// to the disk (but entries above 10 MB read back, which go to temporary files), and no link is
// ever followed. Packing leaves symbolic links out, so a package cannot carry what a link points
// to; reading makes no links, and entries whose names would leave the folder refuse the form.
//
// As with the package's zip form, empty files are not carried: packed, they leave no
// central-directory record, and read, they are left out.
#pragma once

#include "platform/foundation/FileWrapper.h"

#include <optional>
#include <string>

class KXZipArchiver {
public:
    KXZipArchiver() = delete;

    static std::string zipExtension() { return "zip"; }
    // "-" and a new UID string, for names that must not meet.
    static std::string uniqueStringSuffix();

    // The data form of a folder wrapper; nothing for a null wrapper, a wrapper that is no
    // folder, a folder with nothing to pack, or one that cannot be written (a lazily read folder
    // that can no longer be listed, a file that cannot be read).
    static std::optional<plat::Data> dataZipForFileWrapper(const plat::FileWrapper* wrapper);

    // The folder the data form holds, with every file's bytes at hand; null for fewer than 22
    // bytes, bytes that do not begin with a local header ("KX" or "PK", then 3 4), an archive
    // without an end record, and an archive whose directory lists an entry that cannot be read
    // whole (cut or damaged data, names leaving the folder). A damaged package is refused, never
    // read in part.
    static plat::Ref<plat::FileWrapper> fileWrapperForDataZip(const plat::Data& data);
};
