// The document's script controller: evaluation through the start-up function, the sender, the
// abort results, globals set only when the scriptable objects change, the notices, and the
// start-up page missing or broken.
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/scripting/KXEnvironmentJSObject.h"
#include "deckcore/scripting/KXJavaScriptController.h"
#include "deckcore/scripting/KXScriptTestTracker.h"
#include "deckcore/speech/KXSpeechObject.h"
#include "deckcore/util/objects/KXUID.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/runtime/AutoreleasePool.h"
#include "tests/support/TemporaryFolder.h"

#include <fstream>
#include <gtest/gtest.h>

using plat::Ref;
using plat::Value;

namespace {

// Receives the controller's callbacks as both delegate and data source and turns each callback
// into one string in events, so a test can compare kind, text and order in a single vector. The
// lists of scriptable objects come from the objects member, which a test may change between runs.
struct Recorder : KXScriptControllerDelegate, KXScriptControllerDataSource {
    void scriptControllerDidStartWithScript(KXJavaScriptController*, const std::string& s) override
    {
        events.push_back("start " + s);
    }
    void scriptControllerDidFinishWithScript(KXJavaScriptController*, const std::string& s) override
    {
        events.push_back("finish " + s);
    }
    void scriptControllerDocumentClose(KXJavaScriptController*) override { events.push_back("close"); }
    void scriptControllerApplicationClose(KXJavaScriptController*) override { events.push_back("quit"); }
    void scriptControllerTransiteToURL(KXJavaScriptController*, const std::string& path) override
    {
        events.push_back("transite " + path);
    }
    std::vector<Ref<plat::Object>> scriptControllerAllScriptObjects(KXJavaScriptController*) override
    {
        ++listings;
        return objects;
    }

    std::vector<std::string> events;
    std::vector<Ref<plat::Object>> objects;
    int listings = 0;
};

struct JavaScriptControllerTest : ::testing::Test {
    JavaScriptControllerTest()
    {
        // One recorder fills both roles, and the controller is handed its plain address. The
        // recorder member is declared before the controller, so it is destroyed after the
        // controller member's reference is released.
        controller->setDelegate(&recorder);
        controller->setDataSource(&recorder);
        // The card has to be in the stack before the next line, because card(0) looks it up among
        // the stack's children. A card added later in a test is then found as card(1).
        stack->addChild(KXUserObject::defaultObject<KXCard>().get());
        recorder.objects = { environment, speech, stack, card(0) };
        // The handler does not check which controller posted the notice. It keeps only the text
        // under KXScriptKey, in order of arrival.
        plat::NotificationCenter::defaultCenter().addObserver(
            this, [this](const plat::Notification& n) { finished.push_back(n.userInfo()[KXScriptKey].asString()); },
            KXScriptControllerDidFinishNotification);
    }
    ~JavaScriptControllerTest() override
    {
        // The observer's lambda captures this. The destructor body runs before the members are
        // destroyed, so removing it here ensures that no notice can reach a finished vector that
        // is already gone.
        plat::NotificationCenter::defaultCenter().removeObserver(this);
        // The override is set through the class, not through one controller, so a page chosen by
        // one test would otherwise carry over into the tests after it.
        KXJavaScriptController::setMainHTMLPathOverride({});
    }
    KXCard* card(size_t i) { return plat::objectCast<KXCard>(stack->quorChildAtIndex(i)); }
    Value run(const std::string& script, plat::Object* sender = nullptr)
    {
        return controller->evaluateScriptWithSender(script, sender);
    }
    // Non-events of the start-up check and the bridge's ready notice.
    std::vector<std::string> outcomes()
    {
        std::vector<std::string> out;
        // With position 0, rfind can match only at the beginning, so this drops the entries that
        // begin with "start" or "finish". From "start 5", "close", "finish 5" only "close" is
        // left.
        for (const auto& e : recorder.events)
            if (e.rfind("start", 0) != 0 && e.rfind("finish", 0) != 0) out.push_back(e);
        return out;
    }

    // Members are destroyed in reverse order, so the pool, declared first, is still there while
    // the objects below are released.
    plat::AutoreleasePool pool;
    Recorder recorder;
    Ref<KXJavaScriptController> controller = KXJavaScriptController::make();
    Ref<KXStack> stack = KXUserObject::defaultObject<KXStack>();
    Ref<KXEnvironmentJSObject> environment = KXEnvironmentJSObject::make();
    Ref<KXSpeechObject> speech = KXSpeechObject::make();
    std::vector<std::string> finished;
};

} // namespace

