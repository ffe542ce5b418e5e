// The player document: its window controller, navigation controller and run context, Page
// Setup leaving the edited state as it was, and the revert and save commands' validation.
#include "DocumentTestSupport.h"
#include "deckcore/actions/KXActionExecutionContext.h"
#include "deckcore/player/KXPlayerDocument.h"
#include "deckcore/player/KXPlayerNavigationController.h"
#include "deckcore/player/KXPlayerWindowController.h"

#include <gtest/gtest.h>

using namespace documenttest;

namespace {

class PlayerDocument : public DocumentTestBase {
protected:
    plat::Ref<KXPlayerDocument> document = plat::make<KXPlayerDocument>();
};

} // namespace

TEST_F(PlayerDocument, MakesThePlayersControllersAndAnActiveRunContext)
{
    document->makeWindowControllers();
    ASSERT_EQ(document->windowControllers().size(), 1u);
    auto* controller = plat::objectCast<KXPlayerWindowController>(document->windowControllers().front().get());
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(document->mainWindowController(), controller);
    EXPECT_EQ(controller->document(), document.get());
    // A stack exists once the controllers are made, and the controller shows it (headless: a
    // player view and no window).
    ASSERT_NE(document->existingStack(), nullptr);
    EXPECT_EQ(document->playerView(), controller->playerView());
    EXPECT_EQ(document->playerWindow(), nullptr);
    EXPECT_EQ(controller->playerView()->stack(), document->existingStack());
    EXPECT_NE(plat::objectCast<KXPlayerNavigationController>(document->navigationController()), nullptr);
    EXPECT_TRUE(document->actionExecutionContext()->isActive());

    // Removing the controllers leaves the document with no main window controller.
    document->removeWindowControllers();
    EXPECT_TRUE(document->windowControllers().empty());
    EXPECT_EQ(document->mainWindowController(), nullptr);
    EXPECT_EQ(document->playerView(), nullptr);
}

TEST_F(PlayerDocument, PageSetupKeepsTheEditedStateAsItWas)
{
    const plat::Dictionary settings { { KXDocumentDontCenterPrintoutKey, plat::Value(true) } };
    // A clean player document stays clean.
    document->setPrintInfo(settings);
    EXPECT_FALSE(document->isDocumentEdited());
    EXPECT_TRUE(document->printSettings().find(KXDocumentDontCenterPrintoutKey));
    // An edited one keeps its edits: clearing the change count here would let closing drop them.
    document->updateChangeCount(plat::Document::ChangeDone);
    document->setPrintInfo({});
    EXPECT_TRUE(document->isDocumentEdited());
    // An editing application's document counts Page Setup as an edit.
    auto editor = makeDocument();
    editor->setPrintInfo(settings);
    EXPECT_TRUE(editor->isDocumentEdited());
}

TEST_F(PlayerDocument, SaveAndRevertFollowTheTypeTheEditsAndTheSiblingPackage)
{
    const std::string path = folder / "Trip.stk";
    std::ofstream(path) << "old format";
    document->setFilePath(path);
    struct Case {
        const char* type;
        bool edited;
        bool sibling;
        bool save;
        bool revert;
    };
    const Case cases[] = {
        // An old-format stack converts to a package beside it: only while there is none.
        { KXNativeDocumentType, false, false, true, false },
        { KXNativeDocumentType, false, true, false, false },
        { KXNativeDocumentType, true, true, true, false },
        // A package: saved and reverted only with edits.
        { KXDocumentType, false, false, false, false },
        { KXDocumentType, true, false, true, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + (c.edited ? " edited" : " clean") + (c.sibling ? " sibling" : ""));
        document->setFileType(c.type);
        document->updateChangeCount(c.edited ? plat::Document::ChangeDone : plat::Document::ChangeCleared);
        if (c.sibling)
            std::filesystem::create_directory(folder / "Trip.stack");
        else
            std::filesystem::remove_all(folder / "Trip.stack");
        EXPECT_EQ(document->validateUserInterfaceItem("saveDocument:"), c.save);
        EXPECT_EQ(document->validateUserInterfaceItem("revertDocumentToSaved:"), c.revert);
    }
}
