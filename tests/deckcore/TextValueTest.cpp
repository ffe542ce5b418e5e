// The styled-text value of text views: the store's changes named from the undo table, reported to
// the owner as announcements and textDidChange, the recovery from a text the store refuses, the
// attribute set of a range with an undo that keeps mixed text, and the font fallbacks.
#include "NodeTestDoubles.h"
#include "deckcore/node/KXAttributeCallbackObserver.h"
#include "deckcore/text/KXText.h"
#include "deckcore/util/text/NSAttributedString+KXExtensions.h"
#include "platform/text/FontManager.h"

#include <functional>
#include <string>
#include <vector>

namespace {

// The owner of a text value: a node that logs the announcements it posts and what it is told.
class TextValueOwner : public KXNode, public KXTextOwning {
    QUOR_OBJECT(TextValueOwner, KXNode)
public:
    bool isLeaf() const override { return true; }
    // Goes into the same log as the observer's entries, so a test can check the order in which
    // callbacks and announcements arrive.
    void textDidChange(KXText*) override { log.push_back("textDidChange"); }
    std::vector<std::string> log;
};

// A styled string that cannot be copied: what the store refuses to take.
class UncopyableString : public plat::AttributedString {
    QUOR_OBJECT(UncopyableString, plat::AttributedString)
public:
    UncopyableString()
    {
        characters_ = u"refused";
        // One run without attributes spans all 7 characters; the run length has to follow
        // characters_ if the text is changed.
        runs_ = { { characters_.size(), {} } };
    }
    plat::Ref<plat::Object> copyObject() const override
    {
        // Raises instead of returning, so code that tries to keep its own copy of this string gets
        // an exception in place of an object.
        plat::Exception::raise("NSInvalidArgumentException", "not copyable");
    }
};

} // namespace

QUOR_DEFINE_CLASS(TextValueOwner, "TextValueOwner")
QUOR_DEFINE_CLASS(UncopyableString, "TextValueTestUncopyableString")

namespace {

// Ties a text value to an owner, an undo manager and an observer. Tests make their changes through
// act() and then compare owner->log and the undo manager with what that one change should have
// caused.
class TextValue : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The support comes before the text is created, because it holds the undo manager that
        // act() groups and queries.
        owner->setSupport(support.get());
        text = KXText::create(owner.get());
        // Observes the owner for all kinds of change. The callback captures the fixture, so it
        // must not outlive it; TearDown invalidates the observer for that reason.
        observer = KXAttributeCallbackObserver::observe(
            KXAttributeNotificationCenter::defaultCenter(),
            [this](KXAttributeNotification* n) {
                NSEProtocolSet* set = n->attributeProtocolSet();
                // The text protocol is tested first, so a notification carrying both text and font
                // attributes is logged as a plain number such as "1", and "font1" means that the
                // text itself was not announced.
                if (set->containsProtocol(&KXTextViewTextAttribute::protocol()))
                    owner->log.push_back(std::to_string(n->attributeChange()));
                else if (set->containsProtocol(&KXGenericFontAttributesAttribute::protocol()))
                    owner->log.push_back("font" + std::to_string(n->attributeChange()));
                // Stays true while the string value and the text are both in a notification's set
                // or both absent from it. One mismatch turns it false for the rest of the test.
                stringValueToo = stringValueToo
                    && set->containsProtocol(&KXStringValueAttribute::protocol())
                        == set->containsProtocol(&KXTextViewTextAttribute::protocol());
            },
            KXAllAttributeChanges, nullptr, owner.get(), 0.0f);
    }
    void TearDown() override
    {
        // Stops the callback before the text and the support go, so nothing released below can log
        // into a fixture that is being taken down.
        observer->invalidate();
        text = nullptr;
        owner->setSupport(nullptr);
    }
    plat::UndoManager* undo() { return support->undo.get(); }
    // One user action; answers whether it made an undo step.
    bool act(const std::function<void()>& change)
    {
        // Dropping earlier steps makes canUndo() speak for this change alone. It also means that
        // an undo after act() goes back exactly to the state before the latest action.
        undo()->removeAllActions();
        owner->log.clear();
        // The group is opened and closed by hand, so a change that registers several undo actions
        // still counts as one step.
        undo()->beginUndoGrouping();
        change();
        undo()->endUndoGrouping();
        return undo()->canUndo();
    }
    static plat::Ref<plat::Font> font(const char* family, double size, uint32_t traits = 0)
    {
        // The result can be null when the family is not installed, so callers that depend on a
        // particular font check it first.
        return plat::FontManager::shared().fontWithFamily(family, traits, 5, size);
    }

    // Declared first and therefore destroyed last: members go in reverse order, so the references
    // below are released before the pool drains.
    plat::AutoreleasePool pool;
    plat::Ref<NodeTestSupport> support = plat::make<NodeTestSupport>();
    plat::Ref<TextValueOwner> owner = plat::make<TextValueOwner>();
    plat::Ref<KXText> text;
    plat::Ref<KXAttributeCallbackObserver> observer;
    bool stringValueToo = true;
};

