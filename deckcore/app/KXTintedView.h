// Double until issue 29 (Application shell and Stackrunner): the panel background view. As a
// view in a view tree it is a plain container with a border thickness (its own drawRect draws
// nothing); the player's card container is one, with thickness 0.
//
// The faces that button backgrounds borrow from it are real: a plain rectangle (border style 0)
// or a rounded rectangle (style 7) with a border and a fill. The fill is the tint colour (white
// at 0.3 when none is set), the border the border colour (the tint at full alpha when none is
// set). Style 0 frames the rectangle with a one-pixel line and fills it shrunk by 1 when the
// border is drawn; style 7 strokes a rounded rectangle of the corner radius and thickness inside
// the rectangle and fills the rounded rectangle. drawFace draws the fill, then the border, each
// when switched on. Main thread only.
#pragma once

#include "platform/graphics/Color.h"
#include "platform/ui/View.h"

class KXTintedView : public plat::View {
    QUOR_OBJECT(KXTintedView, plat::View)
public:
    static plat::Ref<KXTintedView> initWithFrame(plat::Rect frame)
    {
        auto view = plat::make<KXTintedView>();
        view->setFrame(frame);
        return view;
    }
    KXTintedView() = default;

    static constexpr int PlainBorderStyle = 0;
    static constexpr int RoundedBorderStyle = 7;

    // Setting the corner radius or thickness switches to the rounded style; setting a style resets
    // both to the style's own (style 0: thickness 1, radius 0; style 7: thickness 1, radius 6).
    double borderThickness() const { return borderThickness_; }
    void setBorderThickness(double thickness);
    double cornerRadius() const { return cornerRadius_; }
    void setCornerRadius(double radius);
    int borderStyle() const { return borderStyle_; }
    void setBorderStyle(int style);
    bool drawsBorder() const { return drawsBorder_; }
    void setDrawsBorder(bool flag) { drawsBorder_ = flag; }
    bool drawsFill() const { return drawsFill_; }
    void setDrawsFill(bool flag) { drawsFill_ = flag; }
    // Null: white at 0.3.
    plat::Color* tintColor() const { return tintColor_.get(); }
    void setTintColor(plat::Color* color) { tintColor_ = color; }
    // Null: the tint at full alpha.
    plat::Color* borderColor() const { return borderColor_.get(); }
    void setBorderColor(plat::Color* color) { borderColor_ = color; }

    // Into the current graphics context, in the view's coordinates.
    void renderBorderWithBoundsInvalidRect(plat::Rect bounds, plat::Rect invalidRect);
    void renderFillWithBoundsInvalidRect(plat::Rect bounds, plat::Rect invalidRect);
    // The fill, then the border, over `bounds`, each when switched on.
    void drawFace(plat::Rect bounds, plat::Rect invalidRect);

    bool isFlipped() const override { return true; }

protected:
    ~KXTintedView() override = default;

private:
    plat::Ref<plat::Color> effectiveTintColor() const;
    double borderThickness_ = 0;
    double cornerRadius_ = 0;
    int borderStyle_ = PlainBorderStyle;
    bool drawsBorder_ = true;
    bool drawsFill_ = true;
    plat::Ref<plat::Color> tintColor_;
    plat::Ref<plat::Color> borderColor_;
};
