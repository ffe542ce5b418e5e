// Gzip and compress unpacking against the gzip and ncompress tools (run as child processes on
// fixtures made here), gzip packing, and the gzip method's refusal of anything not whole.
#include "FolderFixture.h"
#include "ZipTestSupport.h"
#include "deckcore/storage/KXDataArchiver.h"
#include "deckcore/storage/KXGzipArchiver.h"
#include "deckcore/storage/KXSimpleArchiver.h"
#include "tests/support/RunProgram.h"
#include "tests/support/TemporaryFolder.h"

#include <fstream>
#include <gtest/gtest.h>
#include <random>

namespace {

using folder_fixture::writeFile;

plat::Data bytesOf(const std::string& text) { return plat::Data(text); }

// Text of words, so LZW tables fill and clear and gzip has matches to find.
std::string words(size_t size, unsigned seed)
{
    static const char* const kWords[] = { "card", "stack", "button ", "movie\n", "sound", "the ", "of ", "q", "\t" };
    std::mt19937 random(seed);
    std::string text;
    while (text.size() < size) {
        text += kWords[random() % 9];
        if (random() % 7 == 0) text += std::to_string(random() % 100000);
    }
    text.resize(size);
    return text;
}

struct Unpacked {
    std::string output;
    std::string message;
    int result = 0;
};

Unpacked unpack(const std::string& packed)
{
    auto archiver = plat::make<KXGzipArchiver>();
    archiver->setInputData(bytesOf(packed));
    Unpacked out;
    out.result = archiver->unpack();
    out.output.assign(archiver->outputData().begin(), archiver->outputData().end());
    out.message = archiver->errorString();
    return out;
}

// gzip's own output for `bytes`, with the file name in the header unless `noName`.
std::string gzipped(
    const testsupport::TemporaryFolder& folder, const std::string& name, const std::string& bytes, bool noName = true)
{
    auto path = folder.path / name;
    writeFile(path, bytes);
    auto out = testsupport::runProgram({ "gzip", noName ? "-cn" : "-c", path.string() });
    return out.value_or("");
}

} // namespace

TEST(GzipArchiver, UnpacksAndReportsAsGzipDoes)
{
    testsupport::TemporaryFolder folder;
    const std::string first = words(70000, 1);
    const std::string second = "second member";
    const std::string a = gzipped(folder, "a", first, false);
    const std::string b = gzipped(folder, "b", second);
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());

    std::string badCrc = a;
    badCrc[badCrc.size() - 8] ^= 1;
    std::string badLength = a;
    badLength[badLength.size() - 1] ^= 1;
    // Every optional header field: extra field, name, comment and header check.
    std::string allFields = std::string("\x1f\x8b\x08\x1e", 4) + b.substr(4, 6) + std::string("\x03\x00xyz", 5)
        + std::string("name\0comment\0\xAB\xCD", 15) + b.substr(10);
    std::string badFlags = b;
    badFlags[3] = char(0x20);
    std::string badMethod = b;
    badMethod[2] = 7;

    const std::string eof = "unexpected end of file on -\n";
    struct Case {
        const char* what;
        std::string input;
        std::string output;
        std::string message;
    } cases[] = {
        { "empty input", "", "", "" },
        { "two members", a + b, first + second, "" },
        { "optional header fields", allFields, second, "" },
        { "trailing zero byte", b + std::string(1, '\0'), second, "warning: trailing garbage ignored in -\n" },
        { "wrong CRC keeps the bytes", badCrc, first, "data error on -: incorrect data check\n" },
        { "wrong length", badLength, first, "data error on -: incorrect length check\n" },
        { "first byte not 0x1F", "hello, world", "", "data error on -: incorrect header check\n" },
        { "unknown method", badMethod, "", "data error on -: unknown compression method\n" },
        { "unknown flags", badFlags, "", "data error on -: unknown header flags set\n" },
        { "cut in the deflate data", b.substr(0, 11), "", eof },
        { "cut in the trailer", a.substr(0, a.size() - 2), first, eof },
        { "cut in the header", std::string("\x1f\x8b\x08", 3), "", eof },
        { "second member damaged", b + "\x1f\x8b\x08\x00", second, eof },
        { "lzw, header only", std::string("\x1f\x9d\x90", 3), "", "" },
        { "lzw, no flags", std::string("\x1f\x9d", 2), "", eof },
        { "lzw, width 17", std::string("\x1f\x9d\x91", 3), "", "data error on -: lzw bits out of range\n" },
        { "lzw, flag 0x20", std::string("\x1f\x9d\xb0", 3), "", "data error on -: unknown lzw flags set\n" },
        { "lzw, first code above 255", std::string("\x1f\x9d\x90\x41\x01", 5), "",
            "data error on -: invalid lzw code\n" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Unpacked got = unpack(c.input);
        EXPECT_EQ(got.result, 0);
        EXPECT_EQ(got.message, c.message);
        EXPECT_TRUE(got.output == c.output) << got.output.size() << " bytes against " << c.output.size();
        EXPECT_EQ(plat::Data(quorDataWithGzipUnpack(bytesOf(c.input))).view(), got.output);

        // The gzip method takes the bytes only when nothing is wrong with them.
        auto method = plat::make<KXSimpleArchiver>();
        auto accepted = method->uncompressData(bytesOf(c.input));
        bool whole = c.message.empty() || c.message == KXGzipArchiver::kTrailingGarbageWarning;
        ASSERT_EQ(accepted.has_value(), whole);
        if (whole) {
            EXPECT_TRUE(accepted->view() == c.output);
        }
    }
}

