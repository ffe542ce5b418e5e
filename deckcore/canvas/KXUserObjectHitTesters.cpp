#include "deckcore/canvas/KXUserObjectHitTesters.h"

#include "deckcore/node/KXGeometryAttributes.h"
#include "deckcore/render/KXGenericVisualization.h"
#include "deckcore/render/KXRegion.h"
#include "deckcore/render/KXRenderDelegate.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/BitmapInfo.h"
#include "platform/graphics/ColorSpace.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/graphics/Geometry.h"
#include "platform/runtime/AutoreleasePool.h"

#include <array>
#include <cmath>
#include <cstring>

namespace {

// Every tester answers every hit-testing interface of its object.
void adoptHitTesting(plat::Class& c) { c.adopt(KXUserObjectHitTestingImplementation::protocol()); }

// MARK: Shared by the visual testers

KXGeometryAttributes* geometryAttributesOf(plat::Object* object)
{
    return object ? plat::query<KXGeometryAttributes>(object) : nullptr;
}

plat::Ref<KXGenericRenderer> rendererOf(plat::Object* object, const plat::Protocol* visualizationProtocol)
{
    if (!object) return nullptr;
    plat::Object* visualization = nullptr;
    if (visualizationProtocol) visualization = object->queryQuorInterface(*visualizationProtocol);
    if (!plat::objectCast<KXGenericVisualization>(visualization))
        visualization = object->queryQuorInterface(KXVisualization::protocol());
    auto* generic = plat::objectCast<KXGenericVisualization>(visualization);
    return generic ? generic->queryRenderer() : nullptr;
}

plat::AffineTransform rendererToRootUserSpaceTransformOf(KXGenericRenderer* renderer)
{
    plat::Object* visualization = renderer ? renderer->visualization() : nullptr;
    auto* geometry = visualization ? plat::query<KXGeometryAttributes>(visualization) : nullptr;
    return geometry ? geometry->affineTransform() : plat::transformIdentity();
}

bool showsArea(const plat::AffineTransform& transform)
{
    return plat::transformIsFinite(transform) && plat::transformIsInvertible(transform);
}

} // namespace

QUOR_DEFINE_CLASS(KXGeometryHitTester, "KXGeometryHitTester", adoptHitTesting)
QUOR_DEFINE_CLASS(KXVectorGraphicsObjectHitTester, "KXVectorGraphicsObjectHitTester", adoptHitTesting)
QUOR_DEFINE_CLASS(KXRectangularHitTester, "KXRectangularHitTester", adoptHitTesting)
QUOR_DEFINE_CLASS(KXVisualBoundsHitTester, "KXVisualBoundsHitTester", adoptHitTesting)
QUOR_DEFINE_CLASS(KXVisualHitTester, "KXVisualHitTester", adoptHitTesting)

// MARK: KXRectangularHitTester

KXGeometryAttributes* KXRectangularHitTester::geometryAttributes() { return geometryAttributesOf(quorObject()); }

plat::Rect KXRectangularHitTester::boundingRect()
{
    KXGeometryAttributes* geometry = geometryAttributes();
    return geometry ? geometry->frameBoundingRect() : plat::Rect();
}

bool KXRectangularHitTester::hitTestUserPoint(plat::Point point)
{
    return plat::pointIsFinite(point) && plat::rectContainsPoint(boundingRect(), point);
}

bool KXRectangularHitTester::hitTestUserRect(plat::Rect rect)
{
    return plat::rectIsFinite(rect) && plat::rectIntersectsRect(boundingRect(), rect);
}

// MARK: KXVisualBoundsHitTester

