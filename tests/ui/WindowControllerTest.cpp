#include "platform/ui/WindowController.h"

#include "UITestSupport.h"
#include "platform/runtime/Sel.h"
#include "platform/ui/Document.h"
#include "platform/ui/View.h"

#include <gtest/gtest.h>

using namespace plat;
using namespace quortest;

namespace {

// A controller that builds its window in code and hears the commands its window's views pass on.
class BuildingController : public WindowController {
    QUOR_OBJECT(BuildingController, WindowController)
public:
    int loads = 0, didLoads = 0, tabs = 0;
    void insertTab(Object*) { ++tabs; }

protected:
    void loadWindow() override
    {
        ++loads;
        // Asking for the window while it is being built does not build it again.
        EXPECT_EQ(window(), nullptr);
        setWindow(plat::Window::create(Rect(100, 100, 200, 100), WindowStyle::Titled).get());
    }
    void windowDidLoad() override { ++didLoads; }
};

} // namespace

QUOR_DEFINE_CLASS(BuildingController, "QuorTestBuildingController",
    [](plat::Class& c) { c.method("insertTab:", &BuildingController::insertTab); })

TEST(WindowControllers, TheWindowIsBuiltOnceAndPassesCommandsToItsController)
{
    auto controller = make<BuildingController>();
    EXPECT_FALSE(controller->isWindowLoaded());
    plat::Window* window = controller->window();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(controller->window(), window);
    EXPECT_EQ(controller->loads, 1);
    EXPECT_EQ(controller->didLoads, 1);
    EXPECT_TRUE(controller->isWindowLoaded());
    EXPECT_EQ(window->windowController(), controller.get());
    EXPECT_EQ(window->nextResponder(), controller.get());

    // A command the views do not take goes up the chain: view, window, controller.
    auto view = make<View>();
    window->contentView()->addSubview(view.get());
    view->doCommandBySelector(Sel("insertTab:"));
    EXPECT_EQ(controller->tabs, 1);

    // Another window: the first one lets go of the controller.
    Ref<plat::Window> first(window);
    auto second = plat::Window::create(Rect(0, 0, 50, 50), WindowStyle::Titled);
    controller->setWindow(second.get());
    EXPECT_EQ(first->windowController(), nullptr);
    EXPECT_EQ(first->nextResponder(), nullptr);
    EXPECT_EQ(second->nextResponder(), controller.get());
}

TEST(WindowControllers, ADocumentKeepsItsControllersUntilTheyClose)
{
    auto document = make<Document>();
    auto first = make<BuildingController>();
    auto second = make<BuildingController>();
    WeakRef<BuildingController> weakFirst(first.get());
    document->addWindowController(first.get());
    document->addWindowController(second.get());
    document->addWindowController(first.get()); // once only
    ASSERT_EQ(document->windowControllers().size(), 2u);
    EXPECT_EQ(first->document(), document.get());

    document->showWindows();
    EXPECT_TRUE(first->window()->isVisible());
    EXPECT_TRUE(second->window()->isVisible());

    // Closing orders the window out and leaves the document's list; the list held the last
    // reference.
    Ref<plat::Window> firstWindow(first->window());
    first = nullptr;
    weakFirst.lock()->close();
    EXPECT_FALSE(firstWindow->isVisible());
    EXPECT_EQ(weakFirst.lock(), nullptr);
    ASSERT_EQ(document->windowControllers().size(), 1u);
    EXPECT_EQ(document->windowControllers()[0].get(), second.get());

    document->removeWindowController(second.get());
    EXPECT_EQ(second->document(), nullptr);
    EXPECT_TRUE(document->windowControllers().empty());
    second->window()->orderOut();
}
