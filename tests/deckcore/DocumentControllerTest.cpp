// The single-document replacement of the programs' document controller: an unchanged document
// goes unasked, an edited one is asked and may stay, requests during the questions answer the
// open document, and the document opened last is never handed out once it has gone.
#include "FolderFixture.h"
#include "deckcore/document/EXDocumentController.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Application.h"
#include "platform/ui/OpenPanel.h"

#include <gtest/gtest.h>

namespace {

// A document that reads any file, and whose closing question may be answered later, from the
// run loop, as a sheet the user answers would be.
class ReplacedDocument : public plat::Document {
    QUOR_OBJECT(ReplacedDocument, plat::Document)
public:
    bool readFromData(const plat::Data&, const std::string&, plat::Error*) override { return true; }
    void canCloseDocumentWithCompletion(std::function<void(bool)> completion) override
    {
        // The count goes up before the answer is chosen, so a test can tell how often the document
        // was asked even when the answer comes later or is kept back.
        ++questions;
        // With Now the base class settles the question at once, and an edited document then
        // reaches the alert runner installed in SetUp. The other values bypass that runner, so
        // closeChoice has no effect on them.
        if (answerLater == Now) return plat::Document::canCloseDocumentWithCompletion(std::move(completion));
        // The block captures a bare `this`, so whoever asks has to keep the document alive until
        // the run loop has run the block; the tests do so by holding a Ref. `answerLater` is read
        // again inside the block, after whileAsked, so that hook may still change the answer.
        plat::RunLoop::main()->performBlock([this, completion = std::move(completion)] {
            if (whileAsked) whileAsked();
            if (answerLater == Keep)
                kept = completion;
            else
                completion(answerLater == Agree);
        });
    }
    // Keep: the answer is left to the test (`kept`).
    enum { Now, Agree, Refuse, Keep };
    int answerLater = Now;
    std::function<void()> whileAsked;
    // This is a copy of the completion: the block's lambda is not mutable, so its captured
    // completion is const and cannot be moved out.
    std::function<void(bool)> kept;
    int questions = 0;

protected:
    // A protected destructor keeps tests from putting a document on the stack or deleting it
    // directly; it has to live behind a plat::Ref.
    ~ReplacedDocument() override = default;
};

class MultiDocumentController : public EXDocumentController {
    QUOR_OBJECT(MultiDocumentController, EXDocumentController)
public:
    // This one answer switches the controller from replacing the open document to opening side by
    // side.
    bool isMultiDocument() const override { return true; }

protected:
    ~MultiDocumentController() override = default;
};

// Keeps the errors it is asked to present.
class PresentingController : public MultiDocumentController {
    QUOR_OBJECT(PresentingController, MultiDocumentController)
public:
    void presentError(const plat::Error& error) override { presented.push_back(error); }
    std::vector<plat::Error> presented;

protected:
    ~PresentingController() override = default;
};

} // namespace

QUOR_DEFINE_CLASS(ReplacedDocument, "DocumentControllerTestDocument")
QUOR_DEFINE_CLASS(MultiDocumentController, "DocumentControllerTestMultiController")
QUOR_DEFINE_CLASS(PresentingController, "DocumentControllerTestPresentingController")

namespace {

class DocumentControllerTest : public ::testing::Test {
protected:
    // A test may call this again to swap the controller made by SetUp for another kind, as long as
    // it does so before opening anything it wants to keep track of.
    void install(plat::Ref<EXDocumentController> installed)
    {
        controller = std::move(installed);
        controller->registerTypeForExtension("text", "txt");
        controller->setDefaultType("text");
        // The factory ignores the type it is given, so untitled documents are ReplacedDocuments
        // too, and the cast in open() succeeds for whatever this controller creates.
        controller->setDocumentFactory([](const std::string&) { return plat::make<ReplacedDocument>(); });
        plat::DocumentController::setSharedDocumentController(controller.get());
    }
    void SetUp() override
    {
        install(plat::make<EXDocumentController>());
        // Each file holds its own name, but the content does not matter because readFromData
        // accepts anything. No "missing.txt" is written, which is what makes opening it fail.
        for (const char* name : { "a.txt", "b.txt", "c.txt" }) folder_fixture::writeFile(folder / name, name);
        // closeChoice is read when the alert runs, not when the runner is installed, so a test can
        // change its answer between two opens. The runner is static and captures the fixture, so
        // TearDown has to clear it.
        plat::Document::setCloseAlertRunner([this](plat::Document&) {
            ++alerts;
            return closeChoice;
        });
    }
    // The loop ends only because close() takes a document out of documents(). The list is fetched
    // afresh on each turn, since closing changes it.
    void TearDown() override
    {
        while (!controller->documents().empty()) controller->documents().back()->close();
        plat::Document::setCloseAlertRunner(nullptr);
        plat::DocumentController::setSharedDocumentController(nullptr);
    }

    plat::Ref<ReplacedDocument> open(const char* name, plat::Error* error = nullptr)
    {
        return plat::objectCast<ReplacedDocument>(
            controller->openDocumentWithContentsOfURL(folder / name, true, error));
    }

