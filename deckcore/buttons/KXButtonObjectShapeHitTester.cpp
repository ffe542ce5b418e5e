#include "deckcore/buttons/KXButtonObjectShapeHitTester.h"

#include "deckcore/buttons/KXBorderedBackgroundRenderLayer.h"
#include "deckcore/buttons/KXButtonObjectAttributes.h"
#include "deckcore/node/KXAttributeCallbackObserver.h"
#include "deckcore/node/KXGeometryAttributes.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/PathContainment.h"

#include <cmath>

QUOR_DEFINE_CLASS(KXButtonObjectShapeHitTester, "KXButtonObjectShapeHitTester")

namespace {

// Ahead of every other observer of the button, so that one reacting to the same change (a
// canvas testing the pointer again) finds the tester already reading the new state.
constexpr float kForgetPlacementPriority = 1000.0f;

} // namespace

KXButtonObjectShapeHitTester::~KXButtonObjectShapeHitTester() = default;

KXButtonObjectBorderAttributes* KXButtonObjectShapeHitTester::borderAttributes()
{
    plat::Object* object = quorObject();
    return object ? plat::query<KXButtonObjectBorderAttributes>(object) : nullptr;
}

bool KXButtonObjectShapeHitTester::hitTestUserPoint(plat::Point point)
{
    if (!std::isfinite(point.x) || !std::isfinite(point.y)) return false;
    if (!placed_ || (path_ && (!path_->hasSameElementsAs(*placedPath_) || path_->windingRule() != windingRule_)))
        place();
    if (!coversArea_) return false;
    const plat::Point local = plat::pointApplyTransform(point, userToLocal_);
    const plat::Rect& box = outlineBounds_;
    if (local.x < box.minX() || local.x > box.maxX() || local.y < box.minY() || local.y > box.maxY()) return false;
    return plat::polylinesContainPoint(outline_, local, windingRule_);
}

void KXButtonObjectShapeHitTester::place()
{
    plat::Object* object = quorObject();
    if (!changes_ && object)
        changes_ = KXAttributeCallbackObserver::observe(
            KXAttributeNotificationCenter::defaultCenter(), [this](KXAttributeNotification*) { placed_ = false; },
            KXActualAttributeChanges, nullptr, object, kForgetPlacementPriority);
    placed_ = true;
    coversArea_ = false;
    outline_.clear();
    path_ = nullptr;
    placedPath_ = nullptr;

    KXGeometryAttributes* geometry = geometryAttributes();
    KXButtonObjectBorderAttributes* border = borderAttributes();
    plat::BezierPath* path = border ? border->borderPath() : nullptr;
    if (!geometry || !path || path->isEmpty() || !path->hasOnlyFinitePoints()) return;

    // A button flattened to a line or a point (zero width or height) covers no area: testing it
    // through its forward transform instead would accept points far from it.
    const plat::AffineTransform toUser = geometry->affineTransform();
    if (!plat::transformIsFinite(toUser) || !plat::transformIsInvertible(toUser)) return;
    userToLocal_ = plat::transformInvert(toUser);

    // The path placed as it is drawn, in the object's own space, flattened once for many tests.
    const plat::AffineTransform placement
        = KXBorderedBackgroundRenderLayer::placementTransform(path->bounds(), geometry->size());
    auto graphicsPath = plat::MutablePath::create();
    path->addToGraphicsPath(*graphicsPath, &placement);
    outlineBounds_ = graphicsPath->boundingBox();
    outline_ = graphicsPath->flatten(plat::pathContainmentFlatness(outlineBounds_));
    windingRule_ = path->windingRule();
    path_ = path;
    placedPath_ = plat::staticCast<plat::BezierPath>(path->copyObject());
    coversArea_ = true;
}
