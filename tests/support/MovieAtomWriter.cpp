/*
 * Builds small QuickTime and MPEG-4 files in memory from plain descriptions, and edits atoms in
 * buffers that already hold such files. Writing goes from the inside out: payloads are filled
 * field by field in big-endian order, wrapped with size and type, then joined into parents. Edits
 * that keep lengths walk a slash-separated path and overwrite bytes through spans. Edits that
 * change lengths work by absolute position and correct enclosing sizes before the bytes move,
 * because the walk needs sizes that still match the bytes. Spans and positions found before a
 * resize do not hold behind it afterwards.
 */
#include "tests/support/MovieAtomWriter.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <zlib.h>

namespace testsupport {

namespace {

// Appends the low `bytes` bytes of `value`, highest first, and drops the bits above them. Callers
// narrow negative numbers to the field's width first, so -1 in a 16-bit field becomes FF FF. For
// example, 0x55C4 in 2 bytes appends 55 C4.
void put(Bytes& out, uint64_t value, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i) out.push_back(uint8_t(value >> (8 * i)));
}
// Writes exactly four bytes: shorter codes are padded with spaces and longer ones cut, so "qt" and
// "qt  " give the same bytes.
void putCode(Bytes& out, std::string_view code)
{
    for (size_t i = 0; i < 4; ++i) out.push_back(i < code.size() ? uint8_t(code[i]) : uint8_t(' '));
}
void putBytes(Bytes& out, std::span<const uint8_t> bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }
void putZeros(Bytes& out, size_t count) { out.insert(out.end(), count, 0); }
void putFixed(Bytes& out, double value) { put(out, uint32_t(std::lround(value * 65536)), 4); }
void putMatrix(Bytes& out)
{
    // The first eight values are 16.16, so 0x10000 is 1.0, but the last one of a QuickTime matrix
    // row is 2.30, where 1.0 is 0x40000000.
    const uint32_t identity[9] = { 0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x40000000 };
    for (uint32_t v : identity) put(out, v, 4);
}

// Wraps a payload in the short header, a 32-bit size and the type. The size counts the header's
// own 8 bytes, so an empty payload gives a size of 8.
Bytes atom(std::string_view type, std::span<const uint8_t> payload)
{
    Bytes out;
    put(out, 8 + payload.size(), 4);
    putCode(out, type);
    putBytes(out, payload);
    return out;
}
// Joins children that are finished atoms, in the order given. An empty child adds no bytes, which
// is how trackAtom leaves out optional atoms without building a different list.
Bytes container(std::string_view type, std::initializer_list<Bytes> children)
{
    Bytes payload;
    for (const Bytes& child : children) putBytes(payload, child);
    return atom(type, payload);
}

// Does no bounds check of its own: four bytes must be there from `at` on.
uint32_t be32(std::span<const uint8_t> b, size_t at)
{
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | uint32_t(b[at + 3]);
}
// Overwrites in place, unlike put, which appends; the length of the buffer and the atom sizes
// around stay as they are.
void set16(std::span<uint8_t> b, size_t at, uint16_t v)
{
    b[at] = uint8_t(v >> 8);
    b[at + 1] = uint8_t(v);
}
void set32(std::span<uint8_t> b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (24 - 8 * i));
}

// Writes a field of fixed width: a length byte, the text cut to `capacity`, then zeros. It takes
// capacity + 1 bytes whatever the text, so the fields behind it keep their offsets. "Macintosh HD"
// with a capacity of 27 gives the byte 12, 12 characters and 15 zeros, 28 bytes in all.
void putPascal(Bytes& out, const std::string& text, size_t capacity)
{
    const size_t length = std::min(text.size(), capacity);
    out.push_back(uint8_t(length));
    out.insert(out.end(), text.begin(), text.begin() + long(length));
    putZeros(out, capacity - length);
}
// Writes one tagged item: tag, length, data. Odd data gets a padding byte that the length does not
// count, so the next tag starts on an even offset: 5 bytes of data take 2 + 2 + 5 + 1 = 10 bytes
// but record a length of 5.
void putTag(Bytes& out, int16_t tag, const std::string& data)
{
    put(out, uint16_t(tag), 2);
    put(out, data.size(), 2);
    out.insert(out.end(), data.begin(), data.end());
    if (data.size() & 1) out.push_back(0);
}

bool isVisualHandler(std::string_view handler)
{
    for (std::string_view visual : { "vide", "MPEG", "qtvr", "pano", "sprt", "flsh", "text", "sbtl" })
        if (handler == visual) return true;
    return false;
}

