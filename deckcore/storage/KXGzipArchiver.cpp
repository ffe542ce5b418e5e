#include "deckcore/storage/KXGzipArchiver.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <new>
#include <zlib.h>

QUOR_DEFINE_CLASS(KXGzipArchiver, "KXGzipArchiver")

namespace {

constexpr unsigned kBufferSize = 32768; // window, input and LZW output buffers
constexpr unsigned kTableSize = 65536; // LZW prefix and suffix tables, one entry per 16-bit code
// The longest LZW string: one byte per table entry above 255, the byte below 256 that ends the
// walk and the repeated first byte of the special code.
constexpr unsigned kMatchSize = 65282;

template <class T> std::unique_ptr<T[]> allocate(size_t count)
{
    return std::unique_ptr<T[]>(new (std::nothrow) T[count]());
}

unsigned readCallback(void* archiver, unsigned char** buffer)
{
    return static_cast<KXGzipArchiver*>(archiver)->readInput(buffer);
}

} // namespace

// What one unpacking works in: fixed buffers, the LZW tables and the parser's place in the
// input (the bytes at `next`, `have` of them, last byte read in `last`, -1 at the end).
struct KXGzipArchiver::Work {
    std::unique_ptr<unsigned char[]> window = allocate<unsigned char>(kBufferSize);
    std::unique_ptr<unsigned char[]> input = allocate<unsigned char>(kBufferSize);
    std::unique_ptr<unsigned char[]> output = allocate<unsigned char>(kBufferSize);
    std::unique_ptr<uint16_t[]> prefix = allocate<uint16_t>(kTableSize);
    std::unique_ptr<unsigned char[]> suffix = allocate<unsigned char>(kTableSize);
    std::unique_ptr<unsigned char[]> match = allocate<unsigned char>(kMatchSize);
    bool allocated() const { return window && input && output && prefix && suffix && match; }

    KXGzipArchiver* archiver = nullptr;
    z_stream stream {};
    unsigned char* next = nullptr;
    unsigned have = 0;
    int last = 0;

    // The member being inflated: its CRC-32 and length, checked against its trailer.
    bool check = false;
    uint32_t crc = 0;
    uint32_t total = 0;
    bool writeFailed = false;

    int nextByte()
    {
        if (have == 0) have = archiver->readInput(&next);
        last = have ? (have--, int(*next++)) : -1;
        return last;
    }
    bool write(const unsigned char* bytes, unsigned length)
    {
        if (check) {
            crc = uint32_t(crc32(crc, bytes, length));
            total += length;
        }
        archiver->writeOutput(bytes, length);
        return !writeFailed;
    }
    int dataError(const char* message)
    {
        stream.msg = const_cast<char*>(message);
        return Z_DATA_ERROR;
    }
};

namespace {

int writeCallback(void* work, unsigned char* bytes, unsigned length)
{
    return static_cast<KXGzipArchiver::Work*>(work)->write(bytes, length) ? 0 : 1;
}

} // namespace

KXGzipArchiver::~KXGzipArchiver() = default;

unsigned KXGzipArchiver::readInput(unsigned char** buffer)
{
    *buffer = work_->input.get();
    if (currentPosition_ >= inputData_.size()) return 0;
    auto length = unsigned(std::min<size_t>(kBufferSize, inputData_.size() - currentPosition_));
    std::memcpy(work_->input.get(), inputData_.bytes() + currentPosition_, length);
    currentPosition_ += length;
    return length;
}

void KXGzipArchiver::writeOutput(const unsigned char* bytes, size_t length)
{
    // Called from inside zlib, so nothing may be thrown through it: memory running out refuses
    // the output instead.
    try {
        outputData_.insert(outputData_.end(), bytes, bytes + length);
    } catch (const std::bad_alloc&) {
        if (work_) work_->writeFailed = true;
    }
}

int KXGzipArchiver::unpack()
{
    errorString_.clear();
    Work work;
    work.archiver = this;
    if (!work.allocated() || inflateBackInit(&work.stream, 15, work.window.get()) != Z_OK) {
        outputData_.clear();
        errorString_ = "out of memory error--aborting\n";
        return 1;
    }
    work_ = &work;
    int result = unpackMembers(work);
    work_ = nullptr;
    inflateBackEnd(&work.stream);

    switch (result) {
    case Z_OK:
        return 0;
    case Z_ERRNO:
        errorString_ = kTrailingGarbageWarning;
        return 0;
    case Z_DATA_ERROR:
        errorString_ = std::string("data error on -: ") + (work.stream.msg ? work.stream.msg : "") + "\n";
        return 0;
    case Z_MEM_ERROR:
        errorString_ = "out of memory error--aborting\n";
        return 1;
    case Z_BUF_ERROR:
        // The input is in memory, so running out of it is never a read error.
        errorString_ = work.writeFailed ? std::string("write error on -: ") + std::strerror(ENOMEM) + "\n"
                                        : "unexpected end of file on -\n";
        return 0;
    default:
        errorString_ = "internal error--aborting\n";
        return 1;
    }
}

