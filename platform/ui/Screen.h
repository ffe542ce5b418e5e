// Screens: one per monitor of the display, in the original's global coordinates (origin at the
// lower left of the first screen, y up). The first screen is the primary monitor.
#pragma once

#include "platform/graphics/ColorSpace.h"
#include "platform/runtime/Class.h"
#include "platform/runtime/Value.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace plat {

// Posted (object: the screen) when a screen's colour profile changes; windows on it then post
// WindowDidChangeScreenProfileNotification.
inline constexpr const char* ScreenColorSpaceDidChangeNotification = "NSScreenColorSpaceDidChangeNotification";
// Posted (object: null) when monitors come, go or change their geometry.
inline constexpr const char* ApplicationDidChangeScreenParametersNotification
    = "NSApplicationDidChangeScreenParametersNotification";

class Screen : public Object {
    QUOR_OBJECT(Screen, Object)
public:
    // The screens now; empty without a display. The list is made again when monitors change, so
    // a held screen may no longer be in it.
    static std::vector<Ref<Screen>> screens();
    // The screen of the key window, else the first one; null without a display.
    static Ref<Screen> mainScreen();
    // The screen whose "NSScreenNumber" is `number`, or null.
    static Ref<Screen> screenWithNumber(uint32_t number);

    // Tests: replaces the display's monitors by screens of these frames (global coordinates, the
    // first is the main screen; each visible frame is its frame), or, given nothing, goes back to
    // the display's. The list holds with or without a running toolkit. Each call makes new screen
    // objects (a held one keeps its frame), posts ApplicationDidChangeScreenParametersNotification
    // and tells every window, as a change of monitors does. Tests use the scoped helper
    // tests/support/ScreensForTesting.h. Main thread only.
    static void setScreensForTesting(std::optional<std::vector<Rect>> frames);

    Rect frame() const { return frame_; }
    // The frame less the work-area reservations of panels and docks.
    Rect visibleFrame() const { return visibleFrame_; }
    // "NSScreenNumber" (from 1), "NSDeviceSize" (the frame's size), "NSDeviceResolution" (72 dpi
    // a point, as a size), "NSDeviceIsScreen" ("YES").
    Dictionary deviceDescription() const;
    uint32_t screenNumber() const { return number_; }
    // The toolkit's index of the screen's monitor (full screen on a monitor asks for it).
    int monitorIndex() const { return monitor_; }
    // The monitor's profile from the display's "_ICC_PROFILE" properties, else sRGB.
    Ref<ColorSpace> colorSpace() const;
    // The monitor's refresh rate in Hz (60 when the monitor does not say).
    double refreshRate() const { return refreshRate_; }
    // Bits per pixel of the display's pixel format for the root window's depth (a depth of 24 is
    // stored in 32-bit pixels); 0 when the display does not say.
    int bitsPerPixel() const;
    double backingScaleFactor() const { return 1; }
    // Our pixels are points, so the backing conversions answer their argument.
    Rect convertRectToBacking(Rect r) const { return r; }
    Rect convertRectFromBacking(Rect r) const { return r; }

    Screen() = default;

private:
    friend struct ScreenBuilder;
    Rect frame_, visibleFrame_;
    uint32_t number_ = 0;
    int monitor_ = 0;
    double refreshRate_ = 60;
    Ref<ColorSpace> colorSpace_;
};

// The ICC profile bytes of the main screen's monitor ("_ICC_PROFILE"); sRGB's (as Little CMS
// makes it) without a display, without a profile, or off the main thread.
Data displayProfileData();

} // namespace plat