// Writes one entry of the 'stsd' table. The 8 bytes common to all entries come first, then fields
// chosen by the track's handler, then the extensions. Handlers other than 'vide' and 'soun' get
// just the common bytes and the extensions.
Bytes sampleEntry(const TrackDescription& track, const SampleEntryDescription& entry)
{
    Bytes p;
    putZeros(p, 6);
    put(p, 1, 2); // data reference index
    if (track.handler == "vide") {
        put(p, 0, 2); // version
        put(p, 0, 2); // revision
        putZeros(p, 12); // vendor, temporal and spatial quality
        // Zero means the entry has no size of its own and takes the track's, whose fraction is
        // dropped because this field holds whole pixels.
        put(p, uint16_t(entry.width ? entry.width : int(track.width)), 2);
        put(p, uint16_t(entry.height ? entry.height : int(track.height)), 2);
        putFixed(p, 72);
        putFixed(p, 72);
        put(p, 0, 4); // data size
        put(p, 1, 2); // frames a sample
        putZeros(p, 32); // compressor name
        // This field lands 74 bytes into the payload, so 82 bytes into the entry with its header.
        // setVisualDepth relies on that offset.
        put(p, uint16_t(entry.depth), 2);
        put(p, 0xFFFF, 2); // no colour table
    } else if (track.handler == "soun") {
        put(p, uint16_t(entry.soundVersion), 2);
        put(p, 0, 2);
        put(p, 0, 4);
        // Version 2 moves the real rate and channel count to wider fields further on and puts
        // constants where versions 0 and 1 hold theirs.
        if (entry.soundVersion == 2) {
            put(p, 3, 2);
            put(p, 16, 2);
            put(p, 0xFFFE, 2);
            put(p, 0, 2);
            put(p, 0x10000, 4);
            // Counts from the start of the entry, header included, to the last field below: 8 of
            // header, 16 up to the version 2 part and 48 in it. The extensions start right there,
            // so this number must change with any field added or removed.
            put(p, 72, 4); // the size of the fields
            // The double's bit pattern goes through put as an integer, so it comes out big-endian
            // like the other fields whatever the host's byte order.
            put(p, std::bit_cast<uint64_t>(entry.sampleRate), 8);
            put(p, uint32_t(entry.channels), 4);
            put(p, 0x7F000000, 4);
            put(p, 16, 4); // bits a channel
            put(p, 0, 4);
            put(p, 0, 4);
            put(p, 1, 4);
        } else {
            put(p, uint16_t(entry.channels), 2);
            put(p, 16, 2); // sample size
            put(p, 0, 2); // compression ID
            put(p, 0, 2); // packet size
            putFixed(p, entry.sampleRate);
            // Version 1 keeps the version 0 fields and adds four 32-bit ones, so its extensions
            // start 16 bytes later.
            if (entry.soundVersion == 1) {
                put(p, 1024, 4);
                put(p, 0, 4);
                put(p, 0, 4);
                put(p, 2, 4);
            }
        }
    }
    putBytes(p, entry.extensions);
    return atom(entry.format, p);
}

