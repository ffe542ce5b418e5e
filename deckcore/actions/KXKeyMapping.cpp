#include "deckcore/actions/KXKeyMapping.h"

#include "platform/ui/Event.h"

#include <functional>

QUOR_DEFINE_CLASS(KXKeyMapping, "KXKeyMapping")

namespace {
// Code points in UTF-8 text (continuation bytes do not start one).
size_t codePointCount(const std::string& text)
{
    size_t count = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++count;
    return count;
}
}

plat::Ref<KXKeyMapping> KXKeyMapping::keyMappingWithCharacter(std::string character, uint32_t flags)
{
    auto mapping = plat::make<KXKeyMapping>();
    mapping->character_ = std::move(character);
    mapping->flags_ = flags;
    return mapping;
}

plat::Ref<KXKeyMapping> KXKeyMapping::keyMappingForEvent(plat::Event* event)
{
    if (!event || !event->isKeyEvent()) return nullptr;
    const uint64_t modifiers = event->modifierFlags();
    if (modifiers & (plat::EventModifier::Control | plat::EventModifier::Option)) return nullptr;
    const std::string& characters = event->characters();
    if (codePointCount(characters) != 1) return nullptr;
    uint32_t flags = 0;
    if (modifiers & plat::EventModifier::Command) flags |= CommandFlag;
    if ((modifiers & (plat::EventModifier::Shift | plat::EventModifier::CapsLock)) && characters != "*"
        && characters != "+")
        flags |= ShiftFlag;
    if (modifiers & plat::EventModifier::NumericPad) flags |= NumericPadFlag;
    return keyMappingWithCharacter(characters, flags);
}

bool KXKeyMapping::isEqual(const plat::Object* other) const
{
    if (other == this) return true;
    const auto* mapping = plat::objectCast<KXKeyMapping>(other);
    return mapping && mapping->character_ == character_ && mapping->flags_ == flags_;
}

size_t KXKeyMapping::hash() const { return std::hash<std::string>()(character_) ^ (size_t(flags_) << 24); }

std::string KXKeyMapping::description() const
{
    std::string text = "<KXKeyMapping \"" + character_ + "\"";
    if (flags_ & CommandFlag) text += " command";
    if (flags_ & ShiftFlag) text += " shift";
    if (flags_ & NumericPadFlag) text += " keypad";
    return text + ">";
}
