// Snapping and guided movement of BTTool: the host's layout-guiding context asked through the
// functions of BTToolGuiding.h, with the tool's view for the window conversions.
#include "paintkit/core/BTTool.h"
#include "paintkit/core/BTToolGuiding.h"
#include "platform/ui/View.h"

namespace {

// The host answers an object; the context is the interface it implements (directly, or through
// the interface query).
BTLayoutGuidingContext* asContext(plat::Object* answer)
{
    // The interface query comes first; the cast catches an object that derives from the interface
    // in C++ although the query does not find it.
    if (auto* context = plat::query<BTLayoutGuidingContext>(answer)) return context;
    return dynamic_cast<BTLayoutGuidingContext*>(answer);
}

} // namespace

// Built anew for each snap or guided move, so a change of host, context or view takes effect at
// the next call. With no host the context is null, and with no view the three conversions keep the
// defaults of BTGuidingEnvironment; neither case stops the call here.
BTGuidingEnvironment BTTool::guidingEnvironment()
{
    BTGuidingEnvironment env;
    env.context = asContext(layoutGuidingContext());
    if (plat::View* v = view()) {
        // The tool does not retain its view, so the closures share a reference of their own. The
        // conversions stay usable for as long as the environment or a copy of it lives, even if
        // the tool is deactivated meanwhile.
        plat::Ref<plat::View> held(v);
        env.viewToWindow = [held](plat::Point p) { return held->convertPointToView(p, nullptr); };
        env.windowToView = [held](plat::Point p) { return held->convertPointFromView(p, nullptr); };
        env.windowSizeToView = [held](plat::Size s) { return held->convertSizeFromView(s, nullptr); };
    }
    return env;
}

// Both public snapping forms end here. The bounds, line, event and options travel in the request,
// while the points, the transforms and the outputs go beside it; the answer is that of
// BTSnapPoints.
bool BTTool::BTTool_snapPoints(std::span<const plat::Point> points, std::span<const plat::AffineTransform> transforms,
    bool asDevicePixelCenter, double minX, double maxX, double minY, double maxY, CGELine line, plat::Event* event,
    const plat::Value& options, bool showAppliedRules, plat::Point* snappedPoint, double* snapDistance,
    plat::Ref<plat::Object>* appliedRules)
{
    BTSnapRequest request;
    request.asDevicePixelCenter = asDevicePixelCenter;
    request.minX = minX;
    request.maxX = maxX;
    request.minY = minY;
    request.maxY = maxY;
    request.line = line;
    request.event = event;
    request.options = options;
    return BTSnapPoints(
        guidingEnvironment(), points, transforms, request, showAppliedRules, snappedPoint, snapDistance, appliedRules);
}

bool BTTool::snapPointAsDevicePixelCenterWithinBoundsAlongTrajectoryLine(plat::Point point, bool asDevicePixelCenter,
    double minX, double maxX, double minY, double maxY, CGELine line, plat::Event* event, const plat::Value& options,
    plat::Point* snappedPoint, double* snapDistance, plat::Ref<plat::Object>* appliedRules)
{
    // The span covers the by-value parameter, so it is valid only until this call returns. No
    // transform is given for the single point, and the false keeps the applied rules from being
    // shown.
    return BTTool_snapPoints(std::span(&point, 1), {}, asDevicePixelCenter, minX, maxX, minY, maxY, line, event,
        options, false, snappedPoint, snapDistance, appliedRules);
}

bool BTTool::snapPointAsDevicePixelCenterWithinBoundsAlongTrajectoryLine(plat::Point* point, bool asDevicePixelCenter,
    double minX, double maxX, double minY, double maxY, CGELine line, plat::Event* event, const plat::Value& options)
{
    if (!point) return false;
    // The source is a copy because `point` is also the output: the snapping reads its source from
    // `p` and cannot see it change when the result is written.
    plat::Point p = *point;
    return BTTool_snapPoints(std::span(&p, 1), {}, asDevicePixelCenter, minX, maxX, minY, maxY, line, event, options,
        true, point, nullptr, nullptr);
}

plat::Point BTTool::guidePointsForMovement(std::span<const plat::Point> points,
    std::span<const plat::AffineTransform> reflectingTransforms, bool asDevicePixelCenters, plat::Point from,
    plat::Point to, bool centeringOnDevicePixel, uint8_t* mode, plat::Event* event)
{
    return BTGuidePoints(guidingEnvironment(), points, reflectingTransforms, asDevicePixelCenters, from, to,
        centeringOnDevicePixel, mode, event);
}

plat::Point BTTool::guideMovementFromPointToPoint(
    plat::Point from, plat::Point to, bool centeringOnDevicePixel, uint8_t* mode, plat::Event* event)
{
    // The destination is itself the one guided point. The caller's centring flag goes into the
    // place of asDevicePixelCenters, and centeringOnDevicePixel is passed as false; keep the two
    // in this order, as both are plain bools and a swap would still compile.
    return BTGuidePoints(
        guidingEnvironment(), std::span(&to, 1), {}, centeringOnDevicePixel, from, to, false, mode, event);
}
