// The actions that reach past the stack (AppleScript, quit, quit another application, pointer
// position and visibility, volume, show in the file manager): their settings, stored forms and
// the runs that need no desktop. Running them against the session bus, a sound server and other
// programs is in tests/system_actions.
#include "DocumentTestSupport.h"
#include "deckcore/actions/KXActionEvent.h"
#include "deckcore/actions/KXActionExecutionContext.h"
#include "deckcore/actions/KXActor.h"
#include "deckcore/app/KXScriptedAlertPresenter.h"
#include "deckcore/buttons/KXButtonObject.h"
#include "deckcore/library/KXCursorVolumeActions.h"
#include "deckcore/library/KXQuitActions.h"
#include "deckcore/library/KXShowInFinderAction.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/model/KXiPadExportContext.h"
#include "deckcore/node/KXAttributeCallbackObserver.h"
#include "deckcore/node/KXAttributeNotificationCenter.h"
#include "deckcore/util/errors/KXError.h"
#include "deckcore/util/interface/KXAlert.h"
#include "deckcore/util/system/KXURL.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UndoManager.h"
#include "platform/ui/Application.h"
#include "tests/support/MainLoopWaiting.h"

#include <cmath>
#include <gtest/gtest.h>

using namespace documenttest;
using folder_fixture::ScopedEnv;
using folder_fixture::writeFile;

namespace {

// A document that records being asked to close its player instead of closing.
class ClosingDocument : public ThumbnailDocument {
    QUOR_OBJECT(ClosingDocument, ThumbnailDocument)
public:
    // Counting instead of closing keeps the document usable, so the test can go on to check that
    // the action ended.
    void closePlayer() override { ++closeRequests; }
    int closeRequests = 0;
};

} // namespace

QUOR_DEFINE_CLASS(ClosingDocument, "SystemActionsClosingDocument")

namespace {

// Gives each test a document with one card and one button, an active execution context, and an
// alert presenter that records instead of showing. A run that ends posts
// KXQuorActionDidFinishNotification; the fixture collects the senders, which lets tests check that
// a run ended, and how often.
class SystemActions : public DocumentTestBase {
protected:
    void SetUp() override
    {
        DocumentTestBase::SetUp();
        // The stack, card and button are joined before the document gets them, and the context is
        // activated last, when the current card is set.
        card = KXUserObject::defaultObject<KXCard>();
        stack->addChild(card.get());
        button = KXUserObject::defaultObject<KXButtonObject>();
        card->addChild(button.get());
        document->setStack(stack.get());
        document->setCurrentCard(card.get());
        context = document->actionExecutionContext();
        context->activate();
        // setPresenter returns the presenter it replaces. It is kept for TearDown, because alerts
        // is a member of this fixture and must not stay installed after it is gone.
        previousPresenter = KXAlert::setPresenter(&alerts);
        plat::NotificationCenter::defaultCenter().addObserver(
            this, [this](const plat::Notification& n) { finished.push_back(n.object()); },
            KXQuorActionDidFinishNotification);
    }
    // The observer's callback holds a pointer to this fixture, so it is removed first; the
    // presenter and the context are undone before the base class tears down its part.
    void TearDown() override
    {
        plat::NotificationCenter::defaultCenter().removeObserver(this);
        KXAlert::setPresenter(previousPresenter);
        context->deactivate();
        DocumentTestBase::TearDown();
    }

    // The action, held by the button's actor (so that it finds its stack and undo manager).
    template <class T> plat::Ref<T> attached(plat::Ref<T> action)
    {
        // The tests start the action themselves with startInContext, so no click is sent; the
        // event merely completes the action as a button would hold it.
        action->setEvents({ plat::Ref<KXActionEvent>(KXActionEvent::click()) });
        button->actor()->setActions({ action });
        return action;
    }
    // Counts by address over the whole test, so a second run of the same action gives 2. Tests
    // that run one action repeatedly compare with the count taken before.
    size_t finishes(KXAction* action) const { return size_t(std::count(finished.begin(), finished.end(), action)); }
    plat::UndoManager* undo() { return document->undoManager(); }
    // Each undo step its own group, as the editor makes them.
    template <class F> void step(F change)
    {
        undo()->beginUndoGrouping();
        change();
        undo()->endUndoGrouping();
    }
    // The class of the result comes from the stored EXClassName, not from KXAction, which is only
    // the kind asked for; the cast gives null for an object of another kind.
    static plat::Ref<KXAction> load(const plat::Value& stored)
    {
        return plat::objectCast<KXAction>(objectWithExtraDictionary(KXAction::classObject(), stored));
    }

