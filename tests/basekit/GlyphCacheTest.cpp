/*
 * Tests the cache that keeps glyph outlines in em units and rendered glyph masks keyed by kind,
 * geometry and the fraction of a pixel they start at. A lookup answers a mask or, on a miss, can
 * reserve an entry that the caller must then fill or abandon; the Lookup helper ties that duty to
 * a scope. The cache and its statistics are shared by all the tests here, so a test either clears
 * the cache, compares counters before and after, or asks for glyphs and placements of its own.
 */
#include "GlyphTestSupport.h"
#include "basekit/graphics/CGEBitmapCache.h"
#include "basekit/graphics/CGEGlyphCache.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <latch>
#include <thread>
#include <vector>

using namespace plat;
using namespace glyphtest;

namespace {

Glyph glyphOf(const GraphicsFont& face, char32_t c) { return face.glyphForCharacter(c); }

// A lookup of the fill mask of `glyph` at `placement` that reserves an entry on a miss.
struct Lookup {
    // A hit sets mask and leaves pending null; a miss with a reservation does the reverse. The key
    // belongs to this object and is needed for as long as the reservation is open.
    CGEGlyphMask* mask = nullptr;
    CGEGlyphMaskKey* key = nullptr;
    CGEGlyphRecord* pending = nullptr;
    Size offset;
    Lookup(const CGEFontPair& pair, Glyph glyph, const AffineTransform& placement, bool reserve = true)
    {
        // With reserve false a null goes in place of &pending, so a miss leaves nothing behind to
        // fill or abandon.
        mask = CGEGlyphCacheCopyMask(pair.font.get(), pair.glyphMatrix, pair.graphicsFont.get(), glyph,
            CGEGlyphMaskKindFill, nullptr, placement, nullptr, &key, reserve ? &pending : nullptr, &offset, false,
            false, nullptr);
    }
    ~Lookup()
    {
        // A reservation that was never filled is given back here, otherwise the entry would stay
        // pending. This comes before the key's release because abandoning needs the key.
        if (pending) CGEGlyphCacheAbandonPendingMask(pending, key);
        CGEGlyphMaskRelease(mask);
        CGEGlyphMaskKeyRelease(key);
    }
    // Fills the reservation with a mask of the size, every byte `value`.
    void store(uint32_t width, uint32_t height, uint8_t value = 0)
    {
        // Needs an open reservation, so call it only after a miss that reserved, and only once.
        CGEGlyphMask* made = CGEGlyphMaskCreate(width, height);
        std::memset(made->bytes, value, size_t(width) * height);
        // The last two numbers are the mask's offset, which a later hit reports as { 1.5, -2 }.
        CGEGlyphCacheSetPendingMask(pending, key, made, 1.5, -2);
        // Gives up this function's own reference; whether the mask lives on is then up to the
        // cache and its budget.
        CGEGlyphMaskRelease(made);
        // Clearing it keeps the destructor from abandoning an entry that has just been filled.
        pending = nullptr;
    }
};

CGEFontPair pairOf(const Object* font)
{
    CGEFontPair pair;
    // EXPECT rather than ASSERT, since a fatal assertion can't be used in a function that returns
    // a value.
    EXPECT_TRUE(CGEFontPairMake(font, pair));
    return pair;
}

// Uniform scale without rotation; for the mask keys only the fractions of tx and ty matter, not
// their whole pixels.
AffineTransform at(double tx, double ty, double scale = 12) { return { scale, 0, 0, scale, tx, ty }; }

} // namespace

