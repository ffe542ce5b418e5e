// The graphics context: a destination for drawing (a bitmap, a PDF document, a window's
// Cairo context) with a stack of graphics states, drawing as the original's contexts do.
//
// Spaces. The user space is what drawing calls take; the current transform (CTM) maps it into
// the context's device space. Device space follows the original: origin at the lower left, y
// up, one unit per pixel for a bitmap context and per point for a PDF page. Where device space
// meets Cairo's top-left space the context flips it (a private base transform); callers never
// see Cairo's space. The CTM starts as the identity.
//
// The graphics state (saved and restored by saveGState/restoreGState): the CTM, the clip (paths
// and masks), the fill and stroke paints, the line settings, alpha, blend mode, shadow,
// antialiasing, interpolation quality, rendering intent, text drawing mode, character spacing
// and the pattern phase. As in the original, the current path and the text matrix are not part
// of the graphics state.
//
// What Cairo lacks is done here: clipping to a mask that stays in the state (a stack of coverage
// surfaces), shadows (a blur of the drawn object's alpha), bounded compositing for every blend
// mode (the original's modes change only what the shape covers), transparency layers composited
// with the alpha, blend mode and shadow of the state they began in, gradients extended at one
// end only, pattern colours in base space, and stroking a path into a path.
#pragma once

#include "platform/graphics/Color.h"
#include "platform/graphics/Gradient.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/Path.h"
#include "platform/graphics/Shading.h"

#include <memory>
#include <span>
#include <vector>

namespace plat {

enum class PathDrawingMode { Fill, EOFill, Stroke, FillStroke, EOFillStroke };

// The original's blend modes. PlusDarker is computed by hand on bitmap destinations and falls
// back to Multiply elsewhere.
enum class BlendMode {
    Normal,
    Multiply,
    Screen,
    Overlay,
    Darken,
    Lighten,
    ColorDodge,
    ColorBurn,
    SoftLight,
    HardLight,
    Difference,
    Exclusion,
    Hue,
    Saturation,
    Color,
    Luminosity,
    Clear,
    Copy,
    SourceIn,
    SourceOut,
    SourceAtop,
    DestinationOver,
    DestinationIn,
    DestinationOut,
    DestinationAtop,
    XOR,
    PlusDarker,
    PlusLighter,
};

enum class InterpolationQuality { Default, None, Low, Medium, High };

enum class TextDrawingMode { Fill, Stroke, FillStroke, Invisible, FillClip, StrokeClip, FillStrokeClip, Clip };

class GraphicsContext : public Object {
    QUOR_OBJECT(GraphicsContext, Object)
public:
    enum class Kind { Bitmap, PDF, Cairo };
    Kind kind() const;

    // MARK: Graphics state
    void saveGState();
    // Restoring without a matching save does nothing.
    void restoreGState();
    size_t gStateDepth() const;

    // MARK: Current transform
    AffineTransform getCTM() const;
    void concatCTM(const AffineTransform& t);
    void translateCTM(double tx, double ty);
    void scaleCTM(double sx, double sy);
    void rotateCTM(double radians);
    // User space → device space (the CTM).
    AffineTransform userSpaceToDeviceSpaceTransform() const { return getCTM(); }
    Point convertPointToDeviceSpace(Point p) const;
    Point convertPointToUserSpace(Point p) const;
    Size convertSizeToDeviceSpace(Size s) const;
    Size convertSizeToUserSpace(Size s) const;
    Rect convertRectToDeviceSpace(const Rect& r) const;
    Rect convertRectToUserSpace(const Rect& r) const;

    // MARK: Line settings and other state
    void setLineWidth(double width); // 0 draws the thinnest line the device shows
    void setLineCap(LineCap cap);
    void setLineJoin(LineJoin join);
    void setMiterLimit(double limit);
    void setLineDash(double phase, std::span<const double> lengths);
    void setFlatness(double flatness);
    const StrokeStyle& strokeStyle() const;
    // All the line settings at once, each as its own setter takes it.
    void setStrokeStyle(const StrokeStyle& style);
    double lineWidth() const { return strokeStyle().lineWidth; }
    void setAlpha(double alpha);
    double alpha() const;
    void setBlendMode(BlendMode mode);
    BlendMode blendMode() const;
    void setShouldAntialias(bool antialias);
    // Context-wide: when false, shouldAntialias has no effect.
    void setAllowsAntialiasing(bool allows);
    void setInterpolationQuality(InterpolationQuality quality);
    InterpolationQuality interpolationQuality() const;
    void setRenderingIntent(RenderingIntent intent);
    RenderingIntent renderingIntent() const;

    // MARK: Colours and patterns
    void setFillColorWithColor(const Color* color);
    void setStrokeColorWithColor(const Color* color);
    Ref<Color> fillColor() const;
    Ref<Color> strokeColor() const;
    // The space for setFillColor/setStrokeColor components (its first colour: black, opaque).
    void setFillColorSpace(Ref<ColorSpace> space);
    void setStrokeColorSpace(Ref<ColorSpace> space);
    // Components of the current fill/stroke space, alpha last.
    void setFillColor(std::span<const double> components);
    void setStrokeColor(std::span<const double> components);
    void setRGBFillColor(double r, double g, double b, double a);
    void setRGBStrokeColor(double r, double g, double b, double a);
    void setGrayFillColor(double gray, double a);
    void setGrayStrokeColor(double gray, double a);
    void setCMYKFillColor(double c, double m, double y, double k, double a);
    void setCMYKStrokeColor(double c, double m, double y, double k, double a);
    // A pattern as the paint, with its components (base colour and alpha, or alpha alone).
    void setFillPattern(Ref<Pattern> pattern, std::span<const double> components);
    void setStrokePattern(Ref<Pattern> pattern, std::span<const double> components);
    // Moves the origin of pattern tiling (in base space, the default user space).
    void setPatternPhase(Size phase);