TEST_F(TextValue, AnEqualTextChangesNothingAndARefusedOneLeavesTheTextEmpty)
{
    // Gives the comparisons below a starting text; its own undo step is discarded by the next
    // act().
    act([&] { text->setQuorPlainText("abc"); });
    // The argument is a separate string with equal content, so the check for "no change" has to
    // compare values, not pointers.
    EXPECT_FALSE(
        act([&] { text->setQuorText(*plat::AttributedString::createWithAttributedString(*text->quorText())); }));
    EXPECT_TRUE(owner->log.empty());
    EXPECT_FALSE(act([&] { text->setQuorPlainText("abc"); }));
    // Range { 1, 1 } is the "b" of "abc", replaced by itself: an equal partial replacement must
    // not make a step either.
    EXPECT_FALSE(act([&] {
        text->replaceTextInRangeWithAttributedString(
            { 1, 1 }, *text->quorText()->attributedSubstringFromRange({ 1, 1 }));
    }));

    auto refused = plat::make<UncopyableString>();
    // The refusal still counts as a change, from "abc" to the empty text, so it makes an undo step
    // and the exception does not reach the caller.
    EXPECT_TRUE(act([&] { text->setQuorText(*refused); }));
    EXPECT_EQ(text->quorPlainText(), "");
    EXPECT_TRUE(text->coreText()->isQuorEmpty());
    EXPECT_EQ(owner->log.back(), "textDidChange");
    EXPECT_EQ(undo()->undoActionName(), "Change Text");
    undo()->undo();
    EXPECT_EQ(text->quorPlainText(), "abc");
}