    plat::Ref<ClosingDocument> document = makeDocument<ClosingDocument>();
    plat::Ref<KXStack> stack = KXUserObject::defaultObject<KXStack>();
    plat::Ref<KXCard> card;
    plat::Ref<KXButtonObject> button;
    plat::Ref<KXActionExecutionContext> context;
    KXScriptedAlertPresenter alerts;
    KXAlertPresenter* previousPresenter = nullptr;
    // Plain pointers that do not keep the actions alive: they are there to be compared, not
    // followed.
    std::vector<plat::Object*> finished;
};

// Records the will- and did-changes posted for an action: "will V", "will own"... where V is the
// validation status and own any other attribute.
class ChangeLog {
public:
    // Watches a single action for both phases of a change. No attribute is singled out, so the
    // callback sorts the entries itself by looking for the validation status protocol in the
    // notification's set.
    explicit ChangeLog(KXAction* action)
    {
        observer_ = KXAttributeCallbackObserver::observe(
            KXAttributeNotificationCenter::defaultCenter(),
            [this](KXAttributeNotification* n) {
                const bool validation
                    = n->attributeProtocolSet()->containsProtocol(&KXActionValidationStatusAttribute::protocol());
                entries.push_back(std::string(n->attributeChange() == KXAttributeWillChange ? "will " : "did ")
                    + (validation ? "V" : "own"));
            },
            KXAttributeWillChange | KXAttributeDidChange, nullptr, action, 0);
    }
    // The callback writes to entries through this, so it has to be cut off before the members are
    // destroyed.
    ~ChangeLog() { observer_->invalidate(); }
    std::vector<std::string> entries;

private:
    plat::Ref<KXAttributeCallbackObserver> observer_;
};

using Entries = std::vector<std::string>;

} // namespace

// MARK: Stored forms

TEST_F(SystemActions, EachKindStoresItsKeysAndReadsThemBack)
{
    auto script = plat::make<KXRunAppleScriptAction>();
    script->setUseCustomAppleScriptSource(true);
    script->setAppleScriptURL(KXURL::fileURLWithPath("/scripts/Hello.scpt").get());
    script->setAppleScriptSource("display dialog \"hi\"");
    auto other = plat::make<KXQuitAnotherApplicationAction>();
    other->setApplicationToQuit("Text Editor");
    auto position = plat::make<KXSetCursorPositionAction>();
    position->setCursorPosition(plat::Point(10, -20.5));
    auto visibility = plat::make<KXShowHideCursorAction>();
    visibility->setChangeCursorVisibilityAction(KXShowHideCursorAction::Obscure);
    auto volume = plat::make<KXSetVolumeAction>();
    // 0.25 is exact both as a float and as a double, so the stored number can be compared for
    // equality; a level such as 0.1 would come back slightly different.
    volume->setVolumeLevel(0.25f);
    auto finder = plat::make<KXShowInFinderAction>();
    finder->setFilePath("~/notes.txt");
    auto quit = plat::make<KXQuitAction>();

    struct Case {
        KXAction* action;
        plat::Dictionary keys; // beside the events
    } cases[] = {
        { script.get(),
            { { "useCustomAppleScriptSource", plat::Value(true) }, { "appleScriptSource", "display dialog \"hi\"" } } },
        { other.get(), { { "applicationToQuit", "Text Editor" } } },
        { position.get(), { { "cursorPositionRepresentation", "{10, -20.5}" } } },
        { visibility.get(), { { "changeCursorVisibilityAction", plat::Value(int64_t(2)) } } },
        { volume.get(), { { "volumeLevel", plat::Value(0.25) } } },
        { finder.get(), { { "filePath", "~/notes.txt" } } },
        { quit.get(), {} },
    };
    // Goes from action to stored form, to a new action, and to stored form again. Comparing the
    // two stored forms as a whole also covers keys that the table does not list.
    for (const Case& c : cases) {
        const plat::Value written = extraDictionaryRepresentation(c.action);
        ASSERT_TRUE(written.isDictionary()) << c.action->actionType();
        for (const auto& [key, value] : c.keys) EXPECT_EQ(written[key], value) << c.action->actionType() << " " << key;
        plat::Ref<KXAction> loaded = load(written);
        ASSERT_TRUE(loaded) << c.action->actionType();
        EXPECT_EQ(loaded->actionType(), c.action->actionType());
        EXPECT_TRUE(loaded->isKindOfType("KXNBAAction"));
        EXPECT_EQ(extraDictionaryRepresentation(loaded.get()), written) << c.action->actionType();
    }
    // The script's file is stored in both representations and comes back as the same URL.
    const plat::Value written = extraDictionaryRepresentation(script.get());
    // The URL is not stored under this plain key, which is why the table leaves it out and it is
    // checked by loading it back.
    EXPECT_FALSE(written.asDictionary().find("appleScriptURL"));
    auto loaded = plat::objectCast<KXRunAppleScriptAction>(load(written));
    ASSERT_TRUE(loaded && loaded->appleScriptURL());
    EXPECT_EQ(loaded->appleScriptURL()->absoluteString(), "file:///scripts/Hello.scpt");
}

