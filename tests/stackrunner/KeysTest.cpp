// The player's navigation keys: which key-downs navigate, which are validated, and what a
// target's refusal does.
#include "deckcore/text/KXNonOpaqueTextView.h"
#include "platform/ui/Event.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"
#include "stackrunner/KXPlayerApplication.h"
#include "tests/support/MainLoopWaiting.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// A target that records the commands it performs and the validations it is asked.
class RecordingTarget : public plat::Object {
    QUOR_OBJECT(RecordingTarget, plat::Object)
public:
    RecordingTarget() = default;

    // Reached through the selector registered below, so the item comes in as a plain object and
    // has to be cast before its action can be read. If the cast yields null the log gets "validate
    // ?", which fails the comparison instead of crashing the test.
    bool validateUserInterfaceItem(plat::Object* item)
    {
        auto* asked = plat::objectCast<KXPlayerValidateActionItem>(item);
        log.push_back("validate " + (asked ? asked->action().name() : std::string("?")));
        return allow;
    }
    // The sender's class name goes into the log so that a test can tell that the application
    // passes itself as sender.
    void next(plat::Object* sender) { log.push_back(std::string("next from ") + (sender ? sender->className() : "")); }
    void last(plat::Object*) { log.push_back("last"); }

    // The answer to each validation; a test sets it to false to play a target that refuses.
    bool allow = true;
    std::vector<std::string> log;

protected:
    // Protected, so a target can't live on the stack or be deleted directly; tests hold it through
    // the reference from plat::make.
    ~RecordingTarget() override = default;
};

} // namespace

// Binds selector strings to the C++ methods. The strings must match those the tests send, colon
// included, because a command is looked up by this name.
QUOR_DEFINE_CLASS(RecordingTarget, "KeysRecordingTarget", [](plat::Class& c) {
    c.method("validateUserInterfaceItem:", &RecordingTarget::validateUserInterfaceItem);
    c.method("goToNextCardWithoutLeaveActions:", &RecordingTarget::next);
    c.method("goToLastCardWithoutLeaveActions:", &RecordingTarget::last);
})

