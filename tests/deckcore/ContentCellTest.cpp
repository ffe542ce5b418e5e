// The button's content cell: where the title and icon go in the button (centred, held inside a
// system face's inner rectangle, clipped to an invisible shape, left out when the content overlaps
// the background), and that every change of the icon or the title reaches the cell: after the
// change the layer draws what a fresh layer draws.
#include "basekit/foundation/NSEProtocolSet.h"
#include "deckcore/buttons/KXButtonObject.h"
#include "deckcore/buttons/KXButtonObjectBackground.h"
#include "deckcore/buttons/KXButtonObjectData.h"
#include "deckcore/buttons/KXContentCellRenderLayer.h"
#include "deckcore/controls/KXSystemViewRenderLayers.h"
#include "deckcore/document/KXDocument.h"
#include "deckcore/node/KXAttributeNotification.h"
#include "deckcore/node/KXGeometryAttributes.h"
#include "deckcore/render/KXVisualizationAuxiliaryViews.h"
#include "platform/foundation/UndoManager.h"
#include "platform/graphics/BezierPath.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/graphics/Geometry.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/text/Font.h"
#include "platform/text/ParagraphStyle.h"
#include "platform/ui/ScreenMetrics.h"
#include "tests/support/PangoReference.h"
#include "tests/support/PixelAgreement.h"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

namespace {

void post(KXNode* node, uint32_t change, const plat::Protocol& attribute)
{
    const plat::Protocol* attributes[] = { &attribute };
    auto set = plat::make<NSEProtocolSet>(NSEProtocolArray(attributes, 1));
    node->notifyChangeOfAttributeSetWithUserInfo(change, set.get());
}

// A button whose icon, title text, icon position and player highlight are the test's: the parts
// the button takes from the square button and the text interfaces. Each setter announces its
// attribute as the button does.
class ContentCellTestButton : public KXButtonObject {
    QUOR_OBJECT(ContentCellTestButton, KXButtonObject)
public:
    ContentCellTestButton() = default;

    plat::PlatformImage* icon() override { return icon_.get(); }
    void setIcon(plat::PlatformImage* icon) override
    {
        change(KXButtonObjectIconAttribute::protocol(), [&] { icon_ = icon; });
    }
    int64_t iconPosition() override { return position_; }
    void setIconPosition(int64_t position) override
    {
        change(KXButtonObjectIconPositionAttribute::protocol(), [&] { position_ = position; });
    }
    int64_t visualIconPosition() override
    {
        if (!isIconVisible()) return 0;
        return isTitleVisible() ? position_ : 1;
    }
    void setTestTitle(const std::string& title)
    {
        change(KXTitleAttribute::protocol(), [&] { title_ = title; });
    }
    // The title in DejaVu Sans 14, in the title colour, underlined when set so.
    plat::Ref<plat::AttributedString> quorText() override
    {
        plat::Dictionary attributes;
        attributes.set(plat::FontAttributeName, plat::Value(plat::Font::createWithName("DejaVuSans", 14)));
        attributes.set(plat::ForegroundColorAttributeName, plat::Value(titleColor()));
        if (isQuorUnderlined()) attributes.set(plat::UnderlineStyleAttributeName, plat::Value(int64_t(1)));
        return plat::AttributedString::createWithUTF8(title_, attributes);
    }
    bool isQuorHighlightedInInteractiveMode() override { return pressed_; }
    void setQuorHighlightedInInteractiveMode(bool pressed) override
    {
        change(KXSystemButtonInteractiveHighlightAttribute::protocol(), [&] { pressed_ = pressed; });
    }

protected:
    ~ContentCellTestButton() override = default;

private:
    template <class F> void change(const plat::Protocol& attribute, F&& body)
    {
        post(this, KXAttributeWillChange, attribute);
        body();
        post(this, KXAttributeDidChange, attribute);
    }