TEST(GlyphCache, OutlinesAreInEmUnitsWhateverTheFontsSizeAndMatrix)
{
    auto face = sans();
    Glyph h = glyphOf(*face, U'H');
    // The face reports boxes in its own font units, so dividing by unitsPerEm gives the box
    // expected of an outline.
    Rect box;
    ASSERT_TRUE(face->getGlyphBBoxes({ &h, 1 }, &box));
    double em = face->unitsPerEm();

    // Neither the slant nor the size of 37 may show in the outline: the face and the font made
    // from it must give the same box.
    AffineTransform slant { 1, 0, 0.3, 1, 0, 0 };
    auto font = Font::createWithGraphicsFont(face.get(), 37, &slant);
    for (const Object* argument : { static_cast<const Object*>(face.get()), static_cast<const Object*>(font.get()) }) {
        Ref<Path> outline = CGEPathCreateWithGlyph(nullptr, argument, h);
        ASSERT_TRUE(outline);
        Rect b = outline->boundingBox();
        EXPECT_NEAR(b.origin.x, box.origin.x / em, 1e-9);
        EXPECT_NEAR(b.origin.y, box.origin.y / em, 1e-9);
        EXPECT_NEAR(b.size.width, box.size.width / em, 1e-9);
        EXPECT_NEAR(b.size.height, box.size.height / em, 1e-9);
    }
    // Without a transform the cache's own outline is answered; with one, a new path.
    EXPECT_EQ(
        CGEPathCreateWithGlyph(nullptr, face.get(), h).get(), CGEPathCreateWithGlyph(nullptr, font.get(), h).get());
    AffineTransform twelve = transformMakeScale(12, 12);
    Ref<Path> scaled = CGEPathCreateWithGlyph(&twelve, face.get(), h);
    EXPECT_NEAR(scaled->boundingBox().size.height, 12 * box.size.height / em, 1e-9);

    // Glyphs are numbered from 0, so the glyph count itself is the first number out of range.
    EXPECT_FALSE(CGEPathCreateWithGlyph(nullptr, face.get(), Glyph(face->numberOfGlyphs())));
    auto notAFont = Color::createSRGB(0, 0, 0);
    EXPECT_FALSE(CGEPathCreateWithGlyph(nullptr, notAFont.get(), h));
}

TEST(GlyphCache, ASpaceHasAnEmptyOutlineAndNoMask)
{
    auto face = sans();
    Glyph space = glyphOf(*face, U' ');
    CGEFontPair pair = pairOf(face.get());
    Ref<Path> outline = CGEGlyphCacheCopyOutline(pair.font.get(), face.get(), pair.glyphMatrix, space);
    ASSERT_TRUE(outline);
    // Empty is not null: the glyph exists but has nothing to draw, whereas a glyph out of range
    // gets no path at all.
    EXPECT_TRUE(outline->isEmpty());

    CGEGlyphRecord* pending = nullptr;
    CGEGlyphMaskKey* key = nullptr;
    Ref<Path> fromLookup;
    CGEGlyphMask* mask = CGEGlyphCacheCopyMask(pair.font.get(), pair.glyphMatrix, face.get(), space,
        CGEGlyphMaskKindFill, nullptr, at(3, 4), nullptr, &key, &pending, nullptr, true, false, &fromLookup);
    // With nothing to render there is no mask, no key and no reservation, so the caller has
    // nothing to fill or release. The outline still comes back through the last argument.
    EXPECT_FALSE(mask);
    EXPECT_FALSE(pending);
    EXPECT_FALSE(key);
    ASSERT_TRUE(fromLookup);
    EXPECT_TRUE(fromLookup->isEmpty());
}

TEST(GlyphCache, TwoThreadsAskingAtOnceMakeTheOutlineOnce)
{
    // A glyph no other test asks for.
    auto face = GraphicsFont::createWithFontName("DejaVuSerif-Bold");
    ASSERT_TRUE(face);
    Glyph glyph = glyphOf(*face, U'\u0416'); // CYRILLIC CAPITAL LETTER ZHE
    // Glyph 0 would mean that the face lacks the character.
    ASSERT_NE(glyph, 0);
    CGEFontPair pair = pairOf(face.get());
    // The counter also holds the outlines made by earlier tests, so only its growth is checked.
    uint64_t before = CGEGlyphCacheGetStatistics().outlinesMade;

    constexpr int kThreads = 8;
    // Holds each thread until all eight have arrived, so that the requests overlap as much as
    // possible.
    std::latch start(kThreads);
    std::vector<Ref<Path>> outlines(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            // Each thread writes only its own slot of a vector sized beforehand, so no lock is
            // needed. The index is captured by value because the loop goes on changing it.
            outlines[size_t(i)] = CGEGlyphCacheCopyOutline(pair.font.get(), face.get(), pair.glyphMatrix, glyph);
        });
    // All threads must be joined before the slots are read, and before an assertion can leave the
    // test: destroying a joinable std::thread ends the program.
    for (auto& t : threads) t.join();
    EXPECT_EQ(CGEGlyphCacheGetStatistics().outlinesMade - before, 1u);
    for (auto& outline : outlines) {
        ASSERT_TRUE(outline);
        EXPECT_EQ(outline.get(), outlines[0].get());
    }
}

