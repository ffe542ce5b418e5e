// The image object: made from media (or refused, with or without an error), its undoable picture,
// image rectangle and border changes, fitting to its card, equality, the older border path, and
// the legacy picture written for older readers.
#include "MediaTestSupport.h"
#include "NodeTestDoubles.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/node/KXGeometryAttributes.h"
#include "deckcore/pictures/KXCroppedImageLegacyStoring.h"
#include "deckcore/pictures/KXImageObject.h"
#include "deckcore/pictures/KXMutableClipPathsNodeUnit.h"
#include "deckcore/util/objects/KXUID.h"
#include "platform/foundation/Error.h"
#include "platform/graphics/BitmapImageRep.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string_view>
#include <zlib.h>

namespace {

// The name is checked later as the object's name template and as the name of its legacy picture,
// so tests that swap pictures pass a different one.
plat::Ref<KXNewMedia> pngMedia(int64_t wide, int64_t high, const char* name = "Picture.png")
{
    return KXNewMedia::initWithDataNameType(mediatest::pngBytes(wide, high), std::string(name), "png");
}

// A PNG of only a header that declares `wide` × `high` pixels: no pixel data follows.
std::string declaredPNG(uint32_t wide, uint32_t high)
{
    // Appends 32 bits with the highest byte first, as PNG stores its numbers: 13 becomes 00 00 00
    // 0D.
    auto be = [](std::string& out, uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8) out.push_back(char((v >> shift) & 0xFF));
    };
    std::string chunk = "IHDR";
    be(chunk, wide);
    be(chunk, high);
    // The length 5 has to be given. Without it the string would end at the first zero byte, after
    // two of the five.
    chunk += std::string("\x08\x06\x00\x00\x00", 5); // 8-bit RGBA, no interlace
    std::string png = "\x89PNG\r\n\x1a\n";
    // The length counts only the header's data, 4 + 4 + 5 = 13 bytes, and not the four letters of
    // the chunk type.
    be(png, 13);
    png += chunk;
    // The checksum covers the type and the data but not the length, which is why the chunk is
    // built in a string of its own. With a correct checksum the header is valid, so what remains
    // to object to is the declared size and the absent pixels.
    be(png, uint32_t(crc32(0, reinterpret_cast<const Bytef*>(chunk.data()), uInt(chunk.size()))));
    return png;
}

std::vector<plat::Rect> boundsOf(const std::vector<plat::Ref<plat::BezierPath>>& paths)
{
    std::vector<plat::Rect> rects;
    for (const auto& path : paths) rects.push_back(path->bounds());
    return rects;
}

// A stack with a 640 × 480 card in a document of its own (undo grouped by hand).
class ImageObjectTest : public NodeTestBase {
protected:
    // The support is attached last, after the size and the card are set, so these changes are made
    // before the stack has an undo manager to record them.
    void SetUp() override
    {
        stack = KXUserObject::defaultObject<KXStack>();
        stack->setQuorCardSize({ 640, 480 });
        card = KXUserObject::defaultObject<KXCard>();
        stack->addChild(card.get());
        stack->setSupport(support.get());
    }
    void TearDown() override
    {
        // Undoes the set-up in reverse: the stack lets go of the support first, then the card and
        // the stack are released, and the base class cleans up last.
        stack->setSupport(nullptr);
        card = nullptr;
        stack = nullptr;
        NodeTestBase::TearDown();
    }
    // Everything done in `change` becomes one undo step, so a single undo() takes back, say, a new
    // size together with a new position.
    template <class F> void inGroup(F&& change)
    {
        support->undo->beginUndoGrouping();
        change();
        support->undo->endUndoGrouping();
    }
    // An object of `size` on the card.
    plat::Ref<KXImageObject> placed(plat::Size size, plat::Point at = {})
    {
        // The 4 × 2 picture only provides media; the object's size is replaced by `size` below.
        auto object = KXImageObject::initWithMedia(pngMedia(4, 2).get());
        // EXPECT and not ASSERT, because ASSERT can be used only in functions that return void.
        EXPECT_TRUE(object);
        inGroup([&] {
            auto* geometry = plat::query<KXMutableGeometryAttributes>(object.get());
            geometry->setSize(size);
            geometry->setAffineTransform(plat::transformMakeTranslation(at.x, at.y));
            card->addChild(object.get());
        });
        // Forgets the steps made by placing the object, so a test that asks canUndo() sees only
        // its own changes.
        support->undo->removeAllActions();
        return object;
    }
    // The translation serves as the origin, which holds for the objects here because they are only
    // moved, never rotated.
    plat::Rect frameOf(KXImageObject* object)
    {
        auto* geometry = plat::query<KXGeometryAttributes>(object);
        const plat::AffineTransform t = geometry->affineTransform();
        const plat::Size size = geometry->affineFrameSize();
        return { t.tx, t.ty, size.width, size.height };
    }

