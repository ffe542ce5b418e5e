#include "deckcore/util/graphics/NSImage+KXImageConvert.h"
#include "deckcore/util/graphics/NSImage+KXImageDrawing.h"

#include <cmath>
#include <functional>

using plat::Rect;
using plat::Size;

namespace {

constexpr size_t kMaxTiles = size_t(1) << 20;

// How many steps of `step` from `from` stay below `to`.
double stepsBelow(double from, double to, double step)
{
    if (!(to > from)) return 0;
    double n = std::ceil((to - from) / step);
    // The quotient may be off by one either way after rounding; a few steps settle it (and
    // counts too large for the sums to tell apart are left as they are).
    for (int k = 0; k < 4 && n > 0 && from + (n - 1) * step >= to; ++k) n -= 1;
    for (int k = 0; k < 4 && from + n * step < to; ++k) n += 1;
    return n;
}

// The first and last step whose tile [from + i·step, from + (i+1)·step) may meet [low, high].
void stepsMeeting(double from, double step, double count, double low, double high, double& first, double& last)
{
    first = std::max(0.0, std::floor((low - from) / step) - 1);
    last = std::min(count - 1, std::ceil((high - from) / step) + 1);
}

// Calls `tile` for every tile, in the drawing order; false (having called nothing) when there
// would be more than kMaxTiles to look at.
bool forEachTile(Size image, const Rect& clip, const Rect& bounds, const std::function<void(const Rect&)>& tile)
{
    Rect b = plat::rectStandardize(bounds);
    double columns = stepsBelow(b.minX(), b.maxX(), image.width);
    double rows = stepsBelow(b.minY(), b.maxY(), image.height);
    bool everything = plat::rectEqualToRect(clip, bounds);
    double i0 = 0, i1 = columns - 1, j0 = 0, j1 = rows - 1;
    if (!everything) {
        // Tiles that cannot meet the clip are skipped anyway; do not even visit them.
        Rect c = plat::rectStandardize(clip);
        stepsMeeting(b.minX(), image.width, columns, c.minX(), c.maxX(), i0, i1);
        stepsMeeting(b.minY(), image.height, rows, c.minY(), c.maxY(), j0, j1);
    }
    if (i1 < i0 || j1 < j0) return true;
    if ((i1 - i0 + 1) * (j1 - j0 + 1) > double(kMaxTiles)) return false;
    for (double i = i0; i <= i1; i += 1)
        for (double j = j0; j <= j1; j += 1) {
            Rect r(b.minX() + i * image.width, b.minY() + j * image.height, image.width, image.height);
            if (everything || plat::rectIntersectsRect(r, clip)) tile(r);
        }
    return true;
}

// The one destination of modes 0, 2, 3 and 4.
Rect destinationFor(Size image, const Rect& bounds, int64_t alignment, int64_t scaling)
{
    Rect d = bounds;
    double fx = bounds.size.width / image.width, fy = bounds.size.height / image.height;
    switch (scaling) {
    case KXImageScalingFit:
        d.size = { image.width * std::min(fx, fy), image.height * std::min(fx, fy) };
        break;
    case KXImageScalingFill:
        d.size = { image.width * std::max(fx, fy), image.height * std::max(fx, fy) };
        break;
    case KXImageScalingStretch:
        d.size = bounds.size;
        break;
    default:
        d.size = image;
        break;
    }
    changeImageAlignmentWithBoundsDestination(alignment, bounds, d);
    return d;
}

bool drawsAnything(Size image, const Rect& clip, const Rect& bounds, int64_t scaling)
{
    if (scaling == KXImageScalingNone || scaling < 0 || scaling > KXImageScalingTile) return false;
    if (!(image.width > 0) || !(image.height > 0) || !std::isfinite(image.width) || !std::isfinite(image.height))
        return false;
    return plat::rectIsFinite(clip) && plat::rectIsFinite(bounds);
}

} // namespace

void changeImageAlignmentWithBoundsDestination(int64_t alignment, const Rect& bounds, Rect& destination)
{
    static constexpr int k[9][2]
        = { { 1, 1 }, { 1, 0 }, { 0, 0 }, { 2, 0 }, { 0, 1 }, { 1, 2 }, { 0, 2 }, { 2, 2 }, { 2, 1 } };
    if (alignment < 0 || alignment > 8) return;
    double dx = (bounds.size.width - destination.size.width) / 2;
    double dy = (bounds.size.height - destination.size.height) / 2;
    destination.origin = { bounds.origin.x + k[alignment][0] * dx, bounds.origin.y + k[alignment][1] * dy };
}

std::vector<Rect> quorImageDrawingRects(
    Size imageSize, const Rect& clip, const Rect& bounds, int64_t alignment, int64_t scaling)
{
    std::vector<Rect> rects;
    if (!drawsAnything(imageSize, clip, bounds, scaling)) return rects;
    if (scaling != KXImageScalingTile) {
        rects.push_back(destinationFor(imageSize, bounds, alignment, scaling));
        return rects;
    }
    if (!forEachTile(imageSize, clip, bounds, [&](const Rect& r) { rects.push_back(r); })) rects.clear();
    return rects;
}

void quorDrawInRectOfBoundsWithAlignmentScaling(const plat::PlatformImage& image, plat::GraphicsContext& context,
    const Rect& clip, const Rect& bounds, int64_t alignment, int64_t scaling)
{
    Size size = image.size();
    if (!drawsAnything(size, clip, bounds, scaling)) return;
    context.saveGState();
    context.clipToRect(clip);
    if (scaling != KXImageScalingTile) {
        image.drawInRect(context, destinationFor(size, bounds, alignment, scaling));
    } else if (!forEachTile(size, clip, bounds, [&](const Rect& r) { image.drawInRect(context, r); })) {
        // Too many copies to draw one by one (a tiny image over a large area): the same tiles as
        // one pattern of the image's pixels, over the area the copies would cover.
        Rect b = plat::rectStandardize(bounds);
        double columns = stepsBelow(b.minX(), b.maxX(), size.width), rows = stepsBelow(b.minY(), b.maxY(), size.height);
        if (auto pixels = quorQuartzImage(image)) {
            context.clipToRect(Rect(b.minX(), b.minY(), columns * size.width, rows * size.height));
            context.setBlendMode(plat::BlendMode::Normal);
            // Tiles far below a pixel: smoothing would average thousands of them per pixel.
            context.setInterpolationQuality(plat::InterpolationQuality::None);
            context.drawTiledImage(Rect(b.minX(), b.minY(), size.width, size.height), *pixels);
        }
    }
    context.restoreGState();
}
