// The button's visualizations and shape-style layers: the group and background layers of each
// kind of visualization with their identifiers and roles, the background layer following the
// button's style, the shape background's caching decision and drawing (fill clipped to the path,
// the borders of each kind, the placement of a path away from the origin), and the silhouette.
#include "RenderTestSupport.h"
#include "deckcore/buttons/KXBackgroundCellRenderLayer.h"
#include "deckcore/buttons/KXBorderedBackgroundRenderLayer.h"
#include "deckcore/buttons/KXButtonObject+VisualExtensions.h"
#include "deckcore/buttons/KXButtonObject.h"
#include "deckcore/buttons/KXButtonObjectBackground.h"
#include "deckcore/buttons/KXButtonObjectBackgroundRenderLayer.h"
#include "deckcore/buttons/KXButtonObjectData.h"
#include "deckcore/buttons/KXButtonObjectShapeHitTester.h"
#include "deckcore/buttons/KXButtonObjectVisualization.h"
#include "deckcore/document/KXDocument.h"
#include "deckcore/node/KXGeometryAttributes.h"
#include "deckcore/render/KXUserObject+KXUserObjectVisualExtensions.h"
#include "deckcore/util/graphics/KXColor.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/runtime/AutoreleasePool.h"
#include "tests/support/ControlTintOverride.h"

#include <gtest/gtest.h>

namespace {

// Builds a closed path with straight sides: the first point starts it, the others add lines, and
// closing draws the last side back, so the first point is not repeated. The line width travels
// with the path and becomes the width of the border, 3 in the lasso test for example.
plat::Ref<plat::BezierPath> polygon(std::initializer_list<plat::Point> points, double lineWidth = 1)
{
    auto path = plat::BezierPath::bezierPath();
    bool first = true;
    for (plat::Point p : points) {
        if (first)
            path->moveToPoint(p);
        else
            path->lineToPoint(p);
        first = false;
    }
    path->closePath();
    path->setLineWidth(lineWidth);
    return path;
}

// Counts two of the layer's reports and ignores the others, which have to be implemented all the
// same. The layer is given a plain pointer to it, so it must be removed before it goes out of
// scope.
struct Observer : KXRenderLayerObserver {
    void renderLayerDidChangeVisualizationAttributesSet(KXRenderLayer*) override { ++sets; }
    void renderLayerDidChangeVisualizationMaskAttributesSet(KXRenderLayer*) override { }
    void renderLayerDidChangeBoundingRegion(KXRenderLayer*) override { ++regions; }
    void renderLayerWantsToReexpand(KXRenderLayer*) override { }
    int sets = 0, regions = 0;
};

// A button the special-access scanner has picked, or held down in the player.
class PickedButton : public KXButtonObject {
    // Declares the class to the object runtime; QUOR_DEFINE_CLASS after the namespace is the other
    // half.
    QUOR_OBJECT(PickedButton, KXButtonObject)
public:
    // These two overrides answer from the fields below, so a test can put the button into either
    // state without a scanner or a running player.
    bool isSpecialAccessHighlightActive() override { return picked; }
    bool isQuorHighlightedInInteractiveMode() override { return pressed; }
    bool picked = false, pressed = false;
};

// Gives each test a button attached to a document and already in the shape style, with helpers to
// draw a layer into a bitmap and read its pixels.
class ButtonVisualization : public ::testing::Test {
protected:
    void SetUp() override
    {
        button->setSupport(document.get());
        button->setBackgroundStyle(KXButtonObjectShapeBackgroundStyle);
    }
    void TearDown() override { button->setSupport(nullptr); }

