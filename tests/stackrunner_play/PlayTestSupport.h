// What the tests that play the built Stackrunner bundle share: the program run as a child process
// with fresh temporary, configuration and data folders and its standard error kept in a file; its
// windows found on the X server through the window manager's client list; their pixels read back;
// input through XTest; what render_cards draws of a stack as the yardstick of what the window must
// show. Each test has an xfwm4 (compositor off) of its own in the executable's X server.
#pragma once

#include "../ui/UITestSupport.h"
#include "../ui_wm/WindowManagerProcess.h"
#include "platform/graphics/Image.h"
#include "stackrunner/tools/DemoStackLayout.h"
#include "tests/support/SpawnProgram.h"
#include "tests/support/TemporaryFolder.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace playtest {

namespace fs = std::filesystem;
using quortest::Pixels;
using quortest::xDisplay;

// Channels may differ by this much between the window and render_cards' picture.
constexpr int kTolerance = 2;
// How long a program may take to end before it counts as hanging. Not a speed requirement (the
// benchmark measures): the sanitized program's exit runs the leak check, which takes seconds on a
// machine running other tests.
constexpr double kEndSeconds = 30;

inline fs::path bundlePath() { return QUOR_STACKRUNNER_BUNDLE; }
inline fs::path executablePath() { return bundlePath() / "Contents/MacOS/Stackrunner"; }
inline fs::path demoStackPath() { return bundlePath() / "Contents/Stack" / demostack::kPackageName; }

// A program run with an argument vector (never a shell), its standard output and error in a file.
class Child {
public:
    Child() = default;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child()
    {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }

    // `environment` entries ("NAME=value") replace the inherited ones of the same name.
    bool start(std::vector<std::string> args, const std::vector<std::string>& environment, const fs::path& output)
    {
        pid_ = testsupport::spawnProgram(std::move(args), environment, output.string());
        return pid_ != 0;
    }

    pid_t pid() const { return pid_; }
    bool running() const { return pid_ > 0; }

    // The exit status once the program has ended within `seconds` (128 + the signal when a signal
    // ended it); nothing when it is still running.
    std::optional<int> waitExit(double seconds)
    {
        if (pid_ <= 0) return status_;
        const int fd = int(syscall(SYS_pidfd_open, pid_, 0));
        if (fd < 0) return std::nullopt;
        pollfd p { fd, POLLIN, 0 };
        int ready = 0;
        do ready = poll(&p, 1, int(seconds * 1000));
        while (ready < 0 && errno == EINTR);
        close(fd);
        if (ready <= 0) return std::nullopt;
        int status = 0;
        if (waitpid(pid_, &status, 0) != pid_) return std::nullopt;
        pid_ = 0;
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return status_;
    }

private:
    pid_t pid_ = 0;
    std::optional<int> status_;
};

inline std::string readFile(const fs::path& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// What the sanitizers say when they find something.
inline bool hasSanitizerReport(const std::string& output)
{
    for (const char* mark : { "AddressSanitizer", "LeakSanitizer", "runtime error:", "UndefinedBehaviorSanitizer" })
        if (output.find(mark) != std::string::npos) return true;
    return false;
}

// MARK: The X server

inline std::vector<unsigned long> windowListProperty(::Window window, const char* name)
{
    return quortest::windowProperty32(window, name, AnyPropertyType, 1024);
}

inline std::string textProperty(::Window window, const char* name)
{
    Display* d = xDisplay();
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string text;
    if (XGetWindowProperty(d, window, XInternAtom(d, name, False), 0, 1024, False, AnyPropertyType, &type, &format,
            &count, &after, &data)
            == Success
        && data && format == 8)
        text.assign(reinterpret_cast<const char*>(data), count);
    if (data) XFree(data);
    return text;
}

// Whether a window manager runs (it announces itself on the root window).
inline bool windowManagerRuns()
{
    return !windowListProperty(DefaultRootWindow(xDisplay()), "_NET_SUPPORTING_WM_CHECK").empty();
}

// The windows of process `pid`: with a window manager its managed ones, in its order of mapping;
// without one the shown top-level windows, bottom to top.
inline std::vector<::Window> windowsOf(pid_t pid)
{
    Display* d = xDisplay();
    XSync(d, False);
    std::vector<::Window> candidates, found;
    if (windowManagerRuns()) {
        for (unsigned long window : windowListProperty(DefaultRootWindow(d), "_NET_CLIENT_LIST"))
            candidates.push_back(window);
    } else {
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count))
            for (unsigned i = 0; i < count; ++i) {
                XWindowAttributes attributes;
                if (XGetWindowAttributes(d, children[i], &attributes) && !attributes.override_redirect
                    && attributes.map_state == IsViewable)
                    candidates.push_back(children[i]);
            }
        if (children) XFree(children);
    }
    for (::Window window : candidates) {
        const auto owner = windowListProperty(window, "_NET_WM_PID");
        if (!owner.empty() && pid_t(owner[0]) == pid) found.push_back(window);
    }
    return found;
}

