// An image cell: a picture drawn in a frame of any view, scaled and aligned inside it, always
// upright (a flipped view included).
//
// Scaling: 0 proportionally down (never up), 1 to fill the frame on both axes, 2 none (the
// image's own size), 3 proportionally up or down. Alignment: 0 centre, 1 top, 2 top left, 3 top
// right, 4 left, 5 bottom, 6 bottom left, 7 bottom right, 8 right ("top" is the frame's upper
// edge on the screen, whether or not the view is flipped). Values out of range draw as 0.
// Main thread only.
#pragma once

#include "platform/ui/Cell.h"

namespace plat {

inline constexpr int ImageScaleProportionallyDown = 0;
inline constexpr int ImageScaleAxesIndependently = 1;
inline constexpr int ImageScaleNone = 2;
inline constexpr int ImageScaleProportionallyUpOrDown = 3;

inline constexpr int ImageAlignCenter = 0;
inline constexpr int ImageAlignTop = 1;
inline constexpr int ImageAlignTopLeft = 2;
inline constexpr int ImageAlignTopRight = 3;
inline constexpr int ImageAlignLeft = 4;
inline constexpr int ImageAlignBottom = 5;
inline constexpr int ImageAlignBottomLeft = 6;
inline constexpr int ImageAlignBottomRight = 7;
inline constexpr int ImageAlignRight = 8;

class ImageCell : public Cell {
    QUOR_OBJECT(ImageCell, Cell)
public:
    static Ref<ImageCell> create(PlatformImage* image = nullptr);
    Ref<Cell> copyBaseCell() const override;

    int imageScaling() const { return scaling_; }
    void setImageScaling(int scaling) { scaling_ = scaling; }
    int imageAlignment() const { return alignment_; }
    void setImageAlignment(int alignment) { alignment_ = alignment; }

    // Where the image is drawn for the frame, in the view's coordinates (flipped tells which way
    // is up); the zero rectangle without an image or room.
    Rect imageRectForBounds(Rect bounds, bool flipped) const;
    // The image in imageRectForBounds, upright.
    void drawInteriorWithFrameInView(Rect cellFrame, View* controlView) override;

    ImageCell() = default;

protected:
    ~ImageCell() override = default;

private:
    int scaling_ = ImageScaleProportionallyDown;
    int alignment_ = ImageAlignCenter;
};

} // namespace plat