    // Declared before the stack and the card, so it is destroyed after them, as members go in
    // reverse order.
    plat::Ref<NodeTestSupport> support = plat::make<NodeTestSupport>();
    plat::Ref<KXStack> stack;
    plat::Ref<KXCard> card;
};

} // namespace

TEST_F(ImageObjectTest, WithoutAPictureTheObjectIsEmptyAt320By240)
{
    // Made without media, so there is no picture size to take over and no file name to offer as a
    // template.
    auto object = KXUserObject::defaultObject<KXImageObject>();
    EXPECT_EQ(object->defaultSize(), (plat::Size { 320, 240 }));
    EXPECT_EQ(object->media(), nullptr);
    EXPECT_TRUE(object->nameBaseTemplates().empty());
    // Its clip paths are the Border Unit's.
    EXPECT_TRUE(plat::objectCast<KXMutableClipPathsNodeUnit>(object->unitForRole(KXBorderUnitRole)));
    EXPECT_TRUE(object->clipPathsAttributes());
}

TEST_F(ImageObjectTest, MediaMakeAnObjectOrAreRefusedWithOrWithoutAnError)
{
    const std::string folder = testing::TempDir() + "image-object-media";
    std::filesystem::create_directories(folder);
    // Plain text under a ".png" name: the extension promises a picture that the contents do not
    // provide.
    const std::string broken = folder + "/broken.png";
    std::ofstream(broken) << "not a picture at all";
    const std::string empty = folder + "/empty.png", cut = folder + "/cut.png", huge = folder + "/huge.png";
    std::ofstream(empty).close();
    const plat::Data whole = mediatest::pngBytes(8, 6);
    // Half the bytes still begin with a PNG signature, so the file looks right at first and fails
    // only when it is decoded further.
    std::ofstream(cut, std::ios::binary) << whole.view().substr(0, whole.size() / 2);
    // At 4 bytes a pixel this size would need 40 GB, although the file itself is just a few dozen
    // bytes long.
    std::ofstream(huge, std::ios::binary) << declaredPNG(100000, 100000);
    // The `false` keeps the file from being removed with its media; the test deletes the whole
    // folder at the end.
    auto fileMedia = [](const std::string& path) {
        return KXNewMedia::initWithPathNameRemoveWhenDoneMediaUID(
            path, std::filesystem::path(path).filename().string(), false, nullptr);
    };

    // A refusal comes in two kinds. With code 0 the object is not made but no error is reported,
    // as for the movie and for null media. With a corrupt-file code the picture was meant for this
    // class but could not be read, and `path` names the file the error must mention.
    struct Case {
        const char* name;
        plat::Ref<KXNewMedia> media;
        bool made;
        int64_t code;
        std::string path;
    } cases[] = {
        { "a picture", pngMedia(8, 6), true, 0, "" },
        { "a movie: another class may take it",
            KXNewMedia::initWithDataNameType(plat::Data(std::string_view("m")), std::string("clip.mov"), "mov"), false,
            0, "" },
        { "a picture type without a decoder",
            KXNewMedia::initWithDataNameType(plat::Data(std::string_view("sgi")), std::string("old.sgi"), "'SGI '"),
            false, plat::FileReadCorruptFileError, "" },
        { "an undecodable file",
            KXNewMedia::initWithPathNameRemoveWhenDoneMediaUID(broken, std::string("broken.png"), false, nullptr),
            false, plat::FileReadCorruptFileError, broken },
        { "no bytes", fileMedia(empty), false, plat::FileReadCorruptFileError, empty },
        { "a PNG cut in half", fileMedia(cut), false, plat::FileReadCorruptFileError, cut },
        { "a PNG declaring 100,000 × 100,000 pixels", fileMedia(huge), false, plat::FileReadCorruptFileError, huge },
        { "no media", nullptr, false, 0, "" },
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new error for each case, so a code left by the previous one cannot pass for a result.
        plat::Error error;
        auto object = KXImageObject::initWithMedia(c.media.get(), &error);
        EXPECT_EQ(bool(object), c.made);
        EXPECT_EQ(error.code, c.code);
        if (!c.path.empty()) {
            // The file behind the media is looked up in the error's user info, and the test stops
            // if it is absent, since the next line reads through the pointer.
            const plat::Value* path = error.userInfo.find("NSFilePath");
            ASSERT_TRUE(path);
            EXPECT_EQ(path->asString(), c.path);
        }
        if (object) {
            // The object takes its size from the picture's pixels, 8 × 6, not the 320 × 240 it has
            // without media.
            EXPECT_EQ(plat::query<KXGeometryAttributes>(object.get())->size(), (plat::Size { 8, 6 }));
            EXPECT_EQ(object->media(), c.media.get());
            EXPECT_EQ(object->nameBaseTemplates(), (std::vector<std::string> { "Picture.png" }));
            EXPECT_EQ(object->defaultSize(), (plat::Size { 8, 6 }));
        }
    }
    std::filesystem::remove_all(folder);
}

