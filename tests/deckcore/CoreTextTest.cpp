// The styled-text store: never empty, each change one undo step on the parent's manager (the
// old value for uniform text, the whole text for mixed text), the reports and notifications in
// their order, the default shadow, the background, the live outline edit and the sizes.
#include "deckcore/text/KXCoreText.h"
#include "deckcore/util/graphics/KXShadow.h"
#include "deckcore/util/text/NSAttributedString+KXExtensions.h"
#include "deckcore/util/text/NSTextStorage+KXExtensions.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UndoManager.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/runtime/Exception.h"
#include "platform/text/FontManager.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <vector>

namespace {

// A parent that records what it hears; `reports` says which optional reports it wants.
class RecordingParent : public KXCoreTextParent {
public:
    // The argument is a bit mask of the four will/did reports and covers them all by default. The
    // three reports that carry an undo action name are not governed by it.
    explicit RecordingParent(
        uint32_t reports = WillChangeText | DidChangeText | WillChangeAttributes | DidChangeAttributes)
        : reports_(reports)
    {
        // Groups open and close just where a test says so, which makes the changes inside one
        // begin/end pair exactly one undo step.
        undo->setGroupsByEvent(false);
    }
    plat::UndoManager* undoManager() override { return undo.get(); }
    void textDidChangeTextWithUndoActionName(KXCoreText*, const std::string& name) override
    {
        events.push_back("didChangeText:" + name);
    }
    void textDidChangeAttributeAffectingSizeWithUndoActionName(
        KXCoreText*, const std::string& attribute, bool affectingSize, const std::string& name) override
    {
        // The ":size:" part appears when the change can alter the text's measurements. An
        // underline named "Underline" is recorded as the attribute name followed by ":Underline",
        // without it.
        events.push_back("didChangeAttribute:" + attribute + (affectingSize ? ":size:" : ":") + name);
    }
    void textDidChangeTextBlockAttributeWithUndoActionName(
        KXCoreText*, const std::string& attribute, const std::string& name) override
    {
        events.push_back("didChangeTextBlock:" + attribute + ":" + name);
    }
    uint32_t optionalTextReports() const override { return reports_; }
    void textWillChangeText(KXCoreText* text) override { events.push_back(state("willText", text)); }
    void textDidChangeText(KXCoreText* text) override { events.push_back(state("didText", text)); }
    void textWillChangeAttributes(KXCoreText* text) override { events.push_back(state("willAttributes", text)); }
    void textDidChangeAttributes(KXCoreText* text) override { events.push_back(state("didAttributes", text)); }

    // What the undo manager would undo, named, when the report came.
    std::string state(const std::string& report, KXCoreText* text)
    {
        // The string is the raw storage, blank included. A report sent before the first typing
        // reads "willText(undo, )": "undo" because a step was already registered, and the space is
        // the store's blank, not formatting.
        return report + "(" + (undo->canUndo() ? "undo" : "none") + "," + text->textStorage()->string() + ")";
    }

    plat::Ref<plat::UndoManager> undo = plat::make<plat::UndoManager>();
    std::vector<std::string> events;

private:
    uint32_t reports_;
};

class CoreText : public ::testing::Test {
protected:
    void SetUp() override { text->setParent(&parent); }
    // The parent is a plain member that dies with the fixture, so the store lets go of it first; a
    // store still retained elsewhere would otherwise keep a pointer to a destroyed parent.
    void TearDown() override { text->setParent(nullptr); }

