/*
 * Checks how a brush touch storage packs touches into 8-byte cells, reads them back, refuses
 * damaged archives and works out the bounds of what the touches paint. The helpers go both ways:
 * archive turns a storage into bytes through an in-memory coder, unarchive builds a storage from
 * bytes, and cells writes an archive by hand so that the tests can compare or damage exact
 * layouts. An archive is a version cell, a count cell and then the touches one after another, and
 * the expected sizes are counted from that layout.
 */
#include "paintkit/paint/BTBrushTouchStorage.h"
#include "platform/runtime/Exception.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <numbers>

using plat::Ref;

namespace {

// The 8-byte cells the core's archiver writes: "Q" little-endian, "d" big-endian.
class ByteCoder : public BTBrushTouchCoder {
public:
    ByteCoder() = default;
    explicit ByteCoder(std::vector<uint8_t> bytes)
        : bytes_(std::move(bytes))
    {
    }
    // Appends one cell of eight bytes whatever the type, since both value types used here,
    // uint64_t and double, are that wide. The first letter of the type decides the byte order and
    // nothing else.
    void encodeValueOfObjCType(const char* type, const void* value) override
    {
        uint64_t bits = 0;
        std::memcpy(&bits, value, 8);
        for (int i = 0; i < 8; ++i) {
            // For 'd' the first byte out is shifted by 56, the highest byte; for 'Q' it is shifted
            // by 0, the lowest. Working with shifts gives the same bytes on hosts of either byte
            // order.
            const int shift = type[0] == 'd' ? 8 * (7 - i) : 8 * i;
            bytes_.push_back(uint8_t(bits >> shift));
        }
    }
    // Reads the cell at position_ and steps past it. With less than a whole cell left it returns
    // false and changes neither the position nor the value.
    bool decodeValueOfObjCType(const char* type, void* value) override
    {
        // The unsigned subtraction can't wrap, because position_ moves by 8 only after this check
        // has found 8 bytes.
        if (bytes_.size() - position_ < 8) return false;
        uint64_t bits = 0;
        for (int i = 0; i < 8; ++i) {
            const int shift = type[0] == 'd' ? 8 * (7 - i) : 8 * i;
            bits |= uint64_t(bytes_[position_ + i]) << shift;
        }
        position_ += 8;
        std::memcpy(value, &bits, 8);
        return true;
    }
    uint64_t bytesLeft() const override { return bytes_.size() - position_; }
    const std::vector<uint8_t>& bytes() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
    size_t position_ = 0;
};

std::vector<uint8_t> archive(const BTBrushTouchStorage& storage)
{
    ByteCoder coder;
    storage.encodeWithCoder(coder);
    return coder.bytes();
}

Ref<BTBrushTouchStorage> unarchive(std::vector<uint8_t> bytes)
{
    ByteCoder coder(std::move(bytes));
    return BTBrushTouchStorage::createWithCoder(coder);
}

// The archive written cell by cell: numbers in `cells` tagged 'Q' or 'd'.
std::vector<uint8_t> cells(std::initializer_list<std::pair<char, double>> values)
{
    ByteCoder coder;
    for (auto [type, value] : values) {
        if (type == 'd') {
            coder.encodeValueOfObjCType("d", &value);
        } else {
            // The list holds doubles for both tags. Whole numbers up to 2^53 are exact in a
            // double, so counts such as 2^40 arrive intact.
            uint64_t n = uint64_t(value);
            coder.encodeValueOfObjCType("Q", &n);
        }
    }
    return coder.bytes();
}

// Opacity, the four deviation groups and the flag keep the defaults of BTBrushTouch; a test that
// needs them sets them afterwards.
BTBrushTouch touch(plat::Point p, plat::Size deviation = {}, double rotation = 0)
{
    BTBrushTouch t;
    t.position = p;
    t.sizeDeviation = deviation;
    t.rotationAngleDeviation = rotation;
    return t;
}

// Turned pads are worked out from a rounded π, so the edges are compared within 1e-9 and not
// exactly.
void expectRectNear(const plat::Rect& r, const plat::Rect& expected)
{
    EXPECT_NEAR(r.origin.x, expected.origin.x, 1e-9);
    EXPECT_NEAR(r.origin.y, expected.origin.y, 1e-9);
    EXPECT_NEAR(r.size.width, expected.size.width, 1e-9);
    EXPECT_NEAR(r.size.height, expected.size.height, 1e-9);
}

TEST(BrushTouchStorage, ArchiveIsVersionCountThenEachTouchCellByCell)
{
    auto empty = plat::make<BTBrushTouchStorage>();
    // Version 0 and count 0 are 16 zero bytes, with nothing after them.
    EXPECT_EQ(archive(*empty), std::vector<uint8_t>(16, 0));

    auto storage = plat::make<BTBrushTouchStorage>();
    BTBrushTouch t = touch({ 1, 2 }, { 0.5, -0.25 }, 0.125);
    t.opacityDeviation = -0.5;
    t.colorHSVADeviation = { 0.75 };
    t.flag = 1;
    storage->addTouch(t);
    // Fourteen cells: version 0, count 1, six doubles for position, size, rotation and opacity,
    // one group of a single double behind its count of 1, three empty groups that are a lone 0
    // each, and the flag last.
    const std::vector<uint8_t> expected
        = cells({ { 'Q', 0 }, { 'Q', 1 }, { 'd', 1 }, { 'd', 2 }, { 'd', 0.5 }, { 'd', -0.25 }, { 'd', 0.125 },
            { 'd', -0.5 }, { 'Q', 1 }, { 'd', 0.75 }, { 'Q', 0 }, { 'Q', 0 }, { 'Q', 0 }, { 'Q', 1 } });
    EXPECT_EQ(archive(*storage), expected);
    // The first cells as bytes, so the orders themselves are pinned: count 1 little-endian, then
    // x = 1.0 big-endian.
    const std::vector<uint8_t> head { 1, 0, 0, 0, 0, 0, 0, 0, 0x3F, 0xF0, 0, 0, 0, 0, 0, 0 };
    // Skipping 8 bytes passes the version, so the comparison starts at the count. The literal
    // bytes are needed because a wrong order in ByteCoder would appear on both sides of the
    // comparison above and cancel out.
    EXPECT_TRUE(std::equal(head.begin(), head.end(), expected.begin() + 8));
}

TEST(BrushTouchStorage, ArchiveReadsBackEveryCell)
{
    auto storage = plat::make<BTBrushTouchStorage>();
    BTBrushTouch first = touch({ -3.5, 7 }, { 0.1, 0.2 }, 0.3);
    first.opacityDeviation = -0.4;
    // The groups have different lengths, 4, 3, 0 and 1, so a reader that swapped two of them or
    // lost its place could not give these values back.
    first.colorHSVADeviation = { 0.1, 0.2, 0.3, 0.4 };
    first.colorNativeDeviation = { 1, 2, 3 };
    first.shadowColorHSVADeviation = {};
    first.shadowColorNativeDeviation = { -1 };
    first.flag = 1;
    storage->addTouch(first);
    // The first touch takes 19 cells, 11 fixed ones and 8 group values, while this one takes 11.
    // Touches therefore have no common stride, and index 1 is found only when the group lengths
    // before it are counted.
    storage->addTouch(touch({ 100, 200 }));

    const std::vector<uint8_t> bytes = archive(*storage);
    Ref<BTBrushTouchStorage> read = unarchive(bytes);
    ASSERT_TRUE(read);
    ASSERT_EQ(read->numberOfTouches(), 2u);
    EXPECT_EQ(archive(*read), bytes);

    plat::Point p;
    plat::Size deviation;
    double rotation = 0, opacity = 0;
    bool alternate = false;
    // The vectors that start with a 9 must be replaced and not appended to: one ends with four
    // values, the other empty like its stored group.
    std::vector<double> hsva { 9 }, native, shadowHSVA { 9 }, shadowNative;
    read->positionSizeDeviationRotationAngleDeviationOpacityDeviationAlternateColorColorHSVADeviationColorNativeDeviationShadowColorHSVADeviationShadowColorNativeDeviationForTouchAtIndex(
        &p, &deviation, &rotation, &opacity, &alternate, &hsva, &native, &shadowHSVA, &shadowNative, 0);
    EXPECT_EQ(p, plat::Point(-3.5, 7));
    EXPECT_EQ(deviation, plat::Size(0.1, 0.2));
    EXPECT_EQ(rotation, 0.3);
    EXPECT_EQ(opacity, -0.4);
    EXPECT_TRUE(alternate);
    EXPECT_EQ(hsva, first.colorHSVADeviation);
    EXPECT_EQ(native, first.colorNativeDeviation);
    EXPECT_TRUE(shadowHSVA.empty());
    EXPECT_EQ(shadowNative, first.shadowColorNativeDeviation);
    // Only the parts asked for are read.
    plat::Point second;
    read->positionSizeDeviationRotationAngleDeviationOpacityDeviationAlternateColorColorHSVADeviationColorNativeDeviationShadowColorHSVADeviationShadowColorNativeDeviationForTouchAtIndex(
        &second, nullptr, nullptr, nullptr, &alternate, nullptr, nullptr, nullptr, nullptr, 1);
    EXPECT_EQ(second, plat::Point(100, 200));
    EXPECT_FALSE(alternate);

    // A copy is a storage of its own.
    Ref<BTBrushTouchStorage> copy = plat::objectCast<BTBrushTouchStorage>(read->copyObject());
    // The last two numbers of the matrix are the translation, so x goes from 100 to 110 in the
    // copy while the storage it came from stays at 100.
    copy->applyAffineTransform({ 1, 0, 0, 1, 10, 0 });
    EXPECT_EQ(read->positionOfTouchAtIndex(1), plat::Point(100, 200));
    EXPECT_EQ(copy->positionOfTouchAtIndex(1), plat::Point(110, 200));
}

TEST(BrushTouchStorage, ConsumedTouchesKeepWholeDoublesAndReadsStayInsideTheCount)
{
    auto storage = plat::make<BTBrushTouchStorage>();
    // A bare touch takes 11 cells; a 13-byte array keeps its one whole double.
    storage
        ->addTouchAtPointWithSizeDeviationRotationAngleDeviationOpacityDeviationAlternateColorColorHSVADeviationColorNativeDeviationShadowColorHSVADeviationShadowColorNativeDeviation(
            { 1, 2 }, {}, 0, 0, false, nullptr, nullptr, nullptr, nullptr);
    // Two cells for position, two for size, one each for rotation and opacity, four group counts
    // of 0 and the flag make 11, behind the 16 bytes of version and count.
    EXPECT_EQ(archive(*storage).size(), 16u + 11 * 8);
    uint8_t bytes[13] = {};
    const double half = 0.5;
    std::memcpy(bytes, &half, 8);
    // Thirteen bytes are one double and five bytes over. The five are dropped, so this touch takes
    // 12 cells: the 11 of a bare touch and one value.
    const plat::Data thirteen(bytes, sizeof bytes);
    storage
        ->addTouchAtPointWithSizeDeviationRotationAngleDeviationOpacityDeviationAlternateColorColorHSVADeviationColorNativeDeviationShadowColorHSVADeviationShadowColorNativeDeviation(
            { 3, 4 }, {}, 0, 0, true, nullptr, &thirteen, nullptr, nullptr);
    EXPECT_EQ(archive(*storage).size(), 16u + 11 * 8 + 12 * 8);

    BTBrushTouch first = storage->touchAtIndex(0), second = storage->touchAtIndex(1);
    EXPECT_TRUE(first.colorHSVADeviation.empty() && first.colorNativeDeviation.empty()
        && first.shadowColorHSVADeviation.empty() && first.shadowColorNativeDeviation.empty());
    EXPECT_EQ(second.colorNativeDeviation, std::vector<double> { 0.5 });
    EXPECT_TRUE(second.isAlternate());

    // Past the count: the range exception, never another touch's cells.
    for (uint64_t index : { uint64_t(2), uint64_t(1) << 40 }) {
        // Index 2 is the first one past the two touches, and 2^40 lies far beyond them. Coming
        // back from the call at all counts as a failure, whatever it returned.
        try {
            storage->positionOfTouchAtIndex(index);
            ADD_FAILURE() << index;
        } catch (const plat::Exception& e) {
            EXPECT_EQ(e.name(), plat::RangeException);
            EXPECT_EQ(e.reason(), "Index is out of range");
        }
    }
}

TEST(BrushTouchStorage, AFlagIsKeptAsReadAndMeansItsLowestBit)
{
    Ref<BTBrushTouchStorage> read = unarchive(cells({ { 'Q', 0 }, { 'Q', 1 }, { 'd', 0 }, { 'd', 0 }, { 'd', 0 },
        { 'd', 0 }, { 'd', 0 }, { 'd', 0 }, { 'Q', 0 }, { 'Q', 0 }, { 'Q', 0 }, { 'Q', 0 }, { 'Q', 2 } }));
    ASSERT_TRUE(read);
    // Starts as true, so the check for false passes only if the call wrote the value.
    bool alternate = true;
    read->positionSizeDeviationRotationAngleDeviationOpacityDeviationAlternateColorColorHSVADeviationColorNativeDeviationShadowColorHSVADeviationShadowColorNativeDeviationForTouchAtIndex(
        nullptr, nullptr, nullptr, nullptr, &alternate, nullptr, nullptr, nullptr, nullptr, 0);
    EXPECT_FALSE(alternate);
    // The flag is the last cell and little-endian, so its low byte, 8 from the end, holds the 2
    // and the final byte is 0. The value is written back as it was read, not reduced to 0 or 1.
    EXPECT_EQ(archive(*read).back(), 0);
    EXPECT_EQ(archive(*read)[archive(*read).size() - 8], 2);
}

TEST(BrushTouchStorage, UnreadableArchivesGiveNoStorage)
{
    auto storage = plat::make<BTBrushTouchStorage>();
    BTBrushTouch t = touch({ 1, 1 });
    t.colorNativeDeviation = { 1, 2 };
    storage->addTouch(t);
    storage->addTouch(t);
    // Each touch takes 11 cells and two group values, 104 bytes, so the whole is 16 + 208 = 224
    // bytes. Cutting 40 bytes leaves the second touch 8 of its 13 cells.
    const std::vector<uint8_t> whole = archive(*storage);
    // The two huge counts promise far more than the few cells behind them. In the flag case the
    // first group takes its four doubles and the last three cells are the counts of the other
    // groups, which leaves nothing for the flag.
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        { "empty", {} },
        { "version only", cells({ { 'Q', 0 } }) },
        { "version 1", cells({ { 'Q', 1 }, { 'Q', 0 } }) },
        { "cut in the middle of a touch", std::vector<uint8_t>(whole.begin(), whole.end() - 40) },
        { "cut before the last flag", std::vector<uint8_t>(whole.begin(), whole.end() - 8) },
        { "cut by less than a cell", std::vector<uint8_t>(whole.begin(), whole.end() - 3) },
        { "2^32 touches", cells({ { 'Q', 0 }, { 'Q', 4294967296.0 }, { 'd', 0 } }) },
        { "a group taking the bytes the flag needs",
            cells({ { 'Q', 0 }, { 'Q', 1 }, { 'd', 0 }, { 'd', 0 }, { 'd', 0 }, { 'd', 0 }, { 'd', 0 }, { 'd', 0 },
                { 'Q', 4 }, { 'd', 0 }, { 'd', 0 }, { 'd', 0 }, { 'd', 0 }, { 'Q', 0 }, { 'Q', 0 }, { 'Q', 0 } }) },
        { "a group of 2^40 doubles",
            cells({ { 'Q', 0 }, { 'Q', 1 }, { 'd', 0 }, { 'd', 0 }, { 'd', 0 }, { 'd', 0 }, { 'd', 0 }, { 'd', 0 },
                { 'Q', 1099511627776.0 }, { 'Q', 0 }, { 'Q', 0 }, { 'Q', 0 }, { 'Q', 0 } }) },
    };
    for (const auto& c : cases) EXPECT_FALSE(unarchive(c.bytes)) << c.name;
    // The uncut bytes do read, so the cut cases are refused for what was taken away and not for
    // the touches themselves.
    EXPECT_TRUE(unarchive(whole));
}

