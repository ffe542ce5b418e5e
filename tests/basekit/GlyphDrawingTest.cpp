/*
 * Draws glyph runs through the context's text attachments and compares the pixels with the same
 * outlines filled or stroked directly. A test attaches font, drawing mode and paints, sets the
 * text matrix and shows the run. Glyphs go through cached masks or, when too large, straight from
 * their outlines; both must look alike, so the count of stored masks is what tells the routes
 * apart. The mask cache outlives each canvas, so tests compare that count before and after or
 * clear the cache first. Checks on the amount of ink keep two blank canvases from passing as a
 * match.
 */
#include "GlyphTestSupport.h"
#include "basekit/graphics/CGEContextShowGlyphs.h"
#include "basekit/graphics/CGEGlyphMaskDrawing.h"
#include "basekit/graphics/CGEGradient.h"

#include <cmath>
#include <gtest/gtest.h>

using namespace plat;
using namespace glyphtest;

namespace {

Ref<Color> rgba(double r, double g, double b, double a) { return Color::createSRGB(r, g, b, a); }

// A canvas with the attachments of one run, drawn through the glyph drawing.
struct TextCanvas : Canvas {
    Ref<Font> font;
    TextCanvas(int width, int height, double fontSize = 12)
        : Canvas(width, height)
        , font(sansAt(fontSize))
    {
    }

    // Also attaches the font and the drawing mode, which a run needs before anything shows. The
    // modes used here are 0 fill, 1 stroke, 2 both, 3 invisible, 4 fill and clip, 5 stroke and
    // clip, 7 clip only.
    void attachFill(const Color* color, int mode = 0)
    {
        attach(ctx.get(), font.get(), mode);
        CGEContextSetAttachmentForKey(ctx.get(), kCGEContextFillColorAttachmentKey, Value(color));
    }
    // The stroking mode is 0 for centred, 1 for inside the glyph, 2 for outside. Font and drawing
    // mode are not set here, so attachFill or attach has to be called as well.
    void attachStroke(const Color* color, double width, int strokingMode)
    {
        CGEContextSetAttachmentForKey(ctx.get(), kCGEContextStrokeColorAttachmentKey, Value(color));
        CGEContextSetAttachmentForKey(ctx.get(), kCGEContextLineWidthAttachmentKey, Value(width));
        CGEContextSetAttachmentForKey(ctx.get(), kCGEContextTextStrokingModeAttachmentKey, Value(strokingMode));
    }
    void show(const GlyphRun& run, const AffineTransform& text)
    {
        // The matrix's translation is the text position, which showing the run then moves, so it
        // is set anew for each run.
        ctx->setTextMatrix(text);
        CGEContextShowGlyphsWithAdvances(ctx.get(), run.glyphs.data(), run.advances.data(), run.glyphs.size());
    }
};

// The same glyphs drawn straight through Cairo: their outlines filled or stroked.
void fillDirectly(Canvas& c, const Ref<MutablePath>& path, const Color* color)
{
    c.ctx->setFillColorWithColor(color);
    // Drops any path left on the context, so that only this glyph is filled.
    c.ctx->beginPath();
    c.ctx->addPath(*path);
    c.ctx->fillPath();
}

void fillDirectly(Canvas& c, const std::vector<Ref<MutablePath>>& paths, const Color* color)
{
    // Each glyph is a fill of its own, so where the soft edges of neighbours meet they are painted
    // over each other instead of merging in one path.
    for (auto& path : paths) fillDirectly(c, path, color);
}

void strokeDirectly(Canvas& c, const std::vector<Ref<MutablePath>>& paths, const Color* color, double width)
{
    c.ctx->setStrokeColorWithColor(color);
    // The width is in user space, so a scaled device widens the stroke here just as it does for
    // the attached width.
    c.ctx->setLineWidth(width);
    for (auto& path : paths) {
        c.ctx->beginPath();
        c.ctx->addPath(*path);
        c.ctx->strokePath();
    }
}

// Growth means that new masks were made. No growth means either that cached masks were reused or
// that the glyphs were drawn from outlines.
uint64_t masksStored() { return CGEGlyphCacheGetStatistics().masksStored; }

} // namespace