    // One user action; answers whether it made an undo step.
    bool act(const std::function<void()>& change)
    {
        parent.undo->beginUndoGrouping();
        change();
        parent.undo->endUndoGrouping();
        // The answer speaks for this change alone only if the undo stack was empty before, so
        // tests that use it call removeAllActions() or prepare() first. A group in which nothing
        // was registered counts as no step.
        return parent.undo->canUndo();
    }
    // Changes that set a test up: made, then forgotten by the undo manager and the parent.
    void prepare(const std::function<void()>& change)
    {
        // Going through act() gives the changes an open group to register in. Clearing afterwards
        // also drops any earlier steps and events, so prepare() must not stand between a change
        // and the check of its undo or reports.
        act(change);
        parent.undo->removeAllActions();
        parent.events.clear();
    }
    void undo() { parent.undo->undo(); }
    static plat::Ref<plat::Font> font(const char* family, double size, uint32_t traits = 0)
    {
        return plat::FontManager::shared().fontWithFamily(family, traits, 5, size);
    }
    // For an empty store index 0 is the blank, so this also reads the font that typing would use.
    // The pointer is not owned; take it afresh after a change to the text.
    plat::Font* fontAt(size_t index)
    {
        return text->textStorage()->attributeAtIndex(plat::FontAttributeName, index).asObject<plat::Font>();
    }