// Builds a whole 'trak' whose samples lie in a single chunk at `chunkOffset`, an absolute position
// in the file. The caller must have placed sampleSize bytes for each sample there.
Bytes trackAtom(const TrackDescription& track, uint32_t trackID, uint32_t movieTimeScale, uint64_t chunkOffset)
{
    const uint32_t samples = uint32_t(track.sampleDurations.size());
    uint64_t mediaDuration = 0;
    for (uint32_t d : track.sampleDurations) mediaDuration += d;
    // The track header counts in the movie's time scale and the media header in the track's own.
    // Ten samples of 1024 at 48000 make 10240 media units, and 10240 * 600 / 48000 = 128 movie
    // units. The division rounds down, and a time scale of 0 gives 0 rather than dividing by it.
    const uint64_t duration = track.timeScale ? mediaDuration * movieTimeScale / track.timeScale : 0;
    const bool visual = isVisualHandler(track.handler);

    Bytes tkhd;
    put(tkhd, track.enabled ? 0x000003 : 0x000002, 4); // version 0; enabled, in movie
    put(tkhd, 0, 4);
    put(tkhd, 0, 4);
    put(tkhd, trackID, 4);
    put(tkhd, 0, 4);
    put(tkhd, uint32_t(duration), 4);
    putZeros(tkhd, 8);
    put(tkhd, 0, 2); // layer
    put(tkhd, 0, 2); // alternate group
    // The volume is 8.8 fixed point, so 0x0100 is full volume; tracks without sound get 0.
    put(tkhd, track.handler == "soun" ? 0x0100 : 0, 2);
    put(tkhd, 0, 2);
    putMatrix(tkhd);
    putFixed(tkhd, visual || track.handler != "soun" ? track.width : 0);
    putFixed(tkhd, visual || track.handler != "soun" ? track.height : 0);

    Bytes edts;
    if (!track.edits.empty()) {
        Bytes elst;
        put(elst, 0, 4);
        put(elst, track.edits.size(), 4);
        for (const EditDescription& edit : track.edits) {
            put(elst, uint32_t(edit.duration), 4);
            // Narrowing to 32 signed bits first keeps the -1 of an empty edit as FF FF FF FF.
            put(elst, uint32_t(int32_t(edit.mediaTime)), 4);
            putFixed(elst, edit.rate);
        }
        edts = container("edts", { atom("elst", elst) });
    }

    Bytes mdhd;
    put(mdhd, 0, 4);
    put(mdhd, 0, 4);
    put(mdhd, 0, 4);
    put(mdhd, track.timeScale, 4);
    put(mdhd, uint32_t(mediaDuration), 4);
    put(mdhd, 0x55C4, 2); // undetermined language
    put(mdhd, 0, 2);

    Bytes hdlr;
    put(hdlr, 0, 4);
    putCode(hdlr, "mhlr");
    // The handler sits 8 bytes into the payload, after version and flags and the component type.
    // setHandlerType and patchSampleDescriptions find it at this offset.
    putCode(hdlr, track.handler);
    putZeros(hdlr, 12);
    const std::string name = "Test handler";
    hdlr.insert(hdlr.end(), name.begin(), name.end());
    hdlr.push_back(0);

    // Holds the bare payload first and the finished atom afterwards. Each of the three branches
    // must end by wrapping it, since it goes into 'minf' as it stands.
    Bytes mediaHeader;
    if (track.handler == "vide") {
        put(mediaHeader, 1, 4);
        putZeros(mediaHeader, 8);
        mediaHeader = atom("vmhd", mediaHeader);
    } else if (track.handler == "soun") {
        putZeros(mediaHeader, 8);
        mediaHeader = atom("smhd", mediaHeader);
    } else {
        putZeros(mediaHeader, 4);
        mediaHeader = atom("nmhd", mediaHeader);
    }

    Bytes dref;
    put(dref, 0, 4);
    put(dref, track.dataReferences.size(), 4);
    // References are numbered from 1 in this order. sampleEntry writes index 1 in each entry, so
    // the first reference is the one the samples use.
    for (const DataReferenceDescription& reference : track.dataReferences) {
        Bytes entry;
        // Flag 1 says that the media lies in this same file; with 0 a reader has to follow the
        // data behind it.
        put(entry, reference.selfReference ? 1 : 0, 4);
        putBytes(entry, reference.data);
        putBytes(dref, atom(reference.type, entry));
    }

    Bytes stsd;
    put(stsd, 0, 4);
    put(stsd, track.descriptions.size(), 4);
    for (const SampleEntryDescription& entry : track.descriptions) putBytes(stsd, sampleEntry(track, entry));

    Bytes stts;
    // The time table is run-length coded as pairs of count and duration: 60, 60, 60, 90 becomes
    // (3, 60), (1, 90). Only neighbours are joined, so a duration that comes back later starts a
    // new run and the order of samples is kept.
    std::vector<std::pair<uint32_t, uint32_t>> runs;
    for (uint32_t d : track.sampleDurations) {
        if (!runs.empty() && runs.back().second == d)
            ++runs.back().first;
        else
            runs.emplace_back(1, d);
    }
    put(stts, 0, 4);
    put(stts, runs.size(), 4);
    for (auto [count, d] : runs) {
        put(stts, count, 4);
        put(stts, d, 4);
    }
    Bytes ctts;
    if (!track.compositionOffsets.empty()) {
        put(ctts, 0, 4);
        put(ctts, track.compositionOffsets.size(), 4);
        // Each offset becomes a run of one sample, without joining equal neighbours, so the entry
        // count above is simply the number of offsets.
        for (int32_t offset : track.compositionOffsets) {
            put(ctts, 1, 4);
            put(ctts, uint32_t(offset), 4);
        }
        ctts = atom("ctts", ctts);
    }
    Bytes stsc;
    put(stsc, 0, 4);
    put(stsc, samples ? 1 : 0, 4);
    // One entry covers the track: from chunk 1 on, all samples in one chunk, using sample
    // description 1. Without samples there is no chunk, so this table and 'stco' have no entries.
    if (samples) {
        put(stsc, 1, 4);
        put(stsc, samples, 4);
        put(stsc, 1, 4);
    }
    Bytes stsz;
    put(stsz, 0, 4);
    // A common size that is not 0 holds for all samples, so no list of sizes follows the count.
    put(stsz, track.sampleSize, 4);
    put(stsz, samples, 4);
    Bytes stco;
    put(stco, 0, 4);
    put(stco, samples ? 1 : 0, 4);
    if (samples) put(stco, uint32_t(chunkOffset), 4);

    Bytes stbl = container("stbl",
        { atom("stsd", stsd), atom("stts", stts), ctts, atom("stsc", stsc), atom("stsz", stsz), atom("stco", stco) });
    Bytes minf = container("minf", { mediaHeader, container("dinf", { atom("dref", dref) }), stbl });
    Bytes mdia = container("mdia", { atom("mdhd", mdhd), atom("hdlr", hdlr), minf });
    return container("trak", { atom("tkhd", tkhd), edts, mdia });
}

