/*
 * Tests a card-space point against a button's border path. The point is taken into the object's
 * own space and compared with the outline's bounding box, then with the outline itself. The
 * outline, its bounds, its source path and its size are kept together and are replaced together by
 * outlineFor.
 */
#include "deckcore/canvas/KXButtonObjectShapeHitTester.h"

#include "deckcore/model/KXButtonObjectAttributes.h"
#include "deckcore/node/KXGeometryAttributes.h"
#include "deckcore/render/KXBorderedBackgroundRenderLayer.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/PathContainment.h"

#include <cmath>

QUOR_DEFINE_CLASS(KXButtonObjectShapeHitTester, "KXButtonObjectShapeHitTester")

KXButtonObjectBorderAttributes* KXButtonObjectShapeHitTester::borderAttributes()
{
    plat::Object* object = quorObject();
    return object ? plat::query<KXButtonObjectBorderAttributes>(object) : nullptr;
}

bool KXButtonObjectShapeHitTester::hitTestUserPoint(plat::Point point)
{
    // A NaN coordinate would pass the box test below, because each of its comparisons would be
    // false.
    if (!std::isfinite(point.x) || !std::isfinite(point.y)) return false;
    KXGeometryAttributes* geometry = geometryAttributes();
    KXButtonObjectBorderAttributes* border = borderAttributes();
    plat::BezierPath* path = border ? border->borderPath() : nullptr;
    if (!geometry || !path || path->isEmpty() || !path->hasOnlyFinitePoints()) return false;

    // A button flattened to a line or a point (zero width or height) covers no area: testing it
    // through its forward transform instead would accept points far from it.
    const plat::AffineTransform toUser = geometry->affineTransform();
    if (!plat::transformIsFinite(toUser) || !plat::transformIsInvertible(toUser)) return false;
    const plat::Point local = plat::pointApplyTransform(point, plat::transformInvert(toUser));

    // The path placed as it is drawn, in the object's own space, flattened once for many tests.
    const std::vector<plat::Path::Polyline>& outline = outlineFor(path, geometry->size());
    // The bounds belong to the outline that outlineFor has just checked or rebuilt, so they must
    // be read after that call.
    const plat::Rect& box = outlineBounds_;
    if (local.x < box.minX() || local.x > box.maxX() || local.y < box.minY() || local.y > box.maxY()) return false;
    return plat::polylinesContainPoint(outline, local, path->windingRule());
}

const std::vector<plat::Path::Polyline>& KXButtonObjectShapeHitTester::outlineFor(
    plat::BezierPath* path, plat::Size size)
{
    // The path is compared by value, so an equal path in a new object still reuses the outline.
    if (outlineSource_ && size == outlineSize_ && outlineSource_->isEqual(path)) return outline_;
    const plat::AffineTransform placement = KXBorderedBackgroundRenderLayer::placementTransform(path->bounds(), size);
    auto graphicsPath = plat::MutablePath::create();
    path->addToGraphicsPath(*graphicsPath, &placement);
    outlineBounds_ = graphicsPath->boundingBox();
    outline_ = graphicsPath->flatten(plat::pathContainmentFlatness(outlineBounds_));
    // A copy is kept because a path changed in place would otherwise be compared with itself and
    // the old outline would stay.
    outlineSource_ = plat::staticCast<plat::BezierPath>(path->copyObject());
    outlineSize_ = size;
    return outline_;
}
