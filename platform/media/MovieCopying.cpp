// The conversions that copy: a movie's streams into a QuickTime file through libavformat (as they
// are, or with the media of a reference movie gathered in), and a cover picture put into a movie's
// metadata by rewriting its movie header.
#include "platform/media/AliasRecord.h"
#include "platform/media/MovieConversion.h"
#include "platform/media/MovieHeaders.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
}

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace plat {

namespace {

// The domain that goes with every error set in this file; the code beside it is the same status
// the call answers.
constexpr const char* kMovieCopyingErrorDomain = "QuorMovieConversionErrorDomain";
// A movie header larger than this is not rewritten (nor read whole into memory).
constexpr uint64_t kMaxMovieHeader = uint64_t(64) << 20;

using Bytes = std::vector<uint8_t>;

// Answers the status it was given, so a failing step can set the error and leave its function in
// one return statement.
int32_t failCopying(Error* error, int32_t status, const std::string& text)
{
    setError(error, Error(kMovieCopyingErrorDomain, status, text));
    return status;
}

std::string avText(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// Reads four bytes, highest first, the order in which atoms keep their numbers: 00 00 01 08 gives
// 264. The caller checks that four bytes are there. The first byte is widened before the shift by
// 24, since a plain int could overflow.
uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

void put16(Bytes& out, uint16_t value)
{
    out.push_back(uint8_t(value >> 8));
    out.push_back(uint8_t(value));
}

void put32(Bytes& out, uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(value >> shift));
}

// The parameter is an array of five characters, so a literal of any length but four does not
// compile; its closing zero is not written.
void putCode(Bytes& out, const char (&code)[5]) { out.insert(out.end(), code, code + 4); }

void putBytes(Bytes& out, std::span<const uint8_t> bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }

// The size counts its own eight bytes of size and type: a payload of 4 bytes makes an atom of size
// 12. It is written in 32 bits, so payload and header together must stay below 4 GiB;
// addCoverPicture checks this on the finished header, which contains the atoms built inside it.
Bytes atom(const char (&type)[5], std::span<const uint8_t> payload)
{
    Bytes out;
    put32(out, uint32_t(payload.size() + 8));
    putCode(out, type);
    putBytes(out, payload);
    return out;
}

// One atom within a span: its type, the whole atom and its payload.
struct Atom {
    std::string type;
    // Both spans look into the buffer that was parsed and copy nothing, so that buffer must
    // outlive the atom and keep its place in memory.
    std::span<const uint8_t> whole;
    std::span<const uint8_t> payload;
};

// The atoms of one level; reading stops at the first atom whose size does not fit.
std::vector<Atom> atomsIn(std::span<const uint8_t> level)
{
    std::vector<Atom> found;
    size_t at = 0;
    // The subtraction cannot wrap, because an atom is taken only when it fits in what is left.
    // Fewer than eight bytes at the end, such as the four zero bytes that may close a user data
    // list, are passed over.
    while (level.size() - at >= 8) {
        uint64_t size = be32(level.data() + at);
        size_t header = 8;
        // A size of 1 says that the real size is a 64-bit number after the type, so the payload
        // starts at byte 16 instead of 8. A size of 0, below, says that the atom runs to the end
        // of its level.
        if (size == 1) {
            if (level.size() - at < 16) break;
            size = uint64_t(be32(level.data() + at + 8)) << 32 | be32(level.data() + at + 12);
            header = 16;
        } else if (size == 0) {
            size = level.size() - at;
        }
        // This turns away the sizes 2 to 7 and a 64-bit size under 16, which could not hold their
        // own header. It also makes every round move forward, so the loop ends.
        if (size < header || size > level.size() - at) break;
        found.push_back({ std::string(reinterpret_cast<const char*>(level.data()) + at + 4, 4),
            level.subspan(at, size_t(size)), level.subspan(at + header, size_t(size) - header) });
        at += size_t(size);
    }
    return found;
}

// MARK: Files of atoms

// The top-level atoms of a file, read header by header.
struct TopAtom {
    std::string type;
    uint64_t start = 0;
    uint64_t size = 0;
    uint32_t header = 8;
};

// Reads the headers alone and seeks over the payloads, so large media cost nothing here. Nothing
// is answered when reading fails; a size that does not fit ends the walk with the atoms found so
// far, and the caller then sees a shorter list.
std::optional<std::vector<TopAtom>> topAtoms(std::ifstream& file, uint64_t fileSize)
{
    std::vector<TopAtom> found;
    uint64_t at = 0;
    while (fileSize - at >= 8) {
        uint8_t head[16];
        file.seekg(std::streamoff(at));
        if (!file.read(reinterpret_cast<char*>(head), 8)) return std::nullopt;
        TopAtom atom { std::string(reinterpret_cast<const char*>(head) + 4, 4), at, be32(head), 8 };
        if (atom.size == 1) {
            // A 64-bit size cut off by the end of the file counts as a failed read here, whereas
            // atomsIn just stops at such an atom.
            if (fileSize - at < 16 || !file.read(reinterpret_cast<char*>(head) + 8, 8)) return std::nullopt;
            atom.size = uint64_t(be32(head + 8)) << 32 | be32(head + 12);
            atom.header = 16;
        } else if (atom.size == 0) {
            atom.size = fileSize - at;
        }
        if (atom.size < atom.header || atom.size > fileSize - at) break;
        found.push_back(atom);
        at += atom.size;
    }
    return found;
}

// The first top-level 'moov' of a file and its bytes.
struct MovieHeader {
    // Where the atom lies in the file; its `header` (8 or 16) also tells moviePayload how many of
    // `bytes` to skip.
    TopAtom place;
    bool last = false; // no atom follows it
    Bytes bytes; // the whole atom
    uint64_t fileSize = 0;
};

int32_t readMovieHeader(const std::string& path, MovieHeader& header, Error* error)
{
    std::error_code code;
    const uint64_t fileSize = std::filesystem::file_size(path, code);
    if (code) return failCopying(error, kMovieStatusFileNotFound, "The movie file is missing.");
    std::ifstream file(path, std::ios::binary);
    if (!file) return failCopying(error, kMovieStatusIOError, "The movie file cannot be read.");
    std::optional<std::vector<TopAtom>> atoms = topAtoms(file, fileSize);
    if (!atoms) return failCopying(error, kMovieStatusIOError, "The movie file cannot be read.");
    for (size_t i = 0; i < atoms->size(); ++i) {
        const TopAtom& top = (*atoms)[i];
        if (top.type != "moov") continue;
        // Checked before the buffer is made, so a damaged size cannot ask for a huge block of
        // memory.
        if (top.size > kMaxMovieHeader)
            return failCopying(error, kMovieStatusNoMovie, "The movie header is too large.");
        header.place = top;
        // Being last in the list is not enough: topAtoms may have stopped at an atom that does not
        // fit, or left up to seven bytes over. The header must also end where the file ends,
        // because addCoverPicture writes over everything from its start when this is set.
        header.last = i + 1 == atoms->size() && top.start + top.size == fileSize;
        header.fileSize = fileSize;
        header.bytes.resize(size_t(top.size));
        file.clear();
        file.seekg(std::streamoff(top.start));
        if (!file.read(reinterpret_cast<char*>(header.bytes.data()), std::streamsize(top.size)))
            return failCopying(error, kMovieStatusIOError, "The movie header cannot be read.");
        return 0;
    }
    return failCopying(error, kMovieStatusNoMovie, "The file holds no movie header.");
}

// The children of a movie header (its payload whole, the 64-bit size form included).
std::span<const uint8_t> moviePayload(const MovieHeader& header)
{
    // The span looks into `header.bytes`, so the header must stay alive and unchanged while it is
    // used.
    return std::span<const uint8_t>(header.bytes).subspan(header.place.header);
}

// The children of a compressed header are packed inside 'cmov' and cannot be edited as atoms, so
// both callers that rewrite a header ask this first and refuse.
bool holdsCompressedHeader(std::span<const uint8_t> moov)
{
    for (const Atom& child : atomsIn(moov))
        if (child.type == "cmov") return true;
    return false;
}

// MARK: Cover pictures

// A 'data' atom of metadata: the well-known type 14 (a PNG picture), the default locale.
Bytes pictureData(std::span<const uint8_t> png)
{
    Bytes payload;
    // The picture is preceded by 16 bytes: size and type, this type code and the locale. A PNG of
    // 100 bytes makes a 'data' atom of 116 bytes, and a 'covr' around it has 124.
    put32(payload, 14);
    put32(payload, 0);
    putBytes(payload, png);
    return atom("data", payload);
}

// Builds the 'hdlr' atom that says what kind of metadata a 'meta' holds: `type` is "mdir" for the
// iTunes form and "mdta" for the QuickTime form. With its one-byte empty name the atom is 33 bytes
// long.
Bytes handler(const char (&type)[5], bool apple)
{
    Bytes payload;
    put32(payload, 0); // version and flags
    put32(payload, 0); // component type
    putCode(payload, type);
    if (apple)
        putCode(payload, "appl");
    else
        put32(payload, 0);
    put32(payload, 0);
    put32(payload, 0);
    payload.push_back(0); // an empty name
    return atom("hdlr", payload);
}

// iTunes metadata: moov/udta/meta (version and flags first)/ilst gets a 'covr' item.
Bytes withITunesCover(std::span<const uint8_t> moov, std::span<const uint8_t> png)
{
    // Built once and put in one of three places: at the end of an 'ilst' already there, in a new
    // 'ilst' of a 'meta' already there, or in a new 'meta' from newMeta.
    const Bytes cover = atom("covr", pictureData(png));
    auto newMeta = [&] {
        Bytes payload;
        put32(payload, 0);
        putBytes(payload, handler("mdir", true));
        putBytes(payload, atom("ilst", cover));
        return atom("meta", payload);
    };
    Bytes out;
    bool placed = false;
    for (const Atom& child : atomsIn(moov)) {
        // The first 'udta' is rebuilt and a later one is copied unchanged, so the cover is added
        // once. The other children of the movie header keep their order and bytes.
        if (child.type != "udta" || placed) {
            putBytes(out, child.whole);
            continue;
        }
        placed = true;
        Bytes udta;
        bool metaPlaced = false;
        for (const Atom& item : atomsIn(child.payload)) {
            // Tells a 'meta' with version and flags from one without. Without them the payload
            // starts with the size of its first child, which is not zero, for example 33 for a
            // handler like the one built above. A 'meta' of that other form is copied whole and a
            // new one is added after the loop.
            const bool fullBox = item.payload.size() >= 8 && be32(item.payload.data()) == 0;
            if (item.type != "meta" || metaPlaced || !fullBox) {
                putBytes(udta, item.whole);
                continue;
            }
            metaPlaced = true;
            // The four bytes of version and flags are carried over first, since they stand before
            // the children and atomsIn must not see them.
            Bytes meta(item.payload.begin(), item.payload.begin() + 4);
            bool listPlaced = false;
            for (const Atom& part : atomsIn(item.payload.subspan(4))) {
                if (part.type != "ilst" || listPlaced) {
                    putBytes(meta, part.whole);
                    continue;
                }
                listPlaced = true;
                // The items already in the list stay in front, and the cover is added after them.
                // The list gets a new size from atom(), as do 'meta', 'udta' and 'moov' around it.
                Bytes list(part.payload.begin(), part.payload.end());
                putBytes(list, cover);
                putBytes(meta, atom("ilst", list));
            }
            if (!listPlaced) putBytes(meta, atom("ilst", cover));
            putBytes(udta, atom("meta", meta));
        }
        if (!metaPlaced) putBytes(udta, newMeta());
        putBytes(out, atom("udta", udta));
    }
    // Reached when the movie has no user data at all; the whole chain down to the cover is then
    // new.
    if (!placed) putBytes(out, atom("udta", newMeta()));
    return atom("moov", out);
}

// QuickTime metadata: moov/meta with its 'keys' and 'ilst'; the cover is a new key
// "com.apple.quicktime.artwork" (the common key 'artw' as QuickTime stores it) and an item of the
// key's index.
Bytes withQuickTimeCover(std::span<const uint8_t> moov, std::span<const uint8_t> png)
{
    static constexpr std::string_view kKey = "com.apple.quicktime.artwork";
    Bytes keyEntry;
    // An entry of 'keys' is its size, its namespace and the name without a closing zero. The name
    // has 27 characters, so the size written is 35.
    put32(keyEntry, uint32_t(8 + kKey.size()));
    putCode(keyEntry, "mdta");
    keyEntry.insert(keyEntry.end(), kKey.begin(), kKey.end());
    // An item of this list carries the number of its key where other atoms have their type, so
    // atom(), which takes four letters, cannot build it. The size is left as zero and filled in
    // when the picture has been added.
    auto item = [&](uint32_t index) {
        Bytes whole;
        put32(whole, 0);
        put32(whole, index);
        putBytes(whole, pictureData(png));
        whole[0] = uint8_t(whole.size() >> 24);
        whole[1] = uint8_t(whole.size() >> 16);
        whole[2] = uint8_t(whole.size() >> 8);
        whole[3] = uint8_t(whole.size());
        return whole;
    };
    Bytes out;
    bool placed = false;
    for (const Atom& child : atomsIn(moov)) {
        if (child.type != "meta" || placed) {
            putBytes(out, child.whole);
            continue;
        }
        // Some writers give this 'meta' a version and flags; its children start after them.
        const bool fullBox = child.payload.size() >= 8 && be32(child.payload.data()) == 0
            && std::memcmp(child.payload.data() + 4, "hdlr", 4) != 0;
        // Skips version and flags where they are present, so that atomsIn starts on a child's size
        // in both forms.
        std::span<const uint8_t> parts = child.payload.subspan(fullBox ? 4 : 0);
        std::optional<Atom> keys;
        for (const Atom& part : atomsIn(parts))
            if (part.type == "keys" && !keys) keys = part;
        if (!keys || keys->payload.size() < 8) {
            putBytes(out, child.whole); // another kind of metadata: left alone, a new one follows
            continue;
        }
        placed = true;
        // One number with two uses: the new total of keys and, because keys are counted from 1,
        // the number of the key added last. With three keys present it is 4, and the cover's item
        // refers to key 4.
        const uint32_t count = be32(keys->payload.data() + 4) + 1;
        Bytes meta(child.payload.begin(), child.payload.begin() + (fullBox ? 4 : 0));
        bool listPlaced = false;
        for (const Atom& part : atomsIn(parts)) {
            // Compared by address, not by type alone: should there be a second 'keys' atom, it is
            // copied unchanged and the entry goes into the one whose count was read.
            if (part.type == "keys" && part.whole.data() == keys->whole.data()) {
                Bytes payload(part.payload.begin(), part.payload.end());
                // Bytes 4 to 7 hold the number of entries, after version and flags. It must grow
                // together with the entry added below, or readers would stop before the new key.
                payload[4] = uint8_t(count >> 24);
                payload[5] = uint8_t(count >> 16);
                payload[6] = uint8_t(count >> 8);
                payload[7] = uint8_t(count);
                putBytes(payload, keyEntry);
                putBytes(meta, atom("keys", payload));
            } else if (part.type == "ilst" && !listPlaced) {
                listPlaced = true;
                Bytes list(part.payload.begin(), part.payload.end());
                putBytes(list, item(count));
                putBytes(meta, atom("ilst", list));
            } else {
                putBytes(meta, part.whole);
            }
        }
        // The key was added above in any case, so a 'meta' without a list gets one here and the
        // key has its item.
        if (!listPlaced) putBytes(meta, atom("ilst", item(count)));
        putBytes(out, atom("meta", meta));
    }
    if (!placed) {
        Bytes keys;
        put32(keys, 0);
        put32(keys, 1);
        putBytes(keys, keyEntry);
        // The QuickTime form has no version and flags in front, so the handler is the first thing
        // in the payload. The iTunes form in newMeta starts with four zero bytes instead.
        Bytes meta = handler("mdta", false);
        putBytes(meta, atom("keys", keys));
        putBytes(meta, atom("ilst", item(1)));
        putBytes(out, atom("meta", meta));
    }
    return atom("moov", out);
}

// MARK: Copying streams

// What a demuxer of a copy may open besides its own file: these files, by identity.
struct AllowedFiles {
    // Device and inode numbers, so a file is recognised however its path is spelled, through a
    // symbolic link or a relative path too.
    std::vector<std::pair<dev_t, ino_t>> files;
    // libavformat's own function for opening, kept from the context before openAllowed takes its
    // place; openAllowed hands permitted files on to it.
    int (*defaultOpen)(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) = nullptr;
    // Counts the files opened with success. flattenReferenceMovie compares it with the number of
    // tracks that read from other files.
    int opened = 0;
};

// stat follows symbolic links, so the answer describes the file at their end. Directories, pipes
// and devices have no identity here, and neither has a null or missing path.
std::optional<std::pair<dev_t, ino_t>> identity(const char* path)
{
    struct stat status;
    if (!path || stat(path, &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    return std::pair { status.st_dev, status.st_ino };
}

// Stands in for the context's io_open, through which libavformat opens a file by name. It finds
// its list through `opaque`, which must therefore be set before the input is opened. A request to
// write is refused outright, and a file outside the list gets EPERM.
int openAllowed(AVFormatContext* context, AVIOContext** pb, const char* url, int flags, AVDictionary** options)
{
    auto* allowed = static_cast<AllowedFiles*>(context->opaque);
    if (!allowed || (flags & AVIO_FLAG_WRITE)) return AVERROR(EPERM);
    // The address is looked up as a plain path, so one that names no regular file is turned down
    // before libavformat tries it.
    std::optional<std::pair<dev_t, ino_t>> file = identity(url);
    if (!file || std::find(allowed->files.begin(), allowed->files.end(), *file) == allowed->files.end())
        return AVERROR(EPERM);
    const int opened = allowed->defaultOpen(context, pb, url, flags, options);
    if (opened >= 0) ++allowed->opened;
    return opened;
}

struct Demuxer {
    AVFormatContext* context = nullptr;
    AVIOContext* io = nullptr; // custom input, when there is one
    // The context goes first because it still points at the custom input, which closing leaves
    // alone when AVFMT_FLAG_CUSTOM_IO is set. The buffer is freed through `io`, not through the
    // pointer it was made with, since libavformat may have replaced it. The input's `opaque`
    // objects must outlive this one.
    ~Demuxer()
    {
        if (context) avformat_close_input(&context);
        if (io) {
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
    }
};

struct Muxer {
    AVFormatContext* context = nullptr;
    // Set once the destination is open, so that a failure before that does not try to close a
    // file.
    bool opened = false;
    ~Muxer()
    {
        if (!context) return;
        // The file is closed before the context is freed, because the pointer to it lives in the
        // context.
        if (opened) avio_closep(&context->pb);
        avformat_free_context(context);
    }
};

// Copies every stream the QuickTime muxer takes (cover pictures and the rest are left out) from
// an opened demuxer into `destination`.
int32_t copyStreams(AVFormatContext* input, const std::string& destination,
    const MovieConversion::ProgressHandler& progress, Error* error, FourCharCode onlyMediaType = 0)
{
    Muxer out;
    if (avformat_alloc_output_context2(&out.context, nullptr, "mov", destination.c_str()) < 0 || !out.context)
        return failCopying(error, kMovieStatusMissingComponent, "libavformat has no QuickTime muxer.");
    // From a stream's number in the source to its number in the copy, -1 for one left out.
    // Pictures, a timecode and sound give { 0, -1, 1 }.
    std::vector<int> map(input->nb_streams, -1);
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        AVStream* stream = input->streams[i];
        const AVCodecParameters* parameters = stream->codecpar;
        // Cover pictures are reported as video streams, so they are sorted out before the media
        // type is looked at.
        if (stream->disposition & AV_DISPOSITION_ATTACHED_PIC) continue;
        if (parameters->codec_type != AVMEDIA_TYPE_VIDEO && parameters->codec_type != AVMEDIA_TYPE_AUDIO) continue;
        if (onlyMediaType == fourCharCode("vide") && parameters->codec_type != AVMEDIA_TYPE_VIDEO) continue;
        if (onlyMediaType == fourCharCode("soun") && parameters->codec_type != AVMEDIA_TYPE_AUDIO) continue;
        // Answers 1 when the muxer can store the codec; 0 and negative answers, which include "not
        // known", leave the stream out rather than fail the copy.
        if (avformat_query_codec(out.context->oformat, parameters->codec_id, FF_COMPLIANCE_NORMAL) != 1) continue;
        AVStream* copy = avformat_new_stream(out.context, nullptr);
        if (!copy || avcodec_parameters_copy(copy->codecpar, parameters) < 0)
            return failCopying(error, kMovieStatusIOError, "The streams could not be copied.");
        // The source's codec tag stays when the muxer knows it for the same codec.
        if (av_codec_get_id(out.context->oformat->codec_tag, parameters->codec_tag) != parameters->codec_id)
            copy->codecpar->codec_tag = 0;
        // A wish only: writing the header may settle on another time base. This is why the packets
        // are rescaled to what the output stream says afterwards.
        copy->time_base = stream->time_base;
        map[i] = copy->index;
    }
    // Comes before the destination is opened, so a movie with nothing to copy does not create or
    // empty a file.
    if (out.context->nb_streams == 0)
        return failCopying(error, kMovieStatusNoMovie, "The movie holds no stream to copy.");
    if (avio_open(&out.context->pb, destination.c_str(), AVIO_FLAG_WRITE) < 0)
        return failCopying(error, kMovieStatusIOError, "The copy cannot be written.");
    out.opened = true;
    int written = avformat_write_header(out.context, nullptr);
    if (written < 0) return failCopying(error, kMovieStatusIOError, "The copy's header: " + avText(written));

    // libavformat counts this in AV_TIME_BASE units, microseconds. With an unknown duration it is
    // 0, and the handler then hears nothing until the final 1.0.
    const double duration = input->duration > 0 ? double(input->duration) / AV_TIME_BASE : 0;
    AVPacket* packet = av_packet_alloc();
    int32_t status = 0;
    int read = 0;
    while ((read = av_read_frame(input, packet)) >= 0) {
        // A demuxer may find further streams while reading; their numbers lie beyond the map and
        // their packets are dropped like those of streams left out.
        const int target = packet->stream_index < int(map.size()) ? map[size_t(packet->stream_index)] : -1;
        if (target < 0) {
            av_packet_unref(packet);
            continue;
        }
        const AVRational from = input->streams[packet->stream_index]->time_base;
        if (progress && duration > 0 && packet->pts != AV_NOPTS_VALUE) {
            // A time stamp of 1500 in a time base of 1/600 is 2.5 seconds; in a movie of 10
            // seconds that reports 0.25. Stamps before the start or past the stated duration are
            // held to 0 and 1.
            const double seconds = double(packet->pts) * av_q2d(from);
            if (int32_t answer = progress(std::clamp(seconds / duration, 0.0, 1.0))) {
                status = answer;
                av_packet_unref(packet);
                break;
            }
        }
        // Time stamps and duration go from the source's units to the copy's: 90000 in 1/90000
        // becomes 600 in 1/600. It must come before the stream number is changed, which `from` was
        // looked up with.
        av_packet_rescale_ts(packet, from, out.context->streams[target]->time_base);
        packet->stream_index = target;
        // The byte position belongs to the source file and means nothing in the copy.
        packet->pos = -1;
        // Takes over the packet's data and leaves the packet blank, so the same one serves for the
        // next read. Packets may be held back until those of the other streams catch up, which
        // keeps the streams interleaved.
        written = av_interleaved_write_frame(out.context, packet);
        if (written < 0) {
            av_packet_unref(packet);
            status = failCopying(error, kMovieStatusIOError, "The copy could not be written: " + avText(written));
            break;
        }
    }
    av_packet_free(&packet);
    // When the loop was left by a break, `status` is already set and `read` is no error, so the
    // first test keeps that status. Any other end than the end of the file is a failed read, which
    // must not pass for a complete copy.
    if (status == 0 && read != AVERROR_EOF)
        status = failCopying(error, kMovieStatusIOError, "The movie could not be read: " + avText(read));
    // The trailer is where the QuickTime muxer writes the movie header, so a copy that stopped
    // early stays without one; both callers remove the file when the status is not 0.
    if (status == 0) {
        written = av_write_trailer(out.context);
        if (written < 0)
            status = failCopying(error, kMovieStatusIOError, "The copy could not be finished: " + avText(written));
    }
    // The handler can still stop the conversion here. The finished file then counts as stopped and
    // is removed by the caller.
    if (status == 0 && progress) status = progress(1.0);
    if (status != 0 && status != kMovieStatusCancelled && error && error->code == 0)
        setError(error, Error(kMovieCopyingErrorDomain, status, "The copy was stopped."));
    return status;
}

// "file:///a%20b" -> "/a b"; other schemes are refused (empty).
std::string filePath(const std::string& location)
{
    // A plain path is taken as it stands, percent signs included; escapes are decoded in URIs
    // alone.
    if (location.find("://") == std::string::npos) return location;
    if (!location.starts_with("file://")) return {};
    std::string rest = location.substr(7);
    if (rest.starts_with("localhost/")) rest = rest.substr(9);
    if (!rest.starts_with("/")) return {};
    std::string path;
    for (size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] == '%' && i + 2 < rest.size() && std::isxdigit(uint8_t(rest[i + 1]))
            && std::isxdigit(uint8_t(rest[i + 2]))) {
            // Both characters were tested as hexadecimal digits, so stoi cannot throw: "%2F" gives
            // 47, a slash. A percent sign without two digits after it is kept as it is, in the
            // branch below.
            path.push_back(char(std::stoi(rest.substr(i + 1, 2), nullptr, 16)));
            i += 2;
        } else {
            path.push_back(rest[i]);
        }
    }
    return path;
}

// MARK: Reference movies

// An alias record libavformat's QuickTime demuxer follows: the HFS path of the file (tag 2) on a
// volume named "V", which it turns back into the absolute path, and no folder levels; the POSIX
// path (tag 18) says the same to readers that prefer it.
std::optional<Bytes> aliasFor(const std::string& path)
{
    // A colon separates folders in an HFS path, so a name containing one could not be turned back.
    // The limit on the length keeps both texts far below what their 16-bit length fields can hold.
    if (path.empty() || path.front() != '/' || path.find(':') != std::string::npos || path.size() > 4000) return {};
    // "/a/b.mov" becomes "V:a:b.mov": the leading slash turns into the colon after the volume's
    // name.
    std::string hfs = "V";
    for (char c : path) hfs.push_back(c == '/' ? ':' : c);
    // The record has a length byte and 63 bytes for the name, so a longer one is cut. The full
    // name is still in the tagged paths.
    const std::string name = std::filesystem::path(path).filename().string().substr(0, 63);
    Bytes record;
    put32(record, 0); // creator
    put16(record, 0); // size, set below
    put16(record, 2); // version
    put16(record, 0); // a file
    // A length byte, the one letter and 26 zeros fill the 28 bytes of the volume's name. Fields
    // are found by position, so each must keep its width; the part before the tags comes to 150
    // bytes.
    record.push_back(1);
    record.push_back('V');
    record.insert(record.end(), 26, 0);
    put32(record, 0); // volume creation date
    record.push_back('H');
    record.push_back('+');
    put16(record, 0);
    put32(record, 2); // parent folder ID
    record.push_back(uint8_t(name.size()));
    record.insert(record.end(), name.begin(), name.end());
    record.insert(record.end(), 63 - name.size(), 0);
    put32(record, 16); // file ID
    put32(record, 0);
    putCode(record, "MooV");
    putCode(record, "TVOD");
    put16(record, 0xFFFF); // no folder levels
    put16(record, 0xFFFF);
    put32(record, 0);
    put16(record, 0);
    record.insert(record.end(), 10, 0);
    // The HFS path for libavformat, the POSIX path (the same file) for our own reader.
    for (const auto& [tag, text] : { std::pair<uint16_t, const std::string&> { 2, hfs }, { 18, path } }) {
        put16(record, tag);
        // The length is that of the text alone. A text of odd length is followed by a zero byte
        // that is not counted: the 9 bytes of "V:a:b.mov" take up 10.
        put16(record, uint16_t(text.size()));
        record.insert(record.end(), text.begin(), text.end());
        if (text.size() % 2) record.push_back(0);
    }
    // The tag 0xFFFF with length 0 ends the list.
    put16(record, 0xFFFF);
    put16(record, 0);
    if (record.size() > 0xFFFF) return {};
    // The size at bytes 4 and 5 covers the whole record, so it can be filled in only now.
    record[4] = uint8_t(record.size() >> 8);
    record[5] = uint8_t(record.size());
    return record;
}

using Rewrite = movieheaders::ReferenceRewrite;
using Paths = std::map<std::string, std::string>;

// The movie header with the alias references of its tracks naming the files given for them.
std::optional<Bytes> rewriteReferences(
    std::span<const uint8_t> level, const Paths& paths, Rewrite& rewrite, int depth, bool& external)
{
    // Bounds the recursion on a header nested too deeply. `failure` stays empty here, and
    // flattenReferenceMovie then puts a general text in its place.
    if (depth > movieheaders::kMaxDepth) return {};
    Bytes out;
    for (const Atom& child : atomsIn(level)) {
        if (child.type == "trak") {
            // Each track has its own flag, raised by any reference to another file further down.
            // The track is thus counted once, however many such references it has.
            bool trackExternal = false;
            std::optional<Bytes> payload = rewriteReferences(child.payload, paths, rewrite, depth + 1, trackExternal);
            if (!payload) return {};
            if (trackExternal) ++rewrite.referencingTracks;
            putBytes(out, atom("trak", *payload));
        } else if (child.type == "mdia" || child.type == "minf" || child.type == "dinf") {
            std::optional<Bytes> payload = rewriteReferences(child.payload, paths, rewrite, depth + 1, external);
            if (!payload) return {};
            // The type is known only at run time and atom() takes a literal, so this atom is put
            // together by hand.
            char type[5] = {};
            std::memcpy(type, child.type.data(), 4);
            Bytes whole;
            put32(whole, uint32_t(payload->size() + 8));
            whole.insert(whole.end(), type, type + 4);
            putBytes(whole, *payload);
            putBytes(out, whole);
        } else if (child.type == "dref" && depth >= 4) {
            // Going down through 'trak', 'mdia', 'minf' and 'dinf' from depth 1, a 'dref' is met
            // at depth 5. One found at depths 1 to 3 is copied unchanged. Its payload starts with
            // version, flags and the number of entries, eight bytes.
            if (child.payload.size() < 8) return {};
            std::vector<Atom> entries = atomsIn(child.payload.subspan(8));
            // Sample descriptions refer to these entries by number, so one lost to a bad size
            // would shift the others. A count that differs from what could be parsed ends the
            // rewriting.
            if (entries.size() != be32(child.payload.data() + 4)) {
                rewrite.failure = "A track's data references cannot be read.";
                return {};
            }
            Bytes dref(child.payload.begin(), child.payload.begin() + 8);
            for (const Atom& entry : entries) {
                // The lowest bit of the flags says that the media are in the movie's own file;
                // such an entry has no path to replace and is kept.
                const bool self = entry.payload.size() >= 4 && (entry.payload[3] & 1);
                if (self) {
                    putBytes(dref, entry.whole);
                    continue;
                }
                external = true;
                std::string recorded;
                // The alias record follows the entry's four bytes of version and flags. For
                // another kind of reference, or a record without a path, `recorded` stays empty
                // and the lookup below fails on purpose.
                if (entry.type == "alis" && entry.payload.size() > 4)
                    recorded = quicktime::readAliasRecord(entry.payload.subspan(4)).path;
                auto found = recorded.empty() ? paths.end() : paths.find(recorded);
                std::optional<Bytes> record;
                if (found != paths.end()) record = aliasFor(found->second);
                if (!record) {
                    rewrite.failure = "A track's media are in a file that is not given.";
                    return {};
                }
                // Collects the files the tracks really use, not all that the caller listed;
                // flattenReferenceMovie permits just these.
                rewrite.used.insert(found->second);
                Bytes payload;
                // Flags of zero: the media are in another file, the one the new record names.
                put32(payload, 0);
                putBytes(payload, *record);
                putBytes(dref, atom("alis", payload));
            }
            putBytes(out, atom("dref", dref));
        } else {
            putBytes(out, child.whole);
        }
    }
    return out;
}

// The reference movie as libavformat reads it: the file's own bytes, its movie header renamed
// 'free' (the media stay where the chunk offsets say), and the rewritten header after the end.
struct PatchedInput {
    std::ifstream file;
    uint64_t fileSize = 0;
    // The `patch` bytes replace the file's bytes from here on, in what is read; the file on disk
    // is not changed.
    uint64_t patchStart = 0; // where the old header starts
    Bytes patch; // its first bytes as read: the type 'free', and a size of 0 made explicit
    Bytes header;
    // Counted over the file and the appended header as one stretch of bytes. readPatched moves it
    // forward and seekPatched sets it.
    uint64_t position = 0;
};

// Serves the file and the appended header as one input. With a file of 1000 bytes and a header of
// 200, a read of 64 bytes at 980 takes 20 from the file and 44 from the header, and a read at 1200
// answers the end.
int readPatched(void* opaque, uint8_t* buffer, int size)
{
    auto& input = *static_cast<PatchedInput*>(opaque);
    const uint64_t total = input.fileSize + input.header.size();
    if (input.position >= total) return AVERROR_EOF;
    const size_t count = size_t(std::min<uint64_t>(uint64_t(size), total - input.position));
    size_t done = 0;
    if (input.position < input.fileSize) {
        const size_t fromFile = size_t(std::min<uint64_t>(count, input.fileSize - input.position));
        // A read that failed earlier leaves the stream in a failed state, in which seeking does
        // nothing.
        input.file.clear();
        input.file.seekg(std::streamoff(input.position));
        if (!input.file.read(reinterpret_cast<char*>(buffer), std::streamsize(fromFile))) return AVERROR(EIO);
        // Gone through byte by byte because a read may begin or end in the middle of the patch.
        for (uint64_t i = 0; i < input.patch.size(); ++i) {
            const uint64_t at = input.patchStart + i;
            if (at >= input.position && at < input.position + fromFile) buffer[at - input.position] = input.patch[i];
        }
        done = fromFile;
    }
    if (done < count) {
        // Where in the header to go on: 0 when the read has just crossed the end of the file,
        // further in when it started beyond it.
        const uint64_t from = input.position + done - input.fileSize;
        std::memcpy(buffer + done, input.header.data() + from, count - done);
        done = count;
    }
    input.position += done;
    return int(done);
}

int64_t seekPatched(void* opaque, int64_t offset, int whence)
{
    auto& input = *static_cast<PatchedInput*>(opaque);
    const int64_t total = int64_t(input.fileSize + input.header.size());
    int64_t target = 0;
    // AVSEEK_FORCE is a hint that may be mixed into the value and is taken out first. AVSEEK_SIZE
    // asks for the length and must leave the position alone.
    switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE:
        return total;
    case SEEK_SET:
        target = offset;
        break;
    case SEEK_CUR:
        target = int64_t(input.position) + offset;
        break;
    case SEEK_END:
        target = total + offset;
        break;
    default:
        return AVERROR(EINVAL);
    }
    // A target beyond the end is accepted; the next read there answers the end of the input.
    if (target < 0) return AVERROR(EINVAL);
    input.position = uint64_t(target);
    return target;
}

} // namespace

