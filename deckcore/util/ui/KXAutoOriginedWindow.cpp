/*
 * Subclasses the toolkit's window twice, as a window and as a panel, so that one frame rule
 * applies while saved frames are read. The two read methods raise a flag on the object for the
 * length of the base class call, and setFrame looks at that flag to decide whether a frame first
 * goes through onscreenFrameUsingFrame. The panel does not derive from the window class, so it has
 * a flag of its own but borrows the static rule. Both are made through makeWindow, which answers
 * null when initialisation fails.
 */
#include "deckcore/util/ui/KXAutoOriginedWindow.h"

#include "platform/graphics/Geometry.h"

QUOR_DEFINE_CLASS(KXAutoOriginedWindow, "KXAutoOriginedWindow")
QUOR_DEFINE_CLASS(KXAutoOriginedPanel, "KXAutoOriginedPanel")

namespace {

// Sets the flag while a frame is read from the preferences (also when that throws).
class ReadingFrame {
public:
    // The earlier value is kept and put back instead of a plain false, so a read nested in another
    // leaves the flag raised for the outer one.
    explicit ReadingFrame(bool& flag)
        : flag_(flag)
        , old_(std::exchange(flag, true))
    {
    }
    ~ReadingFrame() { flag_ = old_; }
    ReadingFrame(const ReadingFrame&) = delete;
    ReadingFrame& operator=(const ReadingFrame&) = delete;

private:
    bool& flag_;
    bool old_;
};

template <class W> plat::Ref<W> makeWindow(plat::Rect contentRect, uint64_t styleMask)
{
    auto window = plat::make<W>();
    if (!window->initWithContentRect(contentRect, styleMask)) return nullptr;
    return window;
}

} // namespace

plat::Rect KXAutoOriginedWindow::onscreenFrameUsingFrame(plat::Rect frame)
{
    plat::Ref<plat::Screen> main = plat::Screen::mainScreen();
    return main ? onscreenFrameUsingFrameInScreenFrame(frame, main->frame()) : frame;
}

plat::Rect KXAutoOriginedWindow::onscreenFrameUsingFrameInScreenFrame(plat::Rect f, plat::Rect s)
{
    // A frame inside the screen keeps its place even when it is nearer to the edge than the
    // margin. On a screen 1000 wide at 0, a frame 300 wide at 900 goes to 1000 - 300 - 20 = 680,
    // and one at -50 goes to 20.
    if (plat::rectContainsRect(s, f)) return f;
    // One edge after the other: a frame larger than the screen ends on its top right margin.
    if (f.origin.x < s.origin.x) f.origin.x = s.origin.x + ScreenMargin;
    if (f.origin.y < s.origin.y) f.origin.y = s.origin.y + ScreenMargin;
    if (f.origin.x + f.size.width > s.origin.x + s.size.width)
        f.origin.x = s.origin.x + s.size.width - f.size.width - ScreenMargin;
    if (f.origin.y + f.size.height > s.origin.y + s.size.height)
        f.origin.y = s.origin.y + s.size.height - f.size.height - ScreenMargin;
    return f;
}

plat::Ref<KXAutoOriginedWindow> KXAutoOriginedWindow::create(plat::Rect contentRect, uint64_t styleMask)
{
    return makeWindow<KXAutoOriginedWindow>(contentRect, styleMask);
}

bool KXAutoOriginedWindow::setFrameFromString(const std::string& string)
{
    ReadingFrame reading(readingFrameFromPreferences_);
    return plat::Window::setFrameFromString(string);
}

bool KXAutoOriginedWindow::setFrameUsingName(const std::string& name)
{
    ReadingFrame reading(readingFrameFromPreferences_);
    return plat::Window::setFrameUsingName(name);
}

void KXAutoOriginedWindow::setFrame(plat::Rect frame, bool display)
{
    plat::Window::setFrame(readingFrameFromPreferences_ ? onscreenFrameUsingFrame(frame) : frame, display);
}

plat::Ref<KXAutoOriginedPanel> KXAutoOriginedPanel::create(plat::Rect contentRect, uint64_t styleMask)
{
    return makeWindow<KXAutoOriginedPanel>(contentRect, styleMask);
}

bool KXAutoOriginedPanel::setFrameFromString(const std::string& string)
{
    ReadingFrame reading(readingFrameFromPreferences_);
    return plat::Window::setFrameFromString(string);
}

bool KXAutoOriginedPanel::setFrameUsingName(const std::string& name)
{
    ReadingFrame reading(readingFrameFromPreferences_);
    return plat::Window::setFrameUsingName(name);
}

void KXAutoOriginedPanel::setFrame(plat::Rect frame, bool display)
{
    plat::Window::setFrame(
        readingFrameFromPreferences_ ? KXAutoOriginedWindow::onscreenFrameUsingFrame(frame) : frame, display);
}