    plat::Ref<plat::PlatformImage> icon_;
    std::string title_;
    int64_t position_ = plat::ButtonCellImageLeft;
    bool pressed_ = false;
};

// A system background whose textured design asks for 20 points of extra title width.
class WideTitleSpaceBackground : public KXButtonObjectSystemBackground {
    QUOR_OBJECT(WideTitleSpaceBackground, KXButtonObjectSystemBackground)
public:
    explicit WideTitleSpaceBackground(KXButtonObjectData* owner = nullptr)
        : KXButtonObjectSystemBackground(owner)
    {
    }
    double additionalHorizontalTitleSpace() override { return 20; }

protected:
    ~WideTitleSpaceBackground() override = default;
};

plat::Ref<plat::PlatformImage> solidImage(plat::Size size, double r, double g, double b)
{
    auto image = plat::PlatformImage::create(size);
    if (image->lockFocus()) {
        image->focusContext()->setRGBFillColor(r, g, b, 1);
        image->focusContext()->fillRect({ 0, 0, size.width, size.height });
        image->unlockFocus();
    }
    return image;
}

class ContentCell : public ::testing::Test {
protected:
    void SetUp() override
    {
        document->undoManager()->setGroupsByEvent(false);
        document->undoManager()->beginUndoGrouping();
        button->setSupport(document.get());
    }
    void TearDown() override
    {
        button->setSupport(nullptr);
        document->undoManager()->endUndoGrouping();
    }

    KXButtonObjectData* data() { return button->buttonObjectData(); }
    KXButtonObjectShapeBackground* shape()
    {
        return plat::objectCast<KXButtonObjectShapeBackground>(
            data()->backgroundStyleToBackroundDictionary()[KXButtonObjectShapeBackgroundStyle].asObject());
    }
    KXButtonObjectSystemBackground* system()
    {
        return plat::objectCast<KXButtonObjectSystemBackground>(
            data()->backgroundStyleToBackroundDictionary()[KXButtonObjectSystemBackgroundStyle].asObject());
    }
    // A system-style button of 120 × 30.
    void makeSystemButton(const char* type = KXRegularSystemButtonType)
    {
        button->setBackgroundStyle(KXButtonObjectSystemBackgroundStyle);
        system()->setSystemButtonType(type);
        button->setSize({ 120, 30 });
    }
    // A shape-style button over a 120 × 30 rectangle.
    void makeShapeButton(const char* type)
    {
        button->setBackgroundStyle(KXButtonObjectShapeBackgroundStyle);
        shape()->setShapeButtonType(type);
        shape()->setBorderPath(plat::BezierPath::bezierPathWithRect({ 0, 0, 120, 30 }).get());
    }
    // Only the icon shows, so the cell is exactly the icon's size.
    void showIconOnly(plat::Size size)
    {
        button->setTitleVisible(false);
        button->setIconVisible(true);
        button->setIcon(solidImage(size, 1, 0, 0).get());
    }
    plat::Ref<KXContentCellRenderLayer> layer() { return KXContentCellRenderLayer::make(button.get()); }

    // The layer's content as the view draws it, in an image of the button's size (y down).
    static std::vector<uint8_t> drawing(KXContentCellRenderLayer* layer)
    {
        constexpr size_t w = 120, h = 30;
        auto context
            = plat::BitmapContext::create(nullptr, w, h, 8, 0, plat::ColorSpace::sRGB(), plat::BitmapInfo::Native);
        context->clearRect({ 0, 0, double(w), double(h) });
        plat::Rect source, destination;
        if (layer->KXContentCellRenderLayer_prepareContentCellVisualizationViewToDrawRegion(
                KXRegion::regionWithRect({ 0, 0, double(w), double(h) }).get(), &source, &destination)) {
            context->translateCTM(0, double(h));
            context->scaleCTM(1, -1);
            KXDrawViewHierarchyInRect(*layer->contentCellVisualizationView(), *context, destination);
        }
        const auto* bytes = static_cast<const uint8_t*>(context->data());
        return { bytes, bytes + context->bytesPerRow() * h };
    }
    static bool inked(const std::vector<uint8_t>& pixels)
    {
        return std::any_of(pixels.begin(), pixels.end(), [](uint8_t b) { return b != 0; });
    }

