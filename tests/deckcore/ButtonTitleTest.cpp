// The button title's style through the text interfaces: the attribute dictionary and the styled
// title, the title setters as steps, font traits, attributes applied by a converter, underline
// and spacing as steps, the outline switch keeping its width aside, and a continuous outline edit
// as one step or none.
#include "deckcore/buttons/KXButtonObject.h"
#include "deckcore/buttons/KXButtonObjectData.h"
#include "deckcore/document/KXDocument.h"
#include "deckcore/node/KXAttributeCallbackObserver.h"
#include "deckcore/node/KXAttributeNotificationCenter.h"
#include "deckcore/util/graphics/KXShadow.h"
#include "deckcore/util/text/NSAttributedString+KXExtensions.h"
#include "platform/foundation/UndoManager.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/text/FontManager.h"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Runs the tests on a button attached to a document of its own. Tests about steps go through act()
// and read the undo manager afterwards. Tests about values switch undo registration off and call
// the setters directly; they need not switch it on again, as the next test gets a new document.
class ButtonTitle : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Without this, groups could form by event around those the tests open, and canUndo()
        // would no longer answer for one change.
        document->undoManager()->setGroupsByEvent(false);
        button->setSupport(document.get());
    }
    void TearDown() override { button->setSupport(nullptr); }
    plat::UndoManager* undo() { return document->undoManager(); }
    // Returns whether the change left a step. The stack is emptied first, so a following undo()
    // takes back this change and nothing older. It needs undo registration to be on.
    bool act(const std::function<void()>& change)
    {
        undo()->removeAllActions();
        undo()->beginUndoGrouping();
        change();
        undo()->endUndoGrouping();
        return undo()->canUndo();
    }

    // Declared first and so destroyed last, after the button and the document have been released.
    plat::AutoreleasePool pool;
    plat::Ref<KXDocument> document = plat::make<KXDocument>();
    plat::Ref<KXButtonObject> button = KXNode::node<KXButtonObject>();
};

} // namespace

TEST_F(ButtonTitle, StyleSettersAreStepsOnlyForRealChanges)
{
    ASSERT_TRUE(act([&] { button->setQuorUnderlined(true); }));
    EXPECT_EQ(undo()->undoActionName(), "Change Title underline");
    EXPECT_FALSE(act([&] { button->setQuorUnderlined(true); }));
    ASSERT_TRUE(act([&] { button->setQuorSpaceBetweenCharacters(2); }));
    EXPECT_EQ(undo()->undoActionName(), "Change Space Between Characters");
    // Spacing is compared with a tolerance: 2.0005 differs from the held 2 by 0.0005 and counts as
    // the same value.
    EXPECT_FALSE(act([&] { button->setQuorSpaceBetweenCharacters(2.0005f); }));

    // The same colour object is nothing; an equal but distinct one is a step.
    auto blue = plat::Color::createSRGB(0, 0, 1);
    act([&] { button->setQuorOutlineColor(blue.get()); });
    EXPECT_FALSE(act([&] { button->setQuorOutlineColor(blue.get()); }));
    // Colours are compared by identity, unlike the numbers above: this blue has the same
    // components but is another object, so it is taken as new.
    EXPECT_TRUE(act([&] { button->setQuorOutlineColor(plat::Color::createSRGB(0, 0, 1).get()); }));
    EXPECT_EQ(undo()->undoActionName(), "Change Title outline color");
}

TEST_F(ButtonTitle, SwitchingTheOutlineOffAndOnBringsBackItsWidth)
{
    ASSERT_TRUE(act([&] { button->setQuorOutlineEnabled(true); }));
    EXPECT_EQ(undo()->undoActionName(), "Change Title outline");
    EXPECT_TRUE(button->isQuorOutlineEnabled());
    // No colour has been set in this test, yet there must be one as soon as the outline is on.
    EXPECT_TRUE(button->quorOutlineColor());
    ASSERT_TRUE(act([&] { button->setQuorOutlineWidth(5); }));
    EXPECT_EQ(undo()->undoActionName(), "Change Title outline width");
    // Off must not lose the 5 set above: the width is kept aside and comes back with the next
    // switching on, without being set again.
    act([&] { button->setQuorOutlineEnabled(false); });
    EXPECT_FALSE(button->isQuorOutlineEnabled());
    act([&] { button->setQuorOutlineEnabled(true); });
    EXPECT_TRUE(button->isQuorOutlineEnabled());
    EXPECT_EQ(button->quorOutlineWidth(), 5);
    // The last act() was the switching on, and it cleared what came before, so one undo leaves the
    // outline off.
    undo()->undo();
    EXPECT_FALSE(button->isQuorOutlineEnabled());
}