    // Found by style key in the data's dictionary, so it still answers after a test has gone over
    // to the system style.
    KXButtonObjectShapeBackground* shape()
    {
        return plat::objectCast<KXButtonObjectShapeBackground>(
            button->buttonObjectData()
                ->backgroundStyleToBackroundDictionary()[KXButtonObjectShapeBackgroundStyle]
                .asObject());
    }
    KXMutableGeometryAttributes* geometry() { return plat::query<KXMutableGeometryAttributes>(button.get()); }
    // Gives the shape a fill from red to blue that is not solid, the kind the caching test sets
    // against a plain colour.
    void setGradient()
    {
        auto gradient = plat::make<KXColor>();
        gradient->setSolid(false);
        gradient->setStartColor(plat::Color::createSRGB(1, 0, 0));
        gradient->setEndColor(plat::Color::createSRGB(0, 0, 1));
        shape()->setQuorBackgroundGraphicsCopyObject(gradient.get(), true);
    }
    // `layer` drawn into a bitmap of the button's size (rounded up) with a margin around it,
    // object space y down.
    plat::Ref<plat::BitmapContext> draw(KXRenderLayer* layer, int margin = 0)
    {
        const plat::Size size = geometry()->size();
        // Frames can have fractional sizes, so the bitmap is rounded up and the last row and
        // column are not cut off.
        const size_t w = size_t(std::ceil(size.width)), h = size_t(std::ceil(size.height));
        auto bitmap = renderTestBitmap(w + 2 * margin, h + 2 * margin);
        // Flips the bitmap's upward y and shifts by the margin, so the object's (x, y) lands at
        // pixel (x + margin, y + margin) counted from the top left. With a margin of 10, the
        // middle of a 40 × 20 frame is at pixel (30, 20).
        bitmap->concatCTM({ 1, 0, 0, -1, double(margin), double(h + margin) });
        // The layer is given no context to draw into; it uses the current one, which this sets
        // until the function returns.
        plat::CurrentGraphicsContextScope scope(bitmap.get());
        // The region covers the frame without the margin, so whatever shows up in the margin was
        // drawn by the layer beyond its frame.
        layer->predrawRegionWithDelegate(KXRegion::regionWithRect({ 0, 0, double(w), double(h) }).get(), nullptr);
        return bitmap;
    }
    // The picture's pixels (B, G, R, A, premultiplied), rows from its top.
    static plat::Ref<plat::BitmapContext> pixelsOf(plat::PlatformImage* image, size_t w, size_t h)
    {
        auto bitmap = renderTestBitmap(w, h);
        image->drawInRect(*bitmap, { 0, 0, double(w), double(h) });
        // Makes sure the drawing has reached the bitmap's memory before a test reads its pixels.
        bitmap->flush();
        return bitmap;
    }
    // Alpha at (x, y) of the object's space (y down).
    static int alphaAt(plat::BitmapContext* bitmap, int x, int y) { return renderTestPixelAt(bitmap, x, y)[3]; }

    // Declared first, so it is there before the document and the button are made and goes after
    // both.
    RenderTestScreen screen;
    plat::AutoreleasePool pool;
    plat::Ref<KXDocument> document = plat::make<KXDocument>();
    plat::Ref<KXButtonObject> button = KXNode::node<KXButtonObject>();
};

} // namespace

QUOR_DEFINE_CLASS(PickedButton, "ButtonVisualizationTestPickedButton")