// Members one after another, each gzip or compress. Answers a zlib code: Z_OK at the end of the
// input, Z_ERRNO when bytes that start no member follow one, Z_BUF_ERROR when the input ends
// inside a member, Z_DATA_ERROR with the text in the stream's message.
int KXGzipArchiver::unpackMembers(Work& work)
{
    bool first = true;
    for (;;) {
        if (work.nextByte() == -1) return Z_OK;
        if (work.last != 0x1F || (work.nextByte() != 0x8B && work.last != 0x9D)) {
            if (first) return work.dataError("incorrect header check");
            return Z_ERRNO;
        }
        first = false;
        // Nothing can follow a compress stream: it has no length or end mark.
        if (work.last == 0x9D) return unpackLZW(work);

        if (work.nextByte() != 8) {
            if (work.last == -1) return Z_BUF_ERROR;
            return work.dataError("unknown compression method");
        }
        unsigned flags = unsigned(work.nextByte());
        for (int skip = 0; skip < 6; ++skip) work.nextByte(); // time, extra flags, system
        if (work.last == -1) return Z_BUF_ERROR;
        if (flags & 0xE0) return work.dataError("unknown header flags set");
        if (flags & 4) {
            unsigned length = unsigned(work.nextByte());
            length += unsigned(work.nextByte()) << 8;
            if (work.last == -1) return Z_BUF_ERROR;
            while (length > work.have) {
                length -= work.have;
                work.have = 0;
                if (work.nextByte() == -1) return Z_BUF_ERROR;
                --length;
            }
            work.have -= length;
            work.next += length;
        }
        if (flags & 8)
            while (work.nextByte() != 0 && work.last != -1) { }
        if (flags & 16)
            while (work.nextByte() != 0 && work.last != -1) { }
        if (flags & 2) {
            work.nextByte();
            work.nextByte();
        }
        if (work.last == -1) return Z_BUF_ERROR;

        work.check = true;
        work.crc = uint32_t(crc32(0, nullptr, 0));
        work.total = 0;
        work.stream.next_in = work.next;
        work.stream.avail_in = work.have;
        int result = inflateBack(&work.stream, readCallback, this, writeCallback, &work);
        if (result != Z_STREAM_END) return result;
        work.check = false;
        work.next = work.stream.next_in;
        work.have = work.stream.avail_in;

        auto trailerMatches = [&work](uint32_t expected) {
            for (int shift = 0; shift < 32; shift += 8)
                if (work.nextByte() != int((expected >> shift) & 0xFF)) return false;
            return true;
        };
        if (!trailerMatches(work.crc)) return work.last == -1 ? Z_BUF_ERROR : work.dataError("incorrect data check");
        if (!trailerMatches(work.total))
            return work.last == -1 ? Z_BUF_ERROR : work.dataError("incorrect length check");
    }
}

