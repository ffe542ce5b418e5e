// The animations of older stacks: sprite records read into the settings, path and key frames of
// a path animation, and the cel objects made from their pictures.
#include "deckcore/celmovie/KXCelMovieNodeUnit.h"
#include "deckcore/celmovie/KXCelMovieObject.h"
#include "deckcore/legacy/KXOldFormatAnimation.h"
#include "deckcore/media/KXNewMedia.h"
#include "deckcore/node/KXGeometryAttributes.h"
#include "deckcore/node/KXSizeAttributes.h"
#include "deckcore/pictures/KXImageObject.h"
#include "deckcore/util/objects/KXUID.h"
#include "platform/graphics/BezierPath.h"
#include "platform/graphics/Color.h"
#include "platform/legacy/KXOldFormatGraphicsImport.h"
#include "tests/support/LegacyStackWriter.h"

#include <gtest/gtest.h>

using namespace testsupport::legacy;

namespace {

plat::Data dataOf(const Bytes& bytes) { return plat::Data(bytes.data(), bytes.size()); }

// A 30 × 10 picture at 8 bits whose palette has three entries.
Bytes sheetCel()
{
    Bytes table;
    put32(table, 0);
    put16(table, 0);
    put16(table, 2);
    for (uint16_t i = 0; i < 3; ++i) {
        put16(table, i);
        put16(table, uint16_t(i == 0 ? 0xFFFF : 0));
        put16(table, uint16_t(i == 1 ? 0xFFFF : 0));
        put16(table, uint16_t(i == 2 ? 0xFFFF : 0));
    }
    const size_t rowBytes = 8 * ((30 + 15) / 16) * 2;
    Bytes rows(rowBytes * 10, 0);
    for (size_t r = 0; r < 10; ++r)
        for (size_t x = 0; x < 30; ++x) rows[r * rowBytes + x] = uint8_t(x / 10);
    return cel(30, 10, 8, rows, table);
}

plat::Size sizeOf(KXConcreteCardObject* object)
{
    auto* size = plat::query<KXSizeAttributes>(object);
    return size ? size->size() : plat::Size();
}

} // namespace

TEST(LegacyAnimation, RecordLengthAndMark)
{
    Sprite s;
    s.msPerCel = 100;
    Bytes full = sprite(s);
    ASSERT_GE(full.size(), 600u);

    KXOldFormatAnimation shortRecord;
    shortRecord.setSpriteData(dataOf(Bytes(full.begin(), full.begin() + 599)));
    EXPECT_EQ(shortRecord.hideMode(), 0);
    EXPECT_EQ(shortRecord.framesPerSec(), 0);

    KXOldFormatAnimation head;
    head.setSpriteData(dataOf(Bytes(full.begin(), full.begin() + 600)));
    EXPECT_EQ(head.hideMode(), 3);
    EXPECT_FLOAT_EQ(head.framesPerSec(), 10);
    EXPECT_FALSE(head.bezierPath());

    Bytes foreign = full;
    foreign[0] = 'X';
    KXOldFormatAnimation other;
    other.setSpriteData(dataOf(foreign));
    EXPECT_EQ(other.hideMode(), 0);

    // New data are read again; a time per cel of 0 leaves the rate as it was.
    s.msPerCel = 200;
    head.setSpriteData(dataOf(sprite(s)));
    EXPECT_FLOAT_EQ(head.framesPerSec(), 5);
    s.msPerCel = 0;
    head.setSpriteData(dataOf(sprite(s)));
    EXPECT_FLOAT_EQ(head.framesPerSec(), 5);
}

