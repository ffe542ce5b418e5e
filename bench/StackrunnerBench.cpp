// The built Stackrunner bundle as a user meets it, against drawing the same cards off screen:
//
// - BM_LaunchToCard1OnScreen: from starting the program (bare: its demonstration stack) until the
//   X server shows card 1 in its window, pixel for pixel as render_cards draws it; against
//   BM_Card1InFreshProcess: a fresh process (this program, `--card1 <stack> <png>`) that opens the
//   stack and writes card 1 as a PNG file, as render_cards does. Goal: at most 2×.
// - BM_RightArrowToCard2OnScreen: a Right arrow key (XTest) until the window shows card 2; against
//   BM_DrawCard2OffScreen: card 2 drawn in this process through its player renderer into a bitmap,
//   from a renderer made for the run (nothing cached). Goal: at most 1.5×.
// Peak memory: the program's own (VmHWM, read while it runs) and this process's.
//
// Equal work first: the window must show card 1 and, after Right, card 2 exactly as the off-screen
// drawing does (at most 2 per channel), else nothing is timed. Run it in a release build (with
// QUOR_TESTS and QUOR_BENCH on) under xvfb-run; it starts an xfwm4 (compositor off) of its own:
//   xvfb-run -a -s "-screen 0 1280x1024x24" build/bench/stackrunner_bench
#include "bench/RatioReporter.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXStack.h"
#include "platform/runtime/AutoreleasePool.h"
#include "stackrunner/tools/DemoStackLayout.h"
#include "tests/support/CardRendering.h"
#include "tests/support/SpawnProgram.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kTolerance = 2, kRepetitions = 11;
constexpr int kCardWidth = int(demostack::kCardWidth), kCardHeight = int(demostack::kCardHeight);

const fs::path kBundle = QUOR_STACKRUNNER_BUNDLE;
Display* gDisplay = nullptr;
fs::path gFolder;
std::string gSelf;

// Pixels as 0xRRGGBB, rows from the top.
using Pixels = std::vector<uint32_t>;

int largestDifference(const Pixels& a, const Pixels& b)
{
    if (a.size() != b.size()) return 256;
    int worst = 0;
    for (size_t i = 0; i < a.size(); ++i)
        for (int shift : { 0, 8, 16 })
            worst = std::max(worst, std::abs(int((a[i] >> shift) & 0xFF) - int((b[i] >> shift) & 0xFF)));
    return worst;
}

// A bitmap of the card drawn over white (the window shows white where a card is transparent).
Pixels pixelsOverWhite(plat::BitmapContext* bitmap)
{
    Pixels out;
    if (!bitmap) return out;
    for (size_t y = 0; y < bitmap->height(); ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(
            static_cast<const uint8_t*>(bitmap->data()) + y * bitmap->bytesPerRow());
        for (size_t x = 0; x < bitmap->width(); ++x) {
            const uint32_t p = row[x], a = p >> 24;
            uint32_t rgb = 0;
            for (int shift : { 0, 8, 16 }) rgb |= std::min<uint32_t>(255, ((p >> shift) & 0xFF) + 255 - a) << shift;
            out.push_back(rgb);
        }
    }
    return out;
}

// MARK: Child processes

// Starts a program; its output goes to `output` (nowhere when empty).
pid_t spawn(
    std::vector<std::string> args, const std::vector<std::string>& extraEnvironment, const std::string& output = {})
{
    return testsupport::spawnProgram(std::move(args), extraEnvironment, output);
}

// The exit status once the child ended within `seconds`; nothing (and the child killed) else.
std::optional<int> waitExit(pid_t pid, double seconds)
{
    const int fd = int(syscall(SYS_pidfd_open, pid, 0));
    pollfd p { fd, POLLIN, 0 };
    const bool ended = fd >= 0 && poll(&p, 1, int(seconds * 1000)) > 0;
    if (fd >= 0) close(fd);
    if (!ended) kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!ended || !WIFEXITED(status)) return std::nullopt;
    return WEXITSTATUS(status);
}