TEST_F(ButtonTitle, AnOutlineEditIsOneStepOrNone)
{
    act([&] { button->setQuorOutlineEnabled(true); });
    act([&] { button->setQuorOutlineWidth(2); });
    // The edit starts from an outline that is on and 2 wide, with an empty stack, so whatever can
    // be undone later comes from the edit itself.
    undo()->removeAllActions();

    // Cancelled: back at the start, no step.
    undo()->beginUndoGrouping();
    // Marks the state to return to. The setters then run as they would during a drag, and
    // finishOutlineMutating() decides whether the result is dropped (false) or kept (true).
    button->startOutlineMutating();
    // Registration stays on here, so the setters are free to record, and cancelling still has to
    // leave nothing that moves the width.
    for (float w : { 3.f, 4.f, 6.f }) button->setQuorOutlineWidth(w);
    button->finishOutlineMutating(false);
    undo()->endUndoGrouping();
    EXPECT_EQ(button->quorOutlineWidth(), 2);
    // Had the cancelled edit left a step behind, this would move the width away from 2.
    undo()->undo();
    EXPECT_EQ(button->quorOutlineWidth(), 2);
    undo()->removeAllActions();

    // Kept: one step "Outline Change", undone to the start.
    undo()->beginUndoGrouping();
    button->startOutlineMutating();
    for (float w : { 3.f, 4.f, 6.f }) {
        // Each intermediate width is set with registration off, so that 3, 4 and 6 leave no steps
        // of their own. The calls nest, so each disable needs its enable, and registration must be
        // on again when the edit finishes, or the one step would be lost.
        undo()->disableUndoRegistration();
        button->setQuorOutlineWidth(w);
        undo()->enableUndoRegistration();
    }
    button->finishOutlineMutating(true);
    undo()->endUndoGrouping();
    EXPECT_EQ(button->quorOutlineWidth(), 6);
    ASSERT_TRUE(undo()->canUndo());
    EXPECT_EQ(undo()->undoActionName(), "Outline Change");
    // Goes from 6 straight back to 2, not to 4 or 3: the step holds the state from the start of
    // the edit.
    undo()->undo();
    EXPECT_EQ(button->quorOutlineWidth(), 2);
    // The stack was empty before the edit, so nothing may remain once its single step is undone.
    EXPECT_FALSE(undo()->canUndo());
}

