// A stack made with the model, saved and opened again, drawn card by card through the player's
// visualization and compared with the same scene drawn directly with the graphics layer: painted
// backgrounds, overlapping shapes, a picture with a transparent hole at half opacity casting a
// blurred shadow, a group object on two cards, an invert effect object over two shapes, and a
// text object (back as a rotatable text view). Then a second pass from the caches, and the region
// reported for a moved shape redrawn.
//
// On a mismatch the pictures stay in a folder the failure names: <card>-pipeline.png,
// <card>-reference.png and <card>-difference.png.
#include "SavedStackScene.h"
#include "deckcore/text/KXSystemTextView.h"
#include "tests/support/CardRendering.h"
#include "tests/support/RunProgram.h"

#include <cmath>
#include <cstdlib>
#include <optional>

namespace {

namespace fs = std::filesystem;
using namespace savedscene;
using testsupport::CardRendering;

// The system's temporary folder, taken before the document tests point TMPDIR into their own
// folder, which goes when the test ends.
const fs::path kPicturesFolderBase = fs::temp_directory_path();

class RenderSavedStack : public documenttest::DocumentTestBase {
protected:
    plat::Ref<KXDocumentStoring> savedAndOpened() { return savedscene::savedAndOpened(folder.path / "Scene.kxstack"); }
    // Stored text objects come back as text views, which draw through their live views.
    static bool textViewsDraw() { return KXSystemTextView::defaultObject()->systemTextView() != nullptr; }

    // Compares and, on a mismatch, leaves the three pictures in the output folder.
    void expectEqualPictures(plat::BitmapContext* drawn, plat::BitmapContext* expected, const std::string& name)
    {
        const int difference = testsupport::largestDifference(drawn, expected);
        if (difference <= kTolerance) return;
        if (!output) {
            std::string pattern = (kPicturesFolderBase / "quor-card-pictures-XXXXXX").string();
            if (::mkdtemp(pattern.data())) output = pattern;
        }
        if (output) {
            EXPECT_TRUE(testsupport::writePNG(drawn, *output / (name + "-pipeline.png")));
            EXPECT_TRUE(testsupport::writePNG(expected, *output / (name + "-reference.png")));
            EXPECT_TRUE(testsupport::writePNG(
                testsupport::differenceBitmap(drawn, expected).get(), *output / (name + "-difference.png")));
        }
        ADD_FAILURE() << name << " differs by up to " << difference << " per channel; pictures in "
                      << (output ? output->string() : std::string("(no folder could be made)"));
    }

    RenderTestScreen screen;
    std::optional<fs::path> output;
};

} // namespace

TEST_F(RenderSavedStack, EachCardOfTheReopenedStackDrawsAsTheSceneDrawnDirectly)
{
    ASSERT_TRUE(textViewsDraw()) << "text-view objects make their live views";
    auto document = savedAndOpened();
    ASSERT_TRUE(document);
    KXStack* stack = document->stack();
    ASSERT_EQ(stack->quorCount(), 3u);
    const auto cards = sceneCards();
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        auto* card = plat::objectCast<KXCard>(stack->quorChildAtIndex(i));
        ASSERT_TRUE(card);
        // Every object came back (the text objects as text views).
        ASSERT_EQ(card->quorChildren().size(), cards[i].size());
        CardRendering rendering(card);
        auto drawn = rendering.draw();
        ASSERT_TRUE(drawn);
        expectEqualPictures(drawn.get(), Reference().draw(i, cards[i]).get(), "card" + std::to_string(i + 1));
    }
    // The group object's two instances are one object's data.
    EXPECT_EQ(stack->quorChildAtIndex(0)->quorChildAtIndex(0)->nodeData(),
        stack->quorChildAtIndex(1)->quorChildAtIndex(0)->nodeData());
}

TEST_F(RenderSavedStack, ASecondPassMakesNoCacheAndAMovedShapeRedrawsOnlyItsRegion)
{
    ASSERT_TRUE(textViewsDraw()) << "text-view objects make their live views";
    auto document = savedAndOpened();
    ASSERT_TRUE(document);
    auto* card = plat::objectCast<KXCard>(document->stack()->quorChildAtIndex(0));
    CardRendering rendering(card);
    auto delegate = plat::make<testsupport::CountingRenderDelegate>();

    auto first = rendering.draw(delegate.get());
    ASSERT_TRUE(first);
    const size_t made = delegate->madeCaches, held = delegate->controller()->heldRenderCacheCount();
    EXPECT_GT(made, 0u);
    expectEqualPictures(first.get(), Reference().draw(0, sceneCards()[0]).get(), "card1-cached");

    auto second = rendering.draw(delegate.get());
    EXPECT_EQ(delegate->madeCaches, made);
    EXPECT_EQ(delegate->controller()->heldRenderCacheCount(), held);
    expectEqualPictures(second.get(), first.get(), "card1-second-pass");

    // The ellipse moves by whole points: the region before and after is all that is drawn again.
    KXNode* ellipse = card->quorChildAtIndex(1);
    KXGenericRenderer* renderer = rendering.renderer();
    auto dirty = KXMutableRegion::region();
    dirty->addRegion(
        renderer->boundingRegionOfAttributeOfQuorObject(&KXAffineTransformAttribute::protocol(), ellipse, {}).get());
    auto* geometry = plat::query<KXMutableGeometryAttributes>(ellipse);
    geometry->setAffineTransform(plat::transformTranslate(geometry->affineTransform(), 25, 15));
    dirty->addRegion(
        renderer->boundingRegionOfAttributeOfQuorObject(&KXAffineTransformAttribute::protocol(), ellipse, {}).get());
    EXPECT_FALSE(dirty->isEmpty());
    EXPECT_LT(dirty->boundingRect().size.width, kCardWidth);
    rendering.redraw(second.get(), dirty.get(), delegate.get());

    auto moved = sceneCards()[0];
    moved[1].frame.origin.x += 25;
    moved[1].frame.origin.y += 15;
    expectEqualPictures(second.get(), rendering.draw().get(), "card1-moved-region");
    expectEqualPictures(second.get(), Reference().draw(0, moved).get(), "card1-moved");
}

