// The cursor value: the registry of named cursors, the shared cursors, counted hiding, the
// synchronizer's platform calls, and the stored form (bad input included). The registry and the
// shared cursors live for the whole process by design; the tests only add to them and leave the
// platform's cursor stack, hiding and shown cursor as they found them.
#include "deckcore/media/KXNewMedia.h"
#include "deckcore/model/KXCursor.h"
#include "deckcore/util/coding/EXKeyValueCoding.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/ColorSpace.h"
#include "platform/graphics/GraphicsImageRep.h"
#include "platform/graphics/Image.h"

#include <gtest/gtest.h>

namespace {

// Makes a one-colour picture whose size in points equals its size in pixels, so the tests can
// compare either with the same numbers.
plat::Ref<plat::PlatformImage> picture(size_t width, size_t height)
{
    plat::Ref<plat::BitmapContext> context
        = plat::BitmapContext::create(nullptr, width, height, 8, 0, plat::ColorSpace::sRGB(), plat::BitmapInfo::Native);
    context->setRGBFillColor(0.1, 0.5, 0.9, 1);
    context->fillRect(plat::Rect(0, 0, double(width), double(height)));
    plat::Ref<plat::Image> pixels = context->createImage();
    auto image = plat::PlatformImage::create(plat::Size(double(width), double(height)));
    image->addRepresentation(plat::GraphicsImageRep::create(pixels.get()));
    return image;
}

// Reads a cursor from its stored dictionary; the result is null when the stored form is refused.
plat::Ref<KXCursor> load(const plat::Value& stored) { return objectWithExtraDictionary<KXCursor>(stored); }

// Puts the platform's shown cursor and the synchronizer back as they were.
class PlatformCursorKept {
public:
    // Records the state to restore, so it has to be constructed before the test sets any cursor.
    PlatformCursorKept()
        : depth_(plat::Cursor::stackDepth())
        , shown_(plat::Cursor::currentCursor())
        , current_(KXCursorSynchronizer::sharedInstance()->currentCursor())
    {
    }
    // The synchronizer goes first, because setting its cursor can change the platform's shown
    // cursor, which is then put right below.
    ~PlatformCursorKept()
    {
        KXCursorSynchronizer::sharedInstance()->setCursor(current_.get());
        // When the stack was empty at the start, everything on it now was pushed since and is
        // popped. Otherwise the recorded cursor is set again.
        if (depth_ == 0)
            while (plat::Cursor::stackDepth() > 0) plat::Cursor::pop();
        else
            shown_->set();
    }

private:
    size_t depth_;
    // Held by reference so that it outlives being replaced during the test.
    plat::Ref<plat::Cursor> shown_;
    plat::Ref<KXCursor> current_;
};

} // namespace

TEST(Cursors, NamesResolveToOneRegisteredInstanceEach)
{
    KXCursor* byName = KXCursor::cursorNamed(KXDefaultCursor);
    // The later checks compare with this pointer, so the test stops here if the name and the
    // accessor disagree.
    ASSERT_EQ(byName, KXCursor::defaultCursor());
    EXPECT_EQ(KXCursor::cursorNamed(KXDefaultCursor), byName);
    EXPECT_EQ(byName->name(), "KXDefaultCursor");
    // A fresh cursor of the same platform arrow is not equal: the names differ.
    plat::Ref<KXCursor> arrow = KXCursor::initWithCursor(plat::Cursor::arrowCursor());
    EXPECT_EQ(arrow->cursor(), byName->cursor());
    EXPECT_FALSE(byName->isEqual(arrow.get()));
    // Equality goes by value, with the name as part of it: the two remain separate objects but
    // compare equal once the names match.
    arrow->setName(KXDefaultCursor);
    EXPECT_TRUE(byName->isEqual(arrow.get()));

    EXPECT_EQ(KXCursor::cursorNamed(KXIBeamCursor), KXCursor::textCursor());
    EXPECT_EQ(KXCursor::cursorNamed(KXPointingHandCursor), KXCursor::actionCursor());
    // By the line above this is also the cursor registered as the pointing hand.
    EXPECT_EQ(KXCursor::defaultPlayerCursor(), KXCursor::actionCursor());

    // A name of the cursor-types list: its picture by name and its hot spot.
    KXCursor* listed = KXCursor::cursorNamed("KXMicrophoneCursor");
    ASSERT_TRUE(listed);
    EXPECT_EQ(KXCursor::cursorNamed("KXMicrophoneCursor"), listed);
    EXPECT_EQ(listed->name(), "KXMicrophoneCursor");
    ASSERT_TRUE(listed->image());
    EXPECT_EQ(listed->hotSpot(), plat::Point(7, 5));
    // The lookup by name also entered the cursor in the registry, as the same instance that later
    // lookups return.
    EXPECT_EQ(KXCursor::registeredCursorsByName().at("KXMicrophoneCursor").get(), listed);

    // An unknown name is not remembered.
    EXPECT_EQ(KXCursor::cursorNamed("NoSuchCursorAnywhere"), nullptr);
    // A lookup that stored a null for the failed name would pass the check above but be caught
    // here.
    EXPECT_FALSE(KXCursor::registeredCursorsByName().contains("NoSuchCursorAnywhere"));
}