// Visits the atoms of a level whose type is the first part of `path`, going down the rest.
int visitPath(std::span<uint8_t> level, std::string_view path,
    const std::function<void(std::span<uint8_t>, std::span<uint8_t>)>& visit, std::span<uint8_t> parent = {})
{
    // Without a slash, `slash` is npos and substr takes the whole path, which marks the last part.
    const size_t slash = path.find('/');
    const std::string_view first = path.substr(0, slash);
    int visited = 0;
    size_t at = 0;
    // The subtraction cannot wrap, because a step is taken only after its size was found to fit in
    // what is left. Fewer than 8 bytes at the end cannot hold a header and are ignored.
    while (level.size() - at >= 8) {
        uint64_t size = be32(level, at);
        size_t header = 8;
        // A stored size of 1 means that a 64-bit size follows the type, making the header 16
        // bytes; 0 means that the atom runs to the end of its level.
        if (size == 1) {
            size = uint64_t(be32(level, at + 8)) << 32 | be32(level, at + 12);
            header = 16;
        } else if (size == 0) {
            size = level.size() - at;
        }
        // A size smaller than its header would wrap the payload length below or keep the walk from
        // moving on. The walk of this level stops there, and the visits already made still count.
        if (size < header || size > level.size() - at) break;
        const std::string type(level.begin() + long(at) + 4, level.begin() + long(at) + 8);
        std::span<uint8_t> payload = level.subspan(at + header, size_t(size) - header);
        if (type == first) {
            if (slash == std::string_view::npos) {
                // The atom's size and type were read before this call, so changes to the payload
                // do not disturb the walk. The callback must not resize the buffer, since the
                // spans held here point into it.
                visit(payload, parent);
                ++visited;
            } else {
                visited += visitPath(payload, path.substr(slash + 1), visit, payload);
            }
        }
        at += size_t(size);
    }
    return visited;
}

// One atom found in a file: where it starts, its header's length and its size.
struct Located {
    // Counted from the start of the file, not of the enclosing atom, so it can be handed to splice
    // and resizeEnclosing directly.
    size_t start = 0;
    size_t header = 8;
    // Counts the header and is already resolved in what atomsOf returns: the stored 0 and 1 are
    // replaced by the real length.
    uint64_t size = 0;
    std::string type;
};

// Lists the atoms of a single level between two absolute positions, without going into them. A
// malformed size ends the list, and the atoms before it are still returned.
std::vector<Located> atomsOf(std::span<const uint8_t> file, size_t begin, size_t end)
{
    std::vector<Located> found;
    size_t at = begin;
    while (end - at >= 8) {
        Located atom { at, 8, be32(file, at), std::string(file.begin() + long(at) + 4, file.begin() + long(at) + 8) };
        if (atom.size == 1) {
            atom.size = uint64_t(be32(file, at + 8)) << 32 | be32(file, at + 12);
            atom.header = 16;
        } else if (atom.size == 0) {
            atom.size = end - at;
        }
        if (atom.size < atom.header || atom.size > end - at) break;
        found.push_back(atom);
        at += size_t(atom.size);
    }
    return found;
}

// Returns the first direct child of that type. The parent's children must start right after its
// header, which holds for 'moov' and 'udta' but not for atoms such as 'stsd' that begin with
// version, flags and a count.
std::optional<Located> childOf(std::span<const uint8_t> file, const Located& parent, std::string_view type)
{
    for (const Located& atom : atomsOf(file, parent.start + parent.header, parent.start + size_t(parent.size)))
        if (atom.type == type) return atom;
    return std::nullopt;
}

// Grows or shrinks by `delta` the atom that starts at `target` and every atom around it.
void resizeEnclosing(Bytes& file, size_t begin, size_t end, size_t target, int64_t delta)
{
    for (const Located& atom : atomsOf(file, begin, end)) {
        const size_t atomEnd = atom.start + size_t(atom.size);
        // The end is exclusive, so a target at the border of two atoms belongs to the second one.
        // At most one atom of a level matches, which is why the loop returns after handling it.
        if (target < atom.start || target >= atomEnd) continue;
        if (atom.header == 16) {
            // A negative delta works through unsigned wrap-around: 100 plus the 64-bit form of -8
            // is 92.
            const uint64_t size = atom.size + uint64_t(delta);
            set32(file, atom.start + 8, uint32_t(size >> 32));
            set32(file, atom.start + 12, uint32_t(size));
        } else if (be32(file, atom.start) != 0) {
            set32(file, atom.start, uint32_t(atom.size + uint64_t(delta)));
        }
        // Goes down by the old bounds and stops at the atom that starts exactly at the target,
        // which is itself resized but not entered.
        if (target > atom.start) resizeEnclosing(file, atom.start + atom.header, atomEnd, target, delta);
        return;
    }
}