TEST_F(ButtonTitle, TitleAttributesFollowTheStyle)
{
    // Only values matter here, so the setters are called without undo groups around them.
    undo()->disableUndoRegistration();
    plat::Dictionary a = button->titleAttributes();
    ASSERT_TRUE(a[plat::ForegroundColorAttributeName].asObject<plat::Color>());
    EXPECT_TRUE(
        a[plat::ForegroundColorAttributeName].asObject<plat::Color>()->isEqual(plat::Color::createSRGB(0, 0, 0).get()));
    EXPECT_TRUE(a[plat::FontAttributeName].asObject<plat::Font>());
    // The underline is always given in this dictionary, as a plain false when off, unlike the
    // outline and shadow, whose keys are left out.
    EXPECT_TRUE(a[plat::UnderlineStyleAttributeName].isBool());
    EXPECT_FALSE(a[plat::UnderlineStyleAttributeName].asBool());
    EXPECT_EQ(a[plat::KernAttributeName].asDouble(), 0);
    // Absent means no key at all, not a zero or null value, so readers of the dictionary have to
    // look before they take.
    for (const char* absent :
        { plat::StrokeWidthAttributeName, plat::StrokeColorAttributeName, plat::ShadowAttributeName })
        EXPECT_FALSE(a.find(absent)) << absent;
    // Not the same number as the outline width: it is 1 with the outline off, and 3 below with a
    // width of 4.
    EXPECT_EQ(button->titleStrokeWidth(), 1);

    // An outline colour shows whether or not the outline is on; the width only while it is.
    auto blue = plat::Color::createSRGB(0, 0, 1);
    button->setQuorOutlineColor(blue.get());
    a = button->titleAttributes();
    EXPECT_EQ(a[plat::StrokeColorAttributeName].asObject(), blue.get());
    EXPECT_FALSE(a.find(plat::StrokeWidthAttributeName));
    // Setting the width comes before switching on, and the switch has to take up that 4.
    button->setQuorOutlineWidth(4);
    button->setQuorOutlineEnabled(true);
    button->setTitleShadowEnabled(true);
    button->setTitleShadowOffset({ 2, -3 });
    button->setTitleShadowBlurRadius(5);
    a = button->titleAttributes();
    EXPECT_EQ(a[plat::StrokeWidthAttributeName].asDouble(), button->quorOutlineWidth());
    EXPECT_EQ(button->titleStrokeWidth(), 3);
    auto* shadow = a[plat::ShadowAttributeName].asObject<plat::Shadow>();
    ASSERT_TRUE(shadow);
    EXPECT_EQ(shadow->shadowOffset(), plat::Size(2, -3));
    EXPECT_EQ(shadow->shadowBlurRadius(), 5);
    ASSERT_TRUE(shadow->shadowColor());
    // No shadow colour was set, so this is the alpha of the colour a shadow starts with.
    EXPECT_DOUBLE_EQ(shadow->shadowColor()->alpha(), 0.75);

    // Every key is one the button says it supports.
    const auto& supported = KXButtonObject::supportedTitleAttributes();
    EXPECT_EQ(supported.size(), 7u);
    // The dictionary was read with outline and shadow on, so the keys that are otherwise left out
    // are checked here as well.
    for (const auto& [name, value] : a)
        EXPECT_NE(std::find(supported.begin(), supported.end(), name), supported.end()) << name;
}

TEST_F(ButtonTitle, TheStyledTitleIsCachedUntilTheStyleChanges)
{
    undo()->disableUndoRegistration();
    // Held by a reference so that the old string stays alive: were it freed, a new one could land
    // at the same address and the pointer comparisons below would prove nothing.
    plat::Ref<plat::AttributedString> first = button->quorText();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->string(), button->buttonObjectData()->title());
    // The same object comes back, not merely an equal one, so asking twice does not build the text
    // twice.
    EXPECT_EQ(button->quorText().get(), first.get());

    button->setQuorUnderlined(true);
    plat::Ref<plat::AttributedString> underlined = button->quorText();
    EXPECT_NE(underlined.get(), first.get());
    EXPECT_TRUE(button->quorTextAttributes()[plat::UnderlineStyleAttributeName].asBool());

    // Attributes applied as a whole show until the next style change; the style stays.
    auto green = plat::Color::createSRGB(0, 1, 0);
    // Goes into the styled text alone. The dictionary says nothing of an underline, yet the button
    // stays underlined, because its own style is not touched.
    button->applyQuorTextAttributesDictionary({ { plat::ForegroundColorAttributeName, plat::Value(green) } });
    EXPECT_EQ(button->quorTextAttributes()[plat::ForegroundColorAttributeName].asObject(), green.get());
    EXPECT_TRUE(button->isQuorUnderlined());
    button->setQuorSpaceBetweenCharacters(1);
    // The spacing change built the text afresh from the style, and the green, which was never part
    // of the style, is gone.
    EXPECT_NE(button->quorTextAttributes()[plat::ForegroundColorAttributeName].asObject(), green.get());

    // A title written into the control directly is not hidden behind the cached one.
    button->buttonObjectData()->setTitle("Written");
    // The title was written through the data object, past the button's own setters, so the cached
    // text has to be noticed as out of date when it is asked for.
    EXPECT_EQ(button->quorText()->string(), "Written");

    // A new font drops the styled title too; styled text set as a whole changes nothing.
    plat::Ref<plat::AttributedString> before = button->quorText();
    button->setTitleFont(plat::Font::createWithName("DejaVuSans-Bold", 20).get());
    EXPECT_NE(button->quorText().get(), before.get());
    const std::string title = button->buttonObjectData()->title();
    button->setQuorText(*plat::AttributedString::createWithUTF8("Other"));
    // Callers cannot rename the button through the styled text; the title changes through the data
    // object, as above.
    EXPECT_EQ(button->buttonObjectData()->title(), title);
}

