// The fixture of the player's window tests that save a stack as a package and open it as the
// player does: a temporary folder (also the process's TMPDIR, since documents delete files read
// from inside it: the test's stacks lie outside it), the document with its window controller, and
// a teardown that leaves no window, navigation, key mapping, history entry or override behind.
// Include it after the other headers of a test (it brings in X11).
#pragma once

#include "../deckcore/FolderFixture.h"
#include "PlayerPackageTestSupport.h"
#include "deckcore/actions/KXActionExecutionContext.h"
#include "deckcore/document/KXDocumentStoring.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/player/KXHistoryStack.h"
#include "deckcore/player/KXNavigationController.h"
#include "deckcore/player/KXPlayerDocument.h"
#include "deckcore/player/KXPlayerWindowController.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/runtime/AutoreleasePool.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <string>

// Last: it brings in X11, whose macros clash with names of the headers above.
#include "tests/ui/UITestSupport.h"

namespace playertest {

class PlayedPackageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(plat::startToolkit()) << "no display";
        KXDocument::setDocumentTypeDeclarationOverride(documentTypes());
        KXDocument::setBuildVersionStringOverride("5.1");
        KXHistoryStack::sharedHistoryStack()->removeAllItems();
    }

    void TearDown() override
    {
        plat::NotificationCenter::defaultCenter().removeObserver(this);
        if (document) {
            if (KXNavigationController* navigation = document->navigationController())
                navigation->interruptAllNavigationOperations();
            if (KXActionExecutionContext* context = document->actionExecutionContext()) context->removeKeyMappings();
            if (auto* controller = playerController()) {
                if (controller->hasSetUIMode()) controller->revertUIMode();
                if (controller->isWindowLoaded())
                    for (plat::Window* w : { controller->window(), controller->oldWindow(),
                             controller->borderlessWindow(), controller->fullScreenWindow() })
                        if (w) w->orderOut();
            }
            document->removeWindowControllers();
            document->close();
            document = nullptr;
        }
        KXHistoryStack::sharedHistoryStack()->removeAllItems();
        KXDocument::setDocumentTypeDeclarationOverride(std::nullopt);
        KXDocument::setBuildVersionStringOverride(std::nullopt);
    }

    // Saves the stack as a package in the test's folder.
    std::filesystem::path save(KXStack* stack, const std::string& name)
    {
        auto saved = plat::make<KXDocumentStoring>();
        saved->setFileType(KXDocumentType);
        saved->setStack(stack);
        const std::filesystem::path path = folder.path / name;
        plat::Error error;
        EXPECT_TRUE(saved->saveToURL(path, KXDocumentType, plat::Document::SaveAsOperation, &error))
            << error.description();
        saved->close();
        return path;
    }

    // Opens the file as the player opens it and shows its window.
    void open(const std::filesystem::path& path)
    {
        document = plat::make<KXPlayerDocument>();
        document->setFilePath(path);
        document->setFileType(KXDocumentType);
        plat::Error error;
        ASSERT_TRUE(document->readFromURL(path, KXDocumentType, &error)) << error.description();
        document->makeWindowControllers();
        ASSERT_TRUE(playerController());
        document->showWindows();
        plat::Window* window = playerController()->window();
        ASSERT_TRUE(window);
        ASSERT_TRUE(quortest::runUntil([&] { return window->isVisible() && window->screenUpdateCount() > 0; }));
    }

    KXPlayerWindowController* playerController() const
    {
        return document ? plat::objectCast<KXPlayerWindowController>(document->mainWindowController()) : nullptr;
    }

    plat::AutoreleasePool pool;
    folder_fixture::TemporaryFolder folder;
    testsupport::ScopedEnv temporary { "TMPDIR", madeFolder(folder.path / "tmp").c_str() };
    plat::Ref<KXPlayerDocument> document;
};

} // namespace playertest
