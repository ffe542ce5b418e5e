// The editable-image unit behind a card's painted background: the painted picture saved with the
// stack and read back, the changed rectangle its announcements carry, undo of continuous edits,
// copies, and the media made from the picture.
#include "DocumentTestSupport.h"
#include "deckcore/media/KXNewMedia.h"
#include "deckcore/media/KXNewMediaAccessor.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXEditableImageNodeUnit.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/node/KXAttributeCallbackObserver.h"
#include "deckcore/node/KXAttributeNotification.h"
#include "deckcore/node/KXAttributeNotificationCenter.h"
#include "paintkit/core/BTCGBitmapLayer.h"
#include "platform/foundation/UndoManager.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/graphics/PlatformImage.h"
#include "platform/runtime/AutoreleasePool.h"

#include <array>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>

namespace {

// The picture's pixels as the working layout has them (a new bitmap with the picture drawn at
// its own size), whatever kind of image holds them.
std::string pixelsOf(plat::Object* picture)
{
    plat::Ref<BTCGBitmapLayer> layer = KXEditableImageNodeUnit::bitmapLayerForCGImage(plat::query<BTCGImage>(picture));
    if (!layer) return {};
    const size_t rows = size_t(std::ceil(layer->imageSize().height));
    return std::string(reinterpret_cast<const char*>(layer->imageBytes()), rows * layer->imageBytesPerRow());
}

// Opaque colour of one pixel (A, R, G, B in the working layout; bottom-left origin).
std::array<int, 4> pixelAt(plat::Object* picture, int x, int y)
{
    plat::Ref<BTCGBitmapLayer> layer = KXEditableImageNodeUnit::bitmapLayerForCGImage(plat::query<BTCGImage>(picture));
    const int height = int(std::ceil(layer->imageSize().height));
    const uint8_t* p = layer->imageBytes() + size_t(height - 1 - y) * layer->imageBytesPerRow() + size_t(x) * 4;
    return { p[0], p[1], p[2], p[3] };
}

// Paints the left half of the card's background blue, the rest red.
void paintHalves(KXCard* card)
{
    card->fillBackgroundWithColor(plat::Color::createDeviceRGB(1, 0, 0).get());
    const plat::Size size = card->cardSize();
    auto blue = plat::PlatformImage::create({ size.width / 2, size.height });
    ASSERT_TRUE(blue->lockFocus());
    plat::currentGraphicsContext()->setFillColorWithColor(plat::Color::createDeviceRGB(0, 0, 1).get());
    plat::currentGraphicsContext()->fillRect(plat::Rect(plat::Point(), blue->size()));
    blue->unlockFocus();
    card->importBackgroundFromImageToPointEraseBackground(blue.get(), plat::Point(0, 0), false);
}

constexpr std::array<int, 4> kBlue { 255, 0, 0, 255 }, kRed { 255, 255, 0, 0 };

// A card in a stack of a document with an undo manager, and a recorder of the announcements of
// its picture.
class ModelEditableImage : public ::testing::Test {
protected:
    void SetUp() override
    {
        undo()->setGroupsByEvent(false);
        stack->setSupport(document.get());
        stack->addChild(card.get());
        undo()->disableUndoRegistration();
        stack->setQuorCardSize({ 100, 100 });
        undo()->enableUndoRegistration();
        observer = KXAttributeCallbackObserver::observe(
            KXAttributeNotificationCenter::defaultCenter(),
            [this](KXAttributeNotification* n) {
                const plat::Value info = n->userInfo();
                const plat::Value* rect
                    = info.isDictionary() ? info.asDictionary().find(KXChangedImageRectKey) : nullptr;
                announced.push_back({ n->attributeChange(), rect ? rect->asRect() : plat::Rect(-1, -1, -1, -1) });
            },
            KXAttributeWillChange | KXAttributeDidChange, &KXImageAttribute::protocol(), card.get(), 1);
    }
    void TearDown() override { observer->invalidate(); }
    plat::UndoManager* undo() { return document->undoManager(); }
    KXEditableImageNodeUnit* unit() { return card->editableBackground(); }
    void step(const std::function<void()>& change)
    {
        undo()->beginUndoGrouping();
        change();
        undo()->endUndoGrouping();
    }