TEST_F(ButtonVisualization, EachVisualizationHasItsOwnGroupAndBackgroundUnderSuffixedIdentifiers)
{
    shape()->setBorderPath(polygon({ { 0, 0 }, { 60, 0 }, { 60, 30 }, { 0, 30 } }).get());
    auto editor = plat::make<KXButtonObjectEditorVisualization>(button.get(), &KXEditorVisualization::protocol());
    auto player = plat::make<KXButtonObjectPlayerVisualization>(button.get(), &KXPlayerVisualization::protocol());
    // The identifier is a fixed name followed by a dash and the name of the visualization's
    // protocol. With that suffix, the layers of editor and player can exist for one button without
    // being taken for each other.
    EXPECT_EQ(player->buttonGroupRenderLayerIdentifierForVisualizationOptions({}),
        "KXButtonGroupRenderLayerIdentifier-KXPlayerVisualization");
    EXPECT_FALSE(player->ignoresTransparency());

    plat::Ref<KXGenericRenderer> renderers[] = { editor->queryRenderer(), player->queryRenderer() };
    for (auto& renderer : renderers) {
        ASSERT_TRUE(renderer);
        // Asked for before the lookups below, which expect the layers to exist already; the region
        // itself is not used.
        renderer->boundingRegion();
    }
    // Finds a layer of this button by identifier and gives null if there is none, which the check
    // for the plain identifier needs.
    auto layer = [&](const std::string& identifier) {
        return KXGenericVisualization::renderLayerForIdentifierForQuorObject(identifier, button.get());
    };
    const struct {
        const char* suffix;
        const plat::Class& backgroundClass;
        const plat::Class& shapeClass;
    } kinds[] = {
        { "KXEditorVisualization", KXButtonObjectBackgroundRenderlayerInEditor::classObject(),
            KXButtonObjectShapeBackgroundRenderlayerInEditor::classObject() },
        { "KXPlayerVisualization", KXButtonObjectBackgroundRenderlayerInPlayer::classObject(),
            KXButtonObjectShapeBackgroundRenderlayerInPlayer::classObject() },
    };
    std::vector<KXRenderLayer*> groups;
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.suffix);
        // The reference returned by the lookup ends with this statement, so the plain pointer
        // depends on the layer being held elsewhere. The renderers stay alive to the end of the
        // test.
        auto group = plat::objectCast<KXGenericGroupRenderLayer>(
            layer(std::string("KXButtonGroupRenderLayerIdentifier-") + kind.suffix).get());
        ASSERT_TRUE(group);
        groups.push_back(group);
        auto background = plat::objectCast<KXButtonObjectBackgroundRenderLayer>(
            layer(std::string("KXButtonObjectBackgroundRenderLayerIdentifier-") + kind.suffix).get());
        ASSERT_TRUE(background);
        // Compares the class itself. The cast above would also accept a subclass, and so could not
        // tell the editor's layer from the player's.
        EXPECT_EQ(&background->isa(), &kind.backgroundClass);
        ASSERT_TRUE(background->currentBackgroundRenderLayer());
        EXPECT_EQ(&background->currentBackgroundRenderLayer()->isa(), &kind.shapeClass);
        // The background comes first, below the content, adding its need of a transparency layer.
        ASSERT_GE(group->renderSublayerCount(), 1u);
        // Sublayers are drawn in order, so index 0 is what puts the background beneath title and
        // icon.
        EXPECT_EQ(group->renderSublayerAtIndex(0), background);
        EXPECT_EQ(group->roleOfRenderSublayerAtIndex(0), "KXButtonBackgroundRenderLayerRole");
        EXPECT_FALSE(group->rootFlagOfRenderSublayerAtIndex(0));
        EXPECT_TRUE(group->transparencyLayerRequirementAdditionFlagOfRenderSublayerAtIndex(0));
    }
    // Two groups, not one shared by both kinds under two names.
    EXPECT_NE(groups[0], groups[1]);
    // No background layer under the plain identifier: each kind keeps its own.
    EXPECT_FALSE(layer("KXButtonObjectBackgroundRenderLayerIdentifier"));

    // The whole player tree draws the fill over the frame.
    shape()->setQuorSolidColor(plat::Color::createSRGB(0, 1, 0).get());
    auto bitmap = renderTestBitmap(80, 50);
    // The same flip as in draw(), here for a bitmap 50 high and without a margin.
    bitmap->concatCTM({ 1, 0, 0, -1, 0, 50 });
    {
        plat::CurrentGraphicsContextScope scope(bitmap.get());
        // Index 1 is the player's renderer. This goes through the whole tree and not through a
        // single layer as draw() does.
        renderers[1]->drawRegionWithDelegate(KXRegion::regionWithRect({ 0, 0, 80, 50 }).get(), nullptr);
    }
    // The path covers 60 × 30, so (30, 15) is its middle and (70, 40) lies outside it. Pixels are
    // B, G, R, A, which makes index 1 the green of the fill.
    const auto inside = renderTestPixelAt(bitmap.get(), 30, 15);
    EXPECT_EQ(inside[3], 255);
    EXPECT_GT(inside[1], 200);
    EXPECT_EQ(renderTestPixelAt(bitmap.get(), 70, 40)[3], 0);
}

