// The region archive: the byte layout other programs read, the round trip of every field, and
// archives that are cut, lie about their lengths or carry values that cannot place a region.
#include "SelectionTestSupport.h"
#include "paintkit/selection/BTRegionEditingTool_BTImageRegion.h"

#include <bit>
#include <gtest/gtest.h>
#include <limits>

using namespace plat;

namespace {

// The image is 5 by 4 and the bounds are Rect(1, 2, 5, 4), so the four bounds values are not
// interchangeable in shape or place. The defaults are identity transforms and no flip; the tests
// with fixed offsets count on that. The local image reference ends here, so the region has to keep
// the image itself.
Ref<BTRegionEditingTool_BTImageRegion> makeRegion(Path* path, const AffineTransform& imageTransform = {},
    const AffineTransform& pathTransform = {}, bool flipped = false)
{
    Ref<BTCGBitmapLayer> image = seltest::photo(5, 4, 11);
    return BTRegionEditingTool_BTImageRegion::create(
        image.get(), Rect(1, 2, 5, 4), imageTransform, path, pathTransform, flipped);
}

// The bytes are copied out of the archiver's data into a vector, so a test can change, cut or
// extend them after the archiver is gone.
std::vector<uint8_t> archiveOf(BTRegionEditingTool_BTImageRegion& region)
{
    auto archiver = BTRegionEditingTool_BTImageRegionArchiver::create();
    region.encodeWithCoder(*archiver);
    Data data = archiver->data();
    return { data.bytes(), data.bytes() + data.size() };
}

// Returns null for either refusal: the unarchiver is not made when the magic does not match, and
// the region is not made when a later value is bad. Tests that use this helper cannot tell the two
// apart.
Ref<BTRegionEditingTool_BTImageRegion> readArchive(const std::vector<uint8_t>& bytes)
{
    auto unarchiver = BTRegionEditingTool_BTImageRegionUnarchiver::create(Data(bytes.data(), bytes.size()));
    return unarchiver ? BTRegionEditingTool_BTImageRegion::createWithCoder(*unarchiver) : nullptr;
}

// Lengths are stored low byte first, so the loop starts at the highest address and shifts down: 0A
// followed by seven zero bytes gives 10. The caller must make sure that eight bytes exist at the
// offset.
uint64_t littleEndianAt(const std::vector<uint8_t>& bytes, size_t offset)
{
    uint64_t value = 0;
    for (int i = 7; i >= 0; --i) value = value << 8 | bytes[offset + size_t(i)];
    return value;
}

// Doubles are stored high byte first, unlike the lengths. For 1.0 the bits are 0x3FF0000000000000,
// so the shift of 56 writes 3F first and the shift of 48 writes F0 next. It overwrites in place
// and does not grow the vector.
void putBigEndianDouble(std::vector<uint8_t>& bytes, size_t offset, double value)
{
    uint64_t bits = std::bit_cast<uint64_t>(value);
    for (int i = 0; i < 8; ++i) bytes[offset + size_t(i)] = uint8_t(bits >> (56 - 8 * i));
}

// The premultiplied bytes of an image drawn at its size into a working bitmap.
std::vector<uint8_t> pixelsOf(Object* image)
{
    // Goes through the image protocol and not a concrete class, because an image read back from an
    // archive need not have the class of the one written.
    auto* drawable = query<BTCGImage>(image);
    auto layer = BTCGBitmapLayer::workingBitmapLayerWithSize(drawable->imageSize());
    layer->beginCGEditing();
    drawable->drawInCGContextAtPoint(*layer->imageCGContext(), { 0, 0 });
    layer->endCGEditing();
    const uint8_t* bytes = layer->imageBytes();
    return { bytes, bytes + layer->imageBytesPerRow() * size_t(layer->imageSize().height) };
}

// Holds a move, a line, a quadratic and a cubic curve, a close, and then a second subpath, so a
// round trip covers each of these element kinds and a move that follows a close.
Ref<MutablePath> curvedOutline()
{
    auto path = MutablePath::create();
    path->moveToPoint({ 0.5, 0.25 });
    path->addLineToPoint({ 4, 0.5 });
    path->addQuadCurveToPoint({ 5, 2 }, { 4, 3.5 });
    path->addCurveToPoint({ 3, 4 }, { 1, 4 }, { 0.5, 3 });
    path->closeSubpath();
    path->moveToPoint({ 2, 2 });
    path->addLineToPoint({ 3, 2 });
    path->closeSubpath();
    return path;
}

} // namespace

