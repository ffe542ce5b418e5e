// The gray mapping of bitmaps: three colours along the gray levels (see BitmapImageRep.h).
#include "platform/graphics/BitmapImageRep.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/GrayLevelMapping.h"
#include "platform/graphics/PixelConverter.h"

#include <cmath>

namespace plat {

namespace {

// The colour's components in `space` when it has three, else its sRGB ones.
void componentsIn(const Color& color, const Ref<ColorSpace>& space, double out[3])
{
    if (space && space->numberOfComponents() == 3)
        if (Ref<Color> converted = color.convertedTo(space)) {
            for (int c = 0; c < 3; ++c) out[c] = converted->components()[size_t(c)];
            return;
        }
    RGBA rgba = color.rgba();
    out[0] = rgba.red, out[1] = rgba.green, out[2] = rgba.blue;
}

size_t luminanceLevel(int r, int g, int b) { return PixelConverter::luminance(uint32_t(r), uint32_t(g), uint32_t(b)); }

} // namespace

void BitmapImageRep::colorizeByMappingGrayToColorBlackMappingWhiteMapping(
    double midPoint, const Color* mid, const Color* black, const Color* white)
{
    if (!mid || !black || !white || !graymapping::isMappable(*this)) return;
    if (std::isnan(midPoint)) midPoint = 0.5;
    Ref<ColorSpace> space = colorSpaceForName(colorSpaceName(), nullptr);
    double low[3], middle[3], high[3];
    componentsIn(*black, space, low);
    componentsIn(*mid, space, middle);
    componentsIn(*white, space, high);
    graymapping::mapBitmap(*this, graymapping::Ramp(256, midPoint, low, middle, high), luminanceLevel);
}

} // namespace plat
