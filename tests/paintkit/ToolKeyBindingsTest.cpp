/*
 * Checks how a key event becomes a command or inserted text, from the free functions up to a live
 * tool. An event is turned into a key string, the string is looked up in a possibly nested
 * bindings dictionary, and an unbound key falls through to the standard interpretation or to a
 * view that can interpret it. SettingsTool records the commands and text that reach it, so the
 * keyDown tests can compare the whole sequence. The same class also shows how inputs, their
 * defaults and null values are stored, because the bindings are themselves an input.
 */
#include "ToolTestSupport.h"
#include "paintkit/core/BTDefines.h"
#include "paintkit/core/BTTool.h"
#include "paintkit/core/NSEvent+BTKeyBinding.h"
#include "platform/runtime/NullObject.h"
#include "platform/ui/View.h"

#include <gtest/gtest.h>

using plat::Ref;
using plat::Value;
using tooltest::key;
namespace Mod = plat::EventModifier;

namespace {

// Input keys with a default, without one, and with a null default; records what keys make of it.
class SettingsTool : public BTTool {
    QUOR_OBJECT(SettingsTool, BTTool)
public:
    // The starting values differ from the registered defaults (5 for alpha, null for gamma), so
    // setDefaults leaves a visible trace. Beta has no default and must still be 7 afterwards.
    int64_t alpha = 0, beta = 7;
    Value gamma = Value("set");
    std::vector<std::string> heard;

    std::vector<std::string> inputKeys() const override
    {
        // Extends the base list instead of replacing it, so the inherited inputs stay inputs
        // beside these three.
        auto keys = BTTool::inputKeys();
        keys.insert(keys.end(), { "alpha", "beta", "gamma" });
        return keys;
    }
    bool insertText(const std::string& text) override
    {
        // The prefix tells typed text from commands in the same list: a typed z becomes "text z",
        // while a command is recorded by its selector.
        heard.push_back("text " + text);
        return true;
    }
    void moveLeft(plat::Object*) { heard.push_back("moveLeft:"); }
};
// Keys and methods are found by these registered strings. A default is a separate read-only key
// named "default" plus the capitalised input key, and "beta" has none on purpose. Registering
// "moveLeft:" is what lets a bound or interpreted command reach the method; a selector missing
// here, such as "missingCommand:", cannot be performed.
QUOR_DEFINE_CLASS(SettingsTool, "ToolKeyBindingsTestSettingsTool", [](plat::Class& c) {
    c.key<SettingsTool>(
        "alpha", [](const SettingsTool& t) { return t.alpha; }, [](SettingsTool& t, int64_t v) { t.alpha = v; });
    c.key<SettingsTool>("defaultAlpha", [](const SettingsTool&) { return int64_t(5); });
    c.key<SettingsTool>(
        "beta", [](const SettingsTool& t) { return t.beta; }, [](SettingsTool& t, int64_t v) { t.beta = v; });
    c.key<SettingsTool>(
        "gamma", [](const SettingsTool& t) { return t.gamma; }, [](SettingsTool& t, const Value& v) { t.gamma = v; });
    c.key<SettingsTool>("defaultGamma", [](const SettingsTool&) { return Value(); });
    c.method("moveLeft:", &SettingsTool::moveLeft);
})

Value dict(std::initializer_list<std::pair<std::string, Value>> entries) { return Value::dict(entries); }

} // namespace