TEST_F(SystemActions, StoredValuesThatAreNoValuesLoadAsNewWithALine)
{
    // Each value fails in its own way: 1e300 is finite as a double but far beyond a float's range
    // of about 3.4e38, 1e12 does not fit in 32 bits, 1.5 is not a whole number, and others are of
    // the wrong kind. A null in reads means that the key must read as in a new action.
    struct Case {
        const char* type;
        const char* key;
        plat::Value value;
        const char* reads; // the key as written back
    } cases[] = {
        { "KXSetCursorPositionAction", "cursorPositionRepresentation", "{nan, 3}", "{0, 0}" },
        { "KXSetCursorPositionAction", "cursorPositionRepresentation", "{1e300, 3}", "{0, 0}" },
        { "KXSetCursorPositionAction", "cursorPositionRepresentation", plat::Value(int64_t(7)), "{0, 0}" },
        { "KXShowHideCursorAction", "changeCursorVisibilityAction", plat::Value(1.5), nullptr },
        { "KXShowHideCursorAction", "changeCursorVisibilityAction", plat::Value(1e12), nullptr },
        { "KXSetVolumeAction", "volumeLevel", plat::Value(std::nan("")), nullptr },
        { "KXSetVolumeAction", "volumeLevel", plat::Value(1e300), nullptr },
        { "KXSetVolumeAction", "volumeLevel", "loud", nullptr },
        { "KXQuitAnotherApplicationAction", "applicationToQuit", plat::Value(int64_t(3)), nullptr },
        { "KXRunAppleScriptAction", "appleScriptSource", plat::Value::array({ 1 }), nullptr },
    };
    for (const Case& c : cases) {
        plat::Ref<KXAction> fresh = KXAction::actionOfType(c.type);
        // Taken from a new action of the same type, so the table need not repeat the defaults.
        const plat::Value expected = extraDictionaryRepresentation(fresh.get())[c.key];
        // Holds nothing but the class name and the one bad value, so the loading also has to cope
        // with the other keys being absent.
        plat::Ref<KXAction> loaded = load(plat::Value::dict({ { "EXClassName", c.type }, { c.key, c.value } }));
        ASSERT_TRUE(loaded) << c.type << " " << c.value.description();
        const plat::Value written = extraDictionaryRepresentation(loaded.get())[c.key];
        EXPECT_EQ(written, c.reads ? plat::Value(c.reads) : expected) << c.type << " " << c.value.description();
    }
}

// MARK: Run AppleScript