TEST_F(ImageObjectTest, ModeFourKeepsASmallerObjectAndFitsALargerOneAboutItsCentre)
{
    // 200 × 100 already fits on the 640 × 480 card, so neither its size nor its position may
    // change.
    auto small = placed({ 200, 100 }, { 10, 20 });
    inGroup([&] { small->resizeWithMode(4); });
    EXPECT_EQ(frameOf(small.get()), (plat::Rect { 10, 20, 200, 100 }));

    // The centre is at (-320 + 640, 240) = (320, 240). The scale min(640/1280, 480/480) = 0.5
    // gives 640 × 240, and keeping the centre puts the origin at (0, 120).
    auto wide = placed({ 1280, 480 }, { -320, 0 });
    inGroup([&] { wide->resizeWithMode(4); });
    EXPECT_EQ(frameOf(wide.get()), (plat::Rect { 0, 120, 640, 240 }));
    // One undo must restore both the size and the position, as both were changed in one group.
    support->undo->undo();
    EXPECT_EQ(frameOf(wide.get()), (plat::Rect { -320, 0, 1280, 480 }));

    // Modes 1 (fit) and 2 (fill) on a 320 × 480 object.
    auto tall = placed({ 320, 480 });
    // Fill takes the larger ratio, max(640/320, 480/480) = 2, so the height runs past the card to
    // 960. Fitting that result then scales by min(640/640, 480/960) = 0.5, back to 320 × 480.
    inGroup([&] { tall->resizeWithMode(2); });
    EXPECT_EQ(plat::query<KXGeometryAttributes>(tall.get())->affineFrameSize(), (plat::Size { 640, 960 }));
    inGroup([&] { tall->resizeWithMode(1); });
    EXPECT_EQ(plat::query<KXGeometryAttributes>(tall.get())->affineFrameSize(), (plat::Size { 320, 480 }));
}

