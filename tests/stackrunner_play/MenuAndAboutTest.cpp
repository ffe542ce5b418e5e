// The built program's menu bar and about window as a user meets them. The bar's titles read
// against the bar (WCAG contrast of at least 4.5:1 on a screenshot). The first menu's "About"
// item shows a window titled after the program, without a menu bar of its own, whose first pane
// shows the name, version and link, and whose other panes hold what the bundle gives (the built bundle: credits, no
// authors; a bundle with authors only: those in their own colour, no credits button); Escape, Command-W (Super-W) and
// the close button close it and the program goes on playing. Without a window manager the same window takes the
// keyboard, Escape and Super-W close it, and the keyboard goes back to the player window.
#include "PlayTestSupport.h"
#include "deckcore/app/KXAboutBoxLayout.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>

namespace {

using namespace playtest;

// WCAG 2 relative luminance of an sRGB colour (0xRRGGBB).
double luminance(uint32_t rgb)
{
    auto linear = [](uint32_t channel) {
        const double c = double(channel & 0xFF) / 255;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(rgb >> 16) + 0.7152 * linear(rgb >> 8) + 0.0722 * linear(rgb);
}

double contrast(uint32_t a, uint32_t b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

uint32_t commonestColour(const Pixels& pixels)
{
    std::map<uint32_t, size_t> counts;
    for (uint32_t p : pixels.rgb) ++counts[p];
    return std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) { return a.second < b.second; })->first;
}

// Text lines in a picture: runs of rows holding a pixel that stands out from the background
// (a contrast of at least 3:1).
int inkLines(const Pixels& pixels, uint32_t background)
{
    int lines = 0;
    bool inLine = false;
    for (int y = 0; y < pixels.height; ++y) {
        bool ink = false;
        for (int x = 0; x < pixels.width && !ink; ++x) ink = contrast(pixels.at(x, y), background) >= 3;
        if (ink && !inLine) ++lines;
        inLine = ink;
    }
    return lines;
}

bool isRed(uint32_t rgb) { return (rgb >> 16 & 0xFF) > 160 && (rgb >> 8 & 0xFF) < 90 && (rgb & 0xFF) < 90; }

// The X window of a toplevel (the root's child that holds `window`).
::Window topLevelOf(::Window window)
{
    Display* d = xDisplay();
    const ::Window rootWindow = DefaultRootWindow(d);
    while (window && window != rootWindow) {
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(d, window, &root, &parent, &children, &count)) return 0;
        if (children) XFree(children);
        if (parent == rootWindow) return window;
        window = parent;
    }
    return 0;
}

// The root's children on the screen: without a window manager our toplevels themselves; pop-up
// menus (override-redirect) either way.
std::vector<::Window> shownRootChildren(bool overrideRedirect, pid_t pid = 0)
{
    Display* d = xDisplay();
    XSync(d, False);
    std::vector<::Window> found;
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count)) return found;
    for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(d, children[i], &attributes) || attributes.map_state != IsViewable) continue;
        if (bool(attributes.override_redirect) != overrideRedirect) continue;
        if (pid) {
            const auto owner = windowListProperty(children[i], "_NET_WM_PID");
            if (owner.empty() || pid_t(owner[0]) != pid) continue;
        }
        found.push_back(children[i]);
    }
    if (children) XFree(children);
    return found;
}

struct RootRect {
    int x = 0, y = 0, width = 0, height = 0;
    bool contains(int px, int py) const { return px >= x && py >= y && px < x + width && py < y + height; }
};

RootRect rootRectOf(::Window window)
{
    Display* d = xDisplay();
    int x = 0, y = 0;
    ::Window child = 0;
    XTranslateCoordinates(d, window, DefaultRootWindow(d), 0, 0, &x, &y, &child);
    const Geometry g = geometryOf(window);
    return { x, y, g.width, g.height };
}

void movePointerTo(int rootX, int rootY)
{
    Display* d = xDisplay();
    XTestFakeMotionEvent(d, DefaultScreen(d), rootX, rootY, 0);
    XFlush(d);
}

// A left click at a point of the window (from its top left).
void clickAt(::Window window, int x, int y)
{
    const RootRect r = rootRectOf(window);
    Display* d = xDisplay();
    movePointerTo(r.x + x, r.y + y);
    XTestFakeButtonEvent(d, 1, True, 0);
    XTestFakeButtonEvent(d, 1, False, 0);
    XFlush(d);
}

// Command-`key`: Command is the Super key.
void typeWithCommand(KeySym key)
{
    Display* d = xDisplay();
    const KeyCode super = XKeysymToKeycode(d, XK_Super_L), code = XKeysymToKeycode(d, key);
    XTestFakeKeyEvent(d, super, True, 0);
    XTestFakeKeyEvent(d, code, True, 0);
    XTestFakeKeyEvent(d, code, False, 0);
    XTestFakeKeyEvent(d, super, False, 0);
    XFlush(d);
}

