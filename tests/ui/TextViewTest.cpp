// The text view without a window: selection clipping over surrogate pairs, editing commands and
// marked text, typing undo, the user-change checks, typing attributes, copy and paste, the
// keyed archive and drawing into a bitmap.
#include "platform/ui/TextView.h"

#include "UITestSupport.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UndoManager.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/text/Font.h"
#include "platform/text/LayoutManager.h"
#include "platform/text/SpellChecker.h"
#include "platform/text/TextContainer.h"
#include "platform/text/TextStorage.h"
#include "platform/ui/Event.h"
#include "platform/ui/Pasteboard.h"

#include <cmath>
#include <gtest/gtest.h>

using namespace plat;

namespace {

// The default of 14 is relied on further down: the rich text test expects 14 for the characters it
// leaves alone and for all that the plain view reads.
Ref<plat::Font> sans(double size = 14) { return plat::Font::createWithName("DejaVuSans", size); }

// Builds a view whose text is put straight into its storage, past insertText, so a setup edit does
// not pass for typing. An omitted selection means a caret at 0.
Ref<TextView> viewWith(std::u16string_view text, Range selection = {})
{
    auto view = TextView::create(Rect(0, 0, 300, 200));
    // Set before the text goes in, because the inserted string is dressed with what
    // typingAttributes() returns at that moment.
    view->setTypingAttributes({ { FontAttributeName, Value(sans()) } });
    view->textStorage()->replaceCharactersInRange(
        { 0, 0 }, *AttributedString::create(std::u16string(text), view->typingAttributes()));
    // Comes after the text: a selection is clipped to the characters present, so { 1, 3 } set on
    // the still empty view would end up as a caret at 0.
    view->setSelectedRange(selection);
    return view;
}

std::u16string textOf(const TextView& view) { return view.textStorage()->characters(); }

// Counts what the view tells its delegate and answers its questions from public fields, which a
// test may change between edits. The view is handed a plain pointer, so the tests detach it with
// setDelegate(nullptr) before the delegate goes out of scope.
class RecordingDelegate : public TextViewDelegate {
public:
    virtual ~RecordingDelegate() = default;
    // Read afresh at each question, so a test can turn refusal on and off around single edits.
    bool allowChanges = true;
    int changes = 0;
    int selectionChanges = 0;
    // Holds the strings of the last change that brought some. A question with a null list leaves
    // the earlier value standing.
    std::vector<std::string> lastStrings;
    // Null unless a test puts a manager here; undoManagerForTextView then answers null.
    Ref<UndoManager> undo;
    bool textViewShouldChangeTextInRanges(
        TextView*, const std::vector<Range>&, const std::vector<std::string>* strings) override
    {
        if (strings) lastStrings = *strings;
        return allowChanges;
    }
    void textDidChange(TextView*) override { ++changes; }
    void textViewDidChangeSelection(TextView*, const std::vector<Range>&) override { ++selectionChanges; }
    UndoManager* undoManagerForTextView(TextView*) override { return undo.get(); }
};

// Makes a key event without a window. The characters are UTF-8, so a function key is passed as the
// three bytes of its private-use code point.
Ref<Event> keyDown(const std::string& characters, uint64_t flags = 0)
{
    Event::Fields f;
    f.type = EventType::KeyDown;
    f.characters = characters;
    f.modifierFlags = flags;
    return Event::create(f);
}

} // namespace