    // Declared first and therefore destroyed last: autoreleased objects made during a test outlive
    // the store and the parent.
    plat::AutoreleasePool pool;
    RecordingParent parent;
    plat::Ref<KXCoreText> text = plat::make<KXCoreText>();
};

TEST_F(CoreText, ANewStoreIsEmptyAndHoldsABlankInTheUserFontAtThirteen)
{
    EXPECT_TRUE(text->isQuorEmpty());
    EXPECT_EQ(text->quorString(), "");
    // The blank is hidden from the attributed text as well as from the string; textStorage() is
    // where it shows.
    EXPECT_EQ(text->quorText()->length(), 0u);
    EXPECT_EQ(text->textStorage()->characters(), u" ");
    ASSERT_TRUE(text->quorFont());
    EXPECT_EQ(text->quorFont()->familyName(), plat::FontManager::shared().userFontOfSize(13)->familyName());
    EXPECT_EQ(text->quorFont()->size(), 13);
    EXPECT_FALSE(text->hasBackground());
    EXPECT_FALSE(text->quorTextBackgroundColor());
}

TEST_F(CoreText, AFontChosenForAnEmptyTextIsTypedWithAndComesBackWithTheUndo)
{
    plat::Ref<plat::Font> serif = font("DejaVu Serif", 18);
    ASSERT_TRUE(serif);
    act([&] { text->setQuorFontUndoActionName(serif.get(), "Change Text Font"); });
    EXPECT_TRUE(text->isQuorEmpty());
    // Forgetting the font step leaves typing as the one thing to undo, so the undo below cannot
    // take the serif font away.
    parent.undo->removeAllActions();

    // The new text takes over the attributes of the blank it replaces, so the font chosen while
    // the store was empty applies to the first typed letter.
    act([&] { text->quorReplaceTextWithStringUndoActionName("a", "Typing"); });
    EXPECT_FALSE(text->isQuorEmpty());
    EXPECT_EQ(text->quorString(), "a");
    EXPECT_TRUE(fontAt(0) && fontAt(0)->isEqual(serif.get()));
    EXPECT_EQ(parent.undo->undoActionName(), "Typing");

    undo();
    // The undo must bring back the emptiness along with the characters: a storage of " " without
    // it would read as a typed space.
    EXPECT_TRUE(text->isQuorEmpty());
    EXPECT_EQ(text->textStorage()->characters(), u" ");
    EXPECT_TRUE(fontAt(0) && fontAt(0)->isEqual(serif.get()));

    // Emptying keeps the first character's attributes for typing; emptying a range leaves a
    // blank that is real text.
    act([&] { text->quorReplaceTextWithStringUndoActionName("abc", {}); });
    // Replacing the whole text by an empty string makes the store empty again, unlike the range
    // call below, which covers the same three characters but leaves real text.
    act([&] { text->quorReplaceTextWithStringUndoActionName("", {}); });
    EXPECT_TRUE(text->isQuorEmpty());
    EXPECT_TRUE(fontAt(0) && fontAt(0)->isEqual(serif.get()));
    act([&] { text->quorReplaceTextWithStringUndoActionName("abc", {}); });
    act([&] { text->quorReplaceTextWithStringInRangeUndoActionName("", { 0, 3 }, {}); });
    EXPECT_FALSE(text->isQuorEmpty());
    EXPECT_EQ(text->quorString(), " ");
}

TEST_F(CoreText, BoldUndoesInOneStepToMixedHalvesOrByReapplyingAUniformFont)
{
    plat::Ref<plat::Font> regular = font("DejaVu Sans", 14);
    plat::Ref<plat::Font> bold = font("DejaVu Sans", 14, plat::FontManager::BoldTrait);
    ASSERT_TRUE(regular && bold);
    auto mixed = plat::MutableAttributedString::createWithUTF8("abcd", { { plat::FontAttributeName, regular } });
    // The range { 2, 2 } makes "cd" bold and leaves "ab" regular, giving two runs with different
    // fonts.
    mixed->addAttribute(plat::FontAttributeName, bold, { 2, 2 });
    prepare([&] { text->quorReplaceTextUndoActionName(plat::Value(plat::Ref<plat::AttributedString>(mixed)), {}); });
    bool multiple = false;
    // Both variables start with the opposite of the expected answer, so a getter that fails to
    // write one of them is caught.
    bool isBold = true;
    text->getQuorBoldMultipleValues(isBold, &multiple);
    // Mixed text reads as not bold, with the second value telling that the characters disagree; a
    // caller that ignores it cannot tell mixed from regular.
    EXPECT_FALSE(isBold);
    EXPECT_TRUE(multiple);
    parent.undo->removeAllActions();

    act([&] { text->setQuorBoldUndoActionName(true, "Bold"); });
    EXPECT_TRUE(text->isQuorBold());
    text->getQuorBoldMultipleValues(isBold, &multiple);
    EXPECT_FALSE(multiple);
    undo();
    // One old font could not restore two different halves, so the comparison covers the characters
    // and attributes of the whole text.
    EXPECT_TRUE(text->textStorage()->isEqualToAttributedString(mixed.get()));
    // Nothing is left after a single undo, so the change to several runs was registered as one
    // step and not as one per run.
    EXPECT_FALSE(parent.undo->canUndo());

    // Uniform text: the undo puts the regular font back.
    prepare([&] {
        text->quorReplaceTextUndoActionName(
            plat::Value(plat::AttributedString::createWithUTF8("abcd", { { plat::FontAttributeName, regular } })), {});
    });
    act([&] { text->setQuorBoldUndoActionName(true, "Bold"); });
    EXPECT_TRUE(fontAt(3) && fontAt(3)->isEqual(bold.get()));
    undo();
    // One run means that the regular font came back over all four characters, not just at the
    // index checked below.
    EXPECT_EQ(text->textStorage()->numberOfRuns(), 1u);
    EXPECT_TRUE(fontAt(0) && fontAt(0)->isEqual(regular.get()));
}

TEST_F(CoreText, SpaceBetweenCharactersWithinHalfAThousandthRemovesTheKerning)
{
    prepare([&] { text->quorReplaceTextWithStringUndoActionName("ab", {}); });
    // 0.001 lies outside the 0.0005 tolerance around zero and is stored. The comparison needs its
    // own small tolerance because the value passes through a float before it is read as a double.
    prepare([&] { text->setQuorSpaceBetweenCharactersUndoActionName(0.001f, {}); });
    EXPECT_NEAR(text->textStorage()->attributeAtIndex(plat::KernAttributeName, 0).asDouble(), 0.001, 1e-9);
    prepare([&] { text->setQuorSpaceBetweenCharactersUndoActionName(0.0004f, {}); });
    // 0.0004 lies inside the tolerance, so the attribute is removed and reads as null; a stored
    // zero would still be an attribute.
    EXPECT_TRUE(text->textStorage()->attributeAtIndex(plat::KernAttributeName, 0).isNull());
}

TEST_F(CoreText, SwitchingTheShadowOffAndOnBringsBackItsLastSettings)
{
    prepare([&] { text->quorReplaceTextWithStringUndoActionName("ab", {}); });
    EXPECT_FALSE(text->isQuorShadowEnabled());
    act([&] { text->setQuorShadowEnabledUndoActionName(true, "Shadow"); });
    ASSERT_TRUE(text->isQuorShadowEnabled());
    // The three setters change the visible shadow and also the store's default shadow. That
    // default is what switching on again reads, since switching off takes the shadow away from the
    // text.
    prepare([&] { text->setQuorShadowAngleUndoActionName(1.0f, {}); });
    prepare([&] { text->setQuorShadowDistanceUndoActionName(7.0f, {}); });
    prepare([&] { text->setQuorShadowBlurRadiusUndoActionName(4.5f, {}); });
    prepare([&] { text->setQuorShadowEnabledUndoActionName(false, {}); });
    EXPECT_FALSE(text->isQuorShadowEnabled());
    prepare([&] { text->setQuorShadowEnabledUndoActionName(true, {}); });
    EXPECT_NEAR(text->quorShadowAngle(), 1.0, 1e-3);
    EXPECT_NEAR(text->quorShadowDistance(), 7.0, 1e-3);
    EXPECT_NEAR(text->quorShadowBlurRadius(), 4.5, 1e-6);

    // The undo of an angle gives back the shadow as it was, though the default moved on.
    parent.undo->removeAllActions();
    // Taken after the shadow was switched off and on, this is the offset belonging to angle 1,
    // distance 7. Changing the angle to 2 moves both components, so width and height are both
    // checked.
    const plat::Size before = text->quorShadowOffset();
    act([&] { text->setQuorShadowAngleUndoActionName(2.0f, "Shadow Angle"); });
    undo();
    EXPECT_NEAR(text->quorShadowOffset().width, before.width, 1e-4);
    EXPECT_NEAR(text->quorShadowOffset().height, before.height, 1e-4);

    // A blur radius within the tolerance of the default's is no change of the default.
    parent.undo->removeAllActions();
    // The default's radius is 4.5 from above, and 4.501 differs by just 0.001. The setter treats
    // that as equal and registers nothing.
    EXPECT_FALSE(act([&] { text->setDefaultShadowBlurRadius(4.501f); }));
}

TEST_F(CoreText, ABackgroundColourIsKeptWhileOffAndToldOnlyOnceShown)
{
    plat::Ref<plat::Color> red = plat::Color::createSRGB(1, 0, 0);
    // Choosing a colour while the background is off is a real change and makes an undo step, but
    // nothing visible changed, so the parent hears nothing and the getter still answers null.
    EXPECT_TRUE(act([&] { text->setQuorTextBackgroundColorUndoActionName(red.get(), "Change Background Color"); }));
    EXPECT_FALSE(text->quorTextBackgroundColor());
    EXPECT_TRUE(parent.events.empty());

    parent.undo->removeAllActions();
    EXPECT_TRUE(act([&] { text->setHasBackgroundUndoActionName(true, "Background"); }));
    // Pointers are compared, not colour values: the store hands back the very object it was given
    // while the background was off.
    EXPECT_EQ(text->quorTextBackgroundColor().get(), red.get());
    EXPECT_EQ(parent.events, (std::vector<std::string> { "didChangeTextBlock:hasBackground:Background" }));

    parent.undo->removeAllActions();
    parent.events.clear();
    // Setting the flag to the value it already has must neither register a step nor report, or the
    // user would get an undo that does nothing.
    EXPECT_FALSE(act([&] { text->setHasBackgroundUndoActionName(true, "Background"); }));
    EXPECT_TRUE(parent.events.empty());
}

TEST_F(CoreText, ATextChangeAndAnAttributeChangeReachTheParentInOrder)
{
    std::vector<std::string> posted;
    plat::NotificationCenter& center = plat::NotificationCenter::defaultCenter();
    // The last argument limits the observer to notifications posted by this store. The block holds
    // a reference to the local `posted`, so the observer has to be removed before the test
    // returns.
    center.addObserver(
        this, [&](const plat::Notification& n) { posted.push_back(n.name()); }, {}, text.get());
    // The list of posted names is not cleared after this, and the check below finds just the text
    // notification, so detaching and attaching a parent must post nothing.
    prepare([&] { text->setParent(nullptr); });
    prepare([&] { text->setParent(&parent); });

    act([&] {
        text->quorReplaceTextUndoActionName(plat::Value(plat::AttributedString::createWithUTF8("new")), "Typing");
    });
    // The order is fixed: the undo is registered first, then comes the will report with the old
    // text, the change, the did report with the new text and at last the named report. A parent
    // may therefore rely on the undo being in place when it hears of the change.
    EXPECT_EQ(
        parent.events, (std::vector<std::string> { "willText(undo, )", "didText(undo,new)", "didChangeText:Typing" }));
    EXPECT_EQ(posted, (std::vector<std::string> { KXCoreTextDidChangeTextNotification }));
    EXPECT_EQ(parent.undo->undoActionName(), "Typing");

    parent.events.clear();
    posted.clear();
    act([&] { text->setQuorUnderlinedUndoActionName(true, "Underline"); });
    EXPECT_EQ(parent.events,
        (std::vector<std::string> { "willAttributes(undo,new)", "didAttributes(undo,new)",
            std::string("didChangeAttribute:") + plat::UnderlineStyleAttributeName + ":Underline" }));
    EXPECT_EQ(posted, (std::vector<std::string> { KXCoreTextDidChangeAttributesNotification }));

    // Undo runs only the primitive: the will/did reports and the notification, no named report.
    parent.events.clear();
    posted.clear();
    undo();
    // The two are the will and did reports. The named report belongs to the action that the user
    // took, so running it on undo would announce a new action.
    EXPECT_EQ(parent.events.size(), 2u);
    EXPECT_EQ(posted, (std::vector<std::string> { KXCoreTextDidChangeAttributesNotification }));
    EXPECT_FALSE(text->isQuorUnderlined());
    center.removeObserver(this);

    // A parent that wants only the did-text report hears only that of the four.
    RecordingParent picky(KXCoreTextParent::DidChangeText);
    prepare([&] { text->setParent(&picky); });
    // act() and prepare() group on the fixture parent's manager, while the store now registers
    // with the manager of `picky`. That one needs its own group opened by hand around the changes.
    picky.undo->beginUndoGrouping();
    prepare([&] { text->quorReplaceTextWithStringUndoActionName("x", {}); });
    prepare([&] { text->setQuorUnderlinedUndoActionName(true, {}); });
    picky.undo->endUndoGrouping();
    // Three events come from two changes: the did-text report it asked for and one named report
    // per change, which arrive whatever the mask says. The will-text and both attribute reports
    // are absent.
    ASSERT_EQ(picky.events.size(), 3u);
    EXPECT_EQ(picky.events[0].rfind("didText(", 0), 0u);
    EXPECT_EQ(picky.events[1], "didChangeText:");
    EXPECT_EQ(picky.events[2].rfind("didChangeAttribute:", 0), 0u);
    // `picky` is a local that ends with this test body, before TearDown runs, so the store has to
    // be pointed back at the fixture's parent first.
    prepare([&] { text->setParent(&parent); });
}

TEST_F(CoreText, ALiveOutlineEditIsOneStepWhenKeptAndTakenBackWhenCancelled)
{
    prepare([&] { text->quorReplaceTextWithStringUndoActionName("ab", {}); });
    // This is the value to return to: both the cancelled edit and the undo of the kept one must
    // end at -2.
    prepare([&] { text->setQuorOutlineWidthUndoActionName(-2, {}); });
    parent.undo->removeAllActions();

    prepare([&] { text->startOutlineMutating(); });
    // These stand for the steps of a drag. prepare() throws away what they register, so any undo
    // step seen later comes from the finish call.
    prepare([&] { text->setQuorOutlineWidthUndoActionName(-5, {}); });
    prepare([&] { text->setQuorOutlineWidthUndoActionName(-6, {}); });
    text->finishOutlineMutatingUndoActionName(false, "Outline Change");
    // Cancelling goes back to the width at the start of the edit, -2, and not to the previous live
    // value, -5.
    EXPECT_FLOAT_EQ(text->quorOutlineWidth(), -2);

    parent.undo->removeAllActions();
    parent.events.clear();
    prepare([&] { text->startOutlineMutating(); });
    prepare([&] { text->setQuorOutlineWidthUndoActionName(-7, {}); });
    act([&] { text->finishOutlineMutatingUndoActionName(true, "Outline Change"); });
    EXPECT_FLOAT_EQ(text->quorOutlineWidth(), -7);
    // The named text report comes twice when an edit is kept, so a parent has to cope with hearing
    // the same action name more than once for one step.
    EXPECT_EQ(std::count(parent.events.begin(), parent.events.end(), "didChangeText:Outline Change"), 2);
    EXPECT_EQ(parent.undo->undoActionName(), "Outline Change");
    undo();
    // One undo leads from -7 straight to the -2 from before startOutlineMutating(), although the
    // live values were set without leaving a step.
    EXPECT_FLOAT_EQ(text->quorOutlineWidth(), -2);
    EXPECT_FALSE(parent.undo->canUndo());

    // A finish without a start changes nothing.
    parent.events.clear();
    EXPECT_FALSE(act([&] { text->finishOutlineMutatingUndoActionName(false, "Outline Change"); }));
    EXPECT_FLOAT_EQ(text->quorOutlineWidth(), -2);
    EXPECT_TRUE(parent.events.empty());
}

TEST_F(CoreText, ValuesThatAreNotFiniteChangeNothing)
{
    prepare([&] { text->quorReplaceTextWithStringUndoActionName("ab", {}); });
    // With a shadow present the shadow setters below have something they could damage, which makes
    // the unchanged text a stronger proof.
    prepare([&] { text->setQuorShadowEnabledUndoActionName(true, {}); });
    parent.undo->removeAllActions();
    // A copy, so that a wrongly accepted value cannot alter the text it is compared with.
    const plat::Ref<plat::AttributedString> before = text->copiedRealAttributedString();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // NaN makes any ordered comparison false, so a check such as `size <= 0` alone would let it
    // through; the infinities have to be caught as well.
    for (float bad : { nan, inf, -inf }) {
        SCOPED_TRACE(bad);
        // The eight setters share one group, so the answer is false only if none of them
        // registered an undo; the trace names the value that failed.
        EXPECT_FALSE(act([&] {
            text->setQuorFontSizeUndoActionName(bad, "x");
            text->setQuorOutlineWidthUndoActionName(bad, "x");
            text->setQuorShadowAngleUndoActionName(bad, "x");
            // Just the width is bad here. The offset has to be refused as a whole, without taking
            // over the valid height of 1.
            text->setQuorShadowOffsetUndoActionName({ bad, 1 }, "x");
            text->setQuorShadowBlurRadiusUndoActionName(bad, "x");
            text->setQuorShadowDistanceUndoActionName(bad, "x");
            text->setQuorSpaceBetweenLinesUndoActionName(bad, "x");
            text->setQuorSpaceBetweenCharactersUndoActionName(bad, "x");
        }));
    }
    // Zero and negative sizes are finite, yet no font can have them, so the font size setter needs
    // this check in addition to the one for finite values.
    EXPECT_FALSE(act([&] {
        text->setQuorFontSizeUndoActionName(0, "x");
        text->setQuorFontSizeUndoActionName(-3, "x");
    }));
    EXPECT_TRUE(text->textStorage()->isEqualToAttributedString(before.get()));
}

TEST_F(CoreText, ATextThatIsNoStyledTextIsRefusedBeforeAnythingChanges)
{
    prepare([&] { text->quorReplaceTextWithStringUndoActionName("kept", {}); });
    parent.undo->removeAllActions();
    parent.events.clear();
    parent.undo->beginUndoGrouping();
    // The exception is caught inside the group, so endUndoGrouping() still runs and the manager is
    // not left with an open group.
    EXPECT_THROW(text->quorReplaceTextUndoActionName(plat::Value(int64_t(3)), "Change Text"), plat::Exception);
    parent.undo->endUndoGrouping();
    // No step and no event means that the type of the value is checked before the undo is
    // registered and before the will report goes out.
    EXPECT_FALSE(parent.undo->canUndo());
    EXPECT_TRUE(parent.events.empty());
    EXPECT_EQ(text->quorString(), "kept");
}

TEST_F(CoreText, SizesAllowForTheShadowAndKeepABoxWhoseHeightTheUserFixed)
{
    prepare([&] { text->quorReplaceTextWithStringUndoActionName("Cards hold objects.", {}); });
    // This is the bare text size, without any allowance for the shadow, and serves as the base for
    // the heights below.
    const plat::Size required = text->quorRequiredSizeToFitWidthFixedWidth(200, false);
    ASSERT_GT(required.height, 0);
    // No shadow: the null shadow's offset (−1.41) takes 2 points.
    EXPECT_EQ(KXCoreText::quorSizeForTextWithWidthFixedWidth(text.get(), 200, false).height, required.height + 2);
    prepare([&] { text->setQuorShadowEnabledUndoActionName(true, {}); });
    // The height grows by the vertical offset, taken without its sign and rounded up to whole
    // points: -4.5 adds 5, just as -1.41 adds 2. The horizontal 3 plays no part in the height.
    prepare([&] { text->setQuorShadowOffsetUndoActionName({ 3, -4.5 }, {}); });
    EXPECT_EQ(KXCoreText::quorSizeForTextWithWidthFixedWidth(text.get(), 200, false).height, required.height + 5);

    struct Case {
        const char* name;
        bool fixedWidth, fixedHeight;
    };
    for (const Case& c : std::initializer_list<Case> {
             { "both fixed", true, true },
             { "height fixed alone", false, true },
         }) {
        SCOPED_TRACE(c.name);
        // The fields are width, height, fixed width and fixed height, in that order. A fixed
        // height is enough to get the 120 × 45 box back unchanged, whether or not the width is
        // fixed too.
        KXTextObjectAutoresizingOptions options { 120, 45, c.fixedWidth, c.fixedHeight };
        EXPECT_EQ(KXCoreText::quorSizeForTextWithOptions(text.get(), options), (plat::Size { 120, 45 }));
    }
    // With the height free, the 45 is ignored and the result is what measuring at width 200 gives,
    // shadow allowance included.
    KXTextObjectAutoresizingOptions free { 200, 45, false, false };
    EXPECT_EQ(KXCoreText::quorSizeForTextWithOptions(text.get(), free),
        KXCoreText::quorSizeForTextWithWidthFixedWidth(text.get(), 200, false));
    // A null text is allowed and measures as a zero size, whatever the options ask for.
    EXPECT_EQ(KXCoreText::quorSizeForTextWithOptions(nullptr, free), (plat::Size {}));

    // An empty store measures its blank: one line.
    auto empty = plat::make<KXCoreText>();
    // This store has no parent, so measuring must work without one. Thanks to the blank, an empty
    // text box still gets the height of a line to type in.
    EXPECT_GT(empty->quorRequiredSizeToFitWidthFixedWidth(200, false).height, 0);
}

} // namespace
