// The document's scripting support: its script controller, the objects scripts see, the three
// ways a script ends (another stack, closing, quitting) and the product's web links.
#include "deckcore/app/KXApplicationController.h"
#include "deckcore/document/KXDocumentStoring.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXShadowedObject.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/scripting/KXEnvironmentJSObject.h"
#include "deckcore/scripting/KXJavaScriptController.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/ui/Application.h"
#include "platform/ui/URLOpener.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

using plat::Ref;
using plat::Value;

namespace {

// Counts close requests and does nothing else, so the document stays usable after a script has
// asked to close it.
class ClosingDocument : public KXDocumentStoring {
    QUOR_OBJECT(ClosingDocument, KXDocumentStoring)
public:
    void close() override { ++closes; }
    int closes = 0;
};
QUOR_DEFINE_CLASS(ClosingDocument, "DocumentScriptingTestClosingDocument")

struct RefusingDelegate final : plat::ApplicationDelegate {
    // Saying Cancel keeps the test process alive when a script asks the application to quit; the
    // count shows that the question was put.
    TerminateReply applicationShouldTerminate() override
    {
        ++asked;
        return TerminateReply::Cancel;
    }
    int asked = 0;
};

// A document whose stack has `cards` cards, each with one object.
Ref<ClosingDocument> makeDocument(int cards)
{
    auto document = plat::make<ClosingDocument>();
    document->setFileType(KXDocumentType);
    // The loop below only tops up: cards that a new stack already has count towards the number,
    // and none are removed.
    KXStack* stack = document->stack();
    while (stack->quorChildren().size() < size_t(cards)) stack->addChild(KXUserObject::defaultObject<KXCard>().get());
    // A pass of its own after the cards are complete, so that a card the stack came with gets its
    // object too.
    for (const auto& card : stack->quorChildren())
        card->addChild(KXUserObject::defaultObject<KXShadowedObject>().get());
    return document;
}

// Null when the document has no script controller or one of another class, so the first test
// asserts on it before use.
KXJavaScriptController* controllerOf(KXDocument* document)
{
    return plat::objectCast<KXJavaScriptController>(document->scriptController());
}

} // namespace

TEST(DocumentScriptingTest, TheControllerAndTheObjectsScriptsSee)
{
    // Declared first and so destroyed last: the document is released while the pool still exists.
    plat::AutoreleasePool pool;
    auto document = makeDocument(2);
    KXJavaScriptController* controller = controllerOf(document.get());
    ASSERT_NE(controller, nullptr);
    // Asking again must give the same object; the controller is not made anew for each call.
    EXPECT_EQ(document->scriptController(), controller);
    EXPECT_EQ(controller->delegate(), document.get());
    EXPECT_EQ(controller->dataSource(), document.get());

    // Two pseudo objects, the stack, two cards and their two objects.
    auto objects = document->scriptableObjects();
    // The sum is 2 + 1 + 2 + 2 = 7; without the two pseudo objects 5 remain.
    EXPECT_EQ(objects.size(), 7u);
    EXPECT_EQ(document->scriptableObjectsIncludingPseudoObjects(false).size(), 5u);
    auto* environment = plat::objectCast<KXEnvironmentJSObject>(objects[0].get());
    ASSERT_NE(environment, nullptr);
    EXPECT_EQ(environment->document(), static_cast<KXStackDocument*>(document.get()));

    KXNode* object = document->stack()->quorChildAtIndex(1)->quorChildAtIndex(0);
    // The name comes from the object itself, so the check below goes full circle: the script
    // engine has to find the same object under that name.
    std::string name
        = plat::query<KXObjectAttributes>(object->queryQuorInterface(KXObjectAttributes::protocol()))->quorScriptName();
    EXPECT_EQ(controller->evaluateScript(name).asObject(), object);
    EXPECT_EQ(controller->evaluateScript("$$__Environment.document()").asObject(), document.get());
}

