// Menus: key equivalents, the menu-shortcut list the key-taking views read, and the menu bar above
// the content of titled main windows.
#include "platform/ui/Menu.h"

#include "UITestSupport.h"
#include "platform/graphics/Color.h"
#include "platform/ui/Application.h"
#include "platform/ui/Event.h"
#include "platform/ui/MenuShortcutSource.h"
#include "platform/ui/NativeControlView.h"

#include <gtest/gtest.h>
#include <string>

using namespace plat;
using namespace quortest;

namespace {

constexpr uint64_t Cmd = EventModifier::Command;
constexpr uint64_t Shift = EventModifier::Shift;
constexpr uint64_t Opt = EventModifier::Option;
constexpr uint64_t Ctrl = EventModifier::Control;
const std::string kRight = "\xEF\x9C\x83"; // U+F703, the right arrow's character

Ref<Event> keyDown(const std::string& characters, uint64_t flags)
{
    Event::Fields f;
    f.type = EventType::KeyDown;
    f.characters = characters;
    f.modifierFlags = flags;
    return Event::create(f);
}

Ref<MenuItem> addItem(Menu* menu, const std::string& title, const std::string& key, uint64_t mask = Cmd)
{
    auto item = make<MenuItem>(title, Sel(), key);
    item->setKeyEquivalentModifierMask(mask);
    menu->addItem(item.get());
    return item;
}

// A main menu: File and Edit, with a submenu inside Edit.
struct MenuFixture {
    Ref<Menu> main = make<Menu>("Main");
    Ref<Menu> file = make<Menu>("File");
    Ref<Menu> edit = make<Menu>("Edit");
    Ref<Menu> find = make<Menu>("Find");
    MenuFixture()
    {
        for (Menu* sub : { file.get(), edit.get() }) {
            auto top = make<MenuItem>(sub->title(), Sel(), "");
            top->setSubmenu(sub);
            main->addItem(top.get());
        }
        addItem(file.get(), "Quit", "q");
        addItem(file.get(), "Previous", "<");
        addItem(file.get(), "Next", ".");
        addItem(file.get(), "Forward", kRight);
        file->addItem(MenuItem::separatorItem().get());
        addItem(edit.get(), "Undo", "z");
        addItem(edit.get(), "Redo", "Z");
        addItem(edit.get(), "Paste Style", "v", Cmd | Opt);
        addItem(edit.get(), "Hidden", "h")->setHidden(true);
        auto findItem = make<MenuItem>("Find", Sel(), "");
        findItem->setSubmenu(find.get());
        edit->addItem(findItem.get());
        addItem(find.get(), "Find Next", "g");
        addItem(find.get(), "Control Find", "f", Ctrl | Cmd);
    }
};

// Counts the commands it gets; refuses "blocked:".
class Recorder : public Responder {
    QUOR_OBJECT(Recorder, Responder)
public:
    int pings = 0, blocks = 0;
    void ping(Object*) { ++pings; }
    void blocked(Object*) { ++blocks; }
    bool validateUserInterfaceItem(const Sel& action) override { return action != Sel("blocked:"); }
};
QUOR_DEFINE_CLASS(Recorder, "QuorTestMenuRecorder", [](plat::Class& c) {
    c.method("ping:", &Recorder::ping);
    c.method("blocked:", &Recorder::blocked);
})

// A window that never becomes main, as a panel.
class PanelWindow : public plat::Window {
    QUOR_OBJECT(PanelWindow, plat::Window)
public:
    bool canBecomeMainWindow() const override { return false; }
};
QUOR_DEFINE_CLASS(PanelWindow, "QuorTestPanelWindow")

// Sets the main menu for a test and takes it away again.
struct MainMenuScope {
    explicit MainMenuScope(Menu* menu) { Application::shared()->setMainMenu(menu); }
    ~MainMenuScope()
    {
        Application::shared()->setMainMenu(nullptr);
        Application::shared()->setMenuBarVisible(true);
        MenuShortcutSource::removeAllShortcuts();
    }
};

} // namespace