// One table of edits through typing, commands and marked text, each from a text and a selection.
TEST(TextView, EditsThroughTypingCommandsAndMarkedText)
{
    // One action on the view. Type, Command and Mark read the argument; Mark and Select read the
    // range. For Mark the range is the selection inside the composed string, not in the whole
    // text: marking "k" with { 1, 0 } at index 1 leaves the caret at 2.
    struct Step {
        enum Kind { Type, Command, Mark, Unmark, Select } kind;
        std::string argument;
        Range range {};
    };
    // A row's steps run in order on one view and only the end state is compared. The last field
    // stays false unless the row stops in the middle of a composition.
    struct Case {
        const char* name;
        std::u16string text;
        Range selection;
        std::vector<Step> steps;
        std::u16string expected;
        Range expectedSelection;
        bool marked = false;
    };
    // Kept as a string so rows can splice it in. In "a" + pair + "b" the pair takes indexes 1 and
    // 2 and "b" is at 3, so 2 is the one place where a caret may not rest.
    const std::u16string pair = u"\U0001F600"; // two UTF-16 units
    // Some rows by their numbers. Words: two moves go from 0 to 3 and then 7, and the deletion
    // takes "two", leaving both spaces and the caret at 4. Overflow: 1 + UINT64_MAX wraps to 0, so
    // the length has to be cut against what remains, 3 - 1 = 2, and not by comparing ends. Pairs:
    // a caret at 2 steps back to 1, while a range ending at 2 grows to 3, so a selection that
    // reaches into a pair takes all of it.
    const Case cases[] = {
        { "typing replaces the selection", u"hello", { 1, 3 }, { { Step::Type, "EY" } }, u"hEYo", { 3, 0 } },
        { "newline and tab", u"ab", { 1, 0 }, { { Step::Command, "insertNewline:" }, { Step::Command, "insertTab:" } },
            u"a\n\tb", { 3, 0 } },
        { "the caret moves over a pair whole", u"a" + pair + u"b", { 1, 0 }, { { Step::Command, "moveRight:" } },
            u"a" + pair + u"b", { 3, 0 } },
        { "back over a pair whole", u"a" + pair + u"b", { 3, 0 }, { { Step::Command, "moveLeft:" } },
            u"a" + pair + u"b", { 1, 0 } },
        { "deleting backward takes the pair whole", u"a" + pair + u"b", { 3, 0 },
            { { Step::Command, "deleteBackward:" } }, u"ab", { 1, 0 } },
        { "deleting forward takes the pair whole", u"a" + pair + u"b", { 1, 0 },
            { { Step::Command, "deleteForward:" } }, u"ab", { 1, 0 } },
        { "deleting backward at the start changes nothing", u"ab", { 0, 0 }, { { Step::Command, "deleteBackward:" } },
            u"ab", { 0, 0 } },
        { "a selection is deleted whole", u"hello", { 1, 3 }, { { Step::Command, "deleteForward:" } }, u"ho",
            { 1, 0 } },
        { "words", u"one two three", { 0, 0 },
            { { Step::Command, "moveWordRight:" }, { Step::Command, "moveWordRight:" },
                { Step::Command, "deleteWordBackward:" } },
            u"one  three", { 4, 0 } },
        { "selection grows by keys", u"abcd", { 1, 0 },
            { { Step::Command, "moveRightAndModifySelection:" }, { Step::Command, "moveRightAndModifySelection:" } },
            u"abcd", { 1, 2 } },
        { "a plain move collapses a selection", u"abcd", { 1, 2 }, { { Step::Command, "moveLeft:" } }, u"abcd",
            { 1, 0 } },
        { "line ends and document ends", u"ab\ncd", { 4, 0 },
            { { Step::Command, "moveToBeginningOfLine:" },
                { Step::Command, "moveToEndOfDocumentAndModifySelection:" } },
            u"ab\ncd", { 3, 2 } },
        { "select all", u"abc", { 1, 0 }, { { Step::Command, "selectAll:" } }, u"abc", { 0, 3 } },
        { "marked text is replaced by a commit", u"xy", { 1, 0 },
            { { Step::Mark, "ue9", { 3, 0 } }, { Step::Type, "\xC3\xA9" } }, u"x\u00E9y", { 2, 0 } },
        { "marked text over a selection", u"xABy", { 1, 2 }, { { Step::Mark, "k", { 1, 0 } } }, u"xky", { 2, 0 },
            true },
        { "unmarking keeps the characters", u"xy", { 1, 0 }, { { Step::Mark, "ka", { 2, 0 } }, { Step::Unmark, "" } },
            u"xkay", { 3, 0 } },
        { "an empty composition takes its characters away", u"xy", { 1, 0 },
            { { Step::Mark, "ka", { 2, 0 } }, { Step::Mark, "", {} } }, u"xy", { 1, 0 } },
        { "empty typing changes nothing", u"xy", { 1, 0 }, { { Step::Type, "" } }, u"xy", { 1, 0 } },
        { "a selection inside a pair moves off it", u"a" + pair, { 0, 0 }, { { Step::Select, "", { 2, 0 } } },
            u"a" + pair, { 1, 0 } },
        { "a selection past the end is clipped", u"abc", { 0, 0 }, { { Step::Select, "", { 7, 4 } } }, u"abc",
            { 3, 0 } },
        { "a length that would overflow is clipped", u"abc", { 0, 0 }, { { Step::Select, "", { 1, UINT64_MAX } } },
            u"abc", { 1, 2 } },
        { "a selection ending inside a pair takes it whole", u"a" + pair + u"b", { 0, 0 },
            { { Step::Select, "", { 0, 2 } } }, u"a" + pair + u"b", { 0, 3 } },
    };
    for (const Case& c : cases) {
        // Names the row in a failure message, since the expectations below are shared by the whole
        // table.
        SCOPED_TRACE(c.name);
        // A new view for each row, so no selection or composition carries over to the next one.
        Ref<TextView> view = viewWith(c.text, c.selection);
        for (const Step& s : c.steps) {
            switch (s.kind) {
            case Step::Type:
                view->insertText(s.argument);
                break;
            case Step::Command:
                view->doCommandBySelector(Sel(s.argument));
                break;
            case Step::Mark:
                view->setMarkedText(s.argument, s.range);
                break;
            case Step::Unmark:
                view->unmarkText();
                break;
            case Step::Select:
                view->setSelectedRange(s.range);
                break;
            }
        }
        EXPECT_EQ(textOf(*view), c.expected);
        EXPECT_EQ(view->selectedRange(), c.expectedSelection);
        // Checked for each row, so a commit, an unmark or an empty composition that left the
        // marked state behind would fail even with the right text.
        EXPECT_EQ(view->hasMarkedText(), c.marked);
    }
}