// A compress stream after its two magic bytes. Codes are read least significant bit first, in
// groups of eight codes that fill as many bytes as the code width has bits; a width change or a
// table clear skips the rest of the group, as the tool that wrote it does.
int KXGzipArchiver::unpackLZW(Work& work)
{
    unsigned flags = unsigned(work.nextByte());
    if (work.last == -1) return Z_BUF_ERROR;
    if (flags & 0x60) return work.dataError("unknown lzw flags set");
    int max = int(flags & 0x1F);
    if (max < 9 || max > 16) return work.dataError("lzw bits out of range");
    if (max == 9) max = 10; // the tool never really used 9
    bool blockMode = flags & 0x80;

    uint16_t* prefix = work.prefix.get();
    unsigned char* suffix = work.suffix.get();
    unsigned char* match = work.match.get();
    unsigned char* output = work.output.get();

    int bits = 9;
    unsigned mask = 0x1FF;
    unsigned end = blockMode ? 256 : 255;

    // The first code is a byte of its own and makes no table entry.
    if (work.nextByte() == -1) return Z_OK;
    unsigned final = unsigned(work.last);
    unsigned prev = final;
    if (work.nextByte() == -1) return Z_BUF_ERROR;
    if (work.last & 1) return work.dataError("invalid lzw code");
    unsigned rem = unsigned(work.last) >> 1;
    int left = 7;
    unsigned chunk = unsigned(bits - 2); // bytes left in the group
    output[0] = static_cast<unsigned char>(final);
    unsigned outputCount = 1;

    auto skipRestOfGroup = [&] {
        left = 0;
        rem = 0;
        if (chunk > work.have) {
            chunk -= work.have;
            work.have = 0;
            if (work.nextByte() == -1) return;
            --chunk;
            if (chunk > work.have) {
                chunk = work.have = 0;
                return;
            }
        }
        work.have -= chunk;
        work.next += chunk;
        chunk = 0;
    };

    for (;;) {
        if (end >= mask && bits < max) {
            skipRestOfGroup();
            ++bits;
            mask = (mask << 1) | 1;
        }

        if (chunk == 0) chunk = unsigned(bits);
        unsigned code = rem;
        if (work.nextByte() == -1) {
            if (outputCount && !work.write(output, outputCount)) return Z_BUF_ERROR;
            return Z_OK;
        }
        code += unsigned(work.last) << left;
        left += 8;
        --chunk;
        if (bits > left) {
            if (work.nextByte() == -1) return Z_BUF_ERROR; // a code cut in two
            code += unsigned(work.last) << left;
            left += 8;
            --chunk;
        }
        code &= mask;
        left -= bits;
        rem = unsigned(work.last) >> (8 - left);

        if (code == 256 && blockMode) {
            skipRestOfGroup();
            bits = 9;
            mask = 0x1FF;
            end = 255;
            continue;
        }

        unsigned current = code;
        unsigned stack = 0;
        if (code > end) {
            // Only the entry about to be made may be named before it exists: the previous
            // string followed by its own first byte.
            if (code != end + 1 || prev > end) return work.dataError("invalid lzw code");
            match[stack++] = static_cast<unsigned char>(final);
            code = prev;
        }

        // Every prefix names a lower entry, save that of entry 256 made after a clear (the code
        // before the clear), which no prefix names in turn; so no string outgrows the stack.
        // The bound keeps the walk inside it whatever the tables hold.
        while (code >= 256) {
            if (stack >= kMatchSize - 1) return work.dataError("invalid lzw code");
            match[stack++] = suffix[code];
            code = prefix[code];
        }
        match[stack++] = static_cast<unsigned char>(code);
        final = code;

        if (end < mask) {
            ++end;
            prefix[end] = static_cast<uint16_t>(prev);
            suffix[end] = static_cast<unsigned char>(final);
        }
        prev = current;

        // The string is on the stack backwards.
        while (stack > kBufferSize - outputCount) {
            while (outputCount < kBufferSize) output[outputCount++] = match[--stack];
            if (!work.write(output, outputCount)) return Z_BUF_ERROR;
            outputCount = 0;
        }
        while (stack > 0) output[outputCount++] = match[--stack];
    }
}

plat::Data quorDataWithGzipUnpack(const plat::Data& packed, std::string* message)
{
    auto archiver = plat::make<KXGzipArchiver>();
    archiver->setInputData(packed);
    (void)archiver->unpack();
    if (message) *message = archiver->errorString();
    std::vector<uint8_t> output = archiver->outputData();
    return plat::Data(std::move(output));
}

plat::Data quorDataWithGzipPack(const plat::Data& bytes)
{
    z_stream stream {};
    if (deflateInit2(&stream, 9, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) != Z_OK) return {};
    // zlib's own bound for this stream, gzip header and trailer included: a fixed share of the
    // input is too small for short inputs.
    std::vector<uint8_t> output;
    try {
        output.resize(deflateBound(&stream, uLong(bytes.size())));
    } catch (const std::bad_alloc&) {
        deflateEnd(&stream);
        return {};
    }
    // zlib counts in 32 bits, so larger inputs go in pieces.
    size_t consumed = 0;
    size_t produced = 0;
    int result = Z_OK;
    while (result == Z_OK || result == Z_BUF_ERROR) {
        size_t inputPiece = std::min<size_t>(bytes.size() - consumed, UINT_MAX);
        if (produced == output.size()) {
            try {
                output.resize(output.size() + output.size() / 2 + 64);
            } catch (const std::bad_alloc&) {
                break;
            }
        }
        size_t outputPiece = std::min<size_t>(output.size() - produced, UINT_MAX);
        stream.next_in = const_cast<Bytef*>(bytes.bytes() + consumed);
        stream.avail_in = unsigned(inputPiece);
        stream.next_out = output.data() + produced;
        stream.avail_out = unsigned(outputPiece);
        bool lastPiece = consumed + inputPiece == bytes.size();
        result = deflate(&stream, lastPiece ? Z_FINISH : Z_NO_FLUSH);
        consumed += inputPiece - stream.avail_in;
        produced += outputPiece - stream.avail_out;
    }
    deflateEnd(&stream);
    if (result != Z_STREAM_END || produced == 0) return {};
    output.resize(produced);
    return plat::Data(std::move(output));
}