TEST_F(ButtonTitle, TitleSettersAreNamedStepsUnderTheirAttributes)
{
    // Counts posts under the title's style attribute alone, so that a change announced under
    // another attribute leaves it at zero.
    int styleChanges = 0;
    auto watch = KXAttributeCallbackObserver::observe(
        KXAttributeNotificationCenter::defaultCenter(), [&](KXAttributeNotification*) { ++styleChanges; },
        KXActualAttributeChanges, &KXButtonObjectTitleStyleAttribute::protocol(), button.get(), 0);
    auto font = plat::Font::createWithName("DejaVuSans", 17);
    struct Case {
        const char* actionName;
        std::function<void()> change;
        // Whether the change is expected under the style attribute. Font and colour are not,
        // although they too affect how the title looks.
        bool style;
    };
    const std::vector<Case> cases {
        { "Title Font", [&] { button->setTitleFont(font.get()); }, false },
        { "Change Title shadow", [&] { button->setQuorShadowEnabled(true); }, true },
        { "Change Title shadow offset",
            [&] {
                // With 3 and 4 as its sides the offset has a length of exactly 5, which the
                // distance check further down relies on.
                button->setQuorShadowOffset({ 3, -4 });
            },
            true },
        { "Change Title shadow blur radius", [&] { button->setQuorShadowBlurRadius(2); }, true },
        { "Change Title color", [&] { button->setTextColor(plat::Color::createSRGB(1, 0, 0).get()); }, false },
    };
    for (const Case& c : cases) {
        styleChanges = 0;
        ASSERT_TRUE(act(c.change)) << c.actionName;
        EXPECT_EQ(undo()->undoActionName(), c.actionName);
        // Compares two yes-or-no answers, so a post that should not come fails the row just as a
        // missing one does.
        EXPECT_EQ(styleChanges > 0, c.style) << c.actionName;
        EXPECT_FALSE(act(c.change)) << c.actionName << " again";
    }
    EXPECT_TRUE(button->buttonObjectData()->font()->isEqual(font.get()));
    // Each side is off by 0.001 and still counts as the offset already held.
    EXPECT_FALSE(act([&] { button->setQuorShadowOffset({ 3.001, -4.001 }); }));
    // The alignment is the icon position, announced as the title's style.
    styleChanges = 0;
    // Picks 3 if the alignment is 2 and 2 otherwise, so the value differs from the current one
    // whatever a new button starts with.
    ASSERT_TRUE(act([&] { button->setQuorAlignment(button->quorAlignment() == 2 ? 3 : 2); }));
    EXPECT_EQ(undo()->undoActionName(), "Change Icon Position");
    EXPECT_GT(styleChanges, 0);
    watch->invalidate();
    // The step checks end here; from now on only the values are looked at.
    undo()->disableUndoRegistration();

    // Angle and distance come from the offset, and setting one keeps the other.
    EXPECT_FLOAT_EQ(button->quorShadowDistance(), 5);
    const float angle = button->quorShadowAngle();
    button->setQuorShadowDistance(10);
    // Doubling the distance from 5 to 10 doubles both sides, (3, -4) to (6, -8), and the direction
    // stays.
    EXPECT_NEAR(button->quorShadowOffset().width, 6, 1e-4);
    EXPECT_NEAR(button->quorShadowOffset().height, -8, 1e-4);
    EXPECT_FLOAT_EQ(button->quorShadowAngle(), angle);
    button->setQuorShadowOffsetAsString("{1, 2}");
    EXPECT_EQ(button->quorShadowOffset(), plat::Size(1, 2));
    // The text form is read and written in the same notation, so it survives the round trip.
    EXPECT_EQ(button->titleShadowOffsetAsString(), "{1, 2}");
}

