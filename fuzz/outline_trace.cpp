// Bitmaps made from bytes, traced by each outline builder. The first byte gives the width (1 to
// 64) and the tolerance, the rest are the pixels (three bytes each, whole rows only). Every
// builder traces the same regions, so all give as many outlines; each outline is closed and lies
// on the bitmap (the best-fit vertices within 1 of it); the exact outlines' signed areas add up
// to the dark pixels (regions count negative, holes positive). The outlines are then drawn.
#include "deckcore/pictures/tracing/Lines.h"
#include "fuzz/FuzzSupport.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/BitmapInfo.h"
#include "platform/graphics/ColorSpace.h"
#include "platform/runtime/AutoreleasePool.h"

#include <cmath>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    plat::AutoreleasePool pool;
    const int width = 1 + data[0] % 64;
    const int height = int((size - 1) / (3 * size_t(width)));
    const float tolerance = 0.25f + float(data[0] >> 6) * 0.5f;
    const unsigned char* pixels = data + 1;

    long dark = 0;
    for (int i = 0; i < width * height; ++i) dark += pixels[3 * i] < 128;

    auto context = plat::BitmapContext::create(
        nullptr, size_t(width), size_t(std::max(height, 1)), 8, 0, plat::ColorSpace::sRGB(), plat::BitmapInfo::Native);
    size_t count = 0;
    for (int type = 1; type <= 5; ++type) {
        Lines lines(pixels, width, height, 128, SmoothingType(type), tolerance);
        lines.initializeAlgorithm();
        const std::vector<Outline>& outlines = lines.getOutlines();
        if (type == 1) count = outlines.size();
        if (outlines.size() != count)
            fuzz::fail("builder " + std::to_string(type) + " traced another number of outlines");
        const float reach = type == 4 ? 1.0001f : 0;
        double twiceArea = 0;
        for (const Outline& outline : outlines) {
            if (outline.size() < 2 || !(outline.front() == outline.back())) fuzz::fail("an outline is not closed");
            for (size_t i = 0; i < outline.size(); ++i) {
                const CGPoint& p = outline[i];
                if (!(p.x >= -reach && p.x <= float(width) + reach && p.y >= -reach && p.y <= float(height) + reach))
                    fuzz::fail("a point lies off the bitmap");
                if (i + 1 < outline.size())
                    twiceArea += double(p.x) * outline[i + 1].y - double(outline[i + 1].x) * p.y;
            }
        }
        if (type == 1 && std::lround(-twiceArea / 2) != dark)
            fuzz::fail("the exact outlines enclose " + std::to_string(-twiceArea / 2) + " pixels, not "
                + std::to_string(dark));
        if (context) lines.drawInCGContext(*context, 0, height);
    }
    return 0;
}
