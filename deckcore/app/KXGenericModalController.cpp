/*
 * Runs a dialog window either application-modal or as a sheet on a parent window. Each run first
 * gets its window through window(), which builds it once and links the controller into the
 * responder chain so that ok: and cancel: arrive here. A modal run reports by runModal's return
 * value; a sheet reports through sheetDidEnd, which clears the run's state and calls the delegate.
 * isPaused_ tells a sheet taken down for a while from one that has ended: while it is set,
 * sheetDidEnd leaves the run's state for continueDialog.
 */
#include "deckcore/app/KXGenericModalController.h"

#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Window.h"

QUOR_DEFINE_CLASS(KXGenericModalController, "KXGenericModalController", [](plat::Class& c) {
    c.method("ok:", &KXGenericModalController::ok);
    c.method("cancel:", &KXGenericModalController::cancel);
})

KXGenericModalController::~KXGenericModalController()
{
    // The chain is closed again only if the controller is still where loadUI put it; otherwise
    // another responder's link would be overwritten.
    if (chainedAfter_ && chainedAfter_->nextResponder() == this) chainedAfter_->setNextResponder(nextResponder());
    if (!window_) return;
    if (sheetWindow_ && sheetWindow_->attachedSheet() == window_.get()) {
        // The handler must not reach a controller on its way out.
        isPaused_ = true;
        sheetWindow_->endSheet(window_.get(), CancelCode);
    }
    window_->orderOut();
}

// MARK: - Loading

void KXGenericModalController::loadUI()
{
    if (window_) return;
    plat::Ref<plat::Window> window = buildWindow();
    if (!window) return;
    window_ = window;
    // Runs before the default button and the first responder are read, so that what a subclass
    // sets up in it is taken into account.
    didLoadNib();
    if (defaultButton_) window_->setDefaultButton(defaultButton_);
    // The dialog's commands (ok:, cancel: and the subclass's) reach the controller through the
    // window's chain.
    // The controller goes in after the first responder; what followed it follows the controller.
    plat::Responder* first = window_->firstResponder() ? window_->firstResponder() : window_.get();
    // Linking in again behind the same responder would make the controller its own successor and
    // the chain a loop.
    if (first->nextResponder() != this) {
        setNextResponder(first->nextResponder());
        first->setNextResponder(this);
    }
    chainedAfter_ = first;
}

plat::Window* KXGenericModalController::window()
{
    loadUI();
    return window_.get();
}

// MARK: - Running

long KXGenericModalController::runModal()
{
    plat::Window* window = this->window();
    plat::Application* application = plat::Application::shared();
    if (!window || !application) return CancelCode;
    plat::Ref<KXGenericModalController> keep(this);
    runningAsSheet_ = false;
    willShowWindow();
    const int code = application->runModalForWindow(window);
    window->orderOut();
    // An aborted or otherwise ended run counts as Cancel.
    return code == OKCode ? OKCode : CancelCode;
}

long KXGenericModalController::runModalWithDelegate(plat::Object* delegate)
{
    delegate_ = delegate;
    return runModal();
}

void KXGenericModalController::runForWindow(plat::Window* parent, plat::Object* delegate, plat::Sel didEndSelector)
{
    plat::Window* window = this->window();
    if (!window || !parent || parent == window) return;
    // A paused sheet still counts as running, because pauseDialog leaves sheetWindow_ set.
    if (sheetWindow_ || window->sheetParent()) return; // one run at a time
    delegate_ = delegate;
    didEndSelector_ = didEndSelector;
    runningAsSheet_ = true;
    sheetWindow_ = parent;
    isPaused_ = false;
    willShowWindow();
    beginSheetOnParent();
}

void KXGenericModalController::beginSheetOnParent()
{
    // Held weakly so that an open sheet does not keep the controller alive; once it is gone the
    // handler does nothing.
    plat::WeakRef<KXGenericModalController> weak(this);
    plat::Window* sheet = window_.get();
    sheetWindow_->beginSheet(sheet, [weak, sheet](long code) {
        if (plat::Ref<KXGenericModalController> self = weak.lock()) self->sheetDidEnd(sheet, code, nullptr);
    });
}