TEST(ImageRegionArchive, WriterStartsWithTheMagicAndReaderAfterIt)
{
    auto archiver = BTRegionEditingTool_BTImageRegionArchiver::create();
    archiver->encodeDouble(1.0);
    archiver->encodeDataObject(Data(std::string_view("ab")));
    Data data = archiver->data();
    // The first eight bytes are 1.0 high byte first, the next eight the length 2 low byte first,
    // then come the two bytes of the object with no padding or terminator.
    const std::vector<uint8_t> expected { 0x3F, 0xF0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 'a', 'b' };
    ASSERT_EQ(data.size(), BTImageRegionArchiveMagicLength + expected.size());
    // The length 25 is given because the final NUL belongs to the magic; a view made from the
    // literal alone would stop before it.
    EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(data.bytes()), 25),
        std::string_view("BTImageRegionArchive-1.0\0", 25));
    EXPECT_EQ(std::vector<uint8_t>(data.bytes() + 25, data.bytes() + data.size()), expected);

    auto unarchiver = BTRegionEditingTool_BTImageRegionUnarchiver::create(data);
    ASSERT_TRUE(unarchiver);
    // Creating the unarchiver has already checked and passed the magic, so the first decode starts
    // at byte 25.
    EXPECT_EQ(unarchiver->archiveOffset(), 25u);
    double d = 0;
    EXPECT_TRUE(unarchiver->decodeDouble(d));
    EXPECT_EQ(d, 1.0);
    std::optional<Data> object = unarchiver->decodeDataObject();
    ASSERT_TRUE(object);
    EXPECT_EQ(object->view(), "ab");
    // Eight bytes of double, eight of length and two of content bring the offset exactly to the
    // end.
    EXPECT_EQ(unarchiver->archiveOffset(), data.size());
}

TEST(ImageRegionArchive, RectangleRegionLaysOutMagicGeometryFlagImageAndOutline)
{
    auto region = makeRegion(Path::createWithRect(Rect(0, 0, 5, 4)).get(), {}, {}, true);
    ASSERT_TRUE(region);
    std::vector<uint8_t> bytes = archiveOf(*region);
    // Guards the fixed offsets below, which reach up to byte 179 before the image length is known.
    ASSERT_GT(bytes.size(), 180u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 25), std::string("BTImageRegionArchive-1.0\0", 25));
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 25, bytes.begin() + 33),
        (std::vector<uint8_t> { 0x3F, 0xF0, 0, 0, 0, 0, 0, 0 }));
    // The flag follows 16 doubles: four for the bounds and six for each transform, so 25 + 16 * 8
    // = 153.
    EXPECT_EQ(bytes[153], 1);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 154, bytes.begin() + 162),
        (std::vector<uint8_t> { 0x0A, 0, 0, 0, 0, 0, 0, 0 }));
    EXPECT_EQ(std::string(bytes.begin() + 162, bytes.begin() + 172), "public.png");
    // The type length takes bytes 154 to 161 and the ten letters of the type 162 to 171, which
    // puts the image length at 172 and the image itself at 180.
    const uint64_t pngLength = littleEndianAt(bytes, 172);
    ASSERT_LE(180 + pngLength, bytes.size());
    // Starts at 181 because a PNG signature has one non-letter byte before its three letters.
    EXPECT_EQ(std::string(bytes.begin() + 181, bytes.begin() + 184), "PNG");

    // Move, three lines, close, end: a code and its points as pairs of doubles.
    const size_t outline = 180 + size_t(pngLength);
    std::vector<uint8_t> codes;
    // Walks to the very end of the archive, so stray bytes after the end marker would show up as
    // extra codes.
    for (size_t at = outline; at < bytes.size();) {
        uint8_t code = bytes[at];
        codes.push_back(code);
        at += 1 + (code == 1 || code == 2 ? 16 : 0);
    }
    EXPECT_EQ(codes, (std::vector<uint8_t> { 1, 2, 2, 2, 5, 0 }));
    // Four elements carry one point, 1 + 16 bytes each; the close and the end marker are one byte
    // each, 70 bytes in total.
    EXPECT_EQ(bytes.size(), outline + 4 * 17 + 2);
}

TEST(ImageRegionArchive, EveryFieldComesBackAndWritesTheSameBytes)
{
    // The sine and cosine of this angle have long binary fractions, and the comparison below is
    // exact, so a double that lost even its last bit would fail.
    const AffineTransform rotated = transformTranslate(transformMakeRotation(M_PI / 6), 3, -2);
    // Six different values, so two fields swapped between writer and reader would be noticed.
    const AffineTransform pathTransform { 2, 0, 0.5, 1.5, 7, 8 };
    auto region = makeRegion(curvedOutline().get(), rotated, pathTransform, true);
    std::vector<uint8_t> bytes = archiveOf(*region);
    auto read = readArchive(bytes);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->imageBounds(), region->imageBounds());
    EXPECT_EQ(read->imageTransform(), rotated);
    EXPECT_EQ(read->pathTransform(), pathTransform);
    EXPECT_TRUE(read->isPathFlippedHorizontally());
    EXPECT_TRUE(read->path()->equalToPath(*region->path()));
    // Compared as drawn pixels, since the image read back is a new object decoded from the PNG
    // data.
    EXPECT_EQ(pixelsOf(read->image()), pixelsOf(region->image()));
    // Encoding the copy again must give identical bytes, which also catches a field that the
    // comparisons above leave out.
    EXPECT_EQ(archiveOf(*read), bytes);
}