TEST_F(SystemActions, AppleScriptValidityFollowsTheChosenSource)
{
    auto action = plat::make<KXRunAppleScriptAction>();
    EXPECT_FALSE(action->isValid());
    action->setUseCustomAppleScriptSource(true);
    EXPECT_FALSE(action->isValid()) << "empty text";
    action->setAppleScriptSource("beep");
    EXPECT_TRUE(action->isValid());
    action->setUseCustomAppleScriptSource(false);
    // The text "beep" is still set at this point, but only the chosen source counts, and the file
    // has not been given yet.
    EXPECT_FALSE(action->isValid()) << "no file";
    // A file that does not exist still makes the action valid: the run reports it.
    action->setAppleScriptURL(KXURL::fileURLWithPath("/no/such/Script.scpt").get());
    EXPECT_TRUE(action->isValid());
}

TEST_F(SystemActions, AppleScriptRunsFailWithTheFixedErrorAndTheQueueGoesOn)
{
    auto action = attached(plat::make<KXRunAppleScriptAction>());
    action->setUseCustomAppleScriptSource(true);
    // Text that would do harm in a shell or a script: it is never handed to either.
    action->setAppleScriptSource("do shell script \"touch /tmp/x\"\n`rm -rf ~`; $(reboot)");
    action->startInContext(context.get());
    // Checked straight after the start, without running the main loop: the run ends inside
    // startInContext even though it fails, and ends just once.
    EXPECT_EQ(finishes(action.get()), 1u);
    ASSERT_EQ(alerts.shown().size(), 1u);
    EXPECT_EQ(alerts.shown()[0].message, "The AppleScript of this action cannot run.");
    EXPECT_EQ(alerts.shown()[0].informative,
        "AppleScript is not available on this computer, so scripts written in it do not run here.");

    // An empty dictionary still gives the fixed code and domain, so neither depends on details
    // passed in.
    plat::Ref<KXError> error = KXError::appleScriptErrorWithDictionary({});
    EXPECT_EQ(error->code(), 20005);
    EXPECT_EQ(error->domain(), KXSpecificErrorDomain);
}

TEST_F(SystemActions, AppleScriptSettersAnnounceValidityAroundTheirOwnAttributeAndUndo)
{
    auto action = attached(plat::make<KXRunAppleScriptAction>());
    ChangeLog log(action.get());
    step([&] { action->setUseCustomAppleScriptSource(true); });
    step([&] { action->setAppleScriptSource("beep"); });
    step([&] { action->setAppleScriptSource("beep"); }); // the same: nothing
    // Eight entries for three steps: four for each real change and none for the repeated text. The
    // validity pair encloses the attribute's own pair, so an observer of validity is told before
    // the setting changes and again once it has changed.
    EXPECT_EQ(
        log.entries, (Entries { "will V", "will own", "did own", "did V", "will V", "will own", "did own", "did V" }));
    // The name is that of the second step; the third, which changed nothing, has not put an entry
    // of its own on top.
    EXPECT_EQ(undo()->undoActionName(), "Set AppleScript Source");
    undo()->undo();
    EXPECT_EQ(action->appleScriptSource(), "");
    EXPECT_EQ(undo()->undoActionName(), "Set Use AppleScript Source");
    undo()->undo();
    EXPECT_FALSE(action->useCustomAppleScriptSource());
    // Two undos use up the history, which shows again that the repeated text left nothing to take
    // back.
    EXPECT_FALSE(undo()->canUndo());
}

// MARK: Quit and quit another application

TEST_F(SystemActions, QuitAsksTheDocumentToCloseItsPlayerAndEnds)
{
    auto action = attached(plat::make<KXQuitAction>());
    EXPECT_FALSE(action->canBeStopped());
    EXPECT_FALSE(action->canBeExportedToHTML5DocumentType("KXWebDocumentType"));
    action->startInContext(context.get());
    // The request goes to the document of the context, which merely counts it here, so the test
    // program keeps running.
    EXPECT_EQ(document->closeRequests, 1);
    EXPECT_EQ(finishes(action.get()), 1u);
}