TEST(GlyphCache, MaskKeysQuantisePlacement)
{
    auto face = sans();
    Glyph a = glyphOf(*face, U'a');
    Rect box;
    face->getGlyphBBoxes({ &a, 1 }, &box);
    // Keys take the glyph's size in em units, with the placement's matrix supplying the scale.
    double w = box.size.width / face->unitsPerEm(), h = box.size.height / face->unitsPerEm();
    auto key = [&](const AffineTransform& m) {
        return CGEGlyphMaskKeyCreate(CGEGlyphMaskKindFill, nullptr, w, h, m, nullptr);
    };
    auto same = [&](const AffineTransform& m1, const AffineTransform& m2) {
        CGEGlyphMaskKey* k1 = key(m1);
        CGEGlyphMaskKey* k2 = key(m2);
        bool equal = CGEGlyphMaskKeyEqual(k1, k2);
        // Equal keys must hash alike. Unequal keys may share a hash, so nothing is asked of them.
        if (equal) {
            EXPECT_EQ(CGEGlyphMaskKeyHash(k1), CGEGlyphMaskKeyHash(k2));
        }
        CGEGlyphMaskKeyRelease(k1);
        CGEGlyphMaskKeyRelease(k2);
        return equal;
    };
    // The translation stays fixed, so two of these matrices differ in nothing but the angle.
    auto rotated = [](double angle) {
        return AffineTransform { 12 * std::cos(angle), 12 * std::sin(angle), -12 * std::sin(angle),
            12 * std::cos(angle), 10.25, 7.5 };
    };
    // The moves are +3 and -10 pixels, which leaves the fractions 0.25 and 0.5 unchanged.
    EXPECT_TRUE(same(at(10.25, 7.5), at(13.25, -2.5))); // whole pixels
    // 0.3 * 256 = 76.8 and 0.301 * 256 = 77.056 both round to 77. Cutting off the fraction would
    // give 76 and 77 and part the two keys.
    EXPECT_TRUE(same(at(10.3, 7.5), at(10.3 + 0.001, 7.5))); // within the same 1/256
    EXPECT_FALSE(same(at(10.3, 7.5), at(10.3 + 1.0 / 256, 7.5))); // the next 1/256
    EXPECT_FALSE(same(at(10, 7.5), at(10, 7.5 + 1.0 / 256)));
    // -0.75 lies 0.25 above the pixel boundary at -1, hence the same fraction as 0.25.
    EXPECT_TRUE(same(at(-0.75, 0), at(0.25, 0))); // fractions are taken non-negative
    EXPECT_FALSE(same(at(0, 0, 12), at(0, 0, 13))); // size
    // The two angles lie only 0.002 radians apart on the circle but at opposite ends of the range
    // from 0 to 2 pi.
    EXPECT_FALSE(same(rotated(2 * M_PI - 1e-3), rotated(1e-3))); // no wrap-around of the angle
    EXPECT_TRUE(same(rotated(1e-7), rotated(0))); // below the angle step
    EXPECT_FALSE(same(at(0, 0), AffineTransform { 12, 0, 0, -12, 0, 0 })); // a flip

    CGEGlyphMaskKey* k = key(at(10.25, 0));
    // The geometry comes from the key passed last, so the zero sizes and the identity matrix given
    // here are not what the new key holds.
    CGEGlyphMaskKey* stroke = CGEGlyphMaskKeyCreate(CGEGlyphMaskKindStroke, nullptr, 0, 0, {}, k);
    EXPECT_FALSE(CGEGlyphMaskKeyEqual(k, stroke)); // the kind counts, the geometry is shared
    EXPECT_EQ(stroke->width, k->width);
    EXPECT_EQ(stroke->kind(), CGEGlyphMaskKindStroke);
    std::string text = CGEGlyphMaskKeyCopyDescription(k);
    // rfind with position 0 can match only at the start, so this tests a prefix.
    EXPECT_EQ(text.rfind("{type: fill, width: ", 0), 0u) << text;
    EXPECT_NE(
        text.find("vertical flip: no, skew angle: 0.000, rotation angle: 0.000, offset fraction: {0.250, 0.000}}"),
        std::string::npos)
        << text;
    Data line = CGEBitmapCacheCreateLineInfoKey(LineCap::Round, LineJoin::Round, nullptr, 0, 1.0 / 256, 2, 10, 0, {});
    CGEGlyphMaskKey* lined = CGEGlyphMaskKeyCreate(CGEGlyphMaskKindOutsideStroke, &line, 0, 0, {}, k);
    EXPECT_EQ(CGEGlyphMaskKeyCopyDescription(lined).rfind("{type: outside stroke<width: {2.000, 2.000}", 0), 0u);
    CGEGlyphMaskKey* unlined = CGEGlyphMaskKeyCreate(CGEGlyphMaskKindOutsideStroke, nullptr, 0, 0, {}, k);
    // The two keys share kind and geometry and differ only in the line attributes, which therefore
    // must count in the comparison.
    EXPECT_FALSE(CGEGlyphMaskKeyEqual(lined, unlined));
    CGEGlyphMaskKeyRelease(unlined);
    CGEGlyphMaskKeyRelease(k);
    CGEGlyphMaskKeyRelease(stroke);
    CGEGlyphMaskKeyRelease(lined);
}

