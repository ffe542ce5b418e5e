// The card's painted background, checked on its pixels: pictures imported with each scaling
// option, erasing with and without the user's eraser colour, the placeholder and painted
// backgrounds when the card changes size, and undo of an edit.
#include "deckcore/document/KXDocument.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/util/graphics/NSColor+EXColorValue.h"
#include "paintkit/core/BTCGBitmapLayer.h"
#include "platform/foundation/Archiver.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/graphics/PlatformImage.h"
#include "platform/runtime/AutoreleasePool.h"

#include <cmath>
#include <functional>
#include <gtest/gtest.h>

namespace {

struct Pixel {
    int r, g, b, a;
};

// Reads the background's pixels (the working layout: A, R, G, B bytes, top row first).
Pixel pixelAt(BTRawImage* raw, int x, int y)
{
    const int height = int(std::ceil(raw->imageSize().height));
    const uint8_t* p = raw->imageBytes() + size_t(height - 1 - y) * raw->imageBytesPerRow() + size_t(x) * 4;
    return { p[1], p[2], p[3], p[0] };
}

// The bounding rectangle (bottom-left origin) of the pixels that satisfy `test`.
plat::Rect boundsOf(KXCard* card, const std::function<bool(Pixel)>& test)
{
    auto* raw = plat::query<BTRawImage>(card->backgroundImage());
    if (!raw) return {};
    const plat::Size size = raw->imageSize();
    int minX = INT32_MAX, minY = INT32_MAX, maxX = -1, maxY = -1;
    for (int y = 0; y < int(size.height); ++y)
        for (int x = 0; x < int(size.width); ++x)
            if (test(pixelAt(raw, x, y))) {
                minX = std::min(minX, x), minY = std::min(minY, y);
                maxX = std::max(maxX, x), maxY = std::max(maxY, y);
            }
    if (maxX < 0) return {};
    return plat::Rect(minX, minY, maxX - minX + 1, maxY - minY + 1);
}

plat::Rect clipped(plat::Rect r, plat::Rect to)
{
    const double x0 = std::max(r.minX(), to.minX()), y0 = std::max(r.minY(), to.minY());
    const double x1 = std::min(r.maxX(), to.maxX()), y1 = std::min(r.maxY(), to.maxY());
    return x1 > x0 && y1 > y0 ? plat::Rect(x0, y0, x1 - x0, y1 - y0) : plat::Rect();
}

bool notWhite(Pixel p) { return p.r < 200 || p.g < 200 || p.b < 200; }
bool blue(Pixel p) { return p.b > 200 && p.r < 60 && p.g < 60; }
bool green(Pixel p) { return p.g > 200 && p.r < 60 && p.b < 60; }

// Edges within a pixel (partly covered pixels at fractional edges count either way).
void expectNear(plat::Rect actual, plat::Rect expected, const std::string& what)
{
    EXPECT_NEAR(actual.origin.x, expected.origin.x, 1.01) << what;
    EXPECT_NEAR(actual.origin.y, expected.origin.y, 1.01) << what;
    EXPECT_NEAR(actual.origin.x + actual.size.width, expected.origin.x + expected.size.width, 1.01) << what;
    EXPECT_NEAR(actual.origin.y + actual.size.height, expected.origin.y + expected.size.height, 1.01) << what;
}

// A picture of `size` in red, blue in its left quarter and green in its bottom quarter, so that
// where it lands and how it is scaled both show.
plat::Ref<plat::PlatformImage> markedPicture(plat::Size size)
{
    auto picture = plat::PlatformImage::create(size);
    EXPECT_TRUE(picture->lockFocus());
    plat::GraphicsContext* context = plat::currentGraphicsContext();
    context->setFillColorWithColor(plat::Color::createDeviceRGB(1, 0, 0).get());
    context->fillRect(plat::Rect(plat::Point(), size));
    context->setFillColorWithColor(plat::Color::createDeviceRGB(0, 0, 1).get());
    context->fillRect(plat::Rect(0, 0, size.width / 4, size.height));
    context->setFillColorWithColor(plat::Color::createDeviceRGB(0, 1, 0).get());
    context->fillRect(plat::Rect(0, 0, size.width, size.height / 4));
    picture->unlockFocus();
    return picture;
}

plat::Data archivedColor(const plat::Ref<plat::Color>& color)
{
    return plat::Archiver::archivedData(extraDictionaryWithColor(color.get()));
}

class ModelCardBackground : public ::testing::Test {
protected:
    void SetUp() override
    {
        document->undoManager()->setGroupsByEvent(false);
        defaults()->removeObjectForKey(KXToolEraserColorPreferencesKey);
        stack->setSupport(document.get());
        stack->addChild(card.get());
        // Undo is registered only where a test asks for it (`step`).
        undo()->disableUndoRegistration();
        stack->setQuorCardSize({ 640, 480 });
    }
    // Runs `change` as one undoable step.
    void step(const std::function<void()>& change)
    {
        undo()->enableUndoRegistration();
        undo()->beginUndoGrouping();
        change();
        undo()->endUndoGrouping();
        undo()->disableUndoRegistration();
    }
    // Undoes the last step, registering its redo.
    void undoStep()
    {
        undo()->enableUndoRegistration();
        undo()->undo();
        undo()->disableUndoRegistration();
    }
    void redoStep()
    {
        undo()->enableUndoRegistration();
        undo()->redo();
        undo()->disableUndoRegistration();
    }
    void TearDown() override { defaults()->removeObjectForKey(KXToolEraserColorPreferencesKey); }
    static plat::UserDefaults* defaults() { return plat::UserDefaults::standardUserDefaults(); }
    plat::UndoManager* undo() { return document->undoManager(); }

