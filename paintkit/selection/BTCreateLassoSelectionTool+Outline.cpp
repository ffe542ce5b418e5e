// The magic-lasso outline: the image inside the drawn line is copied into a bitmap of the line's
// box (without anti-aliasing), and the tracer finds what differs from the start colour there. A
// line started outside the image (or on its right or top edge) keeps everything that is not
// transparent instead.
#include "basekit/graphics/CGEBitmapContour.h"
#include "basekit/graphics/CGEPathUtilities.h"
#include "paintkit/core/BTPathFunctions.h"
#include "paintkit/core/BTWorkingBitmap.h"
#include "paintkit/selection/BTCreateLassoSelectionTool.h"
#include "paintkit/selection/BTSelectionDefines.h"
#include "platform/graphics/Geometry.h"

#include <cmath>
#include <cstdint>

plat::Ref<plat::Path>
BTCreateLassoSelectionTool::BTCreateLassoSelectionTool_createLassoPathWithInitialPathStartPointToleranceShouldSmooth(
    plat::Path* initialPath, plat::Point startPoint, double tolerance, bool shouldSmooth)
{
    auto* image = plat::query<BTCGImage>(workImage());
    if (!image || !initialPath) return nullptr;
    plat::Size size = image->imageSize();
    plat::Rect imageRect(0, 0, size.width, size.height);
    plat::Rect box = CGEPathGetPathBoundingBox(initialPath);
    if (!plat::rectIsFinite(box) || !plat::rectIsFinite(imageRect)) return nullptr;
    plat::Rect area = plat::rectIntegral(plat::rectIntersection(box, imageRect));
    if (plat::rectIsNull(area)) return nullptr;

    bool seeded = std::isfinite(startPoint.x) && std::isfinite(startPoint.y) && startPoint.x >= 0 && startPoint.y >= 0
        && startPoint.x < size.width && startPoint.y < size.height;
    double width = area.size.width, height = area.size.height;
    plat::Point seed;
    plat::Rect seedPixel;
    if (seeded) {
        seed = plat::Point(startPoint.x - area.origin.x, startPoint.y - area.origin.y);
        // A start on the box's right or top edge lies one pixel beyond it.
        if (seed.x >= width) width += 1;
        if (seed.y >= height) height += 1;
        seedPixel = plat::Rect(std::floor(seed.x), std::floor(seed.y), 1, 1);
    }
    double pixelWidth = std::round(width), pixelHeight = std::round(height);
    if (pixelWidth <= 0 || pixelHeight <= 0 || pixelWidth * pixelHeight > BTSelectionMaxImagePixels) return nullptr;
    plat::Ref<plat::BitmapContext> bitmap = BTWorkingBitmapContextCreate(plat::Size(pixelWidth, pixelHeight));
    if (!bitmap) return nullptr;

    // The image inside the line, the seed pixel left out; then the seed pixel with its own colour.
    bitmap->saveGState();
    bitmap->setShouldAntialias(false);
    if (seeded) {
        bitmap->beginPath();
        bitmap->addRect(plat::Rect(0, 0, width, height));
        bitmap->addRect(seedPixel);
        bitmap->eoClip();
    }
    bitmap->translateCTM(-area.origin.x, -area.origin.y);
    bitmap->beginPath();
    bitmap->addPath(*initialPath);
    bitmap->clip();
    image->drawInCGContextAtPoint(*bitmap, plat::Point(0, 0));
    bitmap->restoreGState();
    if (seeded) {
        bitmap->saveGState();
        bitmap->setShouldAntialias(false);
        bitmap->clipToRect(seedPixel);
        image->drawInCGContextAtPoint(*bitmap, plat::Point(-area.origin.x, -area.origin.y));
        bitmap->restoreGState();
    }
    bitmap->flush();

    auto traced = plat::MutablePath::create();
    plat::AffineTransform toImage { 1, 0, 0, 1, area.origin.x, area.origin.y };
    size_t w = bitmap->width(), h = bitmap->height();
    bool ok;
    if (seeded) {
        // Every area that differs from the start colour; transparent pixels (outside the line)
        // count as the start colour.
        ok = CGEPathAddPathsFromARGB8888PremultipliedBitmap(traced.get(), &toImage, bitmap->data(), w, h,
            bitmap->bytesPerRow(), seed.x, seed.y, tolerance, SIZE_MAX,
            kCGEBitmapPathAllRegions | kCGEBitmapPathTransparentPixelsMatch | kCGEBitmapPathInvert
                | kCGEBitmapPathIgnoreAlpha,
            nullptr);
    } else {
        const uint32_t transparentBlack = 0;
        ok = CGEPathAddColoredPathsFromARGB8888PremultipliedBitmap(traced.get(), &toImage, bitmap->data(), w, h,
            bitmap->bytesPerRow(), &transparentBlack, tolerance, SIZE_MAX, kCGEBitmapPathInvert, nullptr);
    }
    if (!ok || traced->isEmpty()) return nullptr;
    return shouldSmooth ? BTCGPathCreateCopyWithSmoothedCorners(traced.get()) : traced->copy();
}