TEST_F(ImageObjectTest, SizesAndCardsWithoutARatioChangeNothing)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The 800 × 100 frame is wider than a normal card, so with a valid card mode 4 would shrink
    // it. An unchanged frame therefore shows that the bad value stopped the resizing, not that
    // there was nothing to do.
    struct Case {
        const char* name;
        plat::Size card, frame;
        int32_t mode;
    } cases[] = {
        { "card of height 0", { 640, 0 }, { 800, 100 }, 4 },
        { "card not a number", { nan, 480 }, { 800, 100 }, 1 },
        { "card of negative width", { -5, 480 }, { 800, 100 }, 2 },
        { "frame of height 0", { 640, 480 }, { 800, 0 }, 4 },
        { "a mode past 4", { 640, 480 }, { 800, 100 }, 7 },
        { "mode 0", { 640, 480 }, { 800, 100 }, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The card is changed before the object is placed, because placing clears the undo steps.
        // Otherwise the check below would find this step instead of one made by the resizing.
        inGroup([&] { stack->setQuorCardSize(c.card); });
        auto object = placed(c.frame);
        inGroup([&] { object->resizeWithMode(c.mode); });
        EXPECT_EQ(plat::query<KXGeometryAttributes>(object.get())->affineFrameSize(), c.frame);
        // The group was opened and closed with no change in it, and an empty group must not count
        // as a step.
        EXPECT_FALSE(support->undo->canUndo());
        // Takes the object off again so that objects from earlier cases do not pile up on the
        // shared card.
        inGroup([&] { card->removeChild(object.get()); });
    }
}

TEST_F(ImageObjectTest, ANewPictureIsOneUndoableStepNamedInsertImage)
{
    auto object = placed({ 4, 2 });
    // Holds on to the first media, because the object may drop its own reference when the picture
    // is replaced and the pointer is compared again after the undo.
    plat::Ref<KXNewMedia> first(object->media());
    plat::Ref<KXNewMedia> second = pngMedia(40, 20, "Second.png");
    inGroup([&] { object->setMedia(second.get()); });
    EXPECT_EQ(object->media(), second.get());
    EXPECT_EQ(support->undo->undoActionName(), "Insert Image");
    EXPECT_EQ(object->nameBaseTemplates(), (std::vector<std::string> { "Second.png" }));
    // The same media again is no step.
    inGroup([&] { object->setMedia(second.get()); });
    // The second picture was set twice, yet one undo brings back the first and leaves nothing more
    // to undo. Setting the same media again has therefore recorded nothing.
    support->undo->undo();
    EXPECT_EQ(object->media(), first.get());
    EXPECT_FALSE(support->undo->canUndo());
}

TEST_F(ImageObjectTest, TheClipPathsFollowTheImageRectangleUnlessToldNot)
{
    auto object = placed({ 200, 100 });
    KXMutableClipPathsAttributes* clip = object->clipPathsAttributes();
    ASSERT_TRUE(clip);
    // The path covers the left half of the object while the image rectangle is still the whole
    // unit square.
    inGroup([&] { clip->addRelativeClipPath(plat::BezierPath::bezierPathWithRect({ 0, 0, 0.5, 1 }).get()); });
    support->undo->removeAllActions();

    // The path is mapped from the old image rectangle into the new one: x becomes 0.5 + 0 × 0.5 =
    // 0.5, the width 0.5 × 0.5 = 0.25 and the height 1 × 0.5 = 0.5.
    inGroup([&] { object->setRelativeImageRect({ 0.5, 0, 0.5, 0.5 }); });
    EXPECT_EQ(object->relativeImageRect(), (plat::Rect { 0.5, 0, 0.5, 0.5 }));
    EXPECT_EQ(boundsOf(clip->clipPaths()), (std::vector<plat::Rect> { { 0.5, 0, 0.25, 0.5 } }));
    // The same rectangle in object coordinates: 0.5 of 200 is 100, and 0.5 of 100 is 50.
    EXPECT_EQ(object->imageRect(), (plat::Rect { 100, 0, 100, 50 }));
    // The rectangle and the paths moved with it have to come back together in one step, or the
    // clip would no longer match the picture.
    support->undo->undo();
    EXPECT_EQ(object->relativeImageRect(), (plat::Rect { 0, 0, 1, 1 }));
    EXPECT_EQ(boundsOf(clip->clipPaths()), (std::vector<plat::Rect> { { 0, 0, 0.5, 1 } }));

    // Widens the image rectangle to twice the object's width but leaves the paths in place, so the
    // two no longer scale together.
    inGroup([&] { object->setRelativeImageRectWithoutClipPathsUpdate({ 0, 0, 2, 1 }); });
    EXPECT_EQ(boundsOf(clip->clipPaths()), (std::vector<plat::Rect> { { 0, 0, 0.5, 1 } }));

    // The initial clip paths are kept in the image rectangle's unit square.
    inGroup([&] { object->setCurrentClipPathsAreInitial(false); });
    // The image is now 2 wide, so a path 0.5 wide covers 0.5 / 2 = 0.25 of it. The height is
    // unchanged because the image rectangle is still 1 high.
    ASSERT_EQ(object->initialClipPaths().size(), 1u);
    EXPECT_EQ(object->initialClipPaths()[0]->boundingBox(), (plat::Rect { 0, 0, 0.25, 1 }));
}