// Replaces `length` bytes at `at` by `bytes` inside the atom that starts at `parent` (none: at
// the top level), keeping the sizes of the atoms around and the chunk offsets right.
void splice(
    Bytes& file, size_t at, size_t length, std::span<const uint8_t> bytes, std::optional<size_t> parent = std::nullopt)
{
    // Positive when the file grows. The offsets and sizes below are corrected by this amount while
    // the old bytes are still in place.
    const int64_t delta = int64_t(bytes.size()) - int64_t(length);
    for (const char* table : { "moov/trak/mdia/minf/stbl/stco", "moov/trak/mdia/minf/stbl/co64" }) {
        const bool wide = std::string_view(table).ends_with("co64");
        visitPath(file, table, [&](std::span<uint8_t> p, std::span<uint8_t>) {
            if (p.size() < 8) return;
            // The stored count is limited to the entries that fit in the payload after its 8 bytes
            // of version, flags and count.
            const size_t count = std::min<size_t>(be32(p, 4), (p.size() - 8) / (wide ? 8 : 4));
            for (size_t i = 0; i < count; ++i) {
                const size_t place = 8 + i * (wide ? 8 : 4);
                uint64_t offset = wide ? uint64_t(be32(p, place)) << 32 | be32(p, place + 4) : be32(p, place);
                // Chunks before the end of the replaced range do not move. If a 16-byte 'ftyp' at
                // 0 becomes 24 bytes long, a chunk at 24 is behind it and moves by 8 to 32.
                if (offset < at + length) continue;
                offset += uint64_t(delta);
                if (wide) {
                    set32(p, place, uint32_t(offset >> 32));
                    set32(p, place + 4, uint32_t(offset));
                } else {
                    set32(p, place, uint32_t(offset));
                }
            }
        });
    }
    // Must come before the erase, as it finds its way by the old sizes. At the top level nothing
    // encloses the change and this step falls away.
    if (parent) resizeEnclosing(file, 0, file.size(), *parent, delta);
    // `bytes` must not view `file` itself, because erasing and inserting shift or reallocate what
    // it would point at.
    file.erase(file.begin() + long(at), file.begin() + long(at + length));
    file.insert(file.begin() + long(at), bytes.begin(), bytes.end());
}

} // namespace

// Writes 150 bytes of fixed fields, then the tagged items that have a value, then an end tag. With
// just a POSIX path of 10 bytes the record takes 150 + 14 + 4 = 168 bytes.
Bytes aliasRecord(const AliasRecordDescription& alias)
{
    std::string fileName = alias.fileName;
    if (fileName.empty()) fileName = std::filesystem::path(alias.posixPath).filename().string();
    Bytes out;
    // Four explicit zero characters, because putCode would fill an empty code with spaces.
    putCode(out, std::string(4, '\0'));
    put(out, 0, 2); // the size, set below
    put(out, 2, 2); // version
    put(out, 0, 2); // a file
    putPascal(out, alias.volumeName, 27);
    put(out, 0, 4); // volume creation date
    out.push_back('H'); // HFS Plus
    out.push_back('+');
    put(out, 0, 2); // fixed disk
    put(out, 2, 4); // parent folder ID
    putPascal(out, fileName, 63);
    put(out, 16, 4); // file ID
    put(out, 0, 4); // creation date
    putCode(out, "MooV");
    putCode(out, "TVOD");
    // Levels that were not recorded are -1 and become FF FF.
    put(out, uint16_t(int16_t(alias.levelsFrom)), 2);
    put(out, uint16_t(int16_t(alias.levelsTo)), 2);
    put(out, 0, 4); // volume attributes
    put(out, 0, 2); // file system ID
    putZeros(out, 10);
    if (!alias.hfsPath.empty()) putTag(out, 2, alias.hfsPath);
    if (!alias.posixPath.empty()) putTag(out, 18, alias.posixPath);
    if (!alias.mountPoint.empty()) putTag(out, 19, alias.mountPoint);
    // Tag -1 with a length of 0 ends the list of items.
    put(out, 0xFFFF, 2);
    put(out, 0, 2);
    // The size is known only now, after the optional items, and goes into the place kept for it at
    // offset 4. A given recordedSize changes just this field, not the bytes written.
    set16(out, 4, alias.recordedSize.value_or(uint16_t(out.size())));
    return out;
}

AliasRecordDescription aliasTo(const std::string& posixPath, int levelsFrom, int levelsTo)
{
    AliasRecordDescription alias;
    alias.posixPath = posixPath;
    alias.levelsFrom = levelsFrom;
    alias.levelsTo = levelsTo;
    return alias;
}

// Clears the self-reference flag, so that readers look at the record instead of taking the media
// from the same file.
DataReferenceDescription DataReferenceDescription::alias(const AliasRecordDescription& alias)
{
    return { "alis", false, aliasRecord(alias) };
}

DataReferenceDescription DataReferenceDescription::url(const std::string& address)
{
    DataReferenceDescription reference { "url ", false, {} };
    reference.data.assign(address.begin(), address.end());
    // The address is stored as a C string, so the terminating zero is part of the data.
    reference.data.push_back(0);
    return reference;
}

