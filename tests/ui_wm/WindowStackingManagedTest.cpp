// Window numbers and non-activating panels under a window manager (xfwm4, compositor off): the
// order comes from the manager's stacking list, and a panel stays out of the focus and on every
// workspace.
#include "WindowManagerProcess.h"

#undef Above
#undef Below

using namespace quortest;

namespace {

class ManagedStacking : public testing::Test {
protected:
    void SetUp() override
    {
        std::string failure = manager_.start();
        ASSERT_TRUE(failure.empty()) << failure;
    }
    void TearDown() override { manager_.stop(); }
    WindowManagerProcess manager_;
};

std::vector<long> numbersOf(std::initializer_list<plat::Window*> windows)
{
    std::vector<long> numbers;
    for (plat::Window* w : windows) numbers.push_back(w->windowNumber());
    return numbers;
}

// The window's root property as 32-bit items; empty when absent.
std::vector<unsigned long> windowProperty(const plat::Window& w, const char* name)
{
    return windowProperty32(w.windowSystemID(), name, AnyPropertyType, 64);
}

} // namespace

TEST_F(ManagedStacking, WindowNumbersFollowTheManagersStackingList)
{
    auto a = plat::Window::create(plat::Rect(100, 100, 300, 200), plat::WindowStyle::Titled);
    auto b = plat::Window::create(plat::Rect(150, 150, 300, 200), plat::WindowStyle::Titled);
    auto panel = plat::Window::create(
        plat::Rect(0, 0, 200, 100), plat::WindowStyle::Borderless | plat::WindowStyle::NonactivatingPanel);
    ASSERT_TRUE(a && b && panel);
    panel->setCollectionBehavior(plat::WindowCollectionBehavior::CanJoinAllSpaces);
    a->makeKeyAndOrderFront();
    b->makeKeyAndOrderFront();
    ASSERT_TRUE(runUntil([&] { return plat::Window::windowNumbers() == numbersOf({ b.get(), a.get() }); }));

    // Placed below the backmost of ours as it maps, the panel is listed last, and stays below
    // when another is raised; placed above, first.
    panel->orderWindow(plat::WindowOrderingMode::Below, a->windowNumber());
    EXPECT_TRUE(runUntil([&] {
        return plat::Window::windowNumbers() == numbersOf({ b.get(), a.get(), panel.get() });
    }));
    a->orderFront();
    EXPECT_TRUE(runUntil([&] {
        return plat::Window::windowNumbers() == numbersOf({ a.get(), b.get(), panel.get() });
    }));
    panel->orderWindow(plat::WindowOrderingMode::Above, a->windowNumber());
    EXPECT_TRUE(runUntil([&] {
        return plat::Window::windowNumbers() == numbersOf({ panel.get(), a.get(), b.get() });
    }));

    // The manager puts the panel on every workspace.
    EXPECT_TRUE(runUntil([&] {
        auto desktop = windowProperty(*panel, "_NET_WM_DESKTOP");
        return desktop.size() == 1 && uint32_t(desktop[0]) == 0xFFFFFFFF;
    }));
    EXPECT_FALSE(panel->isKeyWindow());
    for (auto& w : { a, b, panel }) w->close();
}