TEST(TextView, MarkedTextIsReportedWhileComposing)
{
    Ref<TextView> view = viewWith(u"ab", { 1, 0 });
    // With nothing composed the location is NotFound, not 0, which would be a real place in the
    // text.
    EXPECT_EQ(view->markedRange(), (Range { TextView::NotFound, 0 }));
    view->setMarkedText("ue", { 2, 0 });
    EXPECT_TRUE(view->hasMarkedText());
    EXPECT_EQ(view->markedRange(), (Range { 1, 2 }));
    // A second call replaces the marked characters instead of adding to them: the range keeps its
    // start at 1 and grows from 2 to 3, and the text is "aue9b", not "aueue9b".
    view->setMarkedText("ue9", { 3, 0 });
    EXPECT_EQ(view->markedRange(), (Range { 1, 3 }));
    EXPECT_EQ(textOf(*view), u"aue9b");
}

TEST(TextView, TheKeyTableMapsKeysToCommands)
{
    // A null command means that the key maps to no command and the lookup must give a null
    // selector.
    struct Case {
        std::string characters;
        uint64_t flags;
        const char* command;
    };
    // The same characters appear with different flags because the modifiers take part in the
    // lookup: the right arrow extends the selection with Shift and moves by a word with Control. A
    // plain "a" has no command, which is what lets it be typed.
    const Case cases[] = {
        { "\r", 0, "insertNewline:" },
        { "\x7F", 0, "deleteBackward:" },
        { "\xEF\x9C\x82", 0, "moveLeft:" }, // U+F702
        { "\xEF\x9C\x83", EventModifier::Shift, "moveRightAndModifySelection:" },
        { "\xEF\x9C\x83", EventModifier::Control, "moveWordRight:" },
        { "a", EventModifier::Control, "selectAll:" },
        { "c", EventModifier::Control, "copy:" },
        { "v", EventModifier::Control, "paste:" },
        { "z", EventModifier::Control, "undo:" },
        { "z", EventModifier::Control | EventModifier::Shift, "redo:" },
        { "a", 0, nullptr },
        // The text view's own keys go before the standard table's: Home and End on the line (the
        // standard table scrolls), Control with the vertical arrows, Home and the deletions.
        { "\xEF\x9C\xA9", 0, "moveToBeginningOfLine:" }, // U+F729 Home
        { "\xEF\x9C\xAB", EventModifier::Shift, "moveToEndOfLineAndModifySelection:" }, // End
        { "\xEF\x9C\xA9", EventModifier::Control, "moveToBeginningOfDocument:" },
        { "\xEF\x9C\x80", EventModifier::Control, "moveToBeginningOfDocument:" }, // Up
        { "\x7F", EventModifier::Control, "deleteWordBackward:" },
        // The rest is the standard table's; other Control keys are no command.
        { "\xEF\x9C\x82", EventModifier::Command, "moveToLeftEndOfLine:" },
        { "\x1B", 0, "cancelOperation:" },
        { "\xEF\x9C\xAC", 0, "scrollPageUp:" },
        { "\r", EventModifier::Control, nullptr },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.characters);
        Sel got = TextView::commandForKeyEvent(keyDown(c.characters, c.flags).get());
        // A null selector is turned into an empty string first, so a missing command shows up as a
        // failed comparison and name() is not asked of a null selector.
        if (c.command)
            EXPECT_EQ(got.isNull() ? std::string() : got.name(), c.command);
        else
            EXPECT_TRUE(got.isNull());
    }
    // Keys made in code go through the table, else type their characters.
    Ref<TextView> view = viewWith(u"", {});
    // The text goes "h", "hi", "h", "ho": the delete character is found in the table and runs
    // deleteBackward:, while the letters are not found and are inserted.
    view->keyDown(keyDown("h").get());
    view->keyDown(keyDown("i").get());
    view->keyDown(keyDown("\x7F").get());
    view->keyDown(keyDown("o").get());
    EXPECT_EQ(textOf(*view), u"ho");
}

TEST(TextView, TypingCoalescesIntoOneUndoStepUntilTheSelectionMoves)
{
    RecordingDelegate delegate;
    delegate.undo = make<UndoManager>();
    // No run loop turns during this test, so grouping by event is switched off and the groups are
    // opened and closed by hand.
    delegate.undo->setGroupsByEvent(false);
    Ref<TextView> view = viewWith(u"", {});
    view->setDelegate(&delegate);
    // Each key is an event of its own, as the run loop would group them.
    auto type = [&](auto&& action) {
        // The edit has to happen between the two calls, so that whatever it registers falls into a
        // group of its own unless the view joins it to the step before.
        delegate.undo->beginUndoGrouping();
        action();
        delegate.undo->endUndoGrouping();
    };
    type([&] { view->insertText("a"); });
    type([&] { view->insertText("b"); });
    type([&] { view->doCommandBySelector(Sel("deleteBackward:")); });
    type([&] { view->insertText("c"); });
    // Four groups were opened and closed, yet one step is left. The text went "a", "ab", "a",
    // "ac", so a deletion in the middle of typing belongs to the same step.
    EXPECT_EQ(delegate.undo->undoGroupCount(), 1u);
    EXPECT_EQ(delegate.undo->undoActionName(), "Typing");
    // A selection change ends the step.
    view->setSelectedRange({ 0, 0 });
    // The caret was moved to 0, so this letter goes in front of "ac" and begins a second step.
    type([&] { view->insertText("X"); });
    EXPECT_EQ(delegate.undo->undoGroupCount(), 2u);
    EXPECT_EQ(textOf(*view), u"Xac");

    // The first undo takes away only the "X"; the second takes the whole earlier run at once,
    // without stopping at "a" or "ab".
    delegate.undo->undo();
    EXPECT_EQ(textOf(*view), u"ac");
    delegate.undo->undo();
    EXPECT_EQ(textOf(*view), u"");
    // Redo brings the run back whole as well, straight to its final "ac".
    delegate.undo->redo();
    EXPECT_EQ(textOf(*view), u"ac");
    // breakUndoCoalescing ends a step the same way.
    view->setSelectedRange({ 2, 0 });
    type([&] { view->insertText("d"); });
    // The selection is not set between "d" and "e", so this call alone parts them. Were they one
    // step, the undo below would leave "ac" instead of "acd".
    view->breakUndoCoalescing();
    type([&] { view->insertText("e"); });
    delegate.undo->undo();
    EXPECT_EQ(textOf(*view), u"acd");
    view->setDelegate(nullptr);
}

