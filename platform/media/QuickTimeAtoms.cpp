/*
 * Turns the atoms of a QuickTime or MPEG-4 file held in memory into a MovieInfo.
 * readQuickTimeAtoms checks the first atom, then a one-use AtomReader walks down from the file
 * level to 'moov', its tracks and their sample tables, each level through forEachAtom. Tracks are
 * gathered as TrackAtoms, whose spans point into the file or the inflated header, and finishTrack
 * works on them only after the whole 'moov' has been walked, because it needs the movie's time
 * scale. Limits on table entries and sample times are shared by all tracks of the file, so earlier
 * tables can use up what later ones would need.
 */
#include "platform/media/QuickTimeAtoms.h"

#include "platform/media/AliasRecord.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <optional>
#include <vector>
#include <zlib.h>

namespace plat::quicktime {

namespace {

using Bytes = std::span<const uint8_t>;

// The big-endian readers do not check bounds: the caller must have made sure that `at` plus the
// width read lies within `b`.
uint16_t be16(Bytes b, size_t at) { return uint16_t(b[at] << 8 | b[at + 1]); }
uint32_t be32(Bytes b, size_t at)
{
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | uint32_t(b[at + 3]);
}
uint64_t be64(Bytes b, size_t at) { return uint64_t(be32(b, at)) << 32 | be32(b, at + 4); }

// 64-bit durations are unsigned in the file but signed in MovieInfo; a value of 2^63 or more
// becomes the largest int64 instead of turning negative.
int64_t clampToInt64(uint64_t value)
{
    return value > uint64_t(std::numeric_limits<int64_t>::max()) ? std::numeric_limits<int64_t>::max() : int64_t(value);
}

// `value` units of 1/`from` seconds in units of 1/`to` seconds, rounded down, within int64.
int64_t rescale(int64_t value, uint32_t to, uint32_t from)
{
    // 128 bits hold any int64 times a 32-bit scale, so the product cannot overflow. `from` must
    // not be 0; finishTrack returns before calling when the media time scale is 0.
    __int128 scaled = __int128(value) * to;
    __int128 quotient = scaled / from;
    // Division truncates towards zero, so a negative result with a remainder goes one lower: -1
    // from scale 1000 to 600 is -600/1000, truncated to 0, then -1. Times just before an edit thus
    // stay negative, which finishTrack tests for.
    if (scaled % from != 0 && scaled < 0) --quotient;
    if (quotient > std::numeric_limits<int64_t>::max()) return std::numeric_limits<int64_t>::max();
    if (quotient < std::numeric_limits<int64_t>::min()) return std::numeric_limits<int64_t>::min();
    return int64_t(quotient);
}

// One atom: its type, its size as read (header included) and the bytes after its header.
struct Atom {
    FourCharCode type = 0;
    uint64_t size = 0;
    Bytes payload;
};

// Visits the atoms of one level in order, until the level ends, an atom does not fit in it, or
// `visit` answers false. A size of 0 reaches to the end of the level; a size of 1 is followed
// by the 64-bit size.
template <typename Visit> void forEachAtom(Bytes level, Visit&& visit)
{
    size_t at = 0;
    // `at` never passes the end of the level, since each step is checked against what remains, so
    // this subtraction cannot wrap. Fewer than 8 bytes left cannot hold a header and are ignored.
    while (level.size() - at >= 8) {
        uint64_t size = be32(level, at);
        const FourCharCode type = be32(level, at + 4);
        size_t header = 8;
        if (size == 1) {
            if (level.size() - at < 16) return;
            size = be64(level, at + 8);
            header = 16;
        } else if (size == 0) {
            size = level.size() - at;
        }
        // The lower bound makes every step advance by at least 8 bytes, which ends the loop, and
        // keeps the payload length from wrapping below zero. Sizes 2 to 7 stop the level here. The
        // comparison is made in 64 bits, before the casts to size_t.
        if (size < header || size > level.size() - at) return;
        if (!visit(Atom { type, size, level.subspan(at + header, size_t(size) - header) })) return;
        at += size_t(size);
    }
}

// The atom returned is a view: its payload points into `level` and lives no longer than those
// bytes.
std::optional<Atom> firstAtom(Bytes level, FourCharCode type)
{
    std::optional<Atom> found;
    forEachAtom(level, [&](const Atom& atom) {
        if (atom.type != type) return true;
        found = atom;
        return false;
    });
    return found;
}

bool isOneOf(FourCharCode code, std::initializer_list<FourCharCode> codes)
{
    return std::find(codes.begin(), codes.end(), code) != codes.end();
}

// Searches one level and goes down into 'wave' atoms only; a match inside any other container is
// not found. The depth limit bounds the recursion on nested 'wave' atoms.
bool containsAtom(Bytes level, FourCharCode type, int depth)
{
    if (depth > kMaxAtomDepth) return false;
    bool found = false;
    forEachAtom(level, [&](const Atom& atom) {
        // QuickTime sound descriptions wrap their codec atoms in 'wave'.
        found = atom.type == type || (atom.type == fourCharCode("wave") && containsAtom(atom.payload, type, depth + 1));
        // Stopping at the first match is also what keeps the answer: the next atom would overwrite
        // `found`.
        return !found;
    });
    return found;
}

// The entries of a table atom (version and flags, a 32-bit count at `countOffset`, then
// entries of `entrySize` bytes): empty when the count does not fit the atom's bytes.
Bytes tableEntries(Bytes payload, size_t countOffset, size_t entrySize, uint32_t* count)
{
    *count = 0;
    if (payload.size() < countOffset + 4) return {};
    const uint64_t recorded = be32(payload, countOffset);
    const size_t room = payload.size() - countOffset - 4;
    // Dividing the room avoids a product that could overflow. With 'elst' entries of 12 bytes and
    // a 32-byte payload, 24 bytes remain after the count, so at most 2 entries are accepted.
    if (recorded > room / entrySize) return {};
    *count = uint32_t(recorded);
    // Bytes behind the last counted entry are cut off, so the span returned is exactly count times
    // entrySize long and callers can index it by the count alone.
    return payload.subspan(countOffset + 4, size_t(recorded) * entrySize);
}

constexpr FourCharCode kEmptyEditTime = 0xFFFFFFFF; // an edit of media time -1 shows nothing

struct Edit {
    uint64_t duration = 0; // movie time scale
    int64_t mediaTime = 0; // media time scale; -1: an empty edit
    uint32_t rate = 0x10000; // 16.16
};

// What the reader gathers of one track before the movie's time scale is known.
struct TrackAtoms {
    // Only this part is moved into MovieInfo; the other fields serve finishTrack and readMovie and
    // are then dropped.
    MovieTrack track;
    double width = 0, height = 0; // 'tkhd', the track's natural size
    bool visualDescription = false;
    Bytes timeToSample; // 'stts' entries
    uint32_t timeToSampleCount = 0;
    Bytes compositionOffsets; // 'ctts' entries
    uint32_t compositionOffsetCount = 0;
    std::vector<Edit> edits;
    // Unset when no usable size table was read, which differs from a table that records 0 samples:
    // only the unset case falls back to the 'stts' total.
    std::optional<uint64_t> sizeTableCount; // 'stsz' or 'stz2'
};

// Holds the state of reading one file: the inflated header and the two remaining allowances. None
// of them is reset, so each file needs a new reader.
class AtomReader {
public:
    void read(Bytes file, MovieInfo& info)
    {
        bool movieRead = false;
        forEachAtom(file, [&](const Atom& atom) {
            // An atom's size is at least 8 here, so a non-zero fileTypeBoxSize marks 'ftyp' as
            // read and later ones are skipped. Likewise only the first 'moov' counts, even if it
            // yields nothing.
            if (atom.type == fourCharCode("ftyp") && info.fileTypeBoxSize == 0)
                readFileType(atom, info);
            else if (atom.type == fourCharCode("moov") && !movieRead) {
                readMovie(atom.payload, info);
                movieRead = true;
            }
            return true;
        });
    }

private:
    // Takes all the entries or none. A refused table leaves the allowance as it was, so a smaller
    // one later can still be read.
    bool take(uint64_t entries)
    {
        if (entries > entries_) return false;
        entries_ -= size_t(entries);
        return true;
    }