// What a window manager sends for its close button, sent by hand where none runs.
void sendDeleteWindow(::Window window)
{
    Display* d = xDisplay();
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(d, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, window, False, NoEventMask, &event);
    XFlush(d);
}

::Window focusedTopLevel()
{
    ::Window focus = 0;
    int revert = 0;
    XGetInputFocus(xDisplay(), &focus, &revert);
    return focus > PointerRoot ? topLevelOf(focus) : 0;
}

// The about window's parts, from its top left.
struct PixelRect {
    int x, y, width, height;
};

PixelRect paneButtonRect(int place)
{
    using namespace aboutbox;
    return { int(kButtonLeft + place * kButtonStep), int(kWindowHeight - kButtonBottom - kButtonHeight),
        int(kButtonWidth), int(kButtonHeight) };
}

PixelRect paneTextRect()
{
    using namespace aboutbox;
    return { int(kTextLeft), int(kWindowHeight - kTextBottom - kTextHeight), int(kTextWidth), int(kTextHeight) };
}

Pixels grabRect(::Window window, const PixelRect& r) { return grab(window, r.x, r.y, r.width, r.height); }

class MenuAndAboutPlay : public PlayFixture {
protected:
    // The height of the player window's menu bar: the card fills the content below it.
    static int barHeightOf(::Window player) { return geometryOf(player).height - int(demostack::kCardHeight); }

    // The bar's commonest colour, the strongest contrast of a pixel against it, and how many
    // pixels stand out from it (1.5:1 or more).
    static void readBar(::Window player, uint32_t& background, double& strongest, size_t& inkPixels)
    {
        const Pixels bar = grab(player, 0, 0, geometryOf(player).width, barHeightOf(player));
        strongest = 1;
        inkPixels = 0;
        if (bar.rgb.empty()) return;
        background = commonestColour(bar);
        for (uint32_t p : bar.rgb) {
            const double c = contrast(p, background);
            strongest = std::max(strongest, c);
            if (c >= 1.5) ++inkPixels;
        }
    }

    // Opens the first menu of the player window's bar, once the bar shows its titles, and
    // chooses its first item ("About ...").
    void chooseAboutItem(::Window player)
    {
        quortest::runUntil(
            [&] {
                uint32_t background = 0;
                double strongest = 1;
                size_t inkPixels = 0;
                readBar(player, background, strongest, inkPixels);
                return inkPixels >= 100;
            },
            quortest::kGenerousSeconds);
        const std::vector<::Window> before = shownRootChildren(true);
        clickAt(player, 20, barHeightOf(player) / 2);
        ::Window menu = 0;
        quortest::runUntil(
            [&] {
                for (::Window w : shownRootChildren(true))
                    if (std::find(before.begin(), before.end(), w) == before.end()) menu = w;
                return menu != 0;
            },
            quortest::kGenerousSeconds);
        ASSERT_NE(menu, 0u) << "the first menu did not open";
        // The first item lies at the top of the menu, below the menu's own padding.
        clickAt(menu, 30, 16);
    }

    // Waits for the about window among the program's windows (`find` lists them); answers it once
    // it has the keyboard.
    static ::Window waitForAbout(::Window player, const std::function<std::vector<::Window>()>& find)
    {
        ::Window about = 0;
        quortest::runUntil(
            [&] {
                for (::Window w : find())
                    if (w != player) about = w;
                return about != 0 && focusedTopLevel() == topLevelOf(about);
            },
            quortest::kGenerousSeconds);
        return about;
    }