TEST(TextView, UndoOfACommitBringsBackWhatTheCompositionReplaced)
{
    RecordingDelegate delegate;
    delegate.undo = make<UndoManager>();
    delegate.undo->setGroupsByEvent(false);
    Ref<TextView> view = viewWith(u"xSELy", { 1, 3 });
    view->setDelegate(&delegate);
    // Composition and commit share one group, so a single undo has to cross both.
    delegate.undo->beginUndoGrouping();
    // Marking already removes "SEL": the text is "xue9y" here and the commit then swaps "ue9" for
    // one character. Undo must go back to the text before the marking, not to "xue9y" or "xy".
    view->setMarkedText("ue9", { 3, 0 });
    view->insertText("\xC3\xA9");
    delegate.undo->endUndoGrouping();
    EXPECT_EQ(textOf(*view), u"x\u00E9y");
    delegate.undo->undo();
    EXPECT_EQ(textOf(*view), u"xSELy");
    view->setDelegate(nullptr);
}

TEST(TextView, ChangesGoThroughTheUserChangeChecks)
{
    RecordingDelegate delegate;
    Ref<TextView> view = viewWith(u"abc", { 1, 1 });
    view->setDelegate(&delegate);
    int notices = 0;
    // Filtered by name and by sender, so changes in other views are not counted. The block holds a
    // reference to the local counter and the centre is shared, which is why the token is removed
    // at the end of the test.
    auto observer = NotificationCenter::defaultCenter().addObserver(
        nullptr, [&](const Notification&) { ++notices; }, TextDidChangeNotification, view.get());

    view->insertText("X");
    EXPECT_EQ(textOf(*view), u"aXc");
    // The delegate is asked with the replacement text in UTF-8, one string for the one selected
    // range.
    EXPECT_EQ(delegate.lastStrings, std::vector<std::string> { "X" });
    EXPECT_EQ(delegate.changes, 1);
    // One edit gives one delegate call and one notification; the view must tell both, and neither
    // twice.
    EXPECT_EQ(notices, 1);

    // The delegate refuses: nothing changes, nothing is told.
    delegate.allowChanges = false;
    // The caret stands at 2, after the "X", so the deletion on the next line would take that
    // letter if the refusal were not heeded.
    view->insertText("Y");
    view->doCommandBySelector(Sel("deleteBackward:"));
    EXPECT_EQ(textOf(*view), u"aXc");
    EXPECT_EQ(delegate.changes, 1);

    // Not editable: no ranges to change, typing and commands change nothing.
    delegate.allowChanges = true;
    // The delegate agrees again by now, so the refusals that follow come from the view's own
    // setting.
    view->setEditable(false);
    EXPECT_TRUE(view->rangesForUserTextChange().empty());
    EXPECT_TRUE(view->rangesForUserCharacterAttributeChange().empty());
    // The range is valid and the delegate would allow it; a view that is not editable still
    // answers no.
    EXPECT_FALSE(view->shouldChangeTextInRanges({ { 0, 1 } }, nullptr));
    view->insertText("Z");
    view->doCommandBySelector(Sel("deleteForward:"));
    // A composition is an edit too and must be turned away. Otherwise "k" would stand in the text
    // although typing is off.
    view->setMarkedText("k", { 1, 0 });
    EXPECT_EQ(textOf(*view), u"aXc");
    // Selecting still works.
    view->doCommandBySelector(Sel("selectAll:"));
    EXPECT_EQ(view->selectedRange(), (Range { 0, 3 }));
    // Must happen before the counter leaves scope, or a later notification could call a block
    // whose reference is dead.
    NotificationCenter::defaultCenter().removeObserverToken(observer);
    view->setDelegate(nullptr);
}