    // Declared before the controller and therefore destroyed after it: the files outlast the
    // object that opened them.
    folder_fixture::TemporaryFolder folder;
    plat::Ref<EXDocumentController> controller;
    plat::Document::CloseChoice closeChoice = plat::Document::CloseChoice::Cancel;
    int alerts = 0;
};

} // namespace

TEST_F(DocumentControllerTest, ReplacesAnUnchangedDocumentUnasked)
{
    // Holding a Ref here keeps the replaced document alive, so isClosed() can still be asked of it
    // after the controller has let it go.
    plat::Ref<ReplacedDocument> first = open("a.txt");
    ASSERT_TRUE(first);
    plat::Error error;
    plat::Ref<ReplacedDocument> second = open("b.txt", &error);
    ASSERT_TRUE(second);
    EXPECT_NE(second, first);
    EXPECT_EQ(alerts, 0);
    EXPECT_TRUE(first->isClosed());
    EXPECT_EQ(controller->documents(), (std::vector<plat::Ref<plat::Document>> { second }));
    EXPECT_EQ(controller->lastCreatedDocument(), second.get());
    EXPECT_EQ(controller->currentDocument(), second.get());
    EXPECT_TRUE(error.domain.empty());
    EXPECT_FALSE(controller->isWaitingForClosingDocuments());

    // An untitled document replaces it the same way.
    plat::Ref<plat::Document> untitled = controller->openUntitledDocumentAndDisplay(true, nullptr);
    ASSERT_TRUE(untitled);
    EXPECT_TRUE(second->isClosed());
    EXPECT_EQ(controller->currentDocument(), untitled.get());
}

TEST_F(DocumentControllerTest, FailedSecondAttemptAnswersTheErrorNotTheClosedDocument)
{
    plat::Ref<ReplacedDocument> first = open("a.txt");
    plat::Error error;
    // The open document is closed before the new file is read. A failed read therefore leaves no
    // document at all, and the answer is null with the read's error, not the document just closed.
    EXPECT_EQ(open("missing.txt", &error), nullptr);
    EXPECT_EQ(error.code, plat::FileNoSuchFileError);
    EXPECT_TRUE(first->isClosed());
    EXPECT_TRUE(controller->documents().empty());
    EXPECT_EQ(controller->currentDocument(), nullptr);
}

TEST_F(DocumentControllerTest, EditedDocumentWhoseReviewIsRefusedStays)
{
    plat::Ref<ReplacedDocument> first = open("a.txt");
    first->updateChangeCount(plat::Document::ChangeDone);
    closeChoice = plat::Document::CloseChoice::Cancel;
    plat::Error error;
    // A refusal is not a failure: the caller gets the document that stayed open and the error
    // remains empty. Code that needs to know whether its file was opened has to compare the
    // document, not test for null.
    EXPECT_EQ(open("b.txt", &error), first);
    EXPECT_EQ(alerts, 1);
    EXPECT_FALSE(first->isClosed());
    EXPECT_TRUE(error.domain.empty());
    EXPECT_EQ(controller->documents(), (std::vector<plat::Ref<plat::Document>> { first }));

    // Discarding the edits lets the replacement go on.
    closeChoice = plat::Document::CloseChoice::DontSave;
    plat::Ref<ReplacedDocument> second = open("b.txt");
    ASSERT_TRUE(second);
    EXPECT_NE(second, first);
    EXPECT_TRUE(first->isClosed());
}

TEST_F(DocumentControllerTest, RequestsWhileTheQuestionIsOpenAnswerTheOpenDocument)
{
    plat::Ref<ReplacedDocument> first = open("a.txt");
    first->updateChangeCount(plat::Document::ChangeDone);
    first->answerLater = ReplacedDocument::Agree;
    plat::Ref<plat::Document> during;
    bool waiting = false;
    // This runs from the run loop while open("b.txt") below is still waiting, and before the
    // answer is given. The nested request for c.txt must return at once with the open document
    // instead of starting a second wait.
    first->whileAsked = [&] {
        waiting = controller->isWaitingForClosingDocuments();
        during = controller->openDocumentWithContentsOfURL(folder / "c.txt", true, nullptr);
    };
    plat::Ref<ReplacedDocument> second = open("b.txt");
    EXPECT_TRUE(waiting);
    EXPECT_EQ(during, first);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->filePath(), folder / "b.txt");
    EXPECT_TRUE(first->isClosed());
    // The nested request is dropped, not queued: c.txt is not opened even after the first document
    // has closed.
    EXPECT_EQ(controller->documentForPath(folder / "c.txt"), nullptr);
    EXPECT_EQ(controller->documents(), (std::vector<plat::Ref<plat::Document>> { second }));
}

TEST_F(DocumentControllerTest, RefusalAnsweredLaterEndsTheWaitWithTheOpenDocument)
{
    plat::Ref<ReplacedDocument> first = open("a.txt");
    first->updateChangeCount(plat::Document::ChangeDone);
    first->answerLater = ReplacedDocument::Refuse;
    EXPECT_EQ(open("b.txt"), first);
    EXPECT_EQ(first->questions, 1);
    EXPECT_FALSE(first->isClosed());
    // A refusal has to clear the waiting state as well, or later requests would keep being
    // answered with the open document.
    EXPECT_FALSE(controller->isWaitingForClosingDocuments());
}

