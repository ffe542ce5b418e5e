/*
 * Builds key mappings from two sides that have to agree: stored characters, whose shift flag
 * isTypedWithShift works out, and key-down events, whose shift flag comes from the modifiers held.
 * Both end in keyMappingWithCharacter, and isEqual and hash then let a table of stored mappings be
 * searched with the one an event produces. For example, a stored "A" and a typed Shift+A both give
 * character 65 with the shift flag set.
 */
#include "deckcore/actions/KXKeyMapping.h"

#include "platform/runtime/Format.h"
#include "platform/ui/Event.h"

#include <glib.h>

QUOR_DEFINE_CLASS(KXKeyMapping, "KXKeyMapping")

namespace {

// Control, Option and every device-independent bit above Function: a key held with any of them
// is a shortcut of something else.
constexpr uint64_t kRefusedModifiers = 0xFF0C0000ull;

constexpr uint16_t kAsterisk = 42;
constexpr uint16_t kPlusSign = 43;

} // namespace

plat::Ref<KXKeyMapping> KXKeyMapping::keyMappingWithCharacter(uint16_t character, bool useCommandKey, bool useShiftKey)
{
    auto mapping = plat::make<KXKeyMapping>();
    mapping->character_ = character;
    mapping->useCommandKey_ = useCommandKey;
    mapping->useShiftKey_ = useShiftKey;
    return mapping;
}

plat::Ref<KXKeyMapping> KXKeyMapping::keyMappingForStoredCharacter(uint16_t character, bool useCommandKey)
{
    return keyMappingWithCharacter(character, useCommandKey, isTypedWithShift(character));
}

bool KXKeyMapping::isTypedWithShift(uint16_t character)
{
    // The symbols need a list of their own because g_unichar_isupper, used in the default case,
    // answers true only for uppercase letters, those outside ASCII included.
    switch (character) {
    case 33:
    case 64:
    case 35:
    case 36:
    case 37:
    case 94:
    case 38:
    case 40:
    case 41:
    case 95:
    case 124:
    case 123:
    case 125:
    case 58:
    case 34:
    case 63:
    case 62:
    case 60:
    case 126:
        return true;
    default:
        // A lone surrogate is no letter.
        return (character < 0xD800 || character > 0xDFFF) && g_unichar_isupper(gunichar(character));
    }
}

bool KXKeyMapping::singleUTF16Unit(const std::string& text, uint16_t* unit)
{
    // Validation comes first because g_utf8_next_char and g_utf8_get_char rely on well-formed
    // input and could otherwise read past the end.
    if (text.empty() || !g_utf8_validate(text.data(), gssize(text.size()), nullptr)) return false;
    const char* next = g_utf8_next_char(text.data());
    // The first character must span the whole text, so a letter followed by a combining mark is
    // refused.
    if (size_t(next - text.data()) != text.size()) return false;
    const gunichar c = g_utf8_get_char(text.data());
    if (c > 0xFFFF) return false; // two units
    if (unit) *unit = uint16_t(c);
    return true;
}

plat::Ref<KXKeyMapping> KXKeyMapping::keyMappingForEvent(plat::Event* event)
{
    // Platform key events carry no repeat flag: the run context swallows the key-downs of a held
    // key while it waits for the key-up (KXActionExecutionContext::runActionsForKeyEvent).
    if (!event || event->type() != plat::EventType::KeyDown) return nullptr;
    const uint64_t modifiers = event->modifierFlags();
    if (modifiers & kRefusedModifiers) return nullptr;
    uint16_t character = 0;
    if (!singleUTF16Unit(event->characters(), &character)) return nullptr;
    const bool command = modifiers & plat::EventModifier::Command;
    const bool shift = (modifiers & (plat::EventModifier::Shift | plat::EventModifier::CapsLock))
        && character != kAsterisk && character != kPlusSign;
    return keyMappingWithCharacter(character, command, shift);
}

bool KXKeyMapping::isEqual(const plat::Object* other) const
{
    if (other == this) return true;
    const auto* mapping = plat::objectCast<KXKeyMapping>(other);
    return mapping && mapping->character_ == character_ && mapping->useCommandKey_ == useCommandKey_
        && mapping->useShiftKey_ == useShiftKey_;
}

size_t KXKeyMapping::hash() const
{
    // "A" with Command and Shift gives 65 * 65536 + 256 + 1 = 4260097. The setters change this
    // value, so a mapping must not be altered while a hashed table holds it as a key.
    return (size_t(character_) << 16) + (useCommandKey_ ? 256 : 0) + (useShiftKey_ ? 1 : 0);
}

std::string KXKeyMapping::description() const
{
    return plat::format("<KXKeyMapping 0x%04X%s%s>",
        { int(character_), useCommandKey_ ? " command" : "", useShiftKey_ ? " shift" : "" });
}
