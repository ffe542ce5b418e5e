// The editing text view: the 32,000-character limit for typing and for insertions (asked first,
// cut on whole characters), its own pasteboard types, safe selecting, marquee snapshot places,
// the border, and the delegate's vetoes.
#include "deckcore/app/KXScriptedAlertPresenter.h"
#include "deckcore/text/KXNonOpaqueTextView.h"
#include "deckcore/text/KXScrollView.h"
#include "deckcore/text/KXTextPortionSerialization.h"
#include "deckcore/util/interface/KXAlert.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/graphics/Image.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/text/AttributedString.h"
#include "platform/text/Font.h"
#include "platform/text/ParagraphStyle.h"
#include "platform/text/TextStorage.h"
#include "platform/ui/Event.h"
#include "platform/ui/Pasteboard.h"
#include "platform/ui/Toolkit.h"
#include "tests/support/TextViewDriving.h"

#include <gtest/gtest.h>
#include <limits>

using plat::Range;
using plat::Ref;

namespace {

const char* const kFace = "\xF0\x9F\x98\x80"; // one character, two UTF-16 units

// Each test gets a fresh view, with a scripted presenter to answer alerts and a counter for beeps.
// The presenter and the beep handler are installed outside the fixture, so SetUp and TearDown must
// stay a matched pair.
class EditingTextView : public ::testing::Test {
protected:
    void SetUp() override
    {
        // setPresenter hands back the presenter it replaces. That one is kept for TearDown because
        // `alerts` is a member and dies with the fixture.
        previousPresenter_ = KXAlert::setPresenter(&alerts);
        plat::setBeepHandlerForTesting([this] { ++beeps; });
        view = KXNonOpaqueTextView::create({ 0, 0, 300, 200 });
        pasteboard = plat::Pasteboard::pasteboardWithUniqueName();
    }
    void TearDown() override
    {
        // The handler installed in SetUp captures `this`, so an empty one has to take its place
        // before the fixture is destroyed.
        plat::setBeepHandlerForTesting({});
        KXAlert::setPresenter(previousPresenter_);
    }

    // Writes to the storage directly and not through the view's insertion methods, so a test can
    // start at or near the limit without an alert or a beep of its own making.
    void setText(const std::u16string& text)
    {
        view->textStorage()->setAttributedString(*plat::AttributedString::create(text));
    }
    uint64_t length() const { return view->textStorage()->length(); }