TEST(GlyphCache, AStoredMaskIsFoundAtAnyWholePixelPlacement)
{
    auto face = sans();
    CGEFontPair pair = pairOf(face.get());
    Glyph g = glyphOf(*face, U'g');
    {
        // The first miss depends on no other test having stored this glyph at the fraction (0.5,
        // 0), since the cache isn't cleared here.
        Lookup miss(pair, g, at(100.5, 20));
        ASSERT_FALSE(miss.mask);
        ASSERT_TRUE(miss.pending);
        miss.store(9, 13, 7);
    }
    // -3.5 has the fraction 0.5, like 100.5, and both 20 and 900 are whole, so the key is the
    // same.
    Lookup hit(pair, g, at(-3.5, 900));
    ASSERT_TRUE(hit.mask);
    EXPECT_FALSE(hit.pending);
    EXPECT_EQ(hit.mask->width, 9u);
    EXPECT_EQ(hit.mask->bytes[0], 7);
    EXPECT_EQ(hit.offset, (Size { 1.5, -2 }));
    auto description = CGEGlyphCacheCopyRecordDescription(face.get(), g);
    ASSERT_TRUE(description);
    EXPECT_NE(description->find("{mask: 9x13, offset: {1.500, -2.000}}"), std::string::npos) << *description;

    // Without a reservation a miss is only a miss.
    Lookup elsewhere(pair, g, at(0.75, 0), false);
    EXPECT_FALSE(elsewhere.mask);
    EXPECT_FALSE(elsewhere.pending);
}

TEST(GlyphCache, MasksOverTheBudgetAreNotKept)
{
    // The statistics below are checked against zero, so masks from earlier tests have to go first.
    CGEGlyphCacheRemoveAll();
    auto face = sans();
    CGEFontPair pair = pairOf(face.get());
    Glyph w = glyphOf(*face, U'W');
    {
        Lookup miss(pair, w, at(0, 0));
        ASSERT_TRUE(miss.pending);
        miss.store(3000, 3000); // 9,000,000 pixels: more than the whole budget
    }
    CGEGlyphCacheStatistics s = CGEGlyphCacheGetStatistics();
    EXPECT_EQ(s.maskPixels, 0u);
    EXPECT_EQ(s.maskCount, 0u);
    EXPECT_EQ(s.pendingCount, 0u);
    // The rejected mask leaves no entry that blocks the glyph: it can be reserved afresh, and the
    // destructor gives that reservation back.
    Lookup again(pair, w, at(0, 0));
    EXPECT_FALSE(again.mask);
    EXPECT_TRUE(again.pending);
}

