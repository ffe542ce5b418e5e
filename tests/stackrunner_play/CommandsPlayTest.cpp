// The player's own commands as a person gives them: Command-W (the Super key) and File > Close
// close the stack and so end the program, Command-Q and the first menu's Quit quit, Command-M and
// Window > Minimize iconify the window; with and without a window manager, the program ends with
// status 0. The first menu carries the program's name from the bundle whether the stack is the
// bundle's own or one given by its path.
#include "PlayTestSupport.h"

#include <gtk/gtk.h>

namespace {

using namespace playtest;

// Places in the menu bar and in its menus, as MainMenu.plist lays them out.
constexpr size_t kProgramMenu = 0, kFileMenu = 1, kWindowMenu = 3;
constexpr size_t kQuitItem = 1; // after About and a separator
constexpr size_t kCloseItem = 0, kMinimizeItem = 0;

class CommandsPlay : public PlayFixture {
protected:
    // Starts the program on the demo stack (or `args`) and waits for its window, in front.
    ::Window startAndWait(Child& program, const std::vector<std::string>& args = {})
    {
        if (!startProgram(program, args)) return 0;
        const ::Window window = waitForPlayerWindow(program);
        if (!window) return 0;
        // Without a window manager keys go where the pointer is.
        pointAt(window);
        if (windowManagerRuns() && !bringForward(window)) return 0;
        // Shown once the first card is.
        if (cards.empty()) cards = renderedCards(demoStackPath(), folder.path);
        if (!cards.empty()) waitForCard(window, cards[0]);
        return window;
    }

    void pointAt(::Window window)
    {
        Display* d = xDisplay();
        int x = 0, y = 0;
        ::Window child = 0;
        XTranslateCoordinates(d, window, DefaultRootWindow(d), 10, menuBarHeight(window) + 10, &x, &y, &child);
        XTestFakeMotionEvent(d, DefaultScreen(d), x, y, 0);
        XFlush(d);
    }

    void expectEndsWithZero(Child& program, const std::string& what)
    {
        const std::optional<int> status = program.waitExit(kEndSeconds);
        ASSERT_TRUE(status) << what << " did not end the program";
        EXPECT_EQ(*status, 0) << what << ":\n" << readFile(output());
        EXPECT_FALSE(hasSanitizerReport(readFile(output()))) << readFile(output());
    }

    // Ends the program by each of the four ways in turn, one launch each.
    void endEachWay()
    {
        struct Way {
            const char* what;
            std::function<bool(::Window)> give;
        };
        const Way ways[] = {
            { "Command-W", [](::Window) { return typeKeyWith(XK_w, { XK_Super_L }), true; } },
            { "Command-Q", [](::Window) { return typeKeyWith(XK_q, { XK_Super_L }), true; } },
            { "File > Close", [](::Window w) { return chooseMenuItem(w, kFileMenu, kCloseItem); } },
            { "Quit", [](::Window w) { return chooseMenuItem(w, kProgramMenu, kQuitItem); } },
        };
        for (const Way& way : ways) {
            Child program;
            const ::Window window = startAndWait(program);
            ASSERT_NE(window, 0u) << "no player window; the program said:\n" << readFile(output());
            ASSERT_TRUE(way.give(window)) << way.what << ": the menu did not open";
            expectEndsWithZero(program, way.what);
        }
    }