TEST(GlyphDrawing, FillsAndStrokesMatchTheGlyphsDrawnDirectlyThroughCairo)
{
    // No glyph twice: a glyph met again within 1/256 pixel of its phase reuses its mask, which
    // may differ from a fresh one by a unit or two (ARunDrawnAgainFetchesItsMasks covers reuse).
    GlyphRun run = runOf(u"Quorvane, glyph!", 15, 4);
    // A null fill or stroke means the case doesn't use that paint, so it has to agree with the
    // drawing mode.
    struct Case {
        const char* name;
        AffineTransform ctm;
        AffineTransform text;
        int mode;
        Ref<Color> fill, stroke;
    } cases[] = {
        { "fill", {}, { 15, 0, 0, 15, 10.3, 20.6 }, 0, rgba(0, 0, 0, 1), nullptr },
        { "translucent fill, scaled device", { 1.5, 0, 0, 1.5, 0, 0 }, { 15, 0, 0, 15, 4.1, 30.3 }, 0,
            rgba(0.2, 0.4, 0.9, 0.6), nullptr },
        { "rotated and slanted", { 1, 0, 0, 1, 0, 0 }, { 14, 2, 3, 14, 12.7, 60.2 }, 0, rgba(1, 0, 0, 1), nullptr },
        { "centred stroke", {}, { 15, 0, 0, 15, 10.5, 30 }, 1, nullptr, rgba(0, 0.5, 0, 1) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Wide enough for the whole run: where a glyph crosses the canvas edge, Cairo's own
        // clipped rasterisation differs from the unclipped one by a unit or two.
        TextCanvas drawn(480, 160);
        Canvas direct(480, 160);
        drawn.ctx->concatCTM(c.ctm);
        // Both contexts need the same device transform, or the comparison would be between
        // different sizes.
        direct.ctx->concatCTM(c.ctm);
        drawn.attachFill(c.fill.get(), c.mode);
        if (c.stroke) drawn.attachStroke(c.stroke.get(), 0.8, 0);
        uint64_t before = masksStored();
        drawn.show(run, c.text);
        // Holds only while the cases place their glyphs differently, by matrix or by fraction of a
        // pixel; a repeated placement would find its masks already stored.
        EXPECT_GT(masksStored(), before); // drawn through masks
        auto path = glyphPaths(run, c.text);
        if (c.fill) fillDirectly(direct, path, c.fill.get());
        if (c.stroke) strokeDirectly(direct, path, c.stroke.get(), 0.8);
        Difference d = compare(drawn, direct);
        EXPECT_LE(d.largest, 1) << "at " << d.x << ", " << d.y;
        // Guards against the comparison passing because neither canvas has anything on it.
        EXPECT_GT(drawn.inkedPixels(), 500);
        // The text position is the end of the run.
        Point end = drawn.ctx->getTextPosition();
        double width = 0;
        for (Size a : run.advances) width += a.width;
        // The advances are added in user space, so the end is tx plus their sum, even in the case
        // whose device is scaled by 1.5.
        EXPECT_NEAR(end.x, c.text.tx + width, 1e-9);
        EXPECT_NEAR(end.y, c.text.ty, 1e-9);
    }
}

TEST(GlyphDrawing, ARunDrawnAgainFetchesItsMasks)
{
    GlyphRun run = runOf(u"again and again", 13);
    TextCanvas first(200, 60), second(200, 60);
    first.attachFill(rgba(0, 0, 0, 1).get());
    second.attachFill(rgba(0, 0, 0, 1).get());
    first.show(run, { 13, 0, 0, 13, 5.25, 20.5 });
    uint64_t before = masksStored();
    second.show(run, { 13, 0, 0, 13, 5.25 + 3, 20.5 + 7 }); // whole pixels further
    // 5.25 + 3 and 20.5 + 7 keep the fractions 0.25 and 0.5, so every key is found again.
    EXPECT_EQ(masksStored(), before);
    // The bounds keep the shifted reads on the canvas: at most 189 + 3 = 192 of 200 across and 49
    // + 7 = 56 of 60 down.
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 190; ++x) ASSERT_EQ(first.at(x, y), second.at(x + 3, y + 7)) << x << "," << y;
}

