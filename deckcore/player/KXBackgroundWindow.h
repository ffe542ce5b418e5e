// KXBackgroundWindow: the borderless panel that covers a screen behind the application's windows
// while the desktop is covered. It never takes the keyboard focus and never becomes key or main,
// so a click on it leaves the player's window key; the click asks the controller (the window's
// delegate) to bring the application's windows back in front of it.
//
// Its constraint answers the whole frame of the screen given (else the parent window's screen,
// else its own): whatever rectangle is proposed, the window covers its screen exactly. The
// answer is all it gives: setting the frame from inside the constraint would run through
// setFrame and the constraint again, so callers set what it answers. Without a screen (or with
// one whose frame is not a finite, non-empty rectangle) it answers its own frame.
//
// Main thread only.
#pragma once

#include "platform/ui/Window.h"

class KXBackgroundWindow : public plat::Window {
    QUOR_OBJECT(KXBackgroundWindow, plat::Window)
public:
    // The style of a background window: a non-activating panel without title bar.
    static constexpr uint64_t StyleMask = plat::WindowStyle::Borderless | plat::WindowStyle::NonactivatingPanel;
    // A window ordered out on `contentRect`; null when the toolkit is not running.
    static plat::Ref<KXBackgroundWindow> create(plat::Rect contentRect);

    bool canBecomeKeyWindow() const override { return false; }
    bool canBecomeMainWindow() const override { return false; }
    void mouseDown(plat::Event* event) override;
    // Asks the controller to put the application's windows back in front of this one.
    void commintUpdateToController();
    plat::Rect constrainFrameRectToScreen(plat::Rect frame, plat::Screen* screen) override;

    // Whether a screen frame can be covered: finite and not empty.
    static bool isUsableScreenFrame(plat::Rect frame);

protected:
    ~KXBackgroundWindow() override = default;
};