    // MARK: Shadows
    // Offset and blur are in base space, not affected by the CTM. The plain form uses black at
    // one third alpha; a null colour turns the shadow off.
    void setShadow(Size offset, double blur);
    void setShadowWithColor(Size offset, double blur, const Color* color);
    // Whether drawing now casts a shadow (one is set, with a colour that is not clear).
    bool hasShadow() const;

    // MARK: Current path (kept in device space, as the original does)
    void beginPath();
    void moveToPoint(Point p);
    void addLineToPoint(Point p);
    void addQuadCurveToPoint(Point control, Point end);
    void addCurveToPoint(Point control1, Point control2, Point end);
    void closePath();
    void addRect(const Rect& r);
    void addRects(std::span<const Rect> rects);
    void addLines(std::span<const Point> points);
    void addEllipseInRect(const Rect& r);
    void addArc(Point center, double radius, double startAngle, double endAngle, bool clockwise);
    void addArcToPoint(Point p1, Point p2, double radius);
    void addPath(const Path& path);
    bool isPathEmpty() const;
    Point getPathCurrentPoint() const;
    // In user space.
    Rect getPathBoundingBox() const;
    Ref<Path> copyPath() const;
    // Replaces the current path with the outline of its stroke under the current line settings.
    void replacePathWithStrokedPath();
    bool pathContainsPoint(Point p, PathDrawingMode mode) const;

    // MARK: Painting (each consumes the current path)
    void drawPath(PathDrawingMode mode);
    void fillPath();
    void eoFillPath();
    void strokePath();
    void fillRect(const Rect& r);
    void fillRects(std::span<const Rect> rects);
    void strokeRect(const Rect& r);
    void strokeRectWithWidth(const Rect& r, double width);
    void fillEllipseInRect(const Rect& r);
    void strokeEllipseInRect(const Rect& r);
    // Pairs of points, each a separate line.
    void strokeLineSegments(std::span<const Point> points);
    // Paints transparent black in the rectangle, whatever the alpha, blend mode and shadow.
    void clearRect(const Rect& r);

    // MARK: Clipping
    void clip();
    void eoClip();
    void clipToRect(const Rect& r);
    void clipToRects(std::span<const Rect> rects);
    // Clips to the image's coverage laid over the rectangle (an image mask paints where its
    // samples decode to 0; a gray image where it is light); everything outside the rectangle
    // is clipped away. The mask stays in the graphics state like any clip.
    void clipToMask(const Rect& r, const Image& mask);
    // In user space; null when nothing can be drawn.
    Rect getClipBoundingBox() const;

    // MARK: Images, shadings, gradients
    // The image fills the rectangle, its first row at the top. An image mask paints the fill
    // paint through its coverage.
    void drawImage(const Rect& r, const Image& image);
    // Copies of the image of size `tile` (user space) tiling the clip, one at `tile`'s origin.
    void drawTiledImage(const Rect& tile, const Image& image);
    // Fills the clip with the shading.
    void drawShading(const Shading& shading);
    void drawLinearGradient(const Gradient& gradient, Point start, Point end, unsigned options);
    void drawRadialGradient(const Gradient& gradient, Point startCenter, double startRadius, Point endCenter,
        double endRadius, unsigned options);

    // MARK: Transparency layers
    // Drawing goes into a layer until the matching end, which composites the layer with the
    // alpha, blend mode, shadow and clip of the state at the begin. Inside the layer alpha is
    // 1, the blend mode normal and there is no shadow.
    void beginTransparencyLayer();
    void beginTransparencyLayerWithRect(const Rect& r);
    void endTransparencyLayer();

    // MARK: Text state (drawing text belongs to the text layer)
    void setTextMatrix(const AffineTransform& t);
    AffineTransform getTextMatrix() const;
    void setTextPosition(Point p);
    Point getTextPosition() const;
    void setTextDrawingMode(TextDrawingMode mode);
    TextDrawingMode textDrawingMode() const;
    void setCharacterSpacing(double spacing);
    double characterSpacing() const;

    // Makes everything drawn so far visible in the destination.
    virtual void flush();
    // The same (the original distinguished deferred updates; drawing here is synchronous).
    void synchronize() { flush(); }

    struct Impl;
    Impl& impl() const { return *impl_; }

protected:
    GraphicsContext(Kind kind);
    ~GraphicsContext() override;

    // Called around each drawing operation with the device pixels it may touch (Cairo device
    // coordinates: x, y from the top-left, width, height), so that a context which draws into
    // a converted copy of its memory can bring the copy up to date first and write the result
    // back afterwards.
    virtual void willDrawInArea(long x, long y, long width, long height) { }
    virtual void didDrawInArea(long x, long y, long width, long height) { }
    // The extent of the device in Cairo device coordinates (for mask surfaces); empty when
    // unknown (then the clip's extent is used).
    virtual bool deviceExtent(long& width, long& height) const { return false; }

    std::unique_ptr<Impl> impl_;
    friend struct Impl;

private:
    Kind kindValue_;
};

} // namespace plat
