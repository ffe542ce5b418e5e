/*
 * Makes one picture of a group of objects and reports where its corner lies in their coordinates.
 * An installed renderer does the whole job; without one, a first pass unites the transformed
 * frames to size the image and a second pass fills them.
 */
#include "deckcore/model/KXUserObjectInPlayerPreviewView.h"

#include "deckcore/node/KXGeometryAttributes.h"
#include "platform/graphics/CurrentContext.h"

#include <cmath>

namespace {

KXUserObjectInPlayerPreviewView::Renderer& renderer()
{
    // Created on first use and never freed, so it can be set during library loading and still be
    // called at exit.
    static KXUserObjectInPlayerPreviewView::Renderer* installed = new KXUserObjectInPlayerPreviewView::Renderer;
    return *installed;
}

plat::Rect transformedBounds(const plat::AffineTransform& t, plat::Size size)
{
    double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
    // All four corners are needed, since a rotation can make any of them the extreme. A quarter
    // turn (a 0, b 1, c -1, d 0) of a 10 by 4 frame gives x from -4 to 0 and y from 0 to 10.
    for (const plat::Point corner : { plat::Point(0, 0), plat::Point(size.width, 0), plat::Point(0, size.height),
             plat::Point(size.width, size.height) }) {
        const double x = t.a * corner.x + t.c * corner.y + t.tx, y = t.b * corner.x + t.d * corner.y + t.ty;
        minX = std::min(minX, x), minY = std::min(minY, y), maxX = std::max(maxX, x), maxY = std::max(maxY, y);
    }
    return plat::Rect(minX, minY, maxX - minX, maxY - minY);
}

// Each object's frame filled in one colour.
plat::Ref<plat::PlatformImage> drawFrames(const KXNode::NodeArray& objects, plat::Point* origin)
{
    double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
    for (const auto& object : objects) {
        auto* geometry = plat::query<KXGeometryAttributes>(object.get());
        if (!geometry) continue;
        const plat::Rect r = transformedBounds(geometry->affineTransform(), geometry->size());
        if (!std::isfinite(r.origin.x) || !std::isfinite(r.origin.y) || r.isEmpty()) continue;
        minX = std::min(minX, r.minX()), minY = std::min(minY, r.minY());
        maxX = std::max(maxX, r.maxX()), maxY = std::max(maxY, r.maxY());
    }
    // If no frame counted, the bounds are still inverted infinities and the test fails; origin is
    // then left untouched.
    if (!(maxX > minX && maxY > minY)) return nullptr;
    // Rounded outwards so that no edge is cut: 1.5 to 4.2 becomes 1 to 5.
    const plat::Rect integral(
        std::floor(minX), std::floor(minY), std::ceil(maxX) - std::floor(minX), std::ceil(maxY) - std::floor(minY));
    auto image = plat::PlatformImage::create(integral.size);
    if (!image->lockFocus()) return nullptr;
    plat::GraphicsContext* context = plat::currentGraphicsContext();
    // The image's space has its origin at the lower left; the card's y grows downwards.
    context->concatCTM({ 1, 0, 0, -1, -integral.origin.x, integral.origin.y + integral.size.height });
    context->setFillColorWithColor(KXUserObjectInPlayerPreviewView::frameColor().get());
    for (const auto& object : objects) {
        auto* geometry = plat::query<KXGeometryAttributes>(object.get());
        if (!geometry) continue;
        // Without the saved state each object's transform would pile onto the previous one's.
        context->saveGState();
        context->concatCTM(geometry->affineTransform());
        context->fillRect(plat::Rect(plat::Point(), geometry->size()));
        context->restoreGState();
    }
    image->unlockFocus();
    if (origin) *origin = integral.origin;
    return image;
}

} // namespace

plat::Ref<plat::PlatformImage> KXUserObjectInPlayerPreviewView::previewImageForObjectsRenderingOrigin(
    const KXNode::NodeArray& objects, plat::Point* origin)
{
    // The renderer's answer is final, even a null one; drawFrames is not tried after it.
    if (renderer()) return renderer()(objects, origin);
    return drawFrames(objects, origin);
}

// An empty function brings the plain frames back.
void KXUserObjectInPlayerPreviewView::setRenderer(Renderer installed) { renderer() = std::move(installed); }

plat::Ref<plat::Color> KXUserObjectInPlayerPreviewView::frameColor() { return plat::Color::createDeviceRGB(0, 0, 1); }