namespace {

struct FloatPoint {
    float x, y;
};

// Mapped in double precision, kept in single precision as the rest of the test is.
FloatPoint mapped(const plat::AffineTransform& t, double x, double y)
{
    plat::Point p = plat::pointApplyTransform({ x, y }, t);
    return { float(p.x), float(p.y) };
}

// Half-open, as a point in a frame is everywhere.
bool inRect(FloatPoint p, const plat::Rect& r)
{
    return p.x >= float(r.minX()) && p.x < float(r.maxX()) && p.y >= float(r.minY()) && p.y < float(r.maxY());
}

// The corners in the order the test visits them: minimum, maximum, then the other two.
std::array<plat::Point, 4> cornersOf(const plat::Rect& r)
{
    return { plat::Point { r.minX(), r.minY() }, plat::Point { r.maxX(), r.maxY() }, plat::Point { r.minX(), r.maxY() },
        plat::Point { r.maxX(), r.minY() } };
}

// Whether the object's rectangle `objectRect`, carried by `t`, and the axis-parallel `rect`
// share an area: they do unless a line separates them, and for two parallelograms it is enough to
// try the normals of their sides.
bool overlapsExactly(const plat::Rect& objectRect, const plat::AffineTransform& t, const plat::Rect& rect)
{
    std::array<plat::Point, 4> object;
    const std::array<plat::Point, 4> own = cornersOf(objectRect);
    for (size_t i = 0; i < 4; ++i) object[i] = plat::pointApplyTransform(own[i], t);
    const std::array<plat::Point, 4> other = cornersOf(rect);
    const plat::Point axes[] = { { 1, 0 }, { 0, 1 }, { -t.b, t.a }, { -t.d, t.c } };
    for (const plat::Point& axis : axes) {
        auto extent = [&](const std::array<plat::Point, 4>& corners) {
            double lo = INFINITY, hi = -INFINITY;
            for (const plat::Point& c : corners) {
                const double along = c.x * axis.x + c.y * axis.y;
                lo = std::min(lo, along);
                hi = std::max(hi, along);
            }
            return std::pair { lo, hi };
        };
        auto [objectLo, objectHi] = extent(object);
        auto [rectLo, rectHi] = extent(other);
        // Touching along a line is no overlap.
        if (!(objectHi > rectLo && rectHi > objectLo)) return false;
    }
    return true;
}

} // namespace

plat::Ref<KXGenericRenderer> KXVisualBoundsHitTester::renderer()
{
    return rendererOf(quorObject(), visualizationProtocol_);
}

plat::Ref<KXRegion> KXVisualBoundsHitTester::userBoundingRegion()
{
    plat::Ref<KXGenericRenderer> drawing = renderer();
    return drawing ? drawing->boundingRegion() : nullptr;
}

plat::AffineTransform KXVisualBoundsHitTester::rendererToRootUserSpaceAffineTransform()
{
    return rendererToRootUserSpaceTransformOf(renderer().get());
}

KXGeometryAttributes* KXVisualBoundsHitTester::geometryAttributes() { return geometryAttributesOf(quorObject()); }

bool KXVisualBoundsHitTester::hitTestUserPoint(plat::Point point)
{
    if (!plat::pointIsFinite(point) || !geometryAttributes()) return false;
    plat::Ref<KXGenericRenderer> drawing = renderer();
    plat::Ref<KXRegion> region = drawing ? drawing->boundingRegion() : nullptr;
    if (!region) return false;
    const plat::AffineTransform t = rendererToRootUserSpaceTransformOf(drawing.get());
    // A transform without an inverse would map the point with itself and hit where the object,
    // flattened to a line, shows nothing.
    if (!showsArea(t)) return false;
    return inRect(mapped(plat::transformInvert(t), point.x, point.y), region->boundingRect());
}

