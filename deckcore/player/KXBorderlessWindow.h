// The player's windows without a title bar. KXBorderlessWindow takes the player window's content
// in the borderless presentation: it can be key and main, is listed in the Windows menu, moves by
// its background, and its close command asks the document. KXFullScreenBorderlessWindow takes it
// in full screen: whatever frame is asked it covers its screen, it is not listed, and Escape goes
// to its controller (KXCancellable) to stop a slide show or a transition. Main thread only.
#pragma once

#include "deckcore/util/ui/KXWindow.h"

// A window controller that Escape in a full-screen window reaches (the player's window
// controller: it stops a slide show, else a transition).
class KXCancellable {
public:
    virtual void cancelOperation() = 0;

protected:
    ~KXCancellable() = default;
};

class KXBorderlessWindow : public plat::Window {
    QUOR_OBJECT(KXBorderlessWindow, plat::Window)
public:
    // Not opaque and movable by its background. Null when the toolkit is not running.
    static plat::Ref<KXBorderlessWindow> create(plat::Rect contentRect, uint64_t styleMask);

    bool canBecomeKeyWindow() const override { return true; }
    bool canBecomeMainWindow() const override { return true; }
    bool isExcludedFromWindowsMenu() const override { return false; }
    // Asks the controller's document whether it may close (its edits) and closes the window on
    // yes; a window without a document closes as any window does.
    void performClose(plat::Object* sender) override;
    // Undo and redo as any window (yes); the rest by the delegate when it validates (a
    // KXWindowDelegate), else yes.
    bool validateUserInterfaceItem(const plat::Sel& action) override;
    // Keys become commands first (cancelOperation:, insertTab:, insertNewline: reach the
    // responder chain), then go on as usual.
    void keyDown(plat::Event* event) override;

    KXBorderlessWindow() = default;

protected:
    ~KXBorderlessWindow() override = default;
    bool initBorderless(plat::Rect contentRect, uint64_t styleMask);
};

class KXFullScreenBorderlessWindow : public KXWindow {
    QUOR_OBJECT(KXFullScreenBorderlessWindow, KXWindow)
public:
    // Not movable, covering its screen. Null when the toolkit is not running.
    static plat::Ref<KXFullScreenBorderlessWindow> create(plat::Rect contentRect, uint64_t styleMask);

    bool canBecomeKeyWindow() const override { return true; }
    bool canBecomeMainWindow() const override { return true; }
    bool isExcludedFromWindowsMenu() const override { return true; }
    // Escape: the controller's cancelOperation when it is a KXCancellable, else nothing.
    void cancelOperation(plat::Object* sender);
    void keyDown(plat::Event* event) override;
    // The request is ignored: the answer is the whole frame of `screen`, else of the parent
    // window's screen, else of the window's own screen, else of the main screen; the current
    // frame when there is no screen at all. A move made elsewhere (the window manager) is put
    // back the same way, on the screen the window was moved to. So a frame asked on another
    // screen stays on this one: the window changes screens by being made there or put there
    // in full screen (enterFullScreenOnScreen).
    plat::Rect constrainFrameRectToScreen(plat::Rect frame, plat::Screen* screen) override;
    // The screen the window covers (as above), or null.
    plat::Ref<plat::Screen> coveredScreen(plat::Screen* given) const;

    KXFullScreenBorderlessWindow() = default;

protected:
    ~KXFullScreenBorderlessWindow() override;

private:
    // In the mode that hides everything the window stays above panels (keep-above).
    void followSystemUIMode();
};
