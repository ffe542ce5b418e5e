/*
 * Describes areas to draw or redraw as sets of rectangles, on top of the CGERegion functions. The
 * factories and mutators filter out unusable rectangles before they reach a region. A null region_
 * stands for an empty area: growing creates the region on demand, while intersecting and
 * transforming leave null as it is. The mutators return the receiver so that calls can be chained,
 * and copies get a region of their own.
 */
#include "deckcore/render/KXRegion.h"

#include "platform/runtime/Format.h"

#include <cmath>

namespace {

// Rectangles that are NaN, infinite or beyond what a float holds cannot be part of an area that
// is drawn; Basekit would carry them along into every union and transform.
bool isUsableRect(const plat::Rect& rect)
{
    // Sits a little below the largest float, about 3.4e38. The isfinite test is needed besides it,
    // because a NaN compares false with any limit.
    constexpr double limit = 3.0e38;
    for (double v : { rect.origin.x, rect.origin.y, rect.size.width, rect.size.height })
        if (!std::isfinite(v) || std::fabs(v) > limit) return false;
    return true;
}

} // namespace

CGERegionRef KXRegion::rectRegion(const plat::Rect& rect)
{
    CGERegionRef region = CGERegionCreateMutable();
    // An unusable rectangle gives an empty region, not a null one.
    if (isUsableRect(rect)) CGERegionAddRect(region, rect);
    return region;
}

CGERegionRef KXRegion::rectsRegion(const std::vector<plat::Rect>& rects)
{
    CGERegionRef region = CGERegionCreateMutable();
    for (const plat::Rect& rect : rects)
        if (isUsableRect(rect)) CGERegionAddRect(region, rect);
    return region;
}

CGERegionRef KXRegion::intersection(const KXRegion* a, const KXRegion* b)
{
    // A missing operand is passed on as a null region.
    return CGERegionCreateMutableIntersection(a ? a->region_ : nullptr, b ? b->region_ : nullptr);
}

CGERegionRef KXRegion::lineRegion(plat::Point from, plat::Point to, float thickness)
{
    // The two ends may come in any order. From (50, 20) to (10, 20) the spanned rectangle is (10,
    // 20, 40, 0); a thickness of 2 grows it on each side to (8, 18, 44, 4). A slanted line covers
    // its whole bounding box.
    plat::Rect spanned { std::min(from.x, to.x), std::min(from.y, to.y), std::fabs(from.x - to.x),
        std::fabs(from.y - to.y) };
    return rectRegion(plat::rectInset(spanned, -thickness, -thickness));
}

CGERegionRef KXRegion::outlineRegion(const plat::Rect& rect, float thickness)
{
    double x = rect.origin.x, y = rect.origin.y, w = rect.size.width, h = rect.size.height;
    // Four bars along the edges leave the middle free. For (0, 0, 100, 50) and a thickness of 1,
    // the left bar is (-1, -1, 2, 52) and the first horizontal one (-1, -1, 102, 2), so they
    // overlap at the corners.
    return rectsRegion({ plat::rectInset({ x, y, 0, h }, -thickness, -thickness),
        plat::rectInset({ x + w, y, 0, h }, -thickness, -thickness),
        plat::rectInset({ x, y, w, 0 }, -thickness, -thickness),
        plat::rectInset({ x, y + h, w, 0 }, -thickness, -thickness) });
}

CGERegionRef KXRegion::mutableRegionForExpanding()
{
    // Called only when there is something to add, so adding nothing to an empty region allocates
    // nothing.
    if (!region_) region_ = CGERegionCreateMutable();
    return region_;
}

bool KXRegion::intersectsRect(const plat::Rect& rect) const
{
    // The region's own test rules out misses first; a hit counts only if one of the approximating
    // rectangles confirms it.
    if (!CGERegionIntersectsRect(region_, rect)) return false;
    auto rects = CGERegionCopyRectApproximation(region_);
    if (!rects) return false;
    for (const plat::Rect& r : *rects)
        if (plat::rectIntersectsRect(r, rect)) return true;
    return false;
}

bool KXRegion::intersectsRegion(const KXRegion* other) const { return other && intersectsCGERegion(other->region_); }

bool KXRegion::intersectsCGERegion(CGERegionRef other) const
{
    if (!CGERegionIntersectsRegion(region_, other)) return false;
    auto rects = CGERegionCopyRectApproximation(other);
    auto own = CGERegionCopyRectApproximation(region_);
    if (!rects || !own) return false;
    for (const plat::Rect& r : *rects) {
        // Skips rectangles that miss this region altogether and so saves the inner loop over its
        // own rectangles.
        if (!CGERegionIntersectsRect(region_, r)) continue;
        for (const plat::Rect& mine : *own)
            if (plat::rectIntersectsRect(mine, r)) return true;
    }
    return false;
}

