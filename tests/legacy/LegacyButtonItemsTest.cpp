// The items inside buttons of older stacks: each becomes an action of the button for the event
// kind being imported (web addresses, stack links, launches, movies, plug-in actions, scripts).
#include "deckcore/actions/KXActionEvent.h"
#include "deckcore/actions/KXActor.h"
#include "deckcore/actions/KXGoToURLAction.h"
#include "deckcore/actions/KXSendMailAction.h"
#include "deckcore/actions/KXStackLinkActions.h"
#include "deckcore/buttons/KXButtonObject.h"
#include "deckcore/legacy/KXOldFormatDocument.h"
#include "deckcore/legacy/KXOldFormatParser.h"
#include "deckcore/library/KXOpenLocationAction.h"
#include "deckcore/library/KXShowMessageAction.h"
#include "deckcore/media/KXNewMedia.h"
#include "deckcore/model/KXTransition.h"
#include "deckcore/movie/KXMoviePlaybackItem.h"
#include "deckcore/movie/KXPlayMovieAction.h"
#include "deckcore/node/KXNode.h"
#include "deckcore/util/objects/KXUID.h"
#include "deckcore/util/system/KXURL.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// A document and a recreation parser whose actionable object is a button, clicks being imported.
struct ItemFixture {
    KXOldFormatDocument document;
    KXOldFormatParser parser { plat::Data() };
    plat::Ref<KXButtonObject> button = KXUserObject::defaultObject<KXButtonObject>();

    ItemFixture()
    {
        parser.setValuesBufferObject(plat::Value("clicking"), "~ActionType");
        parser.setValuesBufferObject(plat::Value(button), "~ActionableObject");
    }
    void call(void (KXOldFormatDocument::*handler)(const KXOldFormatHandlerCall&), const plat::Value& value)
    {
        const std::string name, parent;
        const plat::Value parameters;
        (document.*handler)({ parser, value, name, parent, parameters });
    }
    std::vector<plat::Ref<KXAction>> clicks()
    {
        return plat::query<KXActor>(button.get())->quorActionsForEvent(KXActionEvent::click());
    }
    template <class T> T* lastClick()
    {
        auto actions = clicks();
        return actions.empty() ? nullptr : plat::objectCast<T>(actions.back().get());
    }
};

struct TemporaryFolder {
    std::filesystem::path path;
    TemporaryFolder()
    {
        char pattern[] = "/tmp/legacy-items-XXXXXX";
        path = ::mkdtemp(pattern);
    }
    ~TemporaryFolder() { std::filesystem::remove_all(path); }
    std::string touch(const std::string& name) const
    {
        std::ofstream(path / name) << "x";
        return (path / name).string();
    }
};

} // namespace

TEST(LegacyButtonItems, WebAddresses)
{
    struct Case {
        const char* text;
        std::string address;
    } cases[] = {
        { "a b.org", "http://a%20b.org" },
        { "  www.x.org\r\n", "http://www.x.org" },
        { "https://x.org", "https://x.org" },
        { "http://x.org/a b", "http://x.org/a%20b" },
        { "me @ x.org", "me@x.org" },
        { "MAILTO:x@y", "MAILTO:x@y" },
        { "\0 \0", "" },
    };
    for (const Case& c : cases) EXPECT_EQ(KXOldFormatDocument::webAddressForItemText(c.text), c.address) << c.text;

    ItemFixture f;
    f.call(&KXOldFormatDocument::processBy_buttonConnUrlItem_body, plat::Value("MAILTO:x@y"));
    auto* mail = f.lastClick<KXGoToURLAction>();
    ASSERT_TRUE(mail);
    EXPECT_EQ(mail->URLType(), KXGoToURLAction::MailURLType);
    EXPECT_EQ(mail->sendMailAction()->quorEmailAddress(), "x@y");
    f.call(&KXOldFormatDocument::processBy_buttonConnUrlItem_body, plat::Value("a b.org"));
    auto* page = f.lastClick<KXGoToURLAction>();
    ASSERT_TRUE(page && page != mail);
    EXPECT_EQ(page->openWebPageAction()->URL()->absoluteString(), "http://a%20b.org");
    f.call(&KXOldFormatDocument::processBy_buttonConnUrlItem_body, plat::Value("  "));
    EXPECT_EQ(f.clicks().size(), 2u);
}

