/*
 * Fits a picture into a cell's frame and draws it there. Drawing first asks for the image's
 * rectangle, which is worked out in two steps: the scaling fixes the size, then the alignment
 * shares out the room left over. The same rectangle then sets the mirroring that keeps the picture
 * upright in a flipped view. An empty rectangle means there is nothing to draw.
 */
#include "platform/ui/ImageCell.h"

#include "platform/graphics/CurrentContext.h"
#include "platform/ui/View.h"

#include <algorithm>
#include <cmath>

namespace plat {

QUOR_DEFINE_CLASS(ImageCell, "NSImageCell", [](Class& c) { c.setFactory([]() -> Object* { return new ImageCell(); }); })

Ref<ImageCell> ImageCell::create(PlatformImage* image)
{
    auto cell = make<ImageCell>();
    cell->setImage(image);
    return cell;
}

Ref<Cell> ImageCell::copyBaseCell() const
{
    // The base class copies its own settings; those declared here must be copied by hand, or cells
    // made from a Matrix prototype would lose them.
    auto cell = make<ImageCell>();
    copyBaseSettingsTo(*cell);
    cell->scaling_ = scaling_;
    cell->alignment_ = alignment_;
    return cell;
}

Rect ImageCell::imageRectForBounds(Rect bounds, bool flipped) const
{
    PlatformImage* picture = image();
    const Rect room = drawingRectForBounds(bounds);
    if (!picture || rectIsNull(room) || rectIsEmpty(room)) return {};
    Size size = picture->size();
    // Written as !(x > 0) so that NaN is refused too. The scales below divide by these sizes.
    if (!(size.width > 0) || !(size.height > 0) || !std::isfinite(size.width) || !std::isfinite(size.height)) return {};
    switch (scaling_) {
    case ImageScaleAxesIndependently:
        return room;
    case ImageScaleNone:
        break;
    // The smaller ratio wins, so the whole image fits: 200 x 100 in a room of 50 x 50 gives k =
    // min(0.25, 0.5) and a size of 50 x 25.
    case ImageScaleProportionallyUpOrDown: {
        const double k = std::min(room.size.width / size.width, room.size.height / size.height);
        size = Size(size.width * k, size.height * k);
        break;
    }
    default: { // proportionally down
        const double k = std::min({ 1.0, room.size.width / size.width, room.size.height / size.height });
        size = Size(size.width * k, size.height * k);
        break;
    }
    }
    // Horizontal: left, centre or right; vertical: top, middle or bottom (on the screen).
    int h = 0, v = 0; // -1 left/top, 0 centre, 1 right/bottom
    switch (alignment_) {
    case ImageAlignTop:
        v = -1;
        break;
    case ImageAlignTopLeft:
        v = -1;
        h = -1;
        break;
    case ImageAlignTopRight:
        v = -1;
        h = 1;
        break;
    case ImageAlignLeft:
        h = -1;
        break;
    case ImageAlignBottom:
        v = 1;
        break;
    case ImageAlignBottomLeft:
        v = 1;
        h = -1;
        break;
    case ImageAlignBottomRight:
        v = 1;
        h = 1;
        break;
    case ImageAlignRight:
        h = 1;
        break;
    default:
        break;
    }
    // Negative for an unscaled image larger than the room: 80 wide in 50 leaves -30, and centring
    // starts it 15 to the left, so both sides overhang equally.
    const double freeX = room.size.width - size.width, freeY = room.size.height - size.height;
    double x = room.origin.x + (h < 0 ? 0 : h > 0 ? freeX : freeX / 2);
    // Distance from the top edge on the screen, then into the view's coordinates.
    const double fromTop = v < 0 ? 0 : v > 0 ? freeY : freeY / 2;
    // With a room 50 high at 0 and an image 25 high aligned to the top, y is 0 in a flipped view
    // and 50 - 0 - 25 = 25 otherwise.
    double y = flipped ? room.origin.y + fromTop : room.origin.y + room.size.height - fromTop - size.height;
    return Rect(std::round(x), std::round(y), size.width, size.height);
}

void ImageCell::drawInteriorWithFrameInView(Rect cellFrame, View* controlView)
{
    GraphicsContext* context = currentGraphicsContext();
    const bool flipped = controlView && controlView->isFlipped();
    const Rect rect = imageRectForBounds(cellFrame, flipped);
    // The rectangle is also empty without an image, so image() is not null below.
    if (!context || rectIsEmpty(rect)) return;
    context->saveGState();
    // Clipped to the frame (an unscaled image may be larger), drawn upright.
    context->clipToRect(drawingRectForBounds(cellFrame));
    // Mirrors about the rectangle's middle, so it lands on itself: at y 10 and height 20 the shift
    // is 40, and 10 and 30 change places. The clip comes first because it is in the view's
    // coordinates.
    if (flipped) {
        context->translateCTM(0, rect.origin.y * 2 + rect.size.height);
        context->scaleCTM(1, -1);
    }
    image()->drawInRect(*context, rect);
    context->restoreGState();
}

} // namespace plat
