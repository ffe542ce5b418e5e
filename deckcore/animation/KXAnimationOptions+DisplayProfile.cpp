// The legacy transparent colour matched to the display's colour profile before the options are
// stored.
#include "deckcore/animation/KXAnimationOptions.h"
#include "platform/foundation/Thread.h"
#include "platform/ui/Screen.h"

#include <cstdio>

namespace {

constexpr uint32_t fourCharacters(const char (&code)[5])
{
    return uint32_t(uint8_t(code[0])) << 24 | uint32_t(uint8_t(code[1])) << 16 | uint32_t(uint8_t(code[2])) << 8
        | uint32_t(uint8_t(code[3]));
}

uint32_t bigEndianAt(std::span<const uint8_t> bytes, size_t at)
{
    return uint32_t(bytes[at]) << 24 | uint32_t(bytes[at + 1]) << 16 | uint32_t(bytes[at + 2]) << 8
        | uint32_t(bytes[at + 3]);
}

// The family of a colour of a device space, as a profile's data colour space names it; 0 for others.
uint32_t deviceFamilyOf(const plat::Color& color)
{
    const plat::ColorSpace* space = color.colorSpace();
    if (!space || !space->isDeviceSpace()) return 0;
    switch (space->model()) {
    case plat::ColorSpaceModel::RGB:
        return fourCharacters("RGB ");
    case plat::ColorSpaceModel::Monochrome:
        return fourCharacters("GRAY");
    case plat::ColorSpaceModel::CMYK:
        return fourCharacters("CMYK");
    default:
        return 0;
    }
}

} // namespace

uint32_t KXProfileDataColorSpace(std::span<const uint8_t> profile)
{
    if (profile.size() < 20) return 0;
    const uint32_t version = bigEndianAt(profile, 8);
    const uint8_t major = profile[8];
    if (version == 0x100 || major == 1) return bigEndianAt(profile, 12);
    if (major == 2 || major == 4) return bigEndianAt(profile, 16);
    std::fputs("Invalid / unsupported color sync profile version.\n", stderr);
    return 0;
}

void KXAnimationOptions::matchTransparentColorToDisplay() const
{
    if (!transparentColor_) return;
    const uint32_t family = deviceFamilyOf(*transparentColor_);
    if (!family || !plat::Thread::isMainThread()) return;
    plat::Ref<plat::Screen> screen = plat::Screen::mainScreen();
    if (!screen) return;
    // A screen without a profile of its own (none on the root window, or one Little CMS cannot
    // read) answers sRGB: nothing to match to.
    plat::Ref<plat::ColorSpace> display = screen->colorSpace();
    if (!display || display->isEqual(plat::ColorSpace::sRGB().get())) return;
    const std::vector<uint8_t> profile = display->copyICCData();
    if (KXProfileDataColorSpace(profile) != family) return;
    if (plat::Ref<plat::Color> converted = transparentColor_->convertedTo(display)) transparentColor_ = converted;
}
