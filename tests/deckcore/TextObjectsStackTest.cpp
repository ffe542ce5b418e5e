// The text-objects stack (tests/support/TextObjectsScene.h) made with the
// model: card 1 drawn through the pipeline beside the reference drawing before
// saving; then saved, and render_cards with --objects run on it in a child
// process: the stored text objects and the headline came back as rotatable text
// views with their UIDs, texts, shadows and spacing, and each card's picture
// agrees with the reference (card 2: its 40 lines from the top, since a stack
// keeps no scroll position; the border and the scroller are the platform
// theme's and are left out).
//
// On a mismatch the pictures stay in a folder the failure names.
#include "DocumentTestSupport.h"
#include "RenderTestSupport.h"
#include "deckcore/model/KXUserObject.h"
#include "deckcore/text/KXSystemTextView.h"
#include "deckcore/text/KXTextObject.h"
#include "platform/foundation/PropertyList.h"
#include "platform/graphics/Image.h"
#include "tests/support/CardRendering.h"
#include "tests/support/PixelAgreement.h"
#include "tests/support/RunProgram.h"
#include "tests/support/TextObjectsScene.h"

#include <cmath>
#include <fstream>
#include <optional>

namespace {

namespace fs = std::filesystem;
using namespace textscene;

const fs::path kPicturesFolderBase = fs::temp_directory_path();

class TextObjectsStack : public documenttest::DocumentTestBase {
protected:
    // PixelAgreement over the card (white background), the masked
    // rectangles cleared in both first; on a mismatch both pictures are kept.
    void expectAgreement(plat::BitmapContext* drawn, plat::BitmapContext* expected, const std::string& name,
        const std::vector<plat::Rect>& masked = {})
    {
        ASSERT_TRUE(drawn && expected);
        ASSERT_EQ(drawn->width(), expected->width());
        ASSERT_EQ(drawn->height(), expected->height());
        for (plat::BitmapContext* bitmap : { drawn, expected })
            for (const plat::Rect& rect : masked) bitmap->clearRect(rect);
        const size_t bytes = drawn->bytesPerRow() * drawn->height();
        // Two in a thousand: the card's red serif runs and its turned text come out one coverage
        // step (17) apart between the pipeline's glyph masks and the reference's filled outlines
        // on about that many pixels.
        const quortest::PixelAgreement agreement
            = quortest::comparePixels({ static_cast<const uint8_t*>(drawn->data()), bytes },
                { static_cast<const uint8_t*>(expected->data()), bytes }, 0xffffffff, 2);
        if (agreement.agrees) return;
        std::string pattern = (kPicturesFolderBase / "quor-text-objects-XXXXXX").string();
        const bool kept = ::mkdtemp(pattern.data()) != nullptr;
        if (kept) {
            EXPECT_TRUE(testsupport::writePNG(drawn, fs::path(pattern) / (name + "-pipeline.png")));
            EXPECT_TRUE(testsupport::writePNG(expected, fs::path(pattern) / (name + "-reference.png")));
        }
        ADD_FAILURE() << name << ": " << agreement.describe() << "; pictures in " << (kept ? pattern : "(none)");
    }

    static plat::Ref<plat::BitmapContext> pictureOfFile(const fs::path& path)
    {
        plat::Ref<plat::Image> image = plat::Image::createWithFile(path.string());
        if (!image) return nullptr;
        auto bitmap = testsupport::flippedCardBitmap({ double(image->width()), double(image->height()) });
        // Over white, as the reference draws, whatever the card leaves clear.
        bitmap->setRGBFillColor(1, 1, 1, 1);
        bitmap->fillRect({ 0, 0, double(image->width()), double(image->height()) });
        // The file's rows run from the top, as the flipped bitmap's user space
        // does: draw it upright.
        bitmap->saveGState();
        bitmap->concatCTM({ 1, 0, 0, -1, 0, double(image->height()) });
        bitmap->drawImage({ 0, 0, double(image->width()), double(image->height()) }, *image);
        bitmap->restoreGState();
        return bitmap;
    }

    RenderTestScreen screen;
};

} // namespace