inline ::Window activeWindow()
{
    Display* d = xDisplay();
    const auto active = windowListProperty(DefaultRootWindow(d), "_NET_ACTIVE_WINDOW");
    return active.empty() ? 0 : ::Window(active[0]);
}

struct Geometry {
    int width = 0, height = 0;
};

inline Geometry geometryOf(::Window window)
{
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(xDisplay(), window, &attributes)) return {};
    return { attributes.width, attributes.height };
}

// What the server shows of a rectangle of the window (rows from the top).
inline Pixels grab(::Window window, int x, int y, int width, int height)
{
    Pixels out;
    XImage* image = XGetImage(xDisplay(), window, x, y, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
    if (!image) return out;
    out.width = width;
    out.height = height;
    out.rgb.reserve(size_t(width) * size_t(height));
    for (int row = 0; row < height; ++row)
        for (int column = 0; column < width; ++column)
            out.rgb.push_back(uint32_t(XGetPixel(image, column, row)) & 0xFFFFFF);
    XDestroyImage(image);
    return out;
}

// The player window's card area: the card fills the bottom of the window's content, under the
// menu bar, which the window carries as decoration above it.
struct CardArea {
    int x = 0, y = 0;
};

// The size of the stack's cards: the demonstration stack's unless a stack says otherwise.
struct CardSize {
    double width = demostack::kCardWidth, height = demostack::kCardHeight;
};

inline CardArea cardAreaOf(::Window window, CardSize card = {})
{
    const Geometry g = geometryOf(window);
    return { (g.width - int(card.width)) / 2, g.height - int(card.height) };
}

inline Pixels cardShown(::Window window, CardSize card = {})
{
    const CardArea area = cardAreaOf(window, card);
    return grab(window, area.x, area.y, int(card.width), int(card.height));
}

// A left click at a point of a window.
inline void clickWindowAt(::Window window, int x, int y)
{
    Display* d = xDisplay();
    int rootX = 0, rootY = 0;
    ::Window child = 0;
    XTranslateCoordinates(d, window, DefaultRootWindow(d), x, y, &rootX, &rootY, &child);
    XTestFakeMotionEvent(d, DefaultScreen(d), rootX, rootY, 0);
    XTestFakeButtonEvent(d, 1, True, 0);
    XTestFakeButtonEvent(d, 1, False, 0);
    XFlush(d);
}

// A left click at a point of the card.
inline void clickCard(::Window window, double x, double y, CardSize card = {})
{
    const CardArea area = cardAreaOf(window, card);
    clickWindowAt(window, area.x + int(x), area.y + int(y));
}

inline void typeKey(KeySym key)
{
    Display* d = xDisplay();
    const KeyCode code = XKeysymToKeycode(d, key);
    XTestFakeKeyEvent(d, code, True, 0);
    XTestFakeKeyEvent(d, code, False, 0);
    XFlush(d);
}

// A key pressed with modifiers held (keysyms such as XK_Super_L), as a person types a shortcut.
inline void typeKeyWith(KeySym key, std::initializer_list<KeySym> modifiers)
{
    Display* d = xDisplay();
    for (KeySym modifier : modifiers) XTestFakeKeyEvent(d, XKeysymToKeycode(d, modifier), True, 0);
    typeKey(key);
    for (auto it = std::rbegin(modifiers); it != std::rend(modifiers); ++it)
        XTestFakeKeyEvent(d, XKeysymToKeycode(d, *it), False, 0);
    XFlush(d);
}

// MARK: The menu bar

// The bar's height: what the window holds above the card.
inline int menuBarHeight(::Window window) { return geometryOf(window).height - int(demostack::kCardHeight); }

// Whether a pixel stands out from the bar's background (text). The margin is low enough for text
// drawn with little contrast; the bar's background is one flat colour.
inline bool standsOut(uint32_t pixel, uint32_t background)
{
    for (int shift : { 0, 8, 16 })
        if (std::abs(int((pixel >> shift) & 0xFF) - int((background >> shift) & 0xFF)) > 24) return true;
    return false;
}

// The bar's background: its most common colour.
inline uint32_t mostCommonColour(const Pixels& pixels)
{
    std::map<uint32_t, size_t> counts;
    for (uint32_t pixel : pixels.rgb) ++counts[pixel];
    uint32_t common = 0;
    size_t most = 0;
    for (const auto& [colour, count] : counts)
        if (count > most) most = count, common = colour;
    return common;
}

// The columns of the menu titles the bar shows, left to right (first and last column of each):
// runs of columns with text, split where more than `gap` columns in a row hold none (letters of a
// title lie closer).
inline std::vector<std::pair<int, int>> menuTitleSpans(::Window window, int gap = 8)
{
    const int height = menuBarHeight(window);
    if (height <= 0) return {};
    const Pixels bar = grab(window, 0, 0, geometryOf(window).width, height);
    const uint32_t background = mostCommonColour(bar);
    std::vector<std::pair<int, int>> spans;
    int start = -1, last = -1;
    for (int x = 0; x < bar.width; ++x) {
        bool text = false;
        for (int y = 0; y < bar.height && !text; ++y) text = standsOut(bar.at(x, y), background);
        if (!text) continue;
        if (start >= 0 && x - last > gap) {
            spans.emplace_back(start, last);
            start = -1;
        }
        if (start < 0) start = x;
        last = x;
    }
    if (start >= 0) spans.emplace_back(start, last);
    return spans;
}

// The horizontal middles of the menu titles.
inline std::vector<int> menuTitleCentres(::Window window)
{
    std::vector<int> centres;
    for (const auto& [first, last] : menuTitleSpans(window)) centres.push_back((first + last) / 2);
    return centres;
}

// The mapped override-redirect windows (menus, tooltips) on the screen.
inline std::vector<::Window> popUpWindows()
{
    Display* d = xDisplay();
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    std::vector<::Window> found;
    if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count)) return found;
    for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes attributes;
        if (XGetWindowAttributes(d, children[i], &attributes) && attributes.override_redirect
            && attributes.map_state == IsViewable)
            found.push_back(children[i]);
    }
    if (children) XFree(children);
    return found;
}

