// NSEBackgroundView: a view that fills its bounds with an optional colour and draws an optional
// picture over it, scaled in one of four ways. A scaled picture is drawn in nine parts: bands of
// given widths along its edges (the unscaled margins) keep their size, the edges stretch along
// their length and the middle both ways, with every part boundary on a device pixel.
//
//   auto view = NSEBackgroundView::create(plat::Rect(0, 0, 300, 200));
//   view->setBackgroundImage(panelPicture.get());
//   view->setBackgroundImageScaling(NSEBackgroundView::ImageScaleAxesIndependently);
//   view->setLeftUnscaledBackgroundImageMargin(12);   // and the right, top and bottom ones
//
// Margins are in the view's units (points): left and right measured in the picture's width,
// bottom and top in its height (the picture's origin is its lower-left corner). None of the
// setters of the colour or the picture redisplays; a changed scaling or margin redisplays the
// whole view when a picture is set.
//
// Main thread only.
#pragma once

#include "platform/graphics/Color.h"
#include "platform/graphics/PlatformImage.h"
#include "platform/ui/View.h"

#include <cstdint>

class NSEBackgroundView : public plat::View {
    QUOR_OBJECT(NSEBackgroundView, plat::View)
public:
    // The platform's image-scaling values.
    enum ImageScaling : uint64_t {
        ImageScaleProportionallyDown = 0,
        ImageScaleAxesIndependently = 1,
        ImageScaleNone = 2,
        ImageScaleProportionallyUpOrDown = 3,
    };

    static plat::Ref<NSEBackgroundView> create(plat::Rect frame);

    // Null: no fill. Colours are immutable, so keeping one is keeping a copy.
    plat::Color* backgroundColor() const { return backgroundColor_.get(); }
    void setBackgroundColor(plat::Color* color);
    plat::PlatformImage* backgroundImage() const { return backgroundImage_.get(); }
    void setBackgroundImage(plat::PlatformImage* image);
    // One of ImageScaling (0, proportionally down, at first); other values draw the picture at
    // its own size, centred, as ImageScaleNone does.
    uint64_t backgroundImageScaling() const { return backgroundImageScaling_; }
    void setBackgroundImageScaling(uint64_t scaling);
    double leftUnscaledBackgroundImageMargin() const { return leftMargin_; }
    void setLeftUnscaledBackgroundImageMargin(double margin);
    double rightUnscaledBackgroundImageMargin() const { return rightMargin_; }
    void setRightUnscaledBackgroundImageMargin(double margin);
    double topUnscaledBackgroundImageMargin() const { return topMargin_; }
    void setTopUnscaledBackgroundImageMargin(double margin);
    double bottomUnscaledBackgroundImageMargin() const { return bottomMargin_; }
    void setBottomUnscaledBackgroundImageMargin(double margin);

    // True exactly when a colour is set that is not a pattern and whose alpha is at least
    // 511/512 (what an 8-bit channel rounds to fully opaque).
    bool isOpaque() const override;
    // Draws the whole view, whatever the rectangle.
    void drawRect(plat::Rect dirtyRect) override;

    NSEBackgroundView() = default;

protected:
    ~NSEBackgroundView() override;

private:
    // A margin setter's work: stores the value and redisplays when it changed and a picture is set.
    void setMargin(double& margin, double value);
    void drawBackgroundImage(plat::GraphicsContext& context);

    plat::Ref<plat::PlatformImage> backgroundImage_;
    plat::Ref<plat::Color> backgroundColor_;
    uint64_t backgroundImageScaling_ = ImageScaleProportionallyDown;
    double leftMargin_ = 0, rightMargin_ = 0, topMargin_ = 0, bottomMargin_ = 0;
};
