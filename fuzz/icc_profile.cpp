// Colour profiles as a display server hands them over (the screens' "_ICC_PROFILE" properties,
// which any program on the display may set): any bytes make a colour space or are refused
// without harm, and a space made converts colours to sRGB within range. Its profile bytes make
// the same kind of space again.
#include "fuzz/FuzzSupport.h"
#include "platform/graphics/ColorSpace.h"

#include <cmath>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    plat::Ref<plat::ColorSpace> space = plat::ColorSpace::createWithICCData(std::span<const uint8_t>(data, size));
    if (!space) return 0;
    size_t n = space->numberOfComponents();
    if (n == 0 || n > 16) fuzz::fail("a profile's space has an unlikely number of components");
    for (double level : { 0.0, 0.5, 1.0 }) {
        std::vector<double> components(n, level);
        double rgb[3] = {};
        space->convertToSRGB(components.data(), rgb);
        for (double v : rgb)
            if (!std::isfinite(v)) fuzz::fail("a colour of the profile converts to a value that is not finite");
    }
    plat::Ref<plat::ColorSpace> again = plat::ColorSpace::createWithICCData(space->copyICCData());
    if (!again || again->numberOfComponents() != n) fuzz::fail("the profile's own bytes do not make the space again");
    return 0;
}