namespace {

// A compress stream of 9-bit codes (least significant bit first) after the flags byte.
std::string lzwStream(uint8_t flags, const std::vector<unsigned>& codes)
{
    std::string out = "\x1f\x9d";
    out += char(flags);
    uint32_t bits = 0;
    int count = 0;
    for (unsigned code : codes) {
        bits |= code << count;
        for (count += 9; count >= 8; count -= 8, bits >>= 8) out += char(bits & 0xFF);
    }
    if (count) out += char(bits);
    return out;
}

} // namespace

// Every width compress writes, in block mode (tables cleared when they stop paying), against the
// original and against gzip's own decoding of the same stream.
TEST(GzipArchiver, CompressStreamsDecodeAsGzipDoes)
{
    testsupport::TemporaryFolder folder;
    const std::string original = words(600000, 2) + ziptest::randomBytes(40000, 3) + words(200000, 4);
    auto source = folder.path / "source";
    writeFile(source, original);
    std::string width10;
    for (int bits = 9; bits <= 16; ++bits) {
        SCOPED_TRACE(bits);
        auto packed = testsupport::runProgram({ "compress", "-c", "-f", "-b", std::to_string(bits), source.string() });
        ASSERT_TRUE(packed) << "ncompress's compress is needed";
        if (bits == 10) width10 = *packed;
        writeFile(folder.path / "packed.Z", *packed);
        auto gzipOutput = testsupport::runProgram({ "gzip", "-dc", (folder.path / "packed.Z").string() });
        Unpacked got = unpack(*packed);
        if (gzipOutput) {
            EXPECT_EQ(got.message, "");
            EXPECT_TRUE(got.output == *gzipOutput);
            EXPECT_TRUE(got.output == original);
        } else {
            // ncompress 4.2.4 writes 9-bit streams that neither gzip nor ncompress itself
            // reads back; refusing them is all that can be asked.
            EXPECT_EQ(bits, 9);
            EXPECT_NE(got.message, "");
        }
    }
    // Old compress wrote 10-bit streams under a width of 9.
    width10[2] = char(0x89);
    EXPECT_TRUE(unpack(width10).output == original);

    const std::vector<unsigned> tenLetters = { 97, 98, 99, 100, 101, 102, 103, 104, 105, 106 };
    struct Case {
        const char* what;
        std::string input;
        std::string output;
        std::string message;
    } cases[] = {
        // Without block mode (flags 0x10) 256 is an ordinary entry, the first one made.
        { "256 as an entry", lzwStream(0x10, { 97, 98, 256, 256 }), "ababab", "" },
        { "entry named before it is made", lzwStream(0x10, { 97, 256, 97 }), "aaaa", "" },
        { "the same in block mode", lzwStream(0x90, { 97, 257, 97 }), "aaaa", "" },
        { "an entry two ahead", lzwStream(0x90, { 97, 258, 97 }), "", "data error on -: invalid lzw code\n" },
        { "ten codes", lzwStream(0x90, tenLetters), "abcdefghij", "" },
        // The ninth code starts a byte of its own; a stream cut after that byte ends inside it.
        { "cut inside a code", lzwStream(0x90, tenLetters).substr(0, 13), "", "unexpected end of file on -\n" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Unpacked got = unpack(c.input);
        EXPECT_EQ(got.output, c.output);
        EXPECT_EQ(got.message, c.message);
    }
}

// Short inputs once packed to nothing; every size now packs to a member gzip accepts.
TEST(GzipArchiver, PackedDataPassesGzip)
{
    testsupport::TemporaryFolder folder;
    for (const std::string& bytes : { std::string(), std::string("a"), std::string("twelve bytes"), words(100000, 6),
             ziptest::randomBytes(70000, 7) }) {
        SCOPED_TRACE(bytes.size());
        plat::Data packed = quorDataWithGzipPack(bytesOf(bytes));
        ASSERT_FALSE(packed.empty());
        writeFile(folder.path / "packed.gz", std::string(packed.view()));
        EXPECT_TRUE(testsupport::runProgram({ "gzip", "-t", (folder.path / "packed.gz").string() }));
        auto gzipOutput = testsupport::runProgram({ "gzip", "-dc", (folder.path / "packed.gz").string() });
        EXPECT_TRUE(gzipOutput && *gzipOutput == bytes);

        auto archiver = plat::make<KXDataArchiver>();
        auto compressed = archiver->compressData(bytesOf(bytes));
        ASSERT_TRUE(compressed);
        auto back = archiver->uncompressData(*compressed);
        ASSERT_TRUE(back);
        EXPECT_TRUE(back->view() == bytes);
    }
}
