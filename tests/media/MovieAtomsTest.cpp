// The atom reader of MovieInfo over files written atom by atom: every fact it hands out, sample
// times through composition offsets and edits, data references with alias records, and hostile
// files that must be read within bounds.
#include "platform/media/AliasRecord.h"
#include "platform/media/MovieInfo.h"
#include "platform/media/QuickTimeAtoms.h"
#include "tests/support/MovieAtomWriter.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using plat::fourCharCode;
using plat::MovieInfo;
using testsupport::Bytes;
using testsupport::MovieDescription;
using testsupport::TrackDescription;

namespace {

// Packs text known only at run time, as the reference types of the test cases are. Text shorter
// than four characters leaves zero bytes at the end, and characters past the fourth are dropped.
plat::FourCharCode code(const std::string& text)
{
    // One more than the four that are copied, so the array stays zero-terminated like the literals
    // given to fourCharCode.
    char characters[5] = {};
    std::memcpy(characters, text.data(), std::min<size_t>(text.size(), 4));
    return fourCharCode(characters);
}

// Fails the test without stopping it: a refused file yields an empty MovieInfo and the caller runs
// on. That is why the tests assert the number of tracks, or index with at(), before they look into
// one.
MovieInfo readOrFail(const Bytes& bytes)
{
    plat::Error error;
    std::optional<MovieInfo> info = MovieInfo::readBytes(bytes, &error);
    EXPECT_TRUE(info) << error.description();
    return info.value_or(MovieInfo {});
}

// Appends the value with its highest byte first, the byte order of atoms: 24 becomes 00 00 00 18
// in hexadecimal.
void put32(Bytes& out, uint32_t value)
{
    for (int i = 3; i >= 0; --i) out.push_back(uint8_t(value >> (8 * i)));
}
// Builds one atom from size, type and payload. A given size is written in place of the true one,
// which lets the hostile cases claim 1000 bytes for an atom of 16, or use the special sizes 0 and
// 1. The type needs at least four characters.
Bytes atom(const char* type, const Bytes& payload, std::optional<uint32_t> size = std::nullopt)
{
    Bytes out;
    // The size counts its own eight-byte header: a payload of four bytes makes an atom of 12.
    put32(out, size.value_or(uint32_t(8 + payload.size())));
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}
// Puts finished atoms one behind the other, as they lie at the top level of a file.
Bytes join(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

} // namespace

// Describes a movie, writes it and compares what the reader hands out. The picture track counts in
// the movie's own scale of 1000, so its times come back unchanged, while the sound track counts in
// 48000ths and its times must be converted.
TEST(MovieAtoms, AWrittenMovieReadsBackFactByFact)
{
    MovieDescription movie;
    movie.fileType = { "qt  ", 0x20050300, { "qt  ", "M4V " } };
    movie.timeScale = 1000;
    movie.volume = -20;
    movie.controllerType = "qtvr";
    // Three samples of 100 units each, which at a scale of 1000 last 300 and start at 0, 100 and
    // 200.
    TrackDescription picture = TrackDescription::video("png ", 320, 240, 3, 100, 32);
    picture.timeScale = 1000;
    picture.trackID = 7;
    movie.tracks.push_back(picture);
    movie.tracks.push_back(TrackDescription::sound("mp4a", 48000, 2, 5));
    TrackDescription hidden = TrackDescription::video("jpeg", 640, 480);
    hidden.enabled = false;
    movie.tracks.push_back(hidden);

    MovieInfo info = readOrFail(testsupport::movieBytes(movie));
    EXPECT_TRUE(info.isQuickTimeFile);
    // Eight bytes of header, four of brand, four of version and four for each of the two
    // compatible brands.
    EXPECT_EQ(info.fileTypeBoxSize, 24u);
    EXPECT_EQ(info.majorBrand, fourCharCode("qt  "));
    EXPECT_EQ(info.minorVersion, 0x20050300u);
    EXPECT_EQ(info.compatibleBrands, (std::vector { fourCharCode("qt  "), fourCharCode("M4V ") }));
    EXPECT_EQ(info.timeScale, 1000u);
    EXPECT_EQ(info.duration, 400); // the longest track: 4 × 1/10 s
    // Negative, so the field has to be read as a signed number.
    EXPECT_EQ(info.volume, -20);
    EXPECT_EQ(info.controllerType, fourCharCode("qtvr"));
    // The disabled picture track is larger but shows nothing.
    EXPECT_EQ(info.naturalSize, plat::Size(320, 240));
    ASSERT_EQ(info.tracks.size(), 3u);

    const plat::MovieTrack& video = info.tracks[0];
    EXPECT_EQ(video.trackID, 7u);
    EXPECT_EQ(video.mediaType, fourCharCode("vide"));
    EXPECT_TRUE(video.visual);
    EXPECT_TRUE(video.enabled);
    EXPECT_EQ(video.mediaTimeScale, 1000u);
    EXPECT_EQ(video.mediaDuration, 300);
    EXPECT_EQ(video.sampleCount, 3u);
    EXPECT_EQ(video.sampleTimes, (std::vector<int64_t> { 0, 100, 200 }));
    ASSERT_EQ(video.sampleDescriptions.size(), 1u);
    EXPECT_EQ(video.sampleDescriptions[0].dataFormat, fourCharCode("png "));
    EXPECT_EQ(video.sampleDescriptions[0].depth, 32);
    EXPECT_EQ(video.sampleDescriptions[0].width, 320);
    EXPECT_EQ(video.sampleDescriptions[0].height, 240);
    ASSERT_EQ(video.dataReferences.size(), 1u);
    EXPECT_EQ(video.dataReferences[0].type, fourCharCode("alis"));
    // An alias can still mean the movie file itself: the self-reference mark decides, not the type
    // of the reference.
    EXPECT_TRUE(video.dataReferences[0].selfReference);
    EXPECT_FALSE(video.isProtected);

    const plat::MovieTrack& sound = info.tracks[1];
    // No ID was set for this track. It reads 2, its position counted from 1, while the picture
    // track keeps the 7 it was given.
    EXPECT_EQ(sound.trackID, 2u);
    EXPECT_EQ(sound.mediaType, fourCharCode("soun"));
    EXPECT_FALSE(sound.visual);
    EXPECT_EQ(sound.mediaTimeScale, 48000u);
    EXPECT_EQ(sound.sampleCount, 5u);
    ASSERT_EQ(sound.sampleDescriptions.size(), 1u);
    EXPECT_EQ(sound.sampleDescriptions[0].dataFormat, fourCharCode("mp4a"));
    EXPECT_EQ(sound.sampleDescriptions[0].sampleRate, 48000);
    EXPECT_EQ(sound.sampleDescriptions[0].channels, 2);
    EXPECT_EQ(sound.sampleDescriptions[0].depth, 0);
    // 1024 sample frames at 48 kHz each, in milliseconds, rounded down.
    EXPECT_EQ(sound.sampleTimes, (std::vector<int64_t> { 0, 21, 42, 64, 85 }));

    // A disabled track is still listed and still counts as visual. It also sets the movie's
    // duration of 400, since the picture lasts 300 and the sound about 107; only the natural size
    // leaves it out.
    EXPECT_FALSE(info.tracks[2].enabled);
    EXPECT_TRUE(info.tracks[2].visual);
}

TEST(MovieAtoms, TheMoviesTheCoreTestsMakeReadAsDescribed)
{
    // A 16-byte 'ftyp' of a brand of its own, no compatible brands.
    MovieDescription bare;
    bare.fileType = { "XYZW", 1, {} };
    bare.tracks.push_back(TrackDescription::video("zzzz", 32, 32));
    MovieInfo info = readOrFail(testsupport::movieBytes(bare));
    EXPECT_EQ(info.fileTypeBoxSize, 16u);
    EXPECT_EQ(info.majorBrand, fourCharCode("XYZW"));
    EXPECT_TRUE(info.compatibleBrands.empty());
    EXPECT_EQ(info.tracks.at(0).sampleDescriptions.at(0).dataFormat, fourCharCode("zzzz"));

    // A music track beside a sound track; sound descriptions of versions 1 and 2.
    MovieDescription music;
    music.tracks.push_back(TrackDescription::music());
    music.tracks.push_back(TrackDescription::sound("twos", 22050, 1));
    music.tracks.back().descriptions[0].soundVersion = 1;
    music.tracks.push_back(TrackDescription::sound("lpcm", 96000, 6));
    // The version matters for 96000: the older layouts store the rate as 16.16 fixed point, whose
    // whole part ends at 65535.
    music.tracks.back().descriptions[0].soundVersion = 2;
    info = readOrFail(testsupport::movieBytes(music));
    // This movie describes no file type, so the size and the brand read 0, and the movie is
    // accepted all the same.
    EXPECT_EQ(info.fileTypeBoxSize, 0u);
    EXPECT_EQ(info.majorBrand, 0u);
    ASSERT_EQ(info.tracks.size(), 3u);
    EXPECT_EQ(info.tracks[0].mediaType, fourCharCode("musi"));
    EXPECT_FALSE(info.tracks[0].visual);
    EXPECT_EQ(info.tracks[0].sampleDescriptions.at(0).dataFormat, fourCharCode("musi"));
    EXPECT_EQ(info.tracks[1].sampleDescriptions.at(0).sampleRate, 22050);
    EXPECT_EQ(info.tracks[1].sampleDescriptions.at(0).channels, 1);
    EXPECT_EQ(info.tracks[2].sampleDescriptions.at(0).sampleRate, 96000);
    EXPECT_EQ(info.tracks[2].sampleDescriptions.at(0).channels, 6);
    // Without a visual track nothing gives the movie a size.
    EXPECT_EQ(info.naturalSize, plat::Size(0, 0));

    // Patched in place: the volume, a picture depth, a data format.
    MovieDescription two;
    two.tracks = { TrackDescription::video("png ", 16, 16), TrackDescription::video("jpeg", 16, 16) };
    Bytes bytes = testsupport::movieBytes(two);
    // These helpers change the bytes in place and answer how many places they changed: one movie
    // header, both picture descriptions, and the single description whose format is 'jpeg'.
    // Checking the counts makes sure that the values read back below come from the patched fields.
    EXPECT_EQ(testsupport::setMovieVolume(bytes, 300), 1);
    EXPECT_EQ(testsupport::setVisualDepth(bytes, 32), 2);
    EXPECT_EQ(testsupport::setDataFormat(bytes, "jpeg", "avc1"), 1);
    info = readOrFail(bytes);
    // In this 8.8 fixed-point field 256 is full volume; the louder 300 is handed out without
    // clamping.
    EXPECT_EQ(info.volume, 300);
    ASSERT_EQ(info.tracks.size(), 2u);
    EXPECT_EQ(info.tracks[0].sampleDescriptions.at(0).depth, 32);
    EXPECT_EQ(info.tracks[1].sampleDescriptions.at(0).depth, 32);
    EXPECT_EQ(info.tracks[1].sampleDescriptions.at(0).dataFormat, fourCharCode("avc1"));
}

// The same movie is read plain and with its header compressed, and the plain reading serves as the
// expected result. The damaged variants then each start from a fresh copy of the plain bytes.
TEST(MovieAtoms, CompressedMovieHeadersAreInflatedWithinTheBudget)
{
    MovieDescription movie;
    movie.fileType = { "qt  ", 0, { "qt  " } };
    movie.controllerType = "qtvr";
    movie.tracks = { TrackDescription::video("jpeg", 320, 240, 2), TrackDescription::sound("ima4", 22050, 1) };
    const Bytes plain = testsupport::movieBytes(movie);
    const MovieInfo expected = readOrFail(plain);

    Bytes compressed = plain;
    ASSERT_TRUE(testsupport::compressMovieHeader(compressed));
    MovieInfo info = readOrFail(compressed);
    EXPECT_EQ(info.controllerType, fourCharCode("qtvr"));
    EXPECT_EQ(info.naturalSize, expected.naturalSize);
    EXPECT_EQ(info.duration, expected.duration);
    ASSERT_EQ(info.tracks.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(info.tracks[i].mediaType, expected.tracks[i].mediaType);
        EXPECT_EQ(info.tracks[i].sampleTimes, expected.tracks[i].sampleTimes);
        EXPECT_EQ(
            info.tracks[i].sampleDescriptions.at(0).dataFormat, expected.tracks[i].sampleDescriptions.at(0).dataFormat);
    }

    // Declared sizes beyond the budget, too large and too small; damaged data.
    struct Case {
        const char* name;
        // The inflated size to record in the file; without a value compressMovieHeader chooses it.
        std::optional<uint32_t> declared;
        bool damage;
        // A value of 0 means that the movie header was given up although the file as a whole was
        // read.
        size_t tracks;
    };
    // One byte over kMaxMovieHeaderBytes is enough to have the header refused, however little the
    // data really inflates to. Twice the true size is accepted, because the compressed stream may
    // end before the declared size is reached.
    const Case cases[] = {
        { "beyond the budget", uint32_t(plat::quicktime::kMaxMovieHeaderBytes + 1), false, 0 },
        { "larger than inflated", uint32_t(plain.size() * 2), false, 2 },
        // The inflated 'moov' then runs past its bytes.
        { "smaller than inflated", uint32_t(plain.size() / 2), false, 0 },
        { "not deflated", std::nullopt, true, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes bytes = plain;
        ASSERT_TRUE(testsupport::compressMovieHeader(bytes, c.declared));
        if (c.damage) {
            // The byte to damage is found through its atom's type: the four type bytes and four
            // bytes of declared size come before the compressed stream. The low half of 0xFF is
            // 15, while deflate is method 8.
            const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
            bytes.at(text.find("cmvd") + 8) = 0xFF; // the zlib header's method
        }
        info = readOrFail(bytes);
        // The file type box lies outside the movie header, so it is known even where the header is
        // lost.
        EXPECT_TRUE(info.isQuickTimeFile);
        EXPECT_EQ(info.tracks.size(), c.tracks);
    }
}

// The first five handlers come with a width of 0, so nothing but the handler can make their tracks
// visual. The handler 'odd ' runs once with a width and once without, which shows the second way.
TEST(MovieAtoms, VisualTracksAreKnownByHandlerOrByASizeWithAPictureDescription)
{
    struct Case {
        const char* handler;
        // Serves as the height too.
        double width;
        bool visual;
    };
    const Case cases[] = {
        { "vide", 0, true },
        { "text", 0, true },
        { "qtvr", 0, true },
        { "sbtl", 0, true },
        { "tmcd", 0, false },
        // A handler of its own with pictures in the usual description.
        { "odd ", 64, true },
        { "odd ", 0, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.handler + std::string(" ") + std::to_string(c.width));
        MovieDescription movie;
        TrackDescription track = TrackDescription::video("raw ", c.width, c.width);
        track.handler = c.handler;
        if (std::string(c.handler) == "odd ") {
            // The writer lays pictures out for 'vide' only: copy such a description under
            // the other handler.
            movie.tracks = { track };
            movie.tracks[0].handler = "vide";
            Bytes bytes = testsupport::movieBytes(movie);
            // Only the handler type changes; the description keeps the picture layout it was
            // written with.
            testsupport::setHandlerType(bytes, "vide", c.handler);
            MovieInfo info = readOrFail(bytes);
            ASSERT_EQ(info.tracks.size(), 1u);
            EXPECT_EQ(info.tracks[0].visual, c.visual);
            if (c.visual) {
                // The depth the description was written with. Finding it under an unknown handler
                // shows that the description was read as one of pictures.
                EXPECT_EQ(info.tracks[0].sampleDescriptions.at(0).depth, 24);
                EXPECT_EQ(info.naturalSize, plat::Size(64, 64));
            }
            continue;
        }
        movie.tracks = { track };
        MovieInfo info = readOrFail(testsupport::movieBytes(movie));
        ASSERT_EQ(info.tracks.size(), 1u);
        EXPECT_EQ(info.tracks[0].visual, c.visual);
    }
}

// A sample's time is the sum of the durations before it plus its own offset. The expected lists
// hold these times sorted, without repeats, moved by a simple edit and counted in the movie's
// scale.
TEST(MovieAtoms, SampleTimesFollowCompositionOffsetsAndSimpleEdits)
{
    struct Case {
        const char* name;
        uint32_t movieScale;
        uint32_t mediaScale;
        std::vector<uint32_t> durations;
        std::vector<int32_t> offsets;
        // An edit gives its duration in movie units, its start in media units and, if wanted, a
        // rate. A start of -1 is an empty stretch.
        std::vector<testsupport::EditDescription> edits;
        std::vector<int64_t> times;
    };
    // In 'reordered' the decode times 0, 10, 20, 30 plus offsets give 10, 40, 20, 30, then sorted;
    // the usual edit takes 10 off each. 'media start' shows media 15 to 40: the sample from 10 is
    // already on screen and gets 0, those at 20 and 30 get 5 and 15. 'later start' puts 50 empty
    // units in front. 'shortened' ends at 20, so the sample starting there is left out. 'rescaled'
    // halves 0, 20, 40.
    const Case cases[] = {
        { "plain", 600, 600, { 10, 10, 20, 20 }, {}, {}, { 0, 10, 20, 40 } },
        { "rescaled", 600, 1200, { 20, 20, 40 }, {}, {}, { 0, 10, 20 } },
        // Decoded I P B B: shown I B B P.
        { "reordered", 600, 600, { 10, 10, 10, 10 }, { 10, 30, 0, 0 }, {}, { 10, 20, 30, 40 } },
        { "repeated times once", 600, 600, { 0, 10, 10 }, {}, {}, { 0, 10 } },
        { "later start", 600, 600, { 10, 10 }, {}, { { 50, -1 }, { 20, 0 } }, { 50, 60 } },
        { "media start", 600, 600, { 10, 10, 10, 10 }, {}, { { 25, 15 } }, { 0, 5, 15 } },
        { "shortened", 600, 600, { 10, 10, 10, 10 }, {}, { { 20, 0 } }, { 0, 10 } },
        { "reordered with the usual edit", 600, 600, { 10, 10, 10, 10 }, { 10, 30, 0, 0 }, { { 40, 10 } },
            { 0, 10, 20, 30 } },
        // Two pieces, or another rate: not followed, the media's own times stand.
        { "two pieces", 600, 600, { 10, 10 }, {}, { { 10, 0 }, { 10, 0 } }, { 0, 10 } },
        { "double speed", 600, 600, { 10, 10 }, {}, { { 10, 0, 2 } }, { 0, 10 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MovieDescription movie;
        movie.timeScale = c.movieScale;
        TrackDescription track = TrackDescription::video("png ", 8, 8);
        track.timeScale = c.mediaScale;
        track.sampleDurations = c.durations;
        track.compositionOffsets = c.offsets;
        track.edits = c.edits;
        movie.tracks = { track };
        MovieInfo info = readOrFail(testsupport::movieBytes(movie));
        ASSERT_EQ(info.tracks.size(), 1u);
        // The count is that of the stored samples, not of the times: 'repeated times once' has
        // three samples, at 0, 0 and 10, but lists two times.
        EXPECT_EQ(info.tracks[0].sampleCount, c.durations.size());
        EXPECT_EQ(info.tracks[0].sampleTimes, c.times);
    }
}

// Each reference stands before a self-referring 'rsrc' one, so the test also shows that the list
// goes on after a record that could not be read.
TEST(MovieAtoms, DataReferencesNameTheirFilesWithoutOpeningThem)
{
    using testsupport::AliasRecordDescription;
    using testsupport::DataReferenceDescription;
    struct Case {
        const char* name;
        DataReferenceDescription reference;
        // The absolute path or address; empty when the record yields none.
        const char* path;
        // The path as seen from the movie's folder; empty when the record's levels are unknown or
        // cannot be used.
        const char* relativePath;
    };
    // Builds an alias reference for one case. The levels count upwards to the common folder, first
    // from the movie and then from the target, and -1 stands for no known relation. A size
    // replaces the length the record states about itself, not the number of its bytes.
    auto alias = [](std::string posix, std::string mountPoint, std::string hfs, std::string volume, std::string file,
                     int from, int to, std::optional<uint16_t> size = std::nullopt) {
        AliasRecordDescription description = testsupport::aliasTo(posix, from, to);
        description.mountPoint = mountPoint;
        description.hfsPath = hfs;
        description.volumeName = volume;
        description.fileName = file;
        description.recordedSize = size;
        return DataReferenceDescription::alias(description);
    };
    // A relative path climbs one folder less than the first level says, then takes as many last
    // parts as the second: 2 and 2 turn /Users/ann/Media/clip.mov into ../Media/clip.mov. Parts
    // that do not exist or that climb themselves give none. HFS separates with colons, so a slash
    // within a name becomes a colon. A stated size of 160 is too short for 150 fixed bytes, a
    // 4-byte tag header and this path's 26 characters.
    const Case cases[] = {
        { "POSIX path, same folder", alias("/Users/ann/Movies/clip.mov", "", "", "Macintosh HD", "", 1, 1),
            "/Users/ann/Movies/clip.mov", "clip.mov" },
        { "POSIX path, a sibling folder", alias("/Users/ann/Media/clip.mov", "", "", "Macintosh HD", "", 2, 2),
            "/Users/ann/Media/clip.mov", "../Media/clip.mov" },
        { "POSIX path on a mounted volume", alias("/Media/clip.mov", "/Volumes/Disk", "", "Disk", "", -1, -1),
            "/Volumes/Disk/Media/clip.mov", "" },
        { "mount point that is no path", alias("/Media/clip.mov", "Disk", "", "Disk", "", -1, -1), "/Media/clip.mov",
            "" },
        { "last levels climbing", alias("/Users/ann/../clip.mov", "", "", "Disk", "", 1, 2), "/Users/ann/../clip.mov",
            "" },
        { "HFS path only", alias("", "", "Disk:Media:a/b.mov", "Disk", "a/b.mov", 1, 1), "/Volumes/Disk/Media/a:b.mov",
            "a:b.mov" },
        { "file name and levels only", alias("", "", "", "Disk", "clip.mov", 1, 1), "", "clip.mov" },
        { "levels beyond the path", alias("/clip.mov", "", "", "Disk", "", 1, 5), "/clip.mov", "" },
        { "record size past its bytes", alias("/Users/ann/Movies/clip.mov", "", "", "Disk", "", -1, -1, 4000),
            "/Users/ann/Movies/clip.mov", "" },
        // The record ends inside the POSIX path's tag.
        { "record size cutting a tag", alias("/Users/ann/Movies/clip.mov", "", "", "Disk", "", -1, -1, 160), "", "" },
        { "URL", DataReferenceDescription::url("http://example.com/clip.mov"), "http://example.com/clip.mov", "" },
        { "not a record", { "alis", false, Bytes(40, 0xFF) }, "", "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MovieDescription movie;
        movie.tracks = { TrackDescription::video("png ", 8, 8) };
        movie.tracks[0].dataReferences = { c.reference, { "rsrc", true, {} } };
        MovieInfo info = readOrFail(testsupport::movieBytes(movie));
        ASSERT_EQ(info.tracks.size(), 1u);
        ASSERT_EQ(info.tracks[0].dataReferences.size(), 2u);
        const plat::MovieDataReference& reference = info.tracks[0].dataReferences[0];
        EXPECT_EQ(reference.type, code(c.reference.type));
        EXPECT_FALSE(reference.selfReference);
        EXPECT_EQ(reference.path, c.path);
        EXPECT_EQ(reference.relativePath, c.relativePath);
        // The raw record is kept as it came, even when no path could be read from it.
        EXPECT_EQ(reference.data, c.reference.data);
        EXPECT_EQ(info.tracks[0].dataReferences[1].type, fourCharCode("rsrc"));
        EXPECT_TRUE(info.tracks[0].dataReferences[1].selfReference);
    }
}

// The formats 'drms' and 'encv' tell on their own. Two 'mp4a' tracks are told by their 'sinf' atom
// alone, and a third without one must stay unprotected.
TEST(MovieAtoms, ProtectedSamplesAreToldByFormatOrProtectionInformation)
{
    MovieDescription movie;
    movie.tracks = { TrackDescription::sound("drms", 44100, 2), TrackDescription::video("encv", 8, 8),
        TrackDescription::sound("mp4a", 44100, 2), TrackDescription::sound("mp4a", 44100, 2) };
    // 'sinf' after the sound fields, and inside a QuickTime 'wave' wrapper.
    movie.tracks[2].descriptions[0].extensions = atom("sinf", atom("frma", { 'm', 'p', '4', 'a' }));
    // An empty 'sinf' will do: its presence decides, not its content.
    movie.tracks[3].descriptions[0].extensions = atom("wave", atom("sinf", {}));
    // The counterpart: an extension of another type does not mark the track.
    TrackDescription clear = TrackDescription::sound("mp4a", 44100, 2);
    clear.descriptions[0].extensions = atom("esds", Bytes(20, 0));
    movie.tracks.push_back(clear);
    MovieInfo info = readOrFail(testsupport::movieBytes(movie));
    ASSERT_EQ(info.tracks.size(), 5u);
    for (size_t i = 0; i < 4; ++i) EXPECT_TRUE(info.tracks[i].isProtected) << i;
    EXPECT_FALSE(info.tracks[4].isProtected);
}

// A damaged movie header is no failed read. A result is expected in every case, and the damage
// shows as missing tracks, times or lists.
TEST(MovieAtoms, HostileFilesAreReadWithinBoundsOrRefused)
{
    MovieDescription one;
    one.tracks = { TrackDescription::video("png ", 8, 8, 3) };
    const Bytes good = testsupport::movieBytes(one);
    const Bytes ftyp = atom("ftyp", { 'q', 't', ' ', ' ', 0, 0, 0, 0 });

    // Copies the good movie and writes one 32-bit value, highest byte first, at an offset into the
    // payload of the atom at the path. The good bytes stay untouched, so no case builds on
    // another.
    auto patched = [&](const char* path, size_t offset, uint32_t value) {
        Bytes bytes = good;
        testsupport::patchAtoms(bytes, path, [&](std::span<uint8_t> p) {
            for (int i = 0; i < 4; ++i) p[offset + size_t(i)] = uint8_t(value >> (24 - 8 * i));
        });
        return bytes;
    };
    // Built from the inside out: an empty 'skip' wrapped 200 times in 'wave', the wrapper in which
    // protection information can lie. The track around it must still read normally.
    Bytes deep = atom("skip", {});
    for (int i = 0; i < 200; ++i) deep = atom("wave", deep);
    MovieDescription wrapped;
    wrapped.tracks = { TrackDescription::sound("mp4a", 8000, 1) };
    wrapped.tracks[0].descriptions[0].extensions = deep;
    Bytes moovPayload;
    Bytes goodCopy = good;
    // The patching helper only reads here: the callback copies out the payload of 'moov'. It works
    // on a copy because it takes bytes that it may change.
    testsupport::patchAtoms(goodCopy, "moov", [&](std::span<uint8_t> p) { moovPayload.assign(p.begin(), p.end()); });
    // A size field of 1 says that a 64-bit size follows the type.
    Bytes bigHeader = join({ ftyp, atom("moov", {}, 1) });
    // Appends 2^40 as 00 00 01 00 00 00 00 00, far more than the file holds.
    for (uint64_t size = uint64_t(1) << 40, i = 0; i < 8; ++i) bigHeader.push_back(uint8_t(size >> (56 - 8 * i)));

    struct Case {
        const char* name;
        Bytes bytes;
        size_t tracks;
        uint64_t samples; // of the first track
        size_t times; // of the first track
    };
    // Offsets count from the start of the payload, where four bytes of version and flags come
    // first. In 'stts' the entry count is at 4 and the first entry's sample count at 8; in 'mdhd'
    // and 'mvhd' two dates stand before the time scale at 12. Losing the time table or the media's
    // scale costs the times, but the sample count of 3 stands. A size of 0 is legal for the last
    // atom and reaches to the end of the file.
    const Case cases[] = {
        { "as written", good, 1, 3, 3 },
        { "'moov' past the end", join({ ftyp, atom("moov", Bytes(8, 0), 1000) }), 0, 0, 0 },
        { "'moov' of size 0 to the end", join({ ftyp, atom("moov", moovPayload, 0) }), 1, 3, 3 },
        { "64-bit size past the end", bigHeader, 0, 0, 0 },
        { "size smaller than a header", join({ ftyp, atom("moov", Bytes(16, 0), 4) }), 0, 0, 0 },
        { "every time-to-sample count", patched("moov/trak/mdia/minf/stbl/stts", 4, 0xFFFFFFFF), 1, 3, 0 },
        { "samples beyond the budget", patched("moov/trak/mdia/minf/stbl/stts", 8, 2'000'000), 1, 3, 0 },
        { "every description", patched("moov/trak/mdia/minf/stbl/stsd", 4, 0xFFFFFFFF), 1, 3, 3 },
        { "every data reference", patched("moov/trak/mdia/minf/dinf/dref", 4, 0xFFFFFFFF), 1, 3, 3 },
        { "every size", patched("moov/trak/mdia/minf/stbl/stsz", 4, 0), 1, 3, 3 },
        { "media time scale 0", patched("moov/trak/mdia/mdhd", 12, 0), 1, 3, 0 },
        { "movie time scale 0", patched("moov/mvhd", 12, 0), 1, 3, 3 },
        { "wrappers nested 200 deep", testsupport::movieBytes(wrapped), 1, 4, 4 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MovieInfo info = readOrFail(c.bytes);
        EXPECT_TRUE(info.isQuickTimeFile);
        ASSERT_EQ(info.tracks.size(), c.tracks);
        // Holds even where no movie header could be read, so a caller may divide by the scale.
        EXPECT_GT(info.timeScale, 0u);
        if (!c.tracks) continue;
        EXPECT_EQ(info.tracks[0].sampleCount, c.samples);
        EXPECT_EQ(info.tracks[0].sampleTimes.size(), c.times);
    }

    // A count of 2^32 entries in a small box is refused: nothing is listed.
    MovieInfo info = readOrFail(patched("moov/trak/mdia/minf/stbl/stsd", 4, 0xFFFFFFFF));
    EXPECT_TRUE(info.tracks.at(0).sampleDescriptions.empty());
    info = readOrFail(patched("moov/trak/mdia/minf/dinf/dref", 4, 0xFFFFFFFF));
    EXPECT_TRUE(info.tracks.at(0).dataReferences.empty());
    // The movie counts in 600ths when it records a time scale of 0.
    info = readOrFail(patched("moov/mvhd", 12, 0));
    EXPECT_EQ(info.timeScale, 600u);
}

TEST(MovieAtoms, AliasRecordsAreReadWithinTheirBytes)
{
    const std::string target = "/Users/ann/clip.mov";
    // Three levels up from the movie and one from the target: two climbs, then the last part of
    // the path.
    Bytes record = testsupport::aliasRecord(testsupport::aliasTo(target, 3, 1));
    auto paths = plat::quicktime::readAliasRecord(record);
    EXPECT_EQ(paths.path, target);
    EXPECT_EQ(paths.relativePath, "../../clip.mov");
    // Every prefix of the record reads without reading past it.
    for (size_t length = 0; length < record.size(); ++length) {
        // Each prefix is a vector of its own, so a read past its length would leave the buffer
        // instead of finding the rest of the record.
        Bytes prefix(record.begin(), record.begin() + long(length));
        paths = plat::quicktime::readAliasRecord(prefix);
        // The fixed part, the tag's header, the path.
        if (length < 150 + 4 + target.size()) {
            // For this target of 19 characters the path is complete from 173 bytes on; shorter
            // records must give none rather than a piece of it.
            EXPECT_TRUE(paths.path.empty()) << length;
        }
    }
    // Another version is not read.
    record[7] = 3;
    // Byte 7 is the low byte of the 16-bit version, which follows four bytes of user type and two
    // of size. The rest of the record is intact, so the version alone keeps it from being read.
    EXPECT_TRUE(plat::quicktime::readAliasRecord(record).path.empty());
}
