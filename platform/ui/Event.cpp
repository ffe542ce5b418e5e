#include "platform/ui/Event.h"

#include "platform/ui/Toolkit.h"
#include "platform/ui/UIInternal.h"
#include "platform/ui/Window.h"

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