    void readFileType(const Atom& atom, MovieInfo& info)
    {
        info.fileTypeBoxSize = uint32_t(std::min<uint64_t>(atom.size, std::numeric_limits<uint32_t>::max()));
        Bytes p = atom.payload;
        if (p.size() >= 4) info.majorBrand = be32(p, 0);
        if (p.size() >= 8) info.minorVersion = be32(p, 4);
        // Brands fill the payload after the major brand and minor version, 4 bytes each: a 20-byte
        // payload gives (20 - 8) / 4 = 3. Odd bytes at the end are ignored.
        const size_t brands = p.size() >= 8 ? (p.size() - 8) / 4 : 0;
        if (!take(brands)) return;
        for (size_t i = 0; i < brands; ++i) info.compatibleBrands.push_back(be32(p, 8 + 4 * i));
    }

    void readMovie(Bytes moov, MovieInfo& info)
    {
        // QuickTime compressed the movie header of flattened movies: the whole 'moov' atom
        // deflated inside 'cmov'. Its content is read once, not inflated again.
        if (auto compressed = firstAtom(moov, fourCharCode("cmov")); compressed && inflated_.empty()) {
            // A compressed header replaces the outer 'moov' altogether: whether or not it
            // inflates, nothing else in the outer atom is read.
            if (!inflateMovie(compressed->payload)) return;
            // The inflated bytes hold a complete 'moov' atom with its own header, hence the search
            // for it. In this second call inflated_ is no longer empty, so a 'cmov' nested inside
            // is not followed.
            if (auto movie = firstAtom(inflated_, fourCharCode("moov"))) readMovie(movie->payload, info);
            return;
        }
        // Stays 600 when 'mvhd' is absent or too short, since readMovieHeader writes it only after
        // its size check.
        uint32_t recordedTimeScale = 600;
        std::vector<TrackAtoms> tracks;
        forEachAtom(moov, [&](const Atom& atom) {
            if (atom.type == fourCharCode("mvhd"))
                readMovieHeader(atom.payload, info, recordedTimeScale);
            else if (atom.type == fourCharCode("udta")) {
                if (auto type = firstAtom(atom.payload, fourCharCode("ctyp")); type && type->payload.size() >= 4)
                    info.controllerType = be32(type->payload, 0);
            } else if (atom.type == fourCharCode("trak") && tracks.size() < kMaxTracks) {
                tracks.emplace_back();
                readTrack(atom.payload, tracks.back());
            }
            return true;
        });
        // A recorded time scale of 0 would divide every time by zero: such a movie counts in
        // QuickTime's default units.
        info.timeScale = recordedTimeScale ? recordedTimeScale : 600;
        // 'mvhd' may stand after the tracks, so this second pass waits for the end of the walk.
        // Tracks draw on the shared sample-time allowance in file order.
        for (TrackAtoms& atoms : tracks) {
            finishTrack(atoms, info.timeScale);
            // finishTrack has just set `visual`, so this test must follow it. Width and height
            // take their maximum separately: enabled tracks of 320x240 and 160x480 give 320x480.
            if (atoms.track.visual && atoms.track.enabled) {
                info.naturalSize.width = std::max(info.naturalSize.width, atoms.width);
                info.naturalSize.height = std::max(info.naturalSize.height, atoms.height);
            }
            info.tracks.push_back(std::move(atoms.track));
        }
    }