TEST_F(TextObjectsStack, DrawsAsTheReferenceBeforeAndAfterSavingAndComesBackAsTextViews)
{
    const fs::path path = folder.path / "Texts.kxstack";
    std::vector<std::string> uids;
    {
        plat::AutoreleasePool pool;
        auto document = documenttest::makeDocument<KXDocumentStoring>();
        KXStack* stack = document->stack();
        {
            // The card's text views draw through their live views.
            plat::Ref<KXSystemTextView> probe = KXSystemTextView::defaultObject();
            ASSERT_TRUE(probe->systemTextView()) << "a text-view object makes its live view";
        }
        buildTextObjectsStack(stack);
        ASSERT_EQ(stack->quorCount(), 2u);
        auto* first = plat::objectCast<KXCard>(stack->quorChildAtIndex(0));
        ASSERT_TRUE(first);
        ASSERT_EQ(first->quorChildren().size(), sceneCards()[0].size());
        for (const auto& child : first->quorChildren()) {
            auto* object = plat::objectCast<KXUserObject>(child.get());
            ASSERT_TRUE(object && object->UID());
            uids.push_back(object->UID()->stringValue());
        }

        // Card 1 as the model draws it: texts, the outlined gradient headline, the
        // turned text.
        testsupport::CardRendering rendering(first);
        expectAgreement(rendering.draw().get(), TextObjectsReference(false).drawCard(0).get(), "card1-before");

        plat::Error error;
        ASSERT_TRUE(document->saveToURL(path, KXDocumentType, plat::Document::SaveAsOperation, &error))
            << error.description();
        document->close();
    }

    const fs::path out = folder.path / "Cards";
    std::optional<std::string> printed = testsupport::runProgram({ QUOR_RENDER_CARDS, path, out, "--objects" });
    ASSERT_TRUE(printed);
    plat::Error error;
    std::ifstream in(out / "objects.plist", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const plat::Value objects = plat::PropertyList::read(plat::Data(std::string_view(bytes)), nullptr, &error);
    ASSERT_TRUE(objects.isArray()) << error.description();
    ASSERT_EQ(objects.asArray().size(), 2u);

    // Every object of card 1 is a rotatable text view now, with its UID, text and
    // shadow.
    const plat::Array& firstCard = objects.asArray()[0].asArray();
    const auto items = sceneCards()[0];
    ASSERT_EQ(firstCard.size(), items.size());
    for (size_t i = 0; i < items.size(); ++i) {
        SCOPED_TRACE(i);
        const plat::Dictionary& entry = firstCard[i].asDictionary();
        EXPECT_EQ(entry["class"].asString(), "KXSystemTextView");
        EXPECT_EQ(entry["UID"].asString(), uids[i]);
        EXPECT_TRUE(entry["rotatable"].asBool());
        EXPECT_EQ(entry["text"].asString(), textOf(items[i])->string());
        EXPECT_EQ(entry["shadowEnabled"].asBool(), items[i].shadow);
        if (items[i].shadow) {
            EXPECT_NEAR(
                entry["shadowDistance"].asDouble(), std::hypot(kShadowOffset.width, kShadowOffset.height), 1e-3);
            EXPECT_NEAR(entry["shadowBlurRadius"].asDouble(), kShadowBlur, 1e-3);
        }
        EXPECT_NEAR(entry["spacing"].asDouble(), 0, 1e-6);
    }
    // Card 2's text view stays a text view.
    const plat::Array& secondCard = objects.asArray()[1].asArray();
    ASSERT_EQ(secondCard.size(), 1u);
    EXPECT_EQ(secondCard[0].asDictionary()["class"].asString(), "KXSystemTextView");
    EXPECT_FALSE(secondCard[0].asDictionary()["rotatable"].asBool());

    // The pictures: the reopened headline draws as plain text.
    const TextObjectsReference reopened(true);
    expectAgreement(pictureOfFile(out / "0.png").get(), reopened.drawCard(0).get(), "card1-reopened");
    const double scroller = 15;
    expectAgreement(pictureOfFile(out / "1.png").get(), reopened.drawCard(1, scroller).get(), "card2-reopened",
        textViewMaskedRects(scroller));
}
