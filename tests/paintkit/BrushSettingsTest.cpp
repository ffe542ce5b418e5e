// The brush's settings (defaults, what each input takes and refuses, which cached pads a change
// drops) and its cursors (the one for the modifiers, and the shape-contour forms).
#include "PaintToolTestSupport.h"
#include "paintkit/paint/BTBrushPadCache.h"
#include "paintkit/paint/BTBrushTool.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/ColorSpace.h"
#include "platform/graphics/Pattern.h"
#include "platform/ui/Cursor.h"

#include <functional>
#include <gtest/gtest.h>

namespace {

using plat::Value;

// The Value holds a reference of its own, so callers can pass the pointer of a temporary.
Value object(plat::Object* o) { return Value(plat::Ref<plat::Object>(o)); }

// A coloured 2 x 2 cell with one blue quarter. It is a real colour object without plain
// components, which the shadow and colorization colours are expected to refuse.
plat::Ref<plat::Color> patternColour()
{
    auto pattern = plat::Pattern::create(plat::Rect(0, 0, 2, 2), plat::AffineTransform {}, 2, 2,
        plat::PatternTiling::ConstantSpacing, true, [](plat::GraphicsContext& context) {
            context.setRGBFillColor(0, 0, 1, 1);
            context.fillRect(plat::Rect(0, 0, 1, 1));
        });
    // A coloured pattern brings its own colours, so alpha is the only component to give.
    const double alpha[1] = { 1 };
    return plat::Color::createWithPattern(plat::ColorSpace::createPattern(nullptr), pattern, alpha);
}

// An opaque red square picture.
plat::Ref<plat::Image> redSquare(int side = 4)
{
    auto bitmap = plat::BitmapContext::create(
        nullptr, size_t(side), size_t(side), 8, 0, plat::ColorSpace::sRGB(), plat::BitmapInfo::Native);
    bitmap->setRGBFillColor(1, 0, 0, 1);
    bitmap->fillRect(plat::Rect(0, 0, side, side));
    return bitmap->createImage();
}

plat::Ref<plat::Path> oval(const plat::Rect& r)
{
    auto path = plat::MutablePath::create();
    path->addEllipseInRect(r);
    return path;
}

// Draws one main and one alternate touch, so both pad layers are cached.
void fillCache(BTBrushTool* brush)
{
    // At the default 20 x 20 size the pads around (10, 10) and (30, 30) cover 0 to 20 and 20 to
    // 40, so both fit in the 40 x 40 layer without overlapping.
    auto bitmap = BTCGBitmapLayer::workingBitmapLayerWithSize(plat::Size(40, 40));
    auto touches = plat::make<BTBrushTouchStorage>();
    BTBrushTouch main, alternate;
    main.position = { 10, 10 };
    alternate.position = { 30, 30 };
    // Flag 1 marks the touch as alternate, which makes the brush build the second pad layer.
    alternate.flag = 1;
    touches->addTouch(main);
    touches->addTouch(alternate);
    // The layer's context is used only between the begin and end of editing.
    bitmap->beginCGEditing();
    brush->drawWithTouchProviderInContextWithBounds(touches.get(), bitmap->imageCGContext(), plat::Rect(0, 0, 40, 40));
    bitmap->endCGEditing();
}

} // namespace

