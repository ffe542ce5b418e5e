// The text actions of the library on a card of text views: compare text (the seven comparisons,
// the click actions it runs as copies, its stored forms and the missing-object alert), read/write
// text (formats by extension, append and replace, locked and missing files, plain and rich text
// read, stack-relative files, bad files) and move text (moves, copies, clears, comments).
#include "ActionTestSupport.h"
#include "DocumentTestSupport.h"
#include "deckcore/actions/KXActionEvent.h"
#include "deckcore/actions/KXActionExecutionContext.h"
#include "deckcore/actions/KXActor.h"
#include "deckcore/app/KXScriptedAlertPresenter.h"
#include "deckcore/library/KXCompareTextAction.h"
#include "deckcore/library/KXMoveTextAction.h"
#include "deckcore/library/KXReadWriteTextAction.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/text/KXSystemTextView.h"
#include "deckcore/util/objects/KXUID.h"
#include "deckcore/util/system/KXURL.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UndoManager.h"
#include "platform/text/AttributedString.h"
#include "platform/text/Font.h"
#include "platform/text/RTF.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace documenttest;

namespace {

// Records each start (the object started) and marks the object it ran on, as a run that changes
// its action would.
class MarkingAction : public KXNBAAction {
    QUOR_OBJECT(MarkingAction, KXNBAAction)
public:
    MarkingAction() = default;
    // One function-local list is shared by the test actions of this file. It holds references, so
    // a copy that ran stays alive for inspection after the action that made it has finished;
    // TearDown() empties it for the next test.
    static std::vector<plat::Ref<KXAction>>& started()
    {
        static std::vector<plat::Ref<KXAction>> list;
        return list;
    }
    void startInContext(KXActionExecutionContext*) override
    {
        started().emplace_back(this);
        // The mark lands on the very object that ran. A stored action without "ran" after a start
        // therefore proves that a copy was run in its place.
        setExtraValueForUndefinedKey(plat::Value(true), "ran");
        // Finishing inside the start keeps the tests synchronous: whatever started this action
        // sees it done before startInContext() returns.
        notifyDidFinish();
    }

protected:
    ~MarkingAction() override = default;
};

// Opens in binary so that line ends such as \r\n reach the comparison byte for byte. A file that
// cannot be opened gives an empty string and no error.
std::string fileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Each test gets a document with one stack and one card, four text views on the card, scripted
// alerts in place of real ones, and a record of which actions have finished. Tests start actions
// directly in the context and then look at the views, the files, the alerts and that record.
class TextActions : public DocumentTestBase {
protected:
    void SetUp() override
    {
        DocumentTestBase::SetUp();
        // setPresenter() hands back the presenter it replaces, which TearDown() puts back.
        previousPresenter = KXAlert::setPresenter(&alerts);
        // The card must exist before the first addTextView() call, which adds its view to it.
        card = KXUserObject::defaultObject<KXCard>();
        stack->addChild(card.get());
        // The tests mostly use answer as the text being compared, written, read into or moved, and
        // other as a second text. The empty right and wrong views serve as result objects that
        // carry click actions.
        answer = addTextView("hello world");
        other = addTextView("other");
        right = addTextView("");
        wrong = addTextView("");
        document->setStack(stack.get());
        document->setCurrentCard(card.get());
        // Gives the stack a place on disk. Stack-relative files resolve against this folder, so
        // typed.txt becomes a neighbour of Quiz.stack.
        document->setFilePath(folder / "Quiz.stack");
        context = document->actionExecutionContext();
        context->activate();
        // Observes the finish notice without naming a sender, so finishes of MarkingAction copies
        // are recorded too; finishesOf() picks out the action a test asks about.
        plat::NotificationCenter::defaultCenter().addObserver(
            this, [this](const plat::Notification& n) { finished.push_back(n.object()); },
            KXQuorActionDidFinishNotification);
    }
    void TearDown() override
    {
        // Goes first, so that actions finishing because of the alerts ended below no longer reach
        // the callback, which captures this fixture.
        plat::NotificationCenter::defaultCenter().removeObserver(this);
        // Ends alerts a test left open, one per pass, until endSheet() reports that there was none
        // to end. The second button is the answer that leaves the file unwritten in the read/write
        // tests below. This has to happen while the context is active and the scripted presenter
        // is still installed.
        while (alerts.endSheet(KXAlert::SecondButtonReturn)) { }
        MarkingAction::started().clear();
        context->deactivate();
        // The scripted presenter is a member of this fixture, so the global setting must stop
        // pointing at it before the fixture is destroyed.
        KXAlert::setPresenter(previousPresenter);
        DocumentTestBase::TearDown();
    }

