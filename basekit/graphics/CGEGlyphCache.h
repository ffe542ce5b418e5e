// The glyph cache: for the whole process, the outlines of glyphs at unit size (one unit = one
// em) and the rendered coverage masks of glyphs, so that text drawn again and again is neither
// re-outlined nor re-rendered. Outlines are kept per font and glyph; masks per font, glyph,
// paint kind, line attributes and device placement. Both are bounded (outlines by 1 MiB of
// path storage, masks by 8 MiB of pixels) and evicted oldest first.
//
//   plat::Ref<plat::Path> em = CGEPathCreateWithGlyph(nullptr, font, glyph);   // em units
//   auto path = plat::MutablePath::create();
//   plat::AffineTransform text = plat::transformMakeScale(12, 12);           // 12 points
//   CGEPathAddGlyphs(path.get(), nullptr, &text, font, glyphs, advances, count);
//
// A font argument is a graphics font (plat::GraphicsFont) or a font at a size (plat::Font);
// any other object is no font. A graphics font stands for itself at 12 points. Outlines are in
// em units whatever the font's size and matrix: the glyph matrix (the inverse of the font's
// matrix scaled by 1 / size) takes them out, and the text matrix puts the size back in.
//
// The operations below the public ones serve glyph drawing (CGEContextShowGlyphs.h,
// CGEGlyphMaskDrawing.h) and the mask layers; each may run on any thread. Slow work (making
// an outline, measuring a glyph box, rendering a mask) runs without the cache lock; the record
// is marked meanwhile and other threads that need the same value wait for it instead of
// repeating the work.
#pragma once

#include "basekit/graphics/CGEGlyphMask.h"
#include "platform/graphics/Path.h"
#include "platform/runtime/Value.h"
#include "platform/text/Font.h"

#include <atomic>
#include <cstddef>
#include <optional>
#include <string>

// MARK: Paths of glyphs

// Adds the outlines of a run: glyph i at the text matrix (null: identity) whose translation is
// moved by the advances of the glyphs before it, then `transform` (may be null). Stops at the
// first glyph whose outline cannot be had (a glyph number the font lacks). Nothing for a null
// path or font or an empty run.
void CGEPathAddGlyphs(plat::MutablePath* path, const plat::AffineTransform* transform,
    const plat::AffineTransform* textMatrix, const plat::Object* font, const plat::Glyph* glyphs,
    const plat::Size* advances, size_t count);
// The glyph's outline in em units (shared with the cache: do not change it) without a
// transform or for an empty glyph, else a new path through the transform. Null for no font or
// a glyph number the font lacks.
plat::Ref<plat::Path> CGEPathCreateWithGlyph(
    const plat::AffineTransform* transform, const plat::Object* font, plat::Glyph glyph);

// MARK: Fonts

// A font argument made into the pair the cache works with.
struct CGEFontPair {
    plat::Ref<plat::Font> font;
    plat::Ref<plat::GraphicsFont> graphicsFont; // the cache key
    plat::AffineTransform glyphMatrix; // the font's space → em units
};
// False for objects that are no font.
bool CGEFontPairMake(const plat::Object* font, CGEFontPair& pair);

// MARK: Outlines

// The outline in em units (the caller shares it; the cache keeps its own reference), an empty
// new path for an empty glyph, or null.
plat::Ref<plat::Path> CGEGlyphCacheCopyOutline(const plat::Font* font, const plat::GraphicsFont* graphicsFont,
    const plat::AffineTransform& glyphMatrix, plat::Glyph glyph);
// The run's outlines added to `path` (see CGEPathAddGlyphs); when `position` is given, the
// distance the text position moved (up to the glyph where the run stopped) is added to it.
void CGEPathAddGlyphRun(plat::MutablePath* path, const plat::AffineTransform* transform,
    const plat::AffineTransform* textMatrix, const CGEFontPair& pair, const plat::Glyph* glyphs,
    const plat::Size* advances, size_t count, plat::Point* position);

// MARK: Mask keys

enum CGEGlyphMaskKind : uint32_t {
    CGEGlyphMaskKindFill = 0,
    CGEGlyphMaskKindStroke = 1,
    CGEGlyphMaskKindInsideStroke = 2,
    CGEGlyphMaskKindOutsideStroke = 3,
};

// What a mask was rendered for: the kind, the stroke's line attributes (the line-info key of
// CGEBitmapCache.h; none for fills) and the glyph's placement in device space, quantised so
// that glyphs drawn at the same size and subpixel phase share one mask. Reference counted
// (atomically): the cache and callers share keys.
struct CGEGlyphMaskKey {
    CGEGlyphMaskKey() = default;
    // A copy is a key of its own (count 1) with the same fields.
    CGEGlyphMaskKey(const CGEGlyphMaskKey& other)
        : lineInfoKey(other.lineInfoKey)
        , width(other.width)
        , height(other.height)
        , skew(other.skew)
        , rotation(other.rotation)
        , placement(other.placement)
    {
    }
    CGEGlyphMaskKey& operator=(const CGEGlyphMaskKey&) = delete;

    std::atomic<uint64_t> retainCount { 1 };
    std::optional<plat::Data> lineInfoKey;
    int64_t width = 0; // the glyph box in device pixels, in 1/256 pixel
    int64_t height = 0;
    int64_t skew = 0; // quantised skew angle × 2, plus 1 when the placement flips
    int64_t rotation = 0; // quantised rotation angle
    uint32_t placement = 0; // fractional x (low byte) and y (next byte) in 1/256 pixel; kind in bits 16–17

    CGEGlyphMaskKind kind() const { return CGEGlyphMaskKind((placement >> 16) & 3); }
};