    // Declared first and so destroyed last: the view and the presenter go away while the pool
    // still exists.
    plat::AutoreleasePool pool;
    KXScriptedAlertPresenter alerts;
    int beeps = 0;
    Ref<KXNonOpaqueTextView> view;
    plat::Pasteboard* pasteboard = nullptr;

private:
    KXAlertPresenter* previousPresenter_ = nullptr;
};

// The room is 32,000 less the text that stays once the selection is replaced. Each case checks the
// question, the resulting length and the text found at the insertion place.
TEST_F(EditingTextView, InsertionsPastTheLimitAskFirstAndKeepWhatFitsOnWholeCharacters)
{
    const std::u16string ten = u"0123456789";
    // The emoji is the 8th and 9th units: a cut after 8 units would split it.
    const std::u16string emoji = u"0123456\U0001F6009";
    // `answer` is scripted only where `asked` is true. `goesIn` is the part of `inserted` expected
    // in the text, and when it is empty after a question, the selection must survive as well.
    struct Case {
        const char* name;
        uint64_t textLength;
        Range selection;
        std::u16string inserted;
        int answer;
        bool asked;
        std::u16string goesIn;
    };
    // In the first case 31,995 - 3 leaves 31,992 units and room for 8 of the 10. With the emoji
    // the same 8 would end inside the pair, so 7 go in and the text stops at 31,999. With no room
    // the question still comes, and accepting it adds nothing.
    const Case cases[] = {
        { "cut to fit", 31995, { 10, 3 }, ten, KXAlert::FirstButtonReturn, true, u"01234567" },
        { "cancelled", 31995, { 10, 3 }, ten, KXAlert::SecondButtonReturn, true, u"" },
        { "no room", 32000, { 32000, 0 }, ten, KXAlert::FirstButtonReturn, true, u"" },
        { "pair kept whole", 31995, { 10, 3 }, emoji, KXAlert::FirstButtonReturn, true, u"0123456" },
        { "fits", 100, { 100, 0 }, ten, KXAlert::FirstButtonReturn, false, ten },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setText(std::u16string(c.textLength, u'a'));
        view->setSelectedRange(c.selection);
        // The presenter's list grows over all the cases, so each case compares against the count
        // it started with.
        const size_t alertsBefore = alerts.shown().size();
        // An answer is queued only where an alert is expected; otherwise it would be left over for
        // a later case.
        if (c.asked) alerts.scriptModalAnswers({ c.answer });
        // Answers YES whether or not anything went in.
        EXPECT_TRUE(view->performInsertionOfString(*plat::AttributedString::create(c.inserted)));
        EXPECT_EQ(alerts.shown().size(), alertsBefore + (c.asked ? 1 : 0));
        const std::u16string& now = view->textStorage()->characters();
        // When nothing goes in after a question, the selected text is not removed either: the
        // cancelled case stays at 31,995 and does not drop to 31,992.
        const uint64_t replaced = c.goesIn.empty() && c.asked ? 0 : c.selection.length;
        EXPECT_EQ(now.size(), c.textLength - replaced + c.goesIn.size());
        // In the no-room case the location equals the length, 32,000. substr accepts that and
        // gives an empty string; only a start beyond the end throws.
        EXPECT_EQ(now.substr(c.selection.location, c.goesIn.size()), c.goesIn);
        EXPECT_LE(now.size(), 32000u);
    }
    ASSERT_FALSE(alerts.shown().empty());
    // The front entry comes from the first case, so the wording and the button order are checked
    // once for all of them.
    const KXScriptedAlertPresenter::Shown& shown = alerts.shown().front();
    EXPECT_EQ(shown.message, "Do you want to insert what will fit?");
    EXPECT_EQ(shown.buttons, (std::vector<std::string> { "Insert", "Cancel" }));
}

// Typing takes a different path from insertion: at the limit it asks nothing, and the text is
// dropped with a beep.
TEST_F(EditingTextView, TypingAtTheLimitBeepsAndDropsTheText)
{
    setText(std::u16string(31999, u'a'));
    view->setSelectedRange({ 31999, 0 });
    view->insertText("b");
    // 31,999 + 1 reaches exactly 32,000 without a beep, so the limit itself is an allowed length.
    EXPECT_EQ(length(), 32000u);
    EXPECT_EQ(beeps, 0);
    view->insertText("c");
    EXPECT_EQ(length(), 32000u);
    // A selection the typing would replace does not count.
    view->setSelectedRange({ 0, 5 });
    // Replacing five characters with one would give 31,996, yet the text is refused because typing
    // looks at the present length alone.
    view->insertText("d");
    EXPECT_EQ(length(), 32000u);
    // One beep for "c" and one for "d".
    EXPECT_EQ(beeps, 2);
    EXPECT_TRUE(alerts.shown().empty());
}

TEST_F(EditingTextView, StyledTextCopiesJoinSeparateSelectionsAndRefuseAnEmptyOne)
{
    setText(u"ab--cd");
    // Two separate ranges, "ab" and "cd", with the dashes left out. The copy puts a line break
    // between the pieces, giving "ab\ncd".
    view->setSelectedRanges({ { 0, 2 }, { 4, 2 } });
    ASSERT_TRUE(
        view->writeSelectionToPasteboard(pasteboard, std::vector<std::string> { KXSerializedRichTextPasteboardType }));
    Ref<plat::AttributedString> copied
        = KXNonOpaqueTextView::nativelySerializedAttributedStringWithPasteboard(pasteboard);
    ASSERT_TRUE(copied);
    EXPECT_EQ(copied->string(), "ab\ncd");

    view->setSelectedRange({ 3, 0 });
    // A second pasteboard, because the first still holds the copy made above and would answer the
    // read below with it.
    plat::Pasteboard* empty = plat::Pasteboard::pasteboardWithUniqueName();
    EXPECT_FALSE(
        view->writeSelectionToPasteboard(empty, std::vector<std::string> { KXSerializedRichTextPasteboardType }));
    EXPECT_FALSE(KXNonOpaqueTextView::nativelySerializedAttributedStringWithPasteboard(empty));
}

// Copies font attributes from the typing attributes, then pastes them first onto a selection
// across two runs and then onto an insertion point. The same pasteboard contents serve both
// pastes.
TEST_F(EditingTextView, FontAttributesLeaveLinksParagraphsAndAttachmentsInPlace)
{
    Ref<plat::Font> sans = plat::Font::createWithName("DejaVu Sans", 9);
    // Only the presence of a paragraph style matters here; the checks look for the attribute's
    // name and never at the style's settings.
    Ref<plat::ParagraphStyle> centred = plat::ParagraphStyle::create();
    // Copying from an empty selection: the typing attributes without the three.
    plat::Dictionary typing { { plat::UnderlineStyleAttributeName, plat::Value(int64_t(1)) },
        { plat::LinkAttributeName, plat::Value("http://example.org") },
        { plat::ParagraphStyleAttributeName, plat::Value(centred.get()) },
        { plat::KernAttributeName, plat::Value(2.0) } };
    view->setSelectedRange({ 0, 0 });
    view->setTypingAttributes(typing);
    // The font pasteboard's copy declares the type and writes it alone.
    pasteboard->declareTypes({ KXSerializedFontAttributesPasteboardType });
    ASSERT_TRUE(view->writeSelectionToPasteboard(pasteboard, std::string(KXSerializedFontAttributesPasteboardType)));
    const std::optional<plat::Dictionary> written = KXTextPortionSerialization::attributesDictionaryWithPasteboardType(
        pasteboard, KXSerializedFontAttributesPasteboardType);
    // The optional must hold a dictionary before the checks below dereference it.
    ASSERT_TRUE(written);
    EXPECT_FALSE(written->contains(plat::LinkAttributeName));
    EXPECT_FALSE(written->contains(plat::ParagraphStyleAttributeName));
    EXPECT_TRUE(written->contains(plat::UnderlineStyleAttributeName));
    EXPECT_TRUE(written->contains(plat::KernAttributeName));

    // Pasting them onto two runs with links of their own: each run keeps its link.
    Ref<plat::MutableAttributedString> text = plat::MutableAttributedString::createWithUTF8(
        "one", { { plat::FontAttributeName, plat::Value(sans.get()) }, { plat::LinkAttributeName, plat::Value("a") } });
    text->appendAttributedString(*plat::AttributedString::createWithUTF8("two",
        { { plat::FontAttributeName, plat::Value(sans.get()) }, { plat::LinkAttributeName, plat::Value("b") } }));
    view->textStorage()->setAttributedString(*text);
    // Characters 1 to 4 are "ne" of the first run and "tw" of the second, so the selection crosses
    // the border between the links. Characters 0 and 5 lie just outside it.
    view->setSelectedRange({ 1, 4 });
    ASSERT_TRUE(view->readSelectionFromPasteboard(pasteboard, std::string(KXSerializedFontAttributesPasteboardType)));
    plat::TextStorage* storage = view->textStorage();
    // Index 1 is in the first run and 4 in the second. Had the paste replaced whole dictionaries,
    // both links would be gone, as the copied attributes hold none.
    EXPECT_EQ(storage->attributeAtIndex(plat::LinkAttributeName, 1), plat::Value("a"));
    EXPECT_EQ(storage->attributeAtIndex(plat::LinkAttributeName, 4), plat::Value("b"));
    EXPECT_EQ(storage->attributeAtIndex(plat::KernAttributeName, 1), plat::Value(2.0));
    EXPECT_EQ(storage->attributeAtIndex(plat::KernAttributeName, 4), plat::Value(2.0));
    // Outside the selection nothing changed.
    EXPECT_TRUE(storage->attributeAtIndex(plat::KernAttributeName, 0).isNull());
    EXPECT_TRUE(storage->attributeAtIndex(plat::KernAttributeName, 5).isNull());

    // Onto an insertion point: only the typing attributes change.
    view->setSelectedRange({ 6, 0 });
    ASSERT_TRUE(view->readSelectionFromPasteboard(pasteboard, std::string(KXSerializedFontAttributesPasteboardType)));
    EXPECT_EQ(view->typingAttributes()[plat::KernAttributeName], plat::Value(2.0));
    // Character 5 is the last one, right before the insertion point at 6. It stays without a kern
    // although the typing attributes now have one.
    EXPECT_TRUE(storage->attributeAtIndex(plat::KernAttributeName, 5).isNull());
}

TEST_F(EditingTextView, SafeSelectingRefusesRangesPastTheTextWithoutOverflow)
{
    setText(u"0123456789ab");
    // A selection that is none of the refused ranges, so a refusal shows as this one staying put.
    view->setSelectedRange({ 2, 1 });
    // This is 2^64 - 5. Added to 10 it wraps round to 5, which is within the 12 characters, so a
    // check that simply adds location and length would accept the range.
    const uint64_t huge = std::numeric_limits<uint64_t>::max() - 4;
    // Besides the two wrapping sums there is an end one past the text (10 + 3 = 13), an empty
    // range starting past it, and 2^32, which would become 0 if cut to 32 bits.
    for (Range bad :
        { Range { 10, huge }, Range { huge, 10 }, Range { 10, 3 }, Range { 13, 0 }, Range { uint64_t(1) << 32, 0 } }) {
        view->quorSafeSetSelectedRange(bad);
        EXPECT_EQ(view->selectedRange(), (Range { 2, 1 }));
    }
    // 10 + 2 is exactly the text's length, the furthest end that is accepted.
    view->quorSafeSetSelectedRange({ 10, 2 });
    EXPECT_EQ(view->selectedRange(), (Range { 10, 2 }));
}

// `view` drawn alone into a bitmap of `size`, y down as in the flipped view.
Ref<plat::BitmapContext> drawnFlipped(plat::View* view, plat::Size size)
{
    Ref<plat::BitmapContext> bitmap = plat::BitmapContext::create(
        nullptr, size_t(size.width), size_t(size.height), 8, 0, plat::ColorSpace::sRGB(), plat::BitmapInfo::Native);
    // Together with the scale below this sends y to height - y, so the view's top edge lands at
    // the top of the bitmap. Swapping the two calls would move the drawing out of it.
    bitmap->translateCTM(0, size.height);
    bitmap->scaleCTM(1, -1);
    // The scope makes the bitmap the current context until the function returns. The flipped flag
    // is set on the current context, so it has to come after.
    plat::CurrentGraphicsContextScope scope(bitmap.get());
    plat::setCurrentGraphicsContextFlipped(true);
    view->drawRect(view->bounds());
    return bitmap;
}

// The leftmost column holding ink (alpha above half) in `image`, or -1.
int firstInkedColumn(plat::BitmapContext* bitmap)
{
    const auto* pixels = static_cast<const uint8_t*>(bitmap->data());
    // Columns are the outer loop, so the first hit is the leftmost one. Rows are stepped by
    // bytesPerRow, which may be more than four bytes times the width.
    for (size_t x = 0; x < bitmap->width(); ++x)
        for (size_t y = 0; y < bitmap->height(); ++y)
            if (pixels[y * bitmap->bytesPerRow() + x * 4 + 3] > 128) return int(x);
    return -1;
}

// The snapshot's left edge is expected at (1 - position) * 200: column 0 for 1, column 100 for
// 0.5, and column 200, just outside the bitmap, for 0.
TEST_F(EditingTextView, MarqueeDrawsItsSnapshotShiftedByThePosition)
{
    Ref<KXScrollView> scroll = KXScrollView::create({ 0, 0, 200, 40 });
    Ref<KXNonOpaqueTextView> marquee = KXNonOpaqueTextView::create({ 0, 0, 200, 40 });
    scroll->setDocumentView(marquee.get());
    // With the background off, the letters are the only thing that can leave ink in the bitmap.
    marquee->setDrawsBackground(false);
    marquee->setNeverDrawsBackground(true);
    marquee->textStorage()->setAttributedString(*plat::AttributedString::createWithUTF8(
        "WWWW", { { plat::FontAttributeName, plat::Value(plat::Font::createWithName("DejaVu Sans", 20)) } }));
    marquee->setScrollsHorizontally(true);
    // The drawing checks mean nothing without a snapshot, so the test stops here if turning on
    // horizontal scrolling made none.
    ASSERT_TRUE(marquee->clippedImage());
    struct Case {
        double position;
        int firstColumnAtLeast, firstColumnBelow; // -1: nothing visible
    };
    // Each visible case allows 20 columns of slack, since a letter's ink need not begin exactly at
    // the image's edge.
    const Case cases[] = { { 1, 0, 20 }, { 0.5, 100, 120 }, { 0, -1, -1 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        marquee->setHorizontalScrollPosition(c.position);
        Ref<plat::BitmapContext> bitmap = drawnFlipped(marquee.get(), { 200, 40 });
        const int column = firstInkedColumn(bitmap.get());
        if (c.firstColumnAtLeast < 0) {
            EXPECT_EQ(column, -1);
        } else {
            EXPECT_GE(column, c.firstColumnAtLeast);
            EXPECT_LT(column, c.firstColumnBelow);
        }
    }
}

TEST_F(EditingTextView, ABorderOfNoThicknessDrawsNothingAndTheRectangleFollowsTheBounds)
{
    view->setDrawsBackground(false);
    view->setNeverDrawsBackground(true);
    view->setDrawsBorderRect(true);
    view->setBorderRectColor(plat::Color::black().get());
    // This rectangle is deliberately not the view's bounds: the getter must still answer the
    // bounds, and the border must be drawn along them.
    view->setBorderRect({ 5, 5, 10, 10 });
    for (double thickness : { 0.0, 2.0 }) {
        SCOPED_TRACE(thickness);
        view->setBorderRectThickness(thickness);
        Ref<plat::BitmapContext> bitmap = drawnFlipped(view.get(), { 300, 200 });
        // Ink in column 0 shows that the border follows the bounds; one drawn round the rectangle
        // set above would begin near column 5.
        EXPECT_EQ(firstInkedColumn(bitmap.get()), thickness > 0 ? 0 : -1);
        EXPECT_EQ(view->borderRect(), view->bounds());
    }
}

// Starts out refusing key equivalents and allowing raw keys, and a test flips the two flags as it
// goes. It also records what it was asked and told.
class VetoingDelegate : public KXNonOpaqueTextViewDelegate {
public:
    virtual ~VetoingDelegate() = default;
    bool textViewShouldHandlePerformKeyEquivalentOutsideOfKeyDown(KXNonOpaqueTextView*, plat::Event*) override
    {
        ++asked;
        return allow;
    }
    bool textViewShouldHandleRawKeyDownEvent(KXNonOpaqueTextView*, plat::Event*) override { return allowKeys; }
    void textViewWillInsertText(KXNonOpaqueTextView*, const plat::Value& text) override
    {
        // Plain strings are kept as they are and any other value as a marker, so a test can tell
        // in which form the view announced the text.
        inserted.push_back(text.isString() ? text.asString() : std::string("(styled)"));
    }
    bool allow = false, allowKeys = true;
    int asked = 0;
    std::vector<std::string> inserted;
};

TEST_F(EditingTextView, TheDelegateVetoesKeysAndKeyEquivalentsAndHearsInsertions)
{
    VetoingDelegate delegate;
    // The delegate is a local variable while the view belongs to the fixture, so it is detached at
    // the end of the test, before it goes out of scope.
    view->setDelegate(&delegate);
    plat::Event::Fields fields;
    fields.type = plat::EventType::KeyDown;
    fields.characters = "a";
    fields.modifierFlags = plat::EventModifier::Command;
    Ref<plat::Event> key = plat::Event::create(fields);
    // A vetoed key equivalent counts as handled and does nothing.
    EXPECT_TRUE(view->performKeyEquivalent(key.get()));
    EXPECT_EQ(delegate.asked, 1);

    delegate.allowKeys = false;
    // Without the Command flag the same fields describe plain typing of "a", which the raw key
    // veto must keep out of the text.
    fields.modifierFlags = 0;
    view->keyDown(plat::Event::create(fields).get());
    EXPECT_EQ(textdriving::text(view.get()), "");

    textdriving::typeString(view.get(), "x");
    EXPECT_TRUE(view->performInsertionOfString("yz"));
    // The second insertion was passed as a plain string, but the delegate hears of it as a value
    // that is not a string, hence the marker.
    EXPECT_EQ(delegate.inserted, (std::vector<std::string> { "x", "(styled)" }));
    EXPECT_EQ(textdriving::text(view.get()), "xyz");
    view->setDelegate(nullptr);
}

// The view's text stays empty, so the typing attributes can only come back from the archive if
// they were stored themselves and not derived from characters.
TEST_F(EditingTextView, AnEditedViewArchivesItsTypingAttributes)
{
    plat::Dictionary typing { { plat::UnderlineStyleAttributeName, plat::Value(int64_t(1)) },
        { plat::KernAttributeName, plat::Value(1.5) } };
    view->setTypingAttributes(typing);
    plat::KeyedArchiver archiver;
    archiver.encodeObject(view.get(), "root");
    plat::KeyedUnarchiver unarchiver(archiver.encodedData(), { "NSObject" });
    Ref<KXNonOpaqueTextView> copy = unarchiver.decodeObjectOfClass<KXNonOpaqueTextView>("root");
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->typingAttributes()[plat::KernAttributeName], plat::Value(1.5));
    EXPECT_EQ(copy->typingAttributes()[plat::UnderlineStyleAttributeName], plat::Value(int64_t(1)));
}

} // namespace