    // Expects the about window as the program shows it: titled, exactly the window's content
    // (no menu bar above it), two pane buttons (the first pane's and the one pane with text) and
    // no third, the first pane filled; the second button's pane shows text (red text where `red`).
    void expectAboutWindow(::Window about, bool red)
    {
        EXPECT_EQ(textProperty(about, "_NET_WM_NAME"), "About Stackrunner");
        const Geometry g = geometryOf(about);
        EXPECT_EQ(g.width, int(aboutbox::kWindowWidth));
        EXPECT_EQ(g.height, int(aboutbox::kWindowHeight)) << "the window carries a menu bar";

        Pixels all;
        quortest::runUntil(
            [&] {
                all = grab(about, 0, 0, g.width, g.height);
                return !all.rgb.empty() && inkLines(grabRect(about, paneButtonRect(0)), commonestColour(all)) > 0;
            },
            quortest::kGenerousSeconds);
        ASSERT_FALSE(all.rgb.empty());
        const uint32_t background = commonestColour(all);
        EXPECT_GT(inkLines(grabRect(about, paneButtonRect(1)), background), 0) << "no second pane button";
        EXPECT_EQ(inkLines(grabRect(about, paneButtonRect(2)), background), 0) << "a button for a pane without text";
        // The first pane: the name, the version line and the link (the bundle gives no copyright).
        const int paneTop = int(aboutbox::kWindowHeight - aboutbox::kPaneHeight);
        EXPECT_GE(inkLines(grab(about, 0, paneTop, g.width, g.height - paneTop), background), 3)
            << "the first pane lacks its name, version or link";

        const PixelRect button = paneButtonRect(1);
        clickAt(about, button.x + button.width / 2, button.y + button.height / 2);
        int lines = 0;
        size_t redPixels = 0;
        quortest::runUntil(
            [&] {
                const Pixels text = grabRect(about, paneTextRect());
                lines = inkLines(text, background);
                redPixels = size_t(std::count_if(text.rgb.begin(), text.rgb.end(), isRed));
                return lines >= 2 && (!red || redPixels > 20);
            },
            quortest::kGenerousSeconds);
        EXPECT_GE(lines, 2) << "the pane shows no text";
        if (red) {
            EXPECT_GT(redPixels, 20u) << "the pane does not show the bundle's text";
        }
    }

    // The about window has closed: not on the screen (`find` lists what is) and the program goes on.
    void expectClosed(
        Child& program, ::Window about, const std::function<std::vector<::Window>()>& find, const char* how)
    {
        const bool gone = quortest::runUntil(
            [&] {
                const auto shown = find();
                return std::find(shown.begin(), shown.end(), about) == shown.end();
            },
            quortest::kGenerousSeconds);
        EXPECT_TRUE(gone) << how << " did not close the about window";
        EXPECT_FALSE(program.waitExit(0).has_value()) << how << " ended the program";
    }

    // A bundle like the built one whose resources have authors (in red) and no credits.
    fs::path bundleWithAuthorsOnly()
    {
        const fs::path bundle = folder.path / "Authors.app", contents = bundle / "Contents";
        const fs::path built = bundlePath() / "Contents";
        fs::create_directories(contents / "Resources/en.lproj");
        fs::copy_file(built / "Info.plist", contents / "Info.plist");
        fs::create_directory_symlink(built / "Stack", contents / "Stack");
        for (const auto& entry : fs::directory_iterator(built / "Resources"))
            if (entry.path().filename() != "en.lproj")
                fs::create_symlink(entry.path(), contents / "Resources" / entry.path().filename());
        for (const auto& entry : fs::directory_iterator(built / "Resources/en.lproj"))
            if (entry.path().filename() != "Credits.rtf")
                fs::create_symlink(entry.path(), contents / "Resources/en.lproj" / entry.path().filename());
        std::ofstream(contents / "Resources/en.lproj/Authors.rtf")
            << "{\\rtf1\\ansi{\\fonttbl\\f0\\fswiss Helvetica;}{\\colortbl;\\red230\\green0\\blue0;}"
               "\\f0\\fs28\\cf1 Written by Ada Lovelace\\par and Charles Babbage}";
        return bundle;
    }
};

TEST_F(MenuAndAboutPlay, TheMenuBarsTitlesStandOutFromTheBarAsTheThemeDrawsIt)
{
    Child program;
    ASSERT_TRUE(startProgram(program, {}));
    const ::Window player = waitForPlayerWindow(program);
    ASSERT_NE(player, 0u) << "no player window; the program said:\n" << readFile(output());
    // An inactive window's titles are drawn dimmed by some themes: read the bar in front.
    EXPECT_TRUE(quortest::runUntil([&] { return activeWindow() == player; }, quortest::kGenerousSeconds));
    ASSERT_GE(barHeightOf(player), 16) << "no menu bar";

    // The bar's background is its commonest colour; its text the pixels that stand out from it,
    // the strongest of which (the glyphs' cores, past their smoothed edges) give the contrast.
    uint32_t background = 0;
    double strongest = 1;
    size_t inkPixels = 0;
    quortest::runUntil(
        [&] {
            readBar(player, background, strongest, inkPixels);
            return inkPixels >= 100 && strongest >= 4.5;
        },
        quortest::kGenerousSeconds);
    EXPECT_GE(inkPixels, 100u) << "the bar shows no titles";
    EXPECT_GE(strongest, 4.5) << std::hex << "titles over background 0x" << background;

    closeWindow(player);
    EXPECT_EQ(program.waitExit(kEndSeconds), std::optional<int>(0)) << readFile(output());
    EXPECT_FALSE(hasSanitizerReport(readFile(output()))) << readFile(output());
}

