// The background renderer (graphics it owns, thumbnails, attribute notices, no undo, the view
// redrawn on visual changes, its stored form), the background view (lazy renderer, the
// replacement notice, attributes), the renderer view's drawing, and the shared desktop cover.
#include "deckcore/model/KXBackgroundAttributes.h"
#include "deckcore/model/KXDesktopCoverImage.h"
#include "deckcore/node/KXAttributeNotification.h"
#include "deckcore/player/KXBackgroundRendererView.h"
#include "deckcore/player/KXBackgroundView.h"
#include "deckcore/player/KXBackgroundViewRenderer.h"
#include "deckcore/util/coding/EXKeyValueCoding.h"
#include "deckcore/util/graphics/KXColor.h"
#include "deckcore/util/graphics/NSImage+KXImageRepresentation.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/graphics/GraphicsImageRep.h"
#include "tests/support/TemporaryFolder.h"

#include <cmath>
#include <fstream>
#include <gtest/gtest.h>

namespace {

// Checks the classes that show a background: a renderer that owns its graphics, the view that
// creates and swaps renderers, a separate view that paints one, and the desktop cover picture kept
// in a file. Renderer tests set graphics and then look at ownership, notices, redraw requests and
// the stored dictionary, which is also the form in which a view takes its attributes. Drawing is
// checked by painting into a bitmap and reading single bytes back. The cover is one shared
// instance, so its fixture points it at a temporary folder before each test and resets it
// afterwards.
plat::Ref<KXColor> backgroundViewSolid(double r, double g, double b)
{
    auto color = plat::make<KXColor>();
    color->setStartColor(plat::Color::createDeviceRGB(r, g, b, 1));
    return color;
}

// Whether two colour fills show the same colour (stored forms may change the colour space).
bool sameFill(KXGraphics* a, KXGraphics* b)
{
    // Anything that is not a colour, a missing fill included, makes the result false, so a lost
    // background fails the expectation instead of crashing the test.
    auto* x = plat::objectCast<KXColor>(a);
    auto* y = plat::objectCast<KXColor>(b);
    if (!x || !y) return false;
    // The tolerance of 0.001 is finer than one step of an 8-bit channel (1/255, about 0.004), yet
    // leaves room for rounding in a colour space conversion.
    const auto p = x->quorSolidColor()->rgba(), q = y->quorSolidColor()->rgba();
    return std::abs(p.red - q.red) < 1e-3 && std::abs(p.green - q.green) < 1e-3 && std::abs(p.blue - q.blue) < 1e-3
        && std::abs(p.alpha - q.alpha) < 1e-3;
}

// Records the attribute notices about one object.
class AttributeRecorder : public plat::Object {
    QUOR_OBJECT(AttributeRecorder, plat::Object)
public:
    void attributeChanged(KXAttributeNotification* n) { kinds.push_back(n->attributeChange()); }
    std::vector<uint32_t> kinds;
};

// The BGRA pixel at (x, y) counted from the bottom left.
std::array<uint8_t, 4> pixelAt(const plat::BitmapContext& bitmap, size_t x, size_t y, size_t height)
{
    // Rows lie in memory from the top down, so y is flipped: with height 10, y = 2 reads row 7.
    // The stride comes from the bitmap because rows may be padded beyond four bytes a pixel.
    const auto* row = static_cast<const uint8_t*>(bitmap.data()) + (height - 1 - y) * bitmap.bytesPerRow();
    return { row[x * 4], row[x * 4 + 1], row[x * 4 + 2], row[x * 4 + 3] };
}

} // namespace

// The observer below is registered by selector name, so the method has to be known to the runtime
// class under exactly that name.
QUOR_DEFINE_CLASS(AttributeRecorder, "BackgroundViewTestAttributeRecorder",
    [](plat::Class& c) { c.method("attributeChanged:", &AttributeRecorder::attributeChanged); })

