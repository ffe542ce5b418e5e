// The alternate-click button: which command a press sends with and without Option (Alt), and
// that the button's own action comes back after an Option-click.
#include "deckcore/editor/KXAlternateClickButton.h"
#include "platform/ui/Event.h"
#include "platform/ui/EventQueue.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

#include <gtest/gtest.h>

namespace {

// Clicks one button in a real window and counts which of two commands arrives at a recorder
// serving as its target. The table's rows share the button and the recorder, so a row that left
// the wrong action behind would also upset the next one. Events are made by hand, with the
// modifier flags as the only difference between clicks.
class CommandRecorder : public plat::Object {
    QUOR_OBJECT(CommandRecorder, plat::Object)
public:
    int normal = 0, alternate = 0;
    void normalCommand(plat::Object*) { ++normal; }
    void alternateCommand(plat::Object*) { ++alternate; }
};
QUOR_DEFINE_CLASS(CommandRecorder, "QuorTestAlternateClickRecorder", [](plat::Class& c) {
    // These selector texts must match the ones the test gives the button, or the clicks would
    // reach no method.
    c.method("normalCommand:", &CommandRecorder::normalCommand);
    c.method("alternateCommand:", &CommandRecorder::alternateCommand);
})

plat::Ref<plat::Event> mouseEvent(plat::EventType type, plat::Window* window, plat::Point location, uint64_t flags)
{
    plat::Event::Fields f;
    f.type = type;
    f.window = window;
    f.locationInWindow = location;
    f.modifierFlags = flags;
    f.clickCount = 1;
    return plat::Event::create(f);
}

// A press and release at `location` (the content view's coordinates) with `flags` held.
void click(plat::Window& window, plat::Point location, uint64_t flags)
{
    // The release is queued before the press is sent, because the button takes it from the queue
    // while handling the press. In the other order the press would have no release to find.
    plat::EventQueue::postEvent(mouseEvent(plat::EventType::LeftMouseUp, &window, location, flags).get(), false);
    window.sendEvent(mouseEvent(plat::EventType::LeftMouseDown, &window, location, flags).get());
}

} // namespace

TEST(AlternateClickButton, OptionClickSendsTheAlternateActionOnlyWhenThereIsOne)
{
    plat::Ref<plat::Window> window = plat::Window::create({ 100, 100, 200, 100 }, plat::WindowStyle::Titled);
    ASSERT_TRUE(window);
    auto button = plat::make<KXAlternateClickButton>();
    button->setFrame({ 20, 20, 120, 40 });
    window->contentView()->addSubview(button.get());
    auto recorder = plat::make<CommandRecorder>();
    button->setTarget(recorder.get());
    button->setAction("normalCommand:");
    // The middle of the button: its frame starts at (20, 20) and measures 120 by 40.
    const plat::Point inside { 80, 40 };

    struct Case {
        const char* name;
        const char* alternateAction;
        uint64_t flags;
        int normal, alternate;
    };
    const Case cases[] = {
        { "plain click", "alternateCommand:", 0, 1, 0 },
        { "option-click", "alternateCommand:", plat::EventModifier::Option, 0, 1 },
        { "option-click without alternate action", nullptr, plat::EventModifier::Option, 1, 0 },
        { "control-click", "alternateCommand:", plat::EventModifier::Control, 1, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The counts are cleared for each row, so the expected 0 or 1 stands for that single
        // click.
        recorder->normal = recorder->alternate = 0;
        // Set anew each time, with an empty selector for the row without an alternate action, so
        // that no row inherits the previous one's.
        button->setAlternateAction(c.alternateAction ? plat::Sel(c.alternateAction) : plat::Sel());
        click(*window, inside, c.flags);
        EXPECT_EQ(recorder->normal, c.normal);
        EXPECT_EQ(recorder->alternate, c.alternate);
        EXPECT_EQ(button->action(), plat::Sel("normalCommand:"));
        // An empty queue shows that the click used up its release and leaves nothing for the next
        // row.
        EXPECT_EQ(plat::EventQueue::count(), 0u);
    }
    button->removeFromSuperview();
    window->close();
}