TEST(Cursors, SharedCursorsHaveTheCorePicturesAndTheirMedia)
{
    struct Row {
        KXCursor* cursor;
        plat::Point hotSpot;
    };
    for (const Row& row : { Row { KXCursor::actionCursor(), { 12, 6 } }, Row { KXCursor::microphoneCursor(), { 7, 5 } },
             Row { KXCursor::disappearingCursor(), { 1, 1 } } }) {
        ASSERT_TRUE(row.cursor->image());
        // The hot spot must lie within the picture's width; for the action cursor that means a
        // picture more than 12 points wide.
        EXPECT_GT(row.cursor->image()->size().width, row.hotSpot.x);
        EXPECT_EQ(row.cursor->hotSpot(), row.hotSpot);
        EXPECT_TRUE(row.cursor->imageMedia());
    }
    EXPECT_EQ(KXCursor::draggableCursor()->cursor(), plat::Cursor::openHandCursor());
    EXPECT_EQ(KXCursor::draggingCursor()->cursor(), plat::Cursor::closedHandCursor());
    // Compares addresses: a second call returns the same shared cursor and does not build another.
    EXPECT_EQ(KXCursor::draggableCursor(), KXCursor::draggableCursor());
}

TEST(Cursors, OneUnhideBalancesEveryHideWithOnePlatformUnhideEach)
{
    // The platform's counts belong to the whole process and may not start at zero, so everything
    // below is measured against these two values.
    const size_t depth = plat::Cursor::hideDepth();
    const plat::Cursor::Requests before = plat::Cursor::requests();
    for (int i = 0; i < 3; ++i) KXCursor::hideCursorIfNeeded();
    EXPECT_TRUE(KXCursor::isHidden());
    // Hides are not merged: each of the three calls reaches the platform and deepens its count.
    EXPECT_EQ(plat::Cursor::hideDepth(), depth + 3);
    // One call undoes all three hides by sending three platform unhides, which returns the depth
    // to where it began. Sending only one would leave the pointer hidden at depth + 2.
    KXCursor::unhideCursorIfNeeded();
    EXPECT_FALSE(KXCursor::isHidden());
    EXPECT_EQ(plat::Cursor::requests().hides - before.hides, 3u);
    EXPECT_EQ(plat::Cursor::requests().unhides - before.unhides, 3u);
    EXPECT_EQ(plat::Cursor::hideDepth(), depth);
    // Nothing outstanding: no platform call.
    KXCursor::unhideCursorIfNeeded();
    EXPECT_EQ(plat::Cursor::requests().unhides - before.unhides, 3u);
}