TEST(BackgroundViewRenderer, OwnsItsGraphicsAnnouncesChangesAndRegistersNoUndo)
{
    auto view = KXBackgroundView::initWithFrame(plat::Rect(0, 0, 40, 30));
    auto renderer = plat::make<KXBackgroundViewRenderer>(view.get());
    // The renderer has no size of its own here; the bounds are those of the view it was made for.
    EXPECT_EQ(renderer->backgroundBounds(), plat::Rect(0, 0, 40, 30));
    auto recorder = plat::make<AttributeRecorder>();
    renderer->attributeObservingController()->addObserverSelectorOfChangesOfAttributeWithPriority(recorder.get(),
        plat::Sel("attributeChanged:"), KXAllAttributeChanges, &KXBackgroundGraphicsAttribute::protocol(), 0);

    auto red = backgroundViewSolid(1, 0, 0);
    renderer->setBackgroundGraphics(red.get());
    EXPECT_EQ(renderer->backgroundGraphics(), red.get());
    EXPECT_EQ(red->owner(), renderer.get());
    // The colour now belongs to the renderer and finds no undo manager through it, so edits to the
    // colour register nothing either.
    EXPECT_EQ(red->undoManager(), nullptr);
    EXPECT_EQ(recorder->kinds, (std::vector<uint32_t> { KXAttributeWillChange, KXAttributeDidChange }));

    // The same object again keeps the thumbnail; other graphics drop it and free the old ones.
    plat::Ref<plat::PlatformImage> thumbnail = renderer->quorBackgroundThumbnailForSize(plat::Size(8, 8));
    ASSERT_TRUE(thumbnail);
    // Goes straight to the storing step, so the check for the same object is seen there, apart
    // from any comparison the public setter makes.
    renderer->KXBackgroundAttributesContainerPrimitives_setBackgroundGraphics(red.get());
    EXPECT_EQ(renderer->backgroundThumbnail(), thumbnail.get());
    auto blue = backgroundViewSolid(0, 0, 1);
    renderer->setBackgroundGraphics(blue.get());
    EXPECT_EQ(renderer->backgroundThumbnail(), nullptr);
    // The test still holds red, so it outlives its removal; its owner has to be cleared or it
    // would go on pointing at a renderer that no longer uses it.
    EXPECT_EQ(red->owner(), nullptr);

    // A visual change of the graphics redraws the view.
    view->setNeedsDisplay(false);
    // The flag was cleared just before, as installing blue may have set it already. Only a change
    // in the colour itself can set it now.
    blue->setQuorSolidColor(plat::Color::createDeviceRGB(0, 1, 0, 1));
    EXPECT_TRUE(view->needsDisplay());

    renderer->removeAttributeObserver(recorder.get());
    recorder->kinds.clear();
    // Blue is still installed, so this is a real change, and the empty list shows that the
    // observer was removed, not that nothing happened.
    renderer->setBackgroundGraphics(red.get());
    EXPECT_TRUE(recorder->kinds.empty());
}

TEST(BackgroundViewRenderer, StoredFormKeepsTheGraphicsAndOnlyGraphics)
{
    auto renderer = plat::make<KXBackgroundViewRenderer>();
    // The test's own reference ends with this statement, so the renderer must keep the colour
    // alive by itself.
    renderer->setBackgroundGraphics(backgroundViewSolid(0.2, 0.6, 0.3).get());
    const plat::Value stored = extraDictionaryRepresentation(renderer.get());
    ASSERT_TRUE(stored["backgroundGraphics"].isDictionary());
    auto back = objectWithExtraDictionary<KXBackgroundViewRenderer>(stored);
    ASSERT_TRUE(back);
    ASSERT_TRUE(back->backgroundGraphics());
    EXPECT_TRUE(sameFill(back->backgroundGraphics(), renderer->backgroundGraphics()));
    // Reading must set the owner as the setter does, or later changes to the colour would not
    // reach the new renderer.
    EXPECT_EQ(back->backgroundGraphics()->owner(), back.get());

    // Graphics of another class are not taken.
    plat::Value wrong = stored;
    wrong.mutableDictionary().set(
        "backgroundGraphics", plat::Value::dict({ { EXClassNameKey, plat::Value("KXBackgroundViewRenderer") } }));
    // The nested dictionary names an existing class that is not graphics. Only that entry is
    // dropped; the renderer around it is still made.
    auto read = objectWithExtraDictionary<KXBackgroundViewRenderer>(wrong);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->backgroundGraphics(), nullptr);
}

