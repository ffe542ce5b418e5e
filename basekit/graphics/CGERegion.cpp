/*
 * Holds an area as nothing, one rectangle or a path of rectangles, in a storage block that several
 * region handles may point to. Code that changes a storage in place first splits it off through
 * makeStoragePrivate, while emptying a region or taking over another's area may just swap the
 * pointer. Transforming a path only records the matrix; code that needs the path itself calls
 * applyPendingTransform first, then checks whether the transform is still pending. Intersecting
 * collapses a path to its bounds unless the other side covers it, so the detail of a
 * many-rectangle region can be lost but its area is not cut short.
 */
#include "basekit/graphics/CGERegion.h"

#include "basekit/foundation/NSELazyValue.h"
#include "basekit/foundation/NSEModuleFinalizers.h"
#include "basekit/graphics/CFETemporaryFileURL.h"
#include "platform/graphics/DataConsumer.h"
#include "platform/graphics/PDFContext.h"
#include "platform/graphics/Path.h"
#include "platform/runtime/Format.h"

#include <atomic>
#include <cmath>
#include <new>

using namespace plat;

namespace {

// The area of one or more regions that were copied from one another and not written since.
struct RegionStorage {
    // Counts the region handles that point here, starting with the creator. Above one, the
    // contents must not be changed in place, apart from applying a pending transform or caching
    // bounds, which leave the area as it was.
    std::atomic<int64_t> refs { 1 };
    // Single-rectangle state: the area. Path state: the cached bounds (while boundsCached).
    Rect rect;
    // Path state: how many rectangles the path holds.
    int64_t count = 0;
    // Path state: the rectangles, each a closed subpath, in the order they were added.
    Ref<MutablePath> path;
    // Path state: still to be applied to the path (while transformPending).
    AffineTransform pending;
    // The flags are read in order: empty wins, then single, and neither means path state. A
    // default-constructed storage therefore counts as a path with no path object, so whoever makes
    // one has to set its state at once.
    bool empty = false;
    bool single = false;
    bool transformPending = false;
    // Can stay true after a transform is recorded, when rect still holds the bounds from before
    // it. The cached value counts only while transformPending is false.
    bool boundsCached = false;