bool KXVisualBoundsHitTester::hitTestUserRect(plat::Rect rect)
{
    if (!plat::rectIsFinite(rect) || !geometryAttributes()) return false;
    plat::Ref<KXGenericRenderer> drawing = renderer();
    plat::Ref<KXRegion> region = drawing ? drawing->boundingRegion() : nullptr;
    if (!region) return false;
    const plat::AffineTransform t = rendererToRootUserSpaceTransformOf(drawing.get());
    if (!showsArea(t)) return false;
    const plat::Rect r = region->boundingRect();
    const plat::Rect bounds = plat::rectApplyTransform(r, t);
    const plat::Rect i = plat::rectIntersection(plat::rectStandardize(rect), bounds);
    if (plat::rectIsEmpty(i) || !plat::rectIsFinite(i)) return false;

    // A corner of the tested area inside the object, or a corner of the object inside the area.
    const plat::AffineTransform inverse = plat::transformInvert(t);
    const plat::Rect integralR = plat::rectIntegral(r), integralI = plat::rectIntegral(i);
    for (const plat::Point& corner : cornersOf(i))
        if (inRect(mapped(inverse, corner.x, corner.y), integralR)) return true;
    for (const plat::Point& corner : cornersOf(r))
        if (inRect(mapped(t, corner.x, corner.y), integralI)) return true;

    // The object's diagonal crossing the area's.
    const FloatPoint p0 = mapped(t, r.minX(), r.minY()), p1 = mapped(t, r.maxX(), r.maxY());
    const FloatPoint d1 { p1.x - p0.x, p1.y - p0.y };
    const FloatPoint d2 { float(i.size.width), float(i.size.height) };
    const FloatPoint e { float(i.minX()) - p0.x, float(i.minY()) - p0.y };
    const float den = d1.y * d2.x - d1.x * d2.y;
    if (den != 0) {
        const float u = (d1.x * e.y - d1.y * e.x) / den, v = (e.y * d2.x - e.x * d2.y) / den;
        if (u >= 0 && u <= 1 && v >= 0 && v <= 1) return true;
    }

    // A thin object may cross the area with no corner of either inside the other and without
    // the diagonals meeting (a bar laid across the area): only an exact test tells.
    return overlapsExactly(r, t, i);
}

// MARK: KXVisualHitTester

namespace {

// As for every bitmap a render layer makes.
constexpr double kLargestBitmapSide = 32768;

// Areas up to this size a side (the square of every point test covers at most 5 × 5 pixels) are
// drawn into bitmaps kept per thread, one for each size, cleared before each use, instead of a
// new bitmap for each test. Each is exactly the area's size, so that it bounds the drawing as a
// new one would.
constexpr size_t kReusedBitmapSide = 5;

struct ReusedBitmaps {
    std::array<plat::Ref<plat::BitmapContext>, kReusedBitmapSide * kReusedBitmapSide> bySize;
    // A test made while another draws on the same thread (from within a drawing) gets its own.
    bool inUse = false;
};

thread_local ReusedBitmaps reusedBitmaps;

plat::Ref<plat::BitmapContext> newTestBitmap(size_t width, size_t height)
{
    return plat::BitmapContext::create(
        nullptr, width, height, 8, width * 4, plat::ColorSpace::deviceRGB(), plat::BitmapInfo::Native);
}

// The bitmap an area of `width` × `height` pixels is drawn into, its rows running down as the
// card's y does.
class TestBitmap {
public:
    TestBitmap(size_t width, size_t height)
    {
        if (width >= 1 && height >= 1 && width <= kReusedBitmapSide && height <= kReusedBitmapSide
            && !reusedBitmaps.inUse) {
            slot_ = &reusedBitmaps.bySize[(height - 1) * kReusedBitmapSide + (width - 1)];
            if (!*slot_) *slot_ = newTestBitmap(width, height);
            if ((bitmap_ = *slot_)) {
                reusedBitmaps.inUse = true;
                // Drawing goes straight into the memory and marks what it touches, so clearing
                // the memory is enough.
                std::memset(bitmap_->data(), 0, bitmap_->bytesPerRow() * height);
                depth_ = bitmap_->gStateDepth();
                bitmap_->saveGState();
                bitmap_->beginPath();
            } else {
                slot_ = nullptr;
            }
        }
        if (!bitmap_) bitmap_ = newTestBitmap(width, height);
        if (!bitmap_) return;
        bitmap_->translateCTM(0, double(height));
        bitmap_->scaleCTM(1, -1);
    }
    ~TestBitmap()
    {
        if (!slot_) return;
        // Whatever the drawing left unbalanced is undone; a bitmap that cannot be brought back to
        // its own state (a transparency layer left open) is not used again.
        for (size_t depth = bitmap_->gStateDepth(); depth > depth_; --depth) bitmap_->restoreGState();
        bitmap_->beginPath();
        if (bitmap_->gStateDepth() != depth_) *slot_ = nullptr;
        reusedBitmaps.inUse = false;
    }
    TestBitmap(const TestBitmap&) = delete;
    TestBitmap& operator=(const TestBitmap&) = delete;

