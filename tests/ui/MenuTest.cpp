// Menus: key equivalents, the menu-shortcut list the key-taking views read, and the menu bar above
// the content of titled main windows.
#include "platform/ui/Menu.h"

#include "UITestSupport.h"
#include "platform/graphics/Color.h"
#include "platform/ui/Application.h"
#include "platform/ui/Event.h"
#include "platform/ui/MenuShortcutSource.h"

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