    // Adds an editable view to the card and returns a reference to it. Editable matters for the
    // read tests, since reading into a read-only view ends in an alert instead of new text.
    plat::Ref<KXSystemTextView> addTextView(const std::string& text)
    {
        plat::Ref<KXSystemTextView> view = KXSystemTextView::defaultObject();
        view->setRotatableText(false);
        view->setEditable(true);
        view->setQuorPlainText(text);
        card->addChild(view.get());
        return view;
    }
    // The action, held by the card's actor (so that it finds its stack and document).
    template <class T> plat::Ref<T> attached(plat::Ref<T> action)
    {
        action->addActionEvent(KXActionEvent::click());
        // Hands the actor a list of just this action. Tests that attach several actions in turn
        // keep their own reference to the one they are checking.
        card->actor()->setActions({ action });
        return action;
    }
    // Gives the object a single click action and returns that stored action, so a test can tell it
    // apart from the copy that ran.
    plat::Ref<MarkingAction> clickAction(KXUserObject* object)
    {
        auto action = plat::make<MarkingAction>();
        action->addActionEvent(KXActionEvent::click());
        object->actor()->setActions({ action });
        return action;
    }
    // Counts finishes of one action by address, so running the same action twice gives 2.
    size_t finishesOf(plat::Object* action) const { return std::count(finished.begin(), finished.end(), action); }

