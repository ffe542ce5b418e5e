// The face of a system-style button: which view and image set each kind uses, how it is set up
// for the tint and the pressed state, the gray level that takes the tint, and the editor's
// hidden buttons.
#include "deckcore/buttons/KXBackgroundCellRenderLayer.h"
#include "deckcore/buttons/KXButtonObject.h"
#include "deckcore/buttons/KXButtonObjectBackground.h"
#include "deckcore/buttons/KXButtonObjectData.h"
#include "deckcore/buttons/KXControlRectangularBackgroundRenderer.h"
#include "deckcore/buttons/KXCustomButton.h"
#include "deckcore/buttons/KXCustomButtonsSharedProvider.h"
#include "deckcore/buttons/KXOldstyleButtonBackgroundView.h"
#include "deckcore/document/KXDocument.h"
#include "deckcore/media/KXNewMedia.h"
#include "deckcore/node/KXAttributeNotification.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/ColorSpace.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/graphics/GrayColorize.h"
#include "platform/runtime/AutoreleasePool.h"
#include "tests/support/ControlTintOverride.h"
#include "tests/support/NativeCanvas.h"

#include <cmath>
#include <gtest/gtest.h>

// A button whose two highlights the test sets directly.
class BackgroundCellTestButton : public KXButtonObject {
    QUOR_OBJECT(BackgroundCellTestButton, KXButtonObject)
public:
    // Counts only on a button that has its highlight on and is not drop-off only.
    bool pressed = false;
    // Counts on a drop-off only button as well, which makes it the simpler switch for tests of the
    // pressed look.
    bool specialAccess = false;
    bool isQuorHighlightedInInteractiveMode() override { return pressed; }
    bool isSpecialAccessHighlightActive() override { return specialAccess; }

protected:
    // Protected, so that the button is released through its references and can't be deleted
    // directly or placed on the stack.
    ~BackgroundCellTestButton() override = default;
};
QUOR_DEFINE_CLASS(BackgroundCellTestButton, "BackgroundCellTestButton")

namespace {

// Keeps one system-style button of 120 by 30 in a document, and a render layer that plan() creates
// when first needed. Tests that call the layer directly must call plan() before that.
class BackgroundCell : public ::testing::Test {
protected:
    void SetUp() override
    {
        // No run loop turn closes a group here, so grouping is done by hand.
        document->undoManager()->setGroupsByEvent(false);
        // The setters register undo steps: one group for the whole test.
        document->undoManager()->beginUndoGrouping();
        button->setSupport(document.get());
        button->setBackgroundStyle(KXButtonObjectSystemBackgroundStyle);
        button->setSize({ 120, 30 });
    }
    void TearDown() override
    {
        // The layer was made from the button, so it goes first, while the button still has its
        // document. The undo group is closed before the button is detached.
        layer = nullptr;
        document->undoManager()->endUndoGrouping();
        button->setSupport(nullptr);
    }
    // Fetches the settings of the system style from the button's dictionary of backgrounds by
    // style. The cast gives null if there is no such object under that key.
    KXButtonObjectSystemBackground* system()
    {
        return plat::objectCast<KXButtonObjectSystemBackground>(
            button->buttonObjectData()
                ->backgroundStyleToBackroundDictionary()[KXButtonObjectSystemBackgroundStyle]
                .asObject());
    }
    KXBackgroundCellRenderLayer::FacePlan plan(const char* type)
    {
        system()->setSystemButtonType(type);
        // The layer is made once and kept, so a second plan() in a test also checks that nothing
        // of the previous kind is left behind.
        if (!layer) layer = KXBackgroundCellRenderLayer::make(button.get());
        return layer->prepareFace();
    }
    static std::vector<double> rgba(const plat::Color* color)
    {
        // A missing colour becomes an empty list, which expectColour reports as a wrong size
        // instead of reading through null.
        if (!color) return {};
        const plat::RGBA c = color->rgba();
        return { c.red, c.green, c.blue, c.alpha };
    }

    plat::AutoreleasePool pool;
    plat::Ref<KXDocument> document = plat::make<KXDocument>();
    plat::Ref<BackgroundCellTestButton> button = KXNode::node<BackgroundCellTestButton>();
    plat::Ref<KXBackgroundCellRenderLayer> layer;
};

void expectColour(const std::vector<double>& actual, const std::vector<double>& expected)
{
    // Ends this helper on a wrong size, before the loop could read past the end; the calling test
    // goes on.
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i) EXPECT_NEAR(actual[i], expected[i], 1e-4) << "component " << i;
}

