// Resize snapping: every corner that moves with a resize is offered to the host's guides along the
// path it moves on, with a reflecting transform that gives the pointer position that would put
// that corner where a guide wants it (keeping the offset between the pointer and the grabbed
// handle). Moves are guided through the tool base (+Tracking.cpp).
#include "paintkit/core/BTLayoutGuidingContext.h"
#include "paintkit/selection/BTModifySelectionTool.h"
#include "platform/graphics/Geometry.h"

#include <array>

namespace {

using Sources = std::vector<plat::Ref<BTPointSnapSource>>;

constexpr double kUnbounded = std::numeric_limits<double>::infinity();

CGELine lineThrough(plat::Point u, plat::Point v) { return { u.y - v.y, v.x - u.x, u.x * v.y - v.x * u.y }; }

plat::Point midpoint(plat::Point a, plat::Point b) { return plat::Point((a.x + b.x) / 2, (a.y + b.y) / 2); }

// The geometry one resize's sources share: the corners in path space, M and its inverse, r.
struct Frame {
    std::array<plat::Point, 4> corners;
    plat::AffineTransform m, inverse;
    plat::Point pointer;

    plat::Point corner(int index) const { return corners[size_t(((index % 4) + 4) % 4)]; }
    plat::Point view(plat::Point p) const { return plat::pointApplyTransform(p, m); }
    // v ↦ M(x) + (r − M(anchor)) where x is M⁻¹(v) moved by `inPath` (an affine map of path space).
    plat::AffineTransform reflection(const plat::AffineTransform& inPath, plat::Point anchor) const
    {
        plat::Point grab = view(anchor);
        plat::AffineTransform t = plat::transformConcat(plat::transformConcat(inverse, inPath), m);
        return plat::transformConcat(t, plat::transformMakeTranslation(pointer.x - grab.x, pointer.y - grab.y));
    }
    plat::Ref<BTPointSnapSource> source(int index, CGELine line, const plat::AffineTransform& reflecting) const
    {
        return BTPointToPointSnapSource::source(
            view(corner(index)), -kUnbounded, kUnbounded, -kUnbounded, kUnbounded, line, plat::Value(), reflecting);
    }
};

// Scaling about `c` by the ratios that take `to`'s offset from c onto `from`'s (1 on an axis
// without extent, where the ratio has no meaning).
plat::AffineTransform scaleAbout(plat::Point c, plat::Point to, plat::Point from)
{
    double sx = from.x != c.x ? (to.x - c.x) / (from.x - c.x) : 1;
    double sy = from.y != c.y ? (to.y - c.y) / (from.y - c.y) : 1;
    return { sx, 0, 0, sy, c.x * (1 - sx), c.y * (1 - sy) };
}

plat::AffineTransform translation(plat::Point from, plat::Point to)
{
    return plat::transformMakeTranslation(to.x - from.x, to.y - from.y);
}

} // namespace

bool BTModifySelectionTool::BTModifySelectionTool_guideResizingAboutPointWithPointEventProportionallyAboutCenter(
    plat::Point centre, plat::Point* point, plat::Event* event, bool proportionally, bool aboutCenter)
{
    auto* context = dynamic_cast<BTLayoutGuidingContext*>(layoutGuidingContext());
    if (!context || !point) return false;
    Frame f;
    const plat::Rect& r = selectionPathBounds();
    double minX = r.origin.x, minY = r.origin.y, maxX = minX + r.size.width, maxY = minY + r.size.height;
    f.corners = { { { minX, minY }, { minX, maxY }, { maxX, maxY }, { maxX, minY } } };
    f.m = selectionToViewTransform();
    f.inverse = plat::transformIsInvertible(f.m) ? plat::transformInvert(f.m) : f.m;
    f.pointer = plat::pointApplyTransform(*point, imageToViewTransform());
    plat::Point c = centre;

    Sources sources;
    int part = selectionPart_;
    if (part == 2 || part == 4 || part == 6 || part == 8) {
        int i = (part - 2) / 2;
        if (aboutCenter) {
            for (int j : { i, i + 2, i - 1, i + 1 }) {
                CGELine line = proportionally ? lineThrough(f.view(c), f.view(f.corner(j))) : CGELineUndefined;
                sources.push_back(
                    f.source(j, line, f.reflection(scaleAbout(c, f.corner(i), f.corner(j)), f.corner(i))));
            }
        } else {
            CGELine own = proportionally ? lineThrough(f.view(f.corner(i + 2)), f.view(f.corner(i))) : CGELineUndefined;
            sources.push_back(f.source(i, own, f.reflection({}, f.corner(i))));
            for (int j : { i + 1, i - 1 })
                sources.push_back(f.source(j, lineThrough(f.view(f.corner(i + 2)), f.view(f.corner(j))),
                    f.reflection(translation(f.corner(j), f.corner(i)), f.corner(i))));
        }
    } else if (part == 3 || part == 5 || part == 7 || part == 9) {
        int a = (part - 3) / 2, b = a + 1;
        plat::Point h = midpoint(f.corner(a), f.corner(b));
        if (aboutCenter) {
            for (int j : { a, b, a - 1, b + 1 }) {
                CGELine line;
                if (proportionally)
                    line = lineThrough(f.view(c), f.view(f.corner(j)));
                else if (j == a || j == a - 1)
                    line = lineThrough(f.view(f.corner(a - 1)), f.view(f.corner(a)));
                else
                    line = lineThrough(f.view(f.corner(b + 1)), f.view(f.corner(b)));
                sources.push_back(f.source(j, line, f.reflection(scaleAbout(c, h, f.corner(j)), h)));
            }
        } else {
            for (int j : { a, b }) {
                CGELine line;
                if (proportionally)
                    line = lineThrough(midpoint(f.view(f.corner(a - 1)), f.view(f.corner(b + 1))), f.view(f.corner(j)));
                else if (j == a)
                    line = lineThrough(f.view(f.corner(a - 1)), f.view(f.corner(a)));
                else
                    line = lineThrough(f.view(f.corner(b + 1)), f.view(f.corner(b)));
                sources.push_back(f.source(j, line, f.reflection(translation(f.corner(j), h), h)));
            }
        }
    }
    if (sources.empty()) return false;

    plat::Point snapped = f.pointer;
    plat::Ref<plat::Object> rules;
    if (!context->snapPoints(sources, nullptr, event, plat::Value(), &snapped, nullptr, &rules)) return false;
    if (context->showsAppliedRulesForSnappedPoint())
        context->showAppliedRulesForSnappedPoint(rules.get(), *point);
    else
        context->showAppliedRules(rules.get());
    *point = plat::pointApplyTransform(snapped, viewToImageTransform());
    return true;
}