TEST_F(ButtonVisualization, TheBackgroundLayerFollowsTheStyle)
{
    shape()->setBorderPath(polygon({ { 0, 0 }, { 60, 0 }, { 60, 30 }, { 0, 30 } }).get());
    auto background = KXButtonObjectBackgroundRenderLayer::makeOfClass(
        KXButtonObjectBackgroundRenderlayerInPlayer::classObject(), button.get());
    ASSERT_TRUE(background);
    Observer observer;
    background->addObserver(&observer);
    // Keeps the first layer alive, so that a later layer cannot get its address and pass for it in
    // the comparisons below.
    plat::Ref<KXGenericRenderLayer> first = background->currentBackgroundRenderLayer();
    ASSERT_TRUE(plat::objectCast<KXButtonObjectShapeBackgroundRenderlayerInPlayer>(first.get()));
    // Asking again without a change of style must return the layer already made.
    EXPECT_EQ(background->currentBackgroundRenderLayer(), first.get());
    // The region is read before each of the two style changes, and the observer's count then goes
    // up by exactly one for each.
    background->boundingRegion();

    button->setBackgroundStyle(KXButtonObjectSystemBackgroundStyle);
    EXPECT_NE(background->currentBackgroundRenderLayer(), first.get());
    EXPECT_EQ(observer.regions, 1);
    background->boundingRegion();
    button->setBackgroundStyle(KXButtonObjectShapeBackgroundStyle);
    KXGenericRenderLayer* second = background->currentBackgroundRenderLayer();
    ASSERT_TRUE(plat::objectCast<KXButtonObjectShapeBackgroundRenderlayerInPlayer>(second));
    // Returning to the shape style makes a new layer; the earlier one is not brought back.
    EXPECT_NE(second, first.get());
    EXPECT_EQ(observer.regions, 2);

    // A style the system does not know (kept from a file): no layer, nothing drawn, neither empty
    // nor needing a transparency layer.
    button->buttonObjectData()->setBackgroundStyle("Foo");
    // The style was set on the data object, past the button's own setter, and the layer still has
    // to notice it.
    EXPECT_FALSE(background->currentBackgroundRenderLayer());
    EXPECT_FALSE(background->isEmpty());
    EXPECT_FALSE(background->requiresTransparencyLayer());
    EXPECT_TRUE(background->boundingRegion()->isEmpty());

    // The prototype shows no shape background at all, and every class makes the layer of its row.
    button->setBackgroundStyle(KXButtonObjectShapeBackgroundStyle);
    auto prototype = KXButtonObjectBackgroundRenderLayer::makeOfClass(
        KXButtonObjectPrototypeBackgroundRenderLayer::classObject(), button.get());
    ASSERT_TRUE(prototype);
    // The style is the shape one again, so the null comes from the prototype's class and not from
    // an unknown style.
    EXPECT_FALSE(prototype->currentBackgroundRenderLayer());
    auto plain = KXButtonObjectBackgroundRenderLayer::make(button.get());
    // The plain class builds the layer shared by neither editor nor player; isa() makes sure it is
    // not one of their classes.
    EXPECT_EQ(&plain->currentBackgroundRenderLayer()->isa(), &KXBorderedBackgroundRenderLayer::classObject());
    // The observer was declared after the layer and is destroyed before it, so without this the
    // layer would keep a pointer to an object that is gone.
    background->removeObserver(&observer);
}

TEST_F(ButtonVisualization, TheBackgroundRedrawsWhenTheIconChanges)
{
    // A textured face is the design the icon's media names: the icon is among the attributes
    // whose change drops the background's drawing, in either style.
    for (const char* style : { KXButtonObjectSystemBackgroundStyle, KXButtonObjectShapeBackgroundStyle }) {
        button->setBackgroundStyle(style);
        // A new layer is made for each style, so its attributes are those collected under that
        // style.
        auto background = KXButtonObjectBackgroundRenderLayer::make(button.get());
        ASSERT_TRUE(background);
        // Attributes are registered together with an object, so the icon has to be listed for this
        // very button.
        EXPECT_TRUE(background->visualizationAttributes()->containsAttributeForObject(
            &KXButtonObjectIconAttribute::protocol(), button.get()));
        EXPECT_TRUE(background->visualizationAttributes()->containsAttributeForObject(
            &KXButtonObjectBackgroundStyleIdentifierAttribute::protocol(), button.get()));
    }
}