TEST(BrushSettingsTest, FreshBrushReadsItsDefaultsAndListsItsInputsInOrder)
{
    // Runs twice, because a new brush and one that had setDefaults called must read the same.
    for (bool applied : { false, true }) {
        SCOPED_TRACE(applied ? "after setDefaults" : "fresh");
        auto brush = plat::make<BTBrushTool>();
        if (applied) brush->setDefaults();
        EXPECT_EQ(brush->valueForInputKey("size").asSize(), plat::Size(20, 20));
        EXPECT_EQ(brush->valueForInputKey("opacity").asDouble(), 1.0);
        EXPECT_TRUE(brush->valueForInputKey("padding").asBool());
        EXPECT_EQ(brush->valueForInputKey("colorizationGrayMidPoint").asDouble(), 0.5);
        EXPECT_EQ(brush->valueForInputKey("colorPickingOption").asUnsigned(), BTCommandModifierOption);
        EXPECT_EQ(brush->valueForInputKey("alternateColorOption").asUnsigned(), BTOptionModifierOption);
        // Compared by pointer: the default is the shared crosshair object itself, not an equal
        // copy.
        for (const char* key :
            { "willDrawCursor", "doDrawCursor", "willAlternateDrawCursor", "doAlternateDrawCursor", "pickColorCursor" })
            EXPECT_EQ(brush->valueForInputKey(key).asObject(), plat::Cursor::crosshairCursor()) << key;
        EXPECT_TRUE(brush->valueForInputKey("color").isNull());
        EXPECT_TRUE(brush->valueForInputKey("alternateColor").isNull());
        EXPECT_TRUE(brush->valueForInputKey("shadowColor").isNull());
        // The colorization colours are compared with these two, so their own levels are checked
        // first, with a tolerance for colour conversion.
        const auto black = BTBrushTool::BTBrushTool_genericRGBColor(0),
                   white = BTBrushTool::BTBrushTool_genericRGBColor(1);
        for (auto [colour, level] : { std::pair { black.get(), 0.0 }, std::pair { white.get(), 1.0 } }) {
            const plat::RGBA drawn = colour->rgba();
            EXPECT_NEAR(drawn.red, level, 0.01);
            EXPECT_NEAR(drawn.green, level, 0.01);
            EXPECT_NEAR(drawn.blue, level, 0.01);
            EXPECT_EQ(drawn.alpha, 1.0);
        }
        // Compared with isEqual, as these need only be equal colours and not the same object.
        EXPECT_TRUE(brush->colorizationShadowColor()->isEqual(black.get()));
        EXPECT_TRUE(brush->colorizationLightColor()->isEqual(white.get()));
    }
    auto brush = plat::make<BTBrushTool>();
    // The order is part of the check, so a new input has to be added here at its place in the
    // brush's own list.
    const std::vector<std::string> expected { "generalKeyBindings", "colorPickingOption", "alternateColorOption",
        "willDrawCursor", "doDrawCursor", "willDrawCursorShapeContour", "doDrawCursorShapeContour",
        "willAlternateDrawCursor", "doAlternateDrawCursor", "pickColorCursor", "size", "sizeOscillation", "spacing",
        "spacingOscillation", "colorizationImage", "colorizationGrayMidPoint", "colorizationShadowColor",
        "colorizationLightColor", "shapePrototypePath", "image", "mask", "positionOscillation", "rotationAngle",
        "rotationAngleOscillation", "touchInterval", "opacity", "opacityOscillation", "color", "alternateColor",
        "userPatternPhase", "padding", "isPadFlippedHorizontally", "isPadFlippedVertically", "colorHSVAOscillation",
        "colorNativeOscillation", "shadowOffset", "shadowBlurRadius", "shadowMask", "shadowColor",
        "shadowColorHSVAOscillation", "shadowColorNativeOscillation", "overlays" };
    EXPECT_EQ(brush->inputKeys(), expected);
    EXPECT_EQ(brush->outputKeys(), (std::vector<std::string> { "color", "alternateColor" }));
    // Reading each listed key shows that no name in the list lacks a getter.
    for (const std::string& key : expected) EXPECT_NO_THROW(brush->valueForInputKey(key)) << key;
}

TEST(BrushSettingsTest, ClearedCursorsAndColoursStayClearedWhenDefaultsAreApplied)
{
    auto brush = plat::make<BTBrushTool>();
    // Setting null counts as setting: the brush must tell "cleared" from "never set", or
    // setDefaults would bring the crosshair back.
    brush->setValueForInputKey(Value(), "willDrawCursor");
    brush->setValueForInputKey(Value(), "colorizationShadowColor");
    auto green = plat::Color::createSRGB(0, 1, 0);
    // A chosen colour has to survive in the same way as a cleared one.
    brush->setValueForInputKey(object(green.get()), "colorizationLightColor");
    brush->setValueForInputKey(Value(plat::Size(5, 5)), "size");
    brush->setDefaults();
    EXPECT_TRUE(brush->valueForInputKey("willDrawCursor").isNull());
    EXPECT_EQ(brush->willDrawCursor(), nullptr);
    EXPECT_EQ(brush->colorizationShadowColor(), nullptr);
    // The very object that was set is still there, so setDefaults did not replace it.
    EXPECT_EQ(brush->colorizationLightColor(), green.get());
    // Settings without a "set" state take their default again.
    EXPECT_EQ(brush->size(), plat::Size(20, 20));
}

