/*
 * Turns key events into commands along two separate routes. The first builds a key string from an
 * event and looks it up in a binding dictionary, going one nested dictionary deeper for each
 * further event, and makes a selector of the string it ends on. The second gives the events to the
 * responder's standard interpretation and catches the resulting command or text through pointers
 * lent by the caller. Merging builds a new dictionary, so neither input changes.
 */
#include "paintkit/core/NSEvent+BTKeyBinding.h"
#include "platform/ui/Event.h"
#include "platform/ui/Responder.h"

// The responder that catches what the standard interpretation of key events makes of them.
class NSEvent_BTKeyBinding_BTKeyEventsInterpreter : public plat::Responder {
    QUOR_OBJECT(NSEvent_BTKeyBinding_BTKeyEventsInterpreter, plat::Responder)
public:
    void interpretKeyEventsAsCommandText(
        const std::vector<plat::Event*>& events, plat::Sel* command, std::optional<std::string>* text)
    {
        commandSelectorPtr_ = command;
        insertStringPtr_ = text;
        // The callbacks below have to arrive during this call, because the pointers they write
        // through are cleared right after it.
        interpretKeyEvents(events);
        commandSelectorPtr_ = nullptr;
        insertStringPtr_ = nullptr;
    }
    void doCommandBySelector(const plat::Sel& selector) override
    {
        // A later command overwrites an earlier one, so the last of several stays. When no command
        // arrives the caller's selector is left untouched, so the caller must set it beforehand.
        if (commandSelectorPtr_) *commandSelectorPtr_ = selector;
    }
    void insertText(const std::string& text) override
    {
        if (insertStringPtr_) *insertStringPtr_ = text;
    }

private:
    // Both pointers are borrowed from the caller and are null outside
    // interpretKeyEventsAsCommandText; either may also be null during it, hence the tests in the
    // callbacks.
    plat::Sel* commandSelectorPtr_ = nullptr;
    std::optional<std::string>* insertStringPtr_ = nullptr;
};

QUOR_DEFINE_CLASS(NSEvent_BTKeyBinding_BTKeyEventsInterpreter, "NSEvent_BTKeyBinding_BTKeyEventsInterpreter")

std::string BT_keyBindingCharacters(const plat::Event* event)
{
    if (!event) return {};
    const uint64_t flags = event->modifierFlags();
    std::string key;
    // The order of these tests is part of the key format: Command, Control and Option with "a"
    // must give "@^~a", or the lookup misses the entry.
    if (flags & plat::EventModifier::Command) key += '@';
    if (flags & plat::EventModifier::Control) key += '^';
    if (flags & plat::EventModifier::Option) key += '~';
    // For text keys Shift already shows in the characters ("A"); for these it would not.
    const uint16_t code = event->keyCode();
    // Key codes 48 and 50 fall outside the test, so Shift adds no mark to them.
    if ((flags & plat::EventModifier::Shift) && (code == 36 || code == 49 || code >= 51)) key += '$';
    return key + event->characters();
}

plat::Value BT_interpretationUsingKeyBindingDictionary(const plat::Event* event, const plat::Value& bindings)
{
    if (!event || !bindings.isDictionary()) return {};
    const plat::Value* bound = bindings.asDictionary().find(BT_keyBindingCharacters(event));
    return bound ? *bound : plat::Value();
}

plat::Sel NSEvent_BTKeyBinding_commandSelectorForKeyEventsInterpretation(const plat::Value& interpretation)
{
    // An empty string gives the null selector, so merging in an entry with "" takes a key's
    // command away.
    return interpretation.isString() && !interpretation.asString().empty() ? plat::Sel(interpretation.asString())
                                                                           : plat::Sel();
}

plat::Sel BT_commandSelectorUsingKeyBindingDictionary(const plat::Event* event, const plat::Value& bindings)
{
    return NSEvent_BTKeyBinding_commandSelectorForKeyEventsInterpretation(
        BT_interpretationUsingKeyBindingDictionary(event, bindings));
}

plat::Value BT_interpretationForKeyEventsUsingKeyBindingDictionary(
    const std::vector<plat::Event*>& events, const plat::Value& bindings)
{
    if (events.empty()) return {};
    // With {"@k": {"s": "save:"}}, Command-K yields the inner dictionary and a following "s"
    // yields "save:". If the events end after Command-K, the inner dictionary itself is returned,
    // which tells an unfinished sequence from an unbound one.
    plat::Value interpretation = BT_interpretationUsingKeyBindingDictionary(events.front(), bindings);
    for (size_t i = 1; i < events.size(); ++i) {
        if (!interpretation.isDictionary()) return {};
        // The lookup returns its result by value before the assignment replaces the dictionary it
        // was read from.
        interpretation = BT_interpretationUsingKeyBindingDictionary(events[i], interpretation);
    }
    return interpretation;
}

plat::Sel BT_commandSelectorForKeyEventsUsingKeyBindingDictionary(
    const std::vector<plat::Event*>& events, const plat::Value& bindings)
{
    return NSEvent_BTKeyBinding_commandSelectorForKeyEventsInterpretation(
        BT_interpretationForKeyEventsUsingKeyBindingDictionary(events, bindings));
}

void BT_interpretKeyEventsAsCommandText(
    const std::vector<plat::Event*>& events, plat::Sel* command, std::optional<std::string>* text)
{
    auto interpreter = plat::make<NSEvent_BTKeyBinding_BTKeyEventsInterpreter>();
    interpreter->interpretKeyEventsAsCommandText(events, command, text);
}

void BT_interpretAsCommandText(plat::Event* event, plat::Sel* command, std::optional<std::string>* text)
{
    BT_interpretKeyEventsAsCommandText({ event }, command, text);
}

plat::Value BT_mergeKeyBindingDictionaryIntoDictionary(const plat::Value& bindings, const plat::Value& into)
{
    if (into.isNull()) return bindings;
    // This has to come before the dictionary test, which would otherwise let a null `bindings`
    // replace `into`.
    if (bindings.isNull()) return into;
    // Only dictionaries merge; whatever else a stored setting holds stands for itself.
    if (!bindings.isDictionary() || !into.isDictionary()) return bindings;
    // Merging {"a": "x:", "b": {"c": "y:"}} into {"a": "z:", "b": {"d": "w:"}} gives "a" as "x:"
    // and "b" with both "c" and "d".
    plat::Dictionary merged = into.asDictionary();
    for (const auto& [key, value] : bindings.asDictionary()) {
        const plat::Value* existing = merged.find(key);
        if (existing && existing->isDictionary() && value.isDictionary())
            merged.set(key, BT_mergeKeyBindingDictionaryIntoDictionary(value, *existing));
        else
            merged.set(key, value);
    }
    return plat::Value(std::move(merged));
}
