// The window's services beyond drawing and events: controller and delegate, levels, sheets,
// miniaturising, full screen, saved frames.
//
// First cut: the state is kept and answered; the toolkit side (keep-above, transient dialogs,
// iconifying, full screen on a monitor) is to come.
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Window.h"
#include "platform/ui/WindowController.h"

#include <sstream>

namespace plat {

void Window::setWindowController(WindowController* controller)
{
    controller_ = controller;
    setNextResponder(controller);
}

void Window::performClose(Object*)
{
    if (delegate_ && !delegate_->windowShouldClose(this)) return;
    if (delegate_) delegate_->windowWillClose(this);
    close();
}

bool Window::canBecomeMainWindow() const { return canBecomeKeyWindow(); }

void Window::makeMainWindow() { }

Window* Window::mainWindow() { return keyWindow(); }

void Window::setLevel(int level) { level_ = level; }

void Window::miniaturize(Object*) { miniaturized_ = true; }

void Window::deminiaturize(Object*) { miniaturized_ = false; }

void Window::enterFullScreenOnScreen(Screen* screen)
{
    fullScreen_ = true;
    if (screen) setFrame(screen->frame(), true);
}

void Window::exitFullScreen() { fullScreen_ = false; }

void Window::beginSheet(Window* sheet, std::function<void(long)> completion)
{
    sheet_ = sheet;
    sheetCompletion_ = std::move(completion);
}

void Window::endSheet(Window* sheet, long returnCode)
{
    if (!sheet_ || sheet_.get() != sheet) return;
    Ref<Window> keep(this);
    auto completion = std::move(sheetCompletion_);
    sheet_ = nullptr;
    if (completion) completion(returnCode);
}

std::string Window::stringWithSavedFrame() const
{
    Rect f = frame();
    std::ostringstream out;
    out << long(f.origin.x) << ' ' << long(f.origin.y) << ' ' << long(f.size.width) << ' ' << long(f.size.height);
    return out.str();
}

bool Window::setFrameFromString(const std::string& string)
{
    std::istringstream in(string);
    double x, y, w, h;
    if (!(in >> x >> y >> w >> h)) return false;
    setFrame(Rect { { x, y }, { w, h } }, true);
    return true;
}

bool Window::setFrameUsingName(const std::string&) { return false; }

void Window::saveFrameUsingName(const std::string&) const { }

void Window::setAlphaValue(double alpha) { alpha_ = alpha; }

void Window::setContentMinSize(Size size) { minSize_ = frameRectForContent(Rect { {}, size }).size; }

bool Window::isExcludedFromWindowsMenu() const
{
    return excludedFromWindowsMenu_ ? *excludedFromWindowsMenu_ : !(styleMask() & WindowStyle::Titled);
}

} // namespace plat
