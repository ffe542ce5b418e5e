// The base of the core's dialogs: a window the subclass builds (on first use), run either
// application-modal or as a sheet on a parent window, ended by OK (code 1) or Cancel (code 0).
//
//   class MyDialog : public KXGenericModalController { ... nibName, buildWindow, hooks ... };
//   auto dialog = plat::make<MyDialog>();
//   if (dialog->runModal() == KXGenericModalController::OKCode) use(dialog->result());
//
// Hooks for subclasses, empty here: didLoadNib (after the window is built), willShowWindow
// (before it is shown, also when a paused sheet comes back), willCloseWindow (before the dialog
// ends), applyChanges (after OK; a sheet's delegate has heard of the end by then).
//
// The end of a sheet goes to the delegate (not retained): to the operation named by the
// did-end selector when one was given and the delegate's class has it, called with the
// controller and the code; else to KXModalDelegate::modalControllerDidEnd when the delegate
// adopts it. A delegate that answers neither hears nothing. Modal runs answer their code.
//
// Pausing hides the dialog (a sheet ends without the delegate hearing of it); continuing shows
// it again, a sheet on the same parent. Main thread only.
#pragma once

#include "platform/ui/Responder.h"

#include <string>

namespace plat {
class Button;
class Window;
} // namespace plat
class KXGenericModalController;
class KXImageAttributes;

class KXModalDelegate {
public:
    virtual ~KXModalDelegate() = default;
    virtual void modalControllerDidEnd(KXGenericModalController* controller, long returnCode) = 0;
};

class KXGenericModalController : public plat::Responder {
    QUOR_OBJECT(KXGenericModalController, plat::Responder)
public:
    enum : long { CancelCode = 0, OKCode = 1 };

    // The name of the dialog's window description; each subclass answers its own.
    virtual std::string nibName() const = 0;

    // MARK: Hooks
    virtual void didLoadNib() { }
    virtual void willShowWindow() { }
    virtual void willCloseWindow() { }
    virtual void applyChanges() { }

    // Builds the window when none is there: buildWindow (null: nothing more happens and the
    // window stays unset), didLoadNib, the default button, and the controller after the window's
    // first responder in the chain (the dialog's commands reach it).
    void loadUI();
    // The window, built on first use; null when it cannot be made (no display).
    plat::Window* window();

    // Runs the window application-modal and orders it out after; answers OKCode or CancelCode
    // (CancelCode when there is no window).
    long runModal();
    long runModalWithDelegate(plat::Object* delegate);
    // Begins the window as a sheet on `parent`; its end goes to the delegate (see above). Nothing
    // without a window or a parent, or while one runs.
    void runForWindow(plat::Window* parent, plat::Object* delegate, plat::Sel didEndSelector = {});
    // The sheet's end handler: nothing while paused; else orders the window out and tells the
    // delegate (which is cleared first).
    void sheetDidEnd(plat::Window* sheet, long returnCode, plat::Object* contextInfo);

    // The buttons' actions. OK ends any field editing first (the window becomes first
    // responder); a field that refuses keeps the dialog open.
    void ok(plat::Object* sender);
    void cancel(plat::Object* sender);
    // Ends the dialog with OKCode or CancelCode; applyChanges after OK, once the end has been
    // reported.
    void finishDialog(bool ok);
    void pauseDialog();
    void continueDialog();

    plat::Object* delegate() const { return delegate_; }
    plat::Window* parentWindow() const { return sheetWindow_.get(); }
    bool isRunningAsSheet() const { return runningAsSheet_; }
    bool isPaused() const { return isPaused_; }
    plat::Button* defaultButton() const { return defaultButton_; }

    // MARK: Object-editing dialogs
    // Whether the object is a button (and, with validateIcon, whether it, or any button of a
    // multiple selection, shows its icon).
    static bool isValidButtonObject(plat::Object* object, bool validateIcon);
    // The rectangle at (0, 0) that a preview of the object's picture takes: a system image view's
    // drawing rectangle, else the object's frame size, else its image rectangle; zero otherwise.
    static plat::Rect previewImageVisualRectForObject(plat::Object* object);

protected:
    KXGenericModalController() = default;
    ~KXGenericModalController() override;
    // Makes the dialog's window and its views (the subclass's window description); null when it
    // cannot. Called once by loadUI.
    virtual plat::Ref<plat::Window> buildWindow() = 0;
    // The button that Return presses (set by buildWindow).
    void setDefaultButton(plat::Button* button) { defaultButton_ = button; }

private:
    void beginSheetOnParent();

    plat::Ref<plat::Window> window_;
    plat::Object* delegate_ = nullptr; // not retained
    plat::Sel didEndSelector_;
    bool runningAsSheet_ = false;
    plat::Ref<plat::Window> sheetWindow_;
    bool isPaused_ = false;
    plat::Button* defaultButton_ = nullptr; // a view of the window
    plat::Responder* chainedAfter_ = nullptr;
};