TEST_F(SystemActions, QuitAnotherApplicationNeedsANameAndTakesNamesAsData)
{
    auto action = attached(plat::make<KXQuitAnotherApplicationAction>());
    EXPECT_FALSE(action->isValid());
    // An action without a name is not valid, yet starting it still has to end, or the actions
    // queued behind it would wait.
    action->startInContext(context.get());
    EXPECT_EQ(finishes(action.get()), 1u);
    EXPECT_EQ(
        KXQuitAnotherApplicationAction::quitApplicationNamed(""), KXQuitAnotherApplicationAction::Outcome::NoName);

    // Names that would have ended a quoted script string or a command: no application has them.
    for (const char* name : { "Finder\"\nend tell\ndo shell script \"kill -9 -1", "x; kill -TERM -1", "$(id)",
             "'Quorvane Nothing'", "\x01\x02", "../../bin/sh" }) {
        // NotInstalled means that the whole name was looked up and matched nothing. A name added
        // to this list must not belong to an application on the machine that runs the tests.
        EXPECT_EQ(KXQuitAnotherApplicationAction::quitApplicationNamed(name),
            KXQuitAnotherApplicationAction::Outcome::NotInstalled)
            << name;
    }
    step([&] { action->setApplicationToQuit("Quorvane Nothing"); });
    EXPECT_TRUE(action->isValid());
    EXPECT_EQ(undo()->undoActionName(), "Set Application To Quit");
    action->startInContext(context.get());
    // One for the run without a name and one for this run. An application that is not found ends
    // the action without an alert, unlike a missing file in the show action.
    EXPECT_EQ(finishes(action.get()), 2u);
    EXPECT_TRUE(alerts.shown().empty());
}

// MARK: Pointer position and visibility

TEST_F(SystemActions, CursorPositionCountsFromTheCardsCentreWithYUp)
{
    struct Case {
        plat::Point position;
        plat::Size card;
        plat::Point expected;
    } cases[] = {
        { plat::Point(0, 0), plat::Size(640, 480), plat::Point(320, 240) },
        { plat::Point(10, 20), plat::Size(640, 480), plat::Point(330, 220) },
        { plat::Point(-320, -240), plat::Size(640, 480), plat::Point(0, 480) },
    };
    for (const Case& c : cases)
        EXPECT_EQ(KXSetCursorPositionAction::cardPointForPosition(c.position, c.card), c.expected);

    auto action = attached(plat::make<KXSetCursorPositionAction>());
    EXPECT_TRUE(action->isSynchronous());
    // The setter is accepted but has no effect: this action stays synchronous, which the next two
    // checks confirm.
    action->setSynchronous(false);
    EXPECT_TRUE(action->isSynchronous());
    EXPECT_FALSE(action->canChangeSynchronousFlag());
    // Without a window to move the pointer in, the run just ends.
    action->startInContext(context.get());
    EXPECT_EQ(finishes(action.get()), 1u);
}