    KXScriptedAlertPresenter alerts;
    KXAlertPresenter* previousPresenter = nullptr;
    // The document and the stack are built by these initializers when the fixture is constructed,
    // before SetUp() joins them.
    plat::Ref<KXDocumentStoring> document = makeDocument();
    plat::Ref<KXStack> stack = KXUserObject::defaultObject<KXStack>();
    plat::Ref<KXCard> card;
    plat::Ref<KXSystemTextView> answer, other, right, wrong;
    plat::Ref<KXActionExecutionContext> context;
    // Senders of the finish notices in order of arrival, repeats included. The pointers are
    // compared, not followed.
    std::vector<plat::Object*> finished;
};

// MARK: Compare text

TEST(CompareText, TheSevenComparisonsOrderNumericallyAndIgnoreCaseUnlessTold)
{
    using C = KXCompareTextAction;
    // Each row reads as answer, comparison, match. "10" is greater than "9" only by number, as the
    // character 1 sorts before 9, and "a007" counts as no greater than "a7" because both numbers
    // are 7. An empty match is contained in nothing, not even in an empty answer. ß matches SS
    // once case is ignored. "Zebra" is not less than "apple", though by character code Z (90)
    // comes before a (97).
    const struct {
        C::Comparison comparison;
        const char* answer;
        const char* match;
        bool caseSensitive;
        bool expected;
    } cases[] = {
        { C::IsEqualTo, "hello WORLD", "Hello world", false, true },
        { C::IsEqualTo, "hello WORLD", "Hello world", true, false },
        { C::IsGreaterThan, "10", "9", false, true },
        { C::IsLessThan, "page 9", "page 10", false, true },
        { C::IsLessThanOrEqualTo, "a007", "a7", false, true },
        { C::IsGreaterThanOrEqualTo, "b", "a", false, true },
        { C::IsNotEqualTo, "x", "x", false, false },
        { C::Contains, "Hello", "", false, false },
        { C::Contains, "", "", false, false },
        { C::Contains, "Straße Zwei", "STRASSE", false, true },
        { C::Contains, "abc", "B", true, false },
        { C::IsLessThan, "Zebra", "apple", false, false },
    };
    // The message names the comparison, both texts and the case flag, because a failure in a loop
    // would otherwise not tell which row it came from. The selector list is indexed by the
    // comparison's value.
    for (const auto& c : cases)
        EXPECT_EQ(C::compare(c.comparison, c.answer, c.match, c.caseSensitive), c.expected)
            << C::compareSelectors()[c.comparison] << " \"" << c.answer << "\" \"" << c.match << "\" "
            << c.caseSensitive;
}

TEST_F(TextActions, ARightAnswerRunsCopiesOfTheRightObjectsClickActionsAndFinishesAtOnce)
{
    // Both result objects get an action, so the list of starts shows which side was chosen as well
    // as that something ran.
    plat::Ref<MarkingAction> onRight = clickAction(right.get());
    plat::Ref<MarkingAction> onWrong = clickAction(wrong.get());
    auto compare = attached(plat::make<KXCompareTextAction>());
    compare->setResponseObjectUID(answer->UID());
    // Differs from the view's "hello world" in case alone. The same string thus matches in the
    // first run and fails in the second, when case counts.
    compare->setDefinedString("hello WORLD");
    compare->setComparison(KXCompareTextAction::IsEqualTo);
    compare->setComparisonMatchObjectUID(right->UID());
    compare->setComparisonMismatchObjectUID(wrong->UID());
    ASSERT_TRUE(compare->isValid());

    compare->startInContext(context.get());
    // The copy posts its own finish notice as well; this counts only those sent by the compare
    // action.
    EXPECT_EQ(finishesOf(compare.get()), 1u);
    // Must stop the test on failure, since the next line indexes the list.
    ASSERT_EQ(MarkingAction::started().size(), 1u);
    KXAction* ran = MarkingAction::started()[0].get();
    EXPECT_NE(ran, onRight.get()) << "the stored action ran itself";
    // The copy finds the object it belongs to; the stored action is left as it was.
    EXPECT_EQ(ran->quorObject(), right.get());
    EXPECT_FALSE(onRight->extraValueForUndefinedKey("ran"));

    // Case counts now: the wrong object's actions run.
    compare->setCaseSensitiveComparison(true);
    // Starts the same action again. The list still holds the first run's copy, so the new one is
    // at index 1.
    compare->startInContext(context.get());
    ASSERT_EQ(MarkingAction::started().size(), 2u);
    EXPECT_EQ(MarkingAction::started()[1]->quorObject(), wrong.get());
    EXPECT_FALSE(onWrong->extraValueForUndefinedKey("ran"));
    EXPECT_TRUE(alerts.shown().empty());
}

TEST_F(TextActions, TheTextOfAnotherViewIsComparedAndAnUnsetResultObjectRunsNothing)
{
    // The right object has something to run, so an empty list of starts later proves that the
    // match branch was not taken.
    clickAction(right.get());
    auto compare = attached(plat::make<KXCompareTextAction>());
    compare->setResponseObjectUID(answer->UID());
    compare->setTextToMatchObjectUID(other->UID());
    // Equal to the answer on purpose: had the string been used, the match object's action would
    // have run. The other view's text "other" differs, which leads to the mismatch object, and
    // that is unset.
    compare->setDefinedString("hello world"); // the view wins over the string
    compare->setComparison(KXCompareTextAction::IsEqualTo);
    compare->setComparisonMatchObjectUID(right->UID());
    compare->startInContext(context.get());
    EXPECT_TRUE(MarkingAction::started().empty());
    EXPECT_EQ(finishesOf(compare.get()), 1u);
    // An unset result object is a valid choice and passes silently, unlike a UID whose object
    // cannot be found, which the next test covers.
    EXPECT_TRUE(alerts.shown().empty());
}

TEST_F(TextActions, AMissingObjectShowsTheAlertAndTheActionFinishesWhenItEnds)
{
    clickAction(right.get());
    auto compare = attached(plat::make<KXCompareTextAction>());
    compare->setResponseObjectUID(answer->UID());
    compare->setDefinedString("hello world");
    compare->setComparison(KXCompareTextAction::IsEqualTo);
    compare->setComparisonMatchObjectUID(right->UID());
    // Taken off the card after its UID was stored, so the action holds a UID that no longer leads
    // to an object on the card. The fixture's reference keeps the view and its click action alive,
    // so it is the lookup that fails.
    right->removeFromQuorParent();
    compare->startInContext(context.get());
    // The finish is held back while the alert is up and comes when the sheet ends, so whatever
    // waits for this action also waits for the user.
    EXPECT_EQ(finishesOf(compare.get()), 0u);
    ASSERT_EQ(alerts.shown().size(), 1u);
    EXPECT_EQ(alerts.shown()[0].message, KXAlertsText("KXCannotPerformActionAlertMessageText"));
    EXPECT_TRUE(alerts.endSheet());
    EXPECT_EQ(finishesOf(compare.get()), 1u);
    EXPECT_TRUE(MarkingAction::started().empty());
}

// A not-equal test succeeds when the texts differ, so the object for equal texts is the mismatch
// one. That is the object stored as the right answer, while comparisonMatchObjectUIDString keeps
// the match object unswapped.
TEST_F(TextActions, NotEqualStoresTheMismatchObjectAsTheRightAnswerAndReadsBackEqual)
{
    auto compare = plat::make<KXCompareTextAction>();
    compare->setResponseObjectUID(answer->UID());
    compare->setDefinedString("no");
    compare->setComparison(KXCompareTextAction::IsNotEqualTo);
    compare->setComparisonMatchObjectUID(right->UID());
    compare->setComparisonMismatchObjectUID(wrong->UID());
    plat::Value stored = extraDictionaryRepresentation(compare.get());
    const plat::Dictionary& keys = stored.asDictionary();
    // This key holds a KXUID object, whereas the match key checked next holds a plain string.
    EXPECT_EQ(keys.find("rightAnswerObjectUID")->asObject<KXUID>()->stringValue(), wrong->UID()->stringValue());
    EXPECT_EQ(keys.find("comparisonMatchObjectUIDString")->asString(), right->UID()->stringValue());
    EXPECT_EQ(keys.find("comparisonSelectorName")->asString(), "KXCompareTextAction_isNotEqualTo:");
    EXPECT_TRUE(keys.find("definedString"));

    auto read = objectWithExtraDictionary<KXCompareTextAction>(stored);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->comparison(), KXCompareTextAction::IsNotEqualTo);
    // Reading has to undo the swap: match is right and mismatch is wrong again, as they were set.
    EXPECT_TRUE(KXSameUID(read->comparisonMatchObjectUID(), right->UID()));
    EXPECT_TRUE(KXSameUID(read->comparisonMismatchObjectUID(), wrong->UID()));
    EXPECT_EQ(read->definedString(), "no");

