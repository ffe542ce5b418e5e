// The modal controller's runs: a sheet's end reaches the delegate (through its registered
// operation or the interface) before the changes are applied, Cancel never applies, a paused
// sheet comes back on its parent and ends once, and a delegate that takes neither call hears
// nothing.
#include "deckcore/app/KXGenericModalController.h"
#include "deckcore/model/KXImageAttributes.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Timer.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Toolkit.h"
#include "platform/ui/Window.h"

#include <algorithm>
#include <deque>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using Log = std::vector<std::string>;

// A dialog with an OK button that writes every hook into the log.
class RecordingDialog : public KXGenericModalController {
    QUOR_OBJECT(RecordingDialog, KXGenericModalController)
public:
    RecordingDialog() = default;
    std::string nibName() const override { return "RecordingDialog"; }
    void didLoadNib() override { log->push_back("didLoadNib"); }
    void willShowWindow() override { log->push_back("willShow"); }
    void willCloseWindow() override { log->push_back("willClose"); }
    void applyChanges() override { log->push_back("apply"); }
    // Must be set before the window is first asked for, as the hooks write through it without a
    // check. The dialog does not own the log.
    Log* log = nullptr;

protected:
    plat::Ref<plat::Window> buildWindow() override
    {
        plat::Ref<plat::Window> window = plat::Window::create({ 0, 0, 200, 80 }, plat::WindowStyle::Titled);
        // A null window is passed on to the caller, and the button is not made.
        if (!window) return nullptr;
        auto ok = plat::make<plat::Button>(plat::Button::Type::Push);
        ok->setFrame({ 110, 10, 80, 32 });
        // No target is given here. The loading test checks that the controller stands in the
        // window's responder chain, where an action without a target looks for its receiver.
        ok->setAction(plat::Sel("ok:"));
        window->contentView()->addSubview(ok.get());
        // Makes the button the one that defaultButton() answers, which the last test clicks.
        setDefaultButton(ok.get());
        return window;
    }
};

// Hears the end through the interface.
class InterfaceDelegate : public plat::Object, public KXModalDelegate {
    QUOR_OBJECT(InterfaceDelegate, plat::Object)
public:
    InterfaceDelegate() = default;
    void modalControllerDidEnd(KXGenericModalController* controller, long code) override
    {
        // The code becomes part of the entry, so one comparison of the log checks both order and
        // result: OK gives "didEnd 1".
        log->push_back("didEnd " + std::to_string(code));
        ended = controller;
    }
    Log* log = nullptr;
    KXGenericModalController* ended = nullptr;
};

// Hears the end through an operation registered by name.
class SelectorDelegate : public plat::Object {
    QUOR_OBJECT(SelectorDelegate, plat::Object)
public:
    SelectorDelegate() = default;
    // The parameters must fit the operation registered below as "optionsDidEnd:returnCode:",
    // through which the controller makes the call. The class does not implement KXModalDelegate,
    // so this is its one way to hear the end.
    void optionsDidEnd(plat::Object* controller, int64_t code)
    {
        log->push_back("optionsDidEnd " + std::to_string(code));
        ended = controller;
    }
    Log* log = nullptr;
    plat::Object* ended = nullptr;
};

// Takes neither call.
class DeafDelegate : public plat::Object {
    // Also serves as the plain object without a picture in the preview rectangle test.
    QUOR_OBJECT(DeafDelegate, plat::Object)
public:
    DeafDelegate() = default;
};

// An object with a picture and no geometry.
class PictureOnly : public plat::Object, public KXImageAttributes {
    QUOR_OBJECT(PictureOnly, plat::Object)
public:
    PictureOnly() = default;
    KXAttributeObserving* attributeObservingController() override { return nullptr; }
    plat::PlatformImage* image() override { return nullptr; }
    // The origin is off zero on purpose: a preview rectangle that kept it would differ from the
    // expected { 0, 0, 30, 40 }.
    plat::Rect imageRect() override { return { 5, 6, 30, 40 }; }
    bool isImageComposite() override { return false; }
};

} // namespace

QUOR_DEFINE_CLASS(
    PictureOnly, "ModalControllerTestPictureOnly", [](plat::Class& c) { c.adopt(KXImageAttributes::protocol()); })
QUOR_DEFINE_CLASS(RecordingDialog, "ModalControllerTestRecordingDialog")
QUOR_DEFINE_CLASS(InterfaceDelegate, "ModalControllerTestInterfaceDelegate")
QUOR_DEFINE_CLASS(SelectorDelegate, "ModalControllerTestSelectorDelegate",
    [](plat::Class& c) { c.method("optionsDidEnd:returnCode:", &SelectorDelegate::optionsDidEnd); })
