// Key bindings of the tools: dictionaries that map the key string of a key-down event to the
// name of an operation (a string, "selectAllArea:") or to a nested dictionary that binds the
// next key of a sequence.
//
// The key string of an event is zero to four modifier marks, in this order, then the event's
// characters: "@" Command, "^" Control, "~" Option, and "$" Shift for the keys whose characters
// do not show it (Return 36, Space 49 and the key codes from 51 on: Delete, Escape, function,
// arrow and keypad keys). Option-Shift-A is "~A", Control-Shift-Space "^$ ", Shift-F5 "$" and
// U+F708.
//
// Lookups never fail on odd dictionaries: a value that is neither a string nor a dictionary
// binds nothing.
#pragma once

#include "platform/runtime/Sel.h"
#include "platform/runtime/Value.h"

#include <optional>
#include <string>
#include <vector>

namespace plat {
class Event;
} // namespace plat

// BT_keyBindingCharacters
std::string BT_keyBindingCharacters(const plat::Event* event);
// The value bound to the event's key string, or null.
plat::Value BT_interpretationUsingKeyBindingDictionary(const plat::Event* event, const plat::Value& bindings);
// The bound command, or the null selector (a nested dictionary is no command).
plat::Sel BT_commandSelectorUsingKeyBindingDictionary(const plat::Event* event, const plat::Value& bindings);
// The platform's standard interpretation of the one event: a command or a text. Either out
// pointer may be null.
void BT_interpretAsCommandText(plat::Event* event, plat::Sel* command, std::optional<std::string>* text);

// A key sequence: the first event's value, then each further event's value in the dictionary
// bound so far; null when the sequence leaves the dictionaries.
plat::Value BT_interpretationForKeyEventsUsingKeyBindingDictionary(
    const std::vector<plat::Event*>& events, const plat::Value& bindings);
plat::Sel BT_commandSelectorForKeyEventsUsingKeyBindingDictionary(
    const std::vector<plat::Event*>& events, const plat::Value& bindings);
void BT_interpretKeyEventsAsCommandText(
    const std::vector<plat::Event*>& events, plat::Sel* command, std::optional<std::string>* text);
// `bindings` merged into `into`: entries of `bindings` win, except that two nested dictionaries
// under one key are merged the same way. A null side answers the other.
plat::Value BT_mergeKeyBindingDictionaryIntoDictionary(const plat::Value& bindings, const plat::Value& into);

// A view that interprets the key event it is handling (the tool view does): a tool's key-down
// pipeline asks its view for this before the event's own standard interpretation.
class BTCurrentKeyEventInterpreting {
public:
    virtual ~BTCurrentKeyEventInterpreting() = default;
    // interpretCurrentKeyEventAsCommand:text: the command or text of the key event being
    // handled; both cleared when none is.
    virtual void interpretCurrentKeyEventAsCommandText(plat::Sel* command, std::optional<std::string>* text) = 0;
};

// The command of an interpretation: a non-empty string names one; anything else is none.
plat::Sel NSEvent_BTKeyBinding_commandSelectorForKeyEventsInterpretation(const plat::Value& interpretation);