TEST(BackgroundCellGray, TintWhitenessGivesTheGrayLevelThatTakesTheTint)
{
    struct Case {
        double whiteness, gray;
    } const cases[] = { { 0.2, 0.68 }, { 0.9, 0.74 }, { 0.5, 0.5 }, { 0.0, 0.8 }, { 1.0, 0.8 }, { NAN, 0.5 } };
    for (const Case& c : cases)
        EXPECT_NEAR(KXBackgroundCellRenderLayer::grayLevelForTintWhiteness(c.whiteness), c.gray, 1e-12) << c.whiteness;

    // A face pixel at that gray level becomes the tint; black and white stay.
    testsupport::NativeCanvas canvas(3, 1);
    const double n = KXBackgroundCellRenderLayer::grayLevelForTintWhiteness(0.2);
    // 0.68 × 255 is 173.4, which rounds to 173, so the pixel lies slightly beside the exact level.
    const uint8_t level = uint8_t(std::lround(n * 255));
    canvas.px = { 0xff000000u, 0xff000000u | level << 16 | level << 8 | level, 0xffffffffu };
    ASSERT_TRUE(plat::colorizeByMappingGray(*canvas.ctx, n, *plat::Color::createDeviceRGB(0.8, 0.1, 0.2, 1)));
    EXPECT_EQ(canvas.px[0], 0xff000000u);
    // The tolerance of 2 allows for that rounded pixel level as well as for the rounding of the
    // result.
    EXPECT_NEAR(double((canvas.px[1] >> 16) & 0xff), 0.8 * 255, 2);
    EXPECT_NEAR(double((canvas.px[1] >> 8) & 0xff), 0.1 * 255, 2);
    EXPECT_NEAR(double(canvas.px[1] & 0xff), 0.2 * 255, 2);
    EXPECT_EQ(canvas.px[2], 0xffffffffu);
}

TEST_F(BackgroundCell, EachKindDrawsItsImageSetThroughTheTexturedView)
{
    // Regular draws the drop-shadow set, drop-shadow rectangle the rectangle set; the regular set
    // is reached only by asking for it.
    struct Case {
        const char* type;
        const char* firstImage;
    } const cases[] = { { KXRegularSystemButtonType, "RB_Left_Top" }, { KXDefaultSystemButtonType, "BB_Left_Top" },
        { KXDropShadowRectangleSystemButtonType, "SB_Left_Top" } };
    for (const Case& c : cases) {
        const auto face = plan(c.type);
        auto* view = plat::objectCast<KXTexturedView>(face.view);
        ASSERT_TRUE(view) << c.type;
        EXPECT_EQ(view->frame(), plat::Rect(0, 0, 120, 30));
        EXPECT_TRUE(view->scalesTexturesToFit());
        // An assertion, since the names of parts 0 and 8 are read right after it. The nine parts
        // run from Left_Top at 0 through Center_Center at 4 to Right_Bottom at 8.
        for (int part = 0; part < 9; ++part) ASSERT_TRUE(view->imageForType(part)) << c.type << " part " << part;
        EXPECT_EQ(view->imageForType(0)->name(), c.firstImage) << c.type;
        // The first three characters are the prefix of the set: "RB_Left_Top" gives
        // "RB_Right_Bottom".
        EXPECT_EQ(view->imageForType(8)->name(), std::string(c.firstImage, 3) + "Right_Bottom");
    }
    auto view = KXTexturedView::create({});
    // Asked directly, the regular type gives the GB set, whereas prepareFace() above gave the RB
    // set for the same type.
    layer->setUpResourcesForViewForButtonType(view.get(), KXRegularSystemButtonType);
    ASSERT_TRUE(view->imageForType(4));
    EXPECT_EQ(view->imageForType(4)->name(), "GB_Center_Center");
    // Other kinds set nothing.
    auto untouched = KXTexturedView::create({});
    layer->setUpResourcesForViewForButtonType(untouched.get(), KXRoundedOldstyleButtonType);
    EXPECT_FALSE(untouched->imageForType(0));
}

