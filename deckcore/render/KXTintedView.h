// A panel background view: a translucent tint or a tiled background image, with an optional
// border that is a one-point frame (style 0), a box drawn from eight pictures (style 1), a
// rounded path (style 2) or a rounded path of a thickness and corner radius as set (style 7).
//
//   auto panel = KXTintedView::initWithFrame({ 0, 0, 300, 200 });
//   panel->setBorderStyle(KXTintedView::BoxBorderStyle);
//   panel->setTintColor(KXTintedView::boxStyleDefaultColor().get());
//
// The fill comes first, then the border (drawRect), each when switched on. Unset colours read as
// their defaults: the tint white at 0.3, the border the tint at full alpha. While the style is 0
// the thickness reads 1 and the radius 0.
//
// A background image smaller than the view on either axis is tiled from the view's top edge. The
// tiles are drawn once into a cache taller than the view by what completes the last tile, kept
// until the image, the style or the size changes (or always redrawn when caching is off).
//
// The view archives itself (Coding) as one ordered record: its frame, the border colour, the tint
// colour, the background image (PNG), the flag word (cache bit cleared), the corner radius and the
// thickness (both 0 unless the style is 7). Reading clamps what a record may carry: a style other
// than 0, 1, 2 and 7 reads as 7, and a thickness or radius that is not a finite number in
// [0, 10000] gives the style's own values.
//
// Not flipped. Main thread only.
#pragma once

#include "platform/foundation/Coding.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/PlatformImage.h"
#include "platform/ui/View.h"

#include <cstdint>

namespace plat {
class BezierPath;
} // namespace plat

// Extra inset of the border path, in points.
struct KXInset {
    double left = 0, top = 0, right = 0, bottom = 0;
    friend bool operator==(const KXInset&, const KXInset&) = default;
};
inline constexpr KXInset KXZeroInset {};

class KXTintedView : public plat::View, public plat::Coding {
    QUOR_OBJECT(KXTintedView, plat::View)
public:
    static plat::Ref<KXTintedView> initWithFrame(plat::Rect frame);
    KXTintedView();

    static constexpr int PlainBorderStyle = 0;
    static constexpr int BoxBorderStyle = 1;
    static constexpr int RoundedBorderStyle = 2;
    static constexpr int CustomBorderStyle = 7;

    // The flag word, from the least significant bit: 23 unused bits, then these.
    static constexpr uint32_t IsOpaqueFlag = 1u << 23;
    static constexpr uint32_t BackgroundCacheValidFlag = 1u << 24;
    static constexpr uint32_t DoesntCacheBackgroundFlag = 1u << 25;
    static constexpr int BorderStyleShift = 26;
    static constexpr uint32_t BorderStyleMask = 0xfu << BorderStyleShift;
    static constexpr uint32_t DrawsFillFlag = 1u << 30;
    static constexpr uint32_t DrawsBorderFlag = 1u << 31;

    // Device white 0 at alpha 0.03: the tint boxed panels use.
    static plat::Ref<plat::Color> boxStyleDefaultColor();
    // One of the box border's pictures ("topFill", "leftTop_corner"...), read from the core's
    // resources; null when missing.
    static plat::Ref<plat::PlatformImage> newImageWithName(const std::string& name);

    // MARK: Settings (each redraws when its change shows)
    bool drawsBorder() const { return flags_ & DrawsBorderFlag; }
    void setDrawsBorder(bool flag);
    bool drawsFill() const { return flags_ & DrawsFillFlag; }
    void setDrawsFill(bool flag);
    bool cacheBackground() const { return !(flags_ & DoesntCacheBackgroundFlag); }
    void setCacheBackground(bool flag);
    plat::PlatformImage* backgroundImage() const { return backgroundImage_.get(); }
    void setBackgroundImage(plat::PlatformImage* image);
    plat::Ref<plat::Color> tintColor() const;
    void setTintColor(plat::Color* color);
    plat::Ref<plat::Color> borderColor() const;
    void setBorderColor(plat::Color* color);

    // 0, 1, 2 or 7; any other value sets 7. Setting a style (a new one) resets the shape inset and
    // applies the style's thickness and radius (style 1: 1, 8 and the inset (1, 1, 1, 2); style
    // 2: 2 and 4; styles 0 and 7 keep theirs).
    int borderStyle() const { return int((flags_ & BorderStyleMask) >> BorderStyleShift); }
    void setBorderStyle(int style) { setBorderStyleForce(style, false); }
    // Setting the thickness or the radius switches to style 7 first.
    double borderThickness() const;
    void setBorderThickness(double thickness);
    double cornerRadius() const;
    void setCornerRadius(double radius);
    KXInset shapeInset() const { return shapeInset_; }

    bool isOpaque() const override { return flags_ & IsOpaqueFlag; }
    // Redraws; the view keeps its place among its siblings.
    void setOpaque(bool flag);

    // MARK: Shape and drawing
    // The border path for `bounds`, with the thickness as its line width: a rectangle inset by
    // 0.5 while the radius is below 1, else the rounded rectangle inside the thickness and the
    // shape inset.
    plat::Ref<plat::BezierPath> shapeBezierWithBounds(plat::Rect bounds) const;
    // Style 1 only: the part of the bounds that the box border's corners leave whole.
    bool getBoxBorderInnerPathRect(plat::Rect* rect) const;
    // Into the current graphics context, in the view's coordinates.
    void renderFillWithBoundsInvalidRect(plat::Rect bounds, plat::Rect invalidRect);
    void renderBorderWithBoundsInvalidRect(plat::Rect bounds, plat::Rect invalidRect);
    void drawRect(plat::Rect dirtyRect) override;

    // The tile cache as last drawn (tests): null before the first tiled drawing.
    plat::BitmapContext* backgroundCacheForTesting() const { return cache_.get(); }
    double backgroundCacheShiftForTesting() const { return cacheShift_; }

    void encodeWithCoder(plat::KeyedArchiver& coder) const override;
    bool initWithCoder(plat::KeyedUnarchiver& coder) override;

protected:
    ~KXTintedView() override = default;
    void setBorderStyleForce(int style, bool force);

private:
    void drawBoxBorderWithBounds(plat::Rect bounds);
    void drawBackgroundImageInRect(plat::Rect bounds);
    void drawBackgroundImageAsPatternInRect(plat::Rect bounds);
    plat::Color* patternColor();
    void setFlag(uint32_t flag, bool on);

    plat::Ref<plat::Color> borderColor_;
    plat::Ref<plat::Color> tintColor_;
    plat::Ref<plat::PlatformImage> backgroundImage_;
    double borderThickness_ = 1;
    double cornerRadius_ = 0;
    KXInset shapeInset_;
    plat::Ref<plat::Color> patternColor_;
    // The tile cache: its pixels, the image drawn from them, the size it was drawn for and how far
    // the tiles are shifted up in it.
    plat::Ref<plat::BitmapContext> cache_;
    plat::Ref<plat::Image> cacheImage_;
    plat::Size boundsSizeForBackgroundCache_;
    double cacheShift_ = 0;
    uint32_t flags_ = 0;
};