bool KXRegion::isEqualToRegion(const KXRegion* other) const
{
    if (other == this) return true;
    if (!other) return false;
    // A subclass may refine equality: the more specific side decides.
    if (&other->isa() != &isa() && other->isa().isSubclassOf(isa())) return other->isEqualToRegion(this);
    // Where the call was handed to the other side, it ends here: seen from there, this object's
    // class is no subclass, so it isn't handed back.
    return CGERegionEqualToRegion(region_, other->region_);
}

bool KXRegion::isEqual(const plat::Object* object) const
{
    if (object == this) return true;
    // An object that is not a region casts to null and compares as unequal.
    auto* other = plat::objectCast<KXRegion>(object);
    return other && isEqualToRegion(other);
}

plat::Ref<KXMutableRegion> KXRegion::mutableCopyRegion() const
{
    // The new object gets a copied region, so changing it leaves the receiver as it was.
    return make<KXMutableRegion>(CGERegionCreateMutableCopy(region_));
}

plat::Ref<plat::Object> KXRegion::mutableCopyObject() const { return mutableCopyRegion(); }

std::string KXRegion::description() const
{
    // One rectangle reads <KXRegion>{{{0, 0}, {10, 20}}}; further ones follow after a comma.
    // Without an approximation the braces stay empty.
    std::string text = "<" + isa().name() + ">{";
    if (auto rects = rectApproximation()) {
        for (size_t i = 0; i < rects->size(); ++i) {
            const plat::Rect& r = (*rects)[i];
            text += plat::format(
                "%@{{%g, %g}, {%g, %g}}", { i ? ", " : "", r.origin.x, r.origin.y, r.size.width, r.size.height });
        }
    }
    return text + "}";
}

KXMutableRegion* KXMutableRegion::addRect(const plat::Rect& rect)
{
    // Returns the receiver unchanged for a rectangle that adds no area.
    if (isUsableRect(rect) && !plat::rectIsEmpty(rect)) CGERegionAddRect(mutableRegionForExpanding(), rect);
    return this;
}

KXMutableRegion* KXMutableRegion::addRegion(const KXRegion* other)
{
    return other ? addCGERegion(other->KXRegion_region()) : this;
}

KXMutableRegion* KXMutableRegion::addCGERegion(CGERegionRef other)
{
    if (!CGERegionIsEmpty(other)) CGERegionAddRegion(mutableRegionForExpanding(), other);
    return this;
}

KXMutableRegion* KXMutableRegion::intersectRect(const plat::Rect& rect)
{
    // A null region is already empty, and no intersection can make it larger.
    if (region_) {
        if (isUsableRect(rect))
            CGERegionIntersectRect(region_, rect);
        else
            CGERegionIntersectRect(region_, plat::Rect {});
    }
    return this;
}

KXMutableRegion* KXMutableRegion::intersectRegion(const KXRegion* other)
{
    // A null region counts as empty, so the intersection clears the receiver, whereas addRegion
    // ignores null.
    return intersectCGERegion(other ? other->KXRegion_region() : nullptr);
}

KXMutableRegion* KXMutableRegion::intersectCGERegion(CGERegionRef other)
{
    if (!region_) return this;
    if (other)
        CGERegionIntersectRegion(region_, other);
    else
        CGERegionIntersectRect(region_, plat::Rect {});
    return this;
}

KXMutableRegion* KXMutableRegion::applyAffineTransform(const plat::AffineTransform& transform)
{
    // Tested before the transform itself, since an empty area stays empty under any transform.
    if (!region_) return this;
    if (!plat::transformIsFinite(transform)) {
        // A transform that is not a number leaves no area that could be drawn.
        CGERegionIntersectRect(region_, plat::Rect {});
        return this;
    }
    CGERegionApplyAffineTransform(region_, transform);
    return this;
}

// The snapshot has its own region, so later changes to the receiver don't reach it.
plat::Ref<KXRegion> KXMutableRegion::copyRegion() const { return make<KXRegion>(CGERegionCreateMutableCopy(region_)); }

// These names appear in description() through isa().name().
QUOR_DEFINE_CLASS(KXRegion, "KXRegion")
QUOR_DEFINE_CLASS(KXMutableRegion, "KXMutableRegion")
