// Colour profiles by the platform's profile names ("com.apple.ColorSync.sRGB" and the other
// standard names). A profile is answered as the colour space it defines (through Little CMS);
// its bytes are `copyICCData()`.
//
//   plat::Ref<plat::ColorSpace> working = CSEProfileCreateWithName(kCSEsRGBProfile);
#pragma once

#include "platform/graphics/ColorSpace.h"

#include <string>
#include <string_view>
#include <vector>

// "com.apple.ColorSync.sRGB".
extern const char* const kCSEsRGBProfile;

// The platform's standard profile names.
namespace CSEProfileName {
inline constexpr const char* GenericGray = "com.apple.ColorSync.GenericGray";
inline constexpr const char* GenericGrayGamma2_2 = "com.apple.ColorSync.GenericGrayGamma2.2";
inline constexpr const char* GenericRGB = "com.apple.ColorSync.GenericRGB";
inline constexpr const char* GenericCMYK = "com.apple.ColorSync.GenericCMYK";
inline constexpr const char* SRGB = "com.apple.ColorSync.sRGB";
inline constexpr const char* AdobeRGB1998 = "com.apple.ColorSync.AdobeRGB1998";
inline constexpr const char* GenericLab = "com.apple.ColorSync.GenericLab";
inline constexpr const char* GenericXYZ = "com.apple.ColorSync.GenericXYZ";
} // namespace CSEProfileName

// The profile of a standard name (null for other names).
plat::Ref<plat::ColorSpace> CSEProfileCreateWithName(std::string_view name);

// The lookup as the platform version `coreFoundationVersion` has it. From version 635 on it is
// the one above. Older versions know no names: only the sRGB name is answered, from the first
// profile in the profile folders whose device model is 'sRGB', found once and kept for the
// life of the process (a search that finds nothing is repeated by the next call).
plat::Ref<plat::ColorSpace> CSEProfileCreateWithNameForVersion(std::string_view name, double coreFoundationVersion);

// The folders searched for installed profiles, in order: $XDG_DATA_HOME/icc (~/.local/share/icc),
// ~/.color/icc, then color/icc under each of $XDG_DATA_DIRS (/usr/local/share, /usr/share), and
// /var/lib/color/icc.
std::vector<std::string> CSEProfileFolders();