TEST(Cursors, TheSynchronizerSetsThePlatformCursorOnlyWhenItChanges)
{
    // Declared first and therefore destroyed last, after the test has let go of its own cursor.
    PlatformCursorKept kept;
    plat::Ref<KXCursor> cursor = KXCursor::initWithImageHotSpot(picture(16, 16).get(), { 3, 4 });
    // Counts the platform's set requests so far; the checks use the difference from `start`, so
    // earlier tests do not matter.
    auto sets = [] { return plat::Cursor::requests().sets; };

    const uint64_t start = sets();
    cursor->set();
    EXPECT_EQ(sets() - start, 1u);
    EXPECT_EQ(plat::Cursor::currentCursor(), cursor->cursor());
    EXPECT_EQ(KXCursorSynchronizer::sharedInstance()->currentCursor(), cursor.get());
    // The cursor is already shown, so this call sends nothing to the platform and the count stays
    // at 1.
    cursor->set();
    EXPECT_EQ(sets() - start, 1u);

    KXCursor::clearCursor();
    EXPECT_EQ(sets() - start, 2u);
    EXPECT_EQ(plat::Cursor::currentCursor(), plat::Cursor::arrowCursor());
    // Clearing shows the arrow but leaves the synchronizer's current cursor as it was.
    EXPECT_EQ(KXCursorSynchronizer::sharedInstance()->currentCursor(), cursor.get());
    // The same cursor is set again and must reach the platform this time. Comparing only with the
    // synchronizer's current cursor would wrongly skip it, because clearing did not change that;
    // what the platform shows counts too.
    cursor->set();
    EXPECT_EQ(sets() - start, 3u);
    EXPECT_EQ(plat::Cursor::currentCursor(), cursor->cursor());

    // Reset sets it again whatever is shown.
    KXCursor::resetCursor();
    // The count rises even though the right cursor was already shown, unlike the repeated set()
    // above.
    EXPECT_EQ(sets() - start, 4u);
}

TEST(Cursors, PicturesAndFramesMakePlatformCursors)
{
    plat::Ref<plat::PlatformImage> first = picture(20, 10), second = picture(8, 8);
    plat::Ref<KXCursor> cursor
        = KXCursor::cursorWithFramesChangeDelaysHotSpot({ first, second }, { 0.1, 0.1 }, { 2, 3 });
    ASSERT_TRUE(cursor);
    EXPECT_EQ(cursor->image(), first.get());
    // The width of 20 shows that the platform cursor was made from the first frame, not from the
    // second, which is 8 wide.
    EXPECT_EQ(cursor->cursor()->image()->width(), 20u);
    EXPECT_EQ(cursor->hotSpot(), plat::Point(2, 3));
    // Without frames there is no picture to show, and the result is null instead of an empty
    // cursor.
    EXPECT_FALSE(KXCursor::cursorWithFramesChangeDelaysHotSpot({}, {}, { 0, 0 }));

    // The very picture and hot spot again keep the platform cursor; anything else replaces it.
    plat::Cursor* made = cursor->cursor();
    cursor->setImageHotSpot(first.get(), { 2, 3 });
    EXPECT_EQ(cursor->cursor(), made);
    // Only the x of the hot spot differs, 4 in place of 2, and that is enough to need a new
    // platform cursor.
    cursor->setImageHotSpot(first.get(), { 4, 3 });
    EXPECT_NE(cursor->cursor(), made);
    EXPECT_EQ(cursor->hotSpot(), plat::Point(4, 3));

    // The media item is kept when an equal one is given.
    plat::Ref<KXNewMedia> media = KXNewMedia::mediaWithImage(first.get());
    cursor->setImageMedia(media.get());
    cursor->setImageMedia(media.get());
    EXPECT_EQ(cursor->imageMedia(), media.get());
}

