// Small QuickTime and MPEG-4 files written from a description, and atoms changed in files made
// elsewhere (by GStreamer's muxers): movie tests state the facts they need (brands, volume,
// tracks, sample descriptions, data references with alias records, the controller type)
// without sample files.
//
//   testsupport::MovieDescription movie;
//   movie.fileType = { "M4A ", 0, { "M4A ", "mp42" } };
//   movie.tracks.push_back(testsupport::TrackDescription::sound("mp4a", 48000, 2, 10));
//   testsupport::writeFileBytes(path, testsupport::movieBytes(movie));
//
// Written files are whole: every track's samples (zero bytes) lie in one 'mdat' that the chunk
// offsets point into, so demuxers open them; the samples decode to nothing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

using Bytes = std::vector<uint8_t>;

// A classic alias record (version 2) naming a file, as 'alis' data references hold it.
struct AliasRecordDescription {
    std::string posixPath; // extended information 18, left out when empty
    std::string mountPoint; // 19, the volume's mount point, left out when empty
    std::string hfsPath; // 2, "Volume:Folder:File", left out when empty
    std::string volumeName = "Macintosh HD";
    std::string fileName; // empty: the last part of the POSIX path
    // Folder levels from the record's own file and from the target up to the folder they share
    // (1 and 1 in one folder); -1: not recorded.
    int levelsFrom = -1;
    int levelsTo = -1;
    std::optional<uint16_t> recordedSize; // the record's length field when it should lie
};
Bytes aliasRecord(const AliasRecordDescription& alias);
// A record of a POSIX path alone (with the folder levels when given), as newer systems wrote.
AliasRecordDescription aliasTo(const std::string& posixPath, int levelsFrom = -1, int levelsTo = -1);

struct DataReferenceDescription {
    std::string type = "alis";
    bool selfReference = true;
    Bytes data; // after version and flags

    static DataReferenceDescription alias(const AliasRecordDescription& alias);
    static DataReferenceDescription url(const std::string& address);
};

struct SampleEntryDescription {
    std::string format = "png ";
    // Pictures ('vide' and other visual handlers); 0 × 0 takes the track's size.
    int depth = 24;
    int width = 0;
    int height = 0;
    // Sounds ('soun'): the description's version 0 or 1 holds the rate as 16.16, version 2 as a
    // double.
    double sampleRate = 0;
    int channels = 0;
    int soundVersion = 0;
    Bytes extensions; // atoms after the fields ('sinf', 'esds', ...)
};

struct EditDescription {
    int64_t duration = 0; // movie time scale
    int64_t mediaTime = 0; // media time scale; -1 for an empty edit
    double rate = 1;
};

struct TrackDescription {
    std::string handler = "vide"; // the media type
    uint32_t trackID = 0; // 0: the track's place in the movie, from 1
    bool enabled = true;
    double width = 0; // 'tkhd'; visual tracks only
    double height = 0;
    uint32_t timeScale = 600; // 'mdhd'
    std::vector<uint32_t> sampleDurations; // media time scale, one a sample ('stts')
    std::vector<int32_t> compositionOffsets; // 'ctts' when given, one a sample
    std::vector<EditDescription> edits; // 'elst' when given
    std::vector<SampleEntryDescription> descriptions { SampleEntryDescription {} };
    std::vector<DataReferenceDescription> dataReferences { DataReferenceDescription { "alis", true, {} } };
    uint32_t sampleSize = 4; // bytes of each sample in 'mdat'

    // `frames` pictures of `frameDuration` each (time scale 600).
    static TrackDescription video(const std::string& format, double width, double height, int frames = 4,
        uint32_t frameDuration = 60, int depth = 24);
    // `samples` sound samples of 1024 sample frames each, in the time scale of the rate.
    static TrackDescription sound(const std::string& format, double rate, int channels, int samples = 4);
    // A QuickTime music track (MIDI-like notes): handler and data format 'musi'.
    static TrackDescription music(int samples = 1);
};

struct FileTypeDescription {
    std::string majorBrand = "qt  ";
    uint32_t minorVersion = 0;
    std::vector<std::string> compatibleBrands; // none: a 16-byte 'ftyp'
};

struct MovieDescription {
    std::optional<FileTypeDescription> fileType; // none: no 'ftyp' (older QuickTime files)
    uint32_t timeScale = 600;
    std::optional<int64_t> duration; // none: the longest track
    int16_t volume = 256; // 8.8
    std::optional<std::string> controllerType; // the user data's 'ctyp'
    std::vector<TrackDescription> tracks;
};

// The file: 'ftyp', 'mdat', then 'moov'.
Bytes movieBytes(const MovieDescription& movie);

// Replaces the file's 'moov' atom by a compressed movie header, as QuickTime flattened movies:
// 'moov' holding 'cmov' with 'dcom' ('zlib') and 'cmvd' (the size inflated, then the old 'moov'
// atom deflated). `declaredSize` replaces the true size when given. False without a 'moov'.
bool compressMovieHeader(Bytes& file, std::optional<uint32_t> declaredSize = std::nullopt);

Bytes readFileBytes(const std::filesystem::path& path);
bool writeFileBytes(const std::filesystem::path& path, std::span<const uint8_t> bytes);

// MARK: Changing atoms of existing files. Each answers how many places it changed.

// Calls `change` with the payload (the bytes after the header) of every atom at `path`
// ("moov/trak/mdia/minf/stbl/stts"), in file order.
int patchAtoms(Bytes& file, std::string_view path, const std::function<void(std::span<uint8_t> payload)>& change);
// Calls `change` with each sample description (from its size field on) and its track's handler.
int patchSampleDescriptions(
    Bytes& file, const std::function<bool(std::string_view handler, std::span<uint8_t> entry)>& change);

int setMovieVolume(Bytes& file, int16_t volume);
int setMovieTimeScale(Bytes& file, uint32_t timeScale);
// Every picture description of 'vide' tracks.
int setVisualDepth(Bytes& file, int depth);
// Every sample description of format `from` (every one when `from` is empty).
int setDataFormat(Bytes& file, const std::string& from, const std::string& to);
int setHandlerType(Bytes& file, const std::string& from, const std::string& to);

// Changes that resize atoms: the atoms around the change grow or shrink with it, and the chunk
// offsets ('stco', 'co64') that point behind it move, so that a muxed file still plays.
// Replaces the file's 'ftyp' (or puts one first).
bool setFileType(Bytes& file, const FileTypeDescription& fileType);
// Sets the user data's 'ctyp' of the movie, adding the user data when there is none.
bool setControllerType(Bytes& file, const std::string& controllerType);
// A reference movie of a self-contained file: its 'ftyp' and 'moov' alone, with the data
// references of track i replaced by references[i] (the last one for the tracks after), so that
// the chunk offsets (unchanged) point into the file the reference names, which is meant to be
// `file` itself. Empty without a 'moov' or without references.
Bytes referenceMovie(std::span<const uint8_t> file, const std::vector<DataReferenceDescription>& references);

} // namespace testsupport