    // 'cmov' holds 'dcom' (the method: 'zlib') and 'cmvd' (the size of the header when
    // inflated, then the deflated bytes).
    bool inflateMovie(Bytes cmov)
    {
        auto method = firstAtom(cmov, fourCharCode("dcom"));
        auto data = firstAtom(cmov, fourCharCode("cmvd"));
        if (!method || method->payload.size() < 4 || be32(method->payload, 0) != fourCharCode("zlib") || !data
            || data->payload.size() < 4)
            return false;
        const uint32_t declared = be32(data->payload, 0);
        // Less than 8 bytes could not hold even an atom header; the upper limit bounds the memory
        // used.
        if (declared < 8 || declared > kMaxMovieHeaderBytes) return false;
        z_stream stream {};
        if (inflateInit(&stream) != Z_OK) return false;
        Bytes deflated = data->payload.subspan(4);
        // The cast only suits zlib's non-const pointer type; inflate reads the input and does not
        // write to it.
        stream.next_in = const_cast<Bytef*>(deflated.data());
        stream.avail_in = uInt(std::min<size_t>(deflated.size(), std::numeric_limits<uInt>::max()));
        // The buffer grows with what inflates, not with what the header declares.
        int result = Z_OK;
        while (result == Z_OK && inflated_.size() < declared) {
            const size_t before = inflated_.size();
            // Grows by up to 64 KiB a pass and stops at the declared size: for 100,000 bytes the
            // buffer becomes 65,536, then 100,000. Anything the stream holds beyond that is left
            // out.
            inflated_.resize(std::min<size_t>(declared, before + (size_t(64) << 10)));
            // Set anew on each pass because resize may have moved the buffer.
            stream.next_out = inflated_.data() + before;
            stream.avail_out = uInt(inflated_.size() - before);
            result = inflate(&stream, Z_NO_FLUSH);
            // Drops the part inflate did not fill, so the size equals the bytes really produced
            // and the next pass continues right behind them.
            inflated_.resize(inflated_.size() - stream.avail_out);
            // A pass that produced nothing has run out of input, so the loop ends here instead of
            // trying again.
            if (inflated_.size() == before && result == Z_OK) result = Z_BUF_ERROR;
        }
        inflateEnd(&stream);
        // A header cut short reads as far as it goes; damaged data give nothing.
        if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR) inflated_.clear();
        return !inflated_.empty();
    }

