// While a modal window is up: the application announces the run, and the controller enables only
// the help a user may need to answer it (the programs' application class is KXApplication).
#include "deckcore/app/KXApplication.h"
#include "deckcore/app/KXApplicationController.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Window.h"

#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace {

TEST(ModalRun, IsAnnouncedAndLeavesOnlyTheHelpCommandsEnabled)
{
    auto controller = plat::make<KXApplicationController>();
    auto application = plat::make<KXApplication>();
    plat::Ref<plat::Window> panel = plat::Window::create(plat::Rect(200, 200, 200, 100), plat::WindowStyle::Titled);
    ASSERT_TRUE(panel);

    const std::vector<std::string> commands = { "openReferenceGuide:", "openTutorial:", "techSupportForQuorvane:",
        "provideQuorvaneFeedback:", "showPreferences:", "performCloseAll:", "newDocument:" };
    std::map<std::string, bool> during;
    bool untitledDuring = true;
    // Asked from inside the run, once it is up; the answer ends it.
    plat::RunLoop::main()->performBlock(
        [&] {
            // The controller asks the shared application, so the run must be that one's.
            for (const std::string& command : commands)
                during[command] = controller->validateUserInterfaceItem(plat::Sel(command));
            untitledDuring = controller->applicationShouldOpenUntitledFile();
            plat::Application::shared()->stopModalWithCode(1001);
        },
        { plat::ModalPanelRunLoopMode });
    EXPECT_EQ(plat::Application::shared()->runModalForWindow(panel.get()), 1001);

    for (const std::string& command : commands) {
        SCOPED_TRACE(command);
        const bool help
            = command == "openReferenceGuide:" || command == "openTutorial:" || command == "techSupportForQuorvane:";
        EXPECT_EQ(during[command], help);
    }
    EXPECT_FALSE(untitledDuring);
    EXPECT_TRUE(controller->applicationShouldOpenUntitledFile());
    EXPECT_TRUE(controller->validateUserInterfaceItem("provideQuorvaneFeedback:"));

    // The programs' own application class announces its runs.
    std::vector<std::string> notices;
    auto& center = plat::NotificationCenter::defaultCenter();
    int observer = 0;
    for (const char* name : { KXWillRunModalWindowNotification, KXDidEndModalWindowNotification })
        center.addObserver(
            &observer, [&notices, name](const plat::Notification&) { notices.push_back(name); }, name);
    plat::RunLoop::main()->performBlock([&] { application->stopModalWithCode(1000); }, { plat::ModalPanelRunLoopMode });
    EXPECT_EQ(application->runModalForWindow(panel.get()), 1000);
    center.removeObserver(&observer);
    EXPECT_EQ(
        notices, (std::vector<std::string> { KXWillRunModalWindowNotification, KXDidEndModalWindowNotification }));
    panel->orderOut();
    plat::Application::resetSharedForTesting();
}

} // namespace