// The vertical middles of the items a menu window shows, top to bottom: runs of rows with text,
// split where more than `gap` rows hold none. Separators (runs of a row or two) are left out.
inline std::vector<int> menuItemCentres(::Window popUp, int gap = 3)
{
    constexpr int kMenuBorder = 4;
    // Read off the root window: the menu may go away while it is read, and reading a window that
    // is gone is an X error, while the screen is always there.
    Display* d = xDisplay();
    const Geometry g = geometryOf(popUp);
    int x = 0, y = 0;
    ::Window child = 0;
    if (g.width <= 0 || g.height <= 0 || !XTranslateCoordinates(d, popUp, DefaultRootWindow(d), 0, 0, &x, &y, &child))
        return {};
    const int screenWidth = DisplayWidth(d, DefaultScreen(d)), screenHeight = DisplayHeight(d, DefaultScreen(d));
    if (x < 0 || y < 0 || x + g.width > screenWidth || y + g.height > screenHeight) return {};
    const Pixels menu = grab(DefaultRootWindow(d), x, y, g.width, g.height);
    if (menu.rgb.empty()) return {};
    const uint32_t background = mostCommonColour(menu);
    std::vector<int> centres;
    int start = -1, last = -1;
    auto close = [&] {
        if (start >= 0 && last - start >= 2) centres.push_back((start + last) / 2);
        start = -1;
    };
    for (int y = 0; y < menu.height; ++y) {
        // The window's border is left out; a row of text marks a few columns, a separator or a
        // border line most of them.
        int marked = 0;
        for (int x = kMenuBorder; x < menu.width - kMenuBorder; ++x) marked += standsOut(menu.at(x, y), background);
        const bool text = marked > 0 && marked < menu.width / 2;
        if (!text) continue;
        if (start >= 0 && y - last > gap) close();
        if (start < 0) start = y;
        last = y;
    }
    close();
    return centres;
}