TEST(DocumentScriptingTest, ScriptsCloseQuitOrOpenAnotherStack)
{
    plat::AutoreleasePool pool;
    testsupport::TemporaryFolder folder;
    const std::string first = folder.path.string() + "/First.stack";
    const std::string other = folder.path.string() + "/Other.stack";
    {
        plat::Error error;
        // The card counts differ, 1 here and 3 in the other file, so counting cards later tells
        // which stack is open.
        ASSERT_TRUE(makeDocument(1)->saveToURL(first, KXDocumentType, plat::Document::SaveAsOperation, &error));
        ASSERT_TRUE(makeDocument(3)->saveToURL(other, KXDocumentType, plat::Document::SaveAsOperation, &error));
    }
    auto document = plat::make<ClosingDocument>();
    document->setFilePath(first);
    document->setFileType(KXDocumentType);
    ASSERT_TRUE(document->readFromURL(first, KXDocumentType, nullptr));
    KXJavaScriptController* controller = controllerOf(document.get());

    // A script ends by returning an object with abortContext. 'Script' must leave the document
    // open, so the two calls together give one close, not two.
    controller->evaluateScript("({abortContext: 'Script'})");
    controller->evaluateScript("({abortContext: 'Document'})");
    EXPECT_EQ(document->closes, 1);

    // A bare file name beside the stack opens that stack in this document.
    controller->evaluateScript("({abortContext: 'Transite', newStackPath: 'Other.stack'})");
    // The count goes from 1 to 3 in the same document object, which shows that the stack was
    // replaced.
    EXPECT_EQ(document->stack()->quorChildren().size(), 3u);
    // A path found nowhere is tried as given and fails silently.
    controller->evaluateScript("({abortContext: 'Transite', newStackPath: '/nowhere/Gone.stack'})");
    // Still 3: a failed change of stack leaves the open one as it was.
    EXPECT_EQ(document->stack()->quorChildren().size(), 3u);

    RefusingDelegate delegate;
    plat::Application::shared()->setDelegate(&delegate);
    controller->evaluateScript("({abortContext: 'Application'})");
    EXPECT_EQ(delegate.asked, 1);
    // The delegate is a local, so the application must let go of it before the test returns.
    plat::Application::shared()->setDelegate(nullptr);
    plat::Application::resetSharedForTesting();
}

TEST(DocumentScriptingTest, WebLinksCarryVersionPlatformAndProduct)
{
    plat::AutoreleasePool pool;
    auto controller = plat::make<KXApplicationController>();
    plat::DocumentController::setSharedDocumentController(controller.get());
    const std::string platform =
#if defined(__x86_64__) || defined(__i386__)
        "intel";
#else
        "ppc";
#endif
    EXPECT_EQ(KXDocument::platformInformation(), platform);
    // The first part is joined with "?" and the later ones with "&", in the order version,
    // platform, product; the space in the product becomes %20.
    EXPECT_EQ(KXDocument::completeURLStringWithString("A", "5.0.3", true, true),
        "A?ver=5.0.3&mac=" + platform + "&prod=Quorvane%205");
    // An empty version drops "ver", and the platform then takes the "?".
    EXPECT_EQ(KXDocument::completeURLStringWithString("A", "", true, false), "A?mac=" + platform);
    // With nothing to add there is no "?", but the address itself is still escaped.
    EXPECT_EQ(KXDocument::completeURLStringWithString("http://h/a b", "", false, false), "http://h/a%20b");
    // No address gives no result, whatever else is asked for.
    EXPECT_EQ(KXDocument::completeURLStringWithString(std::nullopt, "1", true, true), std::nullopt);

    std::vector<std::string> opened;
    // Catches the address instead of starting a browser, and answers true as if it had been
    // opened.
    plat::setURLOpenerForTesting([&](const std::string& url) {
        opened.push_back(url);
        return true;
    });
    KXDocument::openURL("http://h/x", "1", false, true);
    // The opener holds a reference to the local list, so it is removed before that list goes.
    plat::setURLOpenerForTesting({});
    EXPECT_EQ(opened, (std::vector<std::string> { "http://h/x?ver=1&prod=Quorvane%205" }));
    // The shared controller is a local of this test, so it is unset before it is released.
    plat::DocumentController::setSharedDocumentController(nullptr);
}