    plat::BitmapContext* get() const { return bitmap_.get(); }
    plat::BitmapContext* operator->() const { return bitmap_.get(); }
    explicit operator bool() const { return bitmap_ != nullptr; }

private:
    plat::Ref<plat::BitmapContext> bitmap_;
    // The shared bitmap's place when it is one.
    plat::Ref<plat::BitmapContext>* slot_ = nullptr;
    size_t depth_ = 0;
};

} // namespace

KXVisualHitTester::KXVisualHitTester(plat::Object* object)
    : KXQuorImplementation(object)
    , visualizationProtocol_(&KXHitTestingVisualization::protocol())
{
}

KXVisualHitTester::~KXVisualHitTester() = default;

KXGenericRenderDelegate* KXVisualHitTester::sharedRenderDelegate()
{
    // Made on first use and never freed. It has no cache controller, so the tested area is always
    // drawn directly: a cached drawing laid down again under the object's rotation or scale
    // spreads faint alpha up to a pixel beyond what the object draws, and a point near an edge
    // would hit where nothing is drawn.
    static KXGenericRenderDelegate* shared = [] {
        plat::Ref<KXGenericRenderDelegate> delegate = KXGenericRenderDelegate::delegateWithDrawable(nullptr);
        delegate->setRenderCacheController(nullptr);
        return delegate.leak();
    }();
    return shared;
}

const plat::Protocol* KXVisualHitTester::visualizationProtocol() const
{
    // A tester made by name has no interface of its own.
    return visualizationProtocol_ ? visualizationProtocol_ : &KXHitTestingVisualization::protocol();
}

KXGenericRenderer* KXVisualHitTester::renderer()
{
    if (!rendererLookedUp_) {
        rendererLookedUp_ = true;
        renderer_ = rendererOf(quorObject(), visualizationProtocol());
        // The geometry that carries the drawing onto the card is asked for once as well: an
        // interface query costs more than the bounds test of most objects a walk passes over.
        plat::Object* visualization = renderer_ ? renderer_->visualization() : nullptr;
        rendererGeometryOwner_
            = visualization ? visualization->queryQuorInterface(KXGeometryAttributes::protocol()) : nullptr;
        rendererGeometry_
            = rendererGeometryOwner_ ? plat::query<KXGeometryAttributes>(rendererGeometryOwner_.get()) : nullptr;
    }
    return renderer_.get();
}

plat::AffineTransform KXVisualHitTester::rendererTransform()
{
    renderer();
    return rendererGeometry_ ? rendererGeometry_->affineTransform() : plat::transformIdentity();
}

const KXVisualHitTester::UserBounds& KXVisualHitTester::userBoundsUnder(
    KXGenericRenderer* drawing, const plat::AffineTransform& t)
{
    KXRenderLayer* root = drawing->rootRenderLayer();
    KXRegion* region = root ? root->boundingRegion() : nullptr;
    // A region that cannot change is known by its address (kept, so that no other takes it); one
    // that can is measured at every test.
    const bool known = region && region == userBounds_.region.get();
    if (!known) {
        userBounds_.region = region && !plat::objectCast<KXMutableRegion>(region) ? region : nullptr;
        userBounds_.regionRect = region ? region->boundingRect() : plat::Rect();
    }
    if (!known || !userBounds_.measured || !(t == userBounds_.transform)) {
        userBounds_.transform = t;
        userBounds_.showsArea = showsArea(t);
        userBounds_.bounds = plat::rectApplyTransform(userBounds_.regionRect, t);
        userBounds_.measured = true;
    }
    return userBounds_;
}

