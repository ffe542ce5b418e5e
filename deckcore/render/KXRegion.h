// Areas made of rectangles: the unit of every redraw, bounding-region and cache-coverage
// question of the rendering pipeline.
//
// `KXRegion` is immutable (a copy is the region itself), `KXMutableRegion` changes in place and
// answers itself so that calls chain. Both are thin owners of a Basekit `CGERegion`, which does
// the set arithmetic. An empty region owns no `CGERegion` at all: regions are made and thrown
// away on every redraw and attribute change, and most of them stay empty.
//
//   auto dirty = KXMutableRegion::regionWithRect({0, 0, 10, 10});
//   dirty->addRect({20, 0, 5, 5})->intersectRect({0, 0, 22, 22});
//   plat::Ref<KXRegion> frozen = dirty->copyRegion();
//
// The class operations answer a region of the class they are called on (`KXMutableRegion::region()`
// is mutable). Main thread only, like the `CGERegion`s underneath.
#pragma once

#include "basekit/graphics/CGERegion.h"
#include "platform/runtime/Class.h"

#include <optional>
#include <vector>

class KXMutableRegion;

class KXRegion : public plat::Object {
    QUOR_OBJECT(KXRegion, plat::Object)
public:
    KXRegion() = default;

    static plat::Ref<KXRegion> region() { return plat::make<KXRegion>(); }
    static plat::Ref<KXRegion> regionWithRect(const plat::Rect& rect) { return make<KXRegion>(rectRegion(rect)); }
    // The union of the rectangles, added in order.
    static plat::Ref<KXRegion> regionWithRects(const std::vector<plat::Rect>& rects)
    {
        return make<KXRegion>(rectsRegion(rects));
    }
    // Holds a mutable copy; the argument is not kept.
    static plat::Ref<KXRegion> regionWithCGERegion(CGERegionRef region)
    {
        return make<KXRegion>(CGERegionCreateMutableCopy(region));
    }
    static plat::Ref<KXRegion> regionWithIntersectionOfRegionAndRegion(const KXRegion* a, const KXRegion* b)
    {
        return make<KXRegion>(intersection(a, b));
    }
    // The rectangle the two points span, grown by the thickness on every side.
    static plat::Ref<KXRegion> regionWithLineFromPointToPointStrokeThickness(
        plat::Point from, plat::Point to, float thickness)
    {
        return make<KXRegion>(lineRegion(from, to, thickness));
    }
    // The four edges of the rectangle, each grown by the thickness on every side.
    static plat::Ref<KXRegion> regionWithRectOutlineStrokeThickness(const plat::Rect& rect, float thickness)
    {
        return make<KXRegion>(outlineRegion(rect, thickness));
    }

    // (0, 0, 0, 0) for an empty region.
    plat::Rect boundingRect() const { return CGERegionGetBoundingRect(region_); }
    // The rectangles one after another: nothing for a region that never held an area, an empty
    // list for one that became empty.
    std::optional<std::vector<plat::Rect>> rectApproximation() const { return CGERegionCopyRectApproximation(region_); }
    bool isEmpty() const { return CGERegionIsEmpty(region_); }
    // Tested against each rectangle of the region, not only its bounds, so that an outline
    // does not count as filled.
    bool intersectsRect(const plat::Rect& rect) const;
    bool intersectsRegion(const KXRegion* other) const;
    bool intersectsCGERegion(CGERegionRef other) const;
    bool isEqualToRegion(const KXRegion* other) const;

    // The region itself (immutable) or a new immutable copy (mutable).
    virtual plat::Ref<KXRegion> copyRegion() const { return plat::Ref<KXRegion>(const_cast<KXRegion*>(this)); }
    plat::Ref<KXMutableRegion> mutableCopyRegion() const;
    // Writes the region to a debugging page.
    void show() const { CGERegionShow(region_); }

    // The `CGERegion` (null when empty and never made).
    CGERegionRef KXRegion_region() const { return region_; }

    bool isEqual(const plat::Object* object) const override;
    plat::Ref<plat::Object> copyObject() const override { return copyRegion(); }
    plat::Ref<plat::Object> mutableCopyObject() const override;
    std::string description() const override;

protected:
    ~KXRegion() override { CGERegionRelease(region_); }

    // Takes over a region the caller made.
    template <class T> static plat::Ref<T> make(CGERegionRef owned)
    {
        auto result = plat::make<T>();
        result->region_ = owned;
        return result;
    }
    CGERegionRef mutableRegionForExpanding();

    static CGERegionRef rectRegion(const plat::Rect& rect);
    static CGERegionRef rectsRegion(const std::vector<plat::Rect>& rects);
    static CGERegionRef intersection(const KXRegion* a, const KXRegion* b);
    static CGERegionRef lineRegion(plat::Point from, plat::Point to, float thickness);
    static CGERegionRef outlineRegion(const plat::Rect& rect, float thickness);

    CGERegionRef region_ = nullptr;
};

class KXMutableRegion : public KXRegion {
    QUOR_OBJECT(KXMutableRegion, KXRegion)
public:
    KXMutableRegion() = default;

    static plat::Ref<KXMutableRegion> region() { return plat::make<KXMutableRegion>(); }
    static plat::Ref<KXMutableRegion> regionWithRect(const plat::Rect& rect)
    {
        return make<KXMutableRegion>(rectRegion(rect));
    }
    static plat::Ref<KXMutableRegion> regionWithRects(const std::vector<plat::Rect>& rects)
    {
        return make<KXMutableRegion>(rectsRegion(rects));
    }
    static plat::Ref<KXMutableRegion> regionWithCGERegion(CGERegionRef region)
    {
        return make<KXMutableRegion>(CGERegionCreateMutableCopy(region));
    }
    static plat::Ref<KXMutableRegion> regionWithIntersectionOfRegionAndRegion(const KXRegion* a, const KXRegion* b)
    {
        return make<KXMutableRegion>(intersection(a, b));
    }
    static plat::Ref<KXMutableRegion> regionWithLineFromPointToPointStrokeThickness(
        plat::Point from, plat::Point to, float thickness)
    {
        return make<KXMutableRegion>(lineRegion(from, to, thickness));
    }
    static plat::Ref<KXMutableRegion> regionWithRectOutlineStrokeThickness(const plat::Rect& rect, float thickness)
    {
        return make<KXMutableRegion>(outlineRegion(rect, thickness));
    }

    KXMutableRegion* addRect(const plat::Rect& rect);
    KXMutableRegion* addRegion(const KXRegion* other);
    KXMutableRegion* addCGERegion(CGERegionRef other);
    // On an empty region these do nothing.
    KXMutableRegion* intersectRect(const plat::Rect& rect);
    KXMutableRegion* intersectRegion(const KXRegion* other);
    KXMutableRegion* intersectCGERegion(CGERegionRef other);
    KXMutableRegion* applyAffineTransform(const plat::AffineTransform& transform);

    plat::Ref<KXRegion> copyRegion() const override;
    plat::Ref<plat::Object> copyObject() const override { return copyRegion(); }

protected:
    ~KXMutableRegion() override = default;
};