TEST(Menu, KeyEquivalentsMatchTheirCharacterAndMask)
{
    MenuFixture m;
    struct Case {
        std::string characters;
        uint64_t flags;
        const char* item; // null: none
    };
    const Case cases[] = {
        { "q", Cmd, "Quit" },
        { "Q", Cmd | Shift, nullptr }, // Shift is not Quit's
        { "q", 0, nullptr },
        { "q", Cmd | Ctrl, nullptr },
        { "q", Cmd | EventModifier::CapsLock, "Quit" }, // Caps Lock is not compared
        { "z", Cmd, "Undo" },
        { "Z", Cmd | Shift, "Redo" }, // a capital asks for Shift
        { "z", Cmd | Shift, "Redo" },
        { "<", Cmd | Shift, "Previous" }, // Shift made the character: it counts as not held
        { ".", Cmd, "Next" },
        { ".", Cmd | Opt, nullptr },
        { kRight, Cmd | EventModifier::Function | EventModifier::NumericPad, "Forward" },
        { kRight, Cmd | Opt | EventModifier::Function, nullptr },
        { "v", Cmd | Opt, "Paste Style" },
        { "v", Cmd, nullptr },
        { "g", Cmd, "Find Next" }, // submenus searched depth first
        { "f", Cmd | Ctrl, "Control Find" },
        { "h", Cmd, nullptr }, // hidden items take no key
        { "", Cmd, nullptr },
        { "qq", Cmd, nullptr },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "\"" << c.characters << "\" flags 0x" << std::hex << c.flags);
        MenuItem* found = m.main->itemForKeyEquivalent(keyDown(c.characters, c.flags).get());
        EXPECT_EQ(found ? found->title() : std::string("(none)"), c.item ? c.item : "(none)");
    }
    // Only key-down events.
    Event::Fields up;
    up.type = EventType::KeyUp;
    up.characters = "q";
    up.modifierFlags = Cmd;
    EXPECT_EQ(m.main->itemForKeyEquivalent(Event::create(up).get()), nullptr);
    EXPECT_EQ(m.main->itemForKeyEquivalent(nullptr), nullptr);
}

TEST(Menu, TheMainMenuFillsTheShortcutListAndRefillsItWhenItChanged)
{
    MenuShortcutSource::removeAllShortcuts();
    MenuFixture m;
    {
        MainMenuScope scope(m.main.get());
        EXPECT_TRUE(MenuShortcutSource::isShortcut("q", Cmd));
        EXPECT_TRUE(MenuShortcutSource::isShortcut("Z", Cmd | Shift));
        EXPECT_TRUE(MenuShortcutSource::isShortcut("g", Cmd));
        EXPECT_FALSE(MenuShortcutSource::isShortcut("h", Cmd)); // hidden
        EXPECT_FALSE(MenuShortcutSource::isShortcut("n", Cmd));
        // A new item counts from the next key-down the main menu sees.
        addItem(m.file.get(), "New", "n");
        EXPECT_FALSE(MenuShortcutSource::isShortcut("n", Cmd));
        m.main->performKeyEquivalent(keyDown("x", 0).get());
        EXPECT_TRUE(MenuShortcutSource::isShortcut("n", Cmd));
    }
    // Taking the main menu away takes its shortcuts away.
    EXPECT_TRUE(MenuShortcutSource::shortcuts().empty());
}