TEST_F(SystemActions, CursorPositionsCloserThanTheToleranceAreTheSamePosition)
{
    auto action = attached(plat::make<KXSetCursorPositionAction>());
    struct Case {
        plat::Point from, to;
        bool changes;
    } cases[] = {
        { plat::Point(100, 100), plat::Point(100.04, 100), false },
        { plat::Point(100, 100), plat::Point(100.1, 100), true },
        { plat::Point(100, 100), plat::Point(100, 99.96), false },
        { plat::Point(0, 0), plat::Point(0.0004, 0), false },
        { plat::Point(0, 0), plat::Point(0.0006, 0), true },
        { plat::Point(-100, 5), plat::Point(-100.04, 5.002), false },
    };
    for (const Case& c : cases) {
        // The starting position is set without an undo entry, so the undo below can only take back
        // the step under test. The log is made after it for the same reason.
        undo()->disableUndoRegistration();
        action->setCursorPosition(c.from);
        undo()->enableUndoRegistration();
        ChangeLog log(action.get());
        step([&] { action->setCursorPosition(c.to); });
        EXPECT_EQ(!log.entries.empty(), c.changes) << c.to.x << ", " << c.to.y;
        // A changed position passes through float, so 100.1 is expected as the nearest float and
        // not as the double in the table. An ignored change leaves the old position exactly as it
        // was.
        EXPECT_EQ(action->cursorPosition(), c.changes ? plat::Point(float(c.to.x), float(c.to.y)) : c.from);
        if (c.changes) {
            EXPECT_EQ(undo()->undoActionName(), "Set Cursor Position");
            undo()->undo();
            EXPECT_EQ(action->cursorPosition(), c.from);
        }
    }
    // The generic point and the text form reach the same setting.
    action->setPosition(plat::Point(3, 4));
    EXPECT_EQ(action->cursorPositionRepresentation(), "{3, 4}");
    action->setCursorPositionRepresentation("{-1.5, 2}");
    EXPECT_EQ(action->position(), plat::Point(-1.5, 2));
    // A position with a coordinate that is no number is dropped whole: the valid 1 for y is not
    // taken over either.
    action->setCursorPosition(plat::Point(std::nan(""), 1));
    EXPECT_EQ(action->position(), plat::Point(-1.5, 2));
}

TEST_F(SystemActions, CursorVisibilityRunsEndAtOnceAndGoToTheWebExportButTheBook)
{
    auto action = attached(plat::make<KXShowHideCursorAction>());
    // Goes beyond Obscure, which is 2, and below zero: whatever number is set, the run must end
    // exactly once.
    for (int32_t value : { 0, 1, 2, 3, -1 }) {
        action->setChangeCursorVisibilityAction(value);
        const size_t before = finishes(action.get());
        action->startInContext(context.get());
        EXPECT_EQ(finishes(action.get()), before + 1) << value;
    }
    action->setChangeCursorVisibilityAction(1);
    EXPECT_TRUE(action->canBeExportedToHTML5DocumentType("KXWebDocumentType"));
    EXPECT_FALSE(action->canBeExportedToHTML5DocumentType(KXiBooksAuthorDocumentType));
    // The number is exported as text, "1", and the representation can be made without an export
    // context.
    EXPECT_EQ(action->HTML5DictionaryRepresentationInContext(nullptr),
        plat::Value::dict({ { "type", "KXShowHideCursorAction" }, { "cursorVisibility", "1" } }));
    // The other two stay out of the web export.
    EXPECT_FALSE(plat::make<KXSetCursorPositionAction>()->canBeExportedToHTML5DocumentType("KXWebDocumentType"));
    EXPECT_FALSE(plat::make<KXSetVolumeAction>()->canBeExportedToHTML5DocumentType("KXWebDocumentType"));
}

// MARK: Volume

TEST_F(SystemActions, VolumeLevelsThatAreNoNumbersChangeNothing)
{
    auto action = attached(plat::make<KXSetVolumeAction>());
    EXPECT_EQ(action->volumeLevel(), 0.0f);
    step([&] { action->setVolumeLevel(0.5f); });
    EXPECT_EQ(undo()->undoActionName(), "Set Volume Level");
    // Neither NaN nor an infinity may replace the level, so it stays at the 0.5 set before.
    for (float level : { std::nanf(""), INFINITY, -INFINITY }) {
        step([&] { action->setVolumeLevel(level); });
        EXPECT_EQ(action->volumeLevel(), 0.5f);
    }
    // A level beyond the device's range is kept as set; the run clamps it.
    step([&] { action->setVolumeLevel(7.0f); });
    EXPECT_EQ(action->volumeLevel(), 7.0f);
    undo()->undo();
    // Five steps were made, but two undos lead from 7 to 0.5 and then to 0. The three refused
    // levels left no undo entry; if they had, this call would still leave 0.5.
    undo()->undo();
    EXPECT_EQ(action->volumeLevel(), 0.0f);
}

// MARK: Show in the file manager