// Keeps the default time scale, so the default 4 frames of 60 last 240 / 600 = 0.4 seconds.
// `frames` must not be negative, as it is converted to an unsigned count.
TrackDescription TrackDescription::video(
    const std::string& format, double width, double height, int frames, uint32_t frameDuration, int depth)
{
    TrackDescription track;
    track.handler = "vide";
    track.width = width;
    track.height = height;
    track.sampleDurations.assign(size_t(frames), frameDuration);
    SampleEntryDescription entry;
    entry.format = format;
    entry.depth = depth;
    track.descriptions = { entry };
    return track;
}

TrackDescription TrackDescription::sound(const std::string& format, double rate, int channels, int samples)
{
    TrackDescription track;
    track.handler = "soun";
    // With the rate as time scale, a duration of 1024 stands for 1024 sample frames. The time
    // scale is whole, so a fractional rate is rounded here, while the entry below keeps it exact.
    track.timeScale = uint32_t(std::lround(rate));
    track.sampleDurations.assign(size_t(samples), 1024);
    SampleEntryDescription entry;
    entry.format = format;
    entry.depth = 0;
    entry.sampleRate = rate;
    entry.channels = channels;
    track.descriptions = { entry };
    return track;
}

// This handler has no fields of its own in sampleEntry and gets the plain 'nmhd' media header.
// Each sample lasts 600 units, one second in the default time scale.
TrackDescription TrackDescription::music(int samples)
{
    TrackDescription track;
    track.handler = "musi";
    track.sampleDurations.assign(size_t(samples), 600);
    SampleEntryDescription entry;
    entry.format = "musi";
    entry.depth = 0;
    track.descriptions = { entry };
    return track;
}

// Puts 'mdat' before 'moov', so the place of each chunk is known before the movie header is built
// and does not depend on its size.
Bytes movieBytes(const MovieDescription& movie)
{
    Bytes file;
    if (movie.fileType) {
        Bytes ftyp;
        putCode(ftyp, movie.fileType->majorBrand);
        put(ftyp, movie.fileType->minorVersion, 4);
        for (const std::string& brand : movie.fileType->compatibleBrands) putCode(ftyp, brand);
        putBytes(file, atom("ftyp", ftyp));
    }
    // The samples of every track, one chunk a track, in one 'mdat'.
    uint64_t sampleBytes = 0;
    for (const TrackDescription& track : movie.tracks) sampleBytes += track.sampleSize * track.sampleDurations.size();
    // The samples start after the 8-byte 'mdat' header. With an 'ftyp' of 24 bytes they start at
    // 32, and ten samples of 4 bytes make an 'mdat' of size 48.
    const uint64_t dataStart = file.size() + 8;
    put(file, 8 + sampleBytes, 4);
    putCode(file, "mdat");
    putZeros(file, size_t(sampleBytes));

    Bytes moov;
    int64_t longest = 0;
    uint64_t offset = dataStart;
    Bytes tracks;
    for (size_t i = 0; i < movie.tracks.size(); ++i) {
        const TrackDescription& track = movie.tracks[i];
        uint64_t mediaDuration = 0;
        for (uint32_t d : track.sampleDurations) mediaDuration += d;
        // Converted to the movie's time scale before comparing, as tracks may count in different
        // units. Tracks with a time scale of 0 are passed over.
        if (track.timeScale) longest = std::max(longest, int64_t(mediaDuration * movie.timeScale / track.timeScale));
        putBytes(tracks, trackAtom(track, track.trackID ? track.trackID : uint32_t(i + 1), movie.timeScale, offset));
        // Must advance by the same amounts, in the same track order, as the sample bytes were
        // counted above; otherwise later tracks would point into another track's samples.
        offset += track.sampleSize * track.sampleDurations.size();
    }
    Bytes mvhd;
    put(mvhd, 0, 4);
    put(mvhd, 0, 4);
    put(mvhd, 0, 4);
    put(mvhd, movie.timeScale, 4);
    // A given duration is written as it is, even when it disagrees with the tracks.
    put(mvhd, uint32_t(movie.duration.value_or(longest)), 4);
    put(mvhd, 0x10000, 4); // rate
    put(mvhd, uint16_t(movie.volume), 2);
    putZeros(mvhd, 10);
    putMatrix(mvhd);
    putZeros(mvhd, 24); // preview, poster, selection and current times
    put(mvhd, movie.tracks.size() + 1, 4); // next track ID
    putBytes(moov, atom("mvhd", mvhd));
    putBytes(moov, tracks);
    if (movie.controllerType) {
        Bytes ctyp;
        putCode(ctyp, *movie.controllerType);
        putBytes(moov, container("udta", { atom("ctyp", ctyp) }));
    }
    putBytes(file, atom("moov", moov));
    return file;
}

