// The about box: the product name rule (the registered sign in place of the first blank, or at
// the end), the window filled from the main bundle (a missing RTF leaves its view as made), and
// the link, which opens only a plain host name over HTTP, under a pointing hand.
#include "deckcore/app/KXAboutBoxController.h"
#include "deckcore/app/KXApplicationController.h"
#include "platform/foundation/Bundle.h"
#include "platform/text/FontManager.h"
#include "platform/text/ParagraphStyle.h"
#include "platform/text/TextStorage.h"
#include "platform/ui/Cursor.h"
#include "platform/ui/URLOpener.h"
#include "platform/ui/Window.h"
#include "tests/support/TemporaryFolder.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

using namespace plat;
namespace fs = std::filesystem;

namespace {

void writeFile(const fs::path& path, const std::string& text)
{
    // An output stream does not create missing folders, so they come first.
    fs::create_directories(path.parent_path());
    // The stream is a temporary and closes at the end of the statement, so the file is complete
    // before a bundle reads it.
    std::ofstream(path) << text;
}

using Entries = std::vector<std::pair<std::string, std::string>>;

// A program bundle with the given Info.plist entries (string values) and resources, made the
// main bundle for the scope.
class MainBundleScope {
public:
    explicit MainBundleScope(const Entries& info, const Entries& resources = {})
    {
        // The count is shared by all scopes in the process, so a later scope gets a new program
        // folder name (Program1, then Program2) and its bundle path does not repeat an earlier
        // one.
        static int serial = 0;
        const fs::path root = fs::path(folder_.path) / ("Program" + std::to_string(++serial));
        std::string body;
        // Keys and values go into the XML as they are, so they must not hold characters such as &
        // or <.
        for (const auto& [key, value] : info) body += "<key>" + key + "</key><string>" + value + "</string>";
        writeFile(root / "Info.plist",
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>" + body + "</dict></plist>\n");
        for (const auto& [name, text] : resources) writeFile(root / "Resources" / name, text);
        // With resources, writeFile makes this folder on its way; without them it has to be made
        // here, so the bundle has the same shape in both cases.
        if (resources.empty()) fs::create_directories(root / "Resources");
        Bundle::setMainBundle(Bundle::bundleWithPath(root.string()));
    }
    // The body runs before the members are destroyed, so the old main bundle is back in place
    // before folder_ goes. Nested scopes undo themselves in reverse order.
    ~MainBundleScope() { Bundle::setMainBundle(previous_); }

private:
    // Initialised before the constructor's body runs, so it holds the bundle that was main before
    // this scope replaced it.
    Bundle* previous_ = Bundle::mainBundle();
    testsupport::TemporaryFolder folder_ { "quor-about" };
};

// The result can be null where no font is set, so callers assert it before they read a size or
// traits.
const Font* fontAt(const AttributedString& text, size_t index)
{
    return text.attributeAtIndex(FontAttributeName, index).asObject<Font>();
}

} // namespace

TEST(AboutBox, TheRegisteredSignTakesThePlaceOfTheFirstBlankOrGoesAtTheEnd)
{
    struct Case {
        std::string name;
        std::optional<std::string> release;
        std::string expected;
        // An index into the text, counted from 0: "Quorvane" fills 0 to 7, so its sign lies at 8
        // and the blank after it at 9. The tab makes the last name one longer, which moves the
        // sign to 9.
        size_t sign; // where the sign lies
    };
    const Case cases[] = {
        { "Quorvane", std::nullopt, "Quorvane\u00AE ", 8 }, { "Quorvane Pro", std::nullopt, "Quorvane\u00AE Pro", 8 },
        { "Quorvane", std::string("X 2"), "Quorvane\u00AE X 2", 8 },
        { "Quorvane", std::string(""), "Quorvane\u00AE ", 8 },
        { "Quor\tvane", std::nullopt, "Quor\tvane\u00AE ", 9 }, // only U+0020 is a blank
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        Entries info { { "CFBundleName", c.name } };
        // An absent entry and an empty one are different inputs, so nullopt leaves the key out of
        // the plist altogether. Both must end in the sign and a blank.
        if (c.release) info.emplace_back("KXReleaseSpecificVersionName", *c.release);
        // The bundle has to be main before the controller reads the name from it. Being declared
        // first, the scope also outlives the controller and ends with this turn of the loop.
        MainBundleScope scope(info);
        auto controller = make<KXAboutBoxController>();
        Ref<AttributedString> text = controller->applicationNameRegistered();
        ASSERT_TRUE(text);
        EXPECT_EQ(text->string(), c.expected);
        // The name bold 14, the sign and its blank bold 11 raised by 5; all centred.
        ASSERT_TRUE(fontAt(*text, 0));
        EXPECT_EQ(fontAt(*text, 0)->size(), 14);
        EXPECT_TRUE(fontAt(*text, 0)->symbolicTraits() & FontManager::BoldTrait);
        for (size_t i : { c.sign, c.sign + 1 }) {
            ASSERT_TRUE(fontAt(*text, i));
            EXPECT_EQ(fontAt(*text, i)->size(), 11);
            EXPECT_EQ(text->attributeAtIndex(BaselineOffsetAttributeName, i).asDouble(), 5);
        }
        // The name must carry no baseline attribute at all, which is stricter than an offset of 0.
        EXPECT_TRUE(text->attributeAtIndex(BaselineOffsetAttributeName, 0).isNull());
        // Looking at the last character shows that the centring reaches the end of the text. For
        // "Quorvane" with its sign and blank the length is 10, so index 9 is read.
        auto* style
            = text->attributeAtIndex(ParagraphStyleAttributeName, text->length() - 1).asObject<ParagraphStyle>();
        ASSERT_TRUE(style);
        EXPECT_EQ(style->alignment(), TextAlignmentCenter);
    }
    // Without a name there is no text.
    MainBundleScope scope(Entries {});
    EXPECT_FALSE(make<KXAboutBoxController>()->applicationNameRegistered());
}

TEST(AboutBox, TheWindowIsFilledFromTheBundleAndAMissingTextLeavesItsViewAsMade)
{
    MainBundleScope scope(
        Entries {
            { "CFBundleName", "Quorvane Pro" },
            { "CFBundleShortVersionString", "2.1" },
            { "CFBundleVersion", "77" },
            { "NSHumanReadableCopyright", "(c) Quorvane makers" },
        },
        Entries {
            { "Authors.rtf", "{\\rtf1\\ansi{\\fonttbl\\f0 Helvetica;}\\f0 Ada and Bob}" },
            { "Localizable.strings", "\"Version%@%@\" = \"Version %@ (%@)\";\n" },
        });
    auto controller = make<KXAboutBoxController>();
    plat::Window* window = controller->window();
    ASSERT_TRUE(window) << "no display";
    // "About %@" is not in this bundle's table: the key itself is the format.
    EXPECT_EQ(window->title(), "About Quorvane Pro");
    // Just the words of the RTF count as text; its font table and control words must not show up
    // in the view.
    EXPECT_EQ(controller->authors()->textStorage()->string(), "Ada and Bob");
    EXPECT_EQ(controller->credits()->textStorage()->string(), ""); // no Credits.rtf
    // The table's format takes the short version first and the build second. The build part is
    // asked of the same function the program has for it, so this check does not depend on what
    // that function answers.
    const std::string version = "Version 2.1 (" + KXApplicationController::buildVersionString() + ")";
    for (plat::Label* field :
        { controller->aboutBuildVersion(), controller->macVersionBuildVersion(), controller->creditsBuildVersion() })
        EXPECT_EQ(field->text(), version);
    for (plat::TextView* field : { controller->aboutApplicationName(), controller->macVersionApplicationName(),
             controller->creditsApplicationName() })
        EXPECT_EQ(field->textStorage()->string(), "Quorvane\u00AE Pro");
    EXPECT_EQ(controller->copyRight()->text(), "(c) Quorvane makers");
    EXPECT_FALSE(controller->linkButton()->showsFocusRing());
    ASSERT_TRUE(controller->linkButton()->linkColor());
    EXPECT_EQ(controller->linkButton()->linkColor()->rgba().blue, 1);

    // RTF that does not read leaves the view as it is too.
    class BrokenRTF : public KXAboutBoxController {
    public:
        // The bundle still holds a good Authors.rtf, so an empty view below comes from these
        // unreadable bytes and not from a missing file.
        std::optional<Data> authorsRTF() const override { return Data(std::string_view("not rich text at all")); }
    };
    auto broken = make<BrokenRTF>();
    // A plain test instead of an assertion, because a fatal failure would return here and leave
    // the first window open.
    if (broken->window()) {
        EXPECT_EQ(broken->authors()->textStorage()->string(), "");
    }
    window->close();
    if (broken->window()) broken->window()->close();
}

TEST(AboutBox, OnlyPanesWithTextHaveButtonsAndTheWindowIsAPanelWithoutABar)
{
    const std::string rtf = "{\\rtf1\\ansi Some text}";
    struct Case {
        bool authors, credits;
        // Pane 0 is listed whenever another pane has text, and the list is empty when it would
        // stand alone.
        std::vector<long> buttons; // the panes with a button, left to right
    };
    // With credits but no authors, the button of pane 2 moves up to the second place: it lies at
    // 20 + 115 = 135, where with all three panes shown it lies at 20 + 230 = 250.
    const Case cases[] = {
        { true, true, { 0, 1, 2 } }, { false, true, { 0, 2 } }, { true, false, { 0, 1 } },
        { false, false, {} }, // the first pane alone needs no button
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.authors) + std::to_string(c.credits));
        // Here the table does translate "About %@", so the title must follow the translation,
        // unlike in the test above where the key served as the format.
        Entries resources { { "Localizable.strings", "\"About %@\" = \"Info: %@\";\n" } };
        if (c.authors) resources.emplace_back("Authors.rtf", rtf);
        if (c.credits) resources.emplace_back("Credits.rtf", rtf);
        MainBundleScope scope(Entries { { "CFBundleName", "Quorvane" } }, resources);
        auto controller = make<KXAboutBoxController>();
        plat::Window* window = controller->window();
        ASSERT_TRUE(window) << "no display";
        EXPECT_EQ(window->title(), "Info: Quorvane");
        // Pairs compare by their first part, so sorting puts the buttons in their order on the
        // screen. Collecting by pane number alone would hide a wrong placement.
        std::vector<std::pair<double, long>> shown;
        for (long i = 0; i < 3; ++i)
            if (!controller->paneButton(i)->isHidden())
                shown.emplace_back(controller->paneButton(i)->frame().origin.x, i);
        std::sort(shown.begin(), shown.end());
        std::vector<long> order;
        for (const auto& [x, pane] : shown) order.push_back(pane);
        EXPECT_EQ(order, c.buttons);
        // Side by side from the left, with no gap where a pane has none.
        for (size_t i = 0; i < shown.size(); ++i) EXPECT_EQ(shown[i].first, 20 + 115 * double(i));
        window->close();
    }

    // A panel beside the document windows: never main, so no menu bar; Escape (cancelOperation:)
    // and the menus' close command reach it.
    MainBundleScope scope(Entries { { "CFBundleName", "Quorvane" } });
    auto controller = make<KXAboutBoxController>();
    plat::Window* window = controller->window();
    ASSERT_TRUE(window);
    EXPECT_FALSE(window->canBecomeMainWindow());
    EXPECT_TRUE(window->canBecomeKeyWindow());
    EXPECT_TRUE(window->respondsToSelector(Sel("performClose:")));
    controller->showWindow(nullptr);
    // Fatal if the panel never showed, since being invisible after the cancel command would then
    // prove nothing.
    ASSERT_TRUE(window->isVisible());
    window->doCommandBySelector(Sel("cancelOperation:"));
    EXPECT_FALSE(window->isVisible());
}

