// The built program playing a stack one of whose cards cannot be read (its file cut short, as a
// copy broken off leaves it): the window comes up, and in front of it one alert that names the
// card by the file it is stored in (its title went with the lost bytes). Return dismisses it; the
// first card shows as render_cards draws the same stack, and the arrow keys pass from the card
// before the damaged one to the card after it. Closing the window ends the program cleanly.
#include "PlayTestSupport.h"

namespace {

using namespace playtest;

class DamagedPartsPlay : public PlayFixture { };

// The demo stack written as a folder of files at `path`.
bool makeFolderStack(const fs::path& path, const fs::path& folder)
{
    Child tool;
    if (!tool.start({ QUOR_MAKE_DEMO_STACK, "--folder", path.string() }, {}, folder / "make_demo_stack.txt"))
        return false;
    return tool.waitExit(120) == 0 && fs::is_directory(path);
}

// The folder of the card whose own file holds `title`, or empty.
std::string cardFolderTitled(const fs::path& tree, const std::string& title)
{
    for (const fs::directory_entry& entry : fs::directory_iterator(tree)) {
        const std::string name = entry.path().filename().string();
        if (entry.is_directory()
            && readFile(entry.path() / name).find("<string>" + title + "</string>") != std::string::npos)
            return name;
    }
    return {};
}

TEST_F(DamagedPartsPlay, OneAlertNamesTheCardThatCannotBeReadAndThePlayGoesOnWithoutIt)
{
    const fs::path stack = folder.path / "Damaged.stack";
    ASSERT_TRUE(makeFolderStack(stack, folder.path)) << readFile(folder.path / "make_demo_stack.txt");
    const fs::path tree = stack / "Contents" / "Stack.kxstack";
    const std::string dusk = cardFolderTitled(tree, "Dusk");
    ASSERT_FALSE(dusk.empty());
    const std::string bytes = readFile(tree / dusk / dusk);
    std::ofstream(tree / dusk / dusk, std::ios::binary | std::ios::trunc) << bytes.substr(0, bytes.size() / 2);
    // The yardstick goes without the damaged card too: three cards.
    const std::vector<Pixels> cards = renderedCards(stack, folder.path);
    ASSERT_EQ(cards.size(), demostack::kCardCount - 1);

    Child program;
    ASSERT_TRUE(startProgram(program, { stack.string() }));
    const ::Window window = waitForPlayerWindow(program);
    ASSERT_NE(window, 0u) << "no player window; the program said:\n" << readFile(output());
    ::Window alert = 0;
    quortest::runUntil(
        [&] {
            for (::Window w : windowsOf(program.pid()))
                if (w != window && activeWindow() == w) alert = w;
            return alert != 0 || program.waitExit(0).has_value();
        },
        60);
    ASSERT_NE(alert, 0u) << "no alert came up; the program said:\n" << readFile(output());
    EXPECT_EQ(windowsOf(program.pid()).size(), 2u) << "one alert, no more";
    // What the alert says is in the program's log as well.
    const std::string said = readFile(output());
    EXPECT_NE(said.find("Some parts of the stack \"Damaged\" could not be read."), std::string::npos) << said;
    EXPECT_NE(said.find("A card stored as \"" + dusk + "\""), std::string::npos) << said;

    typeKey(XK_Return);
    EXPECT_TRUE(quortest::runUntil([&] { return windowsOf(program.pid()).size() == 1; }, quortest::kGenerousSeconds))
        << "the alert stayed up";
    EXPECT_LE(waitForCard(window, cards[0]), kTolerance) << "card 1";
    EXPECT_TRUE(quortest::runUntil([&] { return activeWindow() == window; }, quortest::kGenerousSeconds))
        << "the player window is not in front";
    typeKey(XK_Right);
    EXPECT_LE(waitForCard(window, cards[1]), kTolerance) << "card 2";
    typeKey(XK_Right);
    EXPECT_LE(waitForCard(window, cards[2]), kTolerance) << "the card after the damaged one";

    closeWindow(window);
    const std::optional<int> status = program.waitExit(kEndSeconds);
    ASSERT_TRUE(status) << "the program did not end after its window closed";
    EXPECT_EQ(*status, 0) << readFile(output());
    EXPECT_FALSE(hasSanitizerReport(readFile(output()))) << readFile(output());
}

} // namespace