    bool isPath() const { return !empty && !single; }
};

void retainStorage(RegionStorage* s) { s->refs.fetch_add(1, std::memory_order_relaxed); }

// Accepts null. The acquire-release decrement makes the writes of other holders visible to the
// thread that deletes.
void releaseStorage(RegionStorage* s)
{
    if (s && s->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete s;
}

} // namespace

struct CGERegion {
    std::atomic<int64_t> refs { 1 };
    // Null means empty, just like a storage whose empty flag is set; regionIsEmpty covers both
    // forms.
    RegionStorage* storage = nullptr;
    // Read only by CGERegionCreateCopy, to choose between retaining and copying. The writing
    // functions don't check it, so callers must keep to it: a write to the shared empty region
    // would show up for everyone holding it.
    bool isMutable = false;
};

namespace {

NSELazyPointer<CGERegion> gEmptyRegion;

// The new handle has one reference and no storage, so it starts out empty. Answers null when
// memory runs out.
CGERegionRef newRegion(bool isMutable)
{
    auto* r = new (std::nothrow) CGERegion;
    if (r) r->isMutable = isMutable;
    return r;
}

// Null means a failed allocation, while an empty rectangle gives a valid region without storage.
// The rectangle is standardized as in CGERegionAddRect, so regions built either way hold the same
// form.
CGERegionRef newRegionWithRect(const Rect& rect, bool isMutable)
{
    CGERegionRef r = newRegion(isMutable);
    if (!r || rectIsEmpty(rect)) return r;
    r->storage = new (std::nothrow) RegionStorage;
    if (!r->storage) {
        delete r;
        return nullptr;
    }
    r->storage->single = true;
    r->storage->rect = rectStandardize(rect);
    return r;
}

bool regionIsEmpty(CGERegionRef r) { return !r || !r->storage || r->storage->empty; }

// Applies a pending transform to the path (once, however many were concatenated). When no new
// path can be made the transform stays pending.
void applyPendingTransform(RegionStorage* s)
{
    if (!s->isPath() || !s->transformPending) return;
    // A fresh path is filled rather than the old one altered, because the transform is applied
    // while appending. This may run on shared storage: each sharer has the same area before and
    // after.
    Ref<MutablePath> path = MutablePath::create();
    if (!path) return;
    path->addPath(*s->path, &s->pending);
    s->path = std::move(path);
    s->transformPending = false;
    // The cached bounds belong to the untransformed path, so they have to be measured again.
    s->boundsCached = false;
}

// Gives the region a storage of its own before a write. Answers false (leaving the region
// without storage, that is empty) when no copy can be made.
bool makeStoragePrivate(CGERegionRef r)
{
    RegionStorage* shared = r->storage;
    // With a count of one this region is the sole holder, and nothing needs copying.
    if (!shared || shared->refs.load(std::memory_order_acquire) <= 1) return true;
    auto* own = new (std::nothrow) RegionStorage;
    if (own) {
        if (shared->empty) {
            own->empty = true;
        } else if (shared->single) {
            own->single = true;
            own->rect = shared->rect;
        } else {
            // Applied to the shared storage before copying, so the other holders profit too and
            // the same transform isn't worked out once per copy.
            applyPendingTransform(shared);
            own->path = shared->path->mutableCopy();
            own->count = shared->count;
            // Bounds cached before a transform that is still pending would be wrong for the copy.
            own->boundsCached = shared->boundsCached && !shared->transformPending;
            if (own->boundsCached) own->rect = shared->rect;
            if (shared->transformPending) {
                // The transform could not be applied: it stays pending in the copy too.
                own->pending = shared->pending;
                own->transformPending = true;
            }
        }
    }
    // On failure own is null, which empties this region; the other holders keep the old storage
    // and its area.
    r->storage = own;
    releaseStorage(shared);
    return own != nullptr;
}

// A sole holder clears its storage in place and keeps the block for later additions. A sharer only
// lets go of the pointer, so the other regions keep their area.
void makeEmpty(CGERegionRef r)
{
    RegionStorage* s = r->storage;
    if (!s) return;
    if (s->refs.load(std::memory_order_acquire) <= 1) {
        s->empty = true;
        s->single = false;
        s->transformPending = false;
        s->boundsCached = false;
        s->count = 0;
        s->path = nullptr;
    } else {
        r->storage = nullptr;
        releaseStorage(s);
    }
}

void shareStorage(CGERegionRef r, RegionStorage* s)
{
    if (r->storage == s) return;
    // Retained before the old storage is released, so the new one has its reference before
    // anything can be deleted.
    retainStorage(s);
    releaseStorage(r->storage);
    r->storage = s;
}

Rect boundingRect(RegionStorage* s)
{
    if (!s || s->empty) return Rect();
    if (s->single) return s->rect;
    applyPendingTransform(s);
    // Without an applied path this is the box of a transformed box, which may be too large but not
    // too small. Squares (0, 0, 1, 1) and (9, 9, 1, 1) turned by 45 degrees span about 14.1 by
    // 1.4, while their turned 10 by 10 box gives about 14.1 by 14.1.
    if (s->transformPending) return rectApplyTransform(s->path->boundingBox(), s->pending);
    if (!s->boundsCached) {
        s->rect = s->path->boundingBox();
        s->boundsCached = true;
    }
    return s->rect;
}

// A single rectangle turns into a path of that one rectangle (its bounds cached). False when no
// path can be made.
bool turnIntoPath(RegionStorage* s)
{
    // Made before any field changes, so a failure leaves the single rectangle as it was.
    Ref<MutablePath> path = MutablePath::create();
    if (!path) return false;
    path->addRect(s->rect);
    s->path = std::move(path);
    s->count = 1;
    s->single = false;
    s->transformPending = false;
    // The rect field needs no update: the area of the single state is exactly the bounds of the
    // new path.
    s->boundsCached = true;
    return true;
}

// Adds a rectangle to a private, non-empty storage: a single rectangle holding the other (either
// way) stays single; otherwise the rectangle joins the path.
void addRectToStorage(RegionStorage* s, const Rect& rect)
{
    // With (0, 0, 10, 10) stored, adding (2, 2, 3, 3) changes nothing and adding (0, 0, 20, 20)
    // replaces it. Adding (5, 5, 10, 10) makes a path with count 2 and bounds (0, 0, 15, 15). Once
    // in path state, rectangles are appended without a containment test.
    if (s->single) {
        if (rectContainsRect(s->rect, rect)) return;
        if (rectContainsRect(rect, s->rect)) {
            s->rect = rect;
            return;
        }
        if (!turnIntoPath(s)) return;
    }
    // The new rectangle is in final coordinates, so earlier transforms must be applied first or
    // they would move it as well.
    applyPendingTransform(s);
    if (s->transformPending) return;
    s->path->addRect(rect);
    s->count += 1;
    if (s->boundsCached) s->rect = rectUnion(s->rect, rect);
}

// The region becomes the one rectangle `common`, or empty when `common` is.
void becomeRect(CGERegionRef r, const Rect& common)
{
    if (rectIsEmpty(common)) {
        makeEmpty(r);
    } else if (makeStoragePrivate(r)) {
        // Each path field is reset, because the storage may have been in path state until now.
        RegionStorage* own = r->storage;
        own->path = nullptr;
        own->count = 0;
        own->single = true;
        own->transformPending = false;
        own->boundsCached = false;
        own->rect = common;
    }
}

void intersectWithRect(CGERegionRef r, const Rect& rect)
{
    if (regionIsEmpty(r)) return;
    if (rectIsEmpty(rect)) {
        makeEmpty(r);
        return;
    }
    RegionStorage* s = r->storage;
    if (s->single) {
        becomeRect(r, rectIntersection(s->rect, rect));
        return;
    }
    Rect bounds = boundingRect(s);
    // A path lying wholly inside the rectangle keeps its separate rectangles; this is the only
    // case where it does.
    if (rectContainsRect(rect, bounds)) return;
    // Gaps are filled in here. Rectangles (0, 0, 10, 10) and (20, 0, 10, 10) cut with (5, 0, 40,
    // 10) have bounds (0, 0, 30, 10) and become (5, 0, 25, 10), including the stretch from 10 to
    // 20.
    becomeRect(r, rectIntersection(bounds, rect));
}

// The region `region` ∩ `rect` as a new region (see CGERegionCreateCopyIntersectingRect).
CGERegionRef createIntersectingRect(CGERegionRef region, const Rect& rect, bool isMutable)
{
    if (!regionIsEmpty(region)) {
        RegionStorage* s = region->storage;
        // Unlike intersectWithRect, this reduces a path to its bounds even when the rectangle
        // covers it completely.
        if (!s->single) return newRegionWithRect(rectIntersection(boundingRect(s), rect), isMutable);
        Rect common = rectIntersection(s->rect, rect);
        if (!rectIsEmpty(common)) return newRegionWithRect(common, isMutable);
    }
    return isMutable ? CGERegionCreateMutable() : CGERegionCreateEmpty();
}

// A null region gives null, whereas an empty one gives an empty region. If either side is a single
// rectangle, it is used as the cutting rectangle; two paths meet only through their bounds.
CGERegionRef createIntersection(CGERegionRef r1, CGERegionRef r2, bool isMutable)
{
    if (!r1 || !r2) return nullptr;
    if (regionIsEmpty(r1) || regionIsEmpty(r2)) return isMutable ? CGERegionCreateMutable() : CGERegionCreateEmpty();
    if (r1->storage->single) return createIntersectingRect(r2, r1->storage->rect, isMutable);
    if (r2->storage->single) return createIntersectingRect(r1, r2->storage->rect, isMutable);
    return newRegionWithRect(rectIntersection(boundingRect(r1->storage), boundingRect(r2->storage)), isMutable);
}

// Whether a transform keeps rectangles axis-aligned: a rotation by a multiple of a quarter turn
// and no skew, within the tolerances of single precision angles.
bool keepsRectanglesAxisAligned(const AffineTransform& t)
{
    // When a and b are both zero, the image of the x axis has no direction, so the angle is taken
    // from the y axis, less a quarter turn.
    double angle = (t.a == 0 && t.b == 0) ? std::atan2(t.d, t.c) - M_PI / 2 : std::atan2(t.b, t.a);
    if (angle < 0) angle += 2 * M_PI;
    // The remainder is the signed distance to the nearest quarter turn: a turn of 90 degrees
    // leaves about 0 and passes, one of 45 degrees leaves about 0.785 in size and fails.
    if (std::fabs(std::remainder(angle, M_PI / 2)) > 6.366197723675814e-6) return false;
    double skew = std::atan2(t.a * t.c + t.b * t.d, t.a * t.d - t.b * t.c);
    // Mirroring makes the determinant negative and puts the value near plus or minus pi, so it is
    // folded back by pi. For a = 1, d = -1 and b = c = 0, atan2(0, -1) is pi, which folds to 0 and
    // passes.
    if (skew < -M_PI / 2)
        skew += M_PI;
    else if (skew > M_PI / 2)
        skew -= M_PI;
    return std::fabs(skew) <= 1e-5;
}

} // namespace

// MARK: Creation and reference counting

CGERegionRef CGERegionCreateMutable() { return newRegion(true); }

// The lazy pointer keeps one reference for itself, which the finalizer gives back, and each caller
// gets another. Null comes back only if the shared region couldn't be allocated.
CGERegionRef CGERegionCreateEmpty()
{
    CGERegion* shared = gEmptyRegion.get([]() -> CGERegion* {
        CGERegion* r = newRegion(false);
        if (r) NSEAddModuleFinalizer([] { CGERegionRelease(gEmptyRegion.take()); });
        return r;
    });
    return CGERegionRetain(shared);
}

CGERegionRef CGERegionCreateWithRect(const Rect& rect) { return newRegionWithRect(rect, false); }

CGERegionRef CGERegionCreateCopy(CGERegionRef region)
{
    if (!region) return nullptr;
    if (!region->isMutable) return CGERegionRetain(region);
    CGERegionRef copy = newRegion(false);
    if (copy && region->storage) shareStorage(copy, region->storage);
    return copy;
}

// Makes a new handle even for an immutable source, since the caller may write to the result; only
// the storage is shared.
CGERegionRef CGERegionCreateMutableCopy(CGERegionRef region)
{
    if (!region) return nullptr;
    CGERegionRef copy = newRegion(true);
    if (copy && region->storage) shareStorage(copy, region->storage);
    return copy;
}

CGERegionRef CGERegionCreateIntersection(CGERegionRef region1, CGERegionRef region2)
{
    return createIntersection(region1, region2, false);
}

CGERegionRef CGERegionCreateMutableIntersection(CGERegionRef region1, CGERegionRef region2)
{
    return createIntersection(region1, region2, true);
}

CGERegionRef CGERegionCreateCopyIntersectingRect(CGERegionRef region, const Rect& rect)
{
    return region ? createIntersectingRect(region, rect, false) : nullptr;
}

CGERegionRef CGERegionCreateMutableCopyIntersectingRect(CGERegionRef region, const Rect& rect)
{
    return region ? createIntersectingRect(region, rect, true) : nullptr;
}

CGERegionRef CGERegionRetain(CGERegionRef region)
{
    if (region) region->refs.fetch_add(1, std::memory_order_relaxed);
    return region;
}

void CGERegionRelease(CGERegionRef region)
{
    if (!region || region->refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    // Drops just this handle's share, so the storage lives on while copies still point to it.
    releaseStorage(region->storage);
    delete region;
}

// MARK: Queries

bool CGERegionIsEmpty(CGERegionRef region) { return regionIsEmpty(region); }

Rect CGERegionGetBoundingRect(CGERegionRef region) { return region ? boundingRect(region->storage) : Rect(); }

// Tests against the bounds, so a gap counts as covered: rectangles (0, 0, 10, 10) and (20, 0, 10,
// 10) are said to intersect (12, 0, 4, 4).
bool CGERegionIntersectsRect(CGERegionRef region, const Rect& rect)
{
    if (regionIsEmpty(region)) return false;
    return rectIntersectsRect(boundingRect(region->storage), rect);
}

bool CGERegionIntersectsRegion(CGERegionRef region1, CGERegionRef region2)
{
    if (regionIsEmpty(region1) || regionIsEmpty(region2)) return false;
    return rectIntersectsRect(boundingRect(region1->storage), boundingRect(region2->storage));
}

bool CGERegionEqualToRegion(CGERegionRef region1, CGERegionRef region2)
{
    if (region1 == region2) return true;
    // Copies not written since still share storage and need no comparison of their contents.
    if (region1 && region2 && region1->storage && region1->storage == region2->storage) return true;
    bool empty1 = regionIsEmpty(region1), empty2 = regionIsEmpty(region2);
    if (empty1 || empty2) return empty1 && empty2;
    RegionStorage* s1 = region1->storage;
    RegionStorage* s2 = region2->storage;
    if (s1->single && s2->single) return rectEqualToRect(s1->rect, s2->rect);
    if (s1->single || s2->single) {
        RegionStorage* single = s1->single ? s1 : s2;
        RegionStorage* path = s1->single ? s2 : s1;
        applyPendingTransform(path);
        if (path->transformPending) return false;
        Rect r;
        // A path equals a single rectangle only if the path as a whole is that one rectangle, as
        // after a quarter turn has brought a skewed one back into line.
        return path->path->isRect(&r) && rectEqualToRect(r, single->rect);
    }
    applyPendingTransform(s1);
    applyPendingTransform(s2);
    if (s1->transformPending || s2->transformPending) return false;
    // Compares the paths themselves, so the same two rectangles added in the opposite order are
    // not equal.
    return s1->path->equalToPath(*s2->path);
}

std::optional<std::vector<Rect>> CGERegionCopyRectApproximation(CGERegionRef region)
{
    if (!region) return std::nullopt;
    std::vector<Rect> rects;
    if (regionIsEmpty(region)) return rects;
    RegionStorage* s = region->storage;
    if (s->single) {
        rects.push_back(s->rect);
        return rects;
    }
    applyPendingTransform(s);
    if (s->transformPending) return std::nullopt;
    // One slot per rectangle counted; each closed subpath moves on to the next slot.
    rects.assign(size_t(s->count), Rect());
    size_t slot = 0;
    bool started = false;
    for (const PathElement& e : s->path->elements()) {
        if (slot >= rects.size()) break;
        Rect& r = rects[slot];
        switch (e.type) {
        case PathElementType::MoveToPoint:
            r = Rect(e.points[0].x, e.points[0].y, 0, 0);
            started = true;
            break;
        case PathElementType::AddLineToPoint: {
            // The box grows point by point: a start at (0, 0) and lines to (10, 0), (10, 10) and
            // (0, 10) end as (0, 0, 10, 10). A turned rectangle gives the upright box around its
            // corners.
            Point p = e.points[0];
            if (!started) {
                r = Rect(p.x, p.y, 0, 0);
                started = true;
            }
            rectExtendToPoint(r, p);
            break;
        }
        case PathElementType::CloseSubpath:
            ++slot;
            started = false;
            break;
        default:
            plat::log("Internal inconsistency.");
            break;
        }
    }
    return rects;
}

// MARK: Writing

void CGERegionAddRect(CGERegionRef region, const Rect& rect)
{
    if (!region || rectIsEmpty(rect)) return;
    Rect added = rectStandardize(rect);
    if (!region->storage) {
        region->storage = new (std::nothrow) RegionStorage;
        if (!region->storage) return;
        // Marked empty so that a new storage and one cleared by makeEmpty take the same branch
        // below.
        region->storage->empty = true;
    } else if (!makeStoragePrivate(region)) {
        return;
    }
    RegionStorage* s = region->storage;
    if (s->empty) {
        s->empty = false;
        s->single = true;
        s->rect = added;
        return;
    }
    addRectToStorage(s, added);
}

void CGERegionAddRegion(CGERegionRef region, CGERegionRef regionToAdd)
{
    if (!region || regionIsEmpty(regionToAdd)) return;
    // Fetched before the split. If a region with shared storage is added to itself, it moves to
    // its own copy while this pointer stays on the old block, which the other holders keep alive.
    RegionStorage* b = regionToAdd->storage;
    if (regionIsEmpty(region)) {
        // An empty target needs no copy of the rectangles: it joins the other storage until one
        // side writes.
        shareStorage(region, b);
        return;
    }
    if (!makeStoragePrivate(region)) return;
    RegionStorage* a = region->storage;
    if (b->single) {
        addRectToStorage(a, b->rect);
        return;
    }
    // Both paths must be in final coordinates before they are joined, as one storage has room for
    // a single pending transform.
    applyPendingTransform(b);
    if (b->transformPending) return;
    if (a->single && !turnIntoPath(a)) return;
    applyPendingTransform(a);
    if (a->transformPending) return;
    // A region added to itself: append a snapshot, not the path being appended to.
    Ref<Path> added = a == b ? b->path->copy() : Ref<Path>(b->path.get());
    a->path->addPath(*added);
    a->count += b->count;
    // The union is right only when both bounds are known; otherwise the next boundingRect call
    // measures the joined path.
    if (!b->boundsCached)
        a->boundsCached = false;
    else if (a->boundsCached)
        a->rect = rectUnion(a->rect, b->rect);
}

void CGERegionIntersectRect(CGERegionRef region, const Rect& rect) { intersectWithRect(region, rect); }

void CGERegionIntersectRegion(CGERegionRef region, CGERegionRef regionToIntersect)
{
    if (regionIsEmpty(region)) return;
    if (regionIsEmpty(regionToIntersect)) {
        makeEmpty(region);
        return;
    }
    RegionStorage* b = regionToIntersect->storage;
    if (b->single) {
        intersectWithRect(region, b->rect);
        return;
    }
    RegionStorage* a = region->storage;
    Rect bBounds = boundingRect(b);
    if (a->single) {
        // The other region lies wholly inside this rectangle, so the result is that region, taken
        // over with all its detail by sharing.
        if (rectContainsRect(a->rect, bBounds)) {
            shareStorage(region, b);
            return;
        }
        becomeRect(region, rectIntersection(a->rect, bBounds));
        return;
    }
    becomeRect(region, rectIntersection(boundingRect(a), bBounds));
}

void CGERegionApplyAffineTransform(CGERegionRef region, const AffineTransform& transform)
{
    if (regionIsEmpty(region) || !makeStoragePrivate(region)) return;
    RegionStorage* s = region->storage;
    if (s->single) {
        // An axis-aligned result still fits the single state. Any other transform turns the
        // rectangle into a one-rectangle path of its moved corners.
        if (keepsRectanglesAxisAligned(transform)) {
            Rect moved = rectApplyTransform(s->rect, transform);
            // A transform that collapses the rectangle leaves nothing of the area.
            if (rectIsEmpty(moved))
                makeEmpty(region);
            else
                s->rect = moved;
            return;
        }
        Ref<MutablePath> path = MutablePath::create();
        if (!path) return;
        path->addRect(s->rect, &transform);
        s->path = std::move(path);
        s->count = 1;
        s->single = false;
        s->transformPending = false;
        s->boundsCached = false;
        return;
    }
    if (s->transformPending) {
        // Matrices are concatenated in the order of the calls, so many moves of a large path cost
        // a single pass when it is next read.
        s->pending = transformConcat(s->pending, transform);
    } else {
        s->pending = transform;
        s->transformPending = true;
    }
}

// MARK: Debugging

void CGERegionShowAs(CGERegionRef region, std::string_view name, const void* object)
{
    if (!region) return;
    auto file = CFEURLCreateTemporaryFileURLForObject(CFETypeIdentifier::PDF, name, object);
    if (!file) return;
    // Leaves a margin of 10 units around the area on each side.
    Rect page = rectInset(CGERegionGetBoundingRect(region), -10, -10);
    std::vector<uint8_t> bytes;
    auto pdf = PDFContext::createWithConsumer(DataConsumer::createWithBuffer(&bytes), &page);
    if (!pdf) return;
    pdf->beginPage(&page);
    if (!regionIsEmpty(region)) {
        RegionStorage* s = region->storage;
        pdf->setRGBFillColor(0, 0.5, 0, 1);
        if (s->single) {
            pdf->fillRect(s->rect);
        } else {
            applyPendingTransform(s);
            pdf->addPath(*s->path);
            pdf->fillPath();
        }
    }
    pdf->endPage();
    pdf->close();
    // The PDF is closed and let go before the buffer it writes into is read.
    pdf.reset();
    if (CFEWriteTemporaryFile(*file, bytes.data(), bytes.size())) CFEOpenWithDefaultApplication(*file);
}

void CGERegionShow(CGERegionRef region) { CGERegionShowAs(region, "CGERegionRef", region); }