TEST(GlyphCache, FillingTheBudgetEvictsTheOldestButNeverAReservedEntry)
{
    CGEGlyphCacheRemoveAll();
    auto face = sans();
    CGEFontPair pair = pairOf(face.get());
    Glyph m = glyphOf(*face, U'm');
    auto placement = [](int i) { return at(i / 256.0, 0); }; // one key per 1/256 of a pixel

    // Another drawing call has reserved the oldest entry and is still rendering it.
    Lookup reserved(pair, m, placement(0));
    ASSERT_TRUE(reserved.pending);
    // Eight masks of 1 MiB fill the budget.
    for (int i = 1; i <= 8; ++i) {
        Lookup miss(pair, m, placement(i));
        ASSERT_TRUE(miss.pending) << i;
        // 1024 * 1024 = 1,048,576 pixels, and eight times that is 8,388,608, exactly the budget.
        miss.store(1024, 1024);
    }
    EXPECT_EQ(CGEGlyphCacheGetStatistics().maskPixels, kCGEGlyphCacheMaskBudget);
    {
        Lookup touch(pair, m, placement(2));
        EXPECT_TRUE(touch.mask);
    } // now the newest

    auto stored = [&](int i) {
        Lookup probe(pair, m, placement(i), false); // a hit counts as a use: probe only at the end
        return probe.mask != nullptr;
    };
    // Each new mask pushes out one old one. After the touch the order by last use is 1, 3, 4, 5,
    // 6, 7, 8, 2.
    for (int i = 9; i <= 10; ++i) {
        Lookup more(pair, m, placement(i));
        more.store(1024, 1024);
    }
    // 1 went first; 2 was used since, so 3 went next.
    EXPECT_FALSE(stored(1));
    EXPECT_FALSE(stored(3));
    for (int i : { 2, 4, 5, 6, 7, 8, 9, 10 }) EXPECT_TRUE(stored(i)) << i;
    CGEGlyphCacheStatistics s = CGEGlyphCacheGetStatistics();
    // Only entry 0 is still open: the probes reserve nothing, and the other lookups filled theirs.
    EXPECT_EQ(s.pendingCount, 1u);
    EXPECT_LE(s.maskPixels, kCGEGlyphCacheMaskBudget);

    // The reservation is still there to be filled.
    reserved.store(4, 4);
    // The budget was full, so these 16 pixels may cost an older mask its place; only entry 0 is
    // probed for that reason.
    EXPECT_TRUE(stored(0));
}

TEST(GlyphCache, RunsOfOutlinesFollowTheAdvancesAndStopAtAMissingGlyph)
{
    auto face = sans();
    Glyph l = glyphOf(*face, U'l');
    // 0xFFFF stands for a glyph the face doesn't have; the valid glyph after it shows that the run
    // really ends there.
    Glyph glyphs[] = { l, l, Glyph(0xFFFF), l };
    Size advances[] = { { 10, 0 }, { 10, 5 }, { 10, 0 }, { 10, 0 } };
    AffineTransform text { 20, 0, 0, 20, 100, 50 };
    auto path = MutablePath::create();
    CGEPathAddGlyphs(path.get(), nullptr, &text, face.get(), glyphs, advances, 4);
    Ref<Path> one = CGEPathCreateWithGlyph(&text, face.get(), l);
    Rect single = one->boundingBox();
    Rect run = path->boundingBox();
    EXPECT_NEAR(run.minX(), single.minX(), 1e-9);
    // Advances are not scaled by the text matrix: the second glyph stands 10 further on, not 10 *
    // 20.
    EXPECT_NEAR(run.maxX(), single.maxX() + 10, 1e-9); // two glyphs: the third is missing and ends the run
    EXPECT_NEAR(run.maxY(), single.maxY(), 1e-9);

    CGEFontPair pair = pairOf(face.get());
    Point position { 100, 50 };
    auto other = MutablePath::create();
    AffineTransform shift = transformMakeTranslation(0, -1);
    CGEPathAddGlyphRun(other.get(), &shift, &text, pair, glyphs, advances, 4, &position);
    // Two glyphs were added: 100 + 10 + 10 = 120 and 50 + 0 + 5 = 55. The extra transform moves
    // the path but not the position.
    EXPECT_EQ(position, (Point { 120, 55 }));
    EXPECT_NEAR(other->boundingBox().maxY(), run.maxY() - 1, 1e-9); // the rise comes after the second glyph

    auto untouched = MutablePath::create();
    CGEPathAddGlyphs(untouched.get(), nullptr, &text, face.get(), glyphs, advances, 0);
    // No font adds nothing, just as a count of 0 does.
    CGEPathAddGlyphs(untouched.get(), nullptr, &text, nullptr, glyphs, advances, 2);
    EXPECT_TRUE(untouched->isEmpty());
}