TEST(GlyphDrawing, OverlappingGlyphsInATranslucentPaintAreCoveredOnce)
{
    auto face = sans();
    Glyph o = face->glyphForCharacter(U'\u25A0'); // BLACK SQUARE
    ASSERT_NE(o, 0);
    Glyph glyphs[] = { o, o };
    Size advances[] = { { 12, 0 }, { 12, 0 } }; // the second square overlaps half of the first
    AffineTransform text { 40, 0, 0, 40, 10, 10 };
    // Half opacity makes double painting visible; in an opaque colour the overlap would look the
    // same either way.
    auto half = rgba(0, 0, 0, 0.5);
    TextCanvas drawn(120, 60, 40);
    drawn.attachFill(half.get());
    drawn.ctx->setTextMatrix(text);
    CGEContextShowGlyphsWithAdvances(drawn.ctx.get(), glyphs, advances, 2);

    // Glyph by glyph, Cairo shows 0.75 where they overlap.
    Canvas oneByOne(120, 60), first(120, 60), second(120, 60);
    // Builds two references: the squares painted one after the other in the translucent colour,
    // and each alone in black, which tells which pixels it covers.
    for (int i = 0; i < 2; ++i) {
        AffineTransform at = text;
        at.tx += 12 * i;
        auto path = MutablePath::create();
        CGEPathAddGlyphs(path.get(), nullptr, &at, face.get(), &o, nullptr, 1);
        fillDirectly(oneByOne, path, half.get());
        fillDirectly(i ? second : first, path, Color::black().get());
    }
    int overlap = 0;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 120; ++x) {
            // Only pixels that both squares cover fully are compared, which keeps soft edges out
            // of the expected numbers.
            if (alphaOf(first.at(x, y)) < 255 || alphaOf(second.at(x, y)) < 255) continue;
            ++overlap;
            // Two layers of one half leave 0.5 * 0.5 = 0.25 uncovered, and 0.75 * 255 is about
            // 191. Covered once, the pixel has 0.5 * 255, about 128.
            ASSERT_NEAR(alphaOf(oneByOne.at(x, y)), 191, 1);
            ASSERT_NEAR(alphaOf(drawn.at(x, y)), 128, 1) << x << "," << y;
        }
    // Makes sure the loop really met overlapping pixels; without any, its assertions would never
    // have run.
    EXPECT_GT(overlap, 100);
    EXPECT_LE(drawn.maxAlpha(), 128);
}

TEST(GlyphDrawing, AnOutsideStrokeWithAFillLeavesNoSeam)
{
    GlyphRun run = runOf(u"Seam", 40, 8);
    AffineTransform text { 40, 0, 0, 40, 8.3, 12.6 };
    auto red = rgba(1, 0, 0, 1), blue = rgba(0, 0, 1, 1);
    const double width = 3;
    TextCanvas drawn(190, 60, 40);
    // Mode 2 fills and strokes; the stroking mode 2 set on the next line puts the stroke outside
    // the glyph.
    drawn.attachFill(red.get(), 2);
    drawn.attachStroke(blue.get(), width, 2);
    drawn.show(run, text);

    // What each paint alone covers, drawn directly.
    auto path = glyphPaths(run, text);
    Canvas fillOnly(190, 60), strokeOnly(190, 60);
    fillDirectly(fillOnly, path, red.get());
    // This reference is the centred stroke with its full width, so it also covers the inner half
    // that the outside stroke must not show.
    strokeDirectly(strokeOnly, path, blue.get(), width);
    int seams = 0, checked = 0;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 190; ++x) {
            int f = alphaOf(fillOnly.at(x, y)), s = alphaOf(strokeOnly.at(x, y));
            uint32_t p = drawn.at(x, y);
            // Together they cover what fill and stroke cover, the fill's share in red, the rest
            // of the stroke in blue: inside only the fill shows, outside only the stroke.
            int coverage = 255 - (255 - f) * (255 - s) / 255;
            // With f = 128 and s = 255 the coverage is 255, made up of 128 red and 127 blue.
            // Laying a half-covered stroke over a half-covered fill would give only about 192, a
            // visible seam.
            ASSERT_NEAR(alphaOf(p), coverage, 2) << x << "," << y;
            ASSERT_NEAR(redOf(p), f, 2) << x << "," << y;
            ASSERT_NEAR(blueOf(p), s * (255 - f) / 255, 2) << x << "," << y;
            // Picks the pixels where a seam would appear: the glyph's edge covers them in part
            // while the stroke covers them wholly.
            if (f > 40 && f < 215 && s == 255) {
                ++checked;
                seams += alphaOf(p) < 254;
            }
        }
    EXPECT_GT(checked, 50); // edge pixels half covered by the fill, under the full stroke
    EXPECT_EQ(seams, 0);
}

