// What the import of older stacks reads beside the stack's own bytes: resource forks (where this
// system keeps them, our map reader), their pictures, Mac OS Roman text and fonts by family.
#include "platform/legacy/LegacyFonts.h"
#include "platform/legacy/LegacyMemory.h"
#include "platform/legacy/MacRomanText.h"
#include "platform/legacy/PICTReader.h"
#include "platform/legacy/ResourceFork.h"
#include "platform/text/FontManager.h"
#include "tests/support/TemporaryFolder.h"

#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/xattr.h>
#include <unistd.h>

using namespace plat;

namespace {

using Bytes = std::vector<uint8_t>;

struct Writer {
    Bytes b;
    Writer& u8(unsigned v)
    {
        b.push_back(uint8_t(v));
        return *this;
    }
    Writer& u16(unsigned v) { return u8(v >> 8).u8(v); }
    Writer& u32(uint32_t v) { return u16(v >> 16).u16(v & 0xFFFF); }
    Writer& rect(int top, int left, int bottom, int right)
    {
        return u16(unsigned(top)).u16(unsigned(left)).u16(unsigned(bottom)).u16(unsigned(right));
    }
    Writer& bytes(const Bytes& more)
    {
        b.insert(b.end(), more.begin(), more.end());
        return *this;
    }
    Writer& pad()
    {
        if (b.size() & 1) b.push_back(0);
        return *this;
    }
};

struct Resource {
    uint32_t type;
    int16_t id;
    Bytes data;
};

// A resource fork holding the resources, one type entry per resource.
Bytes resourceFork(const std::vector<Resource>& resources)
{
    Writer data;
    std::vector<uint32_t> offsets;
    for (const Resource& r : resources) {
        offsets.push_back(uint32_t(data.b.size()));
        data.u32(uint32_t(r.data.size())).bytes(r.data);
    }
    Writer map;
    map.bytes(Bytes(16, 0)).u32(0).u16(0).u16(0).u16(28).u16(0); // name list unused
    map.u16(unsigned(resources.size() - 1));
    const unsigned refsStart = 2 + 8 * unsigned(resources.size());
    for (size_t i = 0; i < resources.size(); ++i) map.u32(resources[i].type).u16(0).u16(refsStart + 12 * unsigned(i));
    for (size_t i = 0; i < resources.size(); ++i)
        map.u16(uint16_t(resources[i].id)).u16(0xFFFF).u8(0).u8(offsets[i] >> 16).u16(offsets[i] & 0xFFFF).u32(0);
    Writer fork;
    fork.u32(256).u32(uint32_t(256 + data.b.size())).u32(uint32_t(data.b.size())).u32(uint32_t(map.b.size()));
    fork.bytes(Bytes(240, 0)).bytes(data.b).bytes(map.b);
    return fork.b;
}

Data legacyResourcesDataOf(const Bytes& b) { return Data(b.data(), b.size()); }

TEST(LegacyResources, ResourceMaps)
{
    Writer strings;
    strings.u16(2).u8(5).bytes({ 'H', 'e', 'l', 'l', 'o' }).u8(4).bytes({ 'C', 'a', 'f', 0x8E });
    Bytes fork = resourceFork({ { fourCharCode("PICT"), 256, { 1, 2, 3 } }, { fourCharCode("STR#"), 208, strings.b } });
    std::optional<ResourceMap> map = ResourceMap::parse(legacyResourcesDataOf(fork));
    ASSERT_TRUE(map);
    EXPECT_EQ(map->references().size(), 2u);
    EXPECT_EQ(map->resourceData(fourCharCode("PICT"), 256), legacyResourcesDataOf({ 1, 2, 3 }));
    EXPECT_FALSE(map->resourceData(fourCharCode("PICT"), 257));
    EXPECT_EQ(map->indexedString(208, 1), "Hello");
    EXPECT_EQ(map->indexedString(208, 2), "Caf\xC3\xA9");
    EXPECT_FALSE(map->indexedString(208, 3));

    struct Bad {
        const char* name;
        size_t at;
        Bytes bytes;
        bool parses;
    };
    const size_t mapAt = 256 + 4 + 3 + 4 + strings.b.size();
    const Bad bad[] = {
        { "map past the fork", 4, { 0xFF, 0xFF, 0, 0 }, false },
        { "data past the fork", 8, { 0, 1, 0, 0 }, false },
        { "type list past the map", mapAt + 24, { 0x7F, 0xF0 }, false },
        { "more types than the map holds", mapAt + 28, { 0x10, 0x00 }, false },
        { "references past the map", mapAt + 28 + 2 + 4, { 0xFF, 0x00 }, false },
        { "resource data past the fork", mapAt + 28 + 2 + 16 + 5, { 0x7F, 0xFF, 0xFF }, true },
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.name);
        Bytes broken = fork;
        std::copy(b.bytes.begin(), b.bytes.end(), broken.begin() + long(b.at));
        std::optional<ResourceMap> parsed = ResourceMap::parse(legacyResourcesDataOf(broken));
        EXPECT_EQ(bool(parsed), b.parses);
        if (parsed) {
            EXPECT_FALSE(parsed->resourceData(fourCharCode("PICT"), 256));
        }
    }
    EXPECT_FALSE(ResourceMap::parse(legacyResourcesDataOf(Bytes(15, 0))));

