// Movie headers ('moov') written again with a change: a cover picture in the metadata, or the
// alias data references of the tracks naming other files. Private to platform/media; the bytes
// are the header's payload as found in a file (trusted for nothing: atoms that do not fit end
// their level, as the atom reader has it).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace plat::movieheaders {

// Nesting followed at most.
inline constexpr int kMaxDepth = 16;

// Whether the header is QuickTime's compressed form ('cmov'), which is not written again.
bool holdsCompressedHeader(std::span<const uint8_t> moovPayload);
// The whole 'moov' atom with the PNG picture added as the cover: iTunes metadata ('covr' under
// udta/meta/ilst) or QuickTime metadata (a key "com.apple.quicktime.artwork" under meta/keys and
// its item under meta/ilst).
std::vector<uint8_t> withCoverPicture(std::span<const uint8_t> moovPayload, std::span<const uint8_t> png, bool iTunes);

struct ReferenceRewrite {
    std::set<std::string> used; // the files named by the rewritten references
    int referencingTracks = 0; // tracks with media in another file
    std::string failure;
};
// The whole 'moov' atom with every reference to another file replaced by an alias record that
// names the file given for its recorded path (keys: MovieDataReference::path). Nothing (with
// `failure`) when a reference is not an alias, or names no given file, or a table does not read.
std::optional<std::vector<uint8_t>> withReferencesTo(
    std::span<const uint8_t> moovPayload, const std::map<std::string, std::string>& paths, ReferenceRewrite& rewrite);

} // namespace plat::movieheaders