TEST_F(ImageObjectTest, BorderChangesAreNamedStepsAndWidthsCompareFuzzily)
{
    auto a = placed({ 100, 100 });
    inGroup([&] { a->setBorderWidth(2); });
    // The name is that of the latest group, so each change is checked before the next one is made.
    EXPECT_EQ(support->undo->undoActionName(), "Change Image Border Width");
    inGroup([&] { a->setBorderColor(plat::Color::createSRGB(1, 0, 0, 1).get()); });
    EXPECT_EQ(support->undo->undoActionName(), "Change Image Border Color");
    inGroup([&] { a->setQuorOpacity(0.5f); });
    EXPECT_EQ(support->undo->undoActionName(), "Change Opacity");
    inGroup([&] { a->setCanBeHighlighted(true); });
    EXPECT_EQ(support->undo->undoActionName(), "Toggle Image Highlight");
    support->undo->undo();
    EXPECT_FALSE(a->canBeHighlighted());

    auto b = placed({ 100, 100 });
    // Each placed object has media of its own. The second object takes over the first one's media
    // and colour so that the border width decides whether they are equal.
    plat::Ref<KXNewMedia> shared(a->media());
    inGroup([&] {
        b->setMedia(shared.get());
        b->setBorderColor(plat::Color::createSRGB(1, 0, 0, 1).get());
        a->setBordered(true);
        b->setBordered(true);
    });
    // The widths are compared with a tolerance: differences of 0.0004 and 0.0005 count as equal,
    // 0.01 does not.
    struct Case {
        float a, b;
        bool equal;
    } cases[] = { { 2.0f, 2.0005f, true }, { 2.0f, 2.01f, false }, { 0.0f, 0.0004f, true } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.b);
        inGroup([&] {
            a->setBorderWidth(c.a);
            b->setBorderWidth(c.b);
        });
        EXPECT_EQ(a->isQuorEqual(b.get()), c.equal);
    }
}

TEST_F(ImageObjectTest, AnOlderBorderPathBecomesAClipPathOnLoading)
{
    auto object = placed({ 200, 100 });
    // This path is in object coordinates. 100 of 200 and 50 of 100 make the relative clip path 0.5
    // by 0.5 expected after loading.
    object->imageObjectData()->setBorderPath(plat::BezierPath::bezierPathWithRect({ 0, 0, 100, 50 }).get());
    // The dictionary passed is empty, so the clip path can come only from the border path already
    // in the node data.
    inGroup(
        [&] { object->loadExtraDictionaryRepresentationWithCodingContext(plat::Value(plat::Dictionary {}), nullptr); });
    KXImageObject* loaded = object.get();
    EXPECT_EQ(boundsOf(loaded->clipPathsAttributes()->clipPaths()), (std::vector<plat::Rect> { { 0, 0, 0.5, 0.5 } }));
    // The old field is emptied once the path has moved, so the path is held in one place only.
    EXPECT_EQ(loaded->imageObjectData()->borderPath(), nullptr);
}