TEST_F(MenuAndAboutPlay, AboutShowsTheBundlesCreditsWithoutABarAndClosesByEscapeCommandWAndItsCloseButton)
{
    Child program;
    ASSERT_TRUE(startProgram(program, {}));
    const ::Window player = waitForPlayerWindow(program);
    ASSERT_NE(player, 0u) << "no player window; the program said:\n" << readFile(output());
    ASSERT_TRUE(quortest::runUntil([&] { return activeWindow() == player; }, quortest::kGenerousSeconds));
    const auto managed = [&] { return windowsOf(program.pid()); };

    chooseAboutItem(player);
    ::Window about = waitForAbout(player, managed);
    ASSERT_NE(about, 0u) << "no about window; the program said:\n" << readFile(output());
    // The built bundle has credits and no authors: the credits' button takes the second place.
    expectAboutWindow(about, false);

    const struct {
        const char* how;
        std::function<void(::Window)> close;
    } ways[] = {
        { "Escape", [](::Window) { typeKey(XK_Escape); } },
        { "Command-W", [](::Window) { typeWithCommand(XK_w); } },
        { "the close button", [](::Window w) { closeWindow(w); } },
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.how);
        if (&way != &ways[0]) {
            chooseAboutItem(player);
            about = waitForAbout(player, managed);
            ASSERT_NE(about, 0u) << "the about window did not come back";
        }
        way.close(about);
        expectClosed(program, about, managed, way.how);
        EXPECT_TRUE(quortest::runUntil([&] { return activeWindow() == player; }, quortest::kGenerousSeconds))
            << "the player window is not in front again";
    }

    closeWindow(player);
    EXPECT_EQ(program.waitExit(kEndSeconds), std::optional<int>(0)) << readFile(output());
    EXPECT_FALSE(hasSanitizerReport(readFile(output()))) << readFile(output());
}

TEST_F(MenuAndAboutPlay, WithoutAWindowManagerAboutClosesByEscapeAndCommandWAndHandsTheKeyboardBack)
{
    windowManager.stop();
    // What the X server starts with: the keyboard goes to the window under the pointer.
    XSetInputFocus(xDisplay(), PointerRoot, RevertToPointerRoot, CurrentTime);
    const std::vector<Pixels> cards = renderedCards(demoStackPath(), folder.path);
    ASSERT_EQ(cards.size(), demostack::kCardCount);

    Child program;
    ASSERT_TRUE(startProgram(program, {}, bundleWithAuthorsOnly()));
    const auto shown = [&] { return shownRootChildren(false, program.pid()); };
    ::Window player = 0;
    quortest::runUntil(
        [&] {
            for (::Window w : shown())
                if (geometryOf(w).height >= int(demostack::kCardHeight)) player = w;
            return player != 0 || program.waitExit(0).has_value();
        },
        60);
    ASSERT_NE(player, 0u) << "no player window; the program said:\n" << readFile(output());
    EXPECT_LE(waitForCard(player, cards[0]), kTolerance);

    // A place off both windows, so that only the program's own hand-over can give the player the
    // keyboard back.
    const RootRect playerRect = rootRectOf(player);
    const int offX = playerRect.contains(0, 0) ? playerRect.x + playerRect.width : 0;
    ASSERT_FALSE(playerRect.contains(offX, 0)) << "the player window covers the screen";

    chooseAboutItem(player);
    ::Window about = waitForAbout(player, shown);
    ASSERT_NE(about, 0u) << "the about window did not take the keyboard; the program said:\n" << readFile(output());
    // This bundle has authors (in red) and no credits: the authors' button takes the second place.
    expectAboutWindow(about, true);

    movePointerTo(offX, 0);
    typeKey(XK_Escape);
    expectClosed(program, about, shown, "Escape");
    EXPECT_TRUE(quortest::runUntil([&] { return focusedTopLevel() == player; }, quortest::kGenerousSeconds))
        << "the player window did not get the keyboard back";
    typeKey(XK_Right);
    EXPECT_LE(waitForCard(player, cards[1]), kTolerance) << "Right after Escape";

    chooseAboutItem(player);
    about = waitForAbout(player, shown);
    ASSERT_NE(about, 0u) << "the about window did not come back";
    movePointerTo(offX, 0);
    typeWithCommand(XK_w);
    expectClosed(program, about, shown, "Command-W");
    typeKey(XK_Right);
    EXPECT_LE(waitForCard(player, cards[2]), kTolerance) << "Right after Command-W";

    sendDeleteWindow(player);
    EXPECT_EQ(program.waitExit(kEndSeconds), std::optional<int>(0)) << readFile(output());
    EXPECT_FALSE(hasSanitizerReport(readFile(output()))) << readFile(output());
}

} // namespace