TEST(BackgroundView, ReplacingTheRendererPostsOneNoticeNamingBoth)
{
    auto view = KXBackgroundView::initWithFrame(plat::Rect(0, 0, 10, 10));
    std::vector<plat::Value> notices;
    // The address of the local vector serves as the observer's identity, and the last argument
    // limits delivery to notices from this view.
    plat::NotificationCenter::defaultCenter().addObserver(
        &notices, [&](const plat::Notification& n) { notices.push_back(n.userInfo()); },
        KXBackgroundViewRendererDidChangeNotification, view.get());

    // Made on first request, for this view.
    plat::Ref<KXBackgroundViewRenderer> first(view->backgroundRenderer());
    ASSERT_TRUE(first);
    EXPECT_EQ(first->backgroundView(), view.get());
    // Making the renderer on request counts as a replacement, so a mere getter call posts a notice
    // with no previous renderer.
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0][KXBackgroundRendererKey].asObject(), first.get());
    EXPECT_TRUE(notices[0][KXPreviousBackgroundRendererKey].isNull());

    auto second = plat::make<KXBackgroundViewRenderer>();
    view->setBackgroundRenderer(second.get());
    view->setBackgroundRenderer(second.get());
    // Of the two identical calls above only the first posts: one notice for the creation and one
    // for the swap make two.
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(notices[1][KXBackgroundRendererKey].asObject(), second.get());
    EXPECT_EQ(notices[1][KXPreviousBackgroundRendererKey].asObject(), first.get());
    // The renderer taken out loses its link to the view, so later changes to it cannot redraw a
    // view that shows another one.
    EXPECT_EQ(first->backgroundView(), nullptr);
    EXPECT_EQ(second->backgroundView(), view.get());

    // Removing it: one notice, empty user info (the list ends at the missing new renderer).
    view->setBackgroundRenderer(nullptr);
    ASSERT_EQ(notices.size(), 3u);
    EXPECT_EQ(notices[2].count(), 0u);
    // The notification center outlives this function while the block writes to a local vector, so
    // the observer has to go before the vector does.
    plat::NotificationCenter::defaultCenter().removeObserver(&notices);
}

TEST(BackgroundView, AttributesMakeTheRendererAndComeBackAsItsStoredForm)
{
    auto source = plat::make<KXBackgroundViewRenderer>();
    source->setBackgroundGraphics(backgroundViewSolid(0, 0, 1).get());
    const plat::Value attributes = extraDictionaryRepresentation(source.get());

    auto view = KXBackgroundView::initWithFrameBackgroundAttributes(plat::Rect(0, 0, 4, 4), attributes);
    // The view was given only a dictionary; this first request turns it into a renderer.
    KXBackgroundViewRenderer* made = view->backgroundRenderer();
    ASSERT_TRUE(made);
    ASSERT_TRUE(made->backgroundGraphics());
    EXPECT_TRUE(sameFill(made->backgroundGraphics(), source->backgroundGraphics()));
    EXPECT_EQ(view->backgroundAttributes(), attributes);

    // New attributes drop the renderer; the next request makes one from them. Damaged ones give a
    // plain renderer.
    view->setBackgroundAttributes(plat::Value::dict({ { EXClassNameKey, plat::Value("KXStack") } }));
    // The dictionary names a class that is not a renderer. The earlier renderer was dropped with
    // the old attributes, so the plain pointer in made must not be used from here on.
    KXBackgroundViewRenderer* plain = view->backgroundRenderer();
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->backgroundGraphics(), nullptr);
    EXPECT_EQ(plain->backgroundView(), view.get());
}

TEST(BackgroundRendererView, ClearsThenDrawsTheRendererOverItsBounds)
{
    constexpr size_t W = 20, H = 10;
    auto bitmap = plat::BitmapContext::create(nullptr, W, H, 8, 0, plat::ColorSpace::sRGB(), plat::BitmapInfo::Native);
    ASSERT_TRUE(bitmap);
    // Starting from opaque white makes clearing visible: a cleared pixel has alpha 0, an untouched
    // one 255.
    bitmap->setFillColorWithColor(plat::Color::createDeviceRGB(1, 1, 1, 1).get());
    bitmap->fillRect(plat::Rect(0, 0, W, H));

    auto view = KXBackgroundRendererView::initWithFrame(plat::Rect(0, 0, W, H));
    {
        plat::CurrentGraphicsContextScope scope(bitmap.get());
        // Only the left 10 of 20 columns are asked for, so the pixel at x = 2 lies inside the
        // rectangle and the one at x = 15 outside.
        view->drawRect(plat::Rect(0, 0, 10, H));
    }
    EXPECT_EQ(pixelAt(*bitmap, 2, 2, H)[3], 0) << "no renderer: cleared";
    EXPECT_EQ(pixelAt(*bitmap, 15, 2, H)[3], 255) << "outside the rectangle: untouched";

    auto renderer = plat::make<KXBackgroundViewRenderer>();
    renderer->setBackgroundGraphics(backgroundViewSolid(0.2, 0.6, 0.3).get());
    view->setBackgroundRenderer(renderer.get());
    {
        plat::CurrentGraphicsContextScope scope(bitmap.get());
        view->drawRect(plat::Rect(0, 0, W, H));
    }
    // The bytes are blue, green, red, alpha. The fill gives 0.2 * 255 = 51 for red, 0.6 * 255 =
    // 153 for green and 0.3 * 255 = 76.5, about 77, for blue; the margin of 2 absorbs rounding.
    // Column 12 was still white before this drawing.
    const auto p = pixelAt(*bitmap, 12, 5, H);
    EXPECT_NEAR(p[2], 51, 2);
    EXPECT_NEAR(p[1], 153, 2);
    EXPECT_NEAR(p[0], 77, 2);
    EXPECT_EQ(p[3], 255);
}