TEST(GlyphDrawing, TheTextMatrixThresholdSwitchesToOutlines)
{
    auto face = sans();
    Glyph i = face->glyphForCharacter(U'I');
    // One size just below the threshold and one exactly on it: 511.99 still goes through a mask,
    // 512 is drawn from the outline.
    for (double size : { 511.99, 512.0 }) {
        SCOPED_TRACE(size);
        AffineTransform text { size, 0, 0, size, 20.5, 10.25 };
        TextCanvas drawn(200, 420, size);
        drawn.attachFill(rgba(0, 0, 0, 1).get());
        drawn.ctx->setTextMatrix(text);
        uint64_t before = masksStored();
        // A single glyph needs no advances for its placement, so null is passed.
        CGEContextShowGlyphsWithAdvances(drawn.ctx.get(), &i, nullptr, 1);
        EXPECT_EQ(masksStored() > before, size < 512);
        Canvas direct(200, 420);
        auto path = MutablePath::create();
        CGEPathAddGlyphs(path.get(), nullptr, &text, face.get(), &i, nullptr, 1);
        fillDirectly(direct, path, rgba(0, 0, 0, 1).get());
        // Both routes are held to the same reference, so crossing the threshold must not change
        // the look of the text.
        EXPECT_LE(compare(drawn, direct).largest, 1);
    }
}

TEST(GlyphDrawing, GlyphsTheDeviceMakesLargerThanALayerAreDrawnFromOutlines)
{
    // Small text (a text matrix of 100) that the device enlarges thirty times: a glyph over
    // 2000 pixels tall, which no layer holds.
    auto face = sans();
    Glyph glyphs[] = { face->glyphForCharacter(U'B'), face->glyphForCharacter(U'x') };
    Size advances[] = { { 70, 0 }, { 60, 0 } };
    AffineTransform text { 100, 0, 0, 100, 0, 0 };
    // -1 stands for a plain fill without a stroke; 2 adds an outside stroke to the fill.
    for (int strokingMode : { -1, 2 }) {
        SCOPED_TRACE(strokingMode);
        TextCanvas drawn(300, 300, 100);
        drawn.ctx->scaleCTM(30, 30);
        // Follows the scaling, so the shift is in enlarged units: 30 pixels across and 60 down the
        // y axis.
        drawn.ctx->translateCTM(-1, -2);
        drawn.attachFill(rgba(0, 0, 0, 1).get(), strokingMode < 0 ? 0 : 2);
        if (strokingMode >= 0) drawn.attachStroke(rgba(0, 0, 1, 1).get(), 0.5, strokingMode);
        drawn.ctx->setTextMatrix(text);
        uint64_t before = masksStored();
        CGEContextShowGlyphsWithAdvances(drawn.ctx.get(), glyphs, advances, 2);
        // The text matrix alone, at 100, is well under the 512 threshold; it is the device's scale
        // that rules the masks out here.
        EXPECT_EQ(masksStored(), before);
        EXPECT_GT(drawn.inkedPixels(), 1000);
        // Only the plain fill has a simple direct counterpart; the stroked case is checked for
        // ink, masks and position.
        if (strokingMode < 0) {
            Canvas direct(300, 300);
            direct.ctx->scaleCTM(30, 30);
            direct.ctx->translateCTM(-1, -2);
            auto path = MutablePath::create();
            CGEPathAddGlyphs(path.get(), nullptr, &text, face.get(), glyphs, advances, 2);
            fillDirectly(direct, path, rgba(0, 0, 0, 1).get());
            EXPECT_LE(compare(drawn, direct).largest, 1);
        }
        // 70 + 60 = 130 in user space; the thirtyfold device scale doesn't enter into the text
        // position.
        EXPECT_EQ(drawn.ctx->getTextPosition(), (Point { 130, 0 }));
    }
}

TEST(GlyphDrawing, AddGlyphsAddsTheOutlinesAndLeavesTransformAndPositionAlone)
{
    GlyphRun run = runOf(u"path", 20);
    Canvas canvas(100, 100);
    // Shift, rotation and uneven scaling together make sure that a transform left changed, or
    // applied to the outlines twice, would show.
    canvas.ctx->translateCTM(3.3, 4.4);
    canvas.ctx->rotateCTM(0.3);
    canvas.ctx->scaleCTM(1.7, 0.9);
    auto font = sansAt(20);
    attach(canvas.ctx.get(), font.get(), 0);
    AffineTransform text { 20, 0, 0, 20, 5.5, 6.5 };
    canvas.ctx->setTextMatrix(text);
    AffineTransform ctm = canvas.ctx->getCTM();
    canvas.ctx->beginPath();
    CGEContextAddGlyphs(canvas.ctx.get(), run.glyphs.data(), run.advances.data(), run.glyphs.size());
    EXPECT_EQ(canvas.ctx->getCTM(), ctm);
    // Unlike showing a run, adding it to the path must leave the text position where it was, and
    // that is part of this matrix.
    EXPECT_EQ(canvas.ctx->getTextMatrix(), text);
    Rect added = canvas.ctx->getPathBoundingBox();
    // The expected path is built in user space without the device transform, the same space in
    // which the context reports its path's box.
    Rect expected = runPath(run, text)->boundingBox();
    EXPECT_NEAR(added.origin.x, expected.origin.x, 1e-9);
    EXPECT_NEAR(added.size.width, expected.size.width, 1e-9);
    EXPECT_NEAR(added.size.height, expected.size.height, 1e-9);
    // The outlines only join the current path; nothing is painted until the caller fills or
    // strokes it.
    EXPECT_EQ(canvas.inkedPixels(), 0);
}