TEST(AboutBox, TheLinkOpensOnlyAPlainHostOverHTTPUnderAPointingHand)
{
    struct Case {
        std::string title;
        // No value means that the title is refused and gives no address at all.
        std::optional<std::string> address;
    };
    // A port is kept and a name without dots passes. The refused titles differ in what is wrong
    // with them: a scheme, a slash, an at sign, an empty part between dots, a leading hyphen, a
    // blank, or no text.
    const Case cases[] = {
        { "www.quorvane.com", "http://www.quorvane.com" },
        { "quorvane.com:8080", "http://quorvane.com:8080" },
        { "localhost", "http://localhost" },
        { "javascript:alert(1)", std::nullopt },
        { "evil.example/@x", std::nullopt },
        { "user@host.example", std::nullopt },
        { "file:///etc/passwd", std::nullopt },
        { "a..b", std::nullopt },
        { "-a.example", std::nullopt },
        { "host name", std::nullopt },
        { "", std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        // Called on the class, so the rule is checked without a window or a bundle.
        EXPECT_EQ(KXAboutBoxController::linkAddressForTitle(c.title), c.address);
    }

    MainBundleScope scope(Entries { { "CFBundleName", "Quorvane" } });
    std::vector<std::string> opened;
    setURLOpenerForTesting([&](const std::string& url) {
        opened.push_back(url);
        return true;
    });
    auto controller = make<KXAboutBoxController>();
    plat::Window* window = controller->window();
    // The assertion below returns from the test when there is no window, so the opener is taken
    // out first; otherwise it would outlive the list it writes to.
    if (!window) setURLOpenerForTesting({});
    ASSERT_TRUE(window) << "no display";
    // The first press uses the title the button was made with and the second a refused one. One
    // recorded address at the end therefore shows both that the link works and that the title is
    // checked again at the press.
    controller->linkButtonPressed(controller->linkButton());
    controller->linkButton()->setTitle("javascript:alert(1)");
    controller->linkButtonPressed(controller->linkButton());
    setURLOpenerForTesting({});
    EXPECT_EQ(opened, std::vector<std::string> { "http://www.quorvane.com" });

    KXLinkButton* link = controller->linkButton();
    EXPECT_EQ(link->cursorRect(), link->bounds());
    // The cursor stack belongs to the whole program, so its depth is measured here instead of
    // being taken as zero. Entering shows the hand, and leaving must bring the stack back to this
    // depth.
    const size_t depth = Cursor::stackDepth();
    link->mouseEntered(nullptr);
    EXPECT_EQ(Cursor::currentCursor(), Cursor::pointingHandCursor());
    link->mouseExited(nullptr);
    EXPECT_EQ(Cursor::stackDepth(), depth);
    window->close();
}
