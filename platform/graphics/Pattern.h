// Patterns: a cell drawn by a callback and repeated over the plane.
//
// The cell's bounds and the steps between cells are in pattern space; the pattern matrix maps
// pattern space into the base space of the context the pattern paints (not its current user
// space), and the context's pattern phase moves the whole tiling. A coloured pattern draws its
// own colours; an uncoloured one is a stencil painted in the colour given with it (its cell's
// colour settings are ignored).
#pragma once

#include "platform/graphics/Geometry.h"
#include "platform/runtime/Class.h"

#include <functional>
#include <memory>

namespace plat {

class GraphicsContext;

enum class PatternTiling { NoDistortion, ConstantSpacingMinimalDistortion, ConstantSpacing };

class Pattern : public Object {
    QUOR_OBJECT(Pattern, Object)
public:
    // Draws one cell into the context (whose user space is pattern space, clipped to the
    // bounds). Whatever the callback captures is released with the pattern.
    using DrawFunction = std::function<void(GraphicsContext&)>;

    static Ref<Pattern> create(const Rect& bounds, const AffineTransform& matrix, double xStep, double yStep,
        PatternTiling tiling, bool isColored, DrawFunction draw);

    const Rect& bounds() const { return bounds_; }
    const AffineTransform& matrix() const { return matrix_; }
    double xStep() const { return xStep_; }
    double yStep() const { return yStep_; }
    PatternTiling tiling() const { return tiling_; }
    bool isColored() const { return colored_; }
    void drawCell(GraphicsContext& context) const;

    // The rendered tile of the last use, kept by the drawing code (opaque here).
    struct TileCache;
    TileCache& tileCache() const { return *cache_; }

    Pattern();

protected:
    ~Pattern() override;

private:
    Rect bounds_;
    AffineTransform matrix_;
    double xStep_ = 0, yStep_ = 0;
    PatternTiling tiling_ = PatternTiling::NoDistortion;
    bool colored_ = true;
    DrawFunction draw_;
    std::unique_ptr<TileCache> cache_;
};

} // namespace plat