TEST(TextView, TypingAttributesFollowTheCaretAndDressTypedText)
{
    // Held in a variable because the checks compare object identity: the attribute has to carry
    // this very font, not an equal one.
    Ref<plat::Font> big = sans(30);
    Ref<TextView> view = viewWith(u"", {});
    // An empty text takes the typing attributes.
    view->setTypingAttributes({ { FontAttributeName, Value(big) }, { KernAttributeName, Value(2.0) } });
    view->insertText("ab");
    EXPECT_EQ(view->textStorage()->attributeAtIndex(FontAttributeName, 1).asObject(), big.get());
    EXPECT_EQ(view->textStorage()->attributeAtIndex(KernAttributeName, 0).asDouble(), 2.0);

    Ref<plat::Font> small = sans(9);
    // Changes the storage directly and gives only the "a" the small font; "b" keeps the big one.
    // The caret is still at 2 until the next line moves it.
    view->textStorage()->addAttribute(FontAttributeName, Value(small), { 0, 1 });
    view->setSelectedRange({ 1, 0 });
    // The character before the caret gives its attributes.
    EXPECT_EQ(view->typingAttributes()[FontAttributeName].asObject(), small.get());
    // Goes in at 1 and makes "acb", with "c" taking the small font of the "a" before it.
    view->insertText("c");
    EXPECT_EQ(view->textStorage()->attributeAtIndex(FontAttributeName, 1).asObject(), small.get());
    // At the start of the text the first character gives them.
    view->setSelectedRange({ 3, 0 });
    // The stop at 3 matters: there the caret follows the big "b", so the typing font becomes big
    // again. Without it the small font would still be set from before and the check at 0 would
    // prove nothing.
    view->setSelectedRange({ 0, 0 });
    EXPECT_EQ(view->typingAttributes()[FontAttributeName].asObject(), small.get());
}

TEST(TextView, CopyAndPasteRoundTripThroughAPasteboard)
{
    // A board of its own keeps this test away from the shared one; it is given back with
    // releaseGlobally() at the end.
    Pasteboard* board = Pasteboard::pasteboardWithUniqueName();
    Ref<TextView> source = viewWith(u"hello world", { 6, 5 });
    EXPECT_TRUE(source->writeSelectionToPasteboard(board, source->writablePasteboardTypes()));
    EXPECT_EQ(board->stringForType(StringPasteboardType), "world");

    Ref<TextView> target = viewWith(u"say !", { 4, 0 });
    // Pasting at 4 puts five characters in front of the "!", so the caret ends at 4 + 5 = 9.
    EXPECT_TRUE(target->readSelectionFromPasteboard(board));
    EXPECT_EQ(textOf(*target), u"say world!");
    EXPECT_EQ(target->selectedRange(), (Range { 9, 0 }));

    // Separate selections go one to a line; an empty selection writes nothing.
    source->setSelectedRanges({ { 0, 2 }, { 6, 2 } });
    EXPECT_TRUE(source->writeSelectionToPasteboard(board, std::string(StringPasteboardType)));
    EXPECT_EQ(board->stringForType(StringPasteboardType), "he\nwo");
    // A bare caret has nothing to write, so the call must report failure.
    source->setSelectedRange({ 3, 0 });
    EXPECT_FALSE(source->writeSelectionToPasteboard(board, std::string(StringPasteboardType)));

    // A pasteboard without a readable type, or a view that may not change, takes nothing.
    board->declareTypes({ "com.example.other" });
    EXPECT_FALSE(target->readSelectionFromPasteboard(board));
    // The null second argument sets no limit, so the first type the view can read is chosen and
    // the unknown "x" is passed over.
    EXPECT_EQ(target->preferredPasteboardTypeFromArray({ "x", StringPasteboardType }, nullptr),
        std::optional<std::string>(StringPasteboardType));
    // Needs a name because the limit is passed by address. It allows only "x", which leaves the
    // string type out although the view can read it.
    const std::vector<std::string> none = { "x" };
    EXPECT_EQ(target->preferredPasteboardTypeFromArray({ StringPasteboardType }, &none), std::nullopt);
    board->declareTypes({ StringPasteboardType });
    // The board now holds a string the view could take, so the refusal below can only come from
    // the view not being editable.
    board->setStringForType("zzz", StringPasteboardType);
    target->setEditable(false);
    EXPECT_FALSE(target->readSelectionFromPasteboard(board));
    EXPECT_EQ(textOf(*target), u"say world!");
    board->releaseGlobally();
}