TEST(BrushTouchStorage, BoundsCoverEachTurnedPadWithItsShadow)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double quarter = std::numbers::pi / 2;
    auto one = [](BTBrushTouch t) {
        auto storage = plat::make<BTBrushTouchStorage>();
        storage->addTouch(t);
        return storage;
    };
    // A pad is centred on its touch: 4 by 2 at (10, 20) starts at (8, 19). A size deviation scales
    // by one plus itself, so 1 and -0.5 make it 4 × 2 = 8 wide and 2 × 0.5 = 1 high.
    const struct {
        const char* name;
        BTBrushTouch touch;
        plat::Size size;
        double rotation;
        plat::Size offset;
        double blur;
        plat::Rect expected;
    } cases[] = {
        { "plain pad", touch({ 10, 20 }), { 4, 2 }, 0, {}, 0, { 8, 19, 4, 2 } },
        { "size deviation", touch({ 10, 20 }, { 1, -0.5 }), { 4, 2 }, 0, {}, 0, { 6, 19.5, 8, 1 } },
        { "a quarter turn swaps the extents", touch({ 10, 20 }), { 4, 2 }, quarter, {}, 0, { 9, 18, 2, 4 } },
        { "the touch's own turn adds", touch({ 10, 20 }, {}, quarter / 2), { 4, 2 }, quarter / 2, {}, 0,
            { 9, 18, 2, 4 } },
        { "blurred shadow", touch({ 0, 0 }), { 2, 2 }, 0, { 3, 0 }, 1, { -1, -2, 6, 4 } },
        { "shadow of a mask", touch({ 0, 0 }), { 2, 2 }, 0, { 3, -1 }, nan, { -1, -2, 5, 3 } },
    };
    // In the blurred case the pad spans -1 to 1 and its shadow 2 to 4 across; a blur of 1 widens
    // the shadow to 1 to 5, and to -2 to 2 in y, so the union is 6 by 4. With a NaN blur the
    // shadow still counts but is not widened, which gives 5 by 3.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectRectNear(one(c.touch)->boundingRectForToolSizeRotationAngleShadowOffsetShadowBlurRadius(
                           c.size, c.rotation, c.offset, c.blur),
            c.expected);
    }

    auto empty = plat::make<BTBrushTouchStorage>();
    EXPECT_EQ(empty->boundingRectForToolSizeRotationAngleShadowOffsetShadowBlurRadius({ 5, 5 }, 1, { 2, 2 }, 3),
        plat::Rect());

    // A touch that is not finite (an archive holds any bits) is left out of the union.
    auto mixed = plat::make<BTBrushTouchStorage>();
    mixed->addTouch(touch({ nan, 0 }));
    mixed->addTouch(touch({ 10, 20 }));
    // The centre is finite here and the width is not, so looking at the position alone would let
    // this touch spoil the union.
    mixed->addTouch(touch({ 0, 0 }, { std::numeric_limits<double>::infinity(), 0 }));
    expectRectNear(
        mixed->boundingRectForToolSizeRotationAngleShadowOffsetShadowBlurRadius({ 4, 2 }, 0, {}, 0), { 8, 19, 4, 2 });
    auto allBad = plat::make<BTBrushTouchStorage>();
    allBad->addTouch(touch({ nan, nan }));
    EXPECT_EQ(
        allBad->boundingRectForToolSizeRotationAngleShadowOffsetShadowBlurRadius({ 4, 2 }, 0, {}, 0), plat::Rect());

    auto two = plat::make<BTBrushTouchStorage>();
    two->addTouch(touch({ 0, 0 }));
    two->addTouch(touch({ 10, 5 }));
    // Pads of 2 by 2 around (0, 0) and (10, 5) reach from -1 to 11 across and from -1 to 6 in y.
    expectRectNear(
        two->boundingRectForToolSizeRotationAngleShadowOffsetShadowBlurRadius({ 2, 2 }, 0, {}, 0), { -1, -1, 12, 7 });
    // A translation moves the rectangle; a scale moves the centres only.
    two->applyAffineTransform({ 1, 0, 0, 1, 5, -5 });
    expectRectNear(
        two->boundingRectForToolSizeRotationAngleShadowOffsetShadowBlurRadius({ 2, 2 }, 0, {}, 0), { 4, -6, 12, 7 });
    // The centres (5, -5) and (15, 0) go to (10, -10) and (30, 0) while the pads stay 2 by 2, so x
    // runs from 9 to 31. Had the pads grown too, it would run from 8 to 32.
    two->applyAffineTransform({ 2, 0, 0, 2, 0, 0 });
    expectRectNear(
        two->boundingRectForToolSizeRotationAngleShadowOffsetShadowBlurRadius({ 2, 2 }, 0, {}, 0), { 9, -11, 22, 12 });
}

} // namespace