void KXGenericModalController::sheetDidEnd(plat::Window*, long returnCode, plat::Object*)
{
    if (isPaused_) return;
    plat::Ref<KXGenericModalController> keep(this);
    // Copied out before the members are cleared, so that the delegate can start another run on
    // this controller from within its call.
    plat::Object* delegate = delegate_;
    const plat::Sel selector = didEndSelector_;
    delegate_ = nullptr;
    runningAsSheet_ = false;
    sheetWindow_ = nullptr;
    if (window_) window_->orderOut();
    if (!delegate) return;
    // The registered operation when the delegate has it, else the interface; a delegate with
    // neither is not called (it could not take the call).
    if (selector && delegate->respondsToSelector(selector) && selector.argumentCount() == 2) {
        delegate->perform(
            selector, plat::Value(static_cast<const plat::Object*>(this)), plat::Value(int64_t(returnCode)));
        return;
    }
    if (auto* modalDelegate = dynamic_cast<KXModalDelegate*>(delegate))
        modalDelegate->modalControllerDidEnd(this, returnCode);
}

// MARK: - Ending

void KXGenericModalController::ok(plat::Object*)
{
    plat::Window* window = window_.get();
    // Making the window itself first responder has a field being edited hand in its text first; if
    // the field refuses, the dialog stays open.
    if (!window || !window->makeFirstResponder(window)) return;
    finishDialog(true);
}

void KXGenericModalController::cancel(plat::Object*)
{
    plat::Ref<KXGenericModalController> keep(this);
    willCloseWindow();
    if (runningAsSheet_ && sheetWindow_ && window_ && sheetWindow_->attachedSheet() == window_.get()) {
        // Moved out before endSheet, because sheetDidEnd clears the member while the parent is
        // still in use.
        plat::Ref<plat::Window> parent = std::move(sheetWindow_);
        runningAsSheet_ = false;
        parent->endSheet(window_.get(), CancelCode);
        return;
    }
    if (plat::Application* application = plat::Application::shared())
        if (window_ && application->modalWindow() == window_.get()) application->stopModalWithCode(CancelCode);
}

void KXGenericModalController::finishDialog(bool ok)
{
    plat::Ref<KXGenericModalController> keep(this);
    willCloseWindow();
    const long code = ok ? OKCode : CancelCode;
    if (runningAsSheet_ && sheetWindow_ && window_ && sheetWindow_->attachedSheet() == window_.get()) {
        plat::Ref<plat::Window> parent = std::move(sheetWindow_);
        runningAsSheet_ = false;
        parent->endSheet(window_.get(), code); // the delegate hears of the end here
    } else if (plat::Application* application = plat::Application::shared()) {
        if (window_ && application->modalWindow() == window_.get()) application->stopModalWithCode(int(code));
    }
    // Comes after the end in both cases: a sheet's delegate has been called by then, whereas the
    // caller of a modal run gets its result only afterwards, as this command runs inside
    // runModalForWindow.
    if (ok) applyChanges();
}

void KXGenericModalController::pauseDialog()
{
    if (!window_ || isPaused_) return;
    // Set before endSheet, whose handler would otherwise finish the run and call the delegate.
    isPaused_ = true;
    if (runningAsSheet_ && sheetWindow_ && sheetWindow_->attachedSheet() == window_.get())
        sheetWindow_->endSheet(window_.get(), CancelCode); // the handler sees the pause
    window_->orderOut();
}

void KXGenericModalController::continueDialog()
{
    if (!window_ || !isPaused_) return;
    if (runningAsSheet_ && sheetWindow_) {
        // Cleared before the sheet goes up again, so that its next end is reported.
        isPaused_ = false;
        willShowWindow();
        beginSheetOnParent();
        return;
    }
    // The pause did not stop a modal run, so its window only has to come back.
    window_->makeKeyAndOrderFront();
    isPaused_ = false;
}