class DesktopCover : public ::testing::Test {
protected:
    void SetUp() override
    {
        cover = KXDesktopCoverImage::sharedDesktopCoverImage();
        // The subfolder does not exist yet, so writing a picture has to create it first.
        cover->setDesktopCoverImagePathForTesting(folder.path.string() + "/Media Accessor/DesktopCoverImage.png");
    }
    // The instance lives on after the test, so its path and loaded picture must not leak into the
    // next one. The temporary folder still exists here, as members are destroyed after TearDown.
    void TearDown() override { cover->resetForTesting(); }
    static plat::Ref<plat::PlatformImage> redImage(double width, double height)
    {
        auto bitmap = plat::BitmapContext::create(
            nullptr, size_t(width), size_t(height), 8, 0, plat::ColorSpace::sRGB(), plat::BitmapInfo::Native);
        bitmap->setFillColorWithColor(plat::Color::createDeviceRGB(1, 0, 0, 1).get());
        bitmap->fillRect(plat::Rect(0, 0, width, height));
        auto image = plat::PlatformImage::create(plat::Size(width, height));
        image->addRepresentation(plat::GraphicsImageRep::create(bitmap->createImage().get()));
        return image;
    }
    testsupport::TemporaryFolder folder;
    KXDesktopCoverImage* cover = nullptr;
};

TEST_F(DesktopCover, IsOneInstanceWhateverMakesIt)
{
    EXPECT_EQ(plat::Ref<plat::Object>(cover->copyObject()).get(), cover);
    // Reading is started from the general graphics class; the class name in the dictionary leads
    // to the cover, and the result is the shared instance, not a second object.
    auto made = objectWithExtraDictionary(KXGraphics::classObject(), extraDictionaryRepresentation(cover));
    EXPECT_EQ(made.get(), cover);
    EXPECT_EQ(cover->quorImageAlignment(), 0u);
    // The alignment is fixed at 0: setting it is accepted without effect.
    cover->setQuorImageAlignment(5);
    EXPECT_EQ(cover->quorImageAlignment(), 0u);
}

TEST_F(DesktopCover, APictureIsWrittenToItsFileAndReadBackFromIt)
{
    EXPECT_EQ(cover->quorImage(), nullptr) << "no file yet";
    int changes = 0;
    plat::NotificationCenter::defaultCenter().addObserver(
        &changes, [&](const plat::Notification&) { ++changes; }, KXGraphicsDidChangeNotification, cover);

    cover->setQuorImage(redImage(6, 4).get());
    EXPECT_EQ(changes, 1);
    // The size matches the picture just written, which was 6 by 4.
    plat::PlatformImage* read = cover->quorImage();
    ASSERT_TRUE(read);
    EXPECT_EQ(read->size(), plat::Size(6, 4));
    // The loaded picture again writes nothing.
    cover->setQuorImage(read);
    EXPECT_EQ(changes, 1);

    // A file that makes no picture draws nothing.
    {
        // The stream is a temporary, so the text is flushed and the file closed at the end of this
        // statement, before the cover reads it.
        std::ofstream(cover->desktopCoverImagePath(), std::ios::binary | std::ios::trunc) << "not a PNG";
    }
    // The path is the same, but setting it again makes the cover forget the loaded picture, so the
    // next request goes to the damaged file.
    cover->setDesktopCoverImagePathForTesting(cover->desktopCoverImagePath());
    EXPECT_EQ(cover->quorImage(), nullptr);
    auto bitmap = plat::BitmapContext::create(nullptr, 4, 4, 8, 0, plat::ColorSpace::sRGB(), plat::BitmapInfo::Native);
    cover->quorDrawInRectOfBounds(*bitmap, plat::Rect(0, 0, 4, 4), plat::Rect(0, 0, 4, 4));
    // Byte 3 is the alpha of the first pixel in memory; it stays 0 as long as nothing is drawn
    // into the new bitmap.
    EXPECT_EQ(static_cast<const uint8_t*>(bitmap->data())[3], 0);

    // A folder that cannot be made keeps the previous state and announces nothing.
    cover->setDesktopCoverImagePathForTesting(cover->desktopCoverImagePath() + "/inside/DesktopCoverImage.png");
    // The path now runs through the damaged picture as if it were a folder. A regular file cannot
    // contain one, so creating the folder fails and the count stays at 1.
    cover->setQuorImage(redImage(2, 2).get());
    EXPECT_EQ(changes, 1);
    plat::NotificationCenter::defaultCenter().removeObserver(&changes);
}