long peakResidentKiBOf(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

// MARK: The X server

std::vector<unsigned long> longsProperty(Window window, const char* name)
{
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> values;
    if (XGetWindowProperty(gDisplay, window, XInternAtom(gDisplay, name, False), 0, 1024, False, AnyPropertyType, &type,
            &format, &count, &after, &data)
            == Success
        && data && format == 32)
        values.assign(reinterpret_cast<unsigned long*>(data), reinterpret_cast<unsigned long*>(data) + count);
    if (data) XFree(data);
    return values;
}

// Waits for the server's next word (or 2 ms); the X connection wakes the wait.
void waitALittle()
{
    pollfd p { ConnectionNumber(gDisplay), POLLIN, 0 };
    poll(&p, 1, 2);
    while (XPending(gDisplay)) {
        XEvent ignored;
        XNextEvent(gDisplay, &ignored);
    }
}

bool until(const std::function<bool()>& done, double seconds)
{
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (Clock::now() > deadline) return false;
        waitALittle();
    }
    return true;
}

// xfwm4 (compositor off) for the player's window; up once it owns the manager selection.
pid_t startWindowManager()
{
    const pid_t pid = spawn({ "/usr/bin/xfwm4", "--compositor=off" }, {});
    if (!pid) return 0;
    const Atom selection = XInternAtom(gDisplay, ("WM_S" + std::to_string(DefaultScreen(gDisplay))).c_str(), False);
    if (!until([&] { return XGetSelectionOwner(gDisplay, selection) != 0; }, 30)) return 0;
    return pid;
}

Window playerWindowOf(pid_t pid)
{
    XSync(gDisplay, False);
    for (unsigned long window : longsProperty(DefaultRootWindow(gDisplay), "_NET_CLIENT_LIST")) {
        const auto owner = longsProperty(window, "_NET_WM_PID");
        XWindowAttributes attributes;
        if (!owner.empty() && pid_t(owner[0]) == pid && XGetWindowAttributes(gDisplay, window, &attributes)
            && attributes.width >= kCardWidth && attributes.height >= kCardHeight && attributes.map_state == IsViewable)
            return window;
    }
    return 0;
}

// The card area of the player window (the bottom of its content, under the menu bar).
Pixels cardShown(Window window)
{
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(gDisplay, window, &attributes)) return {};
    XImage* image = XGetImage(gDisplay, window, (attributes.width - kCardWidth) / 2, attributes.height - kCardHeight,
        kCardWidth, kCardHeight, AllPlanes, ZPixmap);
    if (!image) return {};
    Pixels out;
    out.reserve(size_t(kCardWidth) * kCardHeight);
    for (int y = 0; y < kCardHeight; ++y)
        for (int x = 0; x < kCardWidth; ++x) out.push_back(uint32_t(XGetPixel(image, x, y)) & 0xFFFFFF);
    XDestroyImage(image);
    return out;
}