    // Other comparisons do not store the text to match under its own keys.
    compare->setComparison(KXCompareTextAction::Contains);
    EXPECT_FALSE(extraDictionaryRepresentation(compare.get()).asDictionary().find("definedString"));
    // The text still survives the round trip for Contains, although the definedString key is
    // absent.
    EXPECT_EQ(
        objectWithExtraDictionary<KXCompareTextAction>(extraDictionaryRepresentation(compare.get()))->definedString(),
        "no");
}

TEST(CompareText, AnActionStoredWithoutAComparisonNameIsAnEqualityTest)
{
    // Fresh UIDs that belong to no object: reading a stored action keeps them without looking them
    // up.
    plat::Ref<KXUID> r = KXUID::UID(), w = KXUID::UID(), t = KXUID::UID();
    // With no comparison name the result is an equality test, so the right answer maps straight to
    // the match object and the wrong answer to the mismatch object, without the swap that
    // not-equal needs.
    auto old
        = objectWithExtraDictionary<KXCompareTextAction>(plat::Value::dict({ { "EXClassName", "KXCompareTextAction" },
            { "rightAnswerObjectUID", r->stringValue() }, { "wrongAnswerObjectUID", w->stringValue() },
            { "textToMatchObjectUID", t->stringValue() }, { "definedString", "yes" } }));
    ASSERT_TRUE(old);
    EXPECT_EQ(old->comparison(), KXCompareTextAction::IsEqualTo);
    EXPECT_TRUE(KXSameUID(old->comparisonMatchObjectUID(), r.get()));
    EXPECT_TRUE(KXSameUID(old->comparisonMismatchObjectUID(), w.get()));
    EXPECT_TRUE(KXSameUID(old->textToMatchObjectUID(), t.get()));

    // The UID strings decide over the answer UIDs; an unknown name changes nothing; values of
    // the wrong kind are left out.
    auto mixed
        = objectWithExtraDictionary<KXCompareTextAction>(plat::Value::dict({ { "EXClassName", "KXCompareTextAction" },
            { "rightAnswerObjectUID", w->stringValue() }, { "comparisonMatchObjectUIDString", r->stringValue() },
            { "comparisonSelectorName", "KXCompareTextAction_isGreaterThan:" }, { "responseObjectUID", 42 },
            { "caseSensitiveComparison", plat::Value::array({ 1 }) }, { "comparisonString", 7 } }));
    // Values of the wrong kind do not make the whole read fail. The number 42 leaves the response
    // object unset and the array leaves the case flag false, while the usable keys still take
    // effect.
    ASSERT_TRUE(mixed);
    EXPECT_EQ(mixed->comparison(), KXCompareTextAction::IsGreaterThan);
    EXPECT_TRUE(KXSameUID(mixed->comparisonMatchObjectUID(), r.get()));
    EXPECT_EQ(mixed->responseObjectUID(), nullptr);
    EXPECT_FALSE(mixed->isCaseSensitiveComparison());

    auto unknown = objectWithExtraDictionary<KXCompareTextAction>(plat::Value::dict(
        { { "EXClassName", "KXCompareTextAction" }, { "comparisonSelectorName", "KXCompareTextAction_matches:" } }));
    // An unknown name is not handled like an absent one: this gives Contains, where the first
    // dictionary above gave an equality test.
    EXPECT_EQ(unknown->comparison(), KXCompareTextAction::Contains);
}

// MARK: Read/write text