TEST(MenuBar, ATitledMainWindowShowsTheBarAboveItsContentWhichStaysInPlace)
{
    MenuFixture m;
    const Rect content(200, 300, 320, 200);
    Ref<plat::Window> plain = plat::Window::create(content, WindowStyle::Titled);
    ASSERT_TRUE(plain);
    plain->setBackgroundColor(Color::createSRGB(0.2, 0.4, 0.6));
    ASSERT_TRUE(showAndWait(*plain));
    Pixels without = screenshot(*plain);
    const double plainHeight = plain->frame().size.height;
    plain->orderOut();

    MainMenuScope scope(m.main.get());
    Ref<plat::Window> window = plat::Window::create(content, WindowStyle::Titled);
    ASSERT_TRUE(window);
    window->setBackgroundColor(Color::createSRGB(0.2, 0.4, 0.6));
    ASSERT_TRUE(showAndWait(*window));
    const double bar = window->menuBarHeight();
    EXPECT_GT(bar, 10);
    EXPECT_LT(bar, 80);
    // The content keeps its size and its place; the frame grows by the bar.
    EXPECT_EQ(window->contentRectForFrame(window->frame()), content);
    EXPECT_EQ(window->frame().size.height, plainHeight + bar);
    EXPECT_EQ(window->convertBaseToScreen(Point(0, 0)), plain->convertBaseToScreen(Point(0, 0)));
    EXPECT_EQ(plat::Window::frameRectForContentRect(content, WindowStyle::Titled).size.height,
        plat::Window::frameRectForContentRect(content, WindowStyle::Borderless).size.height
            + plat::Window::titledFrameExtents().top + plat::Window::titledFrameExtents().bottom + bar);
    // On the server: the toolkit window holds the bar above the same pixels as before.
    // The largest difference between what the server shows under the bar and `without`, once
    // the toolkit window has the height asked (waiting for the pixels to settle).
    auto contentDifference = [&](plat::Window& w, double barHeight) {
        int difference = 256;
        runUntil([&] {
            Pixels shot = screenshot(w);
            if (shot.height != int(content.size.height + barHeight)) return false;
            Pixels cut;
            cut.width = shot.width;
            cut.height = int(content.size.height);
            for (int y = 0; y < cut.height; ++y)
                for (int x = 0; x < cut.width; ++x) cut.rgb.push_back(shot.at(x, y + int(barHeight)));
            difference = largestDifference(cut, without);
            return difference == 0;
        });
        return difference;
    };
    EXPECT_EQ(contentDifference(*window, bar), 0);
    GdkWindow* g = gdkWindowOf(*window);
    ASSERT_TRUE(g);
    int x = 0, y = 0, plainX = 0, plainY = 0;
    gdk_window_get_origin(g, &x, &y);
    rootPoint(window->convertBaseToScreen(Point(0, content.size.height)), plainX, plainY);
    EXPECT_EQ(x, plainX);
    EXPECT_EQ(y + int(bar), plainY + 1);

    // Hidden, the toolkit window shrinks at its top; shown again, it grows back; the content
    // stays where it is throughout.
    Application::shared()->setMenuBarVisible(false);
    EXPECT_EQ(window->menuBarHeight(), 0);
    EXPECT_EQ(window->contentRectForFrame(window->frame()), content);
    EXPECT_EQ(contentDifference(*window, 0), 0);
    Application::shared()->setMenuBarVisible(true);
    EXPECT_EQ(window->menuBarHeight(), bar);
    EXPECT_EQ(window->contentRectForFrame(window->frame()), content);
    EXPECT_EQ(contentDifference(*window, bar), 0);

    // Size limits are the frame's: the toolkit window's include the bar.
    window->setContentMinSize(Size(200, 150));
    auto minimumOnServer = [&] {
        XSizeHints hints {};
        long supplied = 0;
        plat::synchronizeWithDisplay();
        XGetWMNormalHints(xDisplay(), window->windowSystemID(), &hints, &supplied);
        return (hints.flags & PMinSize) ? hints.min_height : -1;
    };
    EXPECT_TRUE(runUntil([&] { return minimumOnServer() == 150 + int(bar); })) << minimumOnServer();

    // Full screen shows none; leaving it brings the bar back.
    window->enterFullScreenOnScreen(nullptr);
    EXPECT_EQ(window->menuBarHeight(), 0);
    window->exitFullScreen();
    EXPECT_EQ(window->menuBarHeight(), bar);

    // Panels and borderless windows get none.
    auto panel = make<PanelWindow>();
    ASSERT_TRUE(panel->initWithContentRect(Rect(600, 300, 200, 100), WindowStyle::Titled));
    ASSERT_TRUE(showAndWait(*panel));
    EXPECT_EQ(panel->menuBarHeight(), 0);
    Ref<plat::Window> borderless = plat::Window::create(Rect(600, 500, 200, 100), WindowStyle::Borderless);
    ASSERT_TRUE(showAndWait(*borderless));
    EXPECT_EQ(borderless->menuBarHeight(), 0);
    panel->orderOut();
    borderless->orderOut();
    window->orderOut();
}

