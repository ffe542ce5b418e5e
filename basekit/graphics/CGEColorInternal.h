// The records behind CGEColorRef, shared by the colour and gradient sources of Basekit (and by
// white-box tests). Not part of Basekit's interface.
#pragma once

#include "basekit/graphics/CGEGradient.h"
#include "platform/graphics/Shading.h"

#include <atomic>
#include <cmath>
#include <memory>
#include <vector>

enum class CGEColorKind : int32_t { Solid = 0, UserPattern = 1, Gradient = 2 };

// The info of a user pattern with its release callback. Copies of an uncoloured pattern share
// one owner, so the callback runs once, when the last of them (and the last platform pattern
// drawing with them) goes away.
struct CGEPatternInfoOwner {
    void* info = nullptr;
    CGEPatternReleaseCallback release = nullptr;
    ~CGEPatternInfoOwner()
    {
        if (release) release(info);
    }
};

struct CGEUserPattern {
    std::shared_ptr<CGEPatternInfoOwner> owner;
    plat::Rect bounds;
    double xStep = 0, yStep = 0;
    plat::PatternTiling tiling = plat::PatternTiling::NoDistortion;
    plat::Ref<plat::ColorSpace> baseSpace; // null: coloured
    std::vector<double> components; // base colour and alpha, or alpha alone
    CGEPatternDrawCallback draw = nullptr;
    plat::Ref<plat::ColorSpace> patternSpace;
    // The platform pattern colour last made for painting, and the linear part of the transform
    // it was made for.
    plat::Ref<plat::Color> cached;
    double cachedA = 0, cachedB = 0, cachedC = 0, cachedD = 0;
};

enum class CGEGradientType : int32_t { Axial = 0, Radial = 1, Rectangular = 2 };

// The colours of a linear gradient, shared by the gradient and the function of its shading.
struct CGEGradientStops {
    size_t count = 0; // n, at least 2
    std::vector<double> locations; // empty (evenly spaced) or n values from 0 to 1
    plat::Ref<plat::ColorSpace> space;
    std::vector<double> components; // n colours of the space's components and alpha
    void evaluate(double t, double* out) const;
};

// The callbacks of a function gradient; gradients copied without new callbacks share it, so the
// release callback runs once.
struct CGEGradientCallbacksOwner {
    CGEGradientCallbacks callbacks;
    ~CGEGradientCallbacksOwner()
    {
        if (callbacks.release) callbacks.release(callbacks.info);
    }
};

// The band outlines of a rectangular gradient, in gradient space, with what they were made for.
struct CGEGradientBandCache {
    plat::Ref<plat::MutablePath> left, right, bottom, top;
    plat::Rect box; // device space
    double a = 0, b = 0, c = 0, d = 0, fractionX = 0, fractionY = 0;
    bool valid = false;
};

struct CGEGradientRecord {
    plat::AffineTransform transform; // geometry → unit space
    plat::Ref<plat::Shading> shading;
    plat::Ref<plat::ColorSpace> functionSpace; // function gradients only
    CGEGradientType type = CGEGradientType::Axial;
    std::shared_ptr<CGEGradientStops> stops; // linear gradients only
    std::shared_ptr<CGEGradientCallbacksOwner> callbacks; // function gradients with callbacks
    plat::Ref<plat::Function> function;
    // Geometry.
    plat::Point start, end;
    double startRadius = 0, endRadius = 0;
    plat::Rect startRect, endRect;
    bool extendStart = false, extendEnd = false;
    CGEGradientBandCache bands;

    bool isLinear() const { return stops != nullptr; }
};

struct CGEColor {
    std::atomic<int64_t> refs { 1 };
    CGEColorKind kind = CGEColorKind::Solid;
    plat::Ref<plat::Color> solid;
    std::unique_ptr<CGEUserPattern> pattern;
    std::unique_ptr<CGEGradientRecord> gradient;
};

// Whether a value a cached drawing was made for still stands for `now` (within a relative
// 1e-7): the pattern colours and gradient bands made for one transform serve nearby ones.
inline bool CGENearlyEqual(double cached, double now) { return std::fabs(cached - now) <= std::fabs(cached) * 1e-7; }

// A new colour object of `kind` (NULL when memory runs out).
CGEColorRef CGEColorAllocate(CGEColorKind kind);

// The gradient fill of a path (non-zero or even-odd), used by the painting functions.
void CGEGradientFillPath(plat::GraphicsContext* context, const plat::AffineTransform* transform,
    const plat::Rect& bounds, CGEColorRef gradient, plat::FillRule rule);
// A gradient like `gradient` with new base colours (CGEColorCreateCopyWithBaseColorsComponents).
CGEColorRef CGEGradientCreateCopyWithBaseColorsComponents(CGEColorRef gradient, const double* components);