TEST_F(ButtonVisualization, LayersNeedAButton)
{
    // A document is a valid object but not a button, so the factories have to check the type and
    // not just for null.
    EXPECT_FALSE(KXButtonObjectBackgroundRenderLayer::make(document.get()));
    EXPECT_FALSE(KXButtonObjectBackgroundRenderLayer::make(nullptr));
    EXPECT_FALSE(KXBorderedBackgroundRenderLayer::make(document.get()));
    EXPECT_FALSE(KXButtonObjectShapeBackgroundRenderlayerInPlayer::make(nullptr));
    // Here the button is right and the class is wrong: a bordered layer is what a background layer
    // holds, not a kind of background layer.
    EXPECT_FALSE(
        KXButtonObjectBackgroundRenderLayer::makeOfClass(KXBorderedBackgroundRenderLayer::classObject(), button.get()));
}

TEST_F(ButtonVisualization, APressedOrPickedShapeButtonShowsTheControlTintAtHalfStrength)
{
    // Fixes the control tint to blue while the test runs, so the colour expected below does not
    // depend on the system's setting.
    ControlTintOverride tint(plat::ControlTintBlue);
    auto picked = KXNode::node<PickedButton>();
    picked->setSupport(document.get());
    picked->setBackgroundStyle(KXButtonObjectShapeBackgroundStyle);
    // Hides the fixture's shape(), which would give the background of the fixture's own button and
    // not of this one.
    auto* shape = plat::query<KXButtonObjectShapeBackgroundAttributes>(picked.get());
    shape->setShapeButtonType(KXInvisibleShapeButtonType);
    shape->setBorderPath(polygon({ { 0, 0 }, { 40, 0 }, { 40, 20 }, { 0, 20 } }).get());
    // No title either: the button is invisible, so holding it down shows the tint.
    picked->setTitleVisible(false);
    auto player = KXButtonObjectShapeBackgroundRenderlayerInPlayer::make(picked.get());
    ASSERT_TRUE(player);
    // There is no fill and no border to show, but the button can be tinted at any time, so the
    // layer must not report itself as empty.
    EXPECT_FALSE(player->isEmpty());
    auto drawn = [&] {
        // A new bitmap for each call, so the tint of one row cannot shine through in the next.
        auto bitmap = renderTestBitmap(40, 20);
        bitmap->concatCTM({ 1, 0, 0, -1, 0, 20 });
        plat::CurrentGraphicsContextScope scope(bitmap.get());
        player->predrawRegionWithDelegate(KXRegion::regionWithRect({ 0, 0, 40, 20 }).get(), nullptr);
        return renderTestPixelAt(bitmap.get(), 20, 10);
    };
    const plat::RGBA expected = plat::colorForControlTint(plat::ControlTintBlue)->rgba();
    auto* card = plat::query<KXMutableCardObjectAttributes>(picked.get());
    ASSERT_TRUE(card);

    // Held down: only with a highlight and not on a drop-off-only button; picked: always.
    const struct {
        // The first four are the state to set, the last the expected answer. Being held down fails
        // without a highlight (row 4) or on a drop-off-only button (row 5), while being picked
        // tints in spite of either (rows 2 and 6).
        bool picked, pressed, highlight, dropOffOnly, tinted;
    } rows[] = {
        { false, false, true, false, false },
        { true, false, false, false, true },
        { false, true, true, false, true },
        { false, true, false, false, false },
        { false, true, true, true, false },
        { true, false, false, true, true },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.picked << row.pressed << row.highlight << row.dropOffOnly);
        picked->picked = row.picked;
        picked->pressed = row.pressed;
        picked->setHasHighlight(row.highlight);
        card->setDropOffOnly(row.dropOffOnly);
        const auto pixel = drawn();
        if (!row.tinted) {
            // With no tint the invisible button draws nothing whatever in the middle of its frame.
            EXPECT_EQ(pixel[3], 0);
            continue;
        }
        // Half strength shows as an alpha of about 127. The pixels are premultiplied, so each
        // colour part is halved as well: index 0 is compared with blue and index 2 with red.
        EXPECT_NEAR(pixel[3], 0.5 * 255, 2);
        EXPECT_NEAR(pixel[0], 0.5 * 255 * expected.blue, 3);
        EXPECT_NEAR(pixel[2], 0.5 * 255 * expected.red, 3);
    }
    // This button is not the fixture's, so TearDown() does not detach it.
    picked->setSupport(nullptr);
}