    void readMovieHeader(Bytes p, MovieInfo& info, uint32_t& timeScale)
    {
        if (p.size() < 4) return;
        // Version 1 widens the creation and modification times to 8 bytes each, which moves the
        // time scale from offset 12 to 20, and stores the duration in 8 bytes. Each branch checks
        // that the atom reaches through the volume, the last field read, so a short header changes
        // nothing.
        if (p[0] == 1) {
            if (p.size() < 38) return;
            timeScale = be32(p, 20);
            info.duration = clampToInt64(be64(p, 24));
            info.volume = int16_t(be16(p, 36));
        } else {
            if (p.size() < 26) return;
            timeScale = be32(p, 12);
            info.duration = be32(p, 16);
            info.volume = int16_t(be16(p, 24));
        }
    }

    void readTrack(Bytes trak, TrackAtoms& atoms)
    {
        forEachAtom(trak, [&](const Atom& atom) {
            if (atom.type == fourCharCode("tkhd"))
                readTrackHeader(atom.payload, atoms);
            else if (atom.type == fourCharCode("edts")) {
                if (auto list = firstAtom(atom.payload, fourCharCode("elst"))) readEdits(list->payload, atoms);
            } else if (atom.type == fourCharCode("mdia"))
                readMedia(atom.payload, atoms);
            return true;
        });
    }

    void readTrackHeader(Bytes p, TrackAtoms& atoms)
    {
        if (p.size() < 4) return;
        // The lowest bit of the 24-bit flags says whether the track is enabled.
        atoms.track.enabled = p[3] & 1;
        const bool wide = p[0] == 1;
        // Wider times and duration in version 1 shift the track ID by 8 bytes and the size by 12.
        // The two are checked apart, so a header cut off before the size still gives the ID.
        const size_t idAt = wide ? 20 : 12, sizeAt = wide ? 88 : 76;
        if (p.size() >= idAt + 4) atoms.track.trackID = be32(p, idAt);
        if (p.size() >= sizeAt + 8) {
            // 16.16 fixed point: 0x01400000 / 65536 is 320.
            atoms.width = be32(p, sizeAt) / 65536.0;
            atoms.height = be32(p, sizeAt + 4) / 65536.0;
        }
    }

    void readEdits(Bytes p, TrackAtoms& atoms)
    {
        // Version 1 entries have a 64-bit duration and media time, 20 bytes in all instead of 12.
        const bool wide = !p.empty() && p[0] == 1;
        uint32_t count = 0;
        Bytes entries = tableEntries(p, 4, wide ? 20 : 12, &count);
        if (!take(count)) return;
        for (uint32_t i = 0; i < count; ++i) {
            Edit edit;
            if (wide) {
                Bytes e = entries.subspan(size_t(i) * 20, 20);
                edit.duration = be64(e, 0);
                edit.mediaTime = int64_t(be64(e, 8));
                edit.rate = be32(e, 16);
            } else {
                Bytes e = entries.subspan(size_t(i) * 12, 12);
                edit.duration = be32(e, 0);
                // Widened with its sign, so that -1 means an empty edit in both versions. Other
                // negative times stay negative, and simpleEdit refuses them.
                edit.mediaTime = be32(e, 4) == kEmptyEditTime ? -1 : int32_t(be32(e, 4));
                edit.rate = be32(e, 8);
            }
            atoms.edits.push_back(edit);
        }
    }

    void readMedia(Bytes mdia, TrackAtoms& atoms)
    {
        // The media handler's type decides how the sample descriptions read, so it comes first
        // whatever the order of the atoms.
        if (auto handler = firstAtom(mdia, fourCharCode("hdlr")); handler && handler->payload.size() >= 12)
            atoms.track.mediaType = be32(handler->payload, 8);
        forEachAtom(mdia, [&](const Atom& atom) {
            if (atom.type == fourCharCode("mdhd"))
                readMediaHeader(atom.payload, atoms.track);
            else if (atom.type == fourCharCode("minf"))
                readMediaInformation(atom.payload, atoms);
            return true;
        });
    }