TEST_F(ButtonTitle, FontTraitsConvertTheTitleFontAsOneStep)
{
    act([&] { button->setTitleFont(plat::Font::createWithName("DejaVuSans", 13).get()); });
    ASSERT_FALSE(button->isQuorBold());
    ASSERT_TRUE(act([&] { button->setQuorBold(true); }));
    // A trait has no stored flag of its own in this step: the title's font is converted, hence the
    // font's action name.
    EXPECT_EQ(undo()->undoActionName(), "Title Font");
    EXPECT_TRUE(button->isQuorBold());
    EXPECT_FALSE(act([&] { button->setQuorBold(true); }));
    act([&] { button->setQuorItalic(true); });
    // The second trait is added to the font the first one made, and taking one away below must
    // leave the other in place.
    EXPECT_TRUE(button->isQuorItalic());
    EXPECT_TRUE(button->isQuorBold());
    act([&] { button->setQuorBold(false); });
    EXPECT_FALSE(button->isQuorBold());
    EXPECT_TRUE(button->isQuorItalic());
    act([&] { button->setQuorItalic(false); });
    EXPECT_FALSE(button->isQuorItalic());
    // Takes back the last act(), the removal of italic; the removal of bold before it is no longer
    // on the stack.
    undo()->undo();
    EXPECT_TRUE(button->isQuorItalic());

    // The width traits: condensed on takes the family's condensed face; a trait already in the
    // asked state is nothing.
    ASSERT_TRUE(act([&] { button->setQuorCondensed(true); }));
    EXPECT_TRUE(button->isQuorCondensed());
    // The title is not expanded, so asking for that again converts nothing and leaves no step.
    EXPECT_FALSE(act([&] { button->setQuorExpanded(false); }));
}

namespace {

// A converter that hands back its own changes of the title's attributes.
class ChangingConverter : public KXAttributesConverter {
public:
    // Takes any function that edits a dictionary in place, so each use below can state its changes
    // as a short lambda.
    explicit ChangingConverter(std::function<void(plat::Dictionary&)> change)
        : change_(std::move(change))
    {
    }
    // The given dictionary is const, so the change is made on a copy. The whole copy goes back,
    // untouched entries included, and the button has to find out by comparison what is different.
    plat::Dictionary convertAttributes(const plat::Dictionary& attributes) const override
    {
        plat::Dictionary converted = attributes;
        change_(converted);
        return converted;
    }

private:
    std::function<void(plat::Dictionary&)> change_;
};

} // namespace