TEST(LegacyAnimation, SettingsFromTheRecord)
{
    Sprite s;
    s.triggerKind = 2;
    s.timerKind = 1;
    s.motionKind = 3;
    s.layerKind = 1;
    s.firstFrame = 1;
    s.lastFrame = 0xFE; // bit 0 only
    s.clones = 1;
    s.noEraseGoing = 1;
    s.overReturning = 1;
    s.matchWord = 4;
    s.begFlipHor = 180;
    s.endFlipVert = 180;
    s.startToEnd = 0xFFFFFFFF;
    s.playSeconds = 12;
    s.frameRepeats = 3;
    s.pathRepeats = 5;
    s.moveMultiple = 50;
    s.msPerStep = 40;
    s.points.resize(26);
    KXOldFormatAnimation a;
    a.setSpriteData(dataOf(sprite(s)));
    EXPECT_EQ(a.triggerKind(), 2);
    EXPECT_FALSE(a.isNonStop());
    EXPECT_EQ(a.timerKind(), 1);
    EXPECT_EQ(a.motionKind(), 3);
    EXPECT_EQ(a.layerKind(), 1);
    EXPECT_TRUE(a.isShowFirstFrame());
    EXPECT_FALSE(a.isShowLastFrame());
    EXPECT_TRUE(a.isAllowClones());
    EXPECT_TRUE(a.goingDraw());
    EXPECT_FALSE(a.returnDraw());
    EXPECT_FALSE(a.goingOver());
    EXPECT_TRUE(a.returnOver());
    EXPECT_TRUE(a.isMatchToMovement());
    EXPECT_TRUE(a.isBegFlipHor());
    EXPECT_FALSE(a.isBegFlipVert());
    EXPECT_TRUE(a.isEndFlipVert());
    EXPECT_TRUE(a.isStartEnd());
    EXPECT_FLOAT_EQ(a.playSeconds(), 12);
    EXPECT_FLOAT_EQ(a.playFrameRepeats(), 3);
    EXPECT_FLOAT_EQ(a.playPathRepeats(), 5);
    EXPECT_FLOAT_EQ(a.moveMultiple(), 2);
    EXPECT_FLOAT_EQ(a.moveTimesPerSecond(), 25);
    EXPECT_FLOAT_EQ(a.moveSeconds(), 1.04f);

    Sprite zero;
    zero.points.resize(2);
    KXOldFormatAnimation b;
    b.setSpriteData(dataOf(sprite(zero)));
    EXPECT_TRUE(b.isNonStop());
    EXPECT_FLOAT_EQ(b.moveMultiple(), 1);
    EXPECT_FLOAT_EQ(b.moveTimesPerSecond(), 1);
}