TEST(GlyphDrawing, BadInputDrawsNothingAndHandlesTheTextPosition)
{
    auto face = sans();
    Glyph a = face->glyphForCharacter(U'a');
    Glyph glyphs[] = { a, Glyph(0xFFFF), a };
    Size advances[] = { { 10, 0 }, { 10, 0 }, { 10, 0 } };
    const Point start { 5, 8 };
    // Nothing means no ink and a text position that stays put; OnlyMoves means no ink but the
    // advances are still added; Draws means ink, with the end given by the case.
    enum class Expect { Nothing, OnlyMoves, Draws };
    struct Case {
        const char* name;
        // Runs after the ordinary set-up of font, black fill and text matrix, so each case changes
        // just what it tests.
        std::function<void(GraphicsContext*)> setUp;
        size_t count;
        Expect expect;
        Point end;
    } cases[] = {
        { "empty run", [](GraphicsContext*) {}, 0, Expect::Nothing, start },
        { "no drawing mode",
            [](GraphicsContext* c) {
                // Without a usable mode the run is given up before the advances count, so the
                // position stays at the start. The same goes for a missing font and an empty clip.
                CGEContextSetAttachmentForKey(c, kCGEContextTextDrawingModeAttachmentKey, std::nullopt);
            },
            3, Expect::Nothing, start },
        { "drawing mode not a number",
            [](GraphicsContext* c) {
                CGEContextSetAttachmentForKey(c, kCGEContextTextDrawingModeAttachmentKey, Value("fill"));
            },
            3, Expect::Nothing, start },
        { "no font",
            [](GraphicsContext* c) { CGEContextSetAttachmentForKey(c, kCGEContextFontAttachmentKey, std::nullopt); }, 3,
            Expect::Nothing, start },
        { "a font that is no font",
            [](GraphicsContext* c) {
                CGEContextSetAttachmentForKey(c, kCGEContextFontAttachmentKey, Value(Color::black()));
            },
            3, Expect::Nothing, start },
        { "empty clip", [](GraphicsContext* c) { c->clipToRect(Rect(0, 0, 0, 0)); }, 3, Expect::Nothing, start },
        { "invisible",
            [](GraphicsContext* c) {
                // Invisible text is a valid request: it leaves no ink but takes up its room, 5 + 3
                // * 10 = 35.
                CGEContextSetAttachmentForKey(c, kCGEContextTextDrawingModeAttachmentKey, Value(3));
            },
            3, Expect::OnlyMoves, { 35, 8 } },
        { "mode above 7",
            [](GraphicsContext* c) {
                CGEContextSetAttachmentForKey(c, kCGEContextTextDrawingModeAttachmentKey, Value(9));
            },
            3, Expect::OnlyMoves, { 35, 8 } },
        { "stroke of width 0",
            [](GraphicsContext* c) {
                // Colour and mode are in order here and only the width leaves nothing to paint, so
                // the position still moves.
                CGEContextSetAttachmentForKey(c, kCGEContextTextDrawingModeAttachmentKey, Value(1));
                CGEContextSetAttachmentForKey(c, kCGEContextStrokeColorAttachmentKey, Value(Color::black()));
                CGEContextSetAttachmentForKey(c, kCGEContextLineWidthAttachmentKey, Value(0));
            },
            3, Expect::OnlyMoves, { 35, 8 } },
        { "zero-size text",
            [](GraphicsContext* c) {
                // The scale is zero but the translation keeps the starting point, from which the
                // unscaled advances still lead to 35.
                c->setTextMatrix({ 0, 0, 0, 0, 5, 8 });
            },
            3, Expect::OnlyMoves, { 35, 8 } },
        { "glyph out of range", [](GraphicsContext*) {}, 3, Expect::Draws, { 35, 8 } },
        { "a font the machine lacks",
            [](GraphicsContext* c) {
                // A font name that isn't found must still lead to ink, unlike the cases above
                // where the attachment holds no font.
                CGEContextSetAttachmentForKey(
                    c, kCGEContextFontAttachmentKey, Value(Font::createWithName("NoSuchFontAnywhere", 12)));
            },
            3, Expect::Draws, { 35, 8 } },
        // Outline drawing stops its path, and the text position, at the missing glyph.
        { "large text, glyph out of range",
            [](GraphicsContext* c) {
                // 600 is over the threshold of 512, so outlines are used: the path ends at the
                // missing second glyph and only the first advance counts, 5 + 10 = 15. Through
                // masks that glyph is merely passed over and the end is 35.
                c->setTextMatrix({ 600, 0, 0, 600, 5, 8 });
                CGEContextSetAttachmentForKey(c, kCGEContextStrokeColorAttachmentKey, Value(Color::black()));
                CGEContextSetAttachmentForKey(c, kCGEContextTextStrokingModeAttachmentKey, Value(1));
                CGEContextSetAttachmentForKey(c, kCGEContextTextDrawingModeAttachmentKey, Value(2));
            },
            3, Expect::Draws, { 15, 8 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextCanvas canvas(60, 40);
        canvas.attachFill(Color::black().get());
        canvas.ctx->setTextMatrix({ 12, 0, 0, 12, start.x, start.y });
        c.setUp(canvas.ctx.get());
        CGEContextShowGlyphsWithAdvances(canvas.ctx.get(), glyphs, advances, c.count);
        // Tests both ways round: ink where drawing is expected and none in the other two outcomes.
        EXPECT_EQ(canvas.inkedPixels() > 0, c.expect == Expect::Draws);
        EXPECT_EQ(canvas.ctx->getTextPosition(), c.end);
        // Every save of the graphics state must have been matched by a restore, on the paths that
        // give up early too.
        EXPECT_EQ(canvas.ctx->gStateDepth(), 0u);
    }
}

TEST(GlyphDrawing, ClipModesClipToTheGlyphs)
{
    GlyphRun run = runOf(u"Clip", 30, 3);
    AffineTransform text { 30, 0, 0, 30, 6.5, 9.5 };
    auto green = rgba(0, 0.5, 0, 1);
    // Clipped to the run's outlines (what the clip-only mode does with them) and to each glyph's
    // coverage (what the clip collected from masks is): a rectangle filled afterwards.
    Canvas byOutlines(110, 50), byMasks(110, 50);
    byOutlines.ctx->beginPath();
    byOutlines.ctx->addPath(*runPath(run, text));
    byOutlines.ctx->clip();
    byOutlines.ctx->setFillColorWithColor(green.get());
    byOutlines.ctx->fillRect(Rect(0, 0, 110, 50));
    // Filling glyph by glyph gives the sum of their coverages, which differs slightly at soft
    // edges from clipping to one joined path.
    fillDirectly(byMasks, glyphPaths(run, text), green.get());
    for (int mode : { 7, 5, 4 }) { // clip only (outlines), stroke and clip, fill and clip (masks)
        SCOPED_TRACE(mode);
        TextCanvas drawn(110, 50, 30);
        // Paints that show nothing: what is left to see is the clip.
        drawn.attachFill(rgba(0, 0, 0, 0).get(), mode);
        // The stroke is transparent as well. The clip is compared with the filled glyphs, so the
        // stroke's width must not widen it.
        if (mode == 5) drawn.attachStroke(rgba(0, 0, 0, 0).get(), 1, 0);
        drawn.show(run, text);
        drawn.ctx->setFillColorWithColor(green.get());
        // The clip has to outlast the call that showed the run: the rectangle spans the canvas,
        // but only the glyphs may turn green.
        drawn.ctx->fillRect(Rect(0, 0, 110, 50));
        EXPECT_LE(compare(drawn, mode == 7 ? byOutlines : byMasks).largest, 1);
    }
}

TEST(GlyphDrawing, AGradientFillIsLaidOverItsBoundsAcrossTheGlyphs)
{
    GlyphRun run = runOf(u"Gradient", 24, 3);
    AffineTransform text { 24, 0, 0, 24, 4, 10 };
    Rect bounds(0, 0, 140, 40);
    // Two colours of four components each: opaque red, then opaque blue.
    const double colours[] = { 1, 0, 0, 1, 0, 0, 1, 1 };
    // The axis runs from (0, 0) to (1, 0) in units of the bounds, so red lies at x = 0 and blue at
    // x = 140, whatever the glyphs' own boxes are.
    CGEColorRef gradient = CGEColorCreateLinearAxialGradient(
        ColorSpace::sRGB().get(), { 0, 0 }, { 1, 0 }, 0, nullptr, colours, true, true);
    ASSERT_TRUE(gradient);
    TextCanvas drawn(140, 40, 24);
    // Called directly because attachFill takes a plain colour, while the gradient has its own
    // setter.
    attach(drawn.ctx.get(), drawn.font.get(), 0);
    CGEContextSetColorAttachmentForKey(drawn.ctx.get(), kCGEContextFillColorAttachmentKey, gradient, nullptr);
    // The rectangle travels as its raw bytes, so the attachment's length has to be that of a Rect.
    CGEContextSetAttachmentForKey(
        drawn.ctx.get(), kCGEContextFillColorBoundsAttachmentKey, Value(Data(&bounds, sizeof bounds)));
    drawn.show(run, text);

    Canvas direct(140, 40);
    for (auto& path : glyphPaths(run, text)) {
        // Saved and restored around each glyph, so that nothing the gradient fill changes in the
        // state reaches the next one.
        direct.ctx->saveGState();
        direct.ctx->beginPath();
        direct.ctx->addPath(*path);
        CGEContextFillPathWithColor(direct.ctx.get(), nullptr, bounds, gradient);
        direct.ctx->restoreGState();
    }
    EXPECT_LE(compare(drawn, direct).largest, 2);
    // Red on the left, blue on the right.
    int leftRed = 0, rightBlue = 0;
    // Compares the leftmost 30 columns with those from 100 to 129, far enough apart for one colour
    // to prevail in each.
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 30; ++x) {
            leftRed += redOf(drawn.at(x, y)) > blueOf(drawn.at(x, y));
            rightBlue += blueOf(drawn.at(x + 100, y)) > redOf(drawn.at(x + 100, y));
        }
    EXPECT_GT(leftRed, 30);
    EXPECT_GT(rightBlue, 30);
    // Released only after both the run and the reference have been drawn with it.
    CGEColorRelease(gradient);
}

TEST(GlyphDrawing, InsideAndOutsideStrokesDerivedFromCachedMasksMatchRenderedOnes)
{
    GlyphRun run = runOf(u"Rd", 36, 6);
    AffineTransform text { 36, 0, 0, 36, 6.4, 10.2 };
    auto red = rgba(1, 0, 0, 1), blue = rgba(0, 0, 1, 1);
    for (int strokingMode : { 1, 2 }) {
        SCOPED_TRACE(strokingMode);
        // Each call draws on a fresh canvas, so the calls share nothing but the mask cache, whose
        // contents decide how the stroke's mask is made.
        auto draw = [&](int mode, int stroking) {
            auto canvas = std::make_unique<TextCanvas>(110, 50, 36);
            canvas->attachFill(red.get(), mode);
            canvas->attachStroke(blue.get(), 2.5, stroking);
            canvas->show(run, text);
            return canvas;
        };
        // Rendered from the outline: nothing cached for this glyph at this placement.
        CGEGlyphCacheRemoveAll();
        auto rendered = draw(2, strokingMode);
        // Derived: the fill and the centred stroke are in the cache first.
        CGEGlyphCacheRemoveAll();
        // The picture is thrown away; the call only puts the fill masks and the centred stroke
        // masks in the cache.
        draw(2, 0);
        uint64_t before = masksStored();
        auto derived = draw(2, strokingMode);
        // The run has two glyphs. Had the fill or the centred stroke been rendered again, the
        // count would have grown by more than 2.
        EXPECT_EQ(masksStored() - before, 2u); // one derived mask per glyph, nothing rendered
        EXPECT_LE(compare(*rendered, *derived).largest, 2);
        // Inside: no stroke outside the fill; outside: no stroke where the fill is full.
        auto fillOnly = draw(0, 0);
        for (int y = 0; y < 50; ++y)
            for (int x = 0; x < 110; ++x) {
                uint32_t p = derived->at(x, y), f = fillOnly->at(x, y);
                // For an inside stroke the forbidden pixels are those the fill doesn't touch, for
                // an outside stroke those it covers fully. Edge pixels belong to neither, as both
                // paints may share them.
                bool noStroke = strokingMode == 1 ? alphaOf(f) == 0 : alphaOf(f) == 255;
                if (noStroke) {
                    // The fill is pure red, so any blue here could only come from the stroke.
                    ASSERT_EQ(blueOf(p), 0) << x << "," << y;
                }
            }
    }
}

TEST(GlyphDrawing, AnOutsideStrokeAloneLeavesTheGlyphsInsideEmpty)
{
    GlyphRun run = runOf(u"ob", 36, 6);
    AffineTransform text { 36, 0, 0, 36, 6.4, 10.2 };
    CGEGlyphCacheRemoveAll(); // rendered without a fill mask to clip with
    TextCanvas drawn(110, 50, 36);
    // Mode 1 strokes only, and no fill colour is attached.
    attach(drawn.ctx.get(), drawn.font.get(), 1);
    drawn.attachStroke(rgba(0, 0, 1, 1).get(), 3, 2);
    drawn.show(run, text);
    Canvas filled(110, 50), stroked(110, 50);
    fillDirectly(filled, glyphPaths(run, text), Color::black().get());
    // The centred stroke serves as reference because, beyond the glyph's edge, an outside stroke
    // of the same width looks just like it.
    strokeDirectly(stroked, glyphPaths(run, text), Color::black().get(), 3);
    int outer = 0;
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 110; ++x) {
            int f = alphaOf(filled.at(x, y)), s = alphaOf(drawn.at(x, y));
            // Pixels the glyph covers only in part are left out of both checks, since there the
            // stroke is cut off gradually.
            if (f == 255) {
                ASSERT_LE(s, 2) << x << "," << y;
            }
            if (f == 0) {
                outer += s > 0;
                ASSERT_NEAR(s, alphaOf(stroked.at(x, y)), 2) << x << "," << y;
            }
        }
    // Shows that a stroke was drawn at all; an empty canvas would satisfy the check on the inside.
    EXPECT_GT(outer, 200);
}