TEST(TextView, RichTextTravelsAsRTFAndPlainViewsTakeOnlyTheCharacters)
{
    Pasteboard* board = Pasteboard::pasteboardWithUniqueName();
    Ref<TextView> source = viewWith(u"small BIG", { 0, 9 });
    // Only "BIG", at 6 to 8, gets size 30. Indexes 7 and 1 are probed later, one in each part, to
    // see that both fonts survive the trip.
    source->textStorage()->addAttribute(FontAttributeName, Value(sans(30)), { 6, 3 });
    EXPECT_TRUE(source->writeSelectionToPasteboard(board, source->writablePasteboardTypes()));
    // The order counts: the richer type is listed first, so a reader that goes by the order finds
    // it before the plain string.
    EXPECT_EQ(board->types(), (std::vector<std::string> { RTFPasteboardType, StringPasteboardType }));

    Ref<TextView> rich = viewWith(u"", {});
    EXPECT_EQ(
        rich->preferredPasteboardTypeFromArray(board->types(), nullptr), std::optional<std::string>(RTFPasteboardType));
    EXPECT_TRUE(rich->readSelectionFromPasteboard(board));
    EXPECT_EQ(textOf(*rich), u"small BIG");
    EXPECT_EQ(rich->textStorage()->attributeAtIndex(FontAttributeName, 7).asObject<plat::Font>()->size(), 30);
    EXPECT_EQ(rich->textStorage()->attributeAtIndex(FontAttributeName, 1).asObject<plat::Font>()->size(), 14);

    // A plain view reads the string, in its typing attributes.
    Ref<TextView> plain = viewWith(u"", {});
    plain->setRichText(false);
    EXPECT_EQ(plain->writablePasteboardTypes(), std::vector<std::string> { StringPasteboardType });
    // The board still offers RTF as well. Size 14 at index 7, where the source had 30, shows that
    // the plain view did not use it.
    EXPECT_TRUE(plain->readSelectionFromPasteboard(board));
    EXPECT_EQ(textOf(*plain), u"small BIG");
    EXPECT_EQ(plain->textStorage()->attributeAtIndex(FontAttributeName, 7).asObject<plat::Font>()->size(), 14);

    // RTF that does not read changes nothing.
    board->declareTypes({ RTFPasteboardType });
    board->setDataForType(Data(std::string_view("not rtf at all")), RTFPasteboardType);
    // The type is asked for by name, so there is no string to fall back on. The text from the
    // earlier paste has to stay as it was.
    EXPECT_FALSE(rich->readSelectionFromPasteboard(board, RTFPasteboardType));
    EXPECT_EQ(textOf(*rich), u"small BIG");
    board->releaseGlobally();
}

TEST(TextView, CutAndPasteCommandsUseTheGeneralPasteboard)
{
    // This board is shared, unlike those of the other tests, because the commands take no board
    // argument. It is cleared at the end so the cut text does not stay behind.
    Pasteboard* general = Pasteboard::generalPasteboard();
    Ref<TextView> view = viewWith(u"abcdef", { 1, 2 });
    view->doCommandBySelector(Sel("cut:"));
    EXPECT_EQ(textOf(*view), u"adef");
    // Cutting "bc" left four characters, so 4 is the end of the text and the paste appends there.
    view->setSelectedRange({ 4, 0 });
    view->doCommandBySelector(Sel("paste:"));
    EXPECT_EQ(textOf(*view), u"adefbc");
    general->clearContents();
}

TEST(TextView, AnArchiveMakesACopyWithItsOwnTextSystem)
{
    Ref<TextView> view = viewWith(u"archived text", { 2, 0 });
    // A new view takes edits, as the other tests rely on, so a copy that lost this setting in the
    // archive would be noticed.
    view->setEditable(false);
    view->setDrawsBackground(false);
    view->setTypingAttributes({ { FontAttributeName, Value(sans(20)) }, { UnderlineStyleAttributeName, Value(1) } });
    Error error;
    Data data = KeyedArchiver::archivedData(Value(view), &error);
    // Empty data means that archiving failed, and the error then says why. Nothing below would
    // make sense, so the test stops here.
    ASSERT_GT(data.size(), 0u) << error.description();
    KeyedUnarchiver::ClassNames classes = KeyedUnarchiver::standardClassNames();
    // The standard list is extended with the classes this view brings along: its text, fonts and
    // colours. A class that the archive comes to hold later may need its name added here.
    for (const char* name : { "NSTextView", "NSAttributedString", "NSMutableAttributedString", "NSFont", "NSColor",
             "plat::Font", "plat::Color" })
        classes.push_back(name);
    Value copyValue = KeyedUnarchiver::unarchivedValue(data, classes, &error);
    // A borrowed pointer: copyValue has to stay in scope for as long as the copy is used.
    auto* copy = copyValue.asObject<TextView>();
    ASSERT_NE(copy, nullptr) << error.description();
    EXPECT_NE(copy, view.get());
    // The text is equal but the objects must differ in all three parts; a shared storage would let
    // an edit in one view show in the other.
    EXPECT_NE(copy->textStorage(), view->textStorage());
    EXPECT_NE(copy->layoutManager(), view->layoutManager());
    EXPECT_NE(copy->textContainer(), view->textContainer());
    EXPECT_TRUE(copy->textStorage()->isEqualToAttributedString(view->textStorage()));
    EXPECT_EQ(copy->frame(), view->frame());
    EXPECT_FALSE(copy->isEditable());
    EXPECT_FALSE(copy->drawsBackground());
    EXPECT_EQ(copy->typingAttributes()[UnderlineStyleAttributeName].asInt(), 1);
    EXPECT_EQ(copy->typingAttributes()[FontAttributeName].asObject<plat::Font>()->size(), 20);
    // Editing the copy leaves the original alone.
    copy->textStorage()->replaceCharactersInRange({ 0, 8 }, std::u16string_view(u"X"));
    EXPECT_EQ(textOf(*view), u"archived text");
}