TEST(Menu, ValidationThroughTheTargetEnablesItemsAndOnlyEnabledOnesPerform)
{
    MainMenuScope scope(nullptr);
    auto recorder = make<Recorder>();
    auto menu = make<Menu>("Go");
    auto ping = addItem(menu.get(), "Ping", "p");
    ping->setAction(Sel("ping:"));
    ping->setTarget(recorder.get());
    auto blocked = addItem(menu.get(), "Blocked", "b");
    blocked->setAction(Sel("blocked:"));
    blocked->setTarget(recorder.get());
    auto orphan = addItem(menu.get(), "Nobody", "o");
    orphan->setAction(Sel("noSuchCommand:"));
    menu->update();
    EXPECT_TRUE(ping->isEnabled());
    EXPECT_FALSE(blocked->isEnabled());
    EXPECT_FALSE(orphan->isEnabled());

    EXPECT_TRUE(menu->performKeyEquivalent(keyDown("p", Cmd).get()));
    EXPECT_EQ(recorder->pings, 1);
    // A refused or targetless item lets the key go on.
    EXPECT_FALSE(menu->performKeyEquivalent(keyDown("b", Cmd).get()));
    EXPECT_FALSE(menu->performKeyEquivalent(keyDown("o", Cmd).get()));
    EXPECT_EQ(recorder->blocks, 0);
    // Without autoenabling the item's own flag decides.
    menu->setAutoenablesItems(false);
    blocked->setEnabled(true);
    EXPECT_TRUE(menu->performKeyEquivalent(keyDown("b", Cmd).get()));
    EXPECT_EQ(recorder->blocks, 1);
    ping->setEnabled(false);
    EXPECT_FALSE(menu->performKeyEquivalent(keyDown("p", Cmd).get()));
    EXPECT_EQ(recorder->pings, 1);
}

namespace {

// The toolkit's widget that shows `title` inside `widget` (depth first), or null.
GtkWidget* findMenuItem(GtkWidget* widget, const std::string& title)
{
    if (GTK_IS_MENU_ITEM(widget) && !GTK_IS_SEPARATOR_MENU_ITEM(widget)) {
        const char* label = gtk_menu_item_get_label(GTK_MENU_ITEM(widget));
        if (label && title == label) return widget;
        if (GtkWidget* sub = gtk_menu_item_get_submenu(GTK_MENU_ITEM(widget)))
            if (GtkWidget* found = findMenuItem(sub, title)) return found;
    }
    if (!GTK_IS_CONTAINER(widget)) return nullptr;
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    GtkWidget* found = nullptr;
    for (GList* l = children; l && !found; l = l->next) found = findMenuItem(GTK_WIDGET(l->data), title);
    g_list_free(children);
    return found;
}

// Clicks the middle of a mapped widget with XTest.
void clickWidget(GtkWidget* widget)
{
    GtkAllocation a;
    gtk_widget_get_allocation(widget, &a);
    GdkWindow* g = gtk_widget_get_window(widget);
    int x = 0, y = 0;
    gdk_window_get_origin(g, &x, &y);
    // Allocations of windowless widgets are in their window's coordinates.
    Display* d = xDisplay();
    XTestFakeMotionEvent(d, -1, x + a.x + a.width / 2, y + a.y + a.height / 2, 0);
    XTestFakeButtonEvent(d, 1, True, 0);
    XTestFakeButtonEvent(d, 1, False, 0);
    XFlush(d);
}

} // namespace