    void readMediaHeader(Bytes p, MovieTrack& track)
    {
        if (p.size() < 4) return;
        // The same widening as in the movie header. A time scale of 0 is kept as read here;
        // finishTrack then keeps no sample times for the track.
        if (p[0] == 1) {
            if (p.size() < 32) return;
            track.mediaTimeScale = be32(p, 20);
            track.mediaDuration = clampToInt64(be64(p, 24));
        } else {
            if (p.size() < 20) return;
            track.mediaTimeScale = be32(p, 12);
            track.mediaDuration = be32(p, 16);
        }
    }

    void readMediaInformation(Bytes minf, TrackAtoms& atoms)
    {
        forEachAtom(minf, [&](const Atom& atom) {
            if (atom.type == fourCharCode("dinf")) {
                if (auto references = firstAtom(atom.payload, fourCharCode("dref")))
                    readDataReferences(references->payload, atoms.track);
            } else if (atom.type == fourCharCode("stbl"))
                readSampleTable(atom.payload, atoms);
            return true;
        });
    }

    void readDataReferences(Bytes p, MovieTrack& track)
    {
        if (p.size() < 8) return;
        // Each entry takes at least its header, version and flags.
        uint32_t count = be32(p, 4);
        // With 12 bytes as the least an entry takes, a 32-byte payload can hold (32 - 8) / 12 = 2
        // references. A larger count drops the whole list.
        if (count > (p.size() - 8) / 12 || !take(count)) return;
        forEachAtom(p.subspan(8), [&](const Atom& atom) {
            // Ends the walk at the recorded count even if more atoms follow, so no more references
            // are stored than `take` allowed.
            if (count == 0) return false;
            --count;
            MovieDataReference reference;
            reference.type = atom.type;
            if (atom.payload.size() >= 4) {
                // The lowest flag bit says that the media data are in this same file.
                reference.selfReference = atom.payload[3] & 1;
                Bytes data = atom.payload.subspan(4);
                // The raw bytes are kept for every type, next to the paths decoded from the two
                // types handled below.
                reference.data.assign(data.begin(), data.end());
                if (atom.type == fourCharCode("alis") && !data.empty()) {
                    AliasPaths paths = readAliasRecord(data);
                    reference.path = std::move(paths.path);
                    reference.relativePath = std::move(paths.relativePath);
                } else if (atom.type == fourCharCode("url ")) {
                    // The address ends at the first zero byte or, without one, at the end of the
                    // atom, so the search stays inside the data.
                    auto end = std::find(data.begin(), data.end(), uint8_t(0));
                    reference.path.assign(data.begin(), end);
                }
            }
            track.dataReferences.push_back(std::move(reference));
            return true;
        });
    }

    void readSampleTable(Bytes stbl, TrackAtoms& atoms)
    {
        forEachAtom(stbl, [&](const Atom& atom) {
            Bytes p = atom.payload;
            if (atom.type == fourCharCode("stsd"))
                readSampleDescriptions(p, atoms);
            else if (atom.type == fourCharCode("stts")) {
                Bytes entries = tableEntries(p, 4, 8, &atoms.timeToSampleCount);
                // The count and the span must agree: finishTrack loops over the count and reads
                // the entries without further checks. When the allowance refuses the table, the
                // count goes back to 0. The same holds for 'ctts' below.
                if (take(atoms.timeToSampleCount))
                    atoms.timeToSample = entries;
                else
                    atoms.timeToSampleCount = 0;
            } else if (atom.type == fourCharCode("ctts")) {
                Bytes entries = tableEntries(p, 4, 8, &atoms.compositionOffsetCount);
                if (take(atoms.compositionOffsetCount))
                    atoms.compositionOffsets = entries;
                else
                    atoms.compositionOffsetCount = 0;
            } else if (atom.type == fourCharCode("stsz") && p.size() >= 12) {
                // A table of sizes follows only when the samples differ in size.
                const uint64_t count = be32(p, 8);
                // A non-zero common size means that no table follows, so the count stands as
                // recorded. Otherwise each sample needs 4 bytes: a 32-byte payload holds at most
                // (32 - 12) / 4 = 5. The count is only reported and sizes no loop or buffer, so it
                // takes nothing from the allowance.
                if (be32(p, 4) != 0 || count <= (p.size() - 12) / 4) atoms.sizeTableCount = count;
            } else if (atom.type == fourCharCode("stz2") && p.size() >= 12) {
                const unsigned fieldBits = p[7];
                const uint64_t count = be32(p, 8);
                // Compared in bits because 4-bit fields share bytes: 5 samples need 20 bits, which
                // fit in 3 bytes (24 bits) but not in 2. A 32-bit count times 16 cannot overflow
                // 64 bits.
                if ((fieldBits == 4 || fieldBits == 8 || fieldBits == 16) && count * fieldBits <= (p.size() - 12) * 8)
                    atoms.sizeTableCount = count;
            }
            return true;
        });
    }

