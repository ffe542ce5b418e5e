// Input events in the original's model: types and device-independent modifier bits as the
// original numbers them, locations in the window's base coordinates (origin at the lower left
// of the content area).
#pragma once

#include "platform/runtime/Class.h"
#include "platform/runtime/Geometry.h"
#include "platform/runtime/Value.h"

#include <cstdint>
#include <string>
#include <vector>

namespace plat {

class Window;

enum class EventType : uint32_t {
    LeftMouseDown = 1,
    LeftMouseUp = 2,
    RightMouseDown = 3,
    RightMouseUp = 4,
    MouseMoved = 5,
    LeftMouseDragged = 6,
    RightMouseDragged = 7,
    MouseEntered = 8,
    MouseExited = 9,
    KeyDown = 10,
    KeyUp = 11,
    FlagsChanged = 12,
    AppKitDefined = 13,
    SystemDefined = 14,
    ApplicationDefined = 15,
    Periodic = 16,
    CursorUpdate = 17,
    // Trackpad gestures: a rotation, the frame around a gesture, and the touches of one.
    Rotate = 18,
    BeginGesture = 19,
    EndGesture = 20,
    ScrollWheel = 22,
    TabletPoint = 23,
    TabletProximity = 24,
    OtherMouseDown = 25,
    OtherMouseUp = 26,
    OtherMouseDragged = 27,
    // Touches began, moved, ended or were cancelled (Event::touches names them and their phases).
    Gesture = 29,
    Magnify = 30,
    Swipe = 31,
};

// The phases of a touch, as bits (a touch has one; masks combine them).
namespace TouchPhase {
inline constexpr uint32_t Began = 1u << 0;
inline constexpr uint32_t Moved = 1u << 1;
inline constexpr uint32_t Stationary = 1u << 2;
inline constexpr uint32_t Ended = 1u << 3;
inline constexpr uint32_t Cancelled = 1u << 4;
inline constexpr uint32_t Touching = Began | Moved | Stationary;
inline constexpr uint32_t Any = 0xFFFFFFFFu;
} // namespace TouchPhase

// One finger of a touch event. The position is normalized to the device: 0 ... 1 on each axis,
// y up, over a device of `deviceSize` points (a touch screen: the window's content area).
struct Touch {
    uint64_t identity = 0; // the same for one finger from its beginning to its end
    uint32_t phase = TouchPhase::Began;
    Point normalizedPosition;
    Size deviceSize;
    bool isResting = false;
};

namespace EventModifier {
inline constexpr uint64_t CapsLock = 1ull << 16;
inline constexpr uint64_t Shift = 1ull << 17;
inline constexpr uint64_t Control = 1ull << 18;
inline constexpr uint64_t Option = 1ull << 19;
inline constexpr uint64_t Command = 1ull << 20;
inline constexpr uint64_t NumericPad = 1ull << 21;
inline constexpr uint64_t Help = 1ull << 22;
inline constexpr uint64_t Function = 1ull << 23;
inline constexpr uint64_t DeviceIndependentMask = 0xFFFF0000ull;
} // namespace EventModifier

// What kind of pointing device an event comes from (the original's numbering).
namespace PointingDevice {
inline constexpr uint64_t Unknown = 0;
inline constexpr uint64_t Pen = 1;
inline constexpr uint64_t Cursor = 2; // a puck
inline constexpr uint64_t Eraser = 3;
} // namespace PointingDevice

// The subtype of a mouse event: from a mouse, or from a tablet (a point or a proximity change).
namespace EventSubtype {
inline constexpr int16_t Mouse = 0;
inline constexpr int16_t TabletPoint = 1;
inline constexpr int16_t TabletProximity = 2;
} // namespace EventSubtype

// The older keyboard interface's modifier bits, as the current key state answers them.
namespace KeyModifier {
inline constexpr uint32_t Command = 0x100;
inline constexpr uint32_t Shift = 0x200;
inline constexpr uint32_t AlphaLock = 0x400;
inline constexpr uint32_t Option = 0x800;
inline constexpr uint32_t Control = 0x1000;
inline constexpr uint32_t NumLock = 0x10000;
} // namespace KeyModifier

class Event : public Object {
    QUOR_OBJECT(Event, Object)
public:
    struct Fields {
        EventType type = EventType::ApplicationDefined;
        Point locationInWindow;
        uint64_t modifierFlags = 0;
        double timestamp = 0; // seconds since the system started
        Window* window = nullptr; // not retained by the fields; the event retains it
        uint16_t keyCode = 0;
        std::string characters;
        long clickCount = 0;
        long buttonNumber = 0;
        double deltaX = 0, deltaY = 0;
        // Tablets: mouse events made by a stylus carry the TabletPoint subtype and the device's
        // identifier; proximity events (and mouse events of the TabletProximity subtype) carry
        // the device's identifier, its kind and whether it enters.
        int16_t subtype = EventSubtype::Mouse;
        uint64_t deviceID = 0;
        uint64_t pointingDeviceType = PointingDevice::Unknown;
        bool enteringProximity = false;
        double pressure = 0;
        // The window's number when the event names a window that is not (or no longer) an
        // object here; 0 for none.
        long windowNumber = 0;
        // Entered and exited events: the tracking rectangle's tag and user data.
        int64_t trackingNumber = 0;
        Value userData;
        // Gestures: the change of scale of a magnification (0.1: ten percent larger), the angle
        // of a rotation (degrees, counter-clockwise); a swipe's direction is deltaX / deltaY
        // (-1 left, 1 right; 1 up, -1 down). Touch events carry every finger on the device.
        double magnification = 0;
        double rotation = 0;
        std::vector<Touch> touches;
        // Mouse events: a number shared by a press, its drags and its release; 0 for others.
        long eventNumber = 0;
    };
    static Ref<Event> create(const Fields& fields);