TEST(MenuBar, OpeningASubmenuValidatesItAndChoosingAnItemSendsItsActionOnce)
{
    auto recorder = make<Recorder>();
    auto main = make<Menu>("Main");
    auto go = make<Menu>("Go");
    auto top = make<MenuItem>("Go", Sel(), "");
    top->setSubmenu(go.get());
    main->addItem(top.get());
    auto ping = addItem(go.get(), "Ping", "p");
    ping->setAction(Sel("ping:"));
    ping->setTarget(recorder.get());
    auto blocked = addItem(go.get(), "Blocked", "b");
    blocked->setAction(Sel("blocked:"));
    blocked->setTarget(recorder.get());
    MainMenuScope scope(main.get());
    Ref<plat::Window> window = plat::Window::create(Rect(200, 300, 320, 200), WindowStyle::Titled);
    ASSERT_TRUE(window);
    ASSERT_TRUE(showAndWait(*window));
    GtkWidget* toplevel = nullptr;
    gdk_window_get_user_data(gdkWindowOf(*window), reinterpret_cast<gpointer*>(&toplevel));
    ASSERT_TRUE(toplevel);
    GtkWidget* goWidget = findMenuItem(toplevel, "Go");
    ASSERT_TRUE(goWidget);
    GtkWidget* pingWidget = findMenuItem(goWidget, "Ping");
    GtkWidget* blockedWidget = findMenuItem(goWidget, "Blocked");
    ASSERT_TRUE(pingWidget && blockedWidget);
    // A title changed meanwhile shows the next time round.
    ping->setTitle("Ping Once");
    ASSERT_TRUE(
        runUntil([&] { return std::string(gtk_menu_item_get_label(GTK_MENU_ITEM(pingWidget))) == "Ping Once"; }));

    clickWidget(goWidget);
    ASSERT_TRUE(runUntil([&] { return gtk_widget_get_mapped(pingWidget); }));
    EXPECT_TRUE(gtk_widget_get_sensitive(pingWidget));
    EXPECT_FALSE(gtk_widget_get_sensitive(blockedWidget));
    clickWidget(pingWidget);
    ASSERT_TRUE(runUntil([&] { return recorder->pings > 0; }));
    EXPECT_TRUE(runMainPass());
    EXPECT_EQ(recorder->pings, 1);
    EXPECT_FALSE(gtk_widget_get_mapped(pingWidget));
    window->orderOut();
}

TEST(MenuBar, ControlsEmbeddedBeforeAndAfterTheBarCameSitOverTheContentAndTakeClicks)
{
    MenuFixture m;
    MainMenuScope scope(m.main.get());
    auto recorder = make<Recorder>();
    Ref<plat::Window> window = plat::Window::create(Rect(200, 300, 300, 200), WindowStyle::Titled);
    ASSERT_TRUE(window);
    // One control is in the window before the bar comes (the window shows it on mapping), the
    // other after.
    auto early = NativeControlView::create(NativeControlKind::PushButton);
    early->setTitle("Early");
    early->setBordered(true);
    early->setFrame(Rect(20, 140, 100, 32));
    early->setTarget(recorder.get());
    early->setAction(Sel("ping:"));
    window->contentView()->addSubview(early.get());
    ASSERT_TRUE(showAndWait(*window));
    ASSERT_GT(window->menuBarHeight(), 0);
    auto late = NativeControlView::create(NativeControlKind::PushButton);
    late->setTitle("Late");
    late->setBordered(true);
    late->setFrame(Rect(160, 20, 100, 32));
    late->setTarget(recorder.get());
    late->setAction(Sel("blocked:"));
    const uint64_t shown = window->screenUpdateCount();
    window->contentView()->addSubview(late.get());
    EXPECT_TRUE(early->isEmbedded());
    EXPECT_TRUE(late->isEmbedded());
    // The late control is on the screen before it is clicked.
    ASSERT_TRUE(waitForScreenUpdate(*window, shown));

    // Each click at a control's place in the content reaches its widget, below the bar.
    Display* d = xDisplay();
    auto clickAt = [&](Point p) {
        int x, y;
        rootPoint(window->convertBaseToScreen(p), x, y);
        XTestFakeMotionEvent(d, -1, x, y, 0);
        XTestFakeButtonEvent(d, 1, True, 0);
        XTestFakeButtonEvent(d, 1, False, 0);
        XFlush(d);
    };
    clickAt(Point(70, 156));
    ASSERT_TRUE(runUntil([&] { return recorder->pings >= 1; }));
    clickAt(Point(210, 36));
    ASSERT_TRUE(runUntil([&] { return recorder->blocks >= 1; }));
    EXPECT_EQ(recorder->pings, 1);
    EXPECT_EQ(recorder->blocks, 1);
    // Out of the window, the control goes back off screen.
    early->removeFromSuperview();
    EXPECT_FALSE(early->isEmbedded());
}