    // Sample description types that mark protected media by themselves. Protection recorded as a
    // 'sinf' atom inside a description is found separately in readSampleDescriptions.
    static bool isProtectedFormat(FourCharCode format)
    {
        return isOneOf(format,
            { fourCharCode("drms"), fourCharCode("drmi"), fourCharCode("enca"), fourCharCode("encv"),
                fourCharCode("encs"), fourCharCode("enct") });
    }

    // Media types whose descriptions have layouts of their own, never the picture layout.
    static bool hasOtherDescriptionLayout(FourCharCode mediaType)
    {
        return isOneOf(mediaType,
            { fourCharCode("soun"), fourCharCode("musi"), fourCharCode("text"), fourCharCode("tmcd"),
                fourCharCode("sbtl"), fourCharCode("qtvr"), fourCharCode("pano"), fourCharCode("sprt"),
                fourCharCode("flsh"), fourCharCode("hint"), fourCharCode("MPEG"), fourCharCode("meta"),
                fourCharCode("subt"), fourCharCode("clcp") });
    }

    // The fields of a picture description after its 8-byte reserved and reference index.
    static constexpr size_t kVisualSize = 78; // through the colour table ID
    // Tells whether an entry of an unlisted media type can be read as a picture description: it
    // must be long enough, with a non-zero width and height and one of QuickTime's pixel depths.
    // Depths above 32 stand for greyscale, so 40 is 8-bit grey.
    static bool looksVisual(Bytes entry)
    {
        if (entry.size() < kVisualSize) return false;
        const uint16_t depth = be16(entry, 74);
        const bool knownDepth = depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16 || depth == 24
            || depth == 32 || depth == 33 || depth == 34 || depth == 36 || depth == 40;
        return knownDepth && be16(entry, 24) > 0 && be16(entry, 26) > 0;
    }

    void readSampleDescriptions(Bytes p, TrackAtoms& atoms)
    {
        if (p.size() < 8) return;
        uint32_t count = be32(p, 4);
        // An entry takes at least its 8-byte atom header plus the 8 bytes of reserved space and
        // reference index.
        if (count > (p.size() - 8) / 16 || !take(count)) return;
        MovieTrack& track = atoms.track;
        forEachAtom(p.subspan(8), [&](const Atom& atom) {
            if (count == 0) return false;
            --count;
            // `entry`: 6 reserved bytes and the data reference index, then the media's fields.
            Bytes entry = atom.payload;
            MovieSampleDescription description;
            description.dataFormat = atom.type;
            // `extensions` is the offset at which the entry's child atoms begin. It starts behind
            // the common 8 bytes and moves past the fixed fields of whichever layout is
            // recognised; a wrong offset would make the search for 'sinf' read fields as atoms.
            size_t extensions = std::min<size_t>(entry.size(), 8);
            if (track.mediaType == fourCharCode("soun")) {
                if (entry.size() >= 28) {
                    const uint16_t version = be16(entry, 8);
                    description.channels = be16(entry, 16);
                    // 16.16 fixed point: 0xAC440000 gives 44100.
                    description.sampleRate = be32(entry, 24) / 65536.0;
                    // Version 1 adds four 32-bit fields, so its child atoms start at 28 + 16 = 44.
                    extensions = version == 1 ? 44 : 28;
                    // Version 2 stores the rate as a 64-bit float and the channels as 32 bits
                    // further on, and these replace the values just read. An entry too short for
                    // them keeps the older fields.
                    if (version == 2 && entry.size() >= 64) {
                        const double rate = std::bit_cast<double>(be64(entry, 32));
                        // NaN, infinite, non-positive and absurdly large rates become 0, the value
                        // that fillSoundFacts in MovieStreams.h treats as not recorded.
                        description.sampleRate = std::isfinite(rate) && rate > 0 && rate < 1e9 ? rate : 0;
                        const uint32_t channels = be32(entry, 40);
                        description.channels
                            = channels <= uint32_t(std::numeric_limits<int>::max()) ? int(channels) : 0;
                        extensions = 64;
                    }
                }
            } else if (track.mediaType == fourCharCode("vide")
                || (!hasOtherDescriptionLayout(track.mediaType) && looksVisual(entry))) {
                if (entry.size() >= kVisualSize) {
                    description.width = be16(entry, 24);
                    description.height = be16(entry, 26);
                    description.depth = be16(entry, 74);
                    extensions = kVisualSize;
                    // One plausible picture description is enough for the track. finishTrack uses
                    // this for media types that isVisualMediaType does not list.
                    atoms.visualDescription = atoms.visualDescription || looksVisual(entry);
                }
            }
            // The check above asks for only 28 bytes, but version 1 sets 44; without this limit
            // subspan could start beyond the entry.
            extensions = std::min(extensions, entry.size());
            // One protected description marks the whole track.
            if (isProtectedFormat(atom.type) || containsAtom(entry.subspan(extensions), fourCharCode("sinf"), 1))
                track.isProtected = true;
            // Added even when its fields could not be read, so the list keeps the file's order and
            // positions.
            track.sampleDescriptions.push_back(description);
            return true;
        });
    }

