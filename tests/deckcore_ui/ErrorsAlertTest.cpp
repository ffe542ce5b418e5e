// The errors alert's list: entries filled from the templates (numbers, plain texts, script error
// infos with their source lines), every second entry banded, the title with the number of
// entries, a missing template giving empty entries and no bands, the same entries not rebuilt,
// and the disclosure returning the view to its frame.
#include "deckcore/app/KXErrorsAlert.h"
#include "deckcore/app/KXErrorsAlertTextView.h"
#include "deckcore/app/KXErrorsAlertView.h"
#include "platform/text/AttributedString.h"
#include "platform/text/TextStorage.h"
#include "platform/ui/Button.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Toolkit.h"
#include "platform/ui/Window.h"

#include <functional>
#include <gtest/gtest.h>

namespace {

// A script error info as the list reads it: answers by name, any answer may be missing.
class ErrorInfo : public plat::Object {
    QUOR_OBJECT(ErrorInfo, plat::Object)
public:
    ErrorInfo() = default;
    std::string levelString() const { return level; }
    // An empty shortText stands for a missing answer and comes back as a null Value, which the
    // list must turn into empty text, as the "no short message" row expects.
    plat::Value shortMessage() const { return shortText.empty() ? plat::Value() : plat::Value(shortText); }
    std::string message() const { return text; }
    int64_t line() const { return lineNumber; }
    // The flag is kept apart from the text, so a missing source can be told from one that is
    // merely empty.
    plat::Value sourceCode() const { return hasSource ? plat::Value(source) : plat::Value(); }
    std::string level = "Error", shortText, text, source;
    int64_t lineNumber = 1;
    bool hasSource = true;
};

// A list whose templates are missing.
class NoTemplateView : public KXErrorsAlertView {
    QUOR_OBJECT(NoTemplateView, KXErrorsAlertView)
public:
    NoTemplateView() = default;
    // An empty path is how the list learns that there is no template; the entries then come out
    // empty while the title still counts them.
    std::string pathForResource(const std::string&) const override { return {}; }
};

} // namespace

// The strings here are the names the answers are looked up by, so they must stay as they are even
// if the C++ methods are renamed.
QUOR_DEFINE_CLASS(ErrorInfo, "ErrorsAlertTestErrorInfo", [](plat::Class& c) {
    c.method("levelString", &ErrorInfo::levelString);
    c.method("shortMessage", &ErrorInfo::shortMessage);
    c.method("message", &ErrorInfo::message);
    c.method("line", &ErrorInfo::line);
    c.method("sourceCode", &ErrorInfo::sourceCode);
})
QUOR_DEFINE_CLASS(NoTemplateView, "ErrorsAlertTestNoTemplateView")

