// What a movie or sound file holds, read without playing it: its tracks with their media types,
// sample descriptions (data formats, depths, sample rates), sample counts and times, data
// references, and the container's brands, time scale, volume and controller type.
//
// QuickTime and MPEG-4 files (ISO base media) are read by our own atom reader, which hands out
// what no library does ('mvhd' time scale and volume, the 'ctyp' user-data item, 'dref' entries
// with their alias records, track enabled flags); libavformat fills in what it decodes better
// (sample rates, codec parameters, streams of every other container). Files of other containers
// get the time scale 600, as QuickTime gave imported files.
//
// Opening never follows a data reference to another file: references are listed, not resolved.
// Hostile files answer an error or facts of 0, within fixed budgets (nesting depth, entries
// read, sample times kept).
//
//   plat::Error error;
//   if (auto info = plat::MovieInfo::read("/tmp/clip.mov", &error))
//       for (const auto& track : info->tracks) ...
#pragma once

#include "platform/foundation/Error.h"
#include "platform/runtime/Geometry.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace plat {

// A four-character code as a number, its first character in the most significant byte
// ('vide' = 0x76696465).
using FourCharCode = uint32_t;
constexpr FourCharCode fourCharCode(const char (&text)[5])
{
    return (FourCharCode(uint8_t(text[0])) << 24) | (FourCharCode(uint8_t(text[1])) << 16)
        | (FourCharCode(uint8_t(text[2])) << 8) | FourCharCode(uint8_t(text[3]));
}
// The four characters of a code, first character first ("avc1"); bytes that are no printable
// ASCII are kept as they are.
std::string fourCharCodeString(FourCharCode code);

// One sample description of a track ('stsd' entry, or a stream's codec for other containers).
struct MovieSampleDescription {
    FourCharCode dataFormat = 0; // 'png ', 'avc1', 'jpeg', 'mp4a', 'twos', 'gif ', 'musi', ...
    int depth = 0; // visual descriptions: bits a pixel as recorded (24, 32); 0 for sound
    double sampleRate = 0; // sound descriptions: samples a second
    int channels = 0; // sound descriptions
    int width = 0; // visual descriptions: the coded picture size
    int height = 0;
};

// One data reference of a track's media ('dref' entry).
struct MovieDataReference {
    FourCharCode type = 0; // 'alis', 'url ', 'rsrc', ...
    bool selfReference = false; // flag bit 0: the data are in the movie's own file
    // For an alias record: the target's absolute POSIX path as recorded, and its path relative
    // to the movie's folder when the record holds the relative path information (empty when
    // not); for 'url ': the URL text. Empty when the record cannot be read.
    std::string path;
    std::string relativePath;
    std::vector<uint8_t> data; // the entry's bytes after its version and flags
};

struct MovieTrack {
    uint32_t trackID = 0;
    FourCharCode mediaType = 0; // the media handler's type: 'vide', 'soun', 'musi', 'MPEG', ...
    bool enabled = true; // 'tkhd' flag bit 0
    bool visual = false; // the track shows pictures (the visual characteristic)
    uint32_t mediaTimeScale = 0;
    int64_t mediaDuration = 0; // in the media's time scale
    std::vector<MovieSampleDescription> sampleDescriptions;
    uint64_t sampleCount = 0;
    // Start times of the samples in the movie's time scale, in display order, each once; empty
    // when the track has more samples than the reader keeps (then only `sampleCount` counts).
    std::vector<int64_t> sampleTimes;
    std::vector<MovieDataReference> dataReferences;
    bool isProtected = false; // encrypted or rights-managed samples ('drms', 'enca', 'encv', 'sinf')
};

struct MovieInfo {
    // An ISO base media file (QuickTime or MPEG-4): the facts below come from its atoms.
    bool isQuickTimeFile = false;
    // 'ftyp': the size of the box as read (0 without one), major brand, minor version and the
    // compatible brands in file order.
    uint32_t fileTypeBoxSize = 0;
    FourCharCode majorBrand = 0;
    uint32_t minorVersion = 0;
    std::vector<FourCharCode> compatibleBrands;
    uint32_t timeScale = 600; // 'mvhd'; 600 for other containers and for a recorded 0
    int64_t duration = 0; // in `timeScale` units
    int16_t volume = 256; // 'mvhd', 8.8 fixed point as recorded (256: full)
    FourCharCode controllerType = fourCharCode("????"); // the user data's 'ctyp' item
    Size naturalSize; // the picture size of the movie box (0 × 0 without pictures)
    std::vector<MovieTrack> tracks;

    // Reads a file (a path or a "file://" URI). Nothing (with `error`) when the file cannot be
    // read or holds nothing libavformat or the atom reader recognises.
    static std::optional<MovieInfo> read(const std::string& location, Error* error = nullptr);
    // The same over bytes in memory (what a fuzzer feeds).
    static std::optional<MovieInfo> readBytes(std::span<const uint8_t> bytes, Error* error = nullptr);

    double durationSeconds() const { return timeScale ? double(duration) / timeScale : 0; }
};

// Whether GStreamer's registry holds a decoder for the data format of a video (`isVideo`) or
// sound sample description, as the movie player would build it.
bool movieDecoderExists(FourCharCode dataFormat, bool isVideo);

} // namespace plat