TEST_F(BackgroundCell, TintedKindsMapTheirGrayOntoTheTintOrThePressedColour)
{
    system()->setTintColor(plat::Color::createDeviceRGB(1, 0, 0, 1).get());
    auto face = plan(KXRegularSystemButtonType);
    // Not direct means that the images go through the gray mapping, with the tint as the colour
    // for grayLevel.
    EXPECT_FALSE(face.direct);
    expectColour(rgba(face.mappedColor.get()), { 1, 0, 0, 1 });
    double white = 0;
    {
        // The whiteness comes from the same red converted to device gray, so the check doesn't
        // depend on a written-out conversion result.
        auto gray = plat::Color::createDeviceRGB(1, 0, 0, 1)->convertedTo(plat::ColorSpace::deviceGray());
        white = gray->components()[0];
    }
    EXPECT_NEAR(face.grayLevel, KXBackgroundCellRenderLayer::grayLevelForTintWhiteness(white), 1e-12);

    button->specialAccess = true;
    {
        // The override lasts until the end of the block, so the two control tints don't mix.
        ControlTintOverride blue(plat::ControlTintBlue);
        face = layer->prepareFace();
        EXPECT_TRUE(face.highlighted);
        EXPECT_NEAR(face.grayLevel, 0.702055, 1e-12);
        // While pressed, the face takes the colour of the control tint in place of the red tint
        // set on the button.
        expectColour(rgba(face.mappedColor.get()), { 0.45139, 0.707755, 0.927602, 1 });
    }
    {
        ControlTintOverride graphite(plat::ControlTintGraphite);
        face = layer->prepareFace();
        // The gray level changes with the control tint too: 0.85 for graphite against 0.702055 for
        // blue.
        EXPECT_NEAR(face.grayLevel, 0.85, 1e-12);
        expectColour(rgba(face.mappedColor.get()), rgba(plat::colorForControlTint(plat::ControlTintGraphite).get()));
    }

    // With the tint ignored the images are drawn as they are; a pressed textured face is
    // darkened instead.
    system()->setIgnoreTintColor(true);
    face = layer->prepareFace();
    EXPECT_TRUE(face.direct);
    // The button is still pressed here, so this shows that darkening is kept for the textured
    // kind.
    EXPECT_FALSE(face.darkensTexture);
    face = plan(KXTexturedBackgroundSystemButtonType);
    EXPECT_TRUE(face.direct);
    EXPECT_TRUE(face.darkensTexture);
}

TEST_F(BackgroundCell, PressedRectangleFaceIsFilledWithTheTintsHighlightColour)
{
    // Draws the view into a bitmap of its own size and reads the middle pixel, well away from the
    // border.
    auto drawnCentre = [](plat::View* view) {
        testsupport::NativeCanvas canvas(120, 30);
        plat::CurrentGraphicsContextScope scope(canvas.ctx.get());
        view->drawRect(view->bounds());
        return canvas.at(60, 15);
    };
    // Packs a colour the way the canvas stores it, opaque with red in the high colour byte. The
    // blue fill gives 115, 180 and 237, or 0xff73b4ed.
    const auto word = [](double r, double g, double b) {
        return 0xff000000u | uint32_t(std::lround(r * 255)) << 16 | uint32_t(std::lround(g * 255)) << 8
            | uint32_t(std::lround(b * 255));
    };
    button->specialAccess = true;
    struct Case {
        plat::ControlTint tint;
        std::vector<double> fill;
    } const cases[] = { { plat::ControlTintBlue, { 0.45139, 0.707755, 0.927602, 1 } },
        { plat::ControlTintGraphite, { 0.569, 0.592, 0.624, 1 } } };
    for (const Case& c : cases) {
        ControlTintOverride tint(c.tint);
        auto face = plan(KXRectangleSystemButtonType);
        auto* view = plat::objectCast<KXOldstyleButtonBackgroundView>(face.view);
        ASSERT_TRUE(view);
        // Direct here means that the view fills itself with the final colour and no gray mapping
        // follows.
        EXPECT_TRUE(face.direct);
        expectColour(rgba(view->tintColor().get()), c.fill);
        const uint32_t centre = drawnCentre(view);
        const uint32_t expected = word(c.fill[0], c.fill[1], c.fill[2]);
        // Compares blue, green and red one by one, since a rounding difference of 1 in one channel
        // would make the whole words unequal.
        for (int shift : { 0, 8, 16 })
            EXPECT_NEAR(double((centre >> shift) & 0xff), double((expected >> shift) & 0xff), 1) << c.tint;
    }

    // Not pressed: the tint, bordered in dark gray; a tint darker than that gray borders in itself.
    button->specialAccess = false;
    system()->setTintColor(plat::Color::createDeviceGray(0.9, 1).get());
    auto face = layer->prepareFace();
    auto* view = plat::objectCast<KXOldstyleButtonBackgroundView>(face.view);
    // The tint of 0.9 is lighter than the border gray of one third, so the gray is used.
    expectColour(rgba(view->borderColor().get()), rgba(plat::Color::createDeviceGray(1.0 / 3.0, 1).get()));
    system()->setTintColor(plat::Color::black().get());
    face = layer->prepareFace();
    // Black is darker than one third, so the border takes the tint. The view pointer from before
    // is still good because the layer reuses its view.
    expectColour(rgba(view->borderColor().get()), { 0, 0, 0, 1 });
}