    EventType type() const { return fields_.type; }
    Point locationInWindow() const { return fields_.locationInWindow; }
    uint64_t modifierFlags() const { return fields_.modifierFlags; }
    double timestamp() const { return fields_.timestamp; }
    Window* window() const { return window_.get(); }
    uint16_t keyCode() const { return fields_.keyCode; }
    const std::string& characters() const { return fields_.characters; }
    long clickCount() const { return fields_.clickCount; }
    long buttonNumber() const { return fields_.buttonNumber; }
    double deltaX() const { return fields_.deltaX; }
    double deltaY() const { return fields_.deltaY; }
    int16_t subtype() const { return fields_.subtype; }
    uint64_t deviceID() const { return fields_.deviceID; }
    uint64_t pointingDeviceType() const { return fields_.pointingDeviceType; }
    bool isEnteringProximity() const { return fields_.enteringProximity; }
    double pressure() const { return fields_.pressure; }
    long windowNumber() const;
    const Fields& fields() const { return fields_; }
    int64_t trackingNumber() const { return fields_.trackingNumber; }
    const Value& userData() const { return fields_.userData; }
    double magnification() const { return fields_.magnification; }
    double rotation() const { return fields_.rotation; }
    const std::vector<Touch>& touches() const { return fields_.touches; }
    long eventNumber() const { return fields_.eventNumber; }
    // The touches whose phase is in `phaseMask` (all touches of the event's device).
    std::vector<Touch> touchesMatchingPhase(uint32_t phaseMask) const;
    bool isMouseEvent() const;
    // Touch and trackpad gesture events (types 18 to 20 and 29 to 31): they go to the view under
    // their place, as mouse events do.
    bool isGestureEvent() const;
    bool isKeyEvent() const;

    // The pointer's place now in global coordinates (the origin without a display).
    static Point mouseLocation();
    // The modifier keys held now, in event modifier bits (0 without a display).
    static uint64_t currentModifierFlags();
    // The same in the older interface's bits (KeyModifier).
    static uint32_t currentKeyModifiers();

    Event() = default;

private:
    Fields fields_;
    Ref<Window> window_;
};

} // namespace plat