TEST_F(ImageObjectTest, TheLegacyPictureIsTheMediaOrWithAnEffectAPromisedPNG)
{
    auto object = placed({ 40, 20 });
    KXCroppedImageLegacyStoring* legacy = object->imageObjectData()->croppedImageLegacyStoring();
    ASSERT_TRUE(legacy->imageUID());
    // Without an effect the picture looks like its media, so older readers can be pointed at the
    // media itself and no second copy is needed.
    EXPECT_TRUE(legacy->imageUID()->isEqual(object->mediaUID()));
    // Only an object with an effect of its own writes it.
    EXPECT_EQ(object->imageObjectData()->image(), nullptr);

    // With an effect the plain media no longer shows what the user sees. The legacy picture
    // becomes a separate PNG with its own UID, but keeps the picture's name.
    inGroup([&] { object->setQuorEffectNameSettings("CIColorInvert", std::nullopt); });
    ASSERT_TRUE(object->hasEffectPerObject());
    KXNewMedia* promised = legacy->legacyCroppedImageMedia();
    ASSERT_TRUE(promised);
    EXPECT_FALSE(promised->mediaUID()->isEqual(object->mediaUID()));
    EXPECT_EQ(promised->mediaName(), std::optional<std::string>("Picture.png"));
    EXPECT_EQ(promised->mediaType(), "png");
    EXPECT_EQ(legacy->promisedMedia(), promised);
    // Asking the promised media for its data must deliver a PNG that can be decoded. Its width is
    // 4, not the 40 the object measures on the card.
    std::optional<plat::Data> png = promised->mediaData();
    ASSERT_TRUE(png);
    auto decoded = plat::BitmapImageRep::createWithData(*png);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->pixelsWide(), 4); // the picture's natural size
    // It is among the media written with the document.
    bool owned = false;
    // UIDs are compared by value, since the list may hold other objects for the same UID. If the
    // promised media were not listed, the legacy reference could point at a picture that was not
    // saved.
    for (const auto& uid : object->ownedMediaUIDs()) owned = owned || uid->isEqual(promised->mediaUID());
    EXPECT_TRUE(owned);

    // Set from outside, it stays (nothing here).
    inGroup([&] { object->setShouldUseCurrentMediaAsLegacyCroppedImageMedia(false); });
    // The effect is still set here, so the null shows that the flag alone stops a replacement from
    // being made.
    EXPECT_EQ(legacy->legacyCroppedImageMedia(), nullptr);
}

TEST_F(ImageObjectTest, JoiningADocumentTakesTheUnitsInitialPathsAsImageRelativeOnes)
{
    auto object = KXImageObject::initWithMedia(pngMedia(4, 2).get());
    ASSERT_TRUE(object);
    auto* unit = plat::objectCast<KXMutableClipPathsNodeUnit>(object->unitForRole(KXBorderUnitRole));
    ASSERT_TRUE(unit);
    // The path goes straight into the unit's container and the count marks it as initial. The
    // object's own list of initial paths is not touched, so it is still empty before the object
    // joins the card.
    unit->clipPathsContainer()->setPaths(
        KXMutableClipPathsNodeUnit::Paths { plat::BezierPath::bezierPathWithRect({ 0, 0, 0.25, 1 }) });
    unit->setInitialClipPathsCount(1);
    object->imageObjectData()->setRelativeImageRect({ 0, 0, 0.5, 1 });
    EXPECT_TRUE(object->initialClipPaths().empty());

    inGroup([&] { card->addChild(object.get()); });
    // The image fills the left half of the object, so a path 0.25 wide covers 0.25 / 0.5 = 0.5 of
    // the image.
    ASSERT_EQ(object->initialClipPaths().size(), 1u);
    EXPECT_EQ(object->initialClipPaths()[0]->boundingBox(), (plat::Rect { 0, 0, 0.5, 1 }));
    // Taken without an undo step of its own.
    support->undo->undo();
    // The undo takes back adding the object to the card, yet the converted paths stay, so they
    // were not recorded as part of that step.
    EXPECT_EQ(object->initialClipPaths().size(), 1u);
}