TEST(BrushSettingsTest, InputsReadBackWhatWasSetAsTheirOwnCopies)
{
    auto brush = plat::make<BTBrushTool>();
    const double amplitudes[4] = { 0.1, 0.2, 0.3, 0.4 };
    // Amplitudes may come as the raw bytes of doubles, here 4 * 8 = 32, or as an array of numbers
    // as on the next line.
    brush->setValueForInputKey(Value(plat::Data(amplitudes, sizeof amplitudes)), "colorHSVAOscillation");
    brush->setValueForInputKey(Value(plat::Array { Value(0.5), Value(1) }), "shadowColorNativeOscillation");
    brush->setValueForInputKey(Value(plat::Point(3, -2)), "userPatternPhase");
    // Two numbers in an array are taken as width and height.
    brush->setValueForInputKey(Value(plat::Array { Value(4), Value(6) }), "positionOscillation");
    brush->setValueForInputKey(Value(true), "isPadFlippedVertically");
    brush->setValueForInputKey(Value(2.5), "spacing");
    auto path = plat::MutablePath::create();
    path->addRect(plat::Rect(1, 2, 3, 4));
    brush->setValueForInputKey(object(path.get()), "shapePrototypePath");
    // Changes the caller's path after it was set; the brush must not see this second rectangle.
    path->addRect(plat::Rect(0, 0, 100, 100));

    EXPECT_EQ(brush->colorHSVAOscillation(), (std::vector<double> { 0.1, 0.2, 0.3, 0.4 }));
    EXPECT_EQ(brush->valueForInputKey("colorHSVAOscillation").asData().size(), sizeof amplitudes);
    EXPECT_EQ(brush->shadowColorNativeOscillation(), (std::vector<double> { 0.5, 1 }));
    EXPECT_EQ(brush->valueForInputKey("userPatternPhase").asPoint(), plat::Point(3, -2));
    EXPECT_EQ(brush->positionOscillation(), plat::Size(4, 6));
    EXPECT_TRUE(brush->valueForInputKey("isPadFlippedVertically").asBool());
    EXPECT_EQ(brush->valueForInputKey("spacing").asDouble(), 2.5);
    ASSERT_TRUE(brush->shapePrototypePath());
    // A different object with the old bounding box (1, 2, 3, 4) proves the copy was made when the
    // path was set. A shared path would now reach to 100.
    EXPECT_NE(brush->shapePrototypePath(), path.get());
    EXPECT_EQ(brush->shapePrototypePath()->boundingBox(), plat::Rect(1, 2, 3, 4));

    brush->setValueForInputKey(Value(), "colorHSVAOscillation");
    // Null empties the optional altogether, which is not the same as four amplitudes of 0.
    EXPECT_FALSE(brush->colorHSVAOscillation());
}