    plat::AutoreleasePool pool;
    plat::Ref<KXDocument> document = plat::make<KXDocument>();
    plat::Ref<KXStack> stack = KXUserObject::defaultObject<KXStack>();
    plat::Ref<KXCard> card = KXUserObject::defaultObject<KXCard>();
    plat::Ref<KXAttributeCallbackObserver> observer;
    std::vector<std::pair<uint32_t, plat::Rect>> announced;
};

class ModelEditableImageDocument : public documenttest::DocumentTestBase { };

} // namespace

TEST_F(ModelEditableImageDocument, APaintedBackgroundIsSavedWithTheStackAndReadBack)
{
    const std::filesystem::path path = folder.path / "Painted.stack";
    std::string painted;
    {
        plat::AutoreleasePool pool;
        auto document = documenttest::makeDocument();
        KXStack* stack = document->stack();
        stack->setQuorCardSize({ 64, 48 });
        auto* first = plat::objectCast<KXCard>(stack->quorChildAtIndex(0));
        paintHalves(first);
        painted = pixelsOf(first->backgroundImage());
        // A second card keeps the placeholder: nothing is stored for it.
        stack->addChild(KXUserObject::defaultObject<KXCard>().get());
        plat::Error error;
        ASSERT_TRUE(document->saveToURL(path, KXDocumentType, plat::Document::SaveAsOperation, &error))
            << error.description();
        document->close();
    }
    // Nothing of the painting is left in memory: what comes back was read from the file.
    plat::AutoreleasePool pool;
    plat::Error error;
    auto reopened = documenttest::openDocument(path, &error);
    ASSERT_TRUE(reopened) << error.description();
    EXPECT_EQ(reopened->documentMedia().size(), 1u);
    auto* first = plat::objectCast<KXCard>(reopened->stack()->quorChildAtIndex(0));
    auto* second = plat::objectCast<KXCard>(reopened->stack()->quorChildAtIndex(1));
    ASSERT_TRUE(first && second);
    EXPECT_FALSE(first->isEmpty());
    EXPECT_TRUE(pixelsOf(first->backgroundImage()) == painted);
    EXPECT_TRUE(second->isEmpty());
    EXPECT_TRUE(plat::query<KXPlaceholderImage>(second->backgroundImage()));

    // A read picture is stretched with the card like a painted one.
    reopened->stack()->setQuorCardSize({ 128, 48 });
    auto* raw = plat::query<BTRawImage>(first->backgroundImage());
    ASSERT_TRUE(raw);
    EXPECT_EQ(raw->imageSize(), plat::Size(128, 48));
    EXPECT_EQ(pixelAt(first->backgroundImage(), 60, 10), kBlue);
    EXPECT_EQ(pixelAt(first->backgroundImage(), 68, 10), kRed);
    reopened->close();
}

