#include "platform/ui/Event.h"

#include "platform/ui/Toolkit.h"
#include "platform/ui/UIInternal.h"
#include "platform/ui/Window.h"

#include <iterator>

namespace plat {

QUOR_DEFINE_CLASS(Event, "NSEvent")

Ref<Event> Event::create(const Fields& fields)
{
    auto event = make<Event>();
    event->fields_ = fields;
    event->fields_.modifierFlags &= EventModifier::DeviceIndependentMask;
    event->window_ = fields.window;
    event->fields_.window = nullptr;
    return event;
}

bool Event::isMouseEvent() const
{
    switch (fields_.type) {
    case EventType::LeftMouseDown:
    case EventType::LeftMouseUp:
    case EventType::RightMouseDown:
    case EventType::RightMouseUp:
    case EventType::MouseMoved:
    case EventType::LeftMouseDragged:
    case EventType::RightMouseDragged:
    case EventType::MouseEntered:
    case EventType::MouseExited:
    case EventType::ScrollWheel:
    case EventType::OtherMouseDown:
    case EventType::OtherMouseUp:
    case EventType::OtherMouseDragged:
        return true;
    default:
        return false;
    }
}

long Event::windowNumber() const { return window_ ? window_->windowNumber() : fields_.windowNumber; }

Point Event::mouseLocation()
{
    if (!toolkitIsRunning()) return Point();
    GdkDisplay* display = gdk_display_get_default();
    GdkSeat* seat = gdk_display_get_default_seat(display);
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer) return Point();
    int x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    return ui::rectFromToolkit(x, y, 0, 0).origin;
}

bool Event::isGestureEvent() const
{
    switch (fields_.type) {
    case EventType::Rotate:
    case EventType::BeginGesture:
    case EventType::EndGesture:
    case EventType::Gesture:
    case EventType::Magnify:
    case EventType::Swipe:
        return true;
    default:
        return false;
    }
}

std::vector<Touch> Event::touchesMatchingPhase(uint32_t phaseMask) const
{
    std::vector<Touch> out;
    for (const Touch& t : fields_.touches)
        if (t.phase & phaseMask) out.push_back(t);
    return out;
}

bool Event::isKeyEvent() const
{
    return fields_.type == EventType::KeyDown || fields_.type == EventType::KeyUp
        || fields_.type == EventType::FlagsChanged;
}

uint64_t Event::currentModifierFlags()
{
    if (!toolkitIsRunning()) return 0;
    GdkKeymap* keymap = gdk_keymap_get_for_display(gdk_display_get_default());
    return ui::modifierFlagsFromToolkit(gdk_keymap_get_modifier_state(keymap))
        | (gdk_keymap_get_caps_lock_state(keymap) ? EventModifier::CapsLock : 0);
}

uint32_t Event::currentKeyModifiers()
{
    uint64_t flags = currentModifierFlags();
    uint32_t keys = 0;
    if (flags & EventModifier::Command) keys |= KeyModifier::Command;
    if (flags & EventModifier::Shift) keys |= KeyModifier::Shift;
    if (flags & EventModifier::CapsLock) keys |= KeyModifier::AlphaLock;
    if (flags & EventModifier::Option) keys |= KeyModifier::Option;
    if (flags & EventModifier::Control) keys |= KeyModifier::Control;
    if (flags & EventModifier::NumericPad) keys |= KeyModifier::NumLock;
    return keys;
}

} // namespace plat

// MARK: Keys

