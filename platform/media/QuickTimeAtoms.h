// Our reader of QuickTime and MPEG-4 files (ISO base media): the facts of a MovieInfo that come
// from the movie's atoms. Private to platform/media.
//
// The reader trusts nothing in the file. An atom whose size runs past its parent ends the
// reading of that level (what came before it stands); a size of 0 reaches to the end of the
// parent; 64-bit sizes are read. Every table's entry count must fit the bytes of its atom, or
// the table is ignored, and the entries read in all, the tracks and the sample times kept are
// limited. Data references are listed, never followed.
#pragma once

#include "platform/media/MovieInfo.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace plat::quicktime {

// Atoms are read this many levels deep at most (the movie's own structure needs nine).
inline constexpr int kMaxAtomDepth = 16;
// Table entries (time-to-sample, composition offsets, edits, descriptions, references, brands)
// read in one file.
inline constexpr size_t kMaxEntries = 4'000'000;
inline constexpr size_t kMaxTracks = 1024;
// A compressed movie header ('cmov', deflated) is inflated up to this size.
inline constexpr size_t kMaxMovieHeaderBytes = size_t(16) << 20;
// Sample start times kept for one track, and for all tracks of a file together.
inline constexpr uint64_t kMaxSampleTimesPerTrack = 1'000'000;
inline constexpr uint64_t kMaxSampleTimes = 4'000'000;

// Whether the bytes begin as an ISO base media file: with an atom of a type such files begin
// with ('ftyp', 'moov', 'mdat', 'wide', 'free', 'skip', ...).
bool looksLikeQuickTimeFile(std::span<const uint8_t> bytes);

// Reads the atoms into `info`: 'ftyp', the first 'moov' ('mvhd', the user data's 'ctyp', the
// tracks; inflated first when compressed) and the natural size. False (with `info` untouched) when the bytes do not
// look like such a file.
bool readQuickTimeAtoms(std::span<const uint8_t> bytes, MovieInfo& info);

// Whether a track of this media type shows pictures whatever its sample descriptions hold.
bool isVisualMediaType(FourCharCode mediaType);

} // namespace plat::quicktime