    plat::AutoreleasePool pool;
    plat::Ref<KXDocument> document = plat::make<KXDocument>();
    plat::Ref<KXStack> stack = KXUserObject::defaultObject<KXStack>();
    plat::Ref<KXCard> card = KXUserObject::defaultObject<KXCard>();
};

} // namespace

TEST_F(ModelCardBackground, ImportedPicturesLandWhereTheirOptionSays)
{
    auto picture = markedPicture({ 1000, 500 });
    const struct {
        uint64_t option;
        plat::Rect placed; // where the whole picture lands
    } cases[] = {
        { 0, { 0, 80, 640, 320 } },
        { 1, { 135, 148, 640 * 0.57735026, 320 * 0.57735026 } },
        { 2, { -160, 0, 960, 480 } },
        { 3, { 0, 0, 640, 480 } },
        { 4, { -180, -10, 1000, 500 } },
        { 6, { 0, 80, 640, 320 } },
    };
    const plat::Rect card640(0, 0, 640, 480);
    for (const auto& c : cases) {
        const std::string what = "option " + std::to_string(c.option);
        card->importBackgroundFromImageImageScalingOptionEraseBackground(picture.get(), c.option, true);
        const plat::Rect p = c.placed;
        const double sx = p.size.width / 1000, sy = p.size.height / 500;
        expectNear(boundsOf(card.get(), notWhite), clipped(p, card640), what);
        // The blue quarter ends a quarter of the way in, the green one a quarter of the way up.
        expectNear(boundsOf(card.get(), blue),
            clipped(plat::Rect(p.origin.x, p.origin.y + 125 * sy, 250 * sx, 375 * sy), card640), what);
        expectNear(boundsOf(card.get(), green),
            clipped(plat::Rect(p.origin.x, p.origin.y, 1000 * sx, 125 * sy), card640), what);
    }
    EXPECT_EQ(KXCard::importDestinationRect({ 640, 480 }, { 1000, 500 }, 1).origin, plat::Point(135, 148));

    // A small picture, shrinking only when needed, stays at its own size in the middle.
    card->importBackgroundFromImageImageScalingOptionEraseBackground(markedPicture({ 100, 50 }).get(), 6, true);
    expectNear(boundsOf(card.get(), notWhite), plat::Rect(270, 215, 100, 50), "option 6, small");

    // An unknown option draws nothing but still erases (white without an eraser colour).
    card->importBackgroundFromImageImageScalingOptionEraseBackground(picture.get(), 9, true);
    EXPECT_TRUE(boundsOf(card.get(), notWhite).isEmpty());

    // Tiling repeats the picture from the origin.
    card->importBackgroundFromImageImageScalingOptionEraseBackground(markedPicture({ 100, 40 }).get(), 5, true);
    auto* raw = plat::query<BTRawImage>(card->backgroundImage());
    EXPECT_TRUE(blue(pixelAt(raw, 610, 470)));
    EXPECT_TRUE(green(pixelAt(raw, 350, 405)));
}