TEST(GlyphDrawing, LargeTextIsStrokedWithTheAttachedLineAttributes)
{
    auto face = sans();
    Glyph o = face->glyphForCharacter(U'o');
    // Flipping reverses the direction in which the contours run, so the outside stroke must not
    // depend on that direction to tell inside from outside.
    for (bool flipped : { false, true }) {
        SCOPED_TRACE(flipped);
        // 600 units: drawn from outlines. A flipped text matrix turns the contours round.
        AffineTransform text { 600, 0, 0, flipped ? -600.0 : 600.0, -20, flipped ? 380.0 : -80.0 };
        // One path serves as reference for the fill and for the stroke, and already contains the
        // text matrix.
        auto path = MutablePath::create();
        CGEPathAddGlyphs(path.get(), nullptr, &text, face.get(), &o, nullptr, 1);
        auto blue = rgba(0, 0, 1, 1);

        // Centred, with the attached width (the context's own is 1).
        TextCanvas centred(300, 300, 600);
        attach(centred.ctx.get(), centred.font.get(), 1);
        // 24 units is far from the context's own width of 1, so a stroke that ignored the
        // attachment would fail the comparison.
        centred.attachStroke(blue.get(), 24, 0);
        centred.ctx->setTextMatrix(text);
        CGEContextShowGlyphsWithAdvances(centred.ctx.get(), &o, nullptr, 1);
        Canvas direct(300, 300);
        strokeDirectly(direct, { path }, blue.get(), 24);
        EXPECT_LE(compare(centred, direct).largest, 1);

        // Outside only: nothing where the glyph is filled, the outer half of the stroke beyond.
        TextCanvas outside(300, 300, 600);
        attach(outside.ctx.get(), outside.font.get(), 1);
        // Same width with stroking mode 2: only the 12 units beyond the contour may remain, on the
        // outer side and within the letter's hole.
        outside.attachStroke(blue.get(), 24, 2);
        outside.ctx->setTextMatrix(text);
        CGEContextShowGlyphsWithAdvances(outside.ctx.get(), &o, nullptr, 1);
        Canvas filled(300, 300);
        fillDirectly(filled, path, Color::black().get());
        int outer = 0;
        for (int y = 0; y < 300; ++y)
            for (int x = 0; x < 300; ++x) {
                int f = alphaOf(filled.at(x, y)), s = alphaOf(outside.at(x, y));
                if (f == 255) {
                    ASSERT_LE(s, 2) << x << "," << y; // the clip's edge is rasterised on its own
                }
                // Looks only at pixels wholly outside the glyph and wholly under the centred
                // stroke, where the result must be practically opaque.
                if (f == 0 && alphaOf(direct.at(x, y)) == 255) {
                    ++outer;
                    ASSERT_GE(s, 253) << x << "," << y;
                }
            }
        // Makes sure that the outer band was really met on the canvas and the check above did not
        // pass for lack of pixels.
        EXPECT_GT(outer, 1000);
    }
}