TEST(BrushSettingsTest, MistypedOrNonFiniteValuesAreIgnored)
{
    auto picture = redSquare();
    // The overlay dictionaries differ in their image entry: a real picture, a number in its place,
    // and none at all.
    plat::Dictionary good, numberImage, noImage;
    good.set(BTBrushOverlayImageKey, object(picture.get()));
    good.set(BTBrushOverlayBlendModeKey, Value("Multiply"));
    numberImage.set(BTBrushOverlayImageKey, Value(3));
    noImage.set(BTBrushOverlayBlendModeKey, Value("Screen"));

    struct Case {
        const char* key;
        Value value;
    };
    const double nan = std::nan("");
    // Each value has the wrong type, the wrong shape or a number that is not finite. The size
    // entries, for instance, are a string, three numbers, a dictionary without a height and a
    // width that is NaN; the 3 bytes of data are no whole number of 8-byte doubles.
    const Case cases[] = {
        { "size", Value("12") },
        { "size", Value(plat::Array { Value(1), Value(2), Value(3) }) },
        { "size", Value(plat::Dictionary { { "width", Value(4) } }) },
        { "size", Value(plat::Size(nan, 3)) },
        { "opacity", Value("0.5") },
        { "rotationAngle", Value(std::numeric_limits<double>::infinity()) },
        { "spacing", Value(nan) },
        { "color", Value(7) },
        { "shadowColor", object(patternColour().get()) },
        { "colorizationShadowColor", object(patternColour().get()) },
        { "colorizationLightColor", Value("white") },
        { "colorHSVAOscillation", Value(plat::Data("abc", 3)) },
        { "colorNativeOscillation", Value(plat::Array { Value("x") }) },
        { "shapePrototypePath", object(picture.get()) },
        { "willDrawCursor", Value("crosshair") },
        { "userPatternPhase", Value(4) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        auto brush = plat::make<BTBrushTool>();
        // With a colour already in place, the refused pattern has to leave red behind; starting
        // from null, a refusal could not be told from a clearing.
        brush->setValueForInputKey(object(plat::Color::createSRGB(1, 0, 0).get()), "shadowColor");
        // The expected result is whatever the brush held before, so the table needs no column for
        // it.
        const Value before = brush->valueForInputKey(c.key);
        EXPECT_NO_THROW(brush->setValueForInputKey(c.value, c.key));
        const Value after = brush->valueForInputKey(c.key);
        // Two objects are compared by content, other values directly, null included.
        if (before.isObject() && after.isObject())
            EXPECT_TRUE(before.asObject()->isEqual(after.asObject()));
        else
            EXPECT_EQ(before, after);
    }

    // Overlays keep their dictionaries with pictures (or none) and leave the rest out.
    auto brush = plat::make<BTBrushTool>();
    // Entries are judged one by one: the string and the dictionary with a number for its image are
    // dropped, and the other two keep their order.
    brush->setValueForInputKey(
        Value(plat::Array { Value("overlay"), Value(good), Value(numberImage), Value(noImage) }), "overlays");
    ASSERT_EQ(brush->overlays().size(), 2u);
    EXPECT_EQ(brush->overlays()[0], Value(good));
    EXPECT_EQ(brush->overlays()[1], Value(noImage));
}

TEST(BrushSettingsTest, EachChangeDropsTheCachedPadsItShapes)
{
    // One change to a brush with both pads cached, and whether the main and the alternate pad must
    // be gone afterwards. A missing drop would paint with an outdated pad, a needless one only
    // costs a rebuild.
    struct Case {
        const char* name;
        std::function<void(BTBrushTool&)> change;
        bool dropsMain, dropsAlternate;
    };
    // The rows without a drop count as much as the others: setting an equal size or colour must
    // keep the pads. The main and alternate colours each drop only their own pad, while settings
    // that shape both drop both.
    const Case cases[] = {
        { "the same size", [](BTBrushTool& b) { b.setValueForInputKey(Value(plat::Size(12, 12)), "size"); }, false,
            false },
        { "another size", [](BTBrushTool& b) { b.setValueForInputKey(Value(plat::Size(13, 12)), "size"); }, true,
            true },
        { "size oscillation zero",
            [](BTBrushTool& b) { b.setValueForInputKey(Value(plat::Size(0, 0)), "sizeOscillation"); }, false, false },
        { "size oscillation", [](BTBrushTool& b) { b.setSizeOscillation(plat::Size(0.2, 0)); }, true, true },
        { "an equal colour",
            [](BTBrushTool& b) { b.setValueForInputKey(object(plat::Color::createSRGB(1, 0, 0).get()), "color"); },
            false, false },
        { "colour", [](BTBrushTool& b) { b.setColor(plat::Color::createSRGB(0, 1, 0).get()); }, true, false },
        { "alternate colour", [](BTBrushTool& b) { b.setAlternateColor(plat::Color::createSRGB(0, 1, 0).get()); },
            false, true },
        { "padding off", [](BTBrushTool& b) { b.setValueForInputKey(Value(false), "padding"); }, true, true },
        { "shadow colour", [](BTBrushTool& b) { b.setShadowColor(plat::Color::createSRGB(0, 0, 0).get()); }, true,
            true },
        { "shadow blur", [](BTBrushTool& b) { b.setShadowBlurRadius(2); }, true, true },
        { "image", [](BTBrushTool& b) { b.setImage(redSquare().get()); }, true, true },
        { "colour oscillation",
            [](BTBrushTool& b) {
                // A single amplitude that is not zero is enough to drop the pads.
                b.setColorNativeOscillation(std::vector<double> { 0.1, 0, 0, 0 });
            },
            true, true },
        { "colorization image", [](BTBrushTool& b) { b.setColorizationImage(redSquare().get()); }, true, true },
        { "mid point without a colorization image", [](BTBrushTool& b) { b.setColorizationGrayMidPoint(0.3); }, false,
            false },
        { "shape", [](BTBrushTool& b) { b.setShapePrototypePath(oval(plat::Rect(0, 0, 4, 4)).get()); }, true, true },
        { "opacity", [](BTBrushTool& b) { b.setOpacity(0.5); }, false, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new brush for each row, so an earlier change cannot hide or cause a drop.
        auto brush = plat::make<BTBrushTool>();
        // These values are the starting point the table refers to: 12 x 12 is its "same size" and
        // red its "equal colour".
        brush->setSize(plat::Size(12, 12));
        brush->setColor(plat::Color::createSRGB(1, 0, 0).get());
        brush->setAlternateColor(plat::Color::createSRGB(0, 0, 1).get());
        fillCache(brush.get());
        // Without this check a pad that was never cached would pass for one that was dropped.
        ASSERT_TRUE(brush->padCache()->padLayer.layer);
        ASSERT_TRUE(brush->padCache()->alternatePadLayer.layer);
        c.change(*brush);
        // The layer is null once dropped, so its negation is compared with the expected flag.
        EXPECT_EQ(!brush->padCache()->padLayer.layer, c.dropsMain);
        EXPECT_EQ(!brush->padCache()->alternatePadLayer.layer, c.dropsAlternate);
    }
}

TEST(BrushSettingsTest, ColorizationSettingsDropOnlySolidPadsOnceAnImageIsSet)
{
    auto brush = plat::make<BTBrushTool>();
    brush->setColor(plat::Color::createSRGB(1, 0, 0).get());
    brush->setAlternateColor(plat::Color::createSRGB(0, 0, 1).get());
    // Set before the cache is filled, since setting the image drops the pads itself.
    brush->setColorizationImage(redSquare().get());
    fillCache(brush.get());
    ASSERT_TRUE(brush->padCache()->padLayer.layer);
    // The colorization colours take part in the pad only now that there is an image; in the table
    // above the mid point without one drops nothing.
    brush->setColorizationLightColor(plat::Color::createSRGB(1, 1, 0).get());
    EXPECT_FALSE(brush->padCache()->padLayer.layer);
    EXPECT_FALSE(brush->padCache()->alternatePadLayer.layer);

    // A mask drops the pads and the mask scaled for them (one larger than the pad is scaled).
    brush->setMask(redSquare(64).get());
    // The pads were dropped by the changes above, so they are built again, this time with the
    // mask.
    fillCache(brush.get());
    ASSERT_TRUE(brush->padCache()->cachedMask);
    brush->setMask(nullptr);
    // The scaled mask has to go together with the pads, or a later mask could be drawn with the
    // old one's pixels.
    EXPECT_FALSE(brush->padCache()->cachedMask);
    EXPECT_FALSE(brush->padCache()->padLayer.layer);
}

TEST(BrushSettingsTest, CursorFollowsTheModifiersAndTheAlternateColour)
{
    // Three separate cursor objects, so that comparing pointers tells which setting was answered.
    auto will = plat::Cursor::cursorWithImage(redSquare().get(), plat::Point(1, 1));
    auto alternate = plat::Cursor::cursorWithImage(redSquare().get(), plat::Point(2, 2));
    auto pick = plat::Cursor::cursorWithImage(redSquare().get(), plat::Point(3, 3));
    for (bool hasAlternate : { false, true }) {
        auto brush = plat::make<BTBrushTool>();
        brush->setWillDrawCursor(will.get());
        brush->setWillAlternateDrawCursor(alternate.get());
        brush->setPickColorCursor(pick.get());
        if (hasAlternate) brush->setAlternateColor(plat::Color::createSRGB(0, 0, 1).get());
        EXPECT_EQ(brush->cursorForPointModifierFlags({}, 0).get(), will.get());
        // The picking cursor does not depend on the alternate colour, so it is expected in both
        // rounds.
        EXPECT_EQ(brush->cursorForPointModifierFlags({}, BTCommandModifierOption).get(), pick.get());
        // Without an alternate colour the modifier has nothing to switch to, and the ordinary
        // cursor stays.
        EXPECT_EQ(brush->cursorForPointModifierFlags({}, BTOptionModifierOption).get(),
            hasAlternate ? alternate.get() : will.get());
    }
}

TEST(BrushSettingsTest, ShapeContourCursorDrawsTheOutlineAboutTheHotSpot)
{
    auto brush = plat::make<BTBrushTool>();
    auto source = plat::Cursor::cursorWithImage(redSquare().get(), plat::Point(1, 1));
    // The contour is drawn in its own 10 x 10 box and scaled to the pad's 20 x 20, a factor of 2
    // each way.
    auto contour = oval(plat::Rect(0, 0, 10, 10));
    auto cursor = brush->BTBrushTool_cursorWithShapeContourShapeContourPrototypeBoundsSourceCursorSize(
        contour.get(), plat::Rect(0, 0, 10, 10), source.get(), plat::Size(20, 20));
    ASSERT_TRUE(cursor);
    ASSERT_NE(cursor.get(), source.get());
    ASSERT_TRUE(cursor->image());
    // The 20 × 20 circle centred on the hot spot's pixel, made whole: 21 × 21.
    EXPECT_EQ(cursor->image()->width(), 21u);
    EXPECT_EQ(cursor->image()->height(), 21u);
    EXPECT_EQ(cursor->hotSpot(), plat::Point(10, 11));
    const std::vector<uint32_t> pixels = cursor->image()->copyPremultipliedPixels();
    // Rows are 21 pixels long, and each pixel has its alpha in the top byte, followed by red,
    // green and blue.
    auto at = [&](int x, int y) { return pixels[size_t(y) * 21 + size_t(x)]; };
    EXPECT_EQ(at(10, 11), 0xFFFF0000u); // the source's hot spot pixel, on top
    EXPECT_EQ(at(0, 0) >> 24, 0u); // outside the circle
    EXPECT_EQ(at(4, 10) >> 24, 0u); // inside, away from the outline
    // The circle's left edge is at x = 0.5, so pixel 1 in the middle row lies under the line; its
    // alpha is only bounded because the line's edge is smoothed.
    EXPECT_GT(at(1, 10) >> 24, 0x80u); // on the outline, inside the circle
    // The colour bytes are 0 whatever the alpha, so the outline is black.
    EXPECT_EQ(at(1, 10) & 0xFFFFFFu, 0u);

    // No contour, a pad beyond 1024 points on screen or a contour box that is empty: the source.
    EXPECT_EQ(brush
                  ->BTBrushTool_cursorWithShapeContourShapeContourPrototypeBoundsSourceCursorSize(
                      nullptr, plat::Rect(0, 0, 10, 10), source.get(), plat::Size(20, 20))
                  .get(),
        source.get());
    // Only the width is beyond the limit here, which is enough to refuse the contour.
    EXPECT_EQ(brush
                  ->BTBrushTool_cursorWithShapeContourShapeContourPrototypeBoundsSourceCursorSize(
                      contour.get(), plat::Rect(0, 0, 10, 10), source.get(), plat::Size(2000, 20))
                  .get(),
        source.get());
    // A box of width 0 gives no factor to scale by, as that would be 20 / 0.
    EXPECT_EQ(brush
                  ->BTBrushTool_cursorWithShapeContourShapeContourPrototypeBoundsSourceCursorSize(
                      contour.get(), plat::Rect(0, 0, 0, 10), source.get(), plat::Size(20, 20))
                  .get(),
        source.get());

    // A standard cursor without a picture of its own (no display): the contour alone.
    if (!plat::Cursor::crosshairCursor()->imageAndHotSpot(nullptr, nullptr)) {
        auto alone = brush->BTBrushTool_cursorWithShapeContourShapeContourPrototypeBoundsSourceCursorSize(
            contour.get(), plat::Rect(0, 0, 10, 10), plat::Cursor::crosshairCursor(), plat::Size(20, 20));
        ASSERT_TRUE(alone && alone->image());
        EXPECT_EQ(alone->image()->width(), 21u);
        // With no source pixel to line up with, the hot spot is the exact middle of the image, 21
        // / 2 = 10.5.
        EXPECT_EQ(alone->hotSpot(), plat::Point(10.5, 10.5));
    }
}

TEST(BrushSettingsTest, ContourCursorsAreKeptUntilTheirCursorOrContourChanges)
{
    auto brush = plat::make<BTBrushTool>();
    auto source = plat::Cursor::cursorWithImage(redSquare().get(), plat::Point(1, 1));
    brush->setWillDrawCursor(source.get());
    // Both settings share one source cursor, yet each is expected to get a contour cursor of its
    // own.
    brush->setWillAlternateDrawCursor(source.get());
    brush->setValueForInputKey(object(oval(plat::Rect(0, 0, 8, 8)).get()), "willDrawCursorShapeContour");
    // Needed for the second request below, which would answer the ordinary cursor without an
    // alternate colour.
    brush->setAlternateColor(plat::Color::createSRGB(0, 0, 1).get());

    // Kept in references for the whole test: if the brush's drop freed them, a new cursor could
    // get the same address and the pointer comparisons would mean nothing.
    plat::Ref<plat::Cursor> will = brush->cursorForPointModifierFlags({}, 0);
    plat::Ref<plat::Cursor> alternate = brush->cursorForPointModifierFlags({}, BTOptionModifierOption);
    ASSERT_TRUE(will && will->image());
    EXPECT_NE(will.get(), source.get());
    EXPECT_NE(alternate.get(), will.get());
    // Asking again answers the same object, so the cursor was kept and not drawn anew.
    EXPECT_EQ(brush->BTBrushTool_willDrawShapeContourCursor(nullptr), will.get());

    // Replacing one cursor drops only the contour cursor made from it.
    brush->setWillDrawCursor(plat::Cursor::cursorWithImage(redSquare().get(), plat::Point(2, 2)).get());
    EXPECT_NE(brush->BTBrushTool_willDrawShapeContourCursor(nullptr), will.get());
    // The alternate one is unaffected, although it was made from the same source object as the one
    // just dropped.
    EXPECT_EQ(brush->BTBrushTool_willAlternateDrawShapeContourCursor(nullptr), alternate.get());

    // A new contour drops both made from it.
    brush->setWillDrawCursorShapeContour(oval(plat::Rect(0, 0, 4, 8)).get());
    // The alternate cursor setting has not changed, so a different object here can come only from
    // the new contour.
    EXPECT_NE(brush->BTBrushTool_willAlternateDrawShapeContourCursor(nullptr), alternate.get());

    // Without a contour the cursors are the settings themselves.
    brush->setWillDrawCursorShapeContour(nullptr);
    // The same pointer as the setting, so no contour cursor from before is answered any more.
    EXPECT_EQ(brush->cursorForPointModifierFlags({}, 0).get(), brush->willDrawCursor());
}
