// The paths recorded in a classic alias record, the form in which QuickTime movies name the files
// that hold their media ('alis' data references). Private to platform/media.
//
// A record (version 2) holds the target's volume and file names as Pascal strings in Mac OS
// Roman, the number of folder levels between the movie and the target, and tagged extended
// information: tag 2 the HFS path ("Volume:Folder:File"), tag 18 the POSIX path within its
// volume, tag 19 that volume's mount point. Nothing is resolved or opened here.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace plat::quicktime {

struct AliasPaths {
    // The target's absolute POSIX path: the recorded POSIX path (under the recorded mount point
    // when that is not "/"), else one built from the HFS path as its volume would be mounted
    // by name ("/Volumes/<volume>/<folders>/<file>"). Empty when the record names neither.
    std::string path;
    // The target relative to the folder of the file that holds the record ("clip.mov",
    // "../Media/clip.mov"), when the record gives the folder levels between them; else empty.
    std::string relativePath;
};

// Reads the record within its own length field and the bytes given, whichever is shorter;
// every length inside is bounded by the record. Bytes that are no record answer empty paths.
AliasPaths readAliasRecord(std::span<const uint8_t> record);

} // namespace plat::quicktime