    // A hundred types sharing one list of two references: more references than the map has room
    // for, which a few bytes could otherwise multiply into billions.
    Writer shared;
    shared.u32(16).u32(16).u32(0).u32(28 + 2 + 800 + 24);
    shared.bytes(Bytes(16, 0)).u32(0).u16(0).u16(0).u16(28).u16(0).u16(99);
    for (int t = 0; t < 100; ++t) shared.u32(fourCharCode("PICT") + uint32_t(t)).u16(1).u16(802);
    shared.bytes(Bytes(24, 0));
    EXPECT_FALSE(ResourceMap::parse(legacyResourcesDataOf(shared.b)));
}

TEST(LegacyResources, ForksFromAttributeOrAppleDouble)
{
    testsupport::TemporaryFolder temporary("legacy-fork");
    ASSERT_FALSE(temporary.path.empty());
    const std::string folder = temporary.path.string();
    const std::string stack = folder + "/Demo";
    std::ofstream(stack) << "stack";
    Bytes fork = resourceFork({ { fourCharCode("PICT"), 256, { 9 } } });

    // Without either, there is no fork.
    EXPECT_FALSE(readResourceFork(stack));
    // The AppleDouble companion: magic, version, filler, two entries (3, the name; 2, the fork).
    Writer appleDouble;
    appleDouble.u32(0x00051607).u32(0x00020000).bytes(Bytes(16, 0)).u16(2);
    appleDouble.u32(3).u32(50).u32(4).u32(2).u32(54).u32(uint32_t(fork.size()));
    appleDouble.bytes({ 'D', 'e', 'm', 'o' }).bytes(fork);
    std::ofstream(folder + "/._Demo", std::ios::binary)
        .write(reinterpret_cast<const char*>(appleDouble.b.data()), std::streamsize(appleDouble.b.size()));
    EXPECT_EQ(readResourceFork(stack), legacyResourcesDataOf(fork));
    // An entry past the companion's end is no fork.
    Bytes shortened(appleDouble.b.begin(), appleDouble.b.end() - 1);
    EXPECT_FALSE(resourceForkFromAppleDouble(legacyResourcesDataOf(shortened)));
    // A link is not followed, neither for the stack nor for its companion.
    ASSERT_EQ(::symlink(stack.c_str(), (folder + "/Link").c_str()), 0);
    EXPECT_FALSE(readResourceFork(folder + "/Link"));
    ASSERT_EQ(::symlink((folder + "/._Demo").c_str(), (folder + "/._Other").c_str()), 0);
    std::ofstream(folder + "/Other") << "stack";
    EXPECT_FALSE(readResourceFork(folder + "/Other"));
    EXPECT_FALSE(readResourceFork(folder)); // a folder

    // The attribute comes first.
    Bytes own = resourceFork({ { fourCharCode("PICT"), 256, { 7 } } });
    int set = ::setxattr(stack.c_str(), LegacyResourceForkAttribute, own.data(), own.size(), 0);
    if (set != 0 && errno == ENOTSUP) GTEST_FAIL() << "the temporary folder keeps no user attributes";
    ASSERT_EQ(set, 0);
    EXPECT_EQ(readResourceFork(stack), legacyResourcesDataOf(own));
}

// A version 2 picture of the frame, with the opcodes given.
Bytes picture(int width, int height, const Bytes& opcodes)
{
    Writer w;
    w.u16(0).rect(0, 0, height, width).u16(0x0011).u16(0x02FF).u16(0x0C00).bytes(Bytes(24, 0)).bytes(opcodes);
    return w.pad().u16(0x00FF).b;
}