class ReadWriteText : public TextActions {
protected:
    // Builds an attached action that writes the answer view's text to an absolute path. It does
    // not start it, so a test can still change the settings first.
    plat::Ref<KXReadWriteTextAction> writer(const std::string& path, int32_t mode = KXReadWriteTextAction::Replace)
    {
        auto action = attached(plat::make<KXReadWriteTextAction>());
        action->setTargetObjectUID(answer->UID());
        action->setFileURLRelativeToStack(KXURL::fileURLWithPath(path).get(), false);
        action->setMode(mode);
        action->setOperation(KXReadWriteTextAction::Write);
        return action;
    }
};

TEST_F(ReadWriteText, TheExtensionChoosesTheFormatExactly)
{
    answer->setQuorPlainText("first line\nsecond é");
    // The extension is matched with its case: c.rtf is written as rich text but b.RTF as plain. A
    // .doc file gets RTF content, and a name without an extension gets plain text.
    const struct {
        const char* name;
        bool rich;
    } cases[] = { { "a.txt", false }, { "b.RTF", false }, { "c.rtf", true }, { "d.doc", true }, { "e", false } };
    for (const auto& c : cases) {
        const std::string path = folder / c.name;
        auto action = writer(path);
        action->startInContext(context.get());
        EXPECT_EQ(finishesOf(action.get()), 1u) << c.name;
        const std::string bytes = fileText(path);
        if (c.rich) {
            // rfind() with position 0 can match only at the very start, so a result of 0 means the
            // file begins with the RTF header.
            EXPECT_EQ(bytes.rfind("{\\rtf", 0), 0u) << c.name;
            plat::Ref<plat::AttributedString> back
                = plat::attributedStringFromRTF(plat::Data(std::vector<uint8_t>(bytes.begin(), bytes.end())));
            ASSERT_TRUE(back) << c.name;
            EXPECT_EQ(back->string(), "first line\nsecond é") << c.name;
        } else
            EXPECT_EQ(bytes, "first line\r\nsecond é") << c.name;
    }
    // An .rtfd target is a folder, with the rich text in TXT.rtf inside it.
    auto package = writer(folder / "f.rtfd");
    package->startInContext(context.get());
    EXPECT_EQ(fileText(folder / "f.rtfd/TXT.rtf").rfind("{\\rtf", 0), 0u);
    // A package read back gives its text.
    EXPECT_EQ(
        KXReadWriteTextAction::readAttributedStringFromPath(folder / "f.rtfd", {})->string(), "first line\nsecond é");
}

TEST_F(ReadWriteText, AppendingAddsToTheFileAndCreatesAMissingOne)
{
    answer->setQuorPlainText("B");
    const std::string path = folder / "log.txt";
    // The first start finds no file and creates it with "B"; the second adds another "B" directly
    // after it, with no line break between, giving "BB".
    auto action = writer(path, KXReadWriteTextAction::Append);
    action->startInContext(context.get());
    EXPECT_EQ(fileText(path), "B");
    action->startInContext(context.get());
    EXPECT_EQ(fileText(path), "BB");
    EXPECT_EQ(finishesOf(action.get()), 2u);
}

TEST_F(ReadWriteText, AStackRelativeFileIsWrittenBesideTheStackAndTheURLBecomesAbsoluteWithoutUndo)
{
    answer->setQuorPlainText("Hello world");
    auto action = attached(plat::make<KXReadWriteTextAction>());
    action->setTargetObjectUID(answer->UID());
    action->setFileURLRelativeToStack(KXURL::URLWithString("typed.txt").get(), true);
    action->setMode(KXReadWriteTextAction::Replace);
    EXPECT_EQ(action->filePath(), "typed.txt");
    plat::UndoManager* undo = action->undoManager();
    ASSERT_TRUE(undo);
    // Drops whatever the setters above may have registered, so canUndo() at the end speaks for the
    // run alone.
    undo->removeAllActions();

    action->startInContext(context.get());
    EXPECT_EQ(fileText(folder / "typed.txt"), "Hello world");
    // The run replaces the stored relative URL with the resolved one and clears the flag. A later
    // start therefore uses the absolute path.
    EXPECT_FALSE(action->isFileURLRelativeToStack());
    EXPECT_EQ(action->filePath(), folder / "typed.txt");
    EXPECT_FALSE(undo->canUndo());
}

TEST_F(ReadWriteText, AMissingFolderAlertsAndItsSecondButtonEndsTheRun)
{
    // Two folder levels are absent, and the last check shows that neither is created on the way.
    auto action = writer(folder / "gone/deeper/x.txt");
    action->startInContext(context.get());
    ASSERT_EQ(alerts.shown().size(), 1u);
    EXPECT_EQ(alerts.shown()[0].buttons.size(), 2u);
    // The alert text names just the last path component, not the whole path.
    EXPECT_EQ(alerts.shown()[0].informative,
        plat::format(KXAlertsText("ReadWriteTextFileForWritingMissingAlertInformativeText"), { "x.txt" }));
    EXPECT_EQ(finishesOf(action.get()), 0u);
    EXPECT_TRUE(alerts.endSheet(KXAlert::SecondButtonReturn));
    EXPECT_EQ(finishesOf(action.get()), 1u);
    EXPECT_FALSE(std::filesystem::exists(folder / "gone"));
}