namespace plat::ui {

uint16_t virtualKeyCode(unsigned evdev)
{
    // Indexed by the Linux input code (linux/input-event-codes.h) of the keys of a US keyboard.
    static constexpr uint16_t none = 0xFFFF;
    static constexpr uint16_t table[] = {
        none, 53, 18, 19, 20, 21, 23, 22, 26, 28, 25, 29, 27, 24, 51, 48, // 0-15: Esc, 1-0, -, =, Backspace, Tab
        12, 13, 14, 15, 17, 16, 32, 34, 31, 35, 33, 30, 36, 59, 0, 1, // 16-31: Q-P, [, ], Return, LCtrl, A, S
        2, 3, 5, 4, 38, 40, 37, 41, 39, 50, 56, 42, 6, 7, 8, 9, // 32-47: D-L, ;, ', `, LShift, \, Z-V
        11, 45, 46, 43, 47, 44, 60, 67, 58, 49, 57, 122, 120, 99, 118,
        96, // 48-63: B, N, M, ",", ., /, RShift, KP*, LAlt, Space, Caps, F1-F5
        97, 98, 100, 101, 109, 71, none, 89, 91, 92, 78, 86, 87, 88, 69,
        83, // 64-79: F6-F10, NumLock, Scroll, KP7-9, KP-, KP4-6, KP+, KP1
        84, 85, 82, 65, none, none, none, 103, 111, none, none, none, none, none, none,
        none, // 80-95: KP2, KP3, KP0, KP., F11, F12
        76, 62, 75, none, 61, none, 115, 126, 116, 123, 124, 119, 125, 121, 114,
        117, // 96-111: KPEnter, RCtrl, KP/, RAlt, Home, Up, PgUp, Left, Right, End, Down, PgDn, Insert, Delete
        none, none, none, none, none, 81, none, none, none, none, none, none, none, 55, 54,
        none, // 112-127: KP=, LMeta, RMeta
    };
    return evdev < std::size(table) ? table[evdev] : none;
}

uint64_t keyFlags(guint keyval)
{
    switch (keyval) {
    // The arrows are numeric-pad and function keys at once, wherever they sit on the keyboard.
    case GDK_KEY_Up:
    case GDK_KEY_Down:
    case GDK_KEY_Left:
    case GDK_KEY_Right:
    case GDK_KEY_KP_Up:
    case GDK_KEY_KP_Down:
    case GDK_KEY_KP_Left:
    case GDK_KEY_KP_Right:
        return EventModifier::NumericPad | EventModifier::Function;
    default:
        break;
    }
    uint64_t flags = 0;
    // The keypad's other keys (digits, operators, Enter).
    if (keyval >= GDK_KEY_KP_Space && keyval <= GDK_KEY_KP_9) flags |= EventModifier::NumericPad;
    // Keys whose character lies in the function-key range (F1..., Home, End, Page Up/Down, Insert,
    // forward delete, Help, Print).
    const gunichar c = keyCharacter(keyval);
    if (c >= 0xF700 && c <= 0xF8FF) flags |= EventModifier::Function;
    return flags;
}

gunichar keyCharacter(guint keyval)
{
    if (keyval >= GDK_KEY_F1 && keyval <= GDK_KEY_F35) return 0xF704 + (keyval - GDK_KEY_F1);
    switch (keyval) {
    case GDK_KEY_Up:
    case GDK_KEY_KP_Up:
        return 0xF700;
    case GDK_KEY_Down:
    case GDK_KEY_KP_Down:
        return 0xF701;
    case GDK_KEY_Left:
    case GDK_KEY_KP_Left:
        return 0xF702;
    case GDK_KEY_Right:
    case GDK_KEY_KP_Right:
        return 0xF703;
    case GDK_KEY_Insert:
        return 0xF727;
    case GDK_KEY_Delete:
    case GDK_KEY_KP_Delete:
        return 0xF728;
    case GDK_KEY_Home:
    case GDK_KEY_KP_Home:
        return 0xF729;
    case GDK_KEY_End:
    case GDK_KEY_KP_End:
        return 0xF72B;
    case GDK_KEY_Page_Up:
    case GDK_KEY_KP_Page_Up:
        return 0xF72C;
    case GDK_KEY_Page_Down:
    case GDK_KEY_KP_Page_Down:
        return 0xF72D;
    case GDK_KEY_Print:
        return 0xF72E;
    case GDK_KEY_Help:
        return 0xF746;
    case GDK_KEY_BackSpace:
        return 0x7F;
    case GDK_KEY_Escape:
        return 0x1B;
    case GDK_KEY_KP_Enter:
        return 0x03;
    case GDK_KEY_Return:
        return '\r';
    case GDK_KEY_Tab:
        return '\t';
    // Shift+Tab: the back-tab character, which the key bindings take as insertBacktab:.
    case GDK_KEY_ISO_Left_Tab:
        return 0x19;
    default:
        return gdk_keyval_to_unicode(keyval);
    }
}

} // namespace plat::ui
