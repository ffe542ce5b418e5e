// System facts the sound library asks of the platform by selector, answered from the one
// release level the port reproduces (platform/foundation/PlatformLevel.h): fixed answers, never
// read from the machine.
#pragma once

#include "platform/audio/AudioFormats.h"

namespace plat {

inline constexpr OSType kGestaltSystemVersion = osType("sysv");
inline constexpr OSType kGestaltQuickTimeVersion = osType("qtim");
enum : OSStatus { kGestaltUndefSelectorErr = -5551 };

// 'sysv': the system version as binary-coded decimal digits (0x1068 for 10.6.8); 'qtim': the
// QuickTime version (0x07668000, 7.6.6 released). Any other selector answers
// kGestaltUndefSelectorErr and leaves `response` alone.
OSStatus gestalt(OSType selector, int32_t& response);

} // namespace plat