// Leaves the file untouched whenever it returns false, since the bytes are replaced only after
// compression has succeeded. The chunk offsets are deflated as they stand, so they stay right when
// 'moov' is the last atom, as movieBytes writes it.
bool compressMovieHeader(Bytes& file, std::optional<uint32_t> declaredSize)
{
    // The top-level 'moov' atom, whole.
    size_t at = 0;
    while (file.size() - at >= 8) {
        const size_t size = be32(file, at);
        // Only plain 32-bit sizes are accepted in this walk: the special values 0 and 1 are below
        // 8 and end it with false.
        if (size < 8 || size > file.size() - at) return false;
        if (std::string_view(reinterpret_cast<const char*>(file.data()) + at + 4, 4) == "moov") break;
        at += size;
    }
    if (file.size() - at < 8) return false;
    const size_t size = be32(file, at);
    const Bytes movie(file.begin() + long(at), file.begin() + long(at + size));
    // compressBound gives the most that zlib may need; compress then replaces the number by the
    // length really used, and the buffer is cut to it.
    uLongf deflatedSize = compressBound(uLong(movie.size()));
    Bytes deflated(deflatedSize);
    if (compress(deflated.data(), &deflatedSize, movie.data(), uLong(movie.size())) != Z_OK) return false;
    deflated.resize(deflatedSize);

    Bytes dcom;
    putCode(dcom, "zlib");
    Bytes cmvd;
    put(cmvd, declaredSize.value_or(uint32_t(movie.size())), 4);
    putBytes(cmvd, deflated);
    const Bytes compressed = container("moov", { container("cmov", { atom("dcom", dcom), atom("cmvd", cmvd) }) });
    file.erase(file.begin() + long(at), file.begin() + long(at + size));
    file.insert(file.begin() + long(at), compressed.begin(), compressed.end());
    return true;
}

// A file that cannot be opened gives an empty result, the same as an empty file.
Bytes readFileBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces what the file held before. If it cannot be opened, the stream is already in a failed
// state, the write does nothing and the answer is false.
bool writeFileBytes(const std::filesystem::path& path, std::span<const uint8_t> bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

// The count is of payloads visited, whether or not `change` altered them, so callers that filter
// have to count for themselves.
int patchAtoms(Bytes& file, std::string_view path, const std::function<void(std::span<uint8_t> payload)>& change)
{
    return visitPath(file, path, [&](std::span<uint8_t> payload, std::span<uint8_t>) { change(payload); });
}

int patchSampleDescriptions(
    Bytes& file, const std::function<bool(std::string_view handler, std::span<uint8_t> entry)>& change)
{
    int changed = 0;
    visitPath(file, "moov/trak/mdia", [&](std::span<uint8_t> mdia, std::span<uint8_t>) {
        // Filled before the descriptions are walked and local to one 'mdia', so each description
        // is paired with its own track's handler. It stays empty when 'hdlr' is absent or too
        // short, and the descriptions are still offered.
        std::string handler;
        visitPath(mdia, "hdlr", [&](std::span<uint8_t> hdlr, std::span<uint8_t>) {
            if (hdlr.size() >= 12) handler.assign(hdlr.begin() + 8, hdlr.begin() + 12);
        });
        visitPath(mdia, "minf/stbl/stsd", [&](std::span<uint8_t> stsd, std::span<uint8_t>) {
            // Skips version, flags and the entry count. The entries are followed by their own
            // sizes, not by that count.
            size_t at = 8;
            while (stsd.size() >= at + 8) {
                const size_t size = be32(stsd, at);
                if (size < 8 || size > stsd.size() - at) break;
                if (change(handler, stsd.subspan(at, size))) ++changed;
                at += size;
            }
        });
    });
    return changed;
}

// Version 1 stores two times and the duration in 8 bytes instead of 4, which moves the volume from
// offset 24 to 24 + 3 * 4 = 36.
int setMovieVolume(Bytes& file, int16_t volume)
{
    return patchAtoms(
        file, "moov/mvhd", [&](std::span<uint8_t> p) { set16(p, p[0] == 1 ? 36 : 24, uint16_t(volume)); });
}

// Just the two times come before this field, so version 1 moves it by 8, from 12 to 20. Only the
// number changes: durations are not rescaled, so the same values then stand for other lengths of
// time.
int setMovieTimeScale(Bytes& file, uint32_t timeScale)
{
    return patchAtoms(file, "moov/mvhd", [&](std::span<uint8_t> p) { set32(p, p[0] == 1 ? 20 : 12, timeScale); });
}

int setVisualDepth(Bytes& file, int depth)
{
    return patchSampleDescriptions(file, [&](std::string_view handler, std::span<uint8_t> entry) {
        // 86 bytes are the 8-byte header and the 78 bytes of fixed picture fields; a shorter entry
        // is skipped and not counted.
        if (handler != "vide" || entry.size() < 86) return false;
        set16(entry, 82, uint16_t(depth));
        return true;
    });
}

int setDataFormat(Bytes& file, const std::string& from, const std::string& to)
{
    return patchSampleDescriptions(file, [&](std::string_view, std::span<uint8_t> entry) {
        // `from` has to be all four characters with its spaces, such as "png ", while `to` is
        // padded when shorter.
        if (!from.empty() && std::string_view(reinterpret_cast<const char*>(entry.data()) + 4, 4) != from) return false;
        for (size_t i = 0; i < 4; ++i) entry[4 + i] = i < to.size() ? uint8_t(to[i]) : uint8_t(' ');
        return true;
    });
}

// Changes the handler code alone; the media header and sample descriptions keep the layout of the
// old handler. An empty `from` matches nothing here, unlike in setDataFormat.
int setHandlerType(Bytes& file, const std::string& from, const std::string& to)
{
    int changed = 0;
    patchAtoms(file, "moov/trak/mdia/hdlr", [&](std::span<uint8_t> p) {
        if (p.size() < 12 || std::string_view(reinterpret_cast<const char*>(p.data()) + 8, 4) != from) return;
        for (size_t i = 0; i < 4; ++i) p[8 + i] = i < to.size() ? uint8_t(to[i]) : uint8_t(' ');
        ++changed;
    });
    return changed;
}

} // namespace testsupport