namespace {

// A PNG picture whose top `opaqueRows` rows are opaque red, the rest fully transparent.
plat::Ref<KXNewMedia> topRowsMedia(int64_t wide, int64_t high, int64_t opaqueRows)
{
    auto bitmap = plat::BitmapImageRep::create(wide, high, 8, 4, true, false, plat::DeviceRGBColorSpace);
    for (int64_t y = 0; y < high; ++y)
        for (int64_t x = 0; x < wide; ++x) {
            // Goes by bytesPerRow and not by wide * 4, since a bitmap may pad its rows.
            uint8_t* pixel = bitmap->bitmapData() + y * bitmap->bytesPerRow() + x * 4;
            const uint8_t on = y < opaqueRows ? 255 : 0;
            // Red and alpha are switched together: a visible row is opaque red, and the rest is
            // zero in all four bytes.
            pixel[0] = pixel[3] = on;
            pixel[1] = pixel[2] = 0;
        }
    return KXNewMedia::initWithDataNameType(
        bitmap->representationUsingType(plat::BitmapImageFileType::PNG), std::string("Rows.png"), "png");
}

::testing::AssertionResult boundsNear(const plat::Rect& actual, const plat::Rect& expected, double tolerance)
{
    // All four numbers must be within the tolerance. A NaN fails too, because comparing it gives
    // false.
    if (std::abs(actual.origin.x - expected.origin.x) <= tolerance
        && std::abs(actual.origin.y - expected.origin.y) <= tolerance
        && std::abs(actual.size.width - expected.size.width) <= tolerance
        && std::abs(actual.size.height - expected.size.height) <= tolerance)
        return ::testing::AssertionSuccess();
    // Prints only the actual rectangle, as the expected one can be read in the failing line of the
    // test.
    return ::testing::AssertionFailure() << "(" << actual.origin.x << ", " << actual.origin.y << ", "
                                         << actual.size.width << ", " << actual.size.height << ")";
}

} // namespace

// Storing writes the outline of the visible picture as the older relative border path (y downwards),
// traced with the cache off (the cached rendering would add the border along the whole frame), and
// leaves the object as it was: no path in its node data, the cache on again, no undo step. An
// object without clip paths writes none.
TEST_F(ImageObjectTest, StoringWritesTheVisibleOutlineForOlderReadersWithTheCacheOff)
{
    // 5 of 20 rows are opaque, so the traced outline should be the full width and 5 / 20 = 0.25 of
    // the height.
    auto object = KXImageObject::initWithMedia(topRowsMedia(40, 20, 5).get());
    ASSERT_TRUE(object);
    inGroup([&] {
        card->addChild(object.get());
        object->setBordered(true);
        object->setBorderWidth(3);
    });
    // Switched on explicitly, so that finding it on after storing means it was restored and not
    // merely never enabled.
    object->setEnabledCacheImage(true);
    ASSERT_TRUE(object->isEnabledCacheImage());
    support->undo->removeAllActions();

    const plat::Value stored = object->extraDictionaryRepresentationWithCodingContext(nullptr);
    ASSERT_TRUE(stored.isDictionary());
    // Rebuilds the node data from the stored dictionary, so the path is looked for where a reader
    // of the document would find it.
    auto data = objectWithExtraDictionary<KXImageObjectData>(stored[KXLocalNodeDataKey]);
    ASSERT_TRUE(data);
    ASSERT_TRUE(data->relativeBorderPath());
    // The tolerance allows for the tracing of edges: 0.03 is about one of the 40 columns and less
    // than one of the 20 rows. The whole frame, with a height of 1, would still be far outside it.
    EXPECT_TRUE(boundsNear(data->relativeBorderPath()->bounds(), { 0, 0, 1, 0.25 }, 0.03));

    // The path belongs in the stored copy only. Left in the live node data, it would be taken for
    // an older border path at the next load.
    EXPECT_EQ(object->imageObjectData()->relativeBorderPath(), nullptr);
    EXPECT_TRUE(object->isEnabledCacheImage());
    EXPECT_FALSE(support->undo->canUndo());

    // An object without clip paths writes none: read back, it would become a clip path along the
    // traced outline, and the reopened picture would lose its corners.
    auto plain = KXImageObject::initWithMedia(topRowsMedia(40, 20, 5).get());
    inGroup([&] { card->addChild(plain.get()); });
    // Confirms the starting point: this picture was given no border and has no clip paths, so the
    // missing path below is due to that.
    ASSERT_TRUE(plain->clipPathsAttributes()->clipPaths().empty());
    const plat::Value plainStored = plain->extraDictionaryRepresentationWithCodingContext(nullptr);
    auto plainData = objectWithExtraDictionary<KXImageObjectData>(plainStored[KXLocalNodeDataKey]);
    ASSERT_TRUE(plainData);
    EXPECT_EQ(plainData->relativeBorderPath(), nullptr);
    // Loading what was just stored must not create a clip path, which closes the round trip.
    inGroup([&] { plain->loadExtraDictionaryRepresentationWithCodingContext(plainStored, nullptr); });
    EXPECT_TRUE(plain->clipPathsAttributes()->clipPaths().empty());
}