TEST(LegacyButtonItems, LinksToStacksAndLaunches)
{
    TemporaryFolder folder;
    ItemFixture f;
    f.document.setFileName((folder.path / "Old stack").string());
    const std::string found = folder.touch("Other.stack");
    f.parser.setValuesBufferObject(plat::Value(3), "~TransitionType");
    f.parser.setValuesBufferObject(plat::Value(5.0), "~TransitionSpeed");

    // "Other.stk" is looked for as "Other.stack" beside the old stack.
    f.call(&KXOldFormatDocument::processBy_buttonConnStkItem_body, plat::Value("HD:Stacks:Other.stk"));
    auto* link = f.lastClick<KXOpenStackAction>();
    ASSERT_TRUE(link);
    EXPECT_EQ(link->storedURL()->absoluteString(), KXURL::fileURLWithPath(found)->absoluteString());
    EXPECT_EQ(f.button->userInfoForKey("KXOpenStackAction").asObject(), link);
    ASSERT_EQ(f.document.transitionsProcessedAsFromMac().size(), 1u);
    EXPECT_DOUBLE_EQ(f.document.transitionsProcessedAsFromMac()[0]->duration(), 2.0);
    EXPECT_TRUE(f.document.filesForWarnings1().empty());

    // A stack found nowhere: the converted path, and both lists of missing files.
    f.call(&KXOldFormatDocument::processBy_buttonConnStkItem_body, plat::Value("HD:Gone"));
    auto* missing = f.lastClick<KXOpenStackAction>();
    ASSERT_TRUE(missing && missing != link);
    EXPECT_EQ(missing->storedURL()->absoluteString(), KXURL::fileURLWithPath("/Volumes/HD/Gone")->absoluteString());
    EXPECT_EQ(f.document.filesForWarnings1(), (std::vector<std::string> { "\"Gone\"" }));
    EXPECT_EQ(f.document.filesForWarnings2(), (std::vector<std::string> { "\"Gone\"" }));

    // A launch: the application's path first, the document's second; quit after launch from the
    // header's flags.
    f.parser.setValuesBufferObject(plat::Value(0x4000), "buttonItem_CONN_APPL_ITEM_header.type.itemvar2");
    f.call(&KXOldFormatDocument::processBy_buttonConnApplItem_body, plat::Value("HD:Apps:Editor\nHD:Docs:Letter"));
    auto* launch = f.lastClick<KXOpenLocationAction>();
    ASSERT_TRUE(launch);
    EXPECT_TRUE(launch->opensDocument());
    EXPECT_EQ(launch->URL()->absoluteString(), KXURL::fileURLWithPath("/Volumes/HD/Docs/Letter")->absoluteString());
    EXPECT_EQ(launch->applicationName(), "/Volumes/HD/Apps/Editor");
    EXPECT_TRUE(launch->quitAfterLaunch());
    const size_t before = f.clicks().size();
    f.call(&KXOldFormatDocument::processBy_buttonConnApplItem_body, plat::Value("one line"));
    f.call(&KXOldFormatDocument::processBy_buttonConnApplItem_body, plat::Value("\n"));
    EXPECT_EQ(f.clicks().size(), before);
}

TEST(LegacyButtonItems, MovieFileFlags)
{
    struct Case {
        int flags;
        bool controller, firstFrame, erase, over;
        uint32_t count;
    } cases[] = {
        { 0x2D, true, true, true, false, 1 },
        { 0x10, false, false, false, true, 0 },
        { 0x00, false, false, false, false, 0 },
    };
    for (const Case& c : cases) {
        const auto s = KXOldFormatDocument::quickTimeItemSettings(c.flags);
        EXPECT_EQ(s.useMovieController, c.controller) << c.flags;
        EXPECT_EQ(s.showFirstFrame, c.firstFrame) << c.flags;
        EXPECT_EQ(s.eraseWhenDone, c.erase) << c.flags;
        EXPECT_EQ(s.playOverObjects, c.over) << c.flags;
        EXPECT_EQ(s.playCount, c.count) << c.flags;
    }
    // Sound items keep their volume from 0 to 7.
    EXPECT_FLOAT_EQ(KXOldFormatDocument::soundItemVolume(7), 1.0f);
    EXPECT_NEAR(KXOldFormatDocument::soundItemVolume(3), 3.0 / 7, 1e-6);
    EXPECT_FLOAT_EQ(KXOldFormatDocument::soundItemVolume(255), 1.0f);
    EXPECT_FLOAT_EQ(KXOldFormatDocument::soundItemVolume(-1), 0.0f);

    // A movie file that is not there still gives the button an (empty) movie action.
    ItemFixture f;
    f.call(&KXOldFormatDocument::processBy_buttonQtDskItem_body, plat::Value("HD:Movies:Gone.mov"));
    auto* play = f.lastClick<KXPlayMovieAction>();
    ASSERT_TRUE(play);
    EXPECT_TRUE(play->movies().empty());
}

TEST(LegacyButtonItems, PluginActionsAndScripts)
{
    ItemFixture f;
    f.parser.setValuesBufferObject(plat::Value(11), "buttonItem_NBA_ITEM_header.type.itemvar1");
    f.call(&KXOldFormatDocument::processBy_buttonNbaItem_body,
        plat::Value(plat::Data(std::string_view("x\\1\\Hello\\OK"))));
    auto* message = f.lastClick<KXShowMessageAction>();
    ASSERT_TRUE(message);
    EXPECT_EQ(message->messageString(), "Hello");
    // A number without a name, or parameters the handler refuses: no action.
    f.parser.setValuesBufferObject(plat::Value(999), "buttonItem_NBA_ITEM_header.type.itemvar1");
    f.call(&KXOldFormatDocument::processBy_buttonNbaItem_body, plat::Value(plat::Data(std::string_view("x"))));
    f.parser.setValuesBufferObject(plat::Value(11), "buttonItem_NBA_ITEM_header.type.itemvar1");
    f.call(&KXOldFormatDocument::processBy_buttonNbaItem_body, plat::Value(plat::Data(std::string_view("x\\1"))));
    EXPECT_EQ(f.clicks().size(), 1u);

    EXPECT_FALSE(f.document.isQuorLogoWarning());
    f.call(
        &KXOldFormatDocument::processBy_buttonScriptItem_body, plat::Value(plat::Data(std::string_view("on mouseUp"))));
    EXPECT_TRUE(f.document.isQuorLogoWarning());
}