// Chooses an item of the bar's `menu`th menu as a person does with the mouse: a click on its
// title opens it, a click on the item (counted without separators) chooses it. False when the
// bar shows no such title, no menu opened, it shows no such item or it did not close.
inline bool chooseMenuItem(::Window window, size_t menu, size_t item)
{
    const std::vector<int> titles = menuTitleCentres(window);
    if (menu >= titles.size()) return false;
    clickWindowAt(window, titles[menu], menuBarHeight(window) / 2);
    // The menu opens under its title: the menu window is the one holding the point just below it
    // (the toolkit keeps other menu windows about, some of them mapped out of sight).
    Display* d = xDisplay();
    int underX = 0, underY = 0;
    ::Window child = 0;
    XTranslateCoordinates(
        d, window, DefaultRootWindow(d), titles[menu], menuBarHeight(window) + 4, &underX, &underY, &child);
    std::vector<int> items;
    ::Window popUp = 0;
    // Opened once it shows its items.
    quortest::runUntil(
        [&] {
            popUp = 0;
            for (::Window open : popUpWindows()) {
                const Geometry g = geometryOf(open);
                int x = 0, y = 0;
                if (XTranslateCoordinates(d, open, DefaultRootWindow(d), 0, 0, &x, &y, &child) && underX >= x
                    && underX < x + g.width && underY >= y && underY < y + g.height)
                    popUp = open;
            }
            items = popUp ? menuItemCentres(popUp) : std::vector<int>();
            return item < items.size();
        },
        quortest::kGenerousSeconds);
    if (item >= items.size()) return false;
    // Onto the item first, so that the menu highlights it before the press.
    int rootX = 0, rootY = 0;
    XTranslateCoordinates(
        d, popUp, DefaultRootWindow(d), geometryOf(popUp).width / 2, items[item], &rootX, &rootY, &child);
    XTestFakeMotionEvent(d, DefaultScreen(d), rootX, rootY, 0);
    XFlush(d);
    clickWindowAt(popUp, geometryOf(popUp).width / 2, items[item]);
    return quortest::runUntil(
        [&] {
            XWindowAttributes attributes;
            return !XGetWindowAttributes(d, popUp, &attributes) || attributes.map_state != IsViewable;
        },
        quortest::kGenerousSeconds);
}

// Brings the window forward with the keyboard focus, as a taskbar does when the window manager
// kept a new window from taking it; answers whether it is in front.
inline bool bringForward(::Window window)
{
    if (quortest::runUntil([&] { return activeWindow() == window; }, 10)) return true;
    Display* d = xDisplay();
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = 2; // a pager or taskbar, acting for the user
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XFlush(d);
    return quortest::runUntil([&] { return activeWindow() == window; }, quortest::kGenerousSeconds);
}