namespace testsupport {

bool setFileType(Bytes& file, const FileTypeDescription& fileType)
{
    Bytes payload;
    putCode(payload, fileType.majorBrand);
    put(payload, fileType.minorVersion, 4);
    for (const std::string& brand : fileType.compatibleBrands) putCode(payload, brand);
    const Bytes ftyp = atom("ftyp", payload);
    // Only the first 'ftyp' is replaced. The list was made before the splice and its positions are
    // stale afterwards, so the function returns at once.
    for (const Located& top : atomsOf(file, 0, file.size())) {
        if (top.type != "ftyp") continue;
        splice(file, top.start, size_t(top.size), ftyp);
        return true;
    }
    splice(file, 0, 0, ftyp);
    return true;
}

bool setControllerType(Bytes& file, const std::string& controllerType)
{
    Bytes payload;
    putCode(payload, controllerType);
    for (const Located& top : atomsOf(file, 0, file.size())) {
        if (top.type != "moov") continue;
        const size_t moovEnd = top.start + size_t(top.size);
        if (auto udta = childOf(file, top, "udta")) {
            if (auto ctyp = childOf(file, *udta, "ctyp")) {
                // The enclosing atom named is 'udta', not the old 'ctyp': the new one brings its
                // own size, and only 'udta' and 'moov' have to be corrected.
                splice(file, ctyp->start, size_t(ctyp->size), atom("ctyp", payload), udta->start);
                return true;
            }
            // Appends at the end of the existing user data, so its other items stay where they
            // are.
            splice(file, udta->start + size_t(udta->size), 0, atom("ctyp", payload), udta->start);
            return true;
        }
        // Appends 20 bytes at the end of 'moov': an 8-byte 'udta' header around a 12-byte 'ctyp'.
        // Chunks that lie behind 'moov' move by the same 20.
        splice(file, moovEnd, 0, container("udta", { atom("ctyp", payload) }), top.start);
        return true;
    }
    return false;
}

Bytes referenceMovie(std::span<const uint8_t> file, const std::vector<DataReferenceDescription>& references)
{
    if (references.empty()) return {};
    Bytes out;
    for (const Located& top : atomsOf(file, 0, file.size()))
        if (top.type == "ftyp" || top.type == "moov")
            out.insert(out.end(), file.begin() + long(top.start), file.begin() + long(top.start + top.size));
    auto replacementFor = [&](size_t track) {
        const DataReferenceDescription& reference = references[std::min(track, references.size() - 1)];
        Bytes entry;
        put(entry, reference.selfReference ? 1 : 0, 4);
        putBytes(entry, reference.data);
        Bytes dref;
        // The new 'dref' holds a single reference, so sample descriptions have to use index 1 to
        // find it.
        put(dref, 0, 4);
        put(dref, 1, 4);
        putBytes(dref, atom(reference.type, entry));
        return atom("dref", dref);
    };
    // The last track's first, so that the places of those before stay where they were found; the
    // chunk offsets are left alone on purpose (they name places in the referenced file).
    std::vector<size_t> places;
    std::vector<size_t> sizes;
    visitPath(out, "moov/trak/mdia/minf/dinf/dref", [&](std::span<uint8_t> payload, std::span<uint8_t>) {
        // The span points into `out`, so the pointer difference is the payload's place, and 8 less
        // is the start of the atom. Places are only collected here, because resizing during the
        // visit would invalidate the spans in use.
        places.push_back(size_t(payload.data() - out.data()) - 8);
        sizes.push_back(payload.size() + 8);
    });
    // Also covers a file without 'moov', where the path leads nowhere.
    if (places.empty()) return {};
    for (size_t i = places.size(); i-- > 0;) {
        const Bytes replacement = replacementFor(i);
        const int64_t delta = int64_t(replacement.size()) - int64_t(sizes[i]);
        // Each round corrects the sizes before its own bytes are exchanged, so the next round
        // again finds sizes that match the bytes.
        resizeEnclosing(out, 0, out.size(), places[i], delta);
        out.erase(out.begin() + long(places[i]), out.begin() + long(places[i] + sizes[i]));
        out.insert(out.begin() + long(places[i]), replacement.begin(), replacement.end());
    }
    return out;
}

} // namespace testsupport