TEST_F(ReadWriteText, ALockedFileAsksAndIsWrittenAnywayKeepingItsPermissions)
{
    const std::string path = folder / "locked.txt";
    folder_fixture::writeFile(path, "old");
    // Read-only for everyone, which is what makes the write ask first.
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    answer->setQuorPlainText("new");
    auto action = writer(path);

    action->startInContext(context.get());
    ASSERT_EQ(alerts.shown().size(), 1u);
    EXPECT_EQ(alerts.shown()[0].buttons.size(), 3u);
    // The text waits in the action while the alert is open and is let go once the second button
    // ends the run.
    EXPECT_TRUE(action->textToWrite());
    EXPECT_TRUE(alerts.endSheet(KXAlert::SecondButtonReturn));
    EXPECT_EQ(fileText(path), "old");
    EXPECT_FALSE(action->textToWrite());
    EXPECT_EQ(finishesOf(action.get()), 1u);

    // Declining is not remembered: a new start asks again, and this time the third button writes
    // despite the lock.
    action->startInContext(context.get());
    EXPECT_TRUE(alerts.endSheet(KXAlert::ThirdButtonReturn));
    EXPECT_EQ(fileText(path), "new");
    struct stat info { };
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // The mask strips the file type bits from st_mode. What remains must be the original 0444, so
    // replacing the contents did not leave the file writable.
    EXPECT_EQ(info.st_mode & 0777, 0444u);
    EXPECT_EQ(finishesOf(action.get()), 2u);
    (void)::chmod(path.c_str(), 0644);
}

TEST_F(ReadWriteText, PlainTextReadTakesTheViewsStyleAndRichTextKeepsItsOwn)
{
    // One character at size 18 gives the view a style for the plain text to take on.
    answer->setQuorText(*plat::AttributedString::createWithUTF8(
        "x", { { plat::FontAttributeName, plat::Value(plat::Font::createWithName("DejaVu Sans", 18)) } }));
    folder_fixture::writeFile(folder / "plain.txt", "abc");
    auto action = attached(plat::make<KXReadWriteTextAction>());
    action->setTargetObjectUID(answer->UID());
    action->setOperation(KXReadWriteTextAction::Read);
    action->setMode(KXReadWriteTextAction::Append);
    action->setFileURLRelativeToStack(KXURL::fileURLWithPath(folder / "plain.txt").get(), false);
    action->startInContext(context.get());
    EXPECT_EQ(finishesOf(action.get()), 1u);
    EXPECT_EQ(answer->quorPlainText(), "xabc");
    auto fontAt = [&](size_t index) {
        plat::Ref<plat::AttributedString> text = answer->quorText();
        const plat::Value* font = text->attributesAtIndex(index, nullptr).find(plat::FontAttributeName);
        return font ? font->asObject<plat::Font>() : nullptr;
    };
    // After the append the text is "xabc", so index 2 is the "b" that came from the file, not the
    // "x" that already had the font.
    ASSERT_TRUE(fontAt(2));
    EXPECT_EQ(fontAt(2)->size(), 18);

    // RTF gives font sizes in half-points, so \fs24 is size 12, clearly different from the view's
    // 18. The space after it ends the control word and is not part of the text "big".
    folder_fixture::writeFile(folder / "rich.rtf", "{\\rtf1\\ansi{\\fonttbl\\f0 DejaVu Sans;}\\f0\\fs24 big}");
    action->setMode(KXReadWriteTextAction::Replace);
    action->setFileURLRelativeToStack(KXURL::fileURLWithPath(folder / "rich.rtf").get(), false);
    action->startInContext(context.get());
    EXPECT_EQ(answer->quorPlainText(), "big");
    ASSERT_TRUE(fontAt(0));
    EXPECT_EQ(fontAt(0)->size(), 12);
}

