#include "deckcore/canvas/KXButtonObjectShapeHitTester.h"

#include "deckcore/model/KXButtonObjectAttributes.h"
#include "deckcore/node/KXGeometryAttributes.h"
#include "deckcore/render/KXBorderedBackgroundRenderLayer.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/Path.h"

#include <algorithm>
#include <cmath>

QUOR_DEFINE_CLASS(KXButtonObjectShapeHitTester, "KXButtonObjectShapeHitTester")

KXButtonObjectBorderAttributes* KXButtonObjectShapeHitTester::borderAttributes()
{
    plat::Object* object = quorObject();
    return object ? plat::query<KXButtonObjectBorderAttributes>(object) : nullptr;
}

bool KXButtonObjectShapeHitTester::hitTestUserPoint(plat::Point point)
{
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

    // The path placed as it is drawn, in the object's own space, flattened; points are counted
    // by the path's winding rule as the path's own containment test counts them.
    const std::vector<std::vector<plat::Point>>& outline = outlineFor(path, geometry->size());
    const plat::Rect& box = outlineBounds_;
    if (local.x < box.minX() || local.x > box.maxX() || local.y < box.minY() || local.y > box.maxY()) return false;
    int winding = 0;
    for (const std::vector<plat::Point>& polygon : outline) {
        const size_t n = polygon.size();
        for (size_t i = 0; i < n; ++i) {
            const plat::Point a = polygon[i], b = polygon[(i + 1) % n]; // open subpaths close implicitly
            const double side = (b.x - a.x) * (local.y - a.y) - (local.x - a.x) * (b.y - a.y);
            if (a.y <= local.y) {
                if (b.y > local.y && side > 0) ++winding;
            } else if (b.y <= local.y && side < 0) {
                --winding;
            }
        }
    }
    return path->windingRule() == plat::FillRule::EvenOdd ? (winding & 1) != 0 : winding != 0;
}

const std::vector<std::vector<plat::Point>>& KXButtonObjectShapeHitTester::outlineFor(
    plat::BezierPath* path, plat::Size size)
{
    if (outlineSource_ && size == outlineSize_ && outlineSource_->isEqual(path)) return outline_;
    const plat::AffineTransform placement = KXBorderedBackgroundRenderLayer::placementTransform(path->bounds(), size);
    auto graphicsPath = plat::MutablePath::create();
    path->addToGraphicsPath(*graphicsPath, &placement);
    outlineBounds_ = graphicsPath->boundingBox();
    const double flatness = std::max(std::max(outlineBounds_.size.width, outlineBounds_.size.height) * 1e-4, 1e-9);
    outline_.clear();
    for (auto& polyline : graphicsPath->flatten(flatness)) outline_.push_back(std::move(polyline.points));
    outlineSource_ = plat::staticCast<plat::BezierPath>(path->copyObject());
    outlineSize_ = size;
    return outline_;
}
