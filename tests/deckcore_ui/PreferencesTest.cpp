// The preferences window over three pane plug-ins laid out as bundles around one shared object:
// the order list puts its panes first, a pane that asks to be left later keeps the window until it
// replies, and a shorter pane shrinks the window under its fixed top edge.
#include "deckcore/app/KXPreferencesController.h"
#include "platform/foundation/Bundle.h"
#include "platform/graphics/Geometry.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/ui/UITestSupport.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

using namespace plat;
namespace fs = std::filesystem;

namespace {

void writeFile(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

std::string plist(const std::string& body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>" + body + "</dict></plist>\n";
}

// A program bundle holding panes A (leaves later; label from its icon label), B (150 high; label
// from the names table) and C (label from its name), all three code files one object.
struct PaneFixture {
    testsupport::TemporaryFolder folder { "quor-prefs" };
    fs::path root;
    PaneFixture()
    {
        root = fs::path(folder.path) / "Program";
        const fs::path resources = root / "Resources";
        writeFile(resources / "PrefPanesOrder.plist",
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><array>"
            "<string>org.quorvane.test.paneC</string><string>org.quorvane.test.paneA</string></array></plist>\n");
        writeFile(resources / "PrefPaneNames.strings", "\"org.quorvane.test.paneB\" = \"Bee\";\n");
        writeFile(
            root / "Info.plist", plist("<key>CFBundleIdentifier</key><string>org.quorvane.test.program</string>"));
        // One copy of the code, linked into each bundle: the loader sees one file and loads it once.
        const fs::path code = fs::path(folder.path) / "panes.so";
        fs::copy_file(QUOR_TEST_PREFERENCE_PANES, code);
        fs::permissions(code,
            fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read
                | fs::perms::others_exec);
        struct Pane {
            const char* name;
            std::string extra;
        };
        const Pane panes[] = {
            { "A", "<key>NSPrefPaneIconLabel</key><string>Ay</string><key>QTestPaneLeavesLater</key><true/>" },
            { "B", "<key>QTestPaneHeight</key><real>150</real>" },
            { "C", "" },
        };
        for (const Pane& pane : panes) {
            const fs::path bundle = resources / "PreferencePanes" / (std::string(pane.name) + ".kxprefPane");
            writeFile(bundle / "Info.plist",
                plist(std::string("<key>CFBundleIdentifier</key><string>org.quorvane.test.pane") + pane.name
                    + "</string><key>CFBundleName</key><string>Pane " + pane.name
                    + "</string><key>CFBundleVersion</key><string>1.0</string>"
                      "<key>CFBundleExecutable</key><string>panes.so</string>"
                      "<key>NSPrincipalClass</key><string>QTestPane"
                    + pane.name + "</string>" + pane.extra));
            fs::create_hard_link(code, bundle / "panes.so");
        }
    }
};

// The controller over the fixture's program bundle in place of the main bundle.
class FixturePreferences : public KXPreferencesController {
    QUOR_OBJECT(FixturePreferences, KXPreferencesController)
public:
    Bundle* program = nullptr;
    Bundle* sourceBundle() const override { return program; }
};
QUOR_DEFINE_CLASS(FixturePreferences, "QuorTestFixturePreferences")

std::string paneClassName(const KXPreferencesController& controller)
{
    return controller.selectedPane() ? controller.selectedPane()->className() : std::string();
}

} // namespace

TEST(Preferences, PanesFollowTheOrderListAndALaterPaneHoldsTheWindowUntilItReplies)
{
    PaneFixture fixture;
    auto controller = make<FixturePreferences>();
    controller->program = Bundle::bundleWithPath(fixture.root.string());
    plat::Window* window = controller->window();
    ASSERT_TRUE(window) << "no display";

    // Listed panes first in the list's order, the rest by identifier; the first one shows.
    EXPECT_EQ(controller->registeredPaneIdentifiers(),
        (std::vector<std::string> { "org.quorvane.test.paneC", "org.quorvane.test.paneA", "org.quorvane.test.paneB" }));
    std::vector<std::string> labels;
    for (const auto& item : controller->toolbar()->items()) labels.push_back(item->label());
    EXPECT_EQ(labels, (std::vector<std::string> { "Pane C", "Ay", "Bee" }));
    EXPECT_FALSE(controller->toolbar()->allowsUserCustomization());
    EXPECT_EQ(paneClassName(*controller), "QTestPaneC");
    EXPECT_EQ(window->title(), "Pane C");

    controller->switchToPaneWithIdentifier("org.quorvane.test.paneA");
    ASSERT_EQ(paneClassName(*controller), "QTestPaneA");
    const double top = window->frame().maxY();
    const double height = window->frame().size.height;

    // A asks to be left later: the window stays on it, and another choice meanwhile does nothing.
    controller->switchToPaneWithIdentifier("org.quorvane.test.paneB");
    EXPECT_EQ(paneClassName(*controller), "QTestPaneA");
    EXPECT_EQ(controller->indexOfPaneToSwitch(), 2);
    controller->switchToPaneWithIdentifier("org.quorvane.test.paneC");
    EXPECT_EQ(controller->indexOfPaneToSwitch(), 2);
    EXPECT_EQ(paneClassName(*controller), "QTestPaneA");

    // Its confirmation switches to the pane that was chosen: B, 50 points lower, under the same
    // top edge.
    controller->selectedPane()->replyToShouldUnselect(true);
    EXPECT_EQ(paneClassName(*controller), "QTestPaneB");
    EXPECT_EQ(controller->indexOfPaneToSwitch(), -1);
    EXPECT_EQ(window->title(), "Bee");
    EXPECT_EQ(window->frame().size.height, height - 50);
    EXPECT_EQ(window->frame().maxY(), top);
    EXPECT_EQ(controller->selectedPane()->mainView()->frame().origin.y, 0);
    EXPECT_EQ(controller->selectedPane()->mainView()->frame().size.width, window->contentView()->bounds().size.width);

    // A cancellation stays on A and lets a new choice be asked again.
    controller->switchToPaneWithIdentifier("org.quorvane.test.paneA");
    ASSERT_EQ(paneClassName(*controller), "QTestPaneA");
    EXPECT_EQ(window->frame().size.height, height);
    controller->switchToPaneWithIdentifier("org.quorvane.test.paneC");
    controller->selectedPane()->replyToShouldUnselect(false);
    EXPECT_EQ(paneClassName(*controller), "QTestPaneA");
    EXPECT_EQ(controller->indexOfPaneToSwitch(), -1);
    controller->switchToPaneWithIdentifier("org.quorvane.test.paneC");
    EXPECT_EQ(controller->indexOfPaneToSwitch(), 0);
    controller->selectedPane()->replyToShouldUnselect(true);
    EXPECT_EQ(paneClassName(*controller), "QTestPaneC");

    window->close();
}
