// KXWindow: the window of the core's document and presentation windows. Its delegate may filter
// the events that have a location (a press the player lets through a transparent window layer,
// say), hears when the toolbar is shown or hidden, and validates undo and redo; miniaturising is
// offered only while the menu bar shows (a presentation mode that hides it leaves no way back to
// a miniaturised window). Main thread only.
#pragma once

#include "basekit/views/NSEWindow.h"

class KXWindow;

// What a KXWindow asks of its delegate beyond plat::WindowDelegate. A delegate takes part by also
// deriving from this interface (the window finds it with a cast of its delegate); every operation
// has a default.
class KXWindowDelegate {
public:
    // False drops the event (it reaches no view). Asked only for events with a location.
    virtual bool quorWindowShouldSendLocationEvent(KXWindow*, plat::Event*) { return true; }
    // The toolbar was shown or hidden.
    virtual void quorWindowDidToggleToolbar(KXWindow*) { }
    // Asked for the undo and redo commands.
    virtual bool validateUserInterfaceItem(const plat::Sel&) { return true; }

protected:
    ~KXWindowDelegate() = default;
};

class KXWindow : public NSEWindow {
    QUOR_OBJECT(KXWindow, NSEWindow)
public:
    // Null when the toolkit is not running.
    static plat::Ref<KXWindow> create(plat::Rect contentRect, uint64_t styleMask);

    // The delegate when it takes part in KXWindowDelegate, else null.
    KXWindowDelegate* quorDelegate() const;

    // Events with a location are offered to the delegate first; the others go straight on.
    void sendEvent(plat::Event* event) override;
    // Undo and redo by the delegate, miniaturize: while the menu bar shows, everything else yes.
    bool validateUserInterfaceItem(const plat::Sel& action) override;
    // There is no toolbar yet: the delegate is told all the same, which is the hook the
    // toolbar's owner will use.
    void toggleToolbarShown(plat::Object* sender);

    // Whether the menu bar shows in the presentation mode in force. The player's system UI
    // (KXSystemUI), which keeps that mode, answers it from the time its library is loaded; the
    // menu bar counts as shown until then.
    static bool menuBarVisible();
    static void setMenuBarVisibleQuery(bool (*query)());

    KXWindow() = default;

protected:
    ~KXWindow() override = default;

private:
    void notifyToggleToolbarShown();
};