plat::Ref<KXRegion> KXVisualHitTester::userBoundingRegion()
{
    KXGenericRenderer* drawing = renderer();
    return drawing ? drawing->boundingRegion() : nullptr;
}

plat::AffineTransform KXVisualHitTester::rendererToRootUserSpaceAffineTransform() { return rendererTransform(); }

KXGeometryAttributes* KXVisualHitTester::geometryAttributes() { return geometryAttributesOf(quorObject()); }

bool KXVisualHitTester::hitTestUserPoint(plat::Point point)
{
    return hitTestUserRect(plat::rectInset(plat::Rect(point.x, point.y, 0, 0), -2, -2));
}

bool KXVisualHitTester::hitTestUserRect(plat::Rect rect)
{
    if (!plat::rectIsFinite(rect)) return false;
    plat::AutoreleasePool pool;
    KXGenericRenderer* drawing = renderer();
    if (!drawing) return false;
    const plat::AffineTransform t = rendererTransform();
    const UserBounds& user = userBoundsUnder(drawing, t);
    // Flattened to a line or a point, the object covers no pixel (and a drawing under such a
    // transform would fail).
    if (!user.showsArea) return false;
    const plat::Rect& bounds = user.bounds;
    // Most objects a walk passes over lie away from the point: the test that the rectangles do not
    // meet at all, as their intersection below finds it, comes first.
    if (rect.size.width >= 0 && rect.size.height >= 0 && !plat::rectIsNull(bounds)
        && (std::max(rect.minX(), bounds.minX()) > std::min(rect.maxX(), bounds.maxX())
            || std::max(rect.minY(), bounds.minY()) > std::min(rect.maxY(), bounds.maxY())))
        return false;
    const plat::Rect area = plat::rectIntegral(plat::rectIntersection(plat::rectStandardize(rect), bounds));
    if (plat::rectIsEmpty(area) || !plat::rectIsFinite(area)) return false;
    if (area.size.width > kLargestBitmapSide || area.size.height > kLargestBitmapSide) return false;

    const auto width = size_t(area.size.width), height = size_t(area.size.height);
    TestBitmap bitmap(width, height);
    if (!bitmap) return false;
    // The bitmap covers the area in user space, its rows running down as the card's y does (as in
    // a view, so that the edges are rasterised as a view shows them); the renderer draws in the
    // object's space.
    bitmap->translateCTM(-area.origin.x, -area.origin.y);
    bitmap->concatCTM(t);
    {
        plat::CurrentGraphicsContextScope scope(bitmap.get());
        // The card's space is flipped, as in the views: what draws itself upright in it (text)
        // lands where a view shows it.
        plat::setCurrentGraphicsContextFlipped(true);
        plat::Ref<KXMutableRegion> tested = KXMutableRegion::regionWithRect(area);
        tested->applyAffineTransform(plat::transformInvert(t));
        // Without a cache controller or a drawable, the shared delegate answers every question of
        // the drawing with "draw it": the tree is then drawn without it, which draws the same.
        KXGenericRenderDelegate* delegate = sharedRenderDelegate();
        const bool plain = !delegate->drawable() && !delegate->renderCacheController();
        drawing->drawRegionWithDelegate(tested.get(), plain ? nullptr : delegate);
    }
    bitmap->flush();

    // Alpha is the top byte of each native pixel word.
    const auto* bytes = static_cast<const uint8_t*>(bitmap->data());
    for (size_t row = 0; row < height; ++row) {
        const uint8_t* line = bytes + row * bitmap->bytesPerRow();
        for (size_t x = 0; x < width; ++x) {
            uint32_t pixel;
            std::memcpy(&pixel, line + x * 4, sizeof pixel);
            if (pixel >> 24) return true;
        }
    }
    return false;
}