TEST(TextView, CharacterIndexForPointAnswersTheLengthPastTheEnd)
{
    Ref<TextView> view = viewWith(u"first line\nsecond", {});
    // 10 characters, a line feed and 6 more, so 17.
    const uint64_t length = view->textStorage()->length();
    EXPECT_EQ(view->characterIndexForPoint(Point(5000, 5000)), length);
    // Inside the view's height of 200 but below both lines, so it counts as past the end just like
    // a point far outside.
    EXPECT_EQ(view->characterIndexForPoint(Point(10, 190)), length);
    // Comparisons with NaN are false, so such a point can slip through range checks; it must still
    // give a valid index.
    EXPECT_EQ(view->characterIndexForPoint(Point(NAN, 5)), length);
    // Above the first line the answer is the start, not the length.
    EXPECT_EQ(view->characterIndexForPoint(Point(0, -40)), 0u);
    EXPECT_EQ(view->characterIndexForPoint(Point(0, 2)), 0u);
    // The end of the first line is before its line feed.
    uint64_t end = view->characterIndexForPoint(Point(290, 2));
    // Index 10 is the line feed itself. An answer of 11 would put the caret at the start of the
    // second line although the point lies on the first.
    EXPECT_EQ(end, 10u);
    EXPECT_EQ(viewWith(u"", {})->characterIndexForPoint(Point(50, 50)), 0u);
}

TEST(TextView, ClicksAndDragsSelect)
{
    Ref<TextView> view = viewWith(u"alpha beta gamma", {});
    RecordingDelegate delegate;
    view->setDelegate(&delegate);
    // Turns a character index into a mouse event there, so the tests can speak of indexes and not
    // depend on glyph widths.
    auto mouse = [&](EventType type, uint64_t index, long clicks) {
        // The middle of the character's caret place, in the window's base coordinates.
        Rect caret = view->firstRectForCharacterRange({ index, 0 });
        Event::Fields f;
        f.type = type;
        f.clickCount = clicks;
        // Half a unit right of the caret place stays nearer to this index than to the next, and
        // half the height keeps the point within the line. Events carry window coordinates, hence
        // the conversion with a null target.
        f.locationInWindow
            = view->convertPointToView(Point(caret.origin.x + 0.5, caret.origin.y + caret.size.height / 2), nullptr);
        return Event::create(f);
    };
    view->mouseDown(mouse(EventType::LeftMouseDown, 6, 1).get());
    EXPECT_EQ(view->selectedRange(), (Range { 6, 0 }));
    // The press at 6 stays the fixed end: dragging back to 2 selects from 2 up to 6, so the range
    // begins at the mouse and has length 4.
    view->mouseDragged(mouse(EventType::LeftMouseDragged, 2, 1).get());
    EXPECT_EQ(view->selectedRange(), (Range { 2, 4 }));
    // The delegate hears the selection once the mouse goes up.
    int heard = delegate.selectionChanges;
    view->mouseUp(mouse(EventType::LeftMouseUp, 2, 1).get());
    EXPECT_EQ(delegate.selectionChanges, heard + 1);
    // A double click takes the word.
    view->mouseDown(mouse(EventType::LeftMouseDown, 8, 2).get());
    EXPECT_EQ(view->selectedRange(), (Range { 6, 4 }));
    view->mouseUp(mouse(EventType::LeftMouseUp, 8, 2).get());
    // A click far past the end puts the caret at the end.
    Event::Fields far;
    far.type = EventType::LeftMouseDown;
    far.clickCount = 1;
    far.locationInWindow = view->convertPointToView(Point(1e6, 1e6), nullptr);
    view->mouseDown(Event::create(far).get());
    EXPECT_EQ(view->selectedRange(), (Range { 16, 0 }));
    // Needed here above all: the delegate is declared after the view, so it is destroyed first and
    // the view would be left with a dead pointer.
    view->setDelegate(nullptr);
}