    // The simple edit lists: an optional empty edit (the track starts later), then one edit
    // played at the normal rate.
    static std::optional<std::pair<uint64_t, Edit>> simpleEdit(const std::vector<Edit>& edits)
    {
        size_t at = 0;
        uint64_t empty = 0;
        if (!edits.empty() && edits[0].mediaTime == -1) {
            empty = edits[0].duration;
            at = 1;
        }
        // The count is tested first, so edits[at] is not touched when the list is empty or holds a
        // lone empty edit. For an empty edit of 1200 and then one from media time 0, the result is
        // 1200 with the second edit. Anything more complex gives nullopt, and finishTrack maps the
        // times as if there were no edit list.
        if (edits.size() != at + 1 || edits[at].mediaTime < 0 || edits[at].rate != 0x10000) return std::nullopt;
        return std::pair { empty, edits[at] };
    }

    void finishTrack(TrackAtoms& atoms, uint32_t movieTimeScale)
    {
        MovieTrack& track = atoms.track;
        // Unlisted media types count as visual only with both a track size and a plausible picture
        // description; either alone is not enough.
        track.visual
            = isVisualMediaType(track.mediaType) || (atoms.width > 0 && atoms.height > 0 && atoms.visualDescription);

        uint64_t samples = 0;
        // Capped at 2^62 on every step, so adding another 32-bit count cannot overflow.
        for (uint32_t i = 0; i < atoms.timeToSampleCount; ++i)
            samples = std::min<uint64_t>(samples + be32(atoms.timeToSample, size_t(i) * 8), 1ull << 62);
        track.sampleCount = atoms.sizeTableCount.value_or(samples);
        // Checked before anything is allocated, since a few bytes of 'stts' can claim billions of
        // samples. A track over a limit keeps its sampleCount but gets no sampleTimes, and the
        // shared allowance stays as it was.
        if (samples == 0 || samples > kMaxSampleTimesPerTrack || samples > sampleTimes_ || track.mediaTimeScale == 0)
            return;
        sampleTimes_ -= samples;

        // Decoding times, then display times through the composition offsets.
        std::vector<int64_t> times;
        times.reserve(size_t(samples));
        // Each 'stts' entry is a run of samples of equal duration: 3 of 100 and then 2 of 200 give
        // the times 0, 100, 200, 300, 500.
        int64_t time = 0;
        for (uint32_t i = 0; i < atoms.timeToSampleCount; ++i) {
            const uint32_t count = be32(atoms.timeToSample, size_t(i) * 8);
            const uint32_t duration = be32(atoms.timeToSample, size_t(i) * 8 + 4);
            for (uint32_t n = 0; n < count; ++n, time += duration) times.push_back(time);
        }
        // `sample` runs on across the entries. Counts beyond the last sample are ignored, and
        // samples without an offset keep their decoding time. Times 0, 100, 200 with offsets 200,
        // -100, -100 become 200, 0, 100, no longer in order.
        size_t sample = 0;
        for (uint32_t i = 0; i < atoms.compositionOffsetCount && sample < times.size(); ++i) {
            const uint32_t count = be32(atoms.compositionOffsets, size_t(i) * 8);
            // Offsets are signed in version 1, and in practice in version 0 too.
            const int32_t offset = int32_t(be32(atoms.compositionOffsets, size_t(i) * 8 + 4));
            for (uint32_t n = 0; n < count && sample < times.size(); ++n) times[sample++] += offset;
        }

        // Without a simple edit these values keep the media's own times and set no practical end.
        int64_t start = 0, mediaStart = 0, end = std::numeric_limits<int64_t>::max();
        if (auto edit = simpleEdit(atoms.edits)) {
            start = clampToInt64(edit->first);
            mediaStart = edit->second.mediaTime;
            const int64_t length = clampToInt64(edit->second.duration);
            // A duration of 0 leaves the end open. Otherwise a start of 1200 and a length of 3000
            // give an end of 4200, limited to the largest int64.
            if (length > 0) end = length > std::numeric_limits<int64_t>::max() - start ? end : start + length;
        }
        std::vector<int64_t> movieTimes;
        movieTimes.reserve(times.size());
        for (int64_t t : times) {
            // Only the media part needs rescaling; the start is already in movie units. With
            // scales of 600 and 30000, a media start of 1000 and an edit start of 1200, time 4000
            // becomes 3000 * 600 / 30000 = 60, then 1260; time 0 becomes -20 and shows at 1200.
            int64_t mapped = rescale(t - mediaStart, movieTimeScale, track.mediaTimeScale);
            // A sample that starts before the edit shows from its start, if at all.
            mapped = mapped < 0 ? start : (mapped > std::numeric_limits<int64_t>::max() - start ? end : mapped + start);
            // The end is exclusive. A time that would overflow was set to `end` above and so drops
            // out here too.
            if (mapped < end) movieTimes.push_back(mapped);
        }
        // Composition offsets can leave the times out of order, and unique removes only
        // neighbours, so sorting comes first. Samples moved to the edit's start or rounded to the
        // same movie unit merge, so sampleTimes can be shorter than sampleCount.
        std::sort(movieTimes.begin(), movieTimes.end());
        movieTimes.erase(std::unique(movieTimes.begin(), movieTimes.end()), movieTimes.end());
        track.sampleTimes = std::move(movieTimes);
    }