// Asks the window manager's way to close the window, as its close button does.
inline void closeWindow(::Window window)
{
    Display* d = xDisplay();
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(d, "_NET_CLOSE_WINDOW", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = CurrentTime;
    event.xclient.data.l[1] = 2; // a pager or tool, acting for the user
    XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XFlush(d);
}

// MARK: The yardstick

// Each card of the stack as render_cards draws it, over white; empty when it cannot run.
// `environment` entries replace the inherited ones of the same name.
inline std::vector<Pixels> renderedCards(
    const fs::path& stack, const fs::path& folder, const std::vector<std::string>& environment = {})
{
    const fs::path out = folder / (stack.stem().string() + "-cards");
    Child program;
    if (!program.start({ QUOR_RENDER_CARDS, stack.string(), out.string() }, environment, folder / "render_cards.txt"))
        return {};
    const std::optional<int> status = program.waitExit(120);
    if (status != 0) return {};
    std::vector<Pixels> cards;
    for (size_t i = 0; fs::exists(out / (std::to_string(i) + ".png")); ++i) {
        auto image = plat::Image::createWithFile((out / (std::to_string(i) + ".png")).string());
        if (!image) return {};
        auto bitmap = plat::BitmapContext::create(
            nullptr, image->width(), image->height(), 8, 0, plat::ColorSpace::sRGB(), plat::BitmapInfo::Native);
        const plat::Rect all(0, 0, double(image->width()), double(image->height()));
        bitmap->setRGBFillColor(1, 1, 1, 1);
        bitmap->fillRect(all);
        bitmap->drawImage(all, *image);
        cards.push_back(quortest::pixelsOf(*bitmap));
    }
    return cards;
}

// Writes a form of the demo stack at `path`: make_demo_stack's options, then the path.
inline bool makeDemoStack(std::vector<std::string> options, const fs::path& path, const fs::path& folder)
{
    options.insert(options.begin(), QUOR_MAKE_DEMO_STACK);
    options.push_back(path.string());
    Child tool;
    if (!tool.start(std::move(options), {}, folder / "make_demo_stack.txt")) return false;
    return tool.waitExit(120) == 0 && fs::exists(path);
}

// Writes the demo stack's variant (another first card) at `path`.
inline bool makeVariant(const fs::path& path, const fs::path& folder)
{
    return makeDemoStack({ "--variant" }, path, folder);
}

// MARK: The fixture

// A test with its own window manager and fresh folders for the program it runs.
class PlayFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(folder.path.empty());
        for (const fs::path& p : { tmp(), config(), data(), runtime() }) fs::create_directories(p);
        fs::permissions(runtime(), fs::perms::owner_all, fs::perm_options::replace);
        const std::string problem = windowManager.start();
        ASSERT_TRUE(problem.empty()) << problem;
    }
    void TearDown() override
    {
        // No button or key stays down for the next test.
        Display* d = xDisplay();
        XTestFakeButtonEvent(d, 1, False, 0);
        XFlush(d);
    }

    fs::path tmp() const { return folder.path / "tmp"; }
    // The session's runtime folder, which a desktop session always has: without one, the sound
    // server's client library keeps its runtime files in a folder of the temporary folder.
    fs::path runtime() const { return folder.path / "run"; }
    fs::path config() const { return folder.path / "config"; }
    fs::path data() const { return folder.path / "data"; }
    fs::path output() const { return folder.path / "output.txt"; }

    // Starts the bundle's program with `args`; `mainBundle` set makes the program take that folder
    // as its bundle (its Info.plist, resources and stacks).
    // `extraEnvironment` entries replace those of the same name.
    bool startProgram(Child& child, const std::vector<std::string>& args, const fs::path& mainBundle = {},
        const std::vector<std::string>& extraEnvironment = {})
    {
        std::vector<std::string> command { executablePath().string() };
        command.insert(command.end(), args.begin(), args.end());
        std::vector<std::string> environment {
            "TMPDIR=" + tmp().string(),
            "XDG_RUNTIME_DIR=" + runtime().string(),
            "XDG_CONFIG_HOME=" + config().string(),
            "XDG_DATA_HOME=" + data().string(),
            "XDG_CACHE_HOME=" + (folder.path / "cache").string(),
            "GDK_BACKEND=x11",
            "NO_AT_BRIDGE=1",
            "LSAN_OPTIONS=suppressions=" QUOR_PLAY_LEAK_SUPPRESSIONS,
            "QUOR_MAIN_BUNDLE=" + mainBundle.string(),
        };
        environment.insert(environment.end(), extraEnvironment.begin(), extraEnvironment.end());
        return child.start(command, environment, output());
    }

    // The program's player window (the first of its windows at least the card's size) once it
    // is on the screen.
    ::Window waitForPlayerWindow(Child& child, double seconds = 60)
    {
        ::Window found = 0;
        quortest::runUntil(
            [&] {
                for (::Window w : windowsOf(child.pid())) {
                    const Geometry g = geometryOf(w);
                    if (g.width >= int(demostack::kCardWidth) && g.height >= int(demostack::kCardHeight)) found = w;
                }
                return found != 0 || child.waitExit(0).has_value();
            },
            seconds);
        return found;
    }

    // Waits until the window's card area shows `card`; answers the last difference seen.
    int waitForCard(::Window window, const Pixels& card, double seconds = 15)
    {
        int difference = 256;
        quortest::runUntil(
            [&] {
                difference = quortest::largestDifference(cardShown(window), card);
                return difference <= kTolerance;
            },
            seconds);
        return difference;
    }

    testsupport::TemporaryFolder folder { "quor-play" };
    quortest::WindowManagerProcess windowManager;
};

} // namespace playtest