namespace {

using plat::EventModifier::Command;
using plat::EventModifier::Control;
using plat::EventModifier::Option;
using plat::EventModifier::Shift;

// Encodes one code point by hand as one, two or three bytes. U+F703 takes the last branch: 0xF703
// >> 12 is 0xF, giving 0xEF; the middle six bits are 0x1C, giving 0x9C; the low six are 0x03,
// giving 0x83. There is no four-byte form, so c must stay below 0x10000.
std::string utf8(char32_t c)
{
    std::string text;
    if (c < 0x80) {
        text += char(c);
    } else if (c < 0x800) {
        text += char(0xC0 | (c >> 6));
        text += char(0x80 | (c & 0x3F));
    } else {
        text += char(0xE0 | (c >> 12));
        text += char(0x80 | ((c >> 6) & 0x3F));
        text += char(0x80 | (c & 0x3F));
    }
    return text;
}

// Sets only type, characters and flags and leaves the other fields at their defaults. Callers use
// the returned reference as a temporary, which lives until the end of the full expression, so the
// event outlasts the call it is passed to.
plat::Ref<plat::Event> key(
    const std::string& characters, uint64_t flags, plat::EventType type = plat::EventType::KeyDown)
{
    plat::Event::Fields fields;
    fields.type = type;
    fields.characters = characters;
    fields.modifierFlags = flags;
    return plat::Event::create(fields);
}

// What the table makes of a key: the command, with "!" for one sent without validation, or "".
std::string navigation(const std::string& characters, uint64_t flags, bool editing = false)
{
    auto found = KXPlayerApplication::navigationForEvent(*key(characters, flags), editing);
    if (!found) return "";
    // The mark lets one string comparison check both the command and its validation: Home gives
    // "goToFirstCardWithoutLeaveActions:!", while the left arrow gives the bare name of its
    // command.
    return found->action.name() + (found->validated ? "" : "!");
}

constexpr const char* Previous = "goToPreviousCardWithoutLeaveActions:";
constexpr const char* Next = "goToNextCardWithoutLeaveActions:";
constexpr const char* Advance = "advanceToNextCardWithoutLeaveActions:";

TEST(PlayerKeys, TheTableNavigatesOnlyItsKeysWithTheirModifiers)
{
    // Arrow and paging keys arrive as characters too, from Unicode's private use area, which is
    // why one lookup by characters can serve them and the punctuation keys.
    const std::string left = utf8(0xF702), right = utf8(0xF703), up = utf8(0xF700), down = utf8(0xF701);
    const std::string pageUp = utf8(0xF72C), pageDown = utf8(0xF72D), home = utf8(0xF729), end = utf8(0xF72B);
    struct Case {
        std::string characters;
        uint64_t flags;
        std::string expected;
    };
    // The rows fall into three groups. Punctuation needs Command; arrows and page keys work with
    // the single modifiers tried here but not with Option and Command together; Home and End work
    // even with those two held.
    const Case cases[] = {
        { ",", Command, Previous },
        { "<", Command | Shift, Previous },
        { ".", Command, Next },
        { ">", Command | Shift, Next },
        // Typed, not navigation.
        { ",", 0, "" },
        { ".", Shift, "" },
        { ",", Control, "" },
        { left, 0, Previous },
        { up, Shift, Previous },
        { pageUp, Command, Previous },
        { left, Option, Previous },
        { right, 0, Advance },
        { right, Option, Advance },
        { right, Command, Advance },
        { down, Control, Advance },
        { pageDown, 0, Advance },
        // Option and Command together are the desktop's.
        { right, Option | Command, "" },
        { left, Option | Command, "" },
        { pageDown, Option | Command | Shift, "" },
        { home, 0, std::string("goToFirstCardWithoutLeaveActions:!") },
        { home, Option | Command | Shift | Control, std::string("goToFirstCardWithoutLeaveActions:!") },
        { end, 0, std::string("goToLastCardWithoutLeaveActions:!") },
        { end, Option | Command, std::string("goToLastCardWithoutLeaveActions:!") },
        // Exactly one character navigates.
        { "", Command, "" },
        { ",.", Command, "" },
        { right + right, 0, "" },
        { "a", Command, "" },
    };
    for (const Case& c : cases) {
        // The failure text of the comparison shows only command names, so the trace adds the key
        // and its flags to identify the row.
        SCOPED_TRACE(testing::Message() << "characters '" << c.characters << "' flags " << std::hex << c.flags);
        EXPECT_EQ(navigation(c.characters, c.flags), c.expected);
    }
    // Only key-downs.
    EXPECT_FALSE(KXPlayerApplication::navigationForEvent(*key(right, 0, plat::EventType::KeyUp), false));
    // Text being edited keeps its arrows, pages and Home/End; the Command keys still navigate.
    EXPECT_EQ(navigation(right, 0, true), "");
    EXPECT_EQ(navigation(home, 0, true), "");
    EXPECT_EQ(navigation(pageDown, 0, true), "");
    EXPECT_EQ(navigation(",", Command, true), Previous);
}

TEST(PlayerKeys, AValidatedCommandIsSentOnlyWhenTheTargetAllowsIt)
{
    // This application is separate from the shared one, and the target is passed in by hand, so no
    // window or delegate takes part.
    auto application = plat::make<KXPlayerApplication>();
    auto target = plat::make<RecordingTarget>();

    // The order of the log matters: the target is asked first and performs the command only after
    // it has agreed.
    EXPECT_TRUE(application->performAction(Next, target.get(), true));
    EXPECT_EQ(target->log,
        (std::vector<std::string> { "validate goToNextCardWithoutLeaveActions:", "next from KXPlayerApplication" }));

    target->log.clear();
    target->allow = false;
    // A refusal shows in two ways, the false result and a log that ends after the validation.
    EXPECT_FALSE(application->performAction(Next, target.get(), true));
    EXPECT_EQ(target->log, std::vector<std::string> { "validate goToNextCardWithoutLeaveActions:" });

    // Sent directly: not validated, so the refusal is never asked.
    target->log.clear();
    // The target still refuses at this point, so a true result with "last" alone in the log proves
    // that the validation was skipped.
    EXPECT_TRUE(application->performAction("goToLastCardWithoutLeaveActions:", target.get(), false));
    EXPECT_EQ(target->log, std::vector<std::string> { "last" });

    EXPECT_FALSE(application->performAction(Next, nullptr, true));
    // The validation item is the process's one, tag 0.
    EXPECT_EQ(KXPlayerValidateActionItem::shared(), KXPlayerValidateActionItem::shared());
    EXPECT_EQ(KXPlayerValidateActionItem::shared()->tag(), 0);
}

} // namespace