// A key for the glyph box (em units) placed by `glyphToDevice`, or derived from `baseKey`
// (its geometry with this kind and line-info key). Owned by the caller.
CGEGlyphMaskKey* CGEGlyphMaskKeyCreate(CGEGlyphMaskKind kind, const plat::Data* lineInfoKey, double emWidth,
    double emHeight, const plat::AffineTransform& glyphToDevice, const CGEGlyphMaskKey* baseKey);
CGEGlyphMaskKey* CGEGlyphMaskKeyRetain(CGEGlyphMaskKey* key);
void CGEGlyphMaskKeyRelease(CGEGlyphMaskKey* key);
bool CGEGlyphMaskKeyEqual(const CGEGlyphMaskKey* a, const CGEGlyphMaskKey* b);
size_t CGEGlyphMaskKeyHash(const CGEGlyphMaskKey* key);
// "{type: fill, width: 7.000, height: 9.000, vertical flip: no, skew angle: 0.000, rotation
// angle: 0.000, offset fraction: {0.250, 0.000}}"; a stroke kind shows its line-info key.
std::string CGEGlyphMaskKeyCopyDescription(const CGEGlyphMaskKey* key);

// MARK: Masks

// A glyph's record while a mask for it is being rendered (from CGEGlyphCacheCopyMask).
struct CGEGlyphRecord;

// Looks a mask up, and may reserve an entry for the caller to render and hand out the outline.
//   - `lineInfoKey`: the stroke's key (null for fills); `glyphToDevice`: the glyph's placement;
//     `baseKey`: the geometry of another kind's key of the same glyph (may be null);
//   - `keyOut`: the key looked up (owned by the caller; release it);
//   - `pendingOut`: when given and there is no mask, an entry is reserved and its record
//     handed out: the caller renders the mask and ends the reservation with exactly one of
//     CGEGlyphCacheSetPendingMask and CGEGlyphCacheAbandonPendingMask;
//   - `offsetOut`: from the glyph origin to the mask's origin, in device pixels (zero without
//     a mask);
//   - `outlineOut`: the outline in em units, made when there is no mask and `outlineOnMiss`, or
//     there is one and `outlineOnHit`; an existing outline is always handed out. An empty glyph
//     gives an empty path here and no mask and no reservation.
// Answers the mask (retained: release it) or null.
CGEGlyphMask* CGEGlyphCacheCopyMask(const plat::Font* font, const plat::AffineTransform& glyphMatrix,
    const plat::GraphicsFont* graphicsFont, plat::Glyph glyph, CGEGlyphMaskKind kind, const plat::Data* lineInfoKey,
    const plat::AffineTransform& glyphToDevice, const CGEGlyphMaskKey* baseKey, CGEGlyphMaskKey** keyOut,
    CGEGlyphRecord** pendingOut, plat::Size* offsetOut, bool outlineOnMiss, bool outlineOnHit,
    plat::Ref<plat::Path>* outlineOut);
// The fill masks of a batch of glyphs (at most 64) of one font, each at its placement
// (`glyphToDevice[i]`), found under one taking of the lock. Found masks are handed, in order,
// to `consume` while the lock is held (it must not draw into a context, nor call the cache),
// and so are glyphs known to draw nothing (with a null mask);
// from the first one it declines, or the first glyph the cache lacks, on they are answered
// instead: masks[i] retained (release it) with its offset, or null where the cache has none
// (nothing is made or reserved: look that glyph up one by one). Answers how many were found.
using CGEGlyphMaskConsumer = bool (*)(void* context, size_t index, const CGEGlyphMask* mask, plat::Size offset);
size_t CGEGlyphCacheCopyFillMasks(const CGEFontPair& pair, const plat::Glyph* glyphs,
    const plat::AffineTransform* glyphToDevice, size_t count, CGEGlyphMask** masks, plat::Size* offsets,
    CGEGlyphMaskConsumer consume = nullptr, void* context = nullptr);
// Stores the rendered mask in the reserved entry (the cache takes its own reference), evicting
// the oldest masks to stay within the budget but never an entry another thread has reserved.
// A mask larger than the whole budget is not kept: the reservation is given up instead.
void CGEGlyphCacheSetPendingMask(
    CGEGlyphRecord* record, const CGEGlyphMaskKey* key, CGEGlyphMask* mask, double offsetX, double offsetY);
void CGEGlyphCacheAbandonPendingMask(CGEGlyphRecord* record, const CGEGlyphMaskKey* key);

// MARK: Housekeeping

inline constexpr size_t kCGEGlyphCacheOutlineBudget = 0x100000; // bytes of path storage
inline constexpr size_t kCGEGlyphCacheMaskBudget = 0x800000; // pixels

struct CGEGlyphCacheStatistics {
    size_t outlineBytes = 0;
    size_t outlineCount = 0;
    size_t maskPixels = 0;
    size_t maskCount = 0; // entries holding a mask
    size_t pendingCount = 0;
    size_t recordCount = 0;
    uint64_t outlinesMade = 0; // outlines made since the process started
    uint64_t masksStored = 0; // masks stored since the process started
};
CGEGlyphCacheStatistics CGEGlyphCacheGetStatistics();
// The record of a font's glyph as "{lock count: %u, size: {%.3f, %.3f}, path: %@ (%u),
// caches: %@}"; nothing when the cache has no record for it.
std::optional<std::string> CGEGlyphCacheCopyRecordDescription(
    const plat::GraphicsFont* graphicsFont, plat::Glyph glyph);
// Empties the cache (what the module finaliser does when Basekit is unloaded). Only while no
// other thread uses the cache and no reservation is outstanding.
void CGEGlyphCacheRemoveAll();