TEST_F(ButtonTitle, AConverterAppliesWhatItChangedAttributeByAttribute)
{
    // The base converter changes nothing, so applying it must not leave a step either.
    EXPECT_FALSE(act([&] { button->applyCharacterAttributesWithAttributesConverter(KXAttributesConverter()); }));

    auto red = plat::Color::createSRGB(1, 0, 0);
    auto shadow = plat::make<KXShadow>(plat::Size(4, -4), 6.0, plat::Color::createGenericGray(0, 0.5));
    auto font = plat::Font::createWithName("DejaVuSerif", 15);
    ASSERT_TRUE(act([&] {
        button->applyCharacterAttributesWithAttributesConverter(ChangingConverter([&](plat::Dictionary& a) {
            a.set(plat::ForegroundColorAttributeName, plat::Value(red));
            // A whole number here, while the button's own dictionary gives a bool: both forms have
            // to be understood, and the title keeps no more than on or off of it.
            a.set(plat::UnderlineStyleAttributeName, plat::Value(int64_t(plat::UnderlineStyleDouble)));
            a.set(plat::ShadowAttributeName, plat::Value(shadow));
            // There is no key for switching the outline on; the presence of a width does that, and
            // the value becomes the outline's width.
            a.set(plat::StrokeWidthAttributeName, plat::Value(2.5));
            // A decoy: the spacing is checked further down and must still be 0, not 9.
            a.set(plat::KernAttributeName, plat::Value(9.0));
            a.set(plat::FontAttributeName, plat::Value(font));
        }));
    }));
    EXPECT_TRUE(button->buttonObjectData()->font()->isEqual(font.get()));
    EXPECT_TRUE(button->titleColor()->isEqual(red.get()));
    EXPECT_TRUE(button->isQuorUnderlined());
    EXPECT_TRUE(button->isQuorShadowEnabled());
    EXPECT_EQ(button->quorShadowOffset(), plat::Size(4, -4));
    EXPECT_EQ(button->quorShadowBlurRadius(), 6);
    EXPECT_TRUE(button->isQuorOutlineEnabled());
    EXPECT_FLOAT_EQ(button->quorOutlineWidth(), 2.5f);
    // The kerning is not the title's to take from a converter.
    EXPECT_EQ(button->quorSpaceBetweenCharacters(), 0);

    // Removed attributes switch off what they stood for.
    act([&] {
        button->applyCharacterAttributesWithAttributesConverter(ChangingConverter([&](plat::Dictionary& a) {
            // For shadow and outline, leaving the key out is how off is expressed, matching what
            // titleAttributes() gives for them.
            a.remove(plat::ShadowAttributeName);
            a.remove(plat::StrokeWidthAttributeName);
            // The underline key is present even when off, so it is set to false and not removed.
            a.set(plat::UnderlineStyleAttributeName, plat::Value(false));
        }));
    });
    EXPECT_FALSE(button->isQuorShadowEnabled());
    EXPECT_FALSE(button->isQuorOutlineEnabled());
    EXPECT_FALSE(button->isQuorUnderlined());
}

TEST_F(ButtonTitle, TheBackgroundColourIsTheSystemBackgroundsTintInEitherStyle)
{
    undo()->disableUndoRegistration();
    auto tint = plat::Color::createSRGB(0.2, 0.4, 0.6);
    button->setBackgroundStyle(KXButtonObjectShapeBackgroundStyle);
    button->setBackgroundColor(tint.get());
    // The shape style is current, so the button's background() would not be the system one; it is
    // taken from the dictionary by its style key.
    auto* system = plat::objectCast<KXButtonObjectSystemBackground>(
        button->buttonObjectData()
            ->backgroundStyleToBackroundDictionary()[KXButtonObjectSystemBackgroundStyle]
            .asObject());
    ASSERT_TRUE(system);
    ASSERT_TRUE(system->tintColor());
    EXPECT_TRUE(system->tintColor()->isEqual(tint.get()));
    // The button hands out the tint object itself, so the two pointers are equal, not just the
    // colours.
    EXPECT_EQ(button->backgroundColor(), system->tintColor());
}

TEST_F(ButtonTitle, TheTitleRectangleLiesCentredInTheButton)
{
    undo()->disableUndoRegistration();
    // Puts the centre at (80, 20), half of 160 and of 40, whatever size the title's text has. The
    // tolerance of 1 below leaves room for rounding.
    button->setSize({ 160, 40 });
    const plat::Rect rect = button->untransformedTitleRect();
    EXPECT_GT(rect.size.width, 0);
    EXPECT_GT(rect.size.height, 0);
    EXPECT_NEAR(rect.origin.x + rect.size.width / 2, 80, 1);
    EXPECT_NEAR(rect.origin.y + rect.size.height / 2, 20, 1);
    // An empty title is measured as a blank, and stays empty.
    button->buttonObjectData()->setTitle("");
    // Without the blank the height would come from no text at all. The blank is for measuring and
    // must not reach the stored title, as the next check shows.
    EXPECT_GT(button->untransformedTitleRect().size.height, 0);
    EXPECT_EQ(button->buttonObjectData()->title(), "");
}