TEST_F(ModelCardBackground, TheEraserColourFillsUnlessItIsWhite)
{
    // White at half opacity counts as white: nothing is filled and the card stays untouched.
    defaults()->setObjectForKey(
        plat::Value(archivedColor(plat::Color::createDeviceRGB(1, 1, 1, 0.5))), KXToolEraserColorPreferencesKey);
    card->fillBackgroundWithEraserColorIfNeeded();
    EXPECT_TRUE(card->isEmpty());

    defaults()->setObjectForKey(
        plat::Value(archivedColor(plat::Color::createDeviceRGB(0, 0, 1))), KXToolEraserColorPreferencesKey);
    card->fillBackgroundWithEraserColorIfNeeded();
    EXPECT_FALSE(card->isEmpty());
    EXPECT_EQ(boundsOf(card.get(), blue), plat::Rect(0, 0, 640, 480));

    // Erasing before an import takes the stored colour too; bytes that hold no colour fill
    // nothing, and the picture is still drawn.
    card->importBackgroundFromImageImageScalingOptionEraseBackground(markedPicture({ 100, 50 }).get(), 9, true);
    EXPECT_EQ(boundsOf(card.get(), blue), plat::Rect(0, 0, 640, 480));
    defaults()->setObjectForKey(
        plat::Value(plat::Data(std::string_view("\x01\x02\x03"))), KXToolEraserColorPreferencesKey);
    card->fillBackgroundWithEraserColorIfNeeded();
    card->importBackgroundFromImageImageScalingOptionEraseBackground(markedPicture({ 100, 50 }).get(), 4, true);
    EXPECT_EQ(boundsOf(card.get(), blue), plat::Rect(0, 0, 640, 480)); // what was there, and the picture's blue
    EXPECT_TRUE(boundsOf(card.get(), green).size.width > 0);
}

TEST_F(ModelCardBackground, ResizingKeepsThePlaceholderPixelFreeAndStretchesPainting)
{
    stack->setQuorCardSize({ 800, 600 });
    auto* placeholder = plat::objectCast<KXCard_KXDefaultBackgroundImage>(card->backgroundImage());
    ASSERT_TRUE(placeholder);
    EXPECT_EQ(placeholder->imageSize(), plat::Size(800, 600));

    stack->setQuorCardSize({ 640, 480 });
    // Painted: blue on the left half, red on the right.
    card->fillBackgroundWithColor(plat::Color::createDeviceRGB(1, 0, 0).get());
    auto blueHalf = plat::PlatformImage::create({ 320, 480 });
    ASSERT_TRUE(blueHalf->lockFocus());
    plat::currentGraphicsContext()->setFillColorWithColor(plat::Color::createDeviceRGB(0, 0, 1).get());
    plat::currentGraphicsContext()->fillRect(plat::Rect(0, 0, 320, 480));
    blueHalf->unlockFocus();
    card->importBackgroundFromImageToPointEraseBackground(blueHalf.get(), plat::Point(0, 0), false);
    plat::Object* painted = card->backgroundImage();

    step([&] { stack->setQuorCardSize({ 801, 601 }); });
    auto* raw = plat::query<BTRawImage>(card->backgroundImage());
    ASSERT_TRUE(raw);
    EXPECT_EQ(raw->imageSize(), plat::Size(801, 601));
    EXPECT_EQ(raw->imageBytesPerRow(), 3216u); // 4 x 801 rounded up to 16
    expectNear(boundsOf(card.get(), blue), plat::Rect(0, 0, 400.5, 601), "stretched");

    // One undo gives back the card size and the very picture it had.
    undoStep();
    EXPECT_EQ(card->cardSize(), plat::Size(640, 480));
    EXPECT_EQ(card->backgroundImage(), painted);
}

TEST_F(ModelCardBackground, AnEditIsUndoneToThePictureBefore)
{
    step([&] { card->fillBackgroundWithColor(plat::Color::createDeviceRGB(0, 0, 1).get()); });
    plat::Object* filled = card->backgroundImage();
    step([&] { card->eraseBackgroundWithColor(nullptr); });
    EXPECT_EQ(card->backgroundImage(), filled); // drawn into in place
    EXPECT_TRUE(boundsOf(card.get(), blue).isEmpty());

    undoStep();
    EXPECT_EQ(boundsOf(card.get(), blue), plat::Rect(0, 0, 640, 480));
    undoStep();
    EXPECT_TRUE(card->isEmpty());
    redoStep();
    EXPECT_EQ(boundsOf(card.get(), blue), plat::Rect(0, 0, 640, 480));
}