bool movieheaders::holdsCompressedHeader(std::span<const uint8_t> moovPayload)
{
    // The qualifier matters: without it the name would be found in movieheaders first, and the
    // function would call itself.
    return plat::holdsCompressedHeader(moovPayload);
}

// Takes the header's children without the 'moov' atom around them and answers a whole 'moov' atom,
// as withReferencesTo does.
std::vector<uint8_t> movieheaders::withCoverPicture(
    std::span<const uint8_t> moovPayload, std::span<const uint8_t> png, bool iTunes)
{
    return iTunes ? withITunesCover(moovPayload, png) : withQuickTimeCover(moovPayload, png);
}

std::optional<std::vector<uint8_t>> movieheaders::withReferencesTo(
    std::span<const uint8_t> moovPayload, const std::map<std::string, std::string>& paths, ReferenceRewrite& rewrite)
{
    // Needed for the call but not read afterwards: tracks report through
    // `rewrite.referencingTracks`.
    bool external = false;
    std::optional<Bytes> payload = rewriteReferences(moovPayload, paths, rewrite, 1, external);
    if (!payload) return std::nullopt;
    return atom("moov", *payload);
}

int32_t MovieConversion::copyToQuickTime(const std::string& source, const std::string& destination,
    const ProgressHandler& progress, Error* error, FourCharCode onlyMediaType)
{
    const std::string path = filePath(source);
    if (path.empty() || destination.empty())
        return failCopying(error, kMovieStatusBadParameter, "No movie file is given.");
    // Declared before the demuxer, which points at it, so it is destroyed after the demuxer has
    // closed.
    AllowedFiles allowed;
    std::optional<std::pair<dev_t, ino_t>> file = identity(path.c_str());
    if (!file) return failCopying(error, kMovieStatusFileNotFound, "The movie file is missing.");
    allowed.files.push_back(*file);
    Demuxer in;
    in.context = avformat_alloc_context();
    if (!in.context) return failCopying(error, kMovieStatusIOError, "Out of memory.");
    in.context->opaque = &allowed;
    // The original function must be saved before it is replaced, or openAllowed would have nothing
    // to hand the file on to.
    allowed.defaultOpen = in.context->io_open;
    in.context->io_open = openAllowed;
    AVDictionary* options = nullptr;
    // Tells the demuxer not to follow data references. The list of allowed files holds the movie
    // alone and refuses them as well.
    av_dict_set(&options, "enable_drefs", "0", 0);
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    const int opened = avformat_open_input(&in.context, path.c_str(), nullptr, &options);
    av_dict_free(&options);
    if (opened < 0) {
        // On failure libavformat has already freed the context, so the destructor must not close
        // it again.
        in.context = nullptr;
        return failCopying(error, kMovieStatusNoMovie, "The movie could not be opened: " + avText(opened));
    }
    avformat_find_stream_info(in.context, nullptr);
    int32_t status = copyStreams(in.context, destination, progress, error, onlyMediaType);
    if (status != 0) {
        std::error_code ignored;
        std::filesystem::remove(destination, ignored);
    }
    return status;
}

