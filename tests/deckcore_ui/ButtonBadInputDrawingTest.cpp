// Buttons and controls with bad stored values or missing resources, drawn on a card through the
// player's pipeline: no crash, no sanitizer report, and what is drawn is what the row states. The
// card is drawn with and without the object in question, so "nothing drawn" reads as "the same
// pixels as the card without it". In the window tests because controls draw through their
// widgets, which need a display.
#include "../deckcore/DocumentTestSupport.h"
#include "deckcore/buttons/KXButtonObject.h"
#include "deckcore/buttons/KXButtonObjectBackground.h"
#include "deckcore/buttons/KXButtonObjectData.h"
#include "deckcore/buttons/KXSystemSquareButton.h"
#include "deckcore/controls/KXSystemObjectData.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXUserObject.h"
#include "deckcore/node/KXGeometryAttributes.h"
#include "deckcore/node/KXNodeDataProvider.h"
#include "deckcore/util/coding/EXCodingContext.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/ui/Toolkit.h"
#include "tests/support/CardRendering.h"
#include "tests/support/CoreResourceOverride.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>

namespace {

// The largest channel difference of the two pictures inside `rect` (whole pixels).
int differenceIn(plat::BitmapContext& a, plat::BitmapContext& b, const plat::Rect& rect)
{
    const size_t x0 = size_t(std::max(0.0, rect.origin.x)), y0 = size_t(std::max(0.0, rect.origin.y));
    const size_t x1 = std::min(a.width(), size_t(std::ceil(rect.origin.x + rect.size.width)));
    const size_t y1 = std::min(a.height(), size_t(std::ceil(rect.origin.y + rect.size.height)));
    const auto* p = static_cast<const uint8_t*>(a.data());
    const auto* q = static_cast<const uint8_t*>(b.data());
    int largest = 0;
    for (size_t y = y0; y < y1; ++y)
        for (size_t i = x0 * 4; i < x1 * 4; ++i) {
            const size_t at = y * a.bytesPerRow() + i;
            largest = std::max(largest, std::abs(int(p[at]) - int(q[at])));
        }
    return largest;
}

class ButtonBadInputDrawing : public documenttest::DocumentTestBase {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(plat::startToolkit()) << "no display";
        DocumentTestBase::SetUp();
        document = documenttest::makeDocument<KXDocumentStoring>();
        document->stack()->setQuorCardSize({ 640, 480 });
        card = plat::objectCast<KXCard>(document->stack()->quorChildAtIndex(0));
        ASSERT_TRUE(card);
    }
    void TearDown() override
    {
        if (document) document->close();
        DocumentTestBase::TearDown();
    }

    static void place(plat::Object* object, plat::Rect frame)
    {
        auto* geometry = plat::query<KXMutableGeometryAttributes>(object);
        ASSERT_TRUE(geometry);
        geometry->setSize(frame.size);
        geometry->setAffineTransform(plat::transformMakeTranslation(frame.origin.x, frame.origin.y));
    }

    plat::Ref<KXButtonObject> systemButton(const char* type, plat::Rect frame, const std::string& title = {})
    {
        plat::Ref<KXButtonObject> button = KXUserObject::defaultObject<KXButtonObject>();
        button->setBackgroundStyle(KXButtonObjectSystemBackgroundStyle);
        if (auto* system = plat::objectCast<KXButtonObjectSystemBackground>(button->background()))
            system->setSystemButtonType(type);
        button->setTitle(title);
        button->setTitleVisible(!title.empty());
        place(button.get(), frame);
        return button;
    }

    plat::Ref<plat::BitmapContext> drawn() { return testsupport::CardRendering(card).draw(); }

    // The card drawn with `object` and without it.
    std::pair<plat::Ref<plat::BitmapContext>, plat::Ref<plat::BitmapContext>> withAndWithout(KXNode* object)
    {
        card->addChild(object);
        auto with = drawn();
        card->removeChild(object);
        auto without = drawn();
        return { with, without };
    }

    plat::Ref<KXDocumentStoring> document;
    KXCard* card = nullptr;
};

} // namespace