TEST_F(SystemActions, ShowInFinderFindsTheFileFromTheHomeFolder)
{
    // Makes the test's own folder the home folder until the end of the test, so "~" leads to files
    // the test controls.
    ScopedEnv home("HOME", folder.path.string());
    auto action = attached(plat::make<KXShowInFinderAction>());
    // The run has to be allowed to start with a missing file, because the alert that reports the
    // file comes from the run.
    EXPECT_TRUE(action->isAbleToStartInInvalidState());
    EXPECT_FALSE(action->isValid()) << "empty path";

    // A tilde is expanded only at the start of the path, alone or before a slash. One further
    // inside stays as it is, and so does one followed by an unknown user's name.
    EXPECT_EQ(KXShowInFinderAction::pathByExpandingTilde("~"), folder.path.string());
    EXPECT_EQ(KXShowInFinderAction::pathByExpandingTilde("~/a/b.txt"), folder.path.string() + "/a/b.txt");
    EXPECT_EQ(KXShowInFinderAction::pathByExpandingTilde("/x/~/y"), "/x/~/y");
    EXPECT_EQ(KXShowInFinderAction::pathByExpandingTilde("~no-such-user-here/z"), "~no-such-user-here/z");

    step([&] { action->setFilePath("~/notes.txt"); });
    EXPECT_EQ(undo()->undoActionName(), "Set File's Path To Show in Finder");
    EXPECT_FALSE(action->isValid());
    writeFile(folder / "notes.txt", "notes");
    // The path has not been set again since the last check; validity looks at the disk each time,
    // so writing the file is enough to change it.
    EXPECT_TRUE(action->isValid());
    EXPECT_EQ(action->foundFile(), folder.path.string() + "/notes.txt");
}

TEST_F(SystemActions, ShowInFinderWithoutAFileShowsTheAlertAndEnds)
{
    ScopedEnv home("HOME", folder.path.string());
    struct Case {
        const char* path;
        const char* message;
    } cases[] = {
        { "", "The file \"\" cannot be found." },
        { "~/Reports/missing report.txt", "The file \"missing report.txt\" cannot be found." },
    };
    for (const Case& c : cases) {
        auto action = attached(plat::make<KXShowInFinderAction>());
        action->setFilePath(c.path);
        // The presenter keeps its record across rounds, so the check is for one alert more than
        // before.
        const size_t shown = alerts.shown().size();
        action->startInContext(context.get());
        // The sheet is still open here and is ended only at the bottom of the loop, so the run
        // does not wait for the user's answer.
        EXPECT_EQ(finishes(action.get()), 1u) << c.path;
        ASSERT_EQ(alerts.shown().size(), shown + 1) << c.path;
        const KXScriptedAlertPresenter::Shown& alert = alerts.shown().back();
        EXPECT_TRUE(alert.sheet);
        EXPECT_EQ(alert.message, c.message);
        EXPECT_EQ(alert.informative, "It may have been moved, renamed or deleted.");
        EXPECT_EQ(alert.buttons, std::vector<std::string> { "OK" });
        alerts.endSheet();
    }
}

TEST_F(SystemActions, ShowInFinderAnnouncesItsValidityWhenTheApplicationComesBack)
{
    auto action = attached(plat::make<KXShowInFinderAction>());
    ChangeLog log(action.get());
    step([&] { action->setFilePath("/somewhere/else.txt"); });
    EXPECT_EQ(log.entries, (Entries { "will V", "will own", "did own", "did V" }));
    // Cleared so that the entries of the setter do not mix with those of the notification.
    log.entries.clear();
    plat::NotificationCenter::defaultCenter().postNotificationName(
        plat::ApplicationDidBecomeActiveNotification, nullptr);
    // Only the validity pair appears, because the path is unchanged; the file itself may have come
    // or gone while another application was in front.
    EXPECT_EQ(log.entries, (Entries { "will V", "did V" }));
    // An action that is gone is no longer an observer (a later activation reaches nothing freed).
    plat::make<KXShowInFinderAction>()->setFilePath("/x");
    // The unnamed action above is released at the end of its statement, so this post comes after
    // its end, while the attached action still observes.
    plat::NotificationCenter::defaultCenter().postNotificationName(
        plat::ApplicationDidBecomeActiveNotification, nullptr);
}