// Rewrites the references in memory, shows libavformat the movie with the new header in place of
// the old one, and copies its streams as copyToQuickTime does. The source file is only read.
int32_t MovieConversion::flattenReferenceMovie(const std::string& source,
    const std::map<std::string, std::string>& referencePaths, const std::string& destination, Error* error)
{
    const std::string path = filePath(source);
    if (path.empty() || destination.empty())
        return failCopying(error, kMovieStatusBadParameter, "No movie file is given.");
    MovieHeader header;
    if (int32_t status = readMovieHeader(path, header, error)) return status;
    if (holdsCompressedHeader(moviePayload(header)))
        return failCopying(error, kMovieStatusNoMovie, "A compressed movie header cannot be flattened.");
    Rewrite rewrite;
    // Ends with every reference to another file renamed, or with nothing: one file not given is
    // enough to refuse the movie.
    std::optional<Bytes> rewritten = movieheaders::withReferencesTo(moviePayload(header), referencePaths, rewrite);
    if (!rewritten)
        return failCopying(error, kMovieStatusFileNotFound,
            rewrite.failure.empty() ? "The movie header cannot be read." : rewrite.failure);

    AllowedFiles allowed;
    for (const std::string& used : rewrite.used)
        if (std::optional<std::pair<dev_t, ino_t>> file = identity(used.c_str()))
            allowed.files.push_back(*file);
        else
            return failCopying(error, kMovieStatusFileNotFound, "A file of the movie's media is missing.");

    PatchedInput input;
    input.file.open(path, std::ios::binary);
    if (!input.file) return failCopying(error, kMovieStatusIOError, "The movie file cannot be read.");
    input.fileSize = header.fileSize;
    input.patchStart = header.place.start;
    input.patch.assign(header.bytes.begin(), header.bytes.begin() + 8);
    std::memcpy(input.patch.data() + 4, "free", 4);
    // A size of 0 means "to the end of the file". With the new header appended, the renamed atom
    // would swallow it, so the true size is written in. A 64-bit size needs no change: its number
    // lies after these eight bytes and stays in place.
    if (be32(input.patch.data()) == 0) {
        if (header.place.size > 0xFFFFFFFFu)
            return failCopying(error, kMovieStatusNoMovie, "The movie header is too large.");
        input.patch.clear();
        put32(input.patch, uint32_t(header.place.size));
        putCode(input.patch, "free");
    }
    input.header = std::move(*rewritten);

    Demuxer in;
    constexpr int kBufferSize = 64 * 1024;
    auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferSize));
    if (!buffer) return failCopying(error, kMovieStatusIOError, "Out of memory.");
    // From here the buffer belongs to `in.io` and the demuxer's destructor frees it; until then it
    // must be freed by hand. The 0 makes the input read-only, so no function for writing is given.
    in.io = avio_alloc_context(buffer, kBufferSize, 0, &input, readPatched, nullptr, seekPatched);
    if (!in.io) {
        av_free(buffer);
        return failCopying(error, kMovieStatusIOError, "Out of memory.");
    }
    in.context = avformat_alloc_context();
    if (!in.context) return failCopying(error, kMovieStatusIOError, "Out of memory.");
    in.context->pb = in.io;
    // Tells libavformat that the input is not its own, so closing the context leaves it for the
    // destructor to free.
    in.context->flags |= AVFMT_FLAG_CUSTOM_IO;
    in.context->opaque = &allowed;
    // The movie's own bytes come through `in.io` and not through this function, so
    // `allowed.opened` counts the referenced files and not the movie.
    allowed.defaultOpen = in.context->io_open;
    in.context->io_open = openAllowed;
    AVDictionary* options = nullptr;
    // The references are followed to the files given (and no others: see openAllowed).
    av_dict_set(&options, "enable_drefs", "1", 0);
    // The alias records written by aliasFor hold absolute paths, which the demuxer does not try
    // unless this is set.
    av_dict_set(&options, "use_absolute_path", "1", 0);
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    const AVInputFormat* format = av_find_input_format("mov");
    const int opened = avformat_open_input(&in.context, path.c_str(), format, &options);
    av_dict_free(&options);
    if (opened < 0) {
        in.context = nullptr;
        return failCopying(error, kMovieStatusNoMovie, "The movie could not be opened: " + avText(opened));
    }
    // Every track that reads another file must have opened it.
    if (allowed.opened < rewrite.referencingTracks)
        return failCopying(error, kMovieStatusFileNotFound, "A file of the movie's media could not be opened.");
    avformat_find_stream_info(in.context, nullptr);
    int32_t status = copyStreams(in.context, destination, {}, error);
    if (status != 0) {
        std::error_code ignored;
        std::filesystem::remove(destination, ignored);
    }
    return status;
}