QUOR_DEFINE_CLASS(DeafDelegate, "ModalControllerTestDeafDelegate")

namespace {

// Runs the dialog modally while a timer of the modal mode performs `steps`, one a firing; a run
// that outlives its steps by long is aborted, so that a fault fails instead of hanging.
long runModalDriven(KXGenericModalController* dialog, std::deque<std::function<void()>> steps)
{
    // Counts just the firings that find no step left. At one firing each 0.01 s, the limit is
    // passed on the 1001st, after ten seconds or so.
    int idle = 0;
    plat::Ref<plat::Timer> timer = plat::Timer::make(plat::Date::now(), 0.01, [&](plat::Timer*) {
        if (!steps.empty()) {
            // The step is taken out of the queue before it runs, so a firing that comes while it
            // is still running cannot start it a second time.
            auto step = std::move(steps.front());
            steps.pop_front();
            step();
        } else if (++idle > 1000) {
            plat::Application::shared()->abortModal();
        }
    });
    // The timer has to be in the modal mode, since that is the mode the loop runs in during
    // runModal(), and has to be added first, since runModal() does not return until the run ends.
    plat::RunLoop::main()->addTimer(timer.get(), plat::ModalPanelRunLoopMode);
    const long code = dialog->runModal();
    // The timer's block refers to `steps` and `idle`, which end with this function, so it must not
    // fire after the return.
    timer->invalidate();
    return code;
}

// Gives each test a fresh dialog, an empty log and a parent window. The dialog's own window is not
// built yet, so "didLoadNib" appears in the log at its first use.
class ModalController : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(plat::startToolkit()) << "no display";
        dialog = plat::make<RecordingDialog>();
        dialog->log = &log;
        parent = plat::Window::create({ 100, 100, 400, 300 }, plat::WindowStyle::Titled);
        ASSERT_TRUE(parent);
    }
    void TearDown() override
    {
        // TearDown() runs even when SetUp() stopped at a failed assertion, and then there may be
        // no parent.
        if (parent) parent->orderOut();
    }
    // Declared before the dialog and so destroyed after it: the dialog keeps a bare pointer to the
    // log.
    Log log;
    plat::Ref<RecordingDialog> dialog;
    plat::Ref<plat::Window> parent;
};

TEST(ModalControllerObjects, PreviewRectanglesStartAtTheOriginAndOthersAreNoButtons)
{
    auto picture = plat::make<PictureOnly>();
    auto plain = plat::make<DeafDelegate>();
    EXPECT_EQ(KXGenericModalController::previewImageVisualRectForObject(picture.get()), (plat::Rect { 0, 0, 30, 40 }));
    EXPECT_EQ(KXGenericModalController::previewImageVisualRectForObject(plain.get()), plat::Rect());
    // Null is treated like an object without a picture: both give the empty rectangle.
    EXPECT_EQ(KXGenericModalController::previewImageVisualRectForObject(nullptr), plat::Rect());
    for (bool validateIcon : { false, true }) {
        EXPECT_FALSE(KXGenericModalController::isValidButtonObject(picture.get(), validateIcon));
        EXPECT_FALSE(KXGenericModalController::isValidButtonObject(nullptr, validateIcon));
    }
}

TEST_F(ModalController, LoadingSetsTheDefaultButtonAndChainsTheController)
{
    plat::Window* window = dialog->window();
    ASSERT_TRUE(window);
    EXPECT_EQ(dialog->window(), window); // built once
    // Two requests for the window leave a single entry, so the load hook ran once.
    EXPECT_EQ(log, (Log { "didLoadNib" }));
    EXPECT_EQ(window->defaultButton(), dialog->defaultButton());
    // A window without a first responder starts the chain itself. Either way the controller must
    // come directly after the start.
    plat::Responder* first = window->firstResponder() ? window->firstResponder() : window;
    EXPECT_EQ(first->nextResponder(), dialog.get());
}

