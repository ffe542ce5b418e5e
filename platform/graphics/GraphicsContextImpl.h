// The state behind a GraphicsContext. Internal to platform/graphics: the concrete contexts
// (bitmap, PDF, caller's Cairo context) set the cairo_t and the base transform here.
#pragma once

#include "platform/graphics/CairoSupport.h"
#include "platform/graphics/GraphicsContext.h"

#include <functional>
#include <vector>

namespace plat {

struct Paint {
    enum class Kind { Solid, Pattern };
    Kind kind = Kind::Solid;
    RGBA rgba { 0, 0, 0, 1 }; // the solid colour, or an uncoloured pattern's tint
    double patternAlpha = 1; // a coloured pattern's alpha
    Ref<Color> color; // as set, for the getters
    Ref<ColorSpace> space; // for component setters
    Ref<Pattern> pattern;
};

struct ShadowState {
    bool on = false;
    Size offset;
    double blur = 0;
    RGBA color { 0, 0, 0, 1.0 / 3 };
};

struct GState {
    AffineTransform ctm;
    Paint fill, stroke;
    StrokeStyle style;
    double flatness = 0.5;
    double alpha = 1;
    BlendMode blend = BlendMode::Normal;
    ShadowState shadow;
    bool antialias = true;
    InterpolationQuality interpolation = InterpolationQuality::Default;
    RenderingIntent intent = RenderingIntent::Default;
    TextDrawingMode textMode = TextDrawingMode::Fill;
    double characterSpacing = 0;
    Size patternPhase;
    // The mask clip: coverage in Cairo device coordinates, origin at (maskX, maskY); outside
    // the surface nothing is drawn.
    CairoSurface mask;
    long maskX = 0, maskY = 0;
};

// What one drawing operation paints.
struct DrawOp {
    // Draws the object with its alpha, using cr's current operator and matrix (user space).
    // (dx, dy) is the translation of cr's device space relative to the context's Cairo device
    // space (non-zero when drawing into a scratch surface).
    std::function<void(cairo_t*, double dx, double dy)> direct;
    // For blend modes that are not linear in the source (copy, clear, source/destination
    // in/out): paints the source with its alpha over the whole clip...
    std::function<void(cairo_t*, double dx, double dy)> source;
    // ...and the shape that bounds its effect: a path in device coordinates, or a mask
    // pattern set up in user space, or neither (the whole clip).
    Ref<MutablePath> coveragePath;
    FillRule coverageRule = FillRule::Winding;
    std::function<cairo_pattern_t*(cairo_t*)> coverageMask;
    // The object's bounds in Cairo device coordinates (before clipping).
    Rect deviceBounds;
    bool ignoresState = false; // clearRect: no alpha, shadow or blend mode
    bool hasShadow = true;
};

struct GraphicsContext::Impl {
    explicit Impl(GraphicsContext& o)
        : owner(o)
    {
    }
    ~Impl();

    GraphicsContext& owner;
    cairo_t* cr = nullptr;
    AffineTransform base; // our device space → Cairo device space
    std::vector<GState> stack { GState {} };
    Ref<MutablePath> path = MutablePath::create(); // current path, our device space
    AffineTransform textMatrix;
    bool allowsAntialiasing = true;
    struct Layer {
        GState state; // the state at the begin, whose alpha, blend, shadow and mask composite it
        size_t depth = 0;
    };
    std::vector<Layer> layers;

    GState& st() { return stack.back(); }
    const GState& st() const { return stack.back(); }

    // Sets the cairo_t (owned elsewhere) and the base transform, with a fresh state.
    void attach(cairo_t* context, const AffineTransform& baseTransform);
    void detach();
    void resetState();
    void applyMatrix();
    void applyAntialias();
    bool usable() const;
    AffineTransform userToCairo() const { return transformConcat(st().ctm, base); }

    // Drawing machinery.
    void appendDevicePath(cairo_t* c, const Path& devicePath, double dx, double dy) const;
    Rect clipDeviceExtents() const;
    Rect limitArea(const Rect& deviceBounds) const;
    void composite(DrawOp& op);
    // Runs `draw` on the cairo_t (in user space) as one operation on the device pixels under
    // `userBounds`, so that a context drawing into a converted copy of its memory keeps it.
    void drawDirectly(const Rect& userBounds, const std::function<void(cairo_t*)>& draw);
    void drawShadow(DrawOp& op);
    void applyPaint(
        cairo_t* c, const Paint& paint, double alpha, double dx, double dy, const std::function<void()>& shape) const;
    // The paint over the whole clip at `alpha`: a DrawOp's source.
    std::function<void(cairo_t*, double, double)> paintSource(const Paint& paint, double alpha) const;
    cairo_pattern_t* createPatternSource(cairo_t* c, const Paint& paint, double dx, double dy) const;
    Ref<MutablePath> strokeOutlineDevice(const Path& devicePath) const;
    void fillDevicePath(const Ref<MutablePath>& devicePath, FillRule rule);
    void strokeDevicePath(const Ref<MutablePath>& devicePath);
    void fillAndStroke(const Ref<MutablePath>& devicePath, FillRule rule);
};

} // namespace plat
