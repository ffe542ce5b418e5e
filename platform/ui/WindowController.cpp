/*
 * Links a document, its controllers and their windows, and undoes those links in step. A
 * document's showWindows reaches each controller's window(), which loads on first use. Closing
 * runs the other way: the window closes first, then the document drops its reference.
 */
#include "platform/ui/WindowController.h"

#include "platform/ui/Document.h"
#include "platform/ui/Window.h"

namespace plat {

QUOR_DEFINE_CLASS(WindowController, "NSWindowController")

WindowController::~WindowController()
{
    if (window_ && window_->windowController() == this) window_->setWindowController(nullptr);
}

Window* WindowController::window()
{
    // loading_ stops a window() call inside loadWindow from recursing. loaded_ is set even if no
    // window was made, so loading is not retried.
    if (!loaded_ && !loading_) {
        loading_ = true;
        loadWindow();
        loading_ = false;
        loaded_ = true;
        windowDidLoad();
    }
    return window_.get();
}

void WindowController::setWindow(Window* window)
{
    if (window_.get() == window) return;
    if (window_ && window_->windowController() == this) window_->setWindowController(nullptr);
    window_ = window;
    if (window_) window_->setWindowController(this);
    // A window set from outside loadWindow counts as loaded, so window() will not build another
    // over it.
    if (!loading_) loaded_ = true;
}

void WindowController::showWindow(Object*)
{
    if (Window* w = window()) w->makeKeyAndOrderFront();
}

void WindowController::close()
{
    // The document's reference may be the last one.
    Ref<WindowController> keep(this);
    if (window_) window_->close();
    if (document_) document_->removeWindowController(this);
}

void Document::addWindowController(WindowController* controller)
{
    if (!controller) return;
    for (auto& c : windowControllers_)
        if (c.get() == controller) return;
    windowControllers_.push_back(Ref<WindowController>(controller));
    controller->setDocument(this);
}

void Document::removeWindowController(WindowController* controller)
{
    for (auto it = windowControllers_.begin(); it != windowControllers_.end(); ++it)
        if (it->get() == controller) {
            Ref<WindowController> keep = *it;
            windowControllers_.erase(it);
            // A controller since added to another document keeps that newer link.
            if (keep->document() == this) keep->setDocument(nullptr);
            return;
        }
}

void Document::showWindows()
{
    // Iterates a copy, since showing a window may change the list.
    auto controllers = windowControllers_;
    for (auto& c : controllers) c->showWindow(this);
}

} // namespace plat