TEST_F(BackgroundCell, SpecialAccessShowsOnDropOffOnlyButtonsAndInteractiveHighlightDoesNot)
{
    button->setHasHighlight(true);
    button->setDropOffOnly(true);
    // Called to create the layer; the face itself is not looked at.
    plan(KXRegularSystemButtonType);
    button->pressed = true;
    // The interactive highlight is on, yet a drop-off only button doesn't show it.
    EXPECT_FALSE(layer->isHighlighted());
    button->specialAccess = true;
    EXPECT_TRUE(layer->isHighlighted());

    button->setDropOffOnly(false);
    button->specialAccess = false;
    // pressed is still true from above and shows as soon as the button is no longer drop-off only.
    EXPECT_TRUE(layer->isHighlighted());
    button->setHasHighlight(false);
    EXPECT_FALSE(layer->isHighlighted());
}

TEST_F(BackgroundCell, ReusedOldStyleViewIsSetUpInFullForEachKind)
{
    // A rounded default face leaves a rounded style and the default drawing behind; the next
    // kind sets its own.
    auto face = plan(KXRoundedDefaultOldstyleButtonType);
    auto* view = plat::objectCast<KXOldstyleButtonBackgroundView>(face.view);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->borderStyle(), KXTintedView::CustomBorderStyle);
    EXPECT_EQ(view->cornerRadius(), 6.0);
    EXPECT_EQ(view->borderThickness(), 1.5);
    EXPECT_TRUE(view->rendersAsDefaultButton());

    for (const char* type : { KXRectangleOldstyleButtonType, KXRectangleSystemButtonType }) {
        face = plan(type);
        // The checks below mean something only if the layer hands back the very same view, with
        // the rounded style it was given before.
        ASSERT_EQ(face.view, view) << type;
        EXPECT_EQ(view->borderStyle(), KXTintedView::PlainBorderStyle) << type;
        EXPECT_FALSE(view->rendersAsDefaultButton()) << type;
    }
    face = plan(KXDropShadowRectangleOldstyleButtonType);
    // The drop-shadow rectangle turns the default drawing on again, so the flag has to be set both
    // ways and not merely cleared.
    EXPECT_TRUE(view->rendersAsDefaultButton());
    // Without a tint the old-style fill is white.
    expectColour(rgba(view->tintColor().get()), { 1, 1, 1, 1 });
}