TEST(LegacyResources, PicturesDrawTheirPixelImages)
{
    // Skipped opcodes first: a line, a comment, text; then an 8-bit PackBitsRect at (1, 2).
    Writer ops;
    ops.u16(0x0020).rect(0, 0, 5, 5);
    ops.u16(0x00A1).u16(100).u16(3).bytes({ 1, 2, 3 }).pad();
    ops.u16(0x0028).u16(1).u16(1).u8(2).bytes({ 'h', 'i' }).pad();
    ops.u16(0x0098).u16(0x8000 | 4).rect(0, 0, 2, 2);
    ops.u16(0).u16(0).u32(0).u32(72 << 16).u32(72 << 16).u16(0).u16(8).u16(1).u16(8).u32(0).u32(0).u32(0);
    ops.u32(0).u16(0x8000).u16(1).u16(0).u16(0xFFFF).u16(0).u16(0).u16(1).u16(0).u16(0).u16(0xFFFF);
    ops.rect(0, 0, 2, 2).rect(1, 2, 3, 4).u16(0);
    // Rows under 8 bytes are stored unpacked.
    ops.bytes({ 0, 1, 0, 0, 1, 0, 0, 0 }).pad();
    Ref<Image> image = createImageWithPICTData(picture(6, 4, ops.b));
    ASSERT_TRUE(image);
    ASSERT_EQ(image->width(), 6u);
    std::vector<uint32_t> px = image->copyPremultipliedPixels();
    EXPECT_EQ(px[0], 0xFFFFFFFFu); // white where nothing drew
    EXPECT_EQ(px[1 * 6 + 2], 0xFFFF0000u);
    EXPECT_EQ(px[1 * 6 + 3], 0xFF0000FFu);
    EXPECT_EQ(px[2 * 6 + 2], 0xFF0000FFu);

    // A 32-bit DirectBitsRect, packed per row as red, green and blue planes.
    Writer direct;
    direct.u16(0x009A).u32(0xFF).u16(0x8000 | 16).rect(0, 0, 1, 4);
    direct.u16(0).u16(4).u32(0).u32(72 << 16).u32(72 << 16).u16(16).u16(32).u16(3).u16(8).u32(0).u32(0).u32(0);
    direct.rect(0, 0, 1, 4).rect(0, 0, 1, 4).u16(0);
    direct.u8(6).bytes({ 0xFD, 0x11, 0xFD, 0x22, 0xFD, 0x33 });
    image = createImageWithPICTData(picture(4, 1, direct.b));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->copyPremultipliedPixels()[3], 0xFF112233u);

    // A picture file: 512 bytes of its own first.
    Bytes file(512, 0);
    Bytes inner = picture(4, 1, direct.b);
    file.insert(file.end(), inner.begin(), inner.end());
    EXPECT_TRUE(createImageWithPICTData(file));

    // A pattern of an unknown type ends the picture: what follows is not drawn.
    Writer stopped;
    stopped.u16(0x0012).u16(9).bytes(Bytes(8, 0)).bytes(direct.b);
    image = createImageWithPICTData(picture(4, 1, stopped.b));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->copyPremultipliedPixels()[3], 0xFFFFFFFFu);

    struct Refused {
        const char* name;
        Bytes bytes;
    };
    Writer noVersion;
    noVersion.u16(0).rect(0, 0, 1, 1).u16(0x1234);
    Writer hugeFrame;
    hugeFrame.u16(0).rect(-32768, -32768, 32767, 32767).u16(0x0011).u16(0x02FF);
    const Refused refused[] = {
        { "no version opcode", noVersion.b },
        { "empty frame", picture(0, 1, {}) },
        { "frame past the memory limit", hugeFrame.b },
        { "nine bytes", Bytes(9, 0) },
    };
    SetLegacyMemoryLimit(size_t(64) << 20);
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.name);
        EXPECT_FALSE(createImageWithPICTData(r.bytes));
    }
    SetLegacyMemoryLimit(LegacyDefaultMemoryLimit);
    // Pixel images cut off by the picture's end draw nothing and end it.
    Bytes whole = picture(4, 1, direct.b);
    Bytes cut(whole.begin(), whole.end() - 6);
    image = createImageWithPICTData(cut);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->copyPremultipliedPixels()[3], 0xFFFFFFFFu);
}

TEST(LegacyResources, MacRomanText)
{
    EXPECT_EQ(stringFromMacRoman(Bytes { 'a', 0x8E, 0xE9, 0xD5 }), "a\xC3\xA9\xC3\x88\xE2\x80\x99");
    EXPECT_EQ(stringFromPascalString(Bytes { 3, 'a', 'b', 'c', 'd' }), "abc");
    EXPECT_EQ(stringFromPascalString(Bytes { 200, 'a', 'b' }), "ab"); // cut to the bytes there are
    EXPECT_EQ(stringFromPascalString(Bytes {}), "");
}

TEST(LegacyResources, FontsByFamily)
{
    EXPECT_EQ(legacyAvailableFontFamily("DejaVu Sans"), "DejaVu Sans");
    // Metric-compatible faces stand in for the families older stacks name.
    EXPECT_EQ(legacyAvailableFontFamily("Arial"), "Liberation Sans");
    EXPECT_EQ(legacyAvailableFontFamily("arial"), "Liberation Sans");
    // A family fontconfig only falls back from is missing.
    EXPECT_EQ(legacyAvailableFontFamily("Charcoal"), "");
    EXPECT_FALSE(legacyFontWithFamily("Charcoal", 12));
    Ref<Font> font = legacyFontWithFamily("Arial", 18);
    ASSERT_TRUE(font);
    EXPECT_EQ(font->familyName(), "Liberation Sans");
    EXPECT_EQ(font->size(), 18);
    FontManager::shared().setRefusedFamilyForTesting("Arial");
    EXPECT_FALSE(legacyFontFamilyIsAvailable("Arial"));
    FontManager::shared().setRefusedFamilyForTesting("");
}

} // namespace