TEST_F(ModalController, OKOnASheetTellsTheDelegateBeforeApplying)
{
    // Through the interface, and through a registered operation, which wins over it.
    auto viaInterface = plat::make<InterfaceDelegate>();
    viaInterface->log = &log;
    // Returns with the sheet up instead of waiting for its end, so the test can press OK itself in
    // the lines that follow.
    dialog->runForWindow(parent.get(), viaInterface.get());
    EXPECT_EQ(parent->attachedSheet(), dialog->window());
    EXPECT_EQ(dialog->parentWindow(), parent.get());
    dialog->ok(nullptr);
    // The window closes first, then the delegate hears the code, and the changes are applied last;
    // a delegate therefore still sees the state from before them.
    EXPECT_EQ(log, (Log { "didLoadNib", "willShow", "willClose", "didEnd 1", "apply" }));
    EXPECT_EQ(viaInterface->ended, dialog.get());
    EXPECT_EQ(parent->attachedSheet(), nullptr);
    EXPECT_EQ(dialog->parentWindow(), nullptr);
    // The end lets go of sheet, parent and delegate, which leaves the dialog free to run again
    // below with another delegate.
    EXPECT_EQ(dialog->delegate(), nullptr);

    log.clear();
    auto viaSelector = plat::make<SelectorDelegate>();
    viaSelector->log = &log;
    dialog->runForWindow(parent.get(), viaSelector.get(), plat::Sel("optionsDidEnd:returnCode:"));
    dialog->cancel(nullptr);
    // No "didLoadNib" this time, since the window from the first run is used again. Cancel gives
    // code 0 and no "apply".
    EXPECT_EQ(log, (Log { "willShow", "willClose", "optionsDidEnd 0" }));
    EXPECT_EQ(viaSelector->ended, dialog.get());
}

TEST_F(ModalController, ADelegateWithoutTheDidEndHearsNothing)
{
    auto deaf = plat::make<DeafDelegate>();
    auto viaInterface = plat::make<InterfaceDelegate>();
    viaInterface->log = &log;
    struct Case {
        const char* name;
        plat::Object* delegate;
        plat::Sel selector;
    };
    // A named operation the delegate lacks falls back to the interface; with neither, no call.
    const Case cases[] = {
        { "no interface, no selector", deaf.get(), {} },
        { "no interface, missing selector", deaf.get(), plat::Sel("optionsDidEnd:returnCode:") },
        { "interface, missing selector", viaInterface.get(), plat::Sel("missing:returnCode:") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One dialog serves all three cases, so the entries of the run before have to go first.
        log.clear();
        dialog->runForWindow(parent.get(), c.delegate, c.selector);
        dialog->ok(nullptr);
        EXPECT_EQ(parent->attachedSheet(), nullptr);
        const bool heard = std::find(log.begin(), log.end(), "didEnd 1") != log.end();
        // Just the third case may hear the end: its operation is not registered, but its object
        // has the interface.
        EXPECT_EQ(heard, c.delegate == viaInterface.get());
        // Applying does not depend on a delegate having been told.
        EXPECT_EQ(log.back(), "apply");
    }
}

TEST_F(ModalController, APausedSheetComesBackOnItsParentAndEndsOnce)
{
    auto delegate = plat::make<InterfaceDelegate>();
    delegate->log = &log;
    dialog->runForWindow(parent.get(), delegate.get());
    // Pausing takes the sheet off its parent and hides it without ending the run: the log at the
    // end has no "willClose" or "didEnd" for it.
    dialog->pauseDialog();
    EXPECT_TRUE(dialog->isPaused());
    EXPECT_EQ(parent->attachedSheet(), nullptr);
    EXPECT_FALSE(dialog->window()->isVisible());
    // The parent is not passed again, so the dialog must have kept it through the pause.
    dialog->continueDialog();
    EXPECT_FALSE(dialog->isPaused());
    EXPECT_EQ(parent->attachedSheet(), dialog->window());
    dialog->ok(nullptr);
    // The second "willShow" comes from continuing. Closing, telling the delegate and applying each
    // happen once, although the sheet was shown twice.
    EXPECT_EQ(log, (Log { "didLoadNib", "willShow", "willShow", "willClose", "didEnd 1", "apply" }));
}

TEST_F(ModalController, ModalRunsAnswerTheirCodeAndOnlyOKApplies)
{
    // Cancel has to come from a step, because runModal() holds the test until the run ends.
    EXPECT_EQ(runModalDriven(dialog.get(), { [&] { dialog->cancel(nullptr); } }), KXGenericModalController::CancelCode);
    EXPECT_EQ(log, (Log { "didLoadNib", "willShow", "willClose" }));
    EXPECT_FALSE(dialog->window()->isVisible());

    log.clear();
    // The default button presses OK.
    EXPECT_EQ(runModalDriven(dialog.get(), { [&] { dialog->defaultButton()->performClick(); } }),
        KXGenericModalController::OKCode);
    // The click went the whole way from the button's "ok:" action to the controller. The window
    // was built in the first run, so "didLoadNib" is not repeated.
    EXPECT_EQ(log, (Log { "willShow", "willClose", "apply" }));
}

} // namespace
