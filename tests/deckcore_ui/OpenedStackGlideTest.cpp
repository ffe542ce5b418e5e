// Going to a stack that is already open in a window of its own (Xvfb, no window manager, virtual
// time): once the user chose to continue, the destination's window glides into the player
// window's frame, takes the mouse again, and the navigation goes on to its end.
#include "deckcore/actions/KXNavigationOperation.h"
#include "deckcore/app/KXScriptedAlertPresenter.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/util/errors/KXError.h"
#include "deckcore/util/interface/KXAlert.h"
#include "platform/foundation/Clock.h"
#include "platform/ui/DocumentController.h"

#include <memory>

// Last: the fixture brings in X11.
#include "PlayedPackageFixture.h"

namespace {

using plat::Rect;
using plat::Ref;

class OpenedStackGlide : public playertest::PlayedPackageTest {
protected:
    void SetUp() override
    {
        PlayedPackageTest::SetUp();
        if (IsSkipped()) return;
        previousPresenter = KXAlert::setPresenter(&alerts);
    }
    void TearDown() override
    {
        if (other) {
            plat::DocumentController::sharedDocumentController()->removeDocument(other.get());
            other->removeWindowControllers();
            other->close();
            other = nullptr;
        }
        KXAlert::setPresenter(previousPresenter);
        PlayedPackageTest::TearDown();
    }

    std::filesystem::path saveStack(const std::string& name)
    {
        auto stack = KXUserObject::defaultObject<KXStack>();
        stack->setQuorCardSize({ 320, 240 });
        for (int i = 0; i < 2; ++i) stack->addChild(KXUserObject::defaultObject<KXCard>().get());
        return save(stack.get(), name);
    }

    // Opens the file as a second player document with its own window, known to the document
    // controller as the open document of that file.
    void openOther(const std::filesystem::path& path)
    {
        other = plat::make<KXPlayerDocument>();
        other->setFilePath(path);
        other->setFileType(KXDocumentType);
        plat::Error error;
        ASSERT_TRUE(other->readFromURL(path, KXDocumentType, &error)) << error.description();
        other->makeWindowControllers();
        other->showWindows();
        ASSERT_TRUE(other->playerWindow());
        ASSERT_TRUE(quortest::runUntil([&] { return other->playerWindow()->isVisible(); }));
        plat::DocumentController::sharedDocumentController()->addDocument(other.get());
    }

    KXScriptedAlertPresenter alerts;
    KXAlertPresenter* previousPresenter = nullptr;
    Ref<KXPlayerDocument> other;
};

} // namespace

TEST_F(OpenedStackGlide, TheOpenDestinationsWindowGlidesIntoThePlayersFrameAndTheMoveGoesOn)
{
    open(saveStack("A.stack"));
    const std::filesystem::path bPath = saveStack("B.stack");
    openOther(bPath);
    plat::Window* source = document->playerWindow();
    plat::Window* moved = other->playerWindow();
    ASSERT_TRUE(source && moved && source != moved);
    moved->setFrame(Rect(source->frame().origin.x + 300, source->frame().origin.y + 100, moved->frame().size.width,
                        moved->frame().size.height),
        true);
    const Rect sourceFrame = source->frame();
    ASSERT_NE(moved->frame(), sourceFrame);

    // Continue, in the question about the destination being open already.
    alerts.scriptModalAnswers({ KXAlert::FirstButtonReturn });
    plat::ScopedClock useClock(std::make_shared<plat::VirtualClock>(plat::Date { 1000 }));
    Ref<KXNavigationController> navigation(document->navigationController());
    ASSERT_TRUE(navigation);
    auto operation = KXNavigationOperation::initWithDestinationStackURLDestinationCardIndexTransition(
        KXFileURLWithPath(bPath.string()), 0, nullptr);
    ASSERT_TRUE(navigation->startNavigationOperation(operation.get()));
    ASSERT_TRUE(quortest::runUntil([&] { return !navigation->isNavigationOperationRunning(); }))
        << "stage " << operation->stage() << ", alerts " << alerts.shown().size();

    ASSERT_FALSE(alerts.shown().empty());
    EXPECT_EQ(alerts.shown().front().message, "NavigationToDocumentAlertText");
    EXPECT_EQ(operation->stage(), 13) << "the move went on after the glide";
    EXPECT_EQ(moved->frame(), sourceFrame);
    EXPECT_FALSE(moved->ignoresMouseEvents()) << "the player's window takes clicks again";
    // The fixture closes the document shown now.
    document = plat::objectCast<KXPlayerDocument>(navigation->document());
    ASSERT_TRUE(document);
}

TEST_F(OpenedStackGlide, CancellingLeavesTheOpenDestinationsWindowWhereItWas)
{
    open(saveStack("A.stack"));
    const std::filesystem::path bPath = saveStack("B.stack");
    openOther(bPath);
    plat::Window* moved = other->playerWindow();
    const Rect before = moved->frame();

    alerts.scriptModalAnswers({ KXAlert::SecondButtonReturn });
    plat::ScopedClock useClock(std::make_shared<plat::VirtualClock>(plat::Date { 1000 }));
    Ref<KXNavigationController> navigation(document->navigationController());
    ASSERT_TRUE(navigation);
    auto operation = KXNavigationOperation::initWithDestinationStackURLDestinationCardIndexTransition(
        KXFileURLWithPath(bPath.string()), 0, nullptr);
    ASSERT_TRUE(navigation->startNavigationOperation(operation.get()));
    ASSERT_TRUE(quortest::runUntil([&] { return !navigation->isNavigationOperationRunning(); }));

    EXPECT_EQ(operation->stage(), 14);
    EXPECT_EQ(moved->frame(), before);
    EXPECT_FALSE(moved->ignoresMouseEvents());
}

// A move to another stack hands the window over: its controller serves the destination's
// document, which shows the card asked for, and the stack left is closed.
TEST_F(OpenedStackGlide, AMoveToAnotherStackHandsTheWindowOverAndEndsOnTheDestinationsCard)
{
    open(saveStack("A.stack"));
    const std::filesystem::path bPath = saveStack("B.stack");
    plat::Window* window = document->playerWindow();
    Ref<KXNavigationController> navigation(document->navigationController());
    auto operation = KXNavigationOperation::initWithDestinationStackURLDestinationCardIndexTransition(
        KXFileURLWithPath(bPath.string()), 1, nullptr);
    ASSERT_TRUE(navigation->startNavigationOperation(operation.get()));
    ASSERT_TRUE(quortest::runUntil([&] { return !navigation->isNavigationOperationRunning(); }))
        << "stage " << operation->stage();
    EXPECT_EQ(operation->stage(), 13);
    Ref<KXDocument> reached(navigation->document());
    ASSERT_TRUE(reached && reached != document);
    EXPECT_EQ(reached->filePath(), bPath.string());
    EXPECT_EQ(reached->playerWindow(), window);
    EXPECT_EQ(document->mainWindowController(), nullptr);
    ASSERT_TRUE(reached->existingStack() && reached->existingStack()->quorCount() == 2);
    EXPECT_EQ(reached->currentCard(), reached->existingStack()->quorChildAtIndex(1));
    EXPECT_EQ(plat::DocumentController::sharedDocumentController()->documentForPath((folder.path / "A.stack").string()),
        nullptr);
    // The fixture closes the document shown.
    document = plat::objectCast<KXPlayerDocument>(reached.get());
    ASSERT_TRUE(document);
}