TEST_F(BackgroundCell, TexturedFaceFollowsTheDesignOfTheIconMedia)
{
    // Glossy's nine tiled parts; once the icon changes to Pill's media, Pill's three parts, not
    // tiled; then the regular kind's stretched images.
    auto* provider = KXCustomButtonsSharedProvider::sharedCustomButtonsProvider();
    KXCustomButton* glossy = provider->quorCustomButtonForName("Glossy");
    KXCustomButton* pill = provider->quorCustomButtonForName("Pill");
    ASSERT_TRUE(glossy && pill && glossy->media() && pill->media());
    KXUID* glossyUID = glossy->media()->mediaUID();
    KXUID* pillUID = pill->media()->mediaUID();
    // Set before the first plan(), while there is no layer yet, so no change notification is
    // needed.
    button->buttonObjectData()->setImageMediaUID(glossyUID);
    auto face = plan(KXTexturedBackgroundSystemButtonType);
    auto* view = plat::objectCast<KXTexturedView>(face.view);
    ASSERT_TRUE(view);
    for (int part = 0; part < 9; ++part)
        EXPECT_EQ(view->imageForType(part), provider->backgroundImagePartForButtonWithMediaUID(glossyUID, part));
    // The loop would also pass if both sides were null, so one part is checked to exist.
    EXPECT_TRUE(view->imageForType(0));
    EXPECT_TRUE(view->shouldTileMiddleParts());

    button->buttonObjectData()->setImageMediaUID(pillUID);
    // Tells the layer that the icon changed. The later switch back to Glossy sends the same
    // notification before the face is prepared again.
    button->notifyChangeOfAttributeWithUserInfo(KXAttributeDidChange, &KXButtonObjectIconAttribute::protocol());
    face = layer->prepareFace();
    // Pill has no part 0, so the corner image of Glossy must be cleared and not just left in
    // place.
    EXPECT_FALSE(view->imageForType(0));
    EXPECT_TRUE(view->imageForType(4));
    EXPECT_EQ(view->imageForType(4), provider->backgroundImagePartForButtonWithMediaUID(pillUID, 4));
    EXPECT_FALSE(view->shouldTileMiddleParts());

    system()->setSystemButtonType(KXTexturedBackgroundSystemButtonType);
    button->buttonObjectData()->setImageMediaUID(glossyUID);
    button->notifyChangeOfAttributeWithUserInfo(KXAttributeDidChange, &KXButtonObjectIconAttribute::protocol());
    layer->prepareFace();
    // Tiling has to come back with Glossy after Pill turned it off.
    EXPECT_TRUE(view->shouldTileMiddleParts());
    face = plan(KXRegularSystemButtonType);
    // Stretched images and tiling exclude each other, so the flag must not outlive the textured
    // kind.
    EXPECT_FALSE(view->shouldTileMiddleParts());
    EXPECT_EQ(view->imageForType(0)->name(), "RB_Left_Top");
}

TEST_F(BackgroundCell, EditorDrawsNothingForAButtonHiddenInTheEditor)
{
    // Only buttons get the layer.
    plat::Ref<KXNode> plain = KXNode::node<KXNode>();
    EXPECT_FALSE(KXBackgroundCellRenderLayer::make(plain.get()));
    // A null node gives no layer, just like a node of another class.
    EXPECT_FALSE(KXBackgroundCellRenderLayerInEditor::make(nullptr));

    auto editor = KXBackgroundCellRenderLayerInEditor::make(button.get());
    ASSERT_TRUE(editor);
    EXPECT_FALSE(editor->isEmpty());
    EXPECT_FALSE(editor->calculateBoundingRegion()->isEmpty());
    // The same layer answers differently right after the change, so it reads the flag when asked
    // and doesn't fix it at creation.
    button->setHiddenInEditor(true);
    EXPECT_TRUE(editor->isEmpty());
    EXPECT_TRUE(editor->calculateBoundingRegion()->isEmpty());
    // The player's layer still draws it.
    plan(KXRegularSystemButtonType);
    EXPECT_FALSE(layer->isEmpty());
    EXPECT_FALSE(layer->calculateBoundingRegion()->isEmpty());
    // Caching is expected even without a region and without force.
    EXPECT_TRUE(layer->willCacheRenderingInRegionForce(nullptr, false));
}

TEST_F(BackgroundCell, FacesTooLargeForABitmapAreRefused)
{
    // 40,000 points wide at scale 1: the tinted bitmap would pass Cairo's limit; nothing drawn,
    // no crash. Missing sizes draw nothing either.
    system()->setTintColor(plat::Color::createDeviceRGB(0, 0, 1, 1).get());
    // Prepares the layer at the normal size; the sizes that can't be drawn are set afterwards, as
    // a resize would do.
    plan(KXRegularSystemButtonType);
    for (plat::Size size : { plat::Size { 40000, 20 }, plat::Size { 0, 0 } }) {
        button->setSize(size);
        // A new canvas for each size, so pixels from one can't hide a failure in the other.
        testsupport::NativeCanvas canvas(64, 32);
        plat::CurrentGraphicsContextScope scope(canvas.ctx.get());
        layer->predrawRegionWithDelegate(nullptr, nullptr);
        // The point lies inside a face of 40000 by 20, so anything drawn would show there. 0 is a
        // fully transparent pixel, the untouched state.
        EXPECT_EQ(canvas.at(10, 10), 0u);
    }
}

} // namespace
