/*
 * Implements two windows without title bars. The plain one can be dragged by its background and
 * leaves closing to its document. The full-screen one is pinned to a screen: its constraint
 * answers every proposed frame with that screen's frame, and a move hook sets the frame again
 * after outside moves. It also follows the system UI mode to choose its level and turns the cancel
 * key into a call on its controller.
 */
#include "deckcore/player/KXBorderlessWindow.h"

#include "deckcore/player/KXSystemUI.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Document.h"
#include "platform/ui/Event.h"
#include "platform/ui/WindowController.h"

QUOR_DEFINE_CLASS(KXBorderlessWindow, "KXBorderlessWindow")

QUOR_DEFINE_CLASS(KXFullScreenBorderlessWindow, "KXFullScreenBorderlessWindow",
    [](plat::Class& c) { c.method("cancelOperation:", &KXFullScreenBorderlessWindow::cancelOperation); })

// MARK: KXBorderlessWindow

plat::Ref<KXBorderlessWindow> KXBorderlessWindow::create(plat::Rect contentRect, uint64_t styleMask)
{
    auto window = plat::make<KXBorderlessWindow>();
    if (!window->initBorderless(contentRect, styleMask)) return nullptr;
    return window;
}

bool KXBorderlessWindow::initBorderless(plat::Rect contentRect, uint64_t styleMask)
{
    if (!initWithContentRect(contentRect, styleMask)) return false;
    setOpaque(false);
    setMovableByWindowBackground(true);
    return true;
}

void KXBorderlessWindow::performClose(plat::Object* sender)
{
    plat::WindowController* controller = windowController();
    // A window without a controller is treated like one whose controller has no document.
    plat::Document* document = controller ? controller->document() : nullptr;
    if (!document) {
        plat::Window::performClose(sender);
        return;
    }
    // The document asks about its edits; the window may be gone by the time it answers.
    plat::WeakRef<KXBorderlessWindow> weak(this);
    document->canCloseDocumentWithCompletion([weak](bool shouldClose) {
        plat::Ref<KXBorderlessWindow> window = weak.lock();
        // Calls close() rather than performClose(), which would ask the document again.
        if (shouldClose && window) window->close();
    });
}

bool KXBorderlessWindow::validateUserInterfaceItem(const plat::Sel& action)
{
    // Answered before the delegate is consulted, so a delegate cannot disable undo or redo here.
    if (action == plat::Sel("undo:") || action == plat::Sel("redo:")) return true;
    auto* d = dynamic_cast<KXWindowDelegate*>(delegate());
    return d ? d->validateUserInterfaceItem(action) : true;
}

void KXBorderlessWindow::keyDown(plat::Event* event)
{
    // A command run by the key may close the window and drop its last outside reference; this one
    // keeps it alive for the call that follows.
    plat::Ref<KXBorderlessWindow> keep(this);
    interpretKeyEvents({ event });
    // Runs even when the key was already interpreted as a command.
    plat::Window::keyDown(event);
}

// MARK: KXFullScreenBorderlessWindow

plat::Ref<KXFullScreenBorderlessWindow> KXFullScreenBorderlessWindow::create(plat::Rect contentRect, uint64_t styleMask)
{
    auto window = plat::make<KXFullScreenBorderlessWindow>();
    if (!window->initWithContentRect(contentRect, styleMask)) return nullptr;
    window->setMovableByWindowBackground(false);
    window->setMovable(false);
    // Covers its screen from the start, whatever rectangle it was made with, and goes back to
    // its screen's origin when something else (the window manager) moves it: onto the screen
    // it was moved to, never the first screen's zero point.
    window->setFrame(window->frame(), false);
    // Proposing the current frame is enough, because the constraint replaces it with the screen's.
    window->addMoveHook([](plat::Window* w) { w->setFrame(w->frame(), true); });
    // The block takes a bare pointer because a strong reference would keep the window alive
    // through its own registration. The destructor removes the observer, so the pointer does not
    // outlast the window.
    KXFullScreenBorderlessWindow* raw = window.get();
    plat::NotificationCenter::defaultCenter().addObserver(
        raw, [raw](const plat::Notification&) { raw->followSystemUIMode(); }, KXSystemUIModeDidChangeNotificationName);
    // The notification reports only later changes, so the mode already in force is applied here.
    window->followSystemUIMode();
    return window;
}

KXFullScreenBorderlessWindow::~KXFullScreenBorderlessWindow()
{
    plat::NotificationCenter::defaultCenter().removeObserver(this);
}

void KXFullScreenBorderlessWindow::followSystemUIMode()
{
    KXSystemUIMode m = KXSystemUI::sharedSystemUI().backend().systemUIMode();
    // Any mode other than all hidden puts the window back at the normal level.
    setLevel(m.mode == KXSystemUIModeAllHidden ? plat::WindowLevel::Status : plat::WindowLevel::Normal);
}

void KXFullScreenBorderlessWindow::cancelOperation(plat::Object*)
{
    if (auto* c = dynamic_cast<KXCancellable*>(windowController())) c->cancelOperation();
}

void KXFullScreenBorderlessWindow::keyDown(plat::Event* event)
{
    // The cancel key stops here and does not go on to the base class, even when the controller
    // cannot cancel.
    if (plat::Responder::standardCommandForKeyEvent(event) == plat::Sel("cancelOperation:")) {
        cancelOperation(nullptr);
        return;
    }
    KXWindow::keyDown(event);
}

plat::Ref<plat::Screen> KXFullScreenBorderlessWindow::coveredScreen(plat::Screen* given) const
{
    if (given) return given;
    // A parent that is on no screen does not end the search; the window's own screen is tried
    // next.
    if (plat::Window* parent = parentWindow())
        if (plat::Ref<plat::Screen> s = parent->screen()) return s;
    if (plat::Ref<plat::Screen> s = screen()) return s;
    return plat::Screen::mainScreen();
}

plat::Rect KXFullScreenBorderlessWindow::constrainFrameRectToScreen(plat::Rect, plat::Screen* screen)
{
    plat::Ref<plat::Screen> s = coveredScreen(screen);
    // With no screen at all the window keeps its current frame instead of shrinking to an empty
    // one.
    return s ? s->frame() : frame();
}