TEST_F(RenderSavedStack, RenderCardsWritesEveryCardOfAStackAndLeavesTheStackWhereItWas)
{
    ASSERT_TRUE(savedAndOpened());
    const fs::path stack = folder.path / "Scene.kxstack", out = folder.path / "Cards";
    // The stack lies inside the temporary folder the program is started with: a stack the user
    // opened stays where it is.
    testsupport::ScopedEnv temporary("TMPDIR", folder.path.c_str());
    std::optional<std::string> printed = testsupport::runProgram({ QUOR_RENDER_CARDS, stack, out });
    ASSERT_TRUE(printed);
    EXPECT_TRUE(fs::exists(stack));
    for (const char* name : { "0.png", "1.png", "2.png" }) {
        SCOPED_TRACE(name);
        EXPECT_NE(printed->find(name), std::string::npos);
        plat::Ref<plat::Image> card = plat::Image::createWithFile((out / name).string());
        ASSERT_TRUE(card);
        EXPECT_EQ(card->width(), size_t(kCardWidth));
        EXPECT_EQ(card->height(), size_t(kCardHeight));
    }
    EXPECT_FALSE(fs::exists(out / "3.png"));
    EXPECT_FALSE(testsupport::runProgram({ QUOR_RENDER_CARDS, (folder.path / "Missing.kxstack").string(), out }));
}

TEST_F(RenderSavedStack, RenderCardsDrawsAtAScaleAndRefusesScalesThatAreNoSize)
{
    ASSERT_TRUE(savedAndOpened());
    const fs::path stack = folder.path / "Scene.kxstack";
    const fs::path plain = folder.path / "Plain", doubled = folder.path / "Doubled";
    ASSERT_TRUE(testsupport::runProgram({ QUOR_RENDER_CARDS, stack, plain }));
    ASSERT_TRUE(testsupport::runProgram({ QUOR_RENDER_CARDS, stack, doubled, "--scale", "2" }));
    plat::Ref<plat::Image> one = plat::Image::createWithFile((plain / "0.png").string());
    plat::Ref<plat::Image> two = plat::Image::createWithFile((doubled / "0.png").string());
    ASSERT_TRUE(one && two);
    ASSERT_EQ(two->width(), size_t(2 * kCardWidth));
    ASSERT_EQ(two->height(), size_t(2 * kCardHeight));
    // The card fills the larger picture: brought back to the card's size, it differs from the
    // plain drawing only along edges.
    auto atCardSize = [](const plat::Image& image) {
        auto bitmap = testsupport::flippedCardBitmap({ double(kCardWidth), double(kCardHeight) });
        bitmap->drawImage({ 0, 0, double(kCardWidth), double(kCardHeight) }, image);
        return bitmap;
    };
    auto a = atCardSize(*one), b = atCardSize(*two);
    const auto* p = static_cast<const uint8_t*>(a->data());
    const auto* q = static_cast<const uint8_t*>(b->data());
    const size_t bytes = a->bytesPerRow() * a->height();
    size_t far = 0;
    for (size_t i = 0; i < bytes; ++i) far += std::abs(int(p[i]) - int(q[i])) > 24;
    EXPECT_LT(far, bytes / 50);

    for (const char* scale : { "0", "nan", "2x" })
        EXPECT_FALSE(testsupport::runProgram({ QUOR_RENDER_CARDS, stack, folder.path / "Refused", "--scale", scale }))
            << scale;
    EXPECT_FALSE(fs::exists(folder.path / "Refused"));
}

// A card nobody painted shows the white of its placeholder background, also once it has been
// saved and read back: the stored form holds no picture for it, and a card that does not put its
// placeholder back on reading draws nothing there (black in a window).
TEST_F(RenderSavedStack, ACardNobodyPaintedDrawsWhiteAfterReopening)
{
    const std::filesystem::path path = folder.path / "Blank.kxstack";
    {
        plat::AutoreleasePool pool;
        auto document = documenttest::makeDocument<KXDocumentStoring>();
        document->stack()->setQuorCardSize({ 64, 48 });
        document->stack()->addChild(KXUserObject::defaultObject<KXCard>().get());
        plat::Error error;
        ASSERT_TRUE(document->saveToURL(path.string(), KXDocumentType, plat::Document::SaveAsOperation, &error))
            << error.description();
        document->close();
    }
    plat::Error error;
    plat::Ref<KXDocumentStoring> document = testsupport::openStackDocument(path, &error);
    ASSERT_TRUE(document) << error.description();
    ASSERT_EQ(document->stack()->quorCount(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        CardRendering rendering(plat::objectCast<KXCard>(document->stack()->quorChildAtIndex(i)));
        auto drawn = rendering.draw();
        ASSERT_TRUE(drawn);
        auto white = testsupport::flippedCardBitmap(rendering.size());
        ASSERT_TRUE(white);
        white->setRGBFillColor(1, 1, 1, 1);
        white->fillRect(plat::Rect(plat::Point(), rendering.size()));
        expectEqualPictures(drawn.get(), white.get(), "blank-card" + std::to_string(i + 1));
    }
    document->close();
}