TEST_F(ButtonVisualization, ASolidFillIsRedrawnOtherFillsAreCached)
{
    shape()->setBorderPath(polygon({ { 0, 0 }, { 60, 0 }, { 60, 30 }, { 0, 30 } }).get());
    auto layer = KXBorderedBackgroundRenderLayer::make(button.get());
    ASSERT_TRUE(layer);
    const auto region = KXRegion::regionWithRect({ 0, 0, 60, 30 });
    // So far there is a path but no fill, and an empty layer is not worth caching unless the
    // caller forces it.
    EXPECT_TRUE(layer->isEmpty());
    EXPECT_FALSE(layer->willCacheRenderingInRegionForce(region.get(), false));
    EXPECT_TRUE(layer->willCacheRenderingInRegionForce(region.get(), true));
    shape()->setQuorSolidColor(plat::Color::createSRGB(0, 1, 0).get());
    EXPECT_FALSE(layer->isEmpty());
    // A solid fill makes the layer non-empty but is drawn directly each time; it is the gradient
    // below that turns caching on.
    EXPECT_FALSE(layer->willCacheRenderingInRegionForce(region.get(), false));
    setGradient();
    EXPECT_TRUE(layer->willCacheRenderingInRegionForce(region.get(), false));
    EXPECT_TRUE(layer->requiresTransparencyLayer());
}

TEST_F(ButtonVisualization, TheFillAndBorderLieOnThePlacedPath)
{
    // A 40 × 20 rectangle whose bounds start at (20, 10) is drawn over the object's frame
    // (0, 0) – (40, 20), wherever the path itself lies; drawn here with a margin of 10.
    shape()->setShapeButtonType(KXLassoAreaShapeButtonType);
    // The path lies at 20 to 60 across and 10 to 30 up, which gives the frame of 40 × 20 checked
    // below. The last argument makes the border 3 wide.
    shape()->setBorderPath(polygon({ { 20, 10 }, { 60, 10 }, { 60, 30 }, { 20, 30 } }, 3).get());
    shape()->setQuorSolidColor(plat::Color::createSRGB(0, 0, 1).get());
    ASSERT_EQ(geometry()->size(), plat::Size(40, 20));
    shape()->setShowsBorderInPlayer(true);
    shape()->setBorderColor(plat::Color::createSRGB(1, 0, 0).get());
    auto player = KXButtonObjectShapeBackgroundRenderlayerInPlayer::make(button.get());
    ASSERT_TRUE(player);

    auto drawn = draw(player.get(), 10);
    // Fill inside, nothing outside the path; the lasso's border lies inside the path (3 wide).
    const auto fill = renderTestPixelAt(drawn.get(), 30, 20);
    EXPECT_EQ(fill[3], 255);
    EXPECT_GT(fill[0], 200); // blue
    EXPECT_LT(fill[2], 40);
    EXPECT_EQ(alphaAt(drawn.get(), 5, 20), 0);
    EXPECT_EQ(alphaAt(drawn.get(), 30, 5), 0);
    // Pixel 52 is 42 in the frame, just past its width of 40. Were the path drawn at its own
    // place, it would cover pixels 30 to 70 and this one would be filled.
    EXPECT_EQ(alphaAt(drawn.get(), 52, 20), 0);
    // Pixel 11 is 1 in the frame, within the 3 of the border, so red covers the blue; pixel 9 is
    // just outside the frame and stays clear.
    const auto inner = renderTestPixelAt(drawn.get(), 11, 20);
    EXPECT_GT(inner[2], 200); // red
    EXPECT_LT(inner[0], 40);
    EXPECT_EQ(alphaAt(drawn.get(), 9, 20), 0);

    // The hit tester places the path the same way.
    auto tester = plat::make<KXButtonObjectShapeHitTester>(button.get());
    // The two points are in the frame's own coordinates, without the margin: 1 is inside the width
    // of 40, 41 is beyond it.
    EXPECT_TRUE(tester->hitTestUserPoint({ 1, 10 }));
    EXPECT_FALSE(tester->hitTestUserPoint({ 41, 10 }));

    // A freehand border is centred on the path (the frame grows by 0.5 a side): it shows just
    // outside the path too.
    shape()->setShapeButtonType(KXFreehandAreaShapeButtonType);
    // Half of the border width of 3 is not what counts here: the frame grows by 0.5 on each side,
    // 40 to 41 and 20 to 21.
    ASSERT_EQ(geometry()->size(), plat::Size(41, 21));
    // The same pixel was clear with the lasso. The border now straddles the path, so red reaches
    // into the margin.
    const auto outside = renderTestPixelAt(draw(player.get(), 10).get(), 9, 20);
    EXPECT_GT(outside[3], 100);
    EXPECT_GT(outside[2], 100);

    // The player shows borders only while the card shows them.
    shape()->setShowsBorderInPlayer(false);
    // The border's colour and path are unchanged, so the pixel goes clear because of the switch
    // alone.
    EXPECT_EQ(alphaAt(draw(player.get(), 10).get(), 9, 20), 0);
}

