/*
 * Guards the sizes, rectangles and transforms the selection tools work with, and hands the bitmap
 * work itself to BTCGBitmapLayer.
 */
#include "paintkit/selection/BTSelectionSupport.h"

#include "paintkit/core/BTDefines.h"
#include "paintkit/selection/BTSelectionDefines.h"
#include "platform/graphics/Geometry.h"

#include <cmath>

bool BTSelectionIsDefaultRawImage(plat::Object* image) { return BTCGBitmapLayer::isDefaultEditableRawImage(image); }

plat::Ref<plat::Object> BTSelectionBitmapWorkImage(plat::Object* image)
{
    return BTCGBitmapLayer::editableBitmapOf(image, BTSelectionMaxImagePixels);
}

plat::Ref<BTCGBitmapLayer> BTSelectionBlankImageOfSize(plat::Size size)
{
    if (!std::isfinite(size.width) || !std::isfinite(size.height)) return nullptr;
    // Rounding comes before the limit, so the test sees the real bitmap: 10.2 by 4 counts as 11 by
    // 4, 44 pixels.
    double width = std::ceil(size.width), height = std::ceil(size.height);
    if (width <= 0 || height <= 0 || width * height > BTSelectionMaxImagePixels) return nullptr;
    return BTCGBitmapLayer::workingBitmapLayerWithSize(plat::Size(width, height));
}

plat::Rect BTIntegralRepaintRect(const plat::Rect& rect)
{
    if (plat::rectIsNull(rect)) return rect;
    if (!plat::rectIsFinite(rect)) return plat::rectNull();
    // A side from 10 to 20 grows to 9.95 and 20.05 and ends as 9 to 21, so soft edges on a pixel
    // border are repainted too.
    return plat::rectIntegral(plat::rectInset(rect, -0.05, -0.05));
}

bool BTIsUsableTransform(const plat::AffineTransform& transform)
{
    // The absolute value lets mirroring transforms pass, whose determinant is negative.
    return plat::transformIsFinite(transform) && std::fabs(plat::transformDeterminant(transform)) > 1e-12;
}