// Changing from one effect to another first bakes the look with the old one into the effected
// picture, in the same undo step; a first effect, the same one again and removing one bake nothing.
TEST_F(ImageObjectTest, ChangingTheEffectBakesTheOldOneFirst)
{
    // All 20 rows are opaque, so the picture is plain red and any pixel away from the edge shows
    // the effect.
    auto object = KXImageObject::initWithMedia(topRowsMedia(40, 20, 20).get());
    ASSERT_TRUE(object);
    inGroup([&] { card->addChild(object.get()); });
    // The first effect has no earlier look to preserve, so no effected picture is made. Setting
    // the same effect again below is no change and makes none either.
    inGroup([&] { object->setQuorEffectNameSettings("CIColorInvert", std::nullopt); });
    EXPECT_EQ(object->quorEffectedMedia(), nullptr);
    inGroup([&] { object->setQuorEffectNameSettings("CIColorInvert", std::nullopt); });
    EXPECT_EQ(object->quorEffectedMedia(), nullptr);

    // The inverted look has to be fixed in a picture before the name changes, because the object
    // keeps only one effect name and would otherwise lose the first effect.
    inGroup([&] { object->setQuorEffectNameSettings("CIColorControls", std::nullopt); });
    EXPECT_EQ(object->quorEffectName(), "CIColorControls");
    KXNewMedia* baked = object->quorEffectedMedia();
    ASSERT_TRUE(baked);
    EXPECT_EQ(baked->mediaType(), "png");
    std::optional<plat::Data> png = baked->mediaData();
    ASSERT_TRUE(png);
    auto look = plat::BitmapImageRep::createWithData(*png);
    ASSERT_TRUE(look);
    // Finds the middle pixel from the row length and the bytes per pixel reported by the decoded
    // bitmap. The middle is used because edge pixels may be blended.
    const uint8_t* centre = look->bitmapData() + (look->pixelsHigh() / 2) * look->bytesPerRow()
        + (look->pixelsWide() / 2) * size_t(look->bitsPerPixel() / 8);
    // Red inverted: cyan.
    EXPECT_LE(centre[0], 2);
    // Exact inversion would give 0, 255, 255. A margin of 2 allows for rounding in the colour
    // conversion.
    EXPECT_GE(centre[1], 253);
    EXPECT_GE(centre[2], 253);

    // One undo brings back the old effect without the baked picture.
    support->undo->undo();
    // The name and the baked picture must return together. If the baked picture stayed, the old
    // effect would be applied to a look that already contains it.
    EXPECT_EQ(object->quorEffectName(), "CIColorInvert");
    EXPECT_EQ(object->quorEffectedMedia(), nullptr);

    // Removing the effect bakes nothing.
    inGroup([&] { object->setQuorEffectNameSettings(std::string(), std::nullopt); });
    // An empty name removes the effect. The plain picture is what should be seen then, so the old
    // look must not be kept.
    EXPECT_EQ(object->quorEffectedMedia(), nullptr);
    EXPECT_EQ(object->quorEffectName(), "");
}
