// The positional coder: the stored bytes of each type, reading them back through the abstract
// coder, and what a reader does with bytes that do not hold what is asked.
#include "platform/foundation/PositionalCoder.h"

#include <bit>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <string>

using namespace plat;

namespace {

std::string bytesOf(std::initializer_list<int> bytes)
{
    std::string out;
    for (int b : bytes) out.push_back(char(b));
    return out;
}

// Writes one of each kind, and types that are not stored, through the abstract coder.
void writeSample(ValueCoder& coder)
{
    coder.encodeDouble(1.0);
    int ignored = 9;
    coder.encodeValueOfObjCType("i", &ignored);
    coder.encodeValueOfObjCType(nullptr, &ignored);
    coder.encodeValueOfObjCType("d", nullptr);
    coder.encodeUInt64(1);
    coder.encodeUInt8(0xAB);
    coder.encodeDataObject(Data(std::string_view("png")));
    coder.encodeDataObject(Data());
    // A NaN with a payload keeps its bits.
    coder.encodeDouble(std::bit_cast<double>(uint64_t(0x7FF0000000000ABCu)));
}

} // namespace

TEST(PositionalCoder, EachTypeHasItsStoredBytesAndReadsBackInOrder)
{
    auto writer = make<PositionalArchiver>();
    EXPECT_TRUE(writer->isForWriting());
    writeSample(*writer);
    const std::string expected = bytesOf({ 0x3F, 0xF0, 0, 0, 0, 0, 0, 0 }) // "d" 1.0, big-endian
        + bytesOf({ 1, 0, 0, 0, 0, 0, 0, 0 }) // "Q" 1, little-endian
        + bytesOf({ 0xAB }) // "C"
        + bytesOf({ 3, 0, 0, 0, 0, 0, 0, 0 }) + "png" // a data object: "Q" length, bytes
        + bytesOf({ 0, 0, 0, 0, 0, 0, 0, 0 }) // an empty data object
        + bytesOf({ 0x7F, 0xF0, 0, 0, 0, 0, 0x0A, 0xBC });
    const Data stored = writer->archiverData();
    EXPECT_EQ(stored.view(), expected);

    // Read through the abstract coder, as code that stores itself does.
    Ref<ValueCoder> reader = make<PositionalUnarchiver>(stored);
    EXPECT_FALSE(reader->isForWriting());
    EXPECT_EQ(reader->bytesLeft(), expected.size());
    double d = 0;
    uint64_t q = 0;
    uint8_t c = 0;
    int untouched = 5;
    EXPECT_TRUE(reader->decodeDouble(d));
    EXPECT_EQ(d, 1.0);
    EXPECT_FALSE(reader->decodeValueOfObjCType("i", &untouched));
    EXPECT_FALSE(reader->decodeValueOfObjCType("Q", nullptr));
    EXPECT_EQ(untouched, 5);
    EXPECT_TRUE(reader->decodeUInt64(q));
    EXPECT_EQ(q, 1u);
    EXPECT_TRUE(reader->decodeUInt8(c));
    EXPECT_EQ(c, 0xAB);
    std::optional<Data> png = reader->decodeDataObject();
    ASSERT_TRUE(png);
    EXPECT_EQ(png->view(), "png");
    std::optional<Data> empty = reader->decodeDataObject();
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
    EXPECT_TRUE(reader->decodeDouble(d));
    EXPECT_EQ(std::bit_cast<uint64_t>(d), 0x7FF0000000000ABCu);
    EXPECT_EQ(reader->bytesLeft(), 0u);

    // The halves that do not apply do nothing.
    EXPECT_FALSE(writer->decodeDouble(d));
    EXPECT_FALSE(writer->decodeDataObject());
    EXPECT_EQ(writer->bytesLeft(), 0u);
    reader->encodeDouble(2.0);
    reader->encodeDataObject(Data(std::string_view("x")));
    EXPECT_EQ(reader->bytesLeft(), 0u);

    // A writer made over bytes goes on after them.
    auto appending = make<PositionalArchiver>(std::vector<uint8_t> { 0xEE });
    appending->encodeUInt8(0xFF);
    EXPECT_EQ(appending->archiverData().view(), bytesOf({ 0xEE, 0xFF }));
}

TEST(PositionalCoder, WhatIsNotWhollyThereIsNotReadAndThePositionStays)
{
    // Each input is read from its start: the step asked for must fail without moving, and
    // leave its destination as it was.
    struct Case {
        const char* what;
        std::string bytes;
        char kind; // 'd', 'Q', 'C' or 'o' for a data object
    };
    const Case cases[] = {
        { "a double with 7 bytes left", bytesOf({ 0x3F, 0xF0, 0, 0, 0, 0, 0 }), 'd' },
        { "an integer with 7 bytes left", bytesOf({ 1, 0, 0, 0, 0, 0, 0 }), 'Q' },
        { "a byte with nothing left", "", 'C' },
        { "a data object whose length is cut", bytesOf({ 3, 0, 0, 0 }), 'o' },
        { "a data object one byte short", bytesOf({ 3, 0, 0, 0, 0, 0, 0, 0 }) + "pn", 'o' },
        { "a data object announcing 2^64 - 1 bytes",
            bytesOf({ 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF }) + "abc", 'o' },
        { "a data object announcing 2^63 bytes", bytesOf({ 0, 0, 0, 0, 0, 0, 0, 0x80 }) + "abc", 'o' },
    };
    for (const Case& c : cases) {
        auto reader = make<PositionalUnarchiver>(Data(std::string_view(c.bytes)));
        double d = 42;
        uint64_t q = 42;
        uint8_t b = 42;
        bool read = true;
        switch (c.kind) {
        case 'd':
            read = reader->decodeDouble(d);
            break;
        case 'Q':
            read = reader->decodeUInt64(q);
            break;
        case 'C':
            read = reader->decodeUInt8(b);
            break;
        default:
            read = reader->decodeDataObject().has_value();
        }
        EXPECT_FALSE(read) << c.what;
        EXPECT_EQ(reader->offset(), 0u) << c.what;
        EXPECT_EQ(reader->bytesLeft(), c.bytes.size()) << c.what;
        EXPECT_TRUE(d == 42 && q == 42 && b == 42) << c.what;
    }

    // After a refused data object the same bytes still read as values.
    auto reader = make<PositionalUnarchiver>(Data(std::string_view(bytesOf({ 9, 0, 0, 0, 0, 0, 0, 0, 7 }))));
    EXPECT_FALSE(reader->decodeDataObject());
    uint64_t q = 0;
    uint8_t b = 0;
    EXPECT_TRUE(reader->decodeUInt64(q));
    EXPECT_TRUE(reader->decodeUInt8(b));
    EXPECT_EQ(q, 9u);
    EXPECT_EQ(b, 7u);
}
