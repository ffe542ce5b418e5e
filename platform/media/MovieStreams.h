// The facts libavformat finds in a movie or sound file: the streams of files of every other
// container, and what the atoms of a QuickTime file leave unsaid. Private to platform/media.
//
// libavformat reads the bytes from memory only. It opens no other file or address: the
// QuickTime demuxer's data references are switched off, and every request to open something
// more (playlists, segments, references) is refused.
#pragma once

#include "platform/media/MovieInfo.h"

#include <cstdint>
#include <span>

namespace plat::moviestreams {

// Probing and stream analysis read at most this much.
inline constexpr int64_t kProbeBytes = 4 << 20;
inline constexpr int64_t kAnalyzeMicroseconds = 5'000'000;
// Packets read to count the samples of streams that do not say how many they hold.
inline constexpr int kMaxCountedPackets = 200'000;
// Sample times kept for all streams together.
inline constexpr size_t kMaxSampleTimes = 1'000'000;

// Fills `info` with one track per video ('vide') or audio ('soun') stream, in the time scale
// 600. False when libavformat does not recognise the bytes or finds no such stream.
bool readStreams(std::span<const uint8_t> bytes, MovieInfo& info);

// For a file whose atoms were read: the sample rates and channel counts that its sound
// descriptions recorded as 0, from the stream of the same track ID.
void fillSoundFacts(std::span<const uint8_t> bytes, MovieInfo& info);

// The data format libavformat's codec and codec tag stand for ('avc1', 'sowt', '.mp3'...);
// 0 for codecs without one. `codecID` is an AVCodecID, `codecTag` libavformat's tag (first
// character in the lowest byte).
FourCharCode dataFormatForCodec(int codecID, uint32_t codecTag);

} // namespace plat::moviestreams
