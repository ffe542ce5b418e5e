// The button object: its setters as named steps that announce only real changes, the size rule
// (the same size still a step), the background style with its rotation reset, the resize
// questions per style and type, and the interfaces it hands out per style.
#include "deckcore/buttons/KXButtonObject.h"
#include "deckcore/buttons/KXButtonObjectBackground.h"
#include "deckcore/buttons/KXButtonObjectData.h"
#include "deckcore/controls/KXSystemControlAttributes.h"
#include "deckcore/document/KXDocument.h"
#include "deckcore/media/KXNewMedia.h"
#include "deckcore/media/KXNewMediaAccessor.h"
#include "deckcore/model/KXCardObjectAttributes.h"
#include "deckcore/node/KXAttributeCallbackObserver.h"
#include "deckcore/node/KXAttributeNotification.h"
#include "deckcore/node/KXAttributeNotificationCenter.h"
#include "deckcore/node/KXGeometryAttributes.h"
#include "platform/foundation/UndoManager.h"
#include "platform/runtime/AutoreleasePool.h"

#include <cmath>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Runs the tests on a button attached to a document, with an observer counting the button's
// announcements. A test makes its change through act(), whose result says whether an undo step was
// left, while posts says how many announcements the same change sent out.
class ButtonObject : public ::testing::Test {
protected:
    void SetUp() override
    {
        // With grouping by event off, the groups are the ones act() opens and closes, so canUndo()
        // right after a change answers for that change alone.
        document->undoManager()->setGroupsByEvent(false);
        button->setSupport(document.get());
        // The null stands where other observers below pass an attribute protocol, so this one
        // counts the button's posts whatever attribute they concern.
        watch = KXAttributeCallbackObserver::observe(
            KXAttributeNotificationCenter::defaultCenter(), [this](KXAttributeNotification*) { ++posts; },
            KXActualAttributeChanges, nullptr, button.get(), 0);
    }
    void TearDown() override
    {
        // The callback captures this and counts into the fixture, so it is stopped before the
        // button is detached and the fixture goes away.
        watch->invalidate();
        button->setSupport(nullptr);
    }
    plat::UndoManager* undo() { return document->undoManager(); }
    // Returns whether the change left something to undo. Earlier actions and posts are cleared
    // first, so neither result can come from a previous call. Afterwards the stack holds this
    // change at most, which lets a test call undo() to take back exactly the last act().
    bool act(const std::function<void()>& change)
    {
        undo()->removeAllActions();
        posts = 0;
        undo()->beginUndoGrouping();
        change();
        undo()->endUndoGrouping();
        return undo()->canUndo();
    }
    // Looks the shape background up in the data's dictionary by its style key instead of asking
    // the button for its current background, so it can be reached while the system style is in
    // force.
    KXButtonObjectShapeBackground* shape()
    {
        return plat::objectCast<KXButtonObjectShapeBackground>(
            button->buttonObjectData()
                ->backgroundStyleToBackroundDictionary()[KXButtonObjectShapeBackgroundStyle]
                .asObject());
    }

    // Members are destroyed in reverse order: declared first, the pool goes last, after the
    // observer, the button and the document.
    plat::AutoreleasePool pool;
    plat::Ref<KXDocument> document = plat::make<KXDocument>();
    plat::Ref<KXButtonObject> button = KXNode::node<KXButtonObject>();
    plat::Ref<KXAttributeCallbackObserver> watch;
    int posts = 0;
};

} // namespace