TEST(LegacyAnimation, PathAndKeyFrames)
{
    Sprite s;
    s.points = { { 10, 20, 0 }, { 30, 40, 50 }, { 50, 60, 20000 }, { 70, 80, 7 } };
    KXOldFormatAnimation a;
    a.setSpriteData(dataOf(sprite(s)));
    ASSERT_TRUE(a.bezierPath());
    EXPECT_EQ(a.bezierPath()->elementCount(), 4u);
    const std::vector<double> expected { 0, 0.0001, 0.0501, 10.0491 };
    ASSERT_EQ(a.keyFrames().size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(a.keyFrames()[i], expected[i], 1e-9) << i;
    EXPECT_EQ(a.timeFrameArray(), (std::vector<int64_t> { 0, 50, 20000 }));

    // A count larger than the record holds reads the points it holds; a count of 0 makes no path.
    Bytes bytes = sprite(s);
    bytes[600 + 106] = 0x7F;
    KXOldFormatAnimation many;
    many.setSpriteData(dataOf(bytes));
    ASSERT_TRUE(many.bezierPath());
    EXPECT_EQ(many.bezierPath()->elementCount(), 4u);
    s.points.clear();
    Bytes none = sprite(s);
    none.resize(800, 0);
    KXOldFormatAnimation empty;
    empty.setSpriteData(dataOf(none));
    EXPECT_FALSE(empty.bezierPath());
    EXPECT_TRUE(empty.keyFrames().empty());
}

TEST(LegacyAnimation, TransparentColourInEitherRange)
{
    for (uint16_t red : { uint16_t(255), uint16_t(65535) }) {
        Sprite s;
        s.points = { { 0, 0, 0 } };
        s.celKind = 1;
        s.hasTransColor = 1;
        s.transRed = red;
        s.frames = { { { 0, 0, 10, 10 }, 0, 0 } };
        KXOldFormatAnimation a;
        a.setSpriteData(dataOf(sprite(s)));
        EXPECT_TRUE(a.isHasTransColor());
        const std::span<const double> c = a.transColor()->components();
        ASSERT_EQ(c.size(), 4u);
        EXPECT_DOUBLE_EQ(c[0], 1) << red;
        EXPECT_DOUBLE_EQ(c[1], 0);
        EXPECT_DOUBLE_EQ(c[3], 1);
    }
}

TEST(LegacyAnimation, CelObjects)
{
    auto pictures = plat::make<plat::KXOldFormatGraphicsImport>();

    // A sheet of three frames: a cel movie of three frames the size of the third, centred on the
    // path's first point.
    Sprite sheet;
    sheet.points = { { 100, 50, 0 } };
    sheet.msPerCel = 100;
    sheet.frames = { { { 0, 0, 10, 10 } }, { { 0, 10, 10, 20 } }, { { 2, 20, 8, 28 } } };
    sheet.firstPicture = sheetCel();
    KXOldFormatAnimation a;
    a.setGraphicsImport(pictures.get());
    a.setSpriteData(dataOf(sprite(sheet)));
    auto* movie = dynamic_cast<KXCelMovieObject*>(a.movieObject());
    ASSERT_TRUE(movie);
    EXPECT_FALSE(a.imageObject());
    ASSERT_TRUE(movie->celMovieUnit());
    EXPECT_EQ(movie->celMovieUnit()->framesMedia().size(), 3u);
    EXPECT_EQ(sizeOf(movie), plat::Size(8, 6));
    auto* geometry = plat::query<KXGeometryAttributes>(movie);
    ASSERT_TRUE(geometry);
    EXPECT_EQ(geometry->affineTransform().tx, 96);
    EXPECT_EQ(geometry->affineTransform().ty, 47);

    // A frame outside the sheet is left out.
    Sprite outside = sheet;
    outside.frames[1].bounds = { 0, 25, 10, 35 };
    KXOldFormatAnimation b;
    b.setGraphicsImport(pictures.get());
    b.setSpriteData(dataOf(sprite(outside)));
    auto* two = dynamic_cast<KXCelMovieObject*>(b.movieObject());
    ASSERT_TRUE(two);
    EXPECT_EQ(two->celMovieUnit()->framesMedia().size(), 2u);

    // One frame: an image object.
    Sprite single = sheet;
    single.frames.resize(1);
    KXOldFormatAnimation c;
    c.setGraphicsImport(pictures.get());
    c.setSpriteData(dataOf(sprite(single)));
    EXPECT_FALSE(c.movieObject());
    ASSERT_TRUE(c.imageObject());
    EXPECT_EQ(sizeOf(c.imageObject()), plat::Size(10, 10));

    // Difference cels: a frame whose data lie past the record becomes an empty frame of frame 0's
    // size instead of ending the sequence.
    Sprite differences = sheet;
    differences.celKind = 2;
    differences.differenceData = { 0x00, 0x01, 0x02, 0x02 };
    differences.frames = { { { 0, 0, 10, 30 } }, { { 0, 0, 10, 30 }, 0, 4 }, { { 0, 0, 10, 30 }, 100, 4 } };
    KXOldFormatAnimation d;
    d.setGraphicsImport(pictures.get());
    d.setSpriteData(dataOf(sprite(differences)));
    auto* built = dynamic_cast<KXCelMovieObject*>(d.movieObject());
    ASSERT_TRUE(built);
    EXPECT_EQ(built->celMovieUnit()->framesMedia().size(), 3u);
    EXPECT_EQ(d.timeFrameArray(), (std::vector<int64_t> { 100, 100 }));

    // Descriptors or a first picture past the record: no object.
    Bytes cut = sprite(sheet);
    cut.resize(cut.size() - 10);
    KXOldFormatAnimation e;
    e.setGraphicsImport(pictures.get());
    e.setSpriteData(dataOf(cut));
    EXPECT_FALSE(e.movieObject());
    EXPECT_FALSE(e.imageObject());
}