TEST(Cursors, TheStoredFormKeepsPictureHotSpotMediaAndName)
{
    plat::Ref<KXCursor> cursor = KXCursor::initWithImageHotSpot(picture(24, 20).get(), { 12, 6 });
    plat::Ref<KXNewMedia> media = KXNewMedia::mediaWithImage(cursor->image());
    cursor->setImageMedia(media.get());
    cursor->setName("Pointer");
    // The stored form is a dictionary with the class name, the hot spot as text and the picture as
    // TIFF data.
    plat::Value stored = extraDictionaryRepresentationWithCodingContext(cursor.get(), nullptr);
    ASSERT_TRUE(stored.isDictionary());
    EXPECT_EQ(stored["EXClassName"].asString(), "KXCursor");
    EXPECT_EQ(stored["hotSpot"].asString(), "{12, 6}");
    // The type is asserted first, since the next line reads the value as data.
    ASSERT_TRUE(stored["imageData"].isData());
    EXPECT_EQ(plat::Image::fileTypeOfData(stored["imageData"].asData()), plat::ImageFileType::TIFF);

    plat::Ref<KXCursor> read = load(stored);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->hotSpot(), plat::Point(12, 6));
    ASSERT_TRUE(read->image());
    EXPECT_EQ(read->image()->size(), plat::Size(24, 20));
    // This compares addresses, so reading must give back the very media object held by `media`,
    // not an equal new one.
    EXPECT_EQ(read->imageMedia(), media.get());
    EXPECT_EQ(read->name(), "Pointer");
}

TEST(Cursors, CursorsTheOlderModelStoredStillLoad)
{
    // The older form keeps the hot spot under another key, "hotSpotAsString", and this one has a
    // name but no picture data.
    plat::Ref<KXCursor> named = load(
        plat::Value::dict({ { "EXClassName", "KXCursor" }, { "name", "hand" }, { "hotSpotAsString", "{3, 4}" } }));
    ASSERT_TRUE(named);
    EXPECT_EQ(named->name(), "hand");
    EXPECT_EQ(named->hotSpot(), plat::Point(3, 4));
    // The platform cursor still exists, only without a picture, so callers must allow for a null
    // image here.
    EXPECT_EQ(named->cursor()->image(), nullptr);

    // A standard name comes back as the shared cursor.
    EXPECT_EQ(load(plat::Value::dict({ { "EXClassName", "KXCursor" }, { "name", "KXPointingHandCursor" },
                       { "hotSpotAsString", "{0, 0}" } }))
                  .get(),
        KXCursor::actionCursor());
}

TEST(Cursors, BadStoredPicturesOrHotSpotsGiveNoCursorAndAReport)
{
    // A valid cursor supplies real picture data, so the rows about hot spots can fail only because
    // of the hot spot.
    plat::Ref<KXCursor> good = KXCursor::initWithImageHotSpot(picture(16, 16).get(), { 1, 1 });
    plat::Value tiff = extraDictionaryRepresentationWithCodingContext(good.get(), nullptr)["imageData"];
    // Begins like a little-endian TIFF file but holds no picture, so a check of the first bytes
    // alone would wrongly accept it.
    const uint8_t junk[] = { 'I', 'I', '*', 0, 0xFF, 0xFF, 0xFF, 0x7F, 1, 2, 3 };
    struct Row {
        const char* what;
        plat::Value imageData, hotSpot;
    };
    // Each row has one thing wrong and the other value good. The picture is 16 wide, so x = 16 is
    // the first position outside it, and 1e39 is beyond a float's largest value of about 3.4e38.
    const Row rows[] = {
        { "picture not an image", plat::Value(plat::Data(junk, sizeof junk)), plat::Value("{1, 1}") },
        { "picture empty", plat::Value(plat::Data()), plat::Value("{1, 1}") },
        { "picture not data", plat::Value("II*"), plat::Value("{1, 1}") },
        { "hot spot not point text", tiff, plat::Value("one, one") },
        { "hot spot a number", tiff, plat::Value(3) },
        { "hot spot not finite", tiff, plat::Value("{1e39, 1}") },
        { "hot spot outside the picture", tiff, plat::Value("{16, 2}") },
        { "hot spot negative", tiff, plat::Value("{-1, 2}") },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Capturing starts afresh for each row, so a report from an earlier row cannot satisfy
        // this one. It has to end before the next row starts its own capture.
        testing::internal::CaptureStderr();
        plat::Ref<KXCursor> read = load(plat::Value::dict(
            { { "EXClassName", "KXCursor" }, { "imageData", row.imageData }, { "hotSpot", row.hotSpot } }));
        std::string log = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(read);
        // A null result is not enough: the refusal must also be reported, and the captured text is
        // printed if the message is absent.
        EXPECT_NE(log.find("cursor was not loaded"), std::string::npos) << log;
    }
}