TEST_F(JavaScriptControllerTest, ScriptsRunThroughTheStartUpFunctionWithTheSender)
{
    // No sender: `sender` is null and nothing is deleted afterwards.
    EXPECT_EQ(run("sender === null ? 'none' : 'some'"), Value("none"));
    EXPECT_EQ(controller->script(), "");
    // An assertion rather than an expectation, because back() on an empty vector is undefined.
    ASSERT_FALSE(finished.empty());
    // The finish notice carries the wrapped call, with the script as a quoted literal whose inner
    // quotes are escaped, while the start event two lines below carries the script as it was
    // passed in.
    EXPECT_EQ(finished.back(), "$runQuorScript('sender === null ? \\'none\\' : \\'some\\'', sender);");
    EXPECT_EQ(recorder.events.front(), "start sender === null ? 'none' : 'some'");
    EXPECT_EQ(recorder.events.back(), "finish " + finished.back());

    // A scriptable sender is set under "sender" and deleted again.
    const std::string cardName = card(0)->quorScriptName();
    // The test is for identity: the global named after the card and the sender must be one and the
    // same script object.
    EXPECT_EQ(run("sender === " + cardName, card(0)), Value(true));
    // After a run with a sender, script() holds the deleting statement, where the run without one
    // left it empty.
    EXPECT_EQ(controller->script(), "\ndelete sender;\n");
    // A published object answers hasMethod for itself. An argument that is not a string, here 5,
    // gives false instead of an exception.
    EXPECT_EQ(run("sender.hasMethod('toString') && !sender.hasMethod(5) && !sender.hasMethod('nothing')", card(0)),
        Value(true));
    // Scripts hand our objects back as themselves.
    EXPECT_EQ(run(cardName).asObject(), card(0));

    // The script's own variables stay in its call; object replacement characters are removed.
    EXPECT_EQ(run("var mine = 1; mine"), Value(1.0));
    EXPECT_EQ(run("typeof mine"), Value("undefined"));
    // The literal is broken after \xBC because the letter b is also a hex digit and would be read
    // as part of the escape. The script joins 'a?b' and '?', where each ? is the three-byte
    // character, and removing both leaves "ab".
    EXPECT_EQ(run("'a\xEF\xBF\xBC"
                  "b' + '\xEF\xBF\xBC'"),
        Value("ab"));
    // The empty script gives both notices and no result.
    recorder.events.clear();
    EXPECT_TRUE(run("").isNull());
    EXPECT_EQ(recorder.events, (std::vector<std::string> { "start ", "finish " }));
}

TEST_F(JavaScriptControllerTest, AbortResultsReachTheDelegate)
{
    // The outcome is what outcomes() must return after the run, so an empty one means that no
    // close, quit or transition was asked for.
    struct Case {
        const char* script;
        std::vector<std::string> outcome;
    };
    // Only an object returned with a known abortContext reaches the delegate. The bare string
    // 'abortContext' does not count, 'Script' and 'Elsewhere' cause no callback, and an object
    // that is thrown instead of returned is no result.
    const Case cases[] = {
        { "5", {} },
        { "undefined", {} },
        { "'abortContext'", {} },
        { "null", {} },
        { "[1, 2]", {} },
        { "({abortContext: 'Document'})", { "close" } },
        { "({abortContext: 'Application'})", { "quit" } },
        { "({abortContext: 'Transite', newStackPath: '/x/y.stack'})", { "transite /x/y.stack" } },
        { "({abortContext: 'Script'})", {} },
        { "({abortContext: 'Elsewhere'})", {} },
        { "throw {abortContext: 'Document'}", {} },
    };
    for (const Case& c : cases) {
        // Without this, a "close" from one row would still be there when the next row is compared.
        recorder.events.clear();
        run(c.script);
        EXPECT_EQ(outcomes(), c.outcome) << c.script;
    }
}

TEST_F(JavaScriptControllerTest, GlobalsAreSetAgainOnlyWhenTheObjectsChange)
{
    const std::string cardName = card(0)->quorScriptName();
    // This run publishes the objects, so the list the later runs are compared with is already in
    // place.
    EXPECT_EQ(run("typeof " + cardName), Value("object"));
    // A script that replaces a global keeps its value while the objects stay the same...
    run(cardName + " = 5");
    EXPECT_EQ(run("typeof " + cardName), Value("number"));
    // ... and gets the object back once one is added.
    stack->addChild(KXUserObject::defaultObject<KXCard>().get());
    // The controller learns of objects from the recorder's list, so adding the card to the stack
    // is not enough. The two typeof results are joined without a space, hence "objectobject".
    recorder.objects.push_back(card(1));
    EXPECT_EQ(run("typeof " + cardName + " + typeof " + card(1)->quorScriptName()), Value("objectobject"));

    EXPECT_EQ(run("$$__Speech.hasMethod('say') && !$$__Speech.hasMethod('shout')"), Value(true));
    EXPECT_EQ(run("$$__Environment.quorScriptName()"), Value("$$__Environment"));
    // A script name leads back to the UID of its object. The comparison is by text, so it does not
    // depend on both being the same UID object.
    EXPECT_EQ(KXUIDWithScriptValue(cardName)->stringValue(), card(0)->UID()->stringValue());
    // Two characters are cut off and only "$" is put back, so the name is one character short in
    // its prefix and is refused. The next line keeps a full prefix but has no UID after it.
    EXPECT_EQ(KXUIDWithScriptValue("$" + cardName.substr(2)), nullptr);
    EXPECT_EQ(KXUIDWithScriptValue("$_NOT_A_UID"), nullptr);
}