namespace {

std::string text(const plat::AttributedString& string) { return string.string(); }

// The index counts from 0 while the number put in the text counts from 1; the count only serves to
// tell whether the entry is the last one.
std::string filled(const std::string& templateText, const plat::Value& entry, size_t index, size_t count)
{
    auto source = plat::AttributedString::createWithUTF8(templateText);
    return text(*KXErrorsAlertView::filledEntry(*source, entry, index, count));
}

const std::vector<plat::Value> threeStrings = { plat::Value("alpha"), plat::Value("beta"), plat::Value("gamma") };

TEST(ErrorsAlertEntries, PlaceholdersAreReplacedInOrderOnTheEntrysCopy)
{
    const std::string full
        = "<<#>>|<<Reason>>|<<Error>>|<<Description>>|<<LineNumber>>|<<ContentLine1>>|<<ContentLine2>>";
    auto info = plat::make<ErrorInfo>();
    info->shortText = "Bad";
    info->text = "Something broke";
    info->lineNumber = 12;
    info->source = "a\nb\nc";
    // The value refers to the info itself and not to a snapshot of it, so what a row changes in
    // the info afterwards shows up in the next filling.
    const plat::Value entry(info);
    struct Row {
        const char* name;
        std::function<void()> set;
        size_t index, count;
        const char* expected;
    };
    // The rows share one info and their changes add up, so their order matters: the last row still
    // has no source because the row before it took it away. The source "a\nb\nc" is split at its
    // first line break into "a" and "b\nc", and the second part gets a closing line break unless
    // the entry is the last. With a single source line there is no second part and no line break
    // either, though entry 0 of 2 is not the last.
    const Row rows[] = {
        { "three lines, not last", [] {}, 1, 3, "2|Error|Bad|Something broke|12|a|b\nc\n" },
        { "three lines, last", [] {}, 2, 3, "3|Error|Bad|Something broke|12|a|b\nc" },
        { "one line", [&] { info->source = "only"; }, 0, 2, "1|Error|Bad|Something broke|12|only|" },
        { "no source", [&] { info->hasSource = false; }, 0, 2, "1|Error|Bad|Something broke|12||" },
        { "no short message", [&] { info->shortText.clear(); }, 0, 1, "1|Error||Something broke|12||" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        row.set();
        EXPECT_EQ(filled(full, entry, row.index, row.count), row.expected);
    }
    // A string fills only the number and the description; a value holding a later placeholder
    // is not searched again before that placeholder's turn, and only first occurrences change.
    EXPECT_EQ(filled(full, plat::Value("x <<LineNumber>>"), 0, 1),
        "1|<<Reason>>|<<Error>>|x <<LineNumber>>|<<LineNumber>>|<<ContentLine1>>|<<ContentLine2>>");
    EXPECT_EQ(filled("<<#>> <<#>>", plat::Value("s"), 4, 9), "5 <<#>>");
    // Without ContentLine1 the second line stays.
    info->hasSource = true;
    // The source does have a second line here, so it is the absent ContentLine1 placeholder alone
    // that keeps ContentLine2 from being filled.
    info->source = "a\nb";
    EXPECT_EQ(filled("<<ContentLine2>>", entry, 0, 1), "<<ContentLine2>>");
}

class ErrorsAlert : public ::testing::Test {
protected:
    // A failed assertion here keeps the test's body from running, so no view is made without a
    // display.
    void SetUp() override { ASSERT_TRUE(plat::startToolkit()) << "no display"; }
};

TEST_F(ErrorsAlert, ThreeStringsInTheSimpleFormBandTheSecondOneCharacterShort)
{
    auto alert = plat::make<KXErrorsAlert>();
    alert->setScriptErrorsIsSimpleView(threeStrings, true);
    KXErrorsAlertView* view = alert->errorsView();
    EXPECT_EQ(alert->customView(), view);
    EXPECT_EQ(view->errorsNumber(), 3u);
    // Only the digit is looked for, so the title's wording may change; the check for "%" below
    // shows that no format specifier was left unfilled.
    EXPECT_NE(view->titleText().find('3'), std::string::npos) << view->titleText();
    EXPECT_EQ(view->titleText().find("%"), std::string::npos);
    const std::string all = view->textView()->textStorage()->string();
    const std::string first = "1. alpha\n", second = "2. beta\n";
    EXPECT_EQ(all, first + second + "3. gamma\n");
    ASSERT_EQ(view->textView()->highlitedRanges().size(), 1u);
    // The first entry has 9 characters and the second 8 with its line break, so the band is 7
    // characters from 9 and stops before the line break at 16.
    EXPECT_EQ(view->textView()->highlitedRanges()[0], (plat::Range { first.size(), second.size() - 1 }));
    // The band spans the view from x = 0.
    const std::vector<plat::Rect>& bands = view->textView()->highlightedRects();
    ASSERT_EQ(bands.size(), 1u);
    EXPECT_EQ(bands[0].origin.x, 0);
    EXPECT_GT(bands[0].size.height, 0);
    // On the panel the list starts collapsed.
    ASSERT_TRUE(alert->window());
    // Collapsing takes the scroll view out of its parent instead of hiding it, so a null superview
    // is the sign of the collapsed state.
    EXPECT_EQ(view->scrollView()->superview(), nullptr);
}

TEST_F(ErrorsAlert, TheWarningFormFillsTheInfosAndBandsWholeEntries)
{
    auto info = plat::make<ErrorInfo>();
    info->text = "first";
    info->source = "x = 1";
    auto second = plat::make<ErrorInfo>();
    second->level = "Warning";
    second->text = "second";
    second->source = "y\nz";
    auto view = KXErrorsAlertView::create();
    // The simple form is not asked for, so the entries are filled from the fuller template, with
    // levels and source lines.
    view->setScriptErrors({ plat::Value(info), plat::Value(second) });
    const std::string all = view->textView()->textStorage()->string();
    EXPECT_NE(all.find("1. Error:"), std::string::npos) << all;
    EXPECT_NE(all.find("2. Warning:"), std::string::npos) << all;
    EXPECT_NE(all.find("x = 1"), std::string::npos);
    EXPECT_EQ(all.find("<<"), std::string::npos) << all;
    ASSERT_EQ(view->textView()->highlitedRanges().size(), 1u);
    const plat::Range band = view->textView()->highlitedRanges()[0];
    // Unlike in the simple form, no character is left out at the end.
    EXPECT_EQ(band.end(), all.size()); // the second entry to its last character
    EXPECT_EQ(all.substr(band.location, 2), "2.");
}

TEST_F(ErrorsAlert, AMissingTemplateGivesEmptyEntriesAndNoBand)
{
    auto view = plat::make<NoTemplateView>();
    view->setSimpleView(true);
    view->setScriptErrors(threeStrings);
    EXPECT_EQ(view->textView()->textStorage()->length(), 0u);
    EXPECT_TRUE(view->textView()->highlitedRanges().empty());
    EXPECT_TRUE(view->textView()->highlightedRects().empty());
    // The number in the title comes from the entries given, not from the text built of them, which
    // is empty here.
    EXPECT_NE(view->titleText().find('3'), std::string::npos);
    // Ranges past the text reach no glyphs.
    view->textView()->setHighlitedRanges({ { 5, 10 } });
    EXPECT_TRUE(view->textView()->highlightedRects().empty());
}

TEST_F(ErrorsAlert, TheSameEntriesAreNotRebuiltAndTheDisclosureRestoresTheFrame)
{
    auto view = KXErrorsAlertView::create();
    view->setSimpleView(true);
    view->setScriptErrors(threeStrings);
    // The marker overwrites the built text behind the view's back: it survives only if setting the
    // same entries again skips the rebuild, while a different list replaces it.
    view->textView()->textStorage()->setAttributedString(*plat::AttributedString::createWithUTF8("marker"));
    view->setScriptErrors(threeStrings);
    EXPECT_EQ(view->textView()->textStorage()->string(), "marker");
    view->setScriptErrors({ plat::Value("one") });
    EXPECT_EQ(view->textView()->textStorage()->string(), "1. one\n");

    // Into a window: collapsed, top edge kept; expanding and collapsing come back to the same.
    plat::Ref<plat::Window> window = plat::Window::create({ 0, 0, 500, 300 }, plat::WindowStyle::Titled);
    ASSERT_TRUE(window);
    view->setFrameOrigin({ 10, 20 });
    // The frame has to be read before the view goes into the window, because being added there
    // collapses it.
    const plat::Rect expanded = view->frame();
    window->contentView()->addSubview(view.get());
    const plat::Rect collapsed = view->frame();
    EXPECT_EQ(view->scrollView()->superview(), nullptr);
    EXPECT_EQ(collapsed.size.height, expanded.size.height - (view->scrollView()->frame().size.height + 8));
    // The y axis points up, so a lower height needs a higher origin to keep the top edge. With a
    // scroll view 100 high, the height would drop by 108 and the origin rise from 20 to 128.
    EXPECT_EQ(collapsed.origin.y + collapsed.size.height, expanded.origin.y + expanded.size.height);
    // The action is called directly, without a click that would toggle the button, so the state it
    // reads is set first: 1 expands and 0 collapses.
    view->expandButton()->setState(1);
    view->onExpand(view->expandButton());
    EXPECT_EQ(view->frame(), expanded);
    EXPECT_EQ(view->scrollView()->superview(), view.get());
    EXPECT_EQ(view->scrollView()->frame().size.width, expanded.size.width - 8);
    view->expandButton()->setState(0);
    view->onExpand(view->expandButton());
    EXPECT_EQ(view->frame(), collapsed);
    view->removeFromSuperview();
}

} // namespace
