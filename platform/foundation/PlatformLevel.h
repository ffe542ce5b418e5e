// The one release level of the original platform that this port reproduces, read by every
// version gate of the system (Basekit's load-time additions and AppKit gates, the core's
// release questions). Defined once so that no two gates can disagree.
//
// Each number is chosen so that the branches the port can build are the live ones:
//   - AppKit 1038.36 (Mac OS X 10.6.8): at or above 1038 the newer application launching and
//     control tinting; below 1138 (Lion) the core keeps its OpenGL back end, which the port
//     builds on EGL, and the renderer tables of the 10.6 rows apply;
//   - Foundation and CoreFoundation 1151.16: the platform layer has every operation that
//     Basekit would otherwise add at load (Foundation 833 and above) and keeps named colour
//     profiles and associated objects where the newer releases do (CoreFoundation 635 and
//     above), so those gates read "present".
// Tests pass other levels to the gates they exercise; nothing changes these at run time.
#pragma once

namespace plat {

inline constexpr double kPlatformAppKitVersionNumber = 1038.36;
inline constexpr double kPlatformFoundationVersionNumber = 1151.16;
inline constexpr double kPlatformCoreFoundationVersionNumber = 1151.16;

} // namespace plat