    plat::AutoreleasePool pool;
    plat::Ref<KXDocument> document = plat::make<KXDocument>();
    plat::Ref<ContentCellTestButton> button = KXNode::node<ContentCellTestButton>();
};

} // namespace

QUOR_DEFINE_CLASS(ContentCellTestButton, "ContentCellTestButton",
    [](plat::Class& c) { c.setFactory([]() -> plat::Object* { return new ContentCellTestButton(); }); })
QUOR_DEFINE_CLASS(WideTitleSpaceBackground, "ContentCellTestWideTitleSpaceBackground",
    [](plat::Class& c) { c.setFactory([]() -> plat::Object* { return new WideTitleSpaceBackground(); }); })

TEST_F(ContentCell, IsMadeOnlyForAButton)
{
    EXPECT_TRUE(layer());
    EXPECT_FALSE(KXContentCellRenderLayer::make(nullptr));
    EXPECT_FALSE(KXContentCellRenderLayer::make(plat::make<KXDocument>().get()));
}

TEST_F(ContentCell, PlacesTheCellCentredInTheButton)
{
    struct Case {
        const char* name;
        std::function<void()> setUp;
        plat::Size icon;
        plat::Rect destination;
        plat::Point cellOrigin;
    };
    const std::vector<Case> cases {
        // 120 × 30 with a 60 × 18 cell: at (30, 6), inside the inner rectangle of the face.
        { "regular", [&] { makeSystemButton(); }, { 60, 18 }, { 30, 6, 60, 18 }, { 0, 0 } },
        { "lasso", [&] { makeShapeButton(KXLassoAreaShapeButtonType); }, { 60, 18 }, { 30, 6, 60, 18 }, { 0, 0 } },
        // Content larger than the button: a face keeps it 4 points from each side and 1 from top
        // and bottom; the cell keeps its centred place, the view shows the part inside.
        { "regular, wide", [&] { makeSystemButton(); }, { 200, 40 }, { 4, 1, 112, 28 }, { -44, -6 } },
        // An invisible button shows the part inside its frame, a lasso button all of it.
        { "invisible, wide", [&] { makeShapeButton(KXInvisibleShapeButtonType); }, { 200, 40 }, { 0, 0, 120, 30 },
            { -40, -5 } },
        { "lasso, wide", [&] { makeShapeButton(KXLassoAreaShapeButtonType); }, { 200, 40 }, { -40, -5, 200, 40 },
            { 0, 0 } },
        // Odd halves are rounded down to whole points.
        { "lasso, odd", [&] { makeShapeButton(KXLassoAreaShapeButtonType); }, { 61, 19 }, { 29, 5, 61, 19 }, { 0, 0 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.setUp();
        showIconOnly(c.icon);
        auto content = layer();
        ASSERT_TRUE(content);
        plat::Rect cellFrame;
        EXPECT_EQ(content->KXContentCellRenderLayer_viewDestinationRectAndContentCellFrame(&cellFrame), c.destination);
        EXPECT_EQ(content->contentCellSize(), c.icon);
        EXPECT_EQ(cellFrame, plat::Rect(c.cellOrigin, c.icon));
        EXPECT_EQ(content->boundingRegion()->boundingRect(), c.destination);
    }
}

TEST_F(ContentCell, TexturedFaceNarrowsTheContentByItsTitleSpace)
{
    auto wide = plat::make<WideTitleSpaceBackground>();
    plat::Dictionary backgrounds = data()->backgroundStyleToBackroundDictionary();
    backgrounds.set(KXButtonObjectSystemBackgroundStyle, plat::Value(wide));
    data()->setBackgroundStyleToBackroundDictionary(backgrounds);
    makeSystemButton(KXTexturedBackgroundSystemButtonType);
    showIconOnly({ 200, 40 });
    auto content = layer();
    ASSERT_TRUE(content);
    // 20 + 8 narrower (14 a side), 2 shorter (1 at each end).
    plat::Rect cellFrame;
    EXPECT_EQ(content->KXContentCellRenderLayer_viewDestinationRectAndContentCellFrame(&cellFrame),
        plat::Rect(14, 1, 92, 28));
    EXPECT_EQ(cellFrame, plat::Rect(-54, -6, 200, 40));
    // Another face of the same background keeps the plain margins.
    system()->setSystemButtonType(KXRegularSystemButtonType);
    EXPECT_EQ(
        content->KXContentCellRenderLayer_viewDestinationRectAndContentCellFrame(nullptr), plat::Rect(4, 1, 112, 28));
}

TEST_F(ContentCell, DrawsNothingWhenOverlappingOrHidden)
{
    makeShapeButton(KXLassoAreaShapeButtonType);
    showIconOnly({ 60, 18 });
    auto content = layer();
    ASSERT_TRUE(inked(drawing(content.get())));

    button->setContentOverlapsBackground(true);
    EXPECT_EQ(content->KXContentCellRenderLayer_viewDestinationRectAndContentCellFrame(nullptr), plat::Rect());
    EXPECT_TRUE(content->boundingRegion()->isEmpty());
    EXPECT_FALSE(inked(drawing(content.get())));
    button->setContentOverlapsBackground(false);

    button->setHiddenInEditor(true);
    EXPECT_TRUE(content->isEmpty());
    EXPECT_TRUE(content->boundingRegion()->isEmpty());
    EXPECT_FALSE(inked(drawing(content.get())));
    button->setHiddenInEditor(false);
    EXPECT_FALSE(content->isEmpty());
    EXPECT_TRUE(inked(drawing(content.get())));
}

// The icon's visibility and position used to leave the cell as it was: the old icon stayed.
TEST_F(ContentCell, IconChangesReachTheCell)
{
    makeShapeButton(KXLassoAreaShapeButtonType);
    button->setTestTitle("Go");
    button->setTitleVisible(true);
    button->setIconVisible(true);
    button->setIcon(solidImage({ 16, 16 }, 0, 0, 1).get());
    auto content = layer();
    std::vector<uint8_t> before = drawing(content.get());
    ASSERT_TRUE(inked(before));
    plat::Ref<plat::AttributedString> title(content->contentCell()->attributedTitle());
    ASSERT_FALSE(content->boundingRegion()->isEmpty());

    struct Case {
        const char* name;
        std::function<void()> change;
    };
    const std::vector<Case> cases {
        { "moved right", [&] { button->setIconPosition(plat::ButtonCellImageRight); } },
        { "hidden", [&] { button->setIconVisible(false); } },
        { "shown above",
            [&] {
                button->setIconPosition(plat::ButtonCellImageAbove);
                button->setIconVisible(true);
            } },
        { "another icon",
            [&] {
                button->setIcon(solidImage({ 10, 24 }, 0, 1, 0).get());
            } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.change();
        std::vector<uint8_t> after = drawing(content.get());
        EXPECT_TRUE(after == drawing(layer().get())) << "differs from a fresh layer's drawing";
        EXPECT_TRUE(after != before) << "the change shows";
        before = after;
        // Only the icon changed: the title was not rebuilt.
        EXPECT_EQ(content->contentCell()->attributedTitle(), title.get());
        // The content's new extent is announced.
        EXPECT_EQ(content->boundingRegion()->boundingRect(),
            content->KXContentCellRenderLayer_viewDestinationRectAndContentCellFrame(nullptr));
    }
}

// The title's colour and style used to leave the cell with the old title.
TEST_F(ContentCell, TitleChangesReachTheCell)
{
    makeShapeButton(KXLassoAreaShapeButtonType);
    button->setTestTitle("Play");
    button->setTitleVisible(true);
    auto content = layer();
    std::vector<uint8_t> before = drawing(content.get());
    ASSERT_TRUE(inked(before));

    struct Case {
        const char* name;
        std::function<void()> change;
    };
    const std::vector<Case> cases {
        { "text", [&] { button->setTestTitle("Stop"); } },
        { "colour", [&] { button->setTitleColor(plat::Color::createSRGB(0.9, 0.1, 0.1).get()); } },
        { "underline", [&] { button->setQuorUnderlined(true); } },
        { "hidden", [&] { button->setTitleVisible(false); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.change();
        std::vector<uint8_t> after = drawing(content.get());
        EXPECT_TRUE(after == drawing(layer().get())) << "differs from a fresh layer's drawing";
        EXPECT_TRUE(after != before) << "the change shows";
        before = after;
    }
}

TEST_F(ContentCell, PressedShapeTitleTakesTheTintOrWhite)
{
    auto colourOfTitle = [](KXContentCellRenderLayer* content) -> plat::Ref<plat::Color> {
        content->KXContentCellRenderLayer_validateContentCell();
        plat::AttributedString* title = content->contentCell()->attributedTitle();
        if (!title || title->length() == 0) return {};
        return plat::Ref<plat::Color>(
            title->attributesAtIndex(0)[plat::ForegroundColorAttributeName].asObject<plat::Color>());
    };
    button->setTestTitle("Go");
    button->setTitleVisible(true);
    button->setHasHighlight(true);
    auto black = plat::Color::createSRGB(0, 0, 0);
    auto tint = plat::Color::createSRGB(0.2, 0.4, 0.6);
    button->setTitleColor(black.get());

    // A pressed new-style system button keeps its title colour.
    makeSystemButton();
    system()->setTintColor(tint.get());
    auto content = layer();
    button->setQuorHighlightedInInteractiveMode(true);
    EXPECT_TRUE(content->isButtonHighlighted());
    EXPECT_TRUE(colourOfTitle(content.get())->isEqual(black.get()));

    // A pressed shape button: the system background's tint, white while the tint is ignored.
    makeShapeButton(KXLassoAreaShapeButtonType);
    EXPECT_TRUE(colourOfTitle(content.get())->isEqual(tint.get()));
    system()->setIgnoreTintColor(true);
    button->setTestTitle("Go");
    EXPECT_TRUE(colourOfTitle(content.get())->isEqual(plat::Color::createSRGB(1, 1, 1).get()));

    // Released: its own colour again.
    button->setQuorHighlightedInInteractiveMode(false);
    EXPECT_FALSE(content->isButtonHighlighted());
    EXPECT_TRUE(colourOfTitle(content.get())->isEqual(black.get()));
}

// The title's glyphs go through the layout manager in a container 16 points wider than the title
// rectangle, drawn 8 points to the left: Pango's layout of the same container, drawn by Cairo.
TEST(ContentCellTitle, GlyphsAreTheLayoutManagersInTheWidenedContainer)
{
    plat::AutoreleasePool pool;
    plat::Dictionary attributes;
    attributes.set(plat::FontAttributeName, plat::Value(plat::Font::createWithName("DejaVuSans", 15)));
    attributes.set(plat::ForegroundColorAttributeName, plat::Value(plat::Color::createSRGB(0.1, 0.2, 0.7)));
    auto paragraph = plat::MutableParagraphStyle::createWithStyle(*plat::ParagraphStyle::defaultParagraphStyle());
    paragraph->setAlignment(plat::TextAlignmentCenter);
    attributes.set(plat::ParagraphStyleAttributeName, plat::Value(paragraph->copyObject()));
    auto title = plat::AttributedString::createWithUTF8("Play it", attributes);
    const plat::Rect rect { 10.25, 6.5, 90, 22 };

    auto flippedWhite = [] {
        auto context
            = plat::BitmapContext::create(nullptr, 120, 40, 8, 0, plat::ColorSpace::sRGB(), plat::BitmapInfo::Native);
        context->setRGBFillColor(1, 1, 1, 1);
        context->fillRect({ 0, 0, 120, 40 });
        context->translateCTM(0, 40);
        context->scaleCTM(1, -1);
        return context;
    };
    auto pixels = [](const plat::BitmapContext& context) {
        const auto* bytes = static_cast<const uint8_t*>(context.data());
        return std::vector<uint8_t>(bytes, bytes + context.bytesPerRow() * context.height());
    };
    auto ours = flippedWhite();
    auto cell = plat::make<KXContentCellRenderLayer_ButtonCell>();
    auto view = KXCellVisualizationView::create({ 0, 0, 120, 40 });
    view->setQuorFlipped(true);
    {
        plat::CurrentGraphicsContextScope scope(ours.get());
        plat::setCurrentGraphicsContextFlipped(true);
        EXPECT_EQ(cell->drawTitleWithFrameInView(title.get(), rect, view.get()), rect);
    }
    auto theirs = flippedWhite();
    quortest::drawPangoReference(*theirs, *title, rect.size.width + 16, { rect.origin.x - 8, rect.origin.y });

    const std::vector<uint8_t> a = pixels(*ours), b = pixels(*theirs);
    const quortest::PixelAgreement agreement = quortest::comparePixels(a, b);
    EXPECT_GT(agreement.inkedPixels, 100u);
    EXPECT_LE(agreement.largestDifference, 64) << agreement.describe();
    EXPECT_NEAR(agreement.inkRatio, 1, 0.01) << agreement.describe();
    // Coverage masks may land one level (17) off Cairo's along horizontal edges; beyond that at
    // most 1 inked pixel in 1,000.
    uint64_t farApart = 0;
    for (size_t i = 0; i < a.size(); i += 4) {
        int largest = 0;
        for (int c = 0; c < 4; ++c) largest = std::max(largest, std::abs(int(a[i + c]) - int(b[i + c])));
        farApart += largest > 17;
    }
    EXPECT_LE(farApart * 1000, agreement.inkedPixels) << agreement.describe();
}

// An unforced cache is refused when the content at the whole-number scale factors would not fit
// the screen's cache area; the factors come from the lengths of the transform's columns, so a
// turned or mirrored view is judged at its true scale.
TEST_F(ContentCell, CachesAreJudgedAtTheTransformsTrueScale)
{
    // One 100 × 100 screen for this test; the one before and its kept area come back after it.
    struct OneSmallScreen {
        plat::ScreenMetricsProvider previous = plat::screenMetricsProvider();
        OneSmallScreen()
        {
            plat::setScreenMetricsProvider([] { return plat::ScreenMetrics { { { 0, 0, 100, 100 } }, 1 }; });
            KXGenericRenderLayer::resetMaxBitmapCacheArea();
        }
        ~OneSmallScreen()
        {
            plat::setScreenMetricsProvider(previous);
            KXGenericRenderLayer::resetMaxBitmapCacheArea();
        }
    } screen;
    ASSERT_FLOAT_EQ(KXGenericRenderLayer::maxBitmapCacheArea(), 12100.0f);

    makeShapeButton(KXLassoAreaShapeButtonType);
    showIconOnly({ 60, 18 });
    auto content = layer();
    auto whole = KXRegion::regionWithRect({ 0, 0, 120, 30 });
    struct Case {
        const char* name;
        plat::AffineTransform transform;
        bool caches;
    };
    // 1.6 → 2: 120 × 36; 3.0 → 3: 180 × 54 (9,720); 3.3 → 4: 240 × 72 (17,280) is too large.
    const std::vector<Case> cases {
        { "1.6", { 1.6, 0, 0, 1.6, 0, 0 }, true },
        { "1.6, quarter turn", { 0, 1.6, -1.6, 0, 0, 0 }, true },
        { "3.0, half turn", { -3, 0, 0, -3, 0, 0 }, true },
        { "3.3, quarter turn", { 0, 3.3, -3.3, 0, 0, 0 }, false },
        { "3.3, flipped", { 3.3, 0, 0, -3.3, 0, 0 }, false },
        { "degenerate", { 0, 0, 0, 0, 0, 0 }, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(content->cacheRenderingInRegionWithAffineTransform(
                      whole.get(), c.transform, 1, nullptr, nullptr, false, false, nullptr),
            c.caches);
    }
    // Nothing to draw, nothing to cache.
    button->setHiddenInEditor(true);
    EXPECT_FALSE(content->cacheRenderingInRegionWithAffineTransform(
        whole.get(), { 1, 0, 0, 1, 0, 0 }, 1, nullptr, nullptr, false, false, nullptr));
}
