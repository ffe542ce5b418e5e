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
#include <fcntl.h>
#include <filesystem>
#include <fstream>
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

// The managed windows of process `pid`, in the window manager's order of mapping.
inline std::vector<::Window> windowsOf(pid_t pid)
{
    Display* d = xDisplay();
    XSync(d, False);
    std::vector<::Window> found;
    for (unsigned long window : windowListProperty(DefaultRootWindow(d), "_NET_CLIENT_LIST")) {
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

inline CardArea cardAreaOf(::Window window)
{
    const Geometry g = geometryOf(window);
    return { (g.width - int(demostack::kCardWidth)) / 2, g.height - int(demostack::kCardHeight) };
}

inline Pixels cardShown(::Window window)
{
    const CardArea area = cardAreaOf(window);
    return grab(window, area.x, area.y, int(demostack::kCardWidth), int(demostack::kCardHeight));
}

// A left click at a point of the card.
inline void clickCard(::Window window, double x, double y)
{
    Display* d = xDisplay();
    const CardArea area = cardAreaOf(window);
    int rootX = 0, rootY = 0;
    ::Window child = 0;
    XTranslateCoordinates(d, window, DefaultRootWindow(d), area.x + int(x), area.y + int(y), &rootX, &rootY, &child);
    XTestFakeMotionEvent(d, DefaultScreen(d), rootX, rootY, 0);
    XTestFakeButtonEvent(d, 1, True, 0);
    XTestFakeButtonEvent(d, 1, False, 0);
    XFlush(d);
}

inline void typeKey(KeySym key)
{
    Display* d = xDisplay();
    const KeyCode code = XKeysymToKeycode(d, key);
    XTestFakeKeyEvent(d, code, True, 0);
    XTestFakeKeyEvent(d, code, False, 0);
    XFlush(d);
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
inline std::vector<Pixels> renderedCards(const fs::path& stack, const fs::path& folder)
{
    const fs::path out = folder / (stack.stem().string() + "-cards");
    Child program;
    if (!program.start({ QUOR_RENDER_CARDS, stack.string(), out.string() }, {}, folder / "render_cards.txt")) return {};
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

// Writes the demo stack's variant (another first card) at `path`.
inline bool makeVariant(const fs::path& path, const fs::path& folder)
{
    Child tool;
    if (!tool.start({ QUOR_MAKE_DEMO_STACK, "--variant", path.string() }, {}, folder / "make_demo_stack.txt"))
        return false;
    return tool.waitExit(120) == 0 && fs::exists(path);
}

// MARK: The fixture

// A test with its own window manager and fresh folders for the program it runs.
class PlayFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(folder.path.empty());
        for (const fs::path& p : { tmp(), config(), data() }) fs::create_directories(p);
        const std::string problem = windowManager.start();
        if (!problem.empty()) GTEST_SKIP() << problem;
    }
    void TearDown() override
    {
        // No button or key stays down for the next test.
        Display* d = xDisplay();
        XTestFakeButtonEvent(d, 1, False, 0);
        XFlush(d);
    }

    fs::path tmp() const { return folder.path / "tmp"; }
    fs::path config() const { return folder.path / "config"; }
    fs::path data() const { return folder.path / "data"; }
    fs::path output() const { return folder.path / "output.txt"; }

    // Starts the bundle's program with `args`; `mainBundle` set makes the program take that folder
    // as its bundle (its Info.plist, resources and stacks).
    bool startProgram(Child& child, const std::vector<std::string>& args, const fs::path& mainBundle = {})
    {
        std::vector<std::string> command { executablePath().string() };
        command.insert(command.end(), args.begin(), args.end());
        std::vector<std::string> environment {
            "TMPDIR=" + tmp().string(),
            "XDG_CONFIG_HOME=" + config().string(),
            "XDG_DATA_HOME=" + data().string(),
            "XDG_CACHE_HOME=" + (folder.path / "cache").string(),
            "GDK_BACKEND=x11",
            "NO_AT_BRIDGE=1",
            "LSAN_OPTIONS=suppressions=" QUOR_PLAY_LEAK_SUPPRESSIONS,
            "QUOR_MAIN_BUNDLE=" + mainBundle.string(),
        };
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
