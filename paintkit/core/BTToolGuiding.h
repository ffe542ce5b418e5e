// Snapping and guided movement as plain functions of a context and the view's conversions, so
// that a tool's snapping operations (BTTool+Snapping.cpp) and the points subtool's corrections
// share one implementation that tests can drive without a window.
//
// Points are in the tool's view coordinates. Guiding modes: 0 free, 1 horizontal, 2 vertical,
// 3 diagonal of slope +1, 4 diagonal of slope −1; any other value asks the guide to choose one of
// 1 to 4 from the first movement and write it back (tools start a Shift-drag with all bits set).
#pragma once

#include "paintkit/core/BTLayoutGuidingContext.h"

#include <cmath>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

inline constexpr uint8_t BTGuidingModeFree = 0;
inline constexpr uint8_t BTGuidingModeHorizontal = 1;
inline constexpr uint8_t BTGuidingModeVertical = 2;
inline constexpr uint8_t BTGuidingModeDiagonal = 3;
inline constexpr uint8_t BTGuidingModeAntidiagonal = 4;
inline constexpr uint8_t BTGuidingModeChoose = 0xFF;

// What the guide needs of the tool: its host's context (null: no snapping) and the conversions
// between the view and its window. Missing conversions are the identity.
// Corrections of the points subtool: a point kept on a horizontal, vertical or diagonal line
// through the previous one.
inline constexpr std::string_view BTCorrectionModeHorizontal = "BTCorrectionModeHorizontal";
inline constexpr std::string_view BTCorrectionModeVertical = "BTCorrectionModeVertical";
inline constexpr std::string_view BTCorrectionModeDiagonal = "BTCorrectionModeDiagonal";
inline constexpr std::string_view BTCorrectionModeHorizontalVertical = "BTCorrectionModeHorizontalVertical";
inline constexpr std::string_view BTCorrectionModeHorizontalVerticalDiagonal
    = "BTCorrectionModeHorizontalVerticalDiagonal";

struct BTGuidingEnvironment {
    BTLayoutGuidingContext* context = nullptr;
    std::function<plat::Point(plat::Point)> viewToWindow;
    std::function<plat::Point(plat::Point)> windowToView;
    std::function<plat::Size(plat::Size)> windowSizeToView;

    plat::Point toWindow(plat::Point p) const { return viewToWindow ? viewToWindow(p) : p; }
    plat::Point toView(plat::Point p) const { return windowToView ? windowToView(p) : p; }
    // The distance below which two candidates count as equally near: a thousandth of a window
    // point along both axes, measured in the view.
    double tolerance() const;
};

struct BTSnapRequest {
    bool asDevicePixelCenter = false;
    double minX = -INFINITY, maxX = INFINITY, minY = -INFINITY, maxY = INFINITY;
    CGELine line = CGELineUndefined;
    plat::Event* event = nullptr;
    plat::Value options; // the caller's options for the context, not the sources'
};

// One source per point (with its own reflecting transform; the identity when `transforms` is
// short) asked of the context. True when something snapped: then the outputs that are not null
// are written. A context that answers true without a finite point counts as no snap, so a
// careless context cannot move a point to nowhere. With `showRules` the rules are shown.
bool BTSnapPoints(const BTGuidingEnvironment& env, std::span<const plat::Point> points,
    std::span<const plat::AffineTransform> transforms, const BTSnapRequest& request, bool showRules,
    plat::Point* snappedPoint, double* snapDistance, plat::Ref<plat::Object>* appliedRules);

// Shows rules the way the context prefers.
void BTShowAppliedRules(BTLayoutGuidingContext* context, plat::Object* rules, plat::Point snappedPoint);

// The movement from `from` to `to` of the listed points (the first, P0, leads), snapped and
// constrained by the mode at `mode` (null: free). See BTTool::guidePoints.
plat::Point BTGuidePoints(const BTGuidingEnvironment& env, std::span<const plat::Point> points,
    std::span<const plat::AffineTransform> transforms, bool asDevicePixelCenters, plat::Point from, plat::Point to,
    bool centeringOnDevicePixel, uint8_t* mode, plat::Event* event);

// The geometric part alone: the mode a movement suggests (1 to 4) and the constrained point.
uint8_t BTGuidingModeForMovement(plat::Point from, plat::Point to);
plat::Point BTCorrectMovement(uint8_t mode, plat::Point from, plat::Point to);

// The points subtool's corrections ("BTCorrectionMode…" strings; empty: none) of a point P
// relative to the previous point Q, with `tangent` the slope of the diagonal ones.
plat::Point BTGuideCorrectedPoint(const BTGuidingEnvironment& env, plat::Point p, plat::Point q,
    std::string_view correctionMode, double tangent, plat::Event* event);
// Their geometric part, used when no context snaps; an unknown mode leaves P.
plat::Point BTCorrectPointGeometrically(std::string_view correctionMode, double tangent, plat::Point p, plat::Point q);