TEST_F(ReadWriteText, UnusableFilesAndViewsAlertAndLeaveTheTextAlone)
{
    // Each link points to the other, so following either one never reaches a file. A link may be
    // created before its target exists, which lets the pair be made in this order.
    std::filesystem::create_symlink("loop-b", folder / "loop-a");
    std::filesystem::create_symlink("loop-a", folder / "loop-b");
    // The explicit length of 5 is needed because the text contains a zero byte, at which a plain C
    // string would end after "ab".
    folder_fixture::writeFile(folder / "binary.txt", std::string("ab\0\x01\xff", 5));
    const struct {
        std::string file;
        bool editable;
        const char* informative;
    } cases[] = {
        { folder / "binary.txt", true, "KXFileIsNotReadableAlertInformativeText" },
        { folder / "plain.txt", false, "KXTextViewIsReadOnlyAlertAlertInformativeText" },
    };
    // A readable file, so the second case can fail only because its view is not editable.
    folder_fixture::writeFile(folder / "plain.txt", "abc");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        answer->setQuorPlainText("kept");
        answer->setEditable(c.editable);
        auto action = attached(plat::make<KXReadWriteTextAction>());
        action->setTargetObjectUID(answer->UID());
        action->setOperation(KXReadWriteTextAction::Read);
        action->setFileURLRelativeToStack(KXURL::fileURLWithPath(c.file).get(), false);
        // The presenter keeps alerts that have ended in its list, so each pass checks for one more
        // than before.
        const size_t before = alerts.shown().size();
        action->startInContext(context.get());
        ASSERT_EQ(alerts.shown().size(), before + 1);
        EXPECT_EQ(alerts.shown().back().informative, KXAlertsText(c.informative));
        EXPECT_TRUE(alerts.endSheet());
        EXPECT_EQ(finishesOf(action.get()), 1u);
        EXPECT_EQ(answer->quorPlainText(), "kept");
    }
    // A link loop is no file: reading it alerts as a missing file, writing through it fails.
    answer->setEditable(true);
    auto looped = attached(plat::make<KXReadWriteTextAction>());
    looped->setTargetObjectUID(answer->UID());
    looped->setFileURLRelativeToStack(KXURL::fileURLWithPath(folder / "loop-a").get(), false);
    looped->startInContext(context.get());
    EXPECT_TRUE(alerts.endSheet());
    EXPECT_EQ(finishesOf(looped.get()), 1u);
    // Looks at the link itself without following it: the failed run must not have replaced it with
    // an ordinary file.
    EXPECT_TRUE(std::filesystem::is_symlink(folder / "loop-a"));
}

TEST_F(ReadWriteText, AnotherOperationFinishesAtOnceAndStoredFormsReadBack)
{
    auto action = writer(folder / "never.txt");
    // A value that is neither Read nor Write. The action does no file work but still reports its
    // finish.
    action->setOperation(2);
    action->startInContext(context.get());
    EXPECT_EQ(finishesOf(action.get()), 1u);
    EXPECT_FALSE(std::filesystem::exists(folder / "never.txt"));

    action->setOperation(KXReadWriteTextAction::Read);
    plat::Value stored = extraDictionaryRepresentation(action.get());
    EXPECT_EQ(stored.asDictionary().find("operationAsString")->asString(), "read");
    EXPECT_EQ(stored.asDictionary().find("modeAsString")->asString(), "replace");
    auto read = objectWithExtraDictionary<KXReadWriteTextAction>(stored);
    EXPECT_EQ(read->operation(), KXReadWriteTextAction::Read);
    EXPECT_EQ(read->mode(), KXReadWriteTextAction::Replace);
    EXPECT_EQ(read->filePath(), folder / "never.txt");

    // Every value here is unusable: an unknown word, a number for a name, a malformed UID and an
    // array for a URL. The object is still created, falls back to writing and appending, and is
    // invalid because it has no usable target or file.
    auto bad = objectWithExtraDictionary<KXReadWriteTextAction>(plat::Value::dict(
        { { "EXClassName", "KXReadWriteTextAction" }, { "operationAsString", "erase" }, { "modeAsString", 3 },
            { "targetObjectUID", "not a uid" }, { "relativeFileURL", plat::Value::array({}) } }));
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->operation(), KXReadWriteTextAction::Write);
    EXPECT_EQ(bad->mode(), KXReadWriteTextAction::Append);
    EXPECT_EQ(bad->fileURL(), nullptr);
    EXPECT_FALSE(bad->isValid());
}

// MARK: Move text