TEST_F(ButtonBadInputDrawing, MissingResourcesAndHugeFacesDrawNothingForTheButtonAndTheRestOfTheCard)
{
    plat::AutoreleasePool pool;
    // A face that draws, as a witness that the card is drawn at all.
    auto witness = systemButton(KXRectangleSystemButtonType, { 20, 20, 100, 28 });
    const plat::Rect witnessFrame { 20, 20, 100, 28 };
    auto bare = drawn();
    ASSERT_TRUE(bare);
    card->addChild(witness.get());

    struct Row {
        const char* name;
        std::vector<std::string> hidden; // resources hidden while the row draws
        std::function<plat::Ref<KXButtonObject>()> make;
    };
    const Row rows[] = {
        // The regular face's images are hidden: no face.
        { "missing face images", { "RB_*" },
            [&] {
                return systemButton(KXRegularSystemButtonType, { 200, 100, 100, 28 });
            } },
        // A textured face whose icon names no design: no parts, no face.
        { "missing design", {},
            [&] {
                auto button = systemButton(KXTexturedBackgroundSystemButtonType, { 200, 100, 129, 24 });
                button->setImageMediaUID(KXUID::UID().get());
                return button;
            } },
        // Wider than the tinted bitmap may be (32,768 pixels a side): refused, nothing drawn.
        { "face beyond the bitmap limit", {},
            [&] {
                return systemButton(KXRegularSystemButtonType, { 0, 100, 40000, 20 });
            } },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CoreResourceOverride resources(row.hidden);
        plat::Ref<KXButtonObject> button = row.make();
        ASSERT_TRUE(button);
        auto [with, without] = withAndWithout(button.get());
        ASSERT_TRUE(with && without);
        EXPECT_EQ(differenceIn(*with, *without, { 0, 0, 640, 480 }), 0);
        // The witness is drawn.
        EXPECT_GT(differenceIn(*with, *bare, witnessFrame), 0);
    }
}

TEST_F(ButtonBadInputDrawing, ASquareButtonWithoutItsTemplateAnswersEmptyValuesAndDrawsNothing)
{
    plat::AutoreleasePool pool;
    CoreResourceOverride hidden({ "VisualSquareButton" });
    plat::Ref<KXSystemSquareButton> square = KXUserObject::defaultObject<KXSystemSquareButton>();
    ASSERT_TRUE(square);
    place(square.get(), { 40, 40, 90, 40 });
    square->setTitle("Changed");
    EXPECT_EQ(square->title(), "");
    EXPECT_EQ(square->controlSize(), 0);
    auto [with, without] = withAndWithout(square.get());
    ASSERT_TRUE(with && without);
    EXPECT_EQ(differenceIn(*with, *without, { 0, 0, 640, 480 }), 0);
}

TEST_F(ButtonBadInputDrawing, ControlSizeAndImagePositionOutOfRangeDrawAsTheirNearestMeaning)
{
    plat::AutoreleasePool pool;
    // Stored 7 and 9 draw as the mini size without an image; the values stay as stored.
    auto make = [&](int64_t size, int64_t position) {
        plat::Ref<KXSystemSquareButton> square = KXUserObject::defaultObject<KXSystemSquareButton>();
        place(square.get(), { 40, 40, 90, 40 });
        square->setTitle("Icon");
        auto* data = plat::objectCast<KXSystemSquareButtonData>(square->nodeData());
        data->setControlSize(size);
        data->setImagePosition(position);
        return square;
    };
    auto odd = make(7, 9);
    auto nearest = make(2, 0);
    auto [oddDrawn, blank] = withAndWithout(odd.get());
    auto [nearestDrawn, blankAgain] = withAndWithout(nearest.get());
    ASSERT_TRUE(oddDrawn && nearestDrawn);
    EXPECT_GT(differenceIn(*oddDrawn, *blank, { 40, 40, 90, 40 }), 0);
    EXPECT_LE(differenceIn(*oddDrawn, *nearestDrawn, { 0, 0, 640, 480 }), 1);
    auto* data = plat::objectCast<KXSystemSquareButtonData>(odd->nodeData());
    EXPECT_EQ(data->controlSize(), 7);
    EXPECT_EQ(data->imagePosition(), 9);
}

TEST_F(ButtonBadInputDrawing, StoredSystemFaceSizesThatAreNotFiniteAreRefused)
{
    plat::AutoreleasePool pool;
    const EXCodingContext* context = EXCodingContext::defaultCodingContext();
    auto system = plat::make<KXButtonObjectSystemBackground>();
    system->setSystemButtonType(KXRegularSystemButtonType);
    system->setSize({ 80, 24 });
    const plat::Value stored = extraDictionaryRepresentationWithCodingContext(system.get(), context);
    ASSERT_TRUE(stored.isDictionary());
    // NaN, and a size that overflows the stored floats: the default (zero) size stays.
    for (const char* text : { "{nan, 5}", "{1e39, 1e39}", "{5, inf}" }) {
        SCOPED_TRACE(text);
        plat::Dictionary d = stored.asDictionary();
        d.set("sizeAsString", plat::Value(text));
        plat::Ref<plat::Object> object = objectWithExtraDictionary(plat::Object::classObject(), plat::Value(d));
        auto* read = plat::objectCast<KXButtonObjectSystemBackground>(object.get());
        ASSERT_TRUE(read);
        EXPECT_EQ(read->size(), plat::Size());
    }
}