TEST_F(JavaScriptControllerTest, TestScriptsReportThroughTheTracker)
{
    // The tracker is a shared default object and outlives the test, so its state has to be cleared
    // at the end.
    KXScriptTestTracker* tracker = KXScriptTestTracker::defaultTestTracker();
    tracker->setContextWithScriptFilePathAndLine("/tests/a.js", 10);
    run("$$__Environment.testTracker().onAssertionFailure({conditionStr: 'x > 1', description: 'small', line: 3})");
    EXPECT_FALSE(tracker->success());
    // The line reported by the script is added to the line of the context: 10 + 3 = 13.
    EXPECT_EQ(tracker->failureLine(), 13u);
    EXPECT_EQ(tracker->assertionString(), "Assertion failed for condition \"x > 1\". small");
    run("$$__Environment.testTracker().onException({message: 'oops'})");
    EXPECT_EQ(tracker->assertionString(), "Script failed. oops");
    // The exception object has no line, so the result is 0, not the context's 10 and not the 13
    // left by the assertion.
    EXPECT_EQ(tracker->failureLine(), 0u);
    EXPECT_EQ(run("$$__Environment.testTracker().allowAlerts()"), Value(true));
    EXPECT_EQ(run("$$__Environment.setScriptFilePath_('/tests/b.js'); $$__Environment.scriptFilePath()"),
        Value("/tests/b.js"));
    tracker->reset();
    tracker->setContextWithScriptFilePathAndLine({}, 0);
    EXPECT_TRUE(tracker->success());
}

TEST_F(JavaScriptControllerTest, HostileScriptsNeitherCrashNorHang)
{
    // The scripts end in different ways: an exception, endless recursion, a syntax error, a result
    // that holds itself as object or array, and an argument that throws while it is converted to a
    // number.
    for (const char* script :
        { "throw new Error('no')", "(function f() { return f(); })()", "this is not a script", "var o = {}; o.o = o; o",
            "$$__Speech.setVolume({valueOf: function() { throw 1; }})", "var a = []; a[0] = a; a" }) {
        size_t before = finished.size();
        Value result = run(script);
        EXPECT_FALSE(KXJavaScriptController::isAbortResult(result)) << script;
        // Each run must post exactly one finish notice, whether it failed or not. Code waiting for
        // that notice would otherwise wait forever or go on twice.
        EXPECT_EQ(finished.size(), before + 1) << script;
    }
    // The same controller ran all the scripts above and must still evaluate an ordinary one.
    EXPECT_EQ(run("1 + 1"), Value(2.0));
}

TEST_F(JavaScriptControllerTest, AStartUpPageThatFailsAnswersNullAndStillFinishes)
{
    testsupport::TemporaryFolder folder;
    struct Case {
        const char* page;
        const char* script;
    };
    // In order: no page on disk, a page whose script defines no start-up function, one whose
    // script throws, and one naming a script file that is not there.
    const Case cases[] = {
        { nullptr, nullptr },
        { "<script language=\"JavaScript\" src=\"Quiet.js\"></script>\n", "var nothing = 1;" },
        { "<script language=\"JavaScript\" src=\"Throws.js\"></script>\n", "throw 1;" },
        { "<script language=\"JavaScript\" src=\"Missing.js\"></script>\n", nullptr },
    };
    int index = 0;
    for (const Case& c : cases) {
        // The index is raised here, so the files are page0 to page3 while the failure messages
        // below count the same cases from 1 to 4.
        std::string page = folder.path.string() + "/page" + std::to_string(index++) + ".html";
        // For the first case no file is written, and the override then points to a path that does
        // not exist.
        if (c.page) std::ofstream(page) << c.page;
        std::string src = c.page ? std::string(c.page) : std::string();
        if (c.script) {
            // The 5 skips the characters of src=" so that at is the first letter of the file name.
            // The name ends at the next quote, which gives "Quiet.js" for the second case.
            size_t at = src.find("src=\"") + 5;
            std::ofstream(folder.path.string() + "/" + src.substr(at, src.find('"', at) - at)) << c.script;
        }
        KXJavaScriptController::setMainHTMLPathOverride(page);
        // Each case needs a new controller, since a controller keeps the answer of its first
        // attempt to start.
        auto own = KXJavaScriptController::make();
        Recorder recorder;
        own->setDelegate(&recorder);
        own->setDataSource(&recorder);
        EXPECT_TRUE(own->evaluateScript("1").isNull()) << index;
        ASSERT_FALSE(recorder.events.empty());
        // The text is the bare script, not the $runQuorScript call seen after a successful start.
        EXPECT_EQ(recorder.events.back(), "finish 1") << index;
        // The answer is kept: no second wait.
        EXPECT_TRUE(own->evaluateScript("2").isNull());
    }
}