TEST_F(TextActions, MovingCopyingAndClearingText)
{
    using M = KXMoveTextAction;
    // The expected texts are those after the run. Moving a view's text onto itself must not end by
    // emptying it, and Clear leaves the other view as it was. Move with Append gives "other"
    // followed directly by "hello world".
    const struct {
        int32_t sourceAction;
        int32_t destinationAction;
        bool toItself;
        const char* destination;
        const char* source;
    } cases[] = {
        { M::Copy, M::Replace, false, "hello world", "hello world" },
        { M::Move, M::Append, false, "otherhello world", "" },
        { M::Move, M::Replace, true, "hello world", "hello world" },
        { M::Clear, M::Replace, false, "other", "" },
    };
    for (const auto& c : cases) {
        // Folds both settings into one number, so a failure shows which row it belongs to.
        SCOPED_TRACE(c.sourceAction * 10 + c.destinationAction);
        answer->setQuorPlainText("hello world");
        other->setQuorPlainText("other");
        auto move = attached(plat::make<KXMoveTextAction>());
        move->setSourceObjectUID(answer->UID());
        move->setSourceAction(c.sourceAction);
        // Clear needs no destination and has to count as valid without one.
        if (c.sourceAction != M::Clear) move->setDestinationObjectUID((c.toItself ? answer : other)->UID());
        move->setDestinationAction(c.destinationAction);
        ASSERT_TRUE(move->isValid());
        move->startInContext(context.get());
        EXPECT_EQ(finishesOf(move.get()), 1u);
        EXPECT_EQ((c.toItself ? answer : other)->quorPlainText(), c.destination);
        // When the source is its own destination, the line above has already checked it.
        if (!c.toItself) EXPECT_EQ(answer->quorPlainText(), c.source);
    }
}

TEST_F(TextActions, CommentsMoveButAreNeverClearedAndASourceWithoutTextChangesNothing)
{
    card->setQuorComments("card notes");
    auto move = attached(plat::make<KXMoveTextAction>());
    // No source object is set: with this data type the action is valid without one and takes the
    // comments of the card.
    move->setSourceDataType(KXMoveTextAction::CardsComments);
    move->setSourceAction(KXMoveTextAction::Move);
    move->setDestinationObjectUID(other->UID());
    ASSERT_TRUE(move->isValid());
    move->startInContext(context.get());
    EXPECT_EQ(other->quorPlainText(), "card notes");
    // Move would empty a text view, but comments stay where they are.
    EXPECT_EQ(card->quorComments(), "card notes");

    // A card has no text: the destination keeps its own.
    auto fromCard = attached(plat::make<KXMoveTextAction>());
    // The card stands in as a source without text. The destination still holds "card notes" from
    // the first half, so an unwanted write or clear would show.
    fromCard->setSourceObjectUID(card->UID());
    fromCard->setDestinationObjectUID(other->UID());
    fromCard->startInContext(context.get());
    EXPECT_EQ(other->quorPlainText(), "card notes");
    EXPECT_EQ(finishesOf(fromCard.get()), 1u);
}

TEST_F(TextActions, AMoveTextClearWritesAsAMoveAndMergingDropsActionsOfMergedObjects)
{
    auto clear = plat::make<KXMoveTextAction>();
    clear->setSourceObjectUID(answer->UID());
    clear->setSourceAction(KXMoveTextAction::Clear);
    KXXMLElement element = clear->XMLElementRepresentationInContext(nullptr);
    EXPECT_EQ(element.name, "actMoveText");
    // The XML form has no separate word for a clear, so reading it back gives a Move. The stored
    // dictionary checked below does keep the difference.
    EXPECT_EQ(*element.attribute("sourceAction"), "move");
    auto read = plat::make<KXMoveTextAction>();
    read->importFromXMLElementRepresentationInContext(element, nullptr);
    EXPECT_EQ(read->sourceAction(), KXMoveTextAction::Move);
    EXPECT_TRUE(KXSameUID(read->sourceObjectUID(), answer->UID()));
    // The clear keeps no destination keys; a stored clear survives its doCopy flag.
    plat::Value stored = extraDictionaryRepresentation(clear.get());
    EXPECT_FALSE(stored.asDictionary().find("destinationAction"));
    EXPECT_EQ(objectWithExtraDictionary<KXMoveTextAction>(stored)->sourceAction(), KXMoveTextAction::Clear);

    const std::vector<std::string> merged { answer->UID()->stringValue() };
    // The action's source is among the merged objects, so no copy is made. With another view's UID
    // in the list, the source is unaffected and the copy exists.
    EXPECT_FALSE(clear->copyReplacingObjectUIDsSortedByPriorityWithImageObjectUID(merged, merged, KXUID::UID().get()));
    EXPECT_TRUE(clear->copyReplacingObjectUIDsSortedByPriorityWithImageObjectUID(
        { other->UID()->stringValue() }, {}, KXUID::UID().get()));
}

} // namespace

// Goes with the QUOR_OBJECT line in MarkingAction. It stands outside the unnamed namespace, whose
// names can still be used in the rest of this source file.
QUOR_DEFINE_CLASS(MarkingAction, "TextActionsTestMarkingAction")
