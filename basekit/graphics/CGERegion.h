// Regions: reference-counted areas of the plane made of rectangles, as invalidation needs them.
//
// A region errs on the large side for speed: copies share storage until one is written, unions
// append rectangles without merging them, transforms of many-rectangle regions are applied once,
// when the region is next read, and intersections and overlap tests use bounding rectangles
// unless one side is a single rectangle. Equality is structural (the same rectangles in the same
// order), not a comparison of areas.
//
//   CGERegionRef dirty = CGERegionCreateMutable();
//   CGERegionAddRect(dirty, {0, 0, 10, 10});
//   CGERegionAddRect(dirty, {5, 5, 10, 10});
//   CGERegionGetBoundingRect(dirty);        // (0, 0, 15, 15)
//   CGERegionRelease(dirty);
//
// Create and Copy functions answer a region the caller owns (released with CGERegionRelease);
// NULL regions count as empty everywhere and writes to NULL do nothing. Counts are atomic, so
// regions may be retained and released on any thread, but one region — and all regions copied
// from one another, which share storage — is used by one thread at a time: even reading may
// apply a pending transform or cache bounds.
#pragma once

#include "platform/graphics/Geometry.h"

#include <optional>
#include <string_view>
#include <vector>

typedef struct CGERegion* CGERegionRef;

CGERegionRef CGERegionCreateMutable();
// The one shared empty region (immutable), retained once more for the caller.
CGERegionRef CGERegionCreateEmpty();
// A single rectangle; an empty rectangle gives an empty region.
CGERegionRef CGERegionCreateWithRect(const plat::Rect& rect);
// An immutable region is answered itself (retained); a mutable one gets an immutable copy that
// shares its storage until either is written.
CGERegionRef CGERegionCreateCopy(CGERegionRef region);
CGERegionRef CGERegionCreateMutableCopy(CGERegionRef region);
// NULL when either region is NULL.
CGERegionRef CGERegionCreateIntersection(CGERegionRef region1, CGERegionRef region2);
CGERegionRef CGERegionCreateMutableIntersection(CGERegionRef region1, CGERegionRef region2);
CGERegionRef CGERegionCreateCopyIntersectingRect(CGERegionRef region, const plat::Rect& rect);
CGERegionRef CGERegionCreateMutableCopyIntersectingRect(CGERegionRef region, const plat::Rect& rect);

CGERegionRef CGERegionRetain(CGERegionRef region);
void CGERegionRelease(CGERegionRef region);

bool CGERegionIsEmpty(CGERegionRef region);
// (0, 0, 0, 0) when empty.
plat::Rect CGERegionGetBoundingRect(CGERegionRef region);
bool CGERegionIntersectsRect(CGERegionRef region, const plat::Rect& rect);
bool CGERegionIntersectsRegion(CGERegionRef region1, CGERegionRef region2);
bool CGERegionEqualToRegion(CGERegionRef region1, CGERegionRef region2);
// One rectangle per rectangle added, in order, each the bounding box of that rectangle after
// the transforms applied since; nothing for a NULL region, an empty list for an empty one.
std::optional<std::vector<plat::Rect>> CGERegionCopyRectApproximation(CGERegionRef region);

// Writes: only to regions the caller made mutable.
void CGERegionAddRect(CGERegionRef region, const plat::Rect& rect);
void CGERegionAddRegion(CGERegionRef region, CGERegionRef regionToAdd);
void CGERegionIntersectRect(CGERegionRef region, const plat::Rect& rect);
void CGERegionIntersectRegion(CGERegionRef region, CGERegionRef regionToIntersect);
void CGERegionApplyAffineTransform(CGERegionRef region, const plat::AffineTransform& transform);

// Debugging: the region filled in green on a PDF page, in a temporary file opened with the
// default application. `object` names the file (its address).
void CGERegionShowAs(CGERegionRef region, std::string_view name, const void* object);
void CGERegionShow(CGERegionRef region);