TEST(TextView, DrawingWithoutAWindowEqualsTheLayoutManagersDrawing)
{
    const int width = 200, height = 80;
    Ref<TextView> view = viewWith(u"Drawn text, wrapped onto more than one line by the view.", {});
    view->setFrame(Rect(0, 0, width, height));
    view->setTextContainerInset(Size(4, 6));

    // Runs the drawing on a fresh bitmap with the same setup for both pictures, so a difference
    // can only come from the drawing itself.
    auto draw = [&](const std::function<void(GraphicsContext&)>& body) {
        auto bitmap = BitmapContext::create(nullptr, width, height, 8, 0, ColorSpace::sRGB(), BitmapInfo::Native);
        // y down, as a flipped view draws.
        bitmap->translateCTM(0, height);
        // Together with the translation this sends y to height - y, so 0 lands on 80, the top
        // edge. In the other order y would become -(y + 80), off the bitmap.
        bitmap->scaleCTM(1, -1);
        // The view and the layout manager are not passed a context; they draw into the current
        // one, which is this bitmap until the scope ends.
        CurrentGraphicsContextScope scope(bitmap.get());
        // Set after the scope has made the bitmap current, since the call names no context. The
        // matrix alone does not tell text drawing that y runs down.
        setCurrentGraphicsContextFlipped(true);
        body(*bitmap);
        return quortest::pixelsOf(*bitmap);
    };
    quortest::Pixels byView = draw([&](GraphicsContext&) { view->drawRect(view->bounds()); });

    // The same storage laid out by a manager of its own in a container of the same size.
    auto storage = TextStorage::createWithAttributedString(*view->textStorage());
    auto manager = LayoutManager::create();
    // The inset of 4 on both sides leaves 200 - 8 = 192 for the lines, so they wrap at the same
    // words as in the view. The height is large enough not to cut anything off.
    auto container = TextContainer::create(Size(width - 8, 1e7));
    manager->addTextContainer(container);
    storage->addLayoutManager(manager.get());
    quortest::Pixels byManager = draw([&](GraphicsContext& context) {
        // Does the part of the view's own background, which the layout manager does not paint.
        context.setRGBFillColor(1, 1, 1, 1);
        context.fillRect(Rect(0, 0, width, height));
        Range glyphs = manager->glyphRangeForTextContainer(container.get());
        // The origin equals the view's inset. The background goes first, or it would cover the
        // glyphs.
        manager->drawBackgroundForGlyphRange(glyphs, Point(4, 6));
        manager->drawGlyphsForGlyphRange(glyphs, Point(4, 6));
    });
    // No tolerance: a shift of a fraction of a pixel would change the smoothed edges and fail.
    EXPECT_EQ(quortest::largestDifference(byView, byManager), 0);
    // Something was drawn.
    size_t inked = 0;
    // Adds one for each pixel that is not white. Two blank pictures would also be equal, so the
    // comparison above needs this to mean anything.
    for (uint32_t p : byView.rgb) inked += p != 0xFFFFFF;
    EXPECT_GT(inked, 50u);
}

TEST(TextView, ContinuousSpellCheckingUnderlinesMisspelledWordsInRed)
{
    const int width = 300, height = 40;
    Ref<TextView> view = viewWith(u"teh cat and the dog", {});
    view->setFrame(Rect(0, 0, width, height));
    EXPECT_TRUE(view->misspelledRanges().empty()); // checking is off

    view->setContinuousSpellCheckingEnabled(true);
    // Stops the test on failure, because the pixel counts below look for the underline of this
    // very word.
    ASSERT_EQ(view->misspelledRanges(), (std::vector<Range> { { 0, 3 } }));

    // Draws the view and counts the red pixels in the columns the word covers, over the full
    // height. The result is a number of pixels, not of columns.
    auto redColumns = [&](Range word) {
        auto bitmap = BitmapContext::create(nullptr, width, height, 8, 0, ColorSpace::sRGB(), BitmapInfo::Native);
        bitmap->translateCTM(0, height);
        bitmap->scaleCTM(1, -1);
        {
            CurrentGraphicsContextScope scope(bitmap.get());
            setCurrentGraphicsContextFlipped(true);
            view->drawRect(view->bounds());
        }
        quortest::Pixels pixels = quortest::pixelsOf(*bitmap);
        // The view has no window and is drawn at one unit to a pixel, so the box's x values serve
        // directly as bitmap columns.
        Rect box = view->firstRectForCharacterRange(word);
        size_t red = 0;
        for (int x = int(box.origin.x); x < int(box.maxX()) && x < width; ++x)
            for (int y = 0; y < height; ++y) {
                // Rows follow one another, each of the full width: x = 5, y = 2 is entry 2 * 300 +
                // 5 = 605.
                const uint32_t p = pixels.rgb[size_t(y) * size_t(width) + size_t(x)];
                // Black text and its grey edges have about equal channels, so a pixel with red
                // above 200 has green and blue up there too and fails the test. Only strong red
                // passes.
                red += ((p >> 16) & 0xFF) > 200 && ((p >> 8) & 0xFF) < 80 && (p & 0xFF) < 80;
            }
        return red;
    };
    EXPECT_GT(redColumns({ 0, 3 }), 4u);
    // This is "the" at 12 to 14, spelled correctly; the underline must not run on past the
    // misspelled word.
    EXPECT_EQ(redColumns({ 12, 3 }), 0u);

    // Edits and learned words are followed.
    view->textStorage()->replaceCharactersInRange(
        { 0, 3 }, *AttributedString::create(u"the", view->typingAttributes()));
    // No recheck was asked for: the edit went through the storage and the view has to take it up
    // from there.
    EXPECT_TRUE(view->misspelledRanges().empty());
    view->textStorage()->replaceCharactersInRange(
        { 0, 3 }, *AttributedString::create(u"wrod", view->typingAttributes()));
    // The new word has four letters, so the range is worked out from the changed text and not kept
    // from "teh".
    EXPECT_EQ(view->misspelledRanges(), (std::vector<Range> { { 0, 4 } }));
    // The checker is shared by the whole process. The word is unlearned again below so that other
    // tests do not find it known.
    SpellChecker::shared().learnWord("wrod");
    EXPECT_TRUE(view->misspelledRanges().empty());
    SpellChecker::shared().unlearnWord("wrod");
    // After the unlearning "wrod" is wrong again, so the empty list at the end is due to checking
    // being off.
    view->setContinuousSpellCheckingEnabled(false);
    EXPECT_TRUE(view->misspelledRanges().empty());
}
