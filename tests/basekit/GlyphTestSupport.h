// Fixtures of the glyph tests: the DejaVu faces, a native bitmap canvas read with y up, and the
// glyphs of a text drawn straight through Cairo (outline fills and strokes of the graphics
// layer, without masks) as the reference the mask drawing is compared with.
#pragma once

#include "basekit/graphics/CGEContextAttachments.h"
#include "basekit/graphics/CGEGlyphCache.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/text/Font.h"
#include "tests/support/NativeCanvas.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace glyphtest {

inline plat::Ref<plat::GraphicsFont> sans() { return plat::GraphicsFont::createWithFontName("DejaVuSans"); }
inline plat::Ref<plat::Font> sansAt(double size) { return plat::Font::createWithName("DejaVuSans", size); }

inline int alphaOf(uint32_t p) { return int(p >> 24); }
inline int redOf(uint32_t p) { return int((p >> 16) & 255); }
inline int greenOf(uint32_t p) { return int((p >> 8) & 255); }
inline int blueOf(uint32_t p) { return int(p & 255); }

// A native canvas that also counts its ink.
struct Canvas : testsupport::NativeCanvas {
    using NativeCanvas::NativeCanvas;
    int inkedPixels() const
    {
        int n = 0;
        for (uint32_t p : px) n += p != 0;
        return n;
    }
    int maxAlpha() const
    {
        int m = 0;
        for (uint32_t p : px) m = std::max(m, alphaOf(p));
        return m;
    }
};

// The largest difference of any component between two canvases, with where it is.
struct Difference {
    int largest = 0;
    int x = -1, y = -1;
};
inline Difference compare(const Canvas& a, const Canvas& b)
{
    Difference d;
    for (int y = 0; y < a.h; ++y)
        for (int x = 0; x < a.w; ++x) {
            uint32_t p = a.at(x, y), q = b.at(x, y);
            for (int shift = 0; shift < 32; shift += 8) {
                int diff = std::abs(int((p >> shift) & 255) - int((q >> shift) & 255));
                if (diff > d.largest) d = { diff, x, y };
            }
        }
    return d;
}

// The glyphs of a string and their advances in user space at `size` (a text matrix scaling by
// `size` draws them at that size), each glyph `spacing` further apart. Comparisons with glyphs
// drawn directly keep neighbours apart: where two glyphs' edges share a pixel, coverage masks
// combine as painting one over the other, not as one fill of both outlines.
struct GlyphRun {
    std::vector<plat::Glyph> glyphs;
    std::vector<plat::Size> advances;
};
inline GlyphRun runOf(const std::u16string& text, double size, double spacing = 0)
{
    auto face = sans();
    GlyphRun run;
    run.glyphs.resize(text.size());
    face->getGlyphsForCharacters({ text.data(), text.size() }, run.glyphs.data());
    auto font = plat::Font::createWithGraphicsFont(face.get(), size);
    run.advances.resize(text.size());
    font->getAdvancesForGlyphs(run.glyphs, run.advances.data());
    for (plat::Size& a : run.advances) a.width += spacing;
    return run;
}

// The run's outlines in user space, as a path: the reference drawings fill and stroke it.
inline plat::Ref<plat::MutablePath> runPath(const GlyphRun& run, const plat::AffineTransform& textMatrix)
{
    auto path = plat::MutablePath::create();
    auto face = sans();
    CGEPathAddGlyphs(
        path.get(), nullptr, &textMatrix, face.get(), run.glyphs.data(), run.advances.data(), run.glyphs.size());
    return path;
}

// The same, one path per glyph: Cairo rasterises a large path slightly differently from a
// small one (by a few units at some edge pixels), so the references draw glyph by glyph, as
// the masks are rendered.
inline std::vector<plat::Ref<plat::MutablePath>> glyphPaths(const GlyphRun& run, plat::AffineTransform textMatrix)
{
    std::vector<plat::Ref<plat::MutablePath>> paths;
    auto face = sans();
    for (size_t i = 0; i < run.glyphs.size(); ++i) {
        auto path = plat::MutablePath::create();
        CGEPathAddGlyphs(path.get(), nullptr, &textMatrix, face.get(), &run.glyphs[i], nullptr, 1);
        if (!path->isEmpty()) paths.push_back(path);
        textMatrix.tx += run.advances[i].width;
        textMatrix.ty += run.advances[i].height;
    }
    return paths;
}

// Attaches what a run is drawn with.
inline void attach(plat::GraphicsContext* context, const plat::Object* font, int mode)
{
    CGEContextSetAttachmentForKey(context, kCGEContextFontAttachmentKey, plat::Value(font));
    CGEContextSetAttachmentForKey(context, kCGEContextTextDrawingModeAttachmentKey, plat::Value(mode));
}

} // namespace glyphtest