namespace {

// A view that records the keys that reach it.
class KeyWitness : public plat::View {
    QUOR_OBJECT(KeyWitness, plat::View)
public:
    KeyWitness() = default;
    // Lets the window make this view its first responder, which the test relies on to receive keys
    // here.
    bool acceptsFirstResponder() const override { return true; }
    // Records the key and does not hand it on, so a key seen here has ended its way.
    void keyDown(plat::Event* event) override { keys.push_back(event->characters()); }
    std::vector<std::string> keys;

protected:
    ~KeyWitness() override = default;
};

// The application's delegate, which the target search reaches: it performs "next" and answers
// its validation.
class NavigatingDelegate : public plat::Object, public plat::ApplicationDelegate {
    QUOR_OBJECT(NavigatingDelegate, plat::Object)
public:
    NavigatingDelegate() = default;
    void next(plat::Object*) { log.push_back("next"); }
    void advance(plat::Object*) { log.push_back("advance"); }
    // The delegate is handed the selector itself, where RecordingTarget gets an item object. The
    // log wording is the same for both.
    bool validateUserInterfaceItem(const plat::Sel& action) override
    {
        log.push_back("validate " + action.name());
        return allow;
    }
    bool allow = true;
    std::vector<std::string> log;

protected:
    ~NavigatingDelegate() override = default;
};

} // namespace

QUOR_DEFINE_CLASS(KeyWitness, "KeysKeyWitness")
QUOR_DEFINE_CLASS(NavigatingDelegate, "KeysNavigatingDelegate", [](plat::Class& c) {
    // Only the next and advance commands are registered. Nothing here performs
    // goToFirstCardWithoutLeaveActions:, and the Home key in the test below depends on that.
    c.method("goToNextCardWithoutLeaveActions:", &NavigatingDelegate::next);
    c.method("advanceToNextCardWithoutLeaveActions:", &NavigatingDelegate::advance);
})

namespace {

TEST(PlayerKeys, ATableKeyGoesToItsTargetAndOthersToTheKeyWindow)
{
    auto application = plat::make<KXPlayerApplication>();
    auto delegate = plat::make<NavigatingDelegate>();
    application->setDelegate(delegate.get());
    plat::Ref<plat::Window> window = plat::Window::create(plat::Rect(100, 100, 200, 150), plat::WindowStyle::Titled);
    ASSERT_TRUE(window);
    auto witness = plat::make<KeyWitness>();
    witness->setFrame(plat::Rect(0, 0, 200, 150));
    window->contentView()->addSubview(witness.get());
    window->makeKeyAndOrderFront();
    // Becoming the key window may take turns of the main loop. Sending keys before that would
    // leave the unhandled ones without a window to reach.
    ASSERT_TRUE(quortest::runMainUntil([&] { return plat::Window::keyWindow() == window.get(); }));
    window->makeFirstResponder(witness.get());

    application->sendEvent(key(".", Command).get());
    // The right arrow maps to the advance command and the full stop to the next command, so the
    // log tells the two rows apart.
    application->sendEvent(key(utf8(0xF703), Option).get());
    EXPECT_EQ(delegate->log,
        (std::vector<std::string> { "validate goToNextCardWithoutLeaveActions:", "next",
            "validate advanceToNextCardWithoutLeaveActions:", "advance" }));
    // Typed: the window's first responder gets it.
    application->sendEvent(key(",", 0).get());
    // A row whose command nobody performs goes on unchanged.
    application->sendEvent(key(utf8(0xF729), 0).get());
    // Comma without Command matches no row and Home matches one without a performer; both end at
    // the first responder, in the order they were sent.
    EXPECT_EQ(witness->keys, (std::vector<std::string> { ",", utf8(0xF729) }));

    // A refusal sends nothing and still consumes the key.
    delegate->log.clear();
    delegate->allow = false;
    application->sendEvent(key(">", Command | Shift).get());
    EXPECT_EQ(delegate->log, std::vector<std::string> { "validate goToNextCardWithoutLeaveActions:" });
    // Still the two keys from before: the refused ">" did not fall through to the window.
    EXPECT_EQ(witness->keys.size(), 2u);

    // While text is edited its arrows stay with it; the Command keys still navigate.
    delegate->log.clear();
    // Allowing again is needed for the last check, since a refusal would log one entry instead of
    // two.
    delegate->allow = true;
    // Here the editing state comes from the window's first responder, not from an argument as in
    // navigation().
    auto text = KXNonOpaqueTextView::create(plat::Rect(0, 0, 100, 40));
    window->contentView()->addSubview(text.get());
    ASSERT_TRUE(window->makeFirstResponder(text.get()));
    application->sendEvent(key(utf8(0xF703), 0).get());
    // The same arrow without text editing would have logged a validation and "advance".
    EXPECT_TRUE(delegate->log.empty());
    application->sendEvent(key(".", Command).get());
    // Two entries, the validation and the command itself.
    EXPECT_EQ(delegate->log.size(), 2u);

    window->makeFirstResponder(nullptr);
    // Locals are destroyed in reverse order, so the delegate's reference goes before the
    // application's; clearing the pointer first keeps the application from holding a delegate that
    // is gone.
    application->setDelegate(nullptr);
    window->orderOut();
}

} // namespace