    std::vector<Pixels> cards;
};

class CommandsPlayWithoutWindowManager : public CommandsPlay {
protected:
    void SetUp() override
    {
        CommandsPlay::SetUp();
        windowManager.stop();
    }
};

// Whether the window manager shows the window iconified.
bool iconified(::Window window)
{
    Display* d = xDisplay();
    const auto state = quortest::windowProperty32(window, "WM_STATE", XInternAtom(d, "WM_STATE", False), 2);
    return !state.empty() && state[0] == IconicState;
}

TEST_F(CommandsPlay, CloseAndQuitFromKeysAndMenusEndTheProgram) { endEachWay(); }

TEST_F(CommandsPlayWithoutWindowManager, CloseAndQuitFromKeysAndMenusEndTheProgram) { endEachWay(); }

TEST_F(CommandsPlay, MinimizeFromKeysAndMenuIconifiesTheWindow)
{
    Child program;
    const ::Window window = startAndWait(program);
    ASSERT_NE(window, 0u) << "no player window; the program said:\n" << readFile(output());
    typeKeyWith(XK_m, { XK_Super_L });
    EXPECT_TRUE(quortest::runUntil([&] { return iconified(window); }, quortest::kGenerousSeconds)) << "Command-M";

    // Back, through the window manager, then the menu.
    ASSERT_TRUE(bringForward(window));
    ASSERT_TRUE(quortest::runUntil([&] { return !iconified(window); }, quortest::kGenerousSeconds));
    // Drawn again before its menu is looked for.
    ASSERT_FALSE(cards.empty());
    ASSERT_LE(waitForCard(window, cards[0]), kTolerance);
    ASSERT_TRUE(chooseMenuItem(window, kWindowMenu, kMinimizeItem)) << "the Window menu did not open";
    EXPECT_TRUE(quortest::runUntil([&] { return iconified(window); }, quortest::kGenerousSeconds))
        << "Window > Minimize";

    ASSERT_TRUE(bringForward(window));
    ASSERT_TRUE(quortest::runUntil([&] { return !iconified(window); }, quortest::kGenerousSeconds));
    closeWindow(window);
    expectEndsWithZero(program, "closing the window");
}

// The ink width of a menu title as the toolkit's menu bar draws it.
int titleWidth(const char* title)
{
    GtkWidget* bar = gtk_menu_bar_new();
    GtkWidget* item = gtk_menu_item_new_with_label(title);
    gtk_menu_shell_append(GTK_MENU_SHELL(bar), item);
    g_object_ref_sink(bar);
    PangoLayout* layout = gtk_widget_create_pango_layout(gtk_bin_get_child(GTK_BIN(item)), title);
    PangoRectangle ink {}, logical {};
    pango_layout_get_pixel_extents(layout, &ink, &logical);
    g_object_unref(layout);
    gtk_widget_destroy(bar);
    g_object_unref(bar);
    return ink.width;
}

// The width of the first title the bar shows.
int firstTitleWidth(::Window window)
{
    const auto spans = menuTitleSpans(window);
    return spans.empty() ? 0 : spans[0].second - spans[0].first + 1;
}

TEST_F(CommandsPlay, TheFirstMenuCarriesTheProgramsNameWhicheverStackPlays)
{
    const int named = titleWidth("Stackrunner"), placeholder = titleWidth("NewApplication");
    ASSERT_GT(std::abs(named - placeholder), 8) << "the two titles cannot be told apart by their widths";

    const fs::path variant = folder.path / "Variant.stack";
    ASSERT_TRUE(makeVariant(variant, folder.path));
    for (const std::vector<std::string>& args : { std::vector<std::string> {}, { variant.string() } }) {
        const std::string launch = args.empty() ? "the bundle's stack" : "a stack given by its path";
        Child program;
        ASSERT_TRUE(startProgram(program, args));
        const ::Window window = waitForPlayerWindow(program);
        ASSERT_NE(window, 0u) << "no player window; the program said:\n" << readFile(output());
        int width = 0;
        quortest::runUntil([&] { return std::abs((width = firstTitleWidth(window)) - named) <= 3; }, 15);
        EXPECT_LE(std::abs(width - named), 3) << launch << ": the first title is " << width << " wide, \"Stackrunner\" "
                                              << named << ", \"NewApplication\" " << placeholder;
        closeWindow(window);
        expectEndsWithZero(program, "closing the window");
    }
}

} // namespace