TEST_F(DocumentControllerTest, TerminationEndsTheWaitAndALateAnswerReplacesNothing)
{
    plat::Ref<ReplacedDocument> first = open("a.txt");
    first->updateChangeCount(plat::Document::ChangeDone);
    first->answerLater = ReplacedDocument::Keep;
    // The hook runs before the completion is stored, and nobody calls that completion during the
    // wait. Only the termination can therefore let open("b.txt") return.
    first->whileAsked = [] { plat::Application::shared()->terminate(nullptr); };
    // Terminating closed the open document, so there is nothing to answer.
    EXPECT_EQ(open("b.txt"), nullptr);
    EXPECT_TRUE(first->isClosed());
    EXPECT_FALSE(controller->isWaitingForClosingDocuments());
    EXPECT_TRUE(first->kept);
    // The late answer agrees to closing, yet b.txt must not open, because the request it belonged
    // to has ended. The check avoids calling an empty std::function, which would throw.
    if (first->kept) first->kept(true);
    EXPECT_EQ(controller->documentForPath(folder / "b.txt"), nullptr);
    EXPECT_TRUE(controller->documents().empty());
    // The application object is shared by the whole process, so the terminated one must not be
    // left for the tests that follow.
    plat::Application::resetSharedForTesting();
}

TEST_F(DocumentControllerTest, DocumentOpenedLastThatWentIsNeverHandedOut)
{
    {
        plat::Ref<ReplacedDocument> gone = open("a.txt");
        ASSERT_EQ(controller->lastCreatedDocument(), gone.get());
        // Closing and then leaving the scope drops the test's reference, so the document is freed.
        // lastCreatedDocument() hands out a bare pointer and must answer null from then on, not
        // the old address.
        gone->close();
    }
    EXPECT_EQ(controller->lastCreatedDocument(), nullptr);

    // Another document is open, but the one opened last has been freed: the replacement closes
    // nothing it cannot reach and opens the new one.
    auto other = plat::make<ReplacedDocument>();
    // addDocument lists the document without making it the one opened last, so the controller has
    // an open document but none it would replace.
    controller->addDocument(other.get());
    plat::Ref<ReplacedDocument> next = open("b.txt");
    ASSERT_TRUE(next);
    EXPECT_FALSE(other->isClosed());
    EXPECT_EQ(controller->lastCreatedDocument(), next.get());
}

TEST_F(DocumentControllerTest, MultiDocumentModeOpensSideBySide)
{
    install(plat::make<MultiDocumentController>());
    plat::Ref<ReplacedDocument> first = open("a.txt");
    // The edit matters: had the second open tried to replace this document, the alert count below
    // would be 1 instead of 0.
    first->updateChangeCount(plat::Document::ChangeDone);
    plat::Ref<ReplacedDocument> second = open("b.txt");
    ASSERT_TRUE(first && second);
    EXPECT_EQ(alerts, 0);
    EXPECT_FALSE(first->isClosed());
    EXPECT_EQ(controller->documents().size(), 2u);
}

TEST_F(DocumentControllerTest, OpenOpensEachChosenFileAndPresentsEachFailure)
{
    auto presenting = plat::make<PresentingController>();
    install(presenting);
    struct Case {
        int answer;
        std::vector<std::string> chosen;
        size_t opened;
        size_t failures;
    };
    const Case cases[] = {
        { plat::OpenPanel::OKButton, { "a.txt", "missing.txt", "b.txt" }, 2, 1 },
        // A cancelled panel opens nothing, whatever it held.
        { plat::OpenPanel::CancelButton, { "c.txt" }, 0, 0 },
    };
    for (const Case& c : cases) {
        // The runner fills in the paths for both buttons, so in the cancelled case only the
        // returned answer can stop c.txt from opening. It refers to loop variables and is
        // therefore removed before the turn ends.
        EXDocumentController::setOpenPanelRunner([&](plat::OpenPanel& panel) {
            std::vector<std::string> paths;
            for (const std::string& name : c.chosen) paths.push_back(folder / name);
            panel.setURLs(paths);
            return c.answer;
        });
        presenting->openDocument(nullptr);
        EXDocumentController::setOpenPanelRunner({});
        // In the first case a.txt and b.txt open, giving 2, and missing.txt is presented, giving
        // 1. As b.txt comes after the missing file, this also shows that a failure does not stop
        // the rest.
        EXPECT_EQ(presenting->documents().size(), c.opened);
        ASSERT_EQ(presenting->presented.size(), c.failures);
        if (c.failures) {
            EXPECT_EQ(presenting->presented[0].code, plat::FileNoSuchFileError);
        }
        while (!presenting->documents().empty()) presenting->documents().back()->close();
        // Both cases use the same controller, so its documents and errors are emptied for the next
        // case to count from zero.
        presenting->presented.clear();
    }
}