void closeWindow(Window window)
{
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(gDisplay, "_NET_CLOSE_WINDOW", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = CurrentTime;
    event.xclient.data.l[1] = 2;
    XSendEvent(gDisplay, DefaultRootWindow(gDisplay), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XFlush(gDisplay);
}

void typeKey(KeySym key)
{
    const KeyCode code = XKeysymToKeycode(gDisplay, key);
    XTestFakeKeyEvent(gDisplay, code, True, 0);
    XTestFakeKeyEvent(gDisplay, code, False, 0);
    XFlush(gDisplay);
}

// MARK: The program

struct Running {
    pid_t pid = 0;
    Window window = 0;
    double launchMs = 0;
    fs::path folder; // its temporary folder and output
};

// Each run of the program has a temporary folder of its own (two run at once: the one kept for
// the keys and the one launched).
std::vector<std::string> programEnvironment(const fs::path& folder)
{
    return { "TMPDIR=" + folder.string(), "XDG_CONFIG_HOME=" + (gFolder / "config").string(),
        "XDG_DATA_HOME=" + (gFolder / "data").string(), "GDK_BACKEND=x11", "NO_AT_BRIDGE=1" };
}

// Starts the program and waits until its window shows `card`; pid 0 when that does not happen.
Running launch(const Pixels& card)
{
    static int launches = 0;
    Running run;
    run.folder = gFolder / ("run" + std::to_string(++launches));
    fs::create_directories(run.folder / "tmp");
    const auto start = Clock::now();
    run.pid = spawn({ (kBundle / "Contents/MacOS/Stackrunner").string() }, programEnvironment(run.folder / "tmp"),
        (run.folder / "output.txt").string());
    if (!run.pid) return {};
    const bool shown = until(
        [&] {
            if (!run.window) run.window = playerWindowOf(run.pid);
            return run.window && largestDifference(cardShown(run.window), card) <= kTolerance;
        },
        60);
    run.launchMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (!shown) {
        if (run.window)
            std::fprintf(stderr, "the window's card area differs from the card by up to %d per channel\n",
                largestDifference(cardShown(run.window), card));
        else
            std::fprintf(stderr, "no window of the program showed\n");
        std::ifstream in(run.folder / "output.txt");
        std::fprintf(stderr, "the program said:\n%s\n",
            std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()).c_str());
        kill(run.pid, SIGKILL);
        waitpid(run.pid, nullptr, 0);
        return {};
    }
    return run;
}

bool quit(Running& run)
{
    closeWindow(run.window);
    const std::optional<int> status = waitExit(run.pid, 10);
    if (status != 0) {
        std::ifstream in(run.folder / "output.txt");
        const std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::fprintf(stderr, "the program %s; it said:\n%s\n",
            status ? ("ended with status " + std::to_string(*status)).c_str() : "did not end within 10 s of closing",
            said.c_str());
    }
    std::error_code ignored;
    fs::remove_all(run.folder, ignored);
    return status == 0;
}

// MARK: Benchmarks

struct Cards {
    plat::Ref<KXDocumentStoring> document;
    Pixels card1, card2;
    long programPeakKiB = 0;
};
Cards* gCards = nullptr;
bool gFailed = false;

void BM_LaunchToCard1OnScreen(benchmark::State& state)
{
    for (auto _ : state) {
        Running run = launch(gCards->card1);
        if (!run.pid) {
            state.SkipWithError("the program did not show card 1");
            gFailed = true;
            return;
        }
        state.SetIterationTime(run.launchMs / 1000);
        gCards->programPeakKiB = std::max(gCards->programPeakKiB, peakResidentKiBOf(run.pid));
        if (!quit(run)) {
            state.SkipWithError("the program did not end cleanly");
            gFailed = true;
            return;
        }
    }
}

void BM_Card1InFreshProcess(benchmark::State& state)
{
    const std::string png = (gFolder / "card1.png").string();
    for (auto _ : state) {
        const pid_t pid = spawn({ gSelf, "--card1", (kBundle / "Contents/Stack/Demo.stack").string(), png }, {});
        if (!pid || waitExit(pid, 60) != 0) {
            state.SkipWithError("the fresh process did not write card 1");
            gFailed = true;
            return;
        }
    }
}

Running* gRunning = nullptr;

void BM_RightArrowToCard2OnScreen(benchmark::State& state)
{
    Running& run = *gRunning;
    for (auto _ : state) {
        const auto start = Clock::now();
        typeKey(XK_Right);
        const bool shown
            = until([&] { return largestDifference(cardShown(run.window), gCards->card2) <= kTolerance; }, 30);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        // Back to card 1, untimed.
        typeKey(XK_Left);
        if (!shown
            || !until([&] { return largestDifference(cardShown(run.window), gCards->card1) <= kTolerance; }, 30)) {
            state.SkipWithError("the window did not show card 2 and back");
            gFailed = true;
            return;
        }
    }
}

void BM_DrawCard2OffScreen(benchmark::State& state)
{
    auto* card = plat::objectCast<KXCard>(gCards->document->stack()->quorChildAtIndex(1));
    for (auto _ : state) {
        plat::AutoreleasePool pool;
        testsupport::CardRendering rendering(card);
        plat::Ref<plat::BitmapContext> drawn = rendering.draw();
        benchmark::DoNotOptimize(drawn.get());
    }
}

// `--card1 STACK PNG`: the yardstick's fresh process.
int writeCard1(const char* stack, const char* png)
{
    plat::AutoreleasePool pool;
    plat::Error error;
    auto document = testsupport::openStackDocument(stack, &error);
    auto* card = document ? plat::objectCast<KXCard>(document->stack()->quorChildAtIndex(0)) : nullptr;
    plat::Ref<plat::BitmapContext> drawn = card ? testsupport::CardRendering(card).draw() : nullptr;
    const bool written = drawn && testsupport::writePNG(drawn.get(), png);
    if (document) document->close();
    return written ? 0 : 1;
}

int run(int argc, char** argv)
{
    const fs::path stack = kBundle / "Contents/Stack/Demo.stack";
    Cards cards;
    plat::Error error;
    cards.document = testsupport::openStackDocument(stack, &error);
    if (!cards.document || cards.document->stack()->quorCount() < 2) {
        std::fprintf(stderr, "the demonstration stack cannot be opened: %s\n", error.description().c_str());
        return 1;
    }
    for (size_t i : { 0, 1 }) {
        auto* card = plat::objectCast<KXCard>(cards.document->stack()->quorChildAtIndex(i));
        plat::Ref<plat::BitmapContext> drawn = testsupport::CardRendering(card).draw();
        (i == 0 ? cards.card1 : cards.card2) = pixelsOverWhite(drawn.get());
    }
    gCards = &cards;

    // Equal work: the fresh process's file and the window both show card 1 as drawn here.
    const std::string png = (gFolder / "card1.png").string();
    const pid_t yardstick = spawn({ gSelf, "--card1", stack.string(), png }, {});
    auto image = yardstick && waitExit(yardstick, 60) == 0 ? plat::Image::createWithFile(png) : nullptr;
    auto written = image ? plat::BitmapContext::create(nullptr, image->width(), image->height(), 8, 0,
                       plat::ColorSpace::sRGB(), plat::BitmapInfo::Native)
                         : nullptr;
    if (written) written->drawImage(plat::Rect(0, 0, double(image->width()), double(image->height())), *image);
    if (!written || largestDifference(pixelsOverWhite(written.get()), cards.card1) > kTolerance) {
        std::fprintf(stderr, "equal work check failed: the fresh process's card 1 differs: not timed\n");
        return 1;
    }
    Running running = launch(cards.card1);
    if (!running.pid) {
        std::fprintf(stderr, "equal work check failed: the program's window never showed card 1: not timed\n");
        return 1;
    }
    gRunning = &running;
    std::printf("equal work: the window shows card 1 as drawn off screen (first launch %.0f ms)\n", running.launchMs);

    benchmark::RegisterBenchmark("BM_LaunchToCard1OnScreen", BM_LaunchToCard1OnScreen)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(1);
    benchmark::RegisterBenchmark("BM_Card1InFreshProcess", BM_Card1InFreshProcess)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
    benchmark::RegisterBenchmark("BM_RightArrowToCard2OnScreen", BM_RightArrowToCard2OnScreen)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(1);
    benchmark::RegisterBenchmark("BM_DrawCard2OffScreen", BM_DrawCard2OffScreen)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
    bench::RatioReporter reporter;
    // Not interleaved: the launches must not land while the kept program is between keys.
    const bool ran = bench::runRepeated(argc, argv, reporter, kRepetitions, false);
    const long keptPeakKiB = peakResidentKiBOf(running.pid);
    quit(running);
    if (ran && !gFailed) {
        using Pair = std::tuple<const char*, const char*, double>;
        for (auto [ours, yardstick, goal] : { Pair { "BM_LaunchToCard1OnScreen", "BM_Card1InFreshProcess", 2.0 },
                 Pair { "BM_RightArrowToCard2OnScreen", "BM_DrawCard2OffScreen", 1.5 } }) {
            const double a = reporter.time(ours), b = reporter.time(yardstick);
            if (a > 0 && b > 0)
                std::printf("%s / %s: %.2f (goal: at most %.1f); medians %.1f ms against %.1f ms\n", ours, yardstick,
                    a / b, goal, a, b);
        }
    }
    std::printf("peak resident set: the program %ld KiB (%ld KiB after the key runs), this process %ld KiB\n",
        cards.programPeakKiB, keptPeakKiB, bench::peakResidentKiB());
    cards.document->close();
    return ran && !gFailed ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--card1") == 0) return writeCard1(argv[2], argv[3]);
    gSelf = fs::canonical("/proc/self/exe").string();
    gDisplay = XOpenDisplay(nullptr);
    if (!gDisplay) {
        std::fprintf(stderr, "no display: run the Stackrunner benchmark under xvfb-run\n");
        return 1;
    }
    char pattern[] = "/tmp/quorvane-stackrunner-bench-XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    gFolder = pattern;
    for (const char* sub : { "config", "data" }) fs::create_directories(gFolder / sub);
    const pid_t windowManager = startWindowManager();
    int result = 1;
    if (!windowManager)
        std::fprintf(stderr, "xfwm4 could not be started\n");
    else
        result = run(argc, argv);
    if (windowManager) {
        kill(windowManager, SIGTERM);
        waitExit(windowManager, 10);
    }
    std::error_code ignored;
    fs::remove_all(gFolder, ignored);
    XCloseDisplay(gDisplay);
    return result;
}