TEST_F(ButtonVisualization, TheEditorDrawsAnInvisibleButtonsBorderDashedInWhiteAndBlack)
{
    // With no fill and the icon hidden by default, hiding the title is what makes the button
    // naturally invisible, which is checked before the layer is made.
    button->setTitleVisible(false);
    shape()->setShapeButtonType(KXInvisibleShapeButtonType);
    shape()->setBorderPath(polygon({ { 0, 0 }, { 80, 0 }, { 80, 30 }, { 0, 30 } }, 2).get());
    ASSERT_TRUE(button->isButtonNaturallyInvisible());
    auto editor = KXButtonObjectShapeBackgroundRenderlayerInEditor::make(button.get());
    ASSERT_TRUE(editor);
    // The player would show nothing of such a button, but the editor has its dashed border to
    // draw.
    EXPECT_FALSE(editor->isEmpty());

    auto drawn = draw(editor.get());
    // Along the top edge, inside the path: both light and dark dashes.
    int light = 0, dark = 0;
    for (int x = 4; x < 76; ++x) {
        const auto p = renderTestPixelAt(drawn.get(), x, 1);
        // Pixels are premultiplied, so a faint white would have a low green value and could pass
        // for a dark dash; thinly covered pixels are left out.
        if (p[3] < 150) continue;
        // Green stands for brightness, as both dashes are grey tones. Values from 60 to 150, the
        // soft edges between dashes, count for neither.
        if (p[1] > 150) ++light;
        if (p[1] < 60) ++dark;
    }
    EXPECT_GT(light, 10);
    EXPECT_GT(dark, 10);
    // The middle of the frame stays clear: the border is all the editor adds.
    EXPECT_EQ(alphaAt(drawn.get(), 40, 15), 0);

    // Borderless: nothing; hidden in the editor: empty.
    shape()->setIsBorderless(true);
    EXPECT_EQ(alphaAt(draw(editor.get()).get(), 40, 1), 0);
    button->setHiddenInEditor(true);
    // Hidden in the editor goes further than borderless: the layer reports itself empty, with an
    // empty region, and so takes no part in the layout of the editor.
    EXPECT_TRUE(editor->isEmpty());
    EXPECT_TRUE(editor->boundingRegion()->isEmpty());
    EXPECT_FALSE(editor->requiresTransparencyLayer());
}