int32_t MovieConversion::addCoverPicture(
    const std::string& location, std::span<const uint8_t> png, FourCharCode type, Error* error)
{
    const std::string path = filePath(location);
    if (path.empty()) return failCopying(error, kMovieStatusBadParameter, "No movie file is given.");
    // No picture is no error: the call succeeds before the file is looked at.
    if (png.empty()) return 0;
    MovieHeader header;
    if (int32_t status = readMovieHeader(path, header, error)) return status;
    std::span<const uint8_t> moov = moviePayload(header);
    if (holdsCompressedHeader(moov))
        return failCopying(error, kMovieStatusNoMovie, "A compressed movie header cannot take metadata.");
    const Bytes written = type == fourCharCode("MOV ") ? withITunesCover(moov, png) : withQuickTimeCover(moov, png);
    // atom() writes sizes in 32 bits. The whole header contains every atom built inside it, so
    // testing its size covers them all.
    if (written.size() > 0xFFFFFFFFu) return failCopying(error, kMovieStatusBadParameter, "The picture is too large.");

    // The new header goes at the end: over the old one when that is last, else after everything,
    // the old one turned into free space. No chunk offset moves either way.
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    if (!file) return failCopying(error, kMovieStatusIOError, "The movie file cannot be written.");
    uint64_t at = header.fileSize;
    // In a file of 1000 bytes, a header at 800 that reaches the end is written over from 800. A
    // header at 100 is renamed, and the new one starts at 1000.
    if (header.last) {
        at = header.place.start;
    } else {
        // The type follows the 32-bit size, in the 64-bit form too, so four bytes are enough to
        // turn the atom into free space of the same length. A header with size 0 runs to the end
        // of the file and takes the other branch.
        file.seekp(std::streamoff(header.place.start + 4));
        file.write("free", 4);
    }
    file.seekp(std::streamoff(at));
    file.write(reinterpret_cast<const char*>(written.data()), std::streamsize(written.size()));
    // Closing writes out what is still buffered, so the test after it also catches a write that
    // fails this late.
    file.close();
    if (!file) return failCopying(error, kMovieStatusIOError, "The movie file could not be written.");
    std::error_code code;
    // Should the new header end before the old one did, the rest of the old one would be left
    // behind it and read as another atom; the file is cut there. Otherwise `code` stays clear and
    // the test below passes.
    if (at + written.size() < header.fileSize) std::filesystem::resize_file(path, at + written.size(), code);
    if (code) return failCopying(error, kMovieStatusIOError, "The movie file could not be written.");
    return 0;
}

} // namespace plat