TEST_F(ModelEditableImage, EditsAnnounceTheRectangleThatChanges)
{
    step([&] { paintHalves(card.get()); });
    struct Case {
        const char* what;
        plat::Size replacement; // zero: an edit in place
        plat::Rect rect, will, did;
    } cases[] = {
        { "in place, partly outside", {}, { 90, -10, 30, 30 }, { 90, 0, 10, 20 }, { 90, 0, 10, 20 } },
        { "replaced by one of the same size", { 100, 100 }, { 50, 50, 80, 10 }, { 50, 50, 50, 10 },
            { 50, 50, 50, 10 } },
        { "replaced by a larger one", { 200, 200 }, { 50, 50, 80, 10 }, { 50, 50, 50, 10 }, { 50, 50, 80, 10 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        announced.clear();
        plat::Ref<plat::Object> edited = c.replacement.width == 0
            ? plat::Ref<plat::Object>(card->backgroundImage())
            : plat::Ref<plat::Object>(BTCGBitmapLayer::workingBitmapLayerWithSize(c.replacement));
        step([&] {
            card->beginEditImageInRect(edited.get(), c.rect);
            card->endEditImage();
        });
        ASSERT_EQ(announced.size(), 2u);
        EXPECT_EQ(announced[0], std::pair(uint32_t(KXAttributeWillChange), c.will));
        EXPECT_EQ(announced[1], std::pair(uint32_t(KXAttributeDidChange), c.did));
        EXPECT_EQ(card->backgroundImage(), edited.get());
    }
}

TEST_F(ModelEditableImage, EditsInsideAContinuousEditUndoInOneStep)
{
    step([&] { card->fillBackgroundWithColor(plat::Color::createDeviceRGB(1, 0, 0).get()); });
    plat::Object* picture = card->backgroundImage();
    auto paintSquare = [&](double x) {
        card->beginEditImageInRect(picture, plat::Rect(x, 0, 10, 10));
        auto* image = plat::query<BTCGMutableImage>(picture);
        image->beginCGEditing();
        image->imageCGContext()->setFillColorWithColor(plat::Color::createDeviceRGB(0, 0, 1).get());
        image->imageCGContext()->fillRect(plat::Rect(x, 0, 10, 10));
        image->endCGEditing();
        card->endEditImage();
    };
    const std::string red = pixelsOf(picture);

    // A stroke whose two dabs come in two events: undone at once.
    auto* editable = plat::query<KXEditableImageAttributes>(card.get());
    ASSERT_TRUE(editable);
    step([&] {
        editable->beginEditImageContinuously();
        paintSquare(0);
    });
    step([&] {
        paintSquare(50);
        editable->endEditImageContinuously();
    });
    EXPECT_EQ(pixelAt(picture, 55, 5), kBlue);
    undo()->undo();
    EXPECT_TRUE(pixelsOf(picture) == red);

    // The same dabs outside a stroke: one at a time, drawn in place.
    step([&] { paintSquare(0); });
    step([&] { paintSquare(50); });
    EXPECT_EQ(card->backgroundImage(), picture);
    undo()->undo();
    EXPECT_EQ(pixelAt(picture, 5, 5), kBlue);
    EXPECT_EQ(pixelAt(picture, 55, 5), kRed);
    undo()->undo();
    EXPECT_TRUE(pixelsOf(picture) == red);
    undo()->redo();
    undo()->redo();
    EXPECT_EQ(pixelAt(picture, 55, 5), kBlue);
}

TEST_F(ModelEditableImage, MediaIsMadeFromThePictureOutsideEditsAndCopiesFollowIt)
{
    // The placeholder is no picture to store, and a copy shares it.
    EXPECT_TRUE(plat::query<KXPlaceholderImage>(card->backgroundImage()));
    EXPECT_FALSE(unit()->media());
    EXPECT_TRUE(unit()->mediaUIDs().empty());
    plat::Ref<plat::Object> placeholderCopy = unit()->copyObject();
    EXPECT_EQ(plat::objectCast<KXEditableImageNodeUnit>(placeholderCopy.get())->image(), card->backgroundImage());

    undo()->disableUndoRegistration();
    paintHalves(card.get());
    plat::Object* picture = card->backgroundImage();
    card->beginEditImageInRect(picture, plat::Rect(0, 0, 10, 10));
    EXPECT_FALSE(unit()->media()); // half drawn
    card->endEditImage();
    undo()->enableUndoRegistration();
    plat::Ref<KXNewMedia> media(unit()->media());
    ASSERT_TRUE(media);
    EXPECT_EQ(media->mediaType(), "png");
    EXPECT_TRUE(KXUID::UIDWithString(*media->mediaName())); // named by a fresh UID
    EXPECT_EQ(KXNewMediaAccessor::sharedMediaAccessor()->mediaForUID(media->mediaUID()), media);
    EXPECT_EQ(unit()->media(), media.get()); // made once

    // A copy names the same media and reads the same pixels from it.
    plat::Ref<plat::Object> copied = unit()->copyObject();
    auto* copy = plat::objectCast<KXEditableImageNodeUnit>(copied.get());
    ASSERT_TRUE(copy);
    EXPECT_FALSE(copy->UID()->isEqual(unit()->UID()));
    EXPECT_TRUE(copy->mediaUID()->isEqual(media->mediaUID()));
    EXPECT_TRUE(pixelsOf(copy->image()) == pixelsOf(picture));

    // An interface that no image kind adopts gives nothing to edit.
    EXPECT_FALSE(unit()->queryImageWithRequiredProtocols({ &KXPlaceholderImage::protocol() }));
    // A stored UID nobody knows is kept for the next save, without a picture.
    auto stored = plat::make<KXEditableImageNodeUnit>();
    plat::Ref<KXUID> unknown = KXUID::UID();
    stored->setMediaUID(unknown.get());
    EXPECT_TRUE(stored->hasImage());
    EXPECT_FALSE(stored->image());
    EXPECT_TRUE(stored->mediaUID()->isEqual(unknown.get()));
}
