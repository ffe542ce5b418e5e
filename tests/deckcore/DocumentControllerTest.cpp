// The single-document replacement of the programs' document controller: an unchanged document
// goes unasked, an edited one is asked and may stay, requests during the questions answer the
// open document, and the document opened last is never handed out once it has gone.
#include "FolderFixture.h"
#include "deckcore/document/EXDocumentController.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Application.h"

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
        ++questions;
        if (!answerLater) return plat::Document::canCloseDocumentWithCompletion(std::move(completion));
        plat::RunLoop::main()->performBlock([this, completion = std::move(completion)] {
            if (whileAsked) whileAsked();
            completion(answerLater == Agree);
        });
    }
    enum { Now, Agree, Refuse };
    int answerLater = Now;
    std::function<void()> whileAsked;
    int questions = 0;

protected:
    ~ReplacedDocument() override = default;
};

class MultiDocumentController : public EXDocumentController {
    QUOR_OBJECT(MultiDocumentController, EXDocumentController)
public:
    bool isMultiDocument() const override { return true; }

protected:
    ~MultiDocumentController() override = default;
};

} // namespace

QUOR_DEFINE_CLASS(ReplacedDocument, "DocumentControllerTestDocument")
QUOR_DEFINE_CLASS(MultiDocumentController, "DocumentControllerTestMultiController")

namespace {

class DocumentControllerTest : public ::testing::Test {
protected:
    void install(plat::Ref<EXDocumentController> installed)
    {
        controller = std::move(installed);
        controller->registerTypeForExtension("text", "txt");
        controller->setDefaultType("text");
        controller->setDocumentFactory([](const std::string&) { return plat::make<ReplacedDocument>(); });
        plat::DocumentController::setSharedDocumentController(controller.get());
    }
    void SetUp() override
    {
        install(plat::make<EXDocumentController>());
        for (const char* name : { "a.txt", "b.txt", "c.txt" }) folder_fixture::writeFile(folder / name, name);
        plat::Document::setCloseAlertRunner([this](plat::Document&) {
            ++alerts;
            return closeChoice;
        });
    }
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

    folder_fixture::TemporaryFolder folder;
    plat::Ref<EXDocumentController> controller;
    plat::Document::CloseChoice closeChoice = plat::Document::CloseChoice::Cancel;
    int alerts = 0;
};

} // namespace

TEST_F(DocumentControllerTest, ReplacesAnUnchangedDocumentUnasked)
{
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
    EXPECT_EQ(open("missing.txt", &error), nullptr);
    EXPECT_EQ(error.code, plat::FileNoSuchFileError);
    EXPECT_TRUE(first->isClosed());
    EXPECT_TRUE(controller->documents().empty());
    EXPECT_EQ(controller->currentDocument(), nullptr);
}

TEST_F(DocumentControllerTest, DocumentOpenedLastThatWentIsNeverHandedOut)
{
    {
        plat::Ref<ReplacedDocument> gone = open("a.txt");
        ASSERT_EQ(controller->lastCreatedDocument(), gone.get());
        gone->close();
    }
    EXPECT_EQ(controller->lastCreatedDocument(), nullptr);

    // Another document is open, but the one opened last has been freed: the replacement closes
    // nothing it cannot reach and opens the new one.
    auto other = plat::make<ReplacedDocument>();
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
    first->updateChangeCount(plat::Document::ChangeDone);
    plat::Ref<ReplacedDocument> second = open("b.txt");
    ASSERT_TRUE(first && second);
    EXPECT_EQ(alerts, 0);
    EXPECT_FALSE(first->isClosed());
    EXPECT_EQ(controller->documents().size(), 2u);
}