TEST(KeyBindings, ModifierOptionsHoldByTheirDownAndUpHalves)
{
    // An option packs two sets of modifiers: the upper bits name those that must be down, and the
    // same flags shifted right by 16 name those that must be up. This one therefore holds for
    // Command alone and fails for Command with Shift. Modifiers named in neither half don't
    // matter, as the Option with Control case shows.
    const uint64_t commandButNotShift = 0x100000 | (Mod::Shift >> 16);
    const struct {
        uint64_t option, flags;
        bool active;
    } cases[] = {
        { 0x100000, Mod::Command, true },
        { 0x100000, Mod::Command | Mod::Shift, true },
        { 0x100000, Mod::Shift, false },
        { commandButNotShift, Mod::Command, true },
        { commandButNotShift, Mod::Command | Mod::Shift, false },
        { 0x80000, Mod::Option | Mod::Control, true },
        { uint64_t(BTUndefinedValue), Mod::Command, false },
        { uint64_t(BTUndefinedValue), 0xFFFFFFFF0000ull, false },
        { uint64_t(BTUndefinedValue), 0, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(BTModifierOptionIsActive(c.option, c.flags), c.active) << std::hex << c.option << " " << c.flags;
}

TEST(KeyBindings, KeyStringsMarkModifiersThatTheCharactersDoNotShow)
{
    // Prefixes come in the order @ Command, ^ Control, ~ Option, $ Shift. Shift is marked just
    // where the character can't reveal it: a capital "A" already does, so Option-Shift-A gives
    // "~A", but a space, a return or a function key needs the "$".
    const struct {
        Ref<plat::Event> event;
        std::string expected;
    } cases[] = {
        { key("A", 0, Mod::Option | Mod::Shift), "~A" },
        { key(" ", 49, Mod::Control | Mod::Shift), "^$ " },
        { key("\xEF\x9C\x88", 96, Mod::Shift), "$\xEF\x9C\x88" }, // F5, U+F708
        { key("Z", 6, Mod::Command | Mod::Shift), "@Z" },
        { key("\r", 36, Mod::Shift), "$\r" },
        { key("a", 0, Mod::Command | Mod::Control | Mod::Option), "@^~a" },
        { key("x", 7), "x" },
    };
    for (const auto& c : cases) EXPECT_EQ(BT_keyBindingCharacters(c.event.get()), c.expected);
}

TEST(KeyBindings, MergingKeepsNestedBindingsOfBothSides)
{
    // Both sides bind "g" to a dictionary, so the merge has to descend: the result holds "a" from
    // ours and "b" from theirs under the one "g", next to the unshared "k1" and "q".
    Value ours = dict({ { "k1", "one:" }, { "g", dict({ { "a", "alpha:" } }) } });
    Value theirs = dict({ { "g", dict({ { "b", "beta:" } }) }, { "q", "quit:" } });
    Value merged = BT_mergeKeyBindingDictionaryIntoDictionary(ours, theirs);
    EXPECT_EQ(
        merged, dict({ { "k1", "one:" }, { "q", "quit:" }, { "g", dict({ { "a", "alpha:" }, { "b", "beta:" } }) } }));
    EXPECT_EQ(BT_mergeKeyBindingDictionaryIntoDictionary(Value(), theirs), theirs);
    EXPECT_EQ(BT_mergeKeyBindingDictionaryIntoDictionary(ours, Value()), ours);
    // Our command wins over their nested dictionary.
    EXPECT_EQ(BT_mergeKeyBindingDictionaryIntoDictionary(dict({ { "g", "go:" } }), theirs)["g"], Value("go:"));
}

TEST(KeyBindings, SequencesWalkNestedDictionariesAndOddValuesBindNothing)
{
    // Here "g" is a prefix key that opens a nested dictionary, while "n" and "l" hold a number and
    // an array, which are neither commands nor dictionaries.
    Value bindings = dict({ { "g", dict({ { "a", "alpha:" } }) }, { "n", 42 }, { "l", Value::array({ "x:" }) } });
    auto g = key("g", 5), a = key("a", 0);
    // A prefix alone yields the empty selector; g followed by a reaches "alpha:".
    EXPECT_EQ(BT_commandSelectorUsingKeyBindingDictionary(g.get(), bindings), plat::Sel());
    EXPECT_EQ(
        BT_commandSelectorForKeyEventsUsingKeyBindingDictionary({ g.get(), a.get() }, bindings), plat::Sel("alpha:"));
    // The order of the events counts: "a" is bound inside "g" but not at the top level, so the
    // walk stops at its first step.
    EXPECT_TRUE(BT_interpretationForKeyEventsUsingKeyBindingDictionary({ a.get(), g.get() }, bindings).isNull());
    for (const char* odd : { "n", "l" })
        EXPECT_EQ(BT_commandSelectorUsingKeyBindingDictionary(key(odd, 45).get(), bindings), plat::Sel());
    EXPECT_TRUE(BT_interpretationUsingKeyBindingDictionary(g.get(), Value("not a dictionary")).isNull());
}

TEST(KeyBindings, TheStandardInterpretationGivesCommandsOrText)
{
    // A null command stands for the empty selector and nullopt for no text. A key gives one or the
    // other, or neither: Command-b types nothing, although plain b types "b".
    const struct {
        Ref<plat::Event> event;
        const char* command;
        std::optional<std::string> text;
    } cases[] = {
        { key("\r", 36), "insertNewline:", std::nullopt },
        { key("\xEF\x9C\x82", 123), "moveLeft:", std::nullopt }, // Left arrow
        { key("\xEF\x9C\x82", 123, Mod::Shift), "moveLeftAndModifySelection:", std::nullopt },
        { key("\x7F", 51), "deleteBackward:", std::nullopt }, { key("b", 11), nullptr, "b" },
        { key("b", 11, Mod::Command), nullptr, std::nullopt },
        { key("\xEF\x9C\x88", 96), nullptr, std::nullopt }, // F5: neither
    };
    for (const auto& c : cases) {
        plat::Sel command;
        std::optional<std::string> text;
        BT_interpretAsCommandText(c.event.get(), &command, &text);
        EXPECT_EQ(command, c.command ? plat::Sel(c.command) : plat::Sel()) << BT_keyBindingCharacters(c.event.get());
        EXPECT_EQ(text, c.text);
    }
    BT_interpretAsCommandText(key("b", 11).get(), nullptr, nullptr); // no outputs: nothing written
}

TEST(KeyBindings, KeyDownRunsTheBoundCommandOrTheStandardInterpretation)
{
    auto tool = plat::make<SettingsTool>();
    // "a" names a selector the tool lacks and "m" one it has. The left arrow and z stay unbound,
    // so they show the fallback.
    tool->setGeneralKeyBindings(dict({ { "a", "missingCommand:" }, { "m", "moveLeft:" } }));
    // A bound command the tool lacks answers NO, and the key is not interpreted again as text.
    EXPECT_FALSE(tool->keyDown(key("a", 0).get()));
    EXPECT_TRUE(tool->heard.empty());
    EXPECT_TRUE(tool->keyDown(key("m", 46).get()));
    EXPECT_TRUE(tool->keyDown(key("\xEF\x9C\x82", 123).get())); // unbound Left arrow: moveLeft:
    EXPECT_TRUE(tool->keyDown(key("z", 6).get()));
    // The refused "a" added nothing. The three entries are the bound m, the left arrow by way of
    // the standard interpretation, and z as text.
    EXPECT_EQ(tool->heard, std::vector<std::string>({ "moveLeft:", "moveLeft:", "text z" }));
    // A stored setting that is no dictionary binds nothing.
    tool->setInputs(dict({ { "generalKeyBindings", 12 } }));
    EXPECT_TRUE(tool->generalKeyBindings().isNull());
    // The same key answered false above. With the bindings gone it is unbound, so it is now taken
    // as text.
    EXPECT_TRUE(tool->keyDown(key("a", 0).get()));
}

TEST(KeyBindings, InputsDefaultsAndTheNullObject)
{
    auto tool = plat::make<SettingsTool>();
    tool->setDefaults();
    EXPECT_EQ(tool->alpha, 5);
    EXPECT_EQ(tool->beta, 7); // no default operation: untouched
    EXPECT_TRUE(tool->gamma.isNull()); // a null default is set
    // No value at all (nullopt) is distinct from a default whose value is null: the first leaves
    // the field alone, the second overwrites it, as gamma shows.
    EXPECT_FALSE(tool->defaultValueForInputKey("beta").has_value());

    tool->setInputs(dict({ { "generalKeyBindings", dict({ { "x", "y:" } }) }, { "beta", 3 } }));
    EXPECT_EQ(tool->inputs()["generalKeyBindings"], dict({ { "x", "y:" } }));
    EXPECT_EQ(tool->beta, 3);
    // The null object stands in for null inside a dictionary. It clears the bindings, and inputs()
    // then leaves the key out instead of reporting a null, while alpha is still listed.
    tool->setInputs(dict({ { "generalKeyBindings", Value(plat::NullObject::shared()) } }));
    EXPECT_FALSE(tool->inputs().asDictionary().contains("generalKeyBindings"));
    EXPECT_TRUE(tool->inputs().asDictionary().contains("alpha"));
}

TEST(KeyBindings, GeneralBindingsComeFromTheLibrarysResourceForTheClass)
{
    auto tool = plat::make<BTTool>();
    // Nothing was set on this tool, so the getter answers with the defaults. The "@." entry uses
    // the key string form, Command with a period.
    Value bindings = tool->generalKeyBindings();
    ASSERT_TRUE(bindings.isDictionary());
    EXPECT_EQ(bindings["@."], Value("cancelOperation:"));
    // A class without a resource has none.
    EXPECT_TRUE(plat::make<SettingsTool>()->defaultGeneralKeyBindings().isNull());
}

namespace {
// A view that interprets the key event it handles as one command, whatever the key.
class InterpretingView : public plat::View, public BTCurrentKeyEventInterpreting {
    QUOR_OBJECT(InterpretingView, plat::View)
public:
    void interpretCurrentKeyEventAsCommandText(plat::Sel* command, std::optional<std::string>* text) override
    {
        // Either output may be null, so each is checked before it is written. Text is reset as
        // well, so that a caller sees a command and no text.
        if (command) *command = plat::Sel("moveLeft:");
        if (text) text->reset();
    }
};
QUOR_DEFINE_CLASS(InterpretingView, "ToolKeyBindingsTestInterpretingView")
} // namespace

TEST(KeyBindings, AnUnboundKeyIsInterpretedByTheViewWhenItCan)
{
    auto tool = plat::make<SettingsTool>();
    // With no bindings z can't be bound, so the key has to go on to interpretation.
    tool->setGeneralKeyBindings(Value());
    auto view = plat::make<InterpretingView>();
    tooltest::NullHost host;
    ASSERT_TRUE(tool->activateWithDelegateInView(&host, view.get()));
    EXPECT_TRUE(tool->keyDown(key("z", 6).get()));
    // The standard interpretation would have recorded "text z"; "moveLeft:" proves that the view
    // was asked instead.
    EXPECT_EQ(tool->heard, std::vector<std::string>({ "moveLeft:" }));
}