TEST_F(TextValue, EachOperationNamesItsUndoStep)
{
    plat::Ref<plat::Color> blue = plat::Color::createSRGB(0, 0, 1);
    act([&] { text->setQuorPlainText("Some text"); });
    struct Case {
        // Serves both as the trace label and as the undo action name expected after the change.
        const char* name;
        std::function<void()> change;
    };
    // The cases share one text and run in order, each on what the earlier ones left. A new case
    // must really change that state, or act() answers false and the test stops there.
    for (const Case& c : std::initializer_list<Case> {
             { "Change Text Font", [&] { text->setQuorFont(font("DejaVu Serif", 15).get()); } },
             { "Change Text Font", [&] { text->setQuorFontFamily("DejaVu Serif"); } },
             { "Change Font Size", [&] { text->setQuorFontSize(20); } },
             { "Bold", [&] { text->setQuorBold(true); } },
             { "Italic", [&] { text->setQuorItalic(true); } },
             { "Underline", [&] { text->setQuorUnderlined(true); } },
             { "Condensed", [&] { text->setQuorCondensed(true); } },
             { "Expanded", [&] { text->setQuorExpanded(true); } },
             { "Outline", [&] { text->setQuorOutlineEnabled(true); } },
             { "Outline Width", [&] { text->setQuorOutlineWidth(-4); } },
             { "Outline Color", [&] { text->setQuorOutlineColor(blue.get()); } },
             { "Text Alignment", [&] { text->setQuorAlignment(2); } },
             { "Shadow", [&] { text->setQuorShadowEnabled(true); } },
             { "Shadow Angle", [&] { text->setQuorShadowAngle(1); } },
             { "Shadow Distance", [&] { text->setQuorShadowDistance(6); } },
             { "Shadow Offset",
                 [&] {
                     text->setQuorShadowOffset({ 2, -2 });
                 } },
             { "Shadow Blur Radius", [&] { text->setQuorShadowBlurRadius(5); } },
             { "Change Line Spacing", [&] { text->setQuorSpaceBetweenLines(3); } },
             { "Change Space Between Characters", [&] { text->setQuorSpaceBetweenCharacters(1.5); } },
             { "Change Text Color", [&] { text->setTextColor(blue.get()); } },
             { "Change Text", [&] { text->setQuorPlainText("Other text"); } },
             { "Change Text", [&] { text->setQuorText(*plat::AttributedString::createWithUTF8("Styled")); } },
             { "Change Text",
                 [&] {
                     // Turns the "Styled" of the case before into "Ztyled"; the range is location
                     // and length.
                     text->replaceTextInRangeWithAttributedString(
                         { 0, 1 }, *plat::AttributedString::createWithUTF8("Z"));
                 } },
             { "Change Text Attributes",
                 [&] {
                     text->setQuorTextAttributes({ { plat::KernAttributeName, 3.0 } });
                 } },
         }) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(act(c.change));
        EXPECT_EQ(undo()->undoActionName(), c.name);
    }

    // The outline edit is named when it is kept.
    text->startOutlineMutating();
    // Starting the edit happens outside act(), so the step found here comes from finishing it with
    // true.
    ASSERT_TRUE(act([&] { text->finishOutlineMutating(true); }));
    EXPECT_EQ(undo()->undoActionName(), "Outline Change");
    // The current outline state is no change.
    EXPECT_FALSE(act([&] { text->setQuorOutlineEnabled(text->isQuorOutlineEnabled()); }));
}

TEST_F(TextValue, TheOwnerHearsEveryChangeAsAnnouncementsAndTextDidChange)
{
    act([&] { text->setQuorPlainText("abc"); });
    // The numbers are the attributeChange() values in order of arrival. The whole vector is
    // compared, so an extra, missing or reordered notification fails.
    EXPECT_EQ(owner->log, (std::vector<std::string> { "1", "2", "textDidChange", "textDidChange" }));

    act([&] { text->setQuorBold(true); });
    EXPECT_EQ(owner->log, (std::vector<std::string> { "1", "2", "textDidChange", "2", "textDidChange" }));
    // The flag would also be true if nothing had been announced; the log comparisons above show
    // that notifications did arrive.
    EXPECT_TRUE(stringValueToo) << "the string value is announced with the text";

    // New characters take the first old character's attributes.
    act([&] { text->setQuorPlainText("xy"); });
    EXPECT_TRUE(text->isQuorBold());
}

