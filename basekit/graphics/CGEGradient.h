// Gradient colours: the third kind of CGEColor. A gradient blends colours along an axis
// (axial), between two circles (radial) or from a start rectangle out to an end rectangle
// (rectangular: the colour depends on the distance across the band between corresponding
// edges). Its colours come from stops (linear gradients: two or more colours at locations from
// 0 to 1, blended in straight lines, alpha included) or from a function the caller supplies,
// with optional callbacks that expose and replace its base colours.
//
// A gradient is painted by filling or stroking a path (CGEColor.h); its geometry is given in a
// unit space that painting maps onto the bounds rectangle. Radial and rectangular gradients take
// a transform from their geometry into that unit space.
//
//   // A two-colour fill from the centre to the edges of the filled object's bounds.
//   double colours[] = {1, 1, 1, 1,  0, 0, 0.5, 1};
//   CGEColorRef fill = CGEColorCreateLinearRectangularGradient(space, {0.5, 0.5, 0, 0}, {0, 0, 1, 1},
//       plat::transformIdentity(), 0, nullptr, colours, true, true);
#pragma once

#include "basekit/graphics/CGEColor.h"
#include "platform/graphics/Function.h"

struct CGEGradientCallbacks;

// Answers a function for new base colours (the same number of colours as before), or null. It
// may point `*callbacks` at other callbacks for the new gradient.
using CGEGradientCreateFunctionCallback
    = plat::Ref<plat::Function> (*)(void* info, const double* components, const CGEGradientCallbacks** callbacks);

struct CGEGradientCallbacks {
    unsigned version = 0; // must be 0
    void* info = nullptr; // handed to every callback
    // Called once when the last gradient using this info goes away.
    void (*release)(void* info) = nullptr;
    size_t (*getNumberOfBaseColors)(void* info) = nullptr;
    const double* (*getBaseColorsComponents)(void* info) = nullptr;
    CGEGradientCreateFunctionCallback createFunctionWithBaseColorsComponents = nullptr;
};

// Linear gradients: `count` intermediate stops at `locations` (in order, inside 0…1; NULL for
// evenly spaced colours) and `components` holding all count + 2 colours, each the space's
// components followed by alpha. NULL for a missing space or components, or a pattern space.
CGEColorRef CGEColorCreateLinearAxialGradient(plat::ColorSpace* space, plat::Point start, plat::Point end, size_t count,
    const double* locations, const double* components, bool extendStart, bool extendEnd);
CGEColorRef CGEColorCreateLinearRadialGradient(plat::ColorSpace* space, plat::Point startCenter, double startRadius,
    plat::Point endCenter, double endRadius, const plat::AffineTransform& transform, size_t count,
    const double* locations, const double* components, bool extendStart, bool extendEnd);
CGEColorRef CGEColorCreateLinearRectangularGradient(plat::ColorSpace* space, const plat::Rect& startRect,
    const plat::Rect& endRect, const plat::AffineTransform& transform, size_t count, const double* locations,
    const double* components, bool extendStart, bool extendEnd);

// Function gradients: `function` maps t in 0…1 to the space's components plus alpha; the
// gradient keeps its own reference. `callbacks` (version 0, copied) or NULL.
CGEColorRef CGEColorCreateAxialGradient(plat::ColorSpace* space, plat::Point start, plat::Point end,
    plat::Function* function, const CGEGradientCallbacks* callbacks, bool extendStart, bool extendEnd);
CGEColorRef CGEColorCreateRadialGradient(plat::ColorSpace* space, plat::Point startCenter, double startRadius,
    plat::Point endCenter, double endRadius, const plat::AffineTransform& transform, plat::Function* function,
    const CGEGradientCallbacks* callbacks, bool extendStart, bool extendEnd);
CGEColorRef CGEColorCreateRectangularGradient(plat::ColorSpace* space, const plat::Rect& startRect,
    const plat::Rect& endRect, const plat::AffineTransform& transform, plat::Function* function,
    const CGEGradientCallbacks* callbacks, bool extendStart, bool extendEnd);

// The colour of a gradient at t (0…1) as its function gives it: the colour space's components
// followed by alpha, written to `components`. False for other kinds.
bool CGEGradientColorEvaluate(CGEColorRef gradient, double t, double* components);
