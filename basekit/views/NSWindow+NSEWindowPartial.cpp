/*
 * Finds the colour space a window is shown in and copies parts of its content.
 * NSEWindowGetDisplayColorSpace does the search along one of two paths chosen by version, and
 * three small functions each ask it for a single answer. Results go out through pointers that are
 * left untouched when the search fails.
 */
#include "basekit/views/NSWindow+NSEWindowPartial.h"
#include "platform/graphics/Geometry.h"
#include "platform/ui/Screen.h"

void NSEWindowGetDisplayColorSpace(const plat::Window& window, plat::Ref<plat::ColorSpace>* colorSpace,
    plat::Ref<plat::ColorSpace>* cgColorSpace, plat::Ref<plat::ColorSpace>* profile, double appKitVersion)
{
    plat::Ref<plat::ColorSpace> space;
    plat::Ref<plat::Screen> screen = window.screen();
    if (appKitVersion >= NSEAppKitLaunchVersion) {
        // A colour space set on the window goes before that of its screen.
        space = window.colorSpace();
        if (!space && screen) space = screen->colorSpace();
        if (!space) return;
    } else {
        // The older path goes through the display number and the display's profile.
        uint32_t number = 1;
        // A window on no screen keeps number 1, while a screen whose description lacks the number
        // gives 0 and ends the search.
        if (screen) {
            plat::Dictionary description = screen->deviceDescription();
            const plat::Value* value = description.find("NSScreenNumber");
            number = value ? uint32_t(value->asUnsigned()) : 0;
        }
        if (number == 0) return;
        plat::Ref<plat::Screen> display = plat::Screen::screenWithNumber(number);
        plat::Ref<plat::ColorSpace> displayProfile = display ? display->colorSpace() : nullptr;
        if (!displayProfile) return;
        // On this path all three answers are the same object.
        if (colorSpace) *colorSpace = displayProfile;
        if (cgColorSpace) *cgColorSpace = displayProfile;
        if (profile) *profile = displayProfile;
        return;
    }
    if (colorSpace) *colorSpace = space;
    if (cgColorSpace) *cgColorSpace = space;
    // Below NSEAppKitBackingVersion the space is checked for profile bytes first. As the same
    // space is passed twice, one without bytes gives a null profile although the other two answers
    // are filled.
    if (profile)
        *profile = appKitVersion < NSEAppKitBackingVersion
            ? NSEWindowColorSyncProfileForColorSpace(space.get(), space.get())
            : space;
}

// The local starts out null, so a search that fills nothing is answered with null here and in the
// next two functions.
plat::Ref<plat::ColorSpace> NSEWindowDisplayColorSpace(const plat::Window& window)
{
    plat::Ref<plat::ColorSpace> space;
    NSEWindowGetDisplayColorSpace(window, &space, nullptr, nullptr);
    return space;
}

plat::Ref<plat::ColorSpace> NSEWindowDisplayCGColorSpace(const plat::Window& window)
{
    plat::Ref<plat::ColorSpace> space;
    NSEWindowGetDisplayColorSpace(window, nullptr, &space, nullptr);
    return space;
}

plat::Ref<plat::ColorSpace> NSEWindowDisplayColorSyncProfile(const plat::Window& window)
{
    plat::Ref<plat::ColorSpace> space;
    NSEWindowGetDisplayColorSpace(window, nullptr, nullptr, &space);
    return space;
}

plat::Ref<plat::ColorSpace> NSEWindowColorSyncProfileForColorSpace(
    const plat::ColorSpace* space, const plat::ColorSpace* cgSpace)
{
    // The bytes are copied just to see whether there are any. The const is cast away because the
    // reference type holds a non-const space.
    if (space && !space->copyICCData().empty())
        return plat::Ref<plat::ColorSpace>(const_cast<plat::ColorSpace*>(space));
    if (!cgSpace) return nullptr;
    std::vector<uint8_t> bytes = cgSpace->copyICCData();
    return bytes.empty() ? nullptr : plat::ColorSpace::createWithICCData(bytes);
}

plat::Ref<plat::Image> NSEWindowCopyImageFromRect(const plat::Window& window, plat::Rect rect)
{
    // An empty rectangle is settled here, without asking the platform.
    if (plat::rectIsEmpty(rect)) return nullptr;
    return window.copyImageFromRect(rect);
}