TEST_F(ButtonObject, SettersAreStepsAndTheSameValueAgainIsNothing)
{
    // Pins the starting style, so that the last row of the table, which picks the shape style, is
    // a real change.
    act([&] { button->setBackgroundStyle(KXButtonObjectSystemBackgroundStyle); });
    auto red = plat::Color::createSRGB(1, 0, 0);
    struct Case {
        const char* name;
        std::function<void()> change;
        const char* actionName;
    };
    // The rows run in order on one button, each on the state the previous ones left. Hiding the
    // title and dropping the highlight count as real changes because a new button has both
    // switched on.
    const std::vector<Case> cases {
        { "title colour", [&] { button->setTitleColor(red.get()); }, "Change Title color" },
        { "title hidden", [&] { button->setTitleVisible(false); }, "Change Title visibility" },
        { "content overlaps", [&] { button->setContentOverlapsBackground(true); },
            "Change Button content overlaping background" },
        { "no highlight", [&] { button->setHasHighlight(false); }, "Change Button highlight" },
        { "opacity", [&] { button->setQuorOpacity(0.5f); }, "Change Button opacity" },
        { "style", [&] { button->setQuorBackgroundStyle(KXButtonObjectShapeBackgroundStyle); },
            "Change Button background" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same change runs twice. The first run must leave a step, and a failure here ends the
        // test, since the second run proves nothing unless the value was really set.
        ASSERT_TRUE(act(c.change));
        EXPECT_EQ(undo()->undoActionName(), c.actionName);
        EXPECT_GT(posts, 0);
        // The value is now the one already held, so there must be neither a step nor a post.
        EXPECT_FALSE(act(c.change));
        EXPECT_EQ(posts, 0);
    }
    // Highlight is one flag for every type; undo brings the previous value back.
    act([&] { button->setHasHighlight(true); });
    // The "no highlight" row left the flag off, so the change above is real and has to show for
    // each type in the list.
    for (const std::string& type : KXButtonObjectData::allButtonTypes())
        EXPECT_TRUE(button->hasHighlightForButtonType(type)) << type;
    // act() emptied the stack first, so this takes back the switching on and nothing before it.
    undo()->undo();
    EXPECT_FALSE(button->hasHighlight());

    // Hidden in the editor is announced but is no step.
    EXPECT_FALSE(act([&] { button->setHiddenInEditor(true); }));
    EXPECT_GT(posts, 0);
    EXPECT_TRUE(button->isHiddenInEditor());
}

TEST_F(ButtonObject, TheSameSizeIsStillAStepButAnnouncesNothing)
{
    act([&] { button->setBackgroundStyle(KXButtonObjectSystemBackgroundStyle); });
    act([&] { button->setSize({ 80, 24 }); });
    EXPECT_EQ(button->size(), plat::Size(80, 24));
    // The size already held is set again: act() still reports a step, while the count of posts
    // stays at zero.
    ASSERT_TRUE(act([&] { button->setSize({ 80, 24 }); }));
    EXPECT_EQ(undo()->undoActionName(), "Change Size");
    EXPECT_EQ(posts, 0);

    // The button announces only the changed axis (the background then announces its own set).
    std::vector<std::string> announced;
    // Records each post as its change number followed by the third letter of the axis attributes
    // it carries: "KXWidthAttribute" gives W and "KXHeightAttribute" gives H. A post for both axes
    // with number 1 would read "1WH".
    auto axes = KXAttributeCallbackObserver::observe(
        KXAttributeNotificationCenter::defaultCenter(),
        [&](KXAttributeNotification* n) {
            std::string axesPosted = std::to_string(n->attributeChange());
            for (const char* name : { "KXWidthAttribute", "KXHeightAttribute" })
                if (n->attributeProtocolSet()->containsProtocol(plat::Protocol::named(name))) axesPosted += name[2];
            announced.push_back(axesPosted);
        },
        KXActualAttributeChanges, nullptr, button.get(), 0);
    act([&] { button->setSize({ 100, 24 }); });
    // front() and back() are undefined on an empty vector, so the test stops here if nothing was
    // posted.
    ASSERT_FALSE(announced.empty());
    // From 80 × 24 to 100 × 24 the height stays the same, so no H may appear in the first or the
    // last record.
    EXPECT_EQ(announced.front(), "1W");
    EXPECT_EQ(announced.back(), "2W");
    // The callback writes into the local vector, so it is stopped before undo() below causes
    // further posts.
    axes->invalidate();
    undo()->undo();
    EXPECT_EQ(button->size(), plat::Size(80, 24));

    // Sizes that are not finite and positive are refused.
    for (plat::Size bad : { plat::Size(-1, 5), plat::Size(std::nan(""), 5) }) {
        // One bad axis is enough, as the height of 5 is fine in both sizes. NaN needs its own case
        // because it compares false with everything, so a plain "not positive" comparison would
        // let it through.
        EXPECT_FALSE(act([&] { button->setSize(bad); }));
        EXPECT_EQ(button->size(), plat::Size(80, 24));
    }
}

TEST_F(ButtonObject, ResizingDependsOnStyleAndShapeType)
{
    act([&] { button->setBackgroundStyle(KXButtonObjectSystemBackgroundStyle); });
    EXPECT_TRUE(button->canResizeHorizontally());
    EXPECT_TRUE(button->canResizeVertically());
    // The types set below belong to the shape background, so they decide the answer only once the
    // shape style is the current one.
    act([&] { button->setBackgroundStyle(KXButtonObjectShapeBackgroundStyle); });
    // Of these four types the three area ones have a fixed size, and the invisible one can be
    // resized in both directions.
    const std::pair<const char*, bool> table[]
        = { { KXFreehandAreaShapeButtonType, false }, { KXExpandingAreaShapeButtonType, false },
              { KXLassoAreaShapeButtonType, false }, { KXInvisibleShapeButtonType, true } };
    for (const auto& [typeName, resizable] : table) {
        // A lambda cannot portably capture a structured binding before C++20, hence the plain
        // copy.
        const char* type = typeName;
        act([&] { shape()->setShapeButtonType(type); });
        EXPECT_EQ(button->canResizeHorizontally(), resizable) << type;
        EXPECT_EQ(button->canResizeVertically(), resizable) << type;
    }
}

TEST_F(ButtonObject, InvisibilityAndItsAnnouncement)
{
    act([&] { button->setTitleVisible(false); });
    act([&] { button->setBackgroundStyle(KXButtonObjectShapeBackgroundStyle); });
    // No fill, title and icon hidden: invisible.
    EXPECT_TRUE(button->isButtonNaturallyInvisible());
    EXPECT_TRUE(button->isButtonInvisible());
    // Counts apart from posts, as its observer is narrowed to the visibility attribute.
    int visibility = 0;
    auto watchVisibility = KXAttributeCallbackObserver::observe(
        KXAttributeNotificationCenter::defaultCenter(), [&](KXAttributeNotification*) { ++visibility; },
        KXActualAttributeChanges, &KXButtonObjectVisibilityAttribute::protocol(), button.get(), 0);
    act([&] { button->setTitleVisible(true); });
    // One switch of the title must post the visibility attribute exactly twice.
    EXPECT_EQ(visibility, 2);
    EXPECT_FALSE(button->isButtonInvisible());
    // Hides the title again, so that showing it later in the system style is a real change.
    act([&] { button->setTitleVisible(false); });
    // In the system style the background shows: the title decides nothing.
    act([&] { button->setBackgroundStyle(KXButtonObjectSystemBackgroundStyle); });
    // Starts the count again after the switch of style, whose own posts must not be mixed with
    // those of the title.
    visibility = 0;
    act([&] { button->setTitleVisible(true); });
    EXPECT_EQ(visibility, 0);
    watchVisibility->invalidate();

    // A style that is neither identifier: no background, no size.
    act([&] { button->setBackgroundStyle("Foo"); });
    EXPECT_EQ(button->background(), nullptr);
    // With no background to ask, the size is a default one and not the last size the button had.
    EXPECT_EQ(button->size(), plat::Size());
    EXPECT_TRUE(button->isButtonNaturallyInvisible());
}

TEST_F(ButtonObject, TheShapeStyleTurnsTheButtonUpright)
{
    act([&] { button->setBackgroundStyle(KXButtonObjectSystemBackgroundStyle); });
    act([&] { button->setSize({ 80, 24 }); });
    auto* geometry = plat::query<KXMutableGeometryAttributes>(button.get());
    ASSERT_TRUE(geometry);
    // A rotation by 0.5 radians with a shift of (10, 10): the cosine and sine in the first two
    // places are what the angle is read back from.
    const plat::AffineTransform turned { std::cos(0.5), std::sin(0.5), -std::sin(0.5), std::cos(0.5), 10, 10 };
    act([&] { geometry->setAffineTransform(turned); });
    ASSERT_NEAR(geometry->rotationAngle(), 0.5, 1e-6);
    act([&] { button->setBackgroundStyle(KXButtonObjectShapeBackgroundStyle); });
    EXPECT_NEAR(geometry->rotationAngle(), 0, 1e-6);
    // Turned once more while the shape style is current. The switch to the system style then
    // leaves 0.5 radians, so the reset belongs to entering the shape style and not to any change
    // of style.
    act([&] { geometry->setAffineTransform(turned); });
    act([&] { button->setBackgroundStyle(KXButtonObjectSystemBackgroundStyle); });
    EXPECT_NEAR(geometry->rotationAngle(), 0.5, 1e-6);
}

TEST_F(ButtonObject, BackgroundInterfacesReachEitherBackgroundWhicheverStyleIsCurrent)
{
    act([&] { button->setBackgroundStyle(KXButtonObjectSystemBackgroundStyle); });
    EXPECT_EQ(button->queryQuorInterface(KXSystemSquareButtonAttributes::protocol()), nullptr);
    // The shape background answers although the system style is current. The cast brings the
    // expected pointer to the type the query returns, so that the two can be compared.
    EXPECT_EQ(button->queryQuorInterface(KXButtonObjectShapeBackgroundAttributes::protocol()),
        static_cast<plat::Object*>(shape()));
    plat::Object* system = button->queryQuorInterface(KXButtonObjectSystemStyleBackgroundAttributes::protocol());
    ASSERT_TRUE(system);
    // In the system style the object handed out is the button's current background itself and not
    // a copy.
    EXPECT_EQ(system, static_cast<plat::Object*>(button->background()));
    // An interface both backgrounds adopt goes to the system-style one.
    EXPECT_EQ(button->queryQuorInterface(KXButtonObjectBackgroundAttributes::protocol()), system);
}

TEST_F(ButtonObject, ANewButtonStartsFromTheClassDefaults)
{
    // Other tests lean on these values: switching the title or the highlight off is a real change
    // because both start on, and hiding the title is enough to leave no content because the icon
    // starts hidden.
    EXPECT_EQ(button->backgroundStyle(), KXButtonObjectSystemBackgroundStyle);
    EXPECT_EQ(button->buttonType(), KXRegularSystemButtonType);
    EXPECT_EQ(button->size(), plat::Size(89, 29));
    EXPECT_TRUE(button->isTitleVisible());
    EXPECT_TRUE(button->hasHighlight());
    EXPECT_FALSE(button->isIconVisible());
    EXPECT_FALSE(button->isButtonInvisible());
}

TEST_F(ButtonObject, TheControlsLinksAnnounceTheButtonsAttributes)
{
    // Called by hand, before anything is watched: the announcements below are expected of a button
    // that has been told its system view exists.
    button->didCreateSystemView();
    int knobs = 0, imageRect = 0;
    auto watchKnobs = KXAttributeCallbackObserver::observe(
        KXAttributeNotificationCenter::defaultCenter(), [&](KXAttributeNotification*) { ++knobs; },
        KXActualAttributeChanges, &KXSelectionKnobsProviderAttribute::protocol(), button.get(), 0);
    auto watchImageRect = KXAttributeCallbackObserver::observe(
        KXAttributeNotificationCenter::defaultCenter(), [&](KXAttributeNotification*) { ++imageRect; },
        KXActualAttributeChanges, &KXSystemSquareButtonImageRectAttribute::protocol(), button.get(), 0);
    // The selection knobs follow the style and the types; the image rectangle the title's font
    // and visibility.
    act([&] { button->setBackgroundStyle(KXButtonObjectShapeBackgroundStyle); });
    // The exact number of posts is left open, here and below; what matters is that the attribute
    // is announced at all.
    EXPECT_GT(knobs, 0);
    act([&] { button->setTitleFont(plat::Font::createWithName("DejaVuSans", 21).get()); });
    EXPECT_GT(imageRect, 0);
    // Cleared so that the post for the title's visibility cannot be mistaken for the one the font
    // caused.
    imageRect = 0;
    act([&] { button->setTitleVisible(false); });
    EXPECT_GT(imageRect, 0);
    watchKnobs->invalidate();
    watchImageRect->invalidate();
}

TEST_F(ButtonObject, SwitchingTheTitlePutsTheIconsPictureIntoTheControl)
{
    auto media = KXNewMedia::mediaWithImage(plat::PlatformImage::create({ 8, 8 }).get());
    // The button's data is given a UID and not the media object, so the media has to be registered
    // before it can be found.
    KXNewMediaAccessor::sharedMediaAccessor()->registerMedia(media.get());
    KXButtonObjectData* d = button->buttonObjectData();
    d->setImageMediaUID(media->mediaUID());
    ASSERT_EQ(d->imageMedia(), media.get());
    // Knowing the media is not enough: the control's image counts as valid only after the title
    // has been switched below.
    EXPECT_FALSE(d->isImageValid());
    act([&] { button->setTitleVisible(false); });
    EXPECT_TRUE(d->isImageValid());
    // The accessor is shared beyond this test, so the media is taken out again before the local
    // reference to it ends.
    KXNewMediaAccessor::sharedMediaAccessor()->unregisterMedia(media.get());
}