TEST_F(ButtonVisualization, TheSilhouetteFillsThePlacedPathOrTheRectanglesFrame)
{
    // The triangle fills the lower-left half of its frame (y up in the path), which starts at
    // (20, 10): the silhouette follows the same placement as drawing and hit testing.
    shape()->setShapeButtonType(KXLassoAreaShapeButtonType);
    // The bounds run from 20 to 120 and from 10 to 50, which gives the 100 × 40 frame. The right
    // angle is at the lower left, as y points up in the path.
    shape()->setBorderPath(polygon({ { 20, 10 }, { 120, 10 }, { 20, 50 } }).get());
    shape()->setQuorSolidColor(plat::Color::createSRGB(1, 0, 0).get());
    ASSERT_EQ(geometry()->size(), plat::Size(100, 40));
    EXPECT_EQ(
        KXUserObjectVisualExtensions::shapeRenderLayerClass(button.get()), &KXBackgroundCellRenderLayer::classObject());

    auto tester = plat::make<KXButtonObjectShapeHitTester>(button.get());
    auto silhouette = KXUserObjectVisualExtensions::shapeImageWithSize(button.get(), { 100, 40 });
    ASSERT_TRUE(silhouette);
    auto pixels = pixelsOf(silhouette.get(), 100, 40);
    // The points have y down, so the height above the base is 40 - y, and a point is inside while
    // x/100 + height/40 stays below 1. (5, 35) gives 0.05 + 0.125 and (30, 20) gives 0.3 + 0.5,
    // both inside; (95, 5) gives 0.95 + 0.875 and is outside.
    for (plat::Point p : { plat::Point { 5, 35 }, plat::Point { 95, 5 }, plat::Point { 30, 20 } }) {
        SCOPED_TRACE(std::to_string(p.x) + ", " + std::to_string(p.y));
        const auto color = renderTestPixelAt(pixels.get(), size_t(p.x), size_t(p.y));
        const bool inside = tester->hitTestUserPoint(p);
        EXPECT_EQ(inside, p.x != 95);
        if (inside) {
            // The silhouette has a fixed light blue of its own: the red fill set above must not
            // show in it.
            EXPECT_NEAR(color[2], 0.61 * 255, 3);
            EXPECT_NEAR(color[1], 0.76 * 255, 3);
            EXPECT_NEAR(color[0], 0.91 * 255, 3);
            EXPECT_EQ(color[3], 255);
        } else {
            EXPECT_EQ(color[3], 0);
        }
    }

    // A rectangle-kind system button fills its frame; other system kinds keep the general rule.
    button->setBackgroundStyle(KXButtonObjectSystemBackgroundStyle);
    // The button is still of its default system type here, for which this function gives no image
    // and leaves the silhouette to the general rule.
    EXPECT_FALSE(KXButtonObjectShapeImageWithSize(button.get(), { 100, 40 }));
    plat::query<KXButtonObjectSystemStyleBackgroundAttributes>(button.get())
        ->setSystemButtonType(KXRectangleSystemButtonType);
    geometry()->setSize({ 100, 40 });
    auto rectangle = KXButtonObjectShapeImageWithSize(button.get(), { 100, 40 });
    ASSERT_TRUE(rectangle);
    // (95, 5) was outside the triangle, so a filled pixel here shows that the whole frame is used
    // and not the shape's path.
    EXPECT_EQ(renderTestPixelAt(pixelsOf(rectangle.get(), 100, 40).get(), 95, 5)[3], 255);
    // A size that is not finite gives no image, even for the type that has just produced one.
    EXPECT_FALSE(KXButtonObjectShapeImageWithSize(button.get(), { std::nan(""), 5 }));
}

TEST_F(ButtonVisualization, TheButtonHandsOutItsVisualizationsAndInTheShapeStyleItsShapeHitTester)
{
    shape()->setBorderPath(polygon({ { 0, 0 }, { 60, 0 }, { 60, 30 } }).get());
    // The editor's hit testing has no visualization of its own kind: its interface leads to the
    // editor's.
    const struct {
        const plat::Protocol& interface;
        std::string kind;
    } visualizations[] = {
        { KXVisualization::protocol(), "KXButtonObjectVisualization" },
        { KXEditorVisualization::protocol(), "KXButtonObjectEditorVisualization" },
        { KXEditorHitTestingVisualization::protocol(), "KXButtonObjectEditorVisualization" },
        { KXPlayerVisualization::protocol(), "KXButtonObjectPlayerVisualization" },
    };
    for (const auto& row : visualizations) {
        SCOPED_TRACE(row.interface.name());
        plat::Object* visualization = button->queryQuorInterface(row.interface);
        ASSERT_TRUE(visualization);
        // Compares the name of the object's own class, so a row fails if the base visualization is
        // handed out in place of the editor's or player's.
        EXPECT_EQ(visualization->className(), row.kind);
    }

    // The shape style's testers are the shape hit tester; the system style's are not.
    for (plat::Object* object :
        { button->queryEditorHitTester(), button->queryInteractiveHitTester(), button->queryDefaultHitTester() }) {
        // The three queries serve different callers, but in the shape style each one has to test
        // against the path and not merely against the frame.
        auto* tester = plat::objectCast<KXButtonObjectShapeHitTester>(object);
        ASSERT_TRUE(tester);
    }
    button->setBackgroundStyle(KXButtonObjectSystemBackgroundStyle);
    EXPECT_FALSE(plat::objectCast<KXButtonObjectShapeHitTester>(button->queryInteractiveHitTester()));
}