    // Spans in Atom and TrackAtoms point into this buffer, so it must not change once readMovie
    // has started on its content. Being non-empty also marks the header as already inflated.
    std::vector<uint8_t> inflated_; // the movie header when it was compressed
    size_t entries_ = kMaxEntries;
    uint64_t sampleTimes_ = kMaxSampleTimes;
};

bool knownFirstAtom(FourCharCode type)
{
    return isOneOf(type,
        { fourCharCode("ftyp"), fourCharCode("moov"), fourCharCode("mdat"), fourCharCode("wide"), fourCharCode("free"),
            fourCharCode("skip"), fourCharCode("pnot"), fourCharCode("PICT"), fourCharCode("junk"),
            fourCharCode("uuid"), fourCharCode("pdin") });
}

} // namespace

bool isVisualMediaType(FourCharCode mediaType)
{
    return isOneOf(mediaType,
        { fourCharCode("vide"), fourCharCode("MPEG"), fourCharCode("qtvr"), fourCharCode("pano"), fourCharCode("sprt"),
            fourCharCode("flsh"), fourCharCode("text"), fourCharCode("sbtl") });
}

bool looksLikeQuickTimeFile(std::span<const uint8_t> bytes)
{
    // Only the first atom is judged; bytes 4 to 7 must hold one of the listed types.
    if (bytes.size() < 8 || !knownFirstAtom(be32(bytes, 4))) return false;
    const uint32_t size = be32(bytes, 0);
    // A first atom may run past the end of a file cut short; it must still be an atom.
    return size == 0 || size >= 8 || (size == 1 && bytes.size() >= 16 && be64(bytes, 8) >= 16);
}

bool readQuickTimeAtoms(std::span<const uint8_t> bytes, MovieInfo& info)
{
    if (!looksLikeQuickTimeFile(bytes)) return false;
    // Filled apart and moved over at the end, so a successful read replaces everything `info` held
    // before. Success means only that the file begins like this format: without a 'moov' the
    // result is still true, with no tracks.
    MovieInfo read;
    read.isQuickTimeFile = true;
    AtomReader().read(bytes, read);
    info = std::move(read);
    return true;
}

} // namespace plat::quicktime