TEST_F(TextValue, AnAttributeSetOverMixedTextUndoesToTheMixedText)
{
    plat::Ref<plat::Font> sans = font("DejaVu Sans", 12);
    plat::Ref<plat::Font> serif = font("DejaVu Serif", 12);
    ASSERT_TRUE(sans && serif);
    auto mixed = plat::MutableAttributedString::createWithUTF8("abcd", { { plat::FontAttributeName, sans } });
    // Location 2, length 2: "ab" stays sans and "cd" becomes serif, which gives two runs to tell
    // apart.
    mixed->addAttribute(plat::FontAttributeName, serif, { 2, 2 });
    act([&] { text->setQuorText(*mixed); });

    // The first run already has these attributes; the rest does not, so the whole range changes.
    const plat::Dictionary first = text->quorTextAttributes();
    EXPECT_TRUE(act([&] { text->setQuorTextAttributes(first); }));
    // A pure attribute change is announced through the font attributes, with neither a text
    // announcement nor a textDidChange.
    EXPECT_EQ(owner->log, (std::vector<std::string> { "font1", "font2" }));
    // A single run shows that "cd" took the sans font as well, although the dictionary came from
    // the first run.
    EXPECT_EQ(text->coreText()->textStorage()->numberOfRuns(), 1u);
    undo()->undo();
    // The undo has to bring back both runs; restoring one attribute set over the whole range would
    // leave "cd" in sans.
    EXPECT_TRUE(text->quorText()->isEqualToAttributedString(mixed.get()));

    // On an empty text nothing changes in the storage, but the step and its announcements are made.
    act([&] { text->setQuorPlainText(""); });
    // A snapshot of the storage taken before the set, to show below that the storage is unchanged
    // even though a step is recorded.
    const plat::Ref<plat::AttributedString> blank = text->coreText()->copiedRealAttributedString();
    EXPECT_TRUE(act([&] { text->setQuorTextAttributes({ { plat::KernAttributeName, 2.0 } }); }));
    EXPECT_EQ(owner->log, (std::vector<std::string> { "font1", "font2" }));
    EXPECT_TRUE(text->coreText()->textStorage()->isEqualToAttributedString(blank.get()));
    // Applying a dictionary reaches the typing attributes.
    act([&] { text->applyQuorTextAttributesDictionary({ { plat::KernAttributeName, 2.0 } }); });
    // Index 0 is asked although the plain text is empty: here the storage itself must carry the
    // new kern, unlike after the set above.
    EXPECT_EQ(text->coreText()->textStorage()->attributeAtIndex(plat::KernAttributeName, 0), plat::Value(2.0));
}

TEST_F(TextValue, FontsBackgroundAndSavedAttributes)
{
    // A new value answers the system font and keeps it, telling the owner once.
    owner->log.clear();
    // This getter has a side effect: the first call stores the fallback font and calls
    // textDidChange, without an announcement. The second call below finds the stored font and
    // stays silent.
    plat::Ref<plat::Font> first = text->font();
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->isEqual(plat::FontManager::shared().systemFontOfSize(13).get()));
    EXPECT_EQ(owner->log, (std::vector<std::string> { "textDidChange" }));
    owner->log.clear();
    text->font();
    EXPECT_TRUE(owner->log.empty());

    // The background colour shows only while the store's background is on.
    plat::Ref<plat::Color> red = plat::Color::createSRGB(1, 0, 0);
    act([&] { text->setBackgroundColor(red.get()); });
    EXPECT_FALSE(text->backgroundColor());
    act([&] { text->coreText()->setHasBackgroundUndoActionName(true, {}); });
    // Compares pointers: the colour set while the background was off had been kept, and the same
    // object is answered once it is on.
    EXPECT_EQ(text->backgroundColor(), red.get());

    // Saved attributes come back without undo.
    act([&] { text->setQuorPlainText("abc"); });
    act([&] { text->setQuorUnderlined(true); });
    // Taken while the underline is on, so the later switch to off gives the restore something to
    // bring back.
    text->backupTextAttributes();
    act([&] { text->setQuorUnderlined(false); });
    // The act() above left a step behind; without clearing it, canUndo() at the end would be true
    // whatever the restore did.
    undo()->removeAllActions();
    text->restoreTextAttributes();
    EXPECT_TRUE(text->isQuorUnderlined());
    EXPECT_FALSE(undo()->canUndo());
}

} // namespace