TEST(ImageRegionArchive, OnlyTheLowestBitOfTheFlagByteCounts)
{
    std::vector<uint8_t> bytes = archiveOf(*makeRegion(Path::createWithRect(Rect(0, 0, 5, 4)).get()));
    for (auto [stored, flipped] : std::vector<std::pair<uint8_t, bool>> { { 3, true }, { 2, false }, { 1, true } }) {
        // Only this byte changes between rounds. 3 is binary 11 and reads as flipped; 2 is binary
        // 10 and does not, though it is not zero.
        bytes[153] = stored;
        auto read = readArchive(bytes);
        ASSERT_TRUE(read) << int(stored);
        EXPECT_EQ(read->isPathFlippedHorizontally(), flipped) << int(stored);
    }
}

TEST(ImageRegionArchive, EmptyOutlineIsTheEndMarkerAloneAndStillMakesARegion)
{
    auto region = makeRegion(MutablePath::create().get());
    ASSERT_TRUE(region);
    std::vector<uint8_t> bytes = archiveOf(*region);
    // The outline takes a single byte after the image. An empty path is valid, while a null path
    // makes no region at all.
    EXPECT_EQ(bytes.size(), 180 + littleEndianAt(bytes, 172) + 1);
    EXPECT_EQ(bytes.back(), 0);
    auto read = readArchive(bytes);
    ASSERT_TRUE(read);
    EXPECT_TRUE(read->path()->isEmpty());
}

TEST(ImageRegionArchive, UnknownElementCodeIsSkippedAndTheRestKept)
{
    auto region = makeRegion(Path::createWithRect(Rect(0, 0, 5, 4)).get());
    std::vector<uint8_t> bytes = archiveOf(*region);
    // The codes become 1, 2, 2, 2, 9, 5, 0. The reader must take the 9 as one byte without points;
    // if it also consumed coordinates it would run past the end.
    bytes.insert(bytes.end() - 2, 9); // before the close
    auto read = readArchive(bytes);
    ASSERT_TRUE(read);
    EXPECT_TRUE(read->path()->equalToPath(*region->path()));
}

TEST(ImageRegionArchive, CutArchivesNeverMakeARegion)
{
    const std::vector<uint8_t> whole = archiveOf(*makeRegion(curvedOutline().get()));
    // Shows that the full archive is readable, so the failures below come from the cut alone.
    ASSERT_TRUE(readArchive(whole));
    // Short magic, the magic alone, cut values, cut data objects and an outline without its end
    // marker: every prefix.
    for (size_t length = 0; length < whole.size(); ++length)
        EXPECT_FALSE(readArchive(std::vector<uint8_t>(whole.begin(), whole.begin() + long(length)))) << length;
}

TEST(ImageRegionArchive, ArchivesWithBadValuesMakeNoRegion)
{
    // A rectangle with identity transforms gives the cases known starting values: bounds at 25 to
    // 56, image transform at 57 to 104, path transform at 105 to 152.
    const std::vector<uint8_t> whole = archiveOf(*makeRegion(Path::createWithRect(Rect(0, 0, 5, 4)).get()));
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> spoil;
    };
    const std::vector<Case> cases {
        { "magic without its NUL", [](auto& b) { b[24] = '!'; } },
        { "other magic", [](auto& b) { b[20] = '2'; } },
        { "NaN bounds x", [&](auto& b) { putBigEndianDouble(b, 25, nan); } },
        { "infinite bounds height", [&](auto& b) { putBigEndianDouble(b, 49, inf); } },
        { "infinite image transform", [&](auto& b) { putBigEndianDouble(b, 97, inf); } },
        { "singular image transform",
            [](auto& b) {
                // In the identity the other two matrix entries are already zero, so clearing both
                // diagonal entries leaves a determinant of 0.
                putBigEndianDouble(b, 57, 0);
                putBigEndianDouble(b, 81, 0);
            } },
        { "singular path transform",
            [](auto& b) {
                // No entry is zero here, yet 1 * 1 - 2 * 0.5 = 0, so this case needs a real
                // determinant test and not a search for zeros.
                putBigEndianDouble(b, 105, 1);
                putBigEndianDouble(b, 113, 2);
                putBigEndianDouble(b, 121, 0.5);
                putBigEndianDouble(b, 129, 1);
            } },
        { "type length beyond the end", [](auto& b) { b[161] = 0x80; } },
        { "image length beyond the end", [](auto& b) { b[179] = 0x7F; } },
        { "image that is no picture", [](auto& b) { b[181] = 'X'; } },
    };
    for (const Case& c : cases) {
        // Each case spoils a fresh copy, so one defect is tested at a time.
        std::vector<uint8_t> bytes = whole;
        c.spoil(bytes);
        EXPECT_FALSE(readArchive(bytes)) << c.name;
    }
}
