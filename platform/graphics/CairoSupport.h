// Small helpers shared by the Cairo-backed sources of platform/graphics. Internal: public
// headers never include this file.
#pragma once

#include "platform/graphics/Color.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/Pattern.h"

#include <cairo.h>
#include <mutex>

namespace plat {

inline cairo_matrix_t toCairo(const AffineTransform& t) { return { t.a, t.b, t.c, t.d, t.tx, t.ty }; }
inline AffineTransform fromCairo(const cairo_matrix_t& m) { return { m.xx, m.yx, m.xy, m.yy, m.x0, m.y0 }; }

// An owned Cairo surface reference.
class CairoSurface {
public:
    CairoSurface() = default;
    explicit CairoSurface(cairo_surface_t* adopted)
        : s_(adopted)
    {
    }
    CairoSurface(const CairoSurface& o)
        : s_(o.s_ ? cairo_surface_reference(o.s_) : nullptr)
    {
    }
    CairoSurface(CairoSurface&& o) noexcept
        : s_(o.s_)
    {
        o.s_ = nullptr;
    }
    CairoSurface& operator=(CairoSurface o) noexcept
    {
        std::swap(s_, o.s_);
        return *this;
    }
    ~CairoSurface()
    {
        if (s_) cairo_surface_destroy(s_);
    }
    cairo_surface_t* get() const { return s_; }
    explicit operator bool() const { return s_ != nullptr; }
    cairo_surface_t* leak() { return std::exchange(s_, nullptr); }

private:
    cairo_surface_t* s_ = nullptr;
};

// The last rendered tile of a pattern, with what it was rendered for.
struct Pattern::TileCache {
    std::mutex lock;
    CairoSurface tile;
    double a = 0, b = 0, c = 0, d = 0; // linear part of pattern space → device pixels
    RGBA tint;
    double scaleX = 1, scaleY = 1; // tile pixels per pattern unit
};

// Converted pixels of an image whose bytes cannot change.
struct Image::Cache {
    std::mutex lock;
    CairoSurface argb;
    CairoSurface coverage;
};

// The image as a Cairo surface to paint: ARGB32 (RGB24 for opaque native pixels), straight
// over the provider's memory when the layout is native, else converted. For a mask: black
// with the mask's coverage as alpha. Null when the provider has no bytes.
CairoSurface imageSurface(const Image& image);
// The image's coverage (how it acts as a clipping mask or as a mask being painted) as an A8
// surface.
CairoSurface imageCoverageSurface(const Image& image);

} // namespace plat
