// The button's two backgrounds: their defaults, the undoable setters with what each announces,
// the shape background's size taken from its border path (scaling, the approximate comparison,
// undo of a size collapsed to zero), the old-style update, the fill and its thumbnail, and the
// stored form (stacks that kept only the shape's size read back with a rectangle path).
#include "deckcore/buttons/KXButtonObject.h"
#include "deckcore/buttons/KXButtonObjectBackground.h"
#include "deckcore/buttons/KXButtonObjectData.h"
#include "deckcore/document/KXDocument.h"
#include "deckcore/model/KXBackgroundAttributes.h"
#include "deckcore/model/KXCardObjectAttributes.h"
#include "deckcore/node/KXAttributeCallbackObserver.h"
#include "deckcore/node/KXAttributeNotification.h"
#include "deckcore/node/KXAttributeNotificationCenter.h"
#include "deckcore/util/coding/EXCodingContext.h"
#include "deckcore/util/coding/EXKeyValueCoding.h"
#include "deckcore/util/graphics/KXColor.h"
#include "platform/foundation/UndoManager.h"
#include "platform/graphics/GraphicsImageRep.h"
#include "platform/graphics/Image.h"
#include "platform/runtime/AutoreleasePool.h"

#include <functional>
#include <gtest/gtest.h>
#include <set>

namespace {

// Holds a button tied to a document, whose undo manager records its changes, and an observer that
// notes what the button announces. Tests make their changes through `act()`, which reports whether
// a step was left and leaves in `posted` what was announced meanwhile. `system()` and `shape()`
// reach the two backgrounds that the button's data keeps by style.
class ButtonBackground : public ::testing::Test {
protected:
    void SetUp() override
    {
        // `act()` opens and closes the undo groups itself, so automatic grouping by event is
        // turned off to keep one group for one change.
        document->undoManager()->setGroupsByEvent(false);
        // The link to the document is what gives the button an undo manager; a background without
        // a button has none, and its changes leave no step.
        button->setSupport(document.get());
        watch = KXAttributeCallbackObserver::observe(
            KXAttributeNotificationCenter::defaultCenter(),
            [this](KXAttributeNotification* n) {
                // A notification may come without a set of attributes; there is nothing to look up
                // in it then.
                if (!n->attributeProtocolSet()) return;
                // Only the names in `watched` are noted, each as the change's number, a space and
                // the name. An announcement of any other attribute goes unseen, so a test that
                // expects a new one must add it to that list.
                for (const char* name : watched)
                    if (n->attributeProtocolSet()->containsProtocol(plat::Protocol::named(name)))
                        posted.insert(std::to_string(n->attributeChange()) + " " + name);
            },
            KXActualAttributeChanges, nullptr, button.get(), 0);
    }
    void TearDown() override
    {
        // The observer's callback writes into this fixture, so it is cut off before the button is
        // detached and before the members go.
        watch->invalidate();
        button->setSupport(nullptr);
    }

    KXButtonObjectData* data() { return button->buttonObjectData(); }
    // Looks the background up again at each call and returns a plain pointer that the button's
    // data owns. It is null when the entry is missing or of another class.
    KXButtonObjectSystemBackground* system()
    {
        return plat::objectCast<KXButtonObjectSystemBackground>(
            data()->backgroundStyleToBackroundDictionary()[KXButtonObjectSystemBackgroundStyle].asObject());
    }
    KXButtonObjectShapeBackground* shape()
    {
        return plat::objectCast<KXButtonObjectShapeBackground>(
            data()->backgroundStyleToBackroundDictionary()[KXButtonObjectShapeBackgroundStyle].asObject());
    }
    plat::UndoManager* undo() { return document->undoManager(); }
    // One user action; whether it left an undo step.
    bool act(const std::function<void()>& change)
    {
        // Older steps are dropped first, so `canUndo()` at the end tells of this change alone. It
        // also means that an `undo()` after several calls takes back just the last one. A group in
        // which nothing was registered must leave no step, which the tests of equal and refused
        // values rely on.
        undo()->removeAllActions();
        posted.clear();
        undo()->beginUndoGrouping();
        change();
        undo()->endUndoGrouping();
        return undo()->canUndo();
    }
    static plat::Ref<plat::BezierPath> rect(double x, double y, double w, double h)
    {
        return plat::BezierPath::bezierPathWithRect({ { x, y }, { w, h } });
    }

    // Declared first and so destroyed last: autoreleased objects stay valid until the other
    // members are gone.
    plat::AutoreleasePool pool;
    plat::Ref<KXDocument> document = plat::make<KXDocument>();
    plat::Ref<KXButtonObject> button = KXNode::node<KXButtonObject>();
    plat::Ref<KXAttributeCallbackObserver> watch;
    // A set, so an attribute announced twice within one change counts once and the order of the
    // announcements is not checked.
    std::set<std::string> posted;
    static constexpr const char* watched[] = { "KXButtonObjectSystemBackgroundColorAttribute",
        "KXButtonObjectSystemButtonTypeAttribute", "KXButtonObjectSystemBackgroundIgnoreTintColorAttribute",
        "KXButtonObjectSystemBackgroundAttribute", "KXWidthAttribute", "KXHeightAttribute", "KXBorderlessAttribute",
        "KXBorderShowingInPlayerAttribute", "KXBorderColorAttribute", "KXBorderPathAttribute", "KXSizeAttribute",
        "KXBorderWidthAttribute", "KXButtonObjectShapeButtonTypeAttribute", "KXSelectionKnobsProviderAttribute",
        "KXButtonObjectShapeAlternativeBorderAttribute", "KXOutlineWidthAttribute", "KXBackgroundGraphicsAttribute" };
};

// Names the pair of entries expected for each attribute: "KXWidthAttribute" gives "1
// KXWidthAttribute" and "2 KXWidthAttribute". A change that is announced properly is thus seen
// with both numbers.
std::set<std::string> both(std::initializer_list<const char*> names)
{
    std::set<std::string> out;
    for (const char* name : names) {
        out.insert(std::string("1 ") + name);
        out.insert(std::string("2 ") + name);
    }
    return out;
}

} // namespace

TEST_F(ButtonBackground, NewBackgroundsAnswerTheirDefaults)
{
    // Every later line goes through these pointers, so the test ends here if either background is
    // missing.
    ASSERT_TRUE(system() && shape());
    EXPECT_EQ(system()->systemButtonType(), KXRegularSystemButtonType);
    EXPECT_EQ(system()->tintColor(), nullptr);
    EXPECT_TRUE(system()->usesTintColor());
    // The class defaults give a new button's face its size.
    EXPECT_EQ(system()->size(), plat::Size(89, 29));
    EXPECT_TRUE(system()->isVisible());
    EXPECT_EQ(system()->backgroundStyle(), KXButtonObjectSystemBackgroundStyle);

    EXPECT_EQ(shape()->shapeButtonType(), KXFreehandAreaShapeButtonType);
    ASSERT_TRUE(shape()->borderColor());
    EXPECT_TRUE(shape()->borderColor()->isEqual(plat::Color::black().get()));
    EXPECT_FALSE(shape()->isBorderless());
    // Line width and size both come from the border path. A new shape has no path yet, so both are
    // zero although the shape counts as having a border.
    EXPECT_EQ(shape()->borderWidth(), 0);
    EXPECT_EQ(shape()->size(), plat::Size());
    EXPECT_FALSE(shape()->isVisible());
    EXPECT_EQ(shape()->backgroundStyle(), KXButtonObjectShapeBackgroundStyle);
    EXPECT_EQ(shape()->buttonObject(), button.get());
}

TEST_F(ButtonBackground, SettersAreNamedStepsThatAnnounceTheirAttributesAndUndo)
{
    auto red = plat::Color::createSRGB(1, 0, 0);
    // Gives the shape a path before the cases run. The path case below then has a different one to
    // replace, 10 × 10 by 30 × 20.
    act([&] { shape()->setBorderPath(rect(0, 0, 10, 10).get()); });
    // `change` is run twice in each case: the first time it must do what the other fields say, the
    // second time nothing at all.
    struct Case {
        const char* name;
        std::function<void()> change;
        const char* actionName;
        std::set<std::string> announced;
        std::function<bool()> changed;
    };
    // The cases build on each other, since nothing is undone between them. The path case expects
    // 31 × 21, which is the size of a freehand area, so it has to come before the case that turns
    // the shape into a lasso; that one would make it 30 × 20.
    const std::vector<Case> cases {
        { "tint", [&] { system()->setTintColor(red.get()); }, "Change background tint color",
            both({ "KXButtonObjectSystemBackgroundColorAttribute" }),
            [&] { return system()->tintColor() != nullptr; } },
        { "type", [&] { system()->setSystemButtonType(KXDefaultSystemButtonType); }, "Change Button background",
            both({ "KXButtonObjectSystemButtonTypeAttribute", "KXSelectionKnobsProviderAttribute" }),
            [&] { return system()->systemButtonType() == KXDefaultSystemButtonType; } },
        { "ignore tint", [&] { system()->setUsesTintColor(false); }, "Change use of tint color",
            both({ "KXButtonObjectSystemBackgroundIgnoreTintColorAttribute" }),
            [&] { return system()->ignoreTintColor(); } },
        { "system size",
            [&] {
                // The new face differs from the default of 89 × 29, so this is a real change.
                system()->setSize({ 80, 24 });
            },
            "Change Button Background size",
            both({ "KXButtonObjectSystemBackgroundAttribute", "KXWidthAttribute", "KXHeightAttribute" }),
            [&] { return system()->size() == plat::Size(80, 24); } },
        { "borderless", [&] { shape()->setIsBorderless(true); }, "Change button is borderles",
            both({ "KXBorderlessAttribute" }), [&] { return shape()->isBorderless(); } },
        { "border in player", [&] { shape()->setShowsBorderInPlayer(true); }, "Change button is borderles",
            both({ "KXBorderShowingInPlayerAttribute" }), [&] { return shape()->showsBorderInPlayer(); } },
        { "border colour", [&] { shape()->setBorderColor(red.get()); }, "Change background border color",
            both({ "KXBorderColorAttribute" }), [&] { return shape()->borderColor() == red.get(); } },
        { "border path", [&] { shape()->setBorderPath(rect(0, 0, 30, 20).get()); }, "Change background border path",
            both({ "KXBorderPathAttribute", "KXSizeAttribute" }),
            [&] { return shape()->size() == plat::Size(31, 21); } },
        { "lasso from freehand", [&] { shape()->setShapeButtonType(KXLassoAreaShapeButtonType); },
            "Change Button background",
            both({ "KXButtonObjectShapeButtonTypeAttribute", "KXSelectionKnobsProviderAttribute", "KXWidthAttribute",
                "KXHeightAttribute" }),
            [&] { return shape()->shapeButtonType() == KXLassoAreaShapeButtonType; } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(act(c.change));
        EXPECT_EQ(undo()->undoActionName(), c.actionName);
        // The sets must match exactly, so an announcement too many among the watched attributes
        // fails as surely as a missing one.
        EXPECT_EQ(posted, c.announced);
        EXPECT_TRUE(c.changed());
        // The same value again: no step, nothing announced.
        EXPECT_FALSE(act(c.change));
        EXPECT_TRUE(posted.empty());
    }
}

TEST_F(ButtonBackground, UndoRestoresThePreviousValue)
{
    act([&] { shape()->setShowsBorderInPlayer(true); });
    undo()->undo();
    EXPECT_FALSE(shape()->showsBorderInPlayer());

    act([&] { system()->setSystemButtonType(KXRectangleSystemButtonType); });
    undo()->undo();
    EXPECT_EQ(system()->systemButtonType(), KXRegularSystemButtonType);

    act([&] { shape()->setBorderPath(rect(0, 0, 10, 10).get()); });
    act([&] { shape()->setBorderPath(rect(5, 5, 40, 40).get()); });
    // `act()` dropped the step of the first path, so this undo leads back to the 10 × 10 path and
    // not to having none.
    undo()->undo();
    EXPECT_TRUE(shape()->borderPath()->isEqual(rect(0, 0, 10, 10).get()));
}

TEST_F(ButtonBackground, ShapeKindsAnnounceTheSizeOnlyAroundTheFreehandArea)
{
    act([&] { shape()->setShapeButtonType(KXLassoAreaShapeButtonType); });
    // Lasso and expanding areas differ in kind but not in how their size is taken, so width and
    // height are not announced. Going to or from a freehand area changes the size for the same
    // path, so there they must be.
    act([&] { shape()->setShapeButtonType(KXExpandingAreaShapeButtonType); });
    EXPECT_EQ(posted, both({ "KXButtonObjectShapeButtonTypeAttribute", "KXSelectionKnobsProviderAttribute" }));
    act([&] { shape()->setShapeButtonType(KXFreehandAreaShapeButtonType); });
    EXPECT_TRUE(posted.contains("2 KXWidthAttribute"));
}

TEST_F(ButtonBackground, BorderWidthIsThePathsLineWidthAndAlwaysASteps)
{
    // The border width has no place of its own: it is the line width of the border path, so a path
    // must be there first.
    act([&] { shape()->setBorderPath(rect(0, 0, 10, 10).get()); });
    EXPECT_TRUE(act([&] { shape()->setBorderWidth(3); }));
    EXPECT_EQ(undo()->undoActionName(), "Change background border width");
    EXPECT_EQ(shape()->borderWidth(), 3);
    EXPECT_EQ(shape()->borderPath()->lineWidth(), 3);
    EXPECT_TRUE(act([&] { shape()->setBorderWidth(3); }));
    // Setting 3 again still leaves a step and is announced, unlike the other setters, which ignore
    // an equal value.
    EXPECT_EQ(posted, both({ "KXBorderWidthAttribute" }));
    act([&] { shape()->setBorderWidth(7); });
    undo()->undo();
    EXPECT_EQ(shape()->borderWidth(), 3);

    // The outline interface is the border.
    act([&] { shape()->setQuorOutlineWidth(2); });
    EXPECT_TRUE(posted.contains("2 KXOutlineWidthAttribute"));
    EXPECT_EQ(shape()->quorOutlineWidth(), 2);
    // Turning the outline off sets the borderless flag and so shares its state with the border;
    // the two cannot disagree.
    act([&] { shape()->setQuorOutlineEnabled(false); });
    EXPECT_TRUE(shape()->isBorderless());
}

TEST_F(ButtonBackground, ShapeSizeComesFromThePathAndScalesIt)
{
    // A freehand area grows by half a point a side; a lasso is the path's bounds.
    act([&] { shape()->setBorderPath(rect(0, 0, 100, 40).get()); });
    // Half a point on each side adds one point in each direction: 100 × 40 becomes 101 × 41. As a
    // lasso the same path gives 100 × 40 again.
    EXPECT_EQ(shape()->size(), plat::Size(101, 41));
    act([&] { shape()->setShapeButtonType(KXLassoAreaShapeButtonType); });
    EXPECT_EQ(shape()->size(), plat::Size(100, 40));

    // Within 0.05 %: nothing.
    EXPECT_FALSE(act([&] { shape()->setSize({ 100.04, 40.01 }); }));
    // 100.04 is 0.04 % above 100 and 40.01 is 0.025 % above 40, both within the limit, so rounding
    // in a caller does not create undo steps.
    EXPECT_TRUE(posted.empty());

    // The size is not stored but reached by scaling the path, here by 200 / 100 = 2 across and 20
    // / 40 = 0.5 down. That is why the border path is announced along with width and height.
    ASSERT_TRUE(act([&] { shape()->setSize({ 200, 20 }); }));
    EXPECT_EQ(undo()->undoActionName(), "Change background size");
    EXPECT_EQ(posted, both({ "KXBorderPathAttribute", "KXWidthAttribute", "KXHeightAttribute" }));
    EXPECT_EQ(shape()->borderPath()->bounds(), (plat::Rect { { 0, 0 }, { 200, 20 } }));
    undo()->undo();
    EXPECT_EQ(shape()->borderPath()->bounds(), (plat::Rect { { 0, 0 }, { 100, 40 } }));

    // A path of 0 × 50 scales only vertically; one of 0 × 0 not at all.
    act([&] { shape()->setBorderPath(rect(10, 10, 0, 50).get()); });
    EXPECT_TRUE(act([&] { shape()->setSize({ 30, 100 }); }));
    // The factor down is 100 / 50 = 2 and works from the coordinate origin, so y moves from 10 to
    // 20 as the height doubles. No factor can be had from a width of 0, so x stays at 10 and the
    // 30 asked for has no effect.
    EXPECT_EQ(shape()->borderPath()->bounds(), (plat::Rect { { 10, 20 }, { 0, 100 } }));
    act([&] { shape()->setBorderPath(rect(0, 0, 0, 0).get()); });
    // With no extent either way there is nothing to scale: the call leaves no step, although the
    // size asked for differs from the present one.
    EXPECT_FALSE(act([&] { shape()->setSize({ 30, 100 }); }));
}

TEST_F(ButtonBackground, ASizeCollapsedToZeroIsUndoneAndBadSizesAreRefused)
{
    // A lasso's size is exactly its path's bounds, so a collapsed path answers 0 × 0; a freehand
    // area would add its extra point.
    act([&] { shape()->setShapeButtonType(KXLassoAreaShapeButtonType); });
    // An oval away from the origin cannot be won back by scaling once it has been collapsed to a
    // point. Undo must therefore bring back the earlier path itself.
    auto original = plat::BezierPath::bezierPathWithOvalInRect({ { 3, 4 }, { 100, 40 } });
    act([&] { shape()->setBorderPath(original.get()); });
    ASSERT_TRUE(act([&] { shape()->setSize({ 0, 0 }); }));
    EXPECT_EQ(shape()->size(), plat::Size());
    undo()->undo();
    EXPECT_TRUE(shape()->borderPath()->isEqual(original.get()));
    // Redo followed by another undo checks that the original path survives a whole round trip, not
    // just the first undo.
    undo()->redo();
    EXPECT_EQ(shape()->size(), plat::Size());
    undo()->undo();
    EXPECT_TRUE(shape()->borderPath()->isEqual(original.get()));

    // Negative, NaN and infinite sizes are refused outright: no step is left and the path is
    // untouched.
    for (plat::Size bad : { plat::Size(-1, 5), plat::Size(std::nan(""), 5), plat::Size(INFINITY, 5) }) {
        EXPECT_FALSE(act([&] { shape()->setSize(bad); }));
        EXPECT_TRUE(shape()->borderPath()->isEqual(original.get()));
    }
    // The system face's size too, including one too large for the floats it is kept in.
    act([&] { system()->setSize({ 80, 24 }); });
    // 1e39 is a finite double, but the largest float is about 3.4e38, so it would turn into
    // infinity when kept.
    for (plat::Size bad : { plat::Size(-1, 5), plat::Size(std::nan(""), 5), plat::Size(1e39, 1e39) }) {
        EXPECT_FALSE(act([&] { system()->setSize(bad); }));
        EXPECT_EQ(system()->size(), plat::Size(80, 24));
    }
}

TEST_F(ButtonBackground, OldStyleKindsUpdateToTheirCounterparts)
{
    const std::pair<const char*, const char*> table[] = {
        { KXRoundedOldstyleButtonType, KXRegularSystemButtonType },
        { KXRoundedDefaultOldstyleButtonType, KXDefaultSystemButtonType },
        { KXRectangleOldstyleButtonType, KXRectangleSystemButtonType },
        { KXDropShadowRectangleOldstyleButtonType, KXDropShadowRectangleSystemButtonType },
    };
    // The update applies in the system style alone, so the button has to be in it before the loop.
    data()->setBackgroundStyle(KXButtonObjectSystemBackgroundStyle);
    for (const auto& entry : table) {
        // Named apart: clang 14 cannot capture a structured binding in a lambda.
        const char* old = entry.first;
        const char* current = entry.second;
        act([&] { system()->setSystemButtonType(old); });
        EXPECT_TRUE(system()->hasOldstyleButtonType());
        EXPECT_TRUE(system()->canButtonStyleBeUpdated());
        // The update is an ordinary change of kind: one step under the same name as
        // `setSystemButtonType`.
        ASSERT_TRUE(act([&] { system()->updateButtonObjectStyle(); }));
        EXPECT_EQ(undo()->undoActionName(), "Change Button background");
        EXPECT_EQ(system()->systemButtonType(), current);
        EXPECT_FALSE(system()->hasOldstyleButtonType());
    }
    // Other kinds stay; in the shape style nothing can be updated.
    EXPECT_FALSE(act([&] { system()->updateButtonObjectStyle(); }));
    // An old kind is set again so that the style is the one thing that can make the last answer
    // false.
    act([&] { system()->setSystemButtonType(KXRoundedOldstyleButtonType); });
    data()->setBackgroundStyle(KXButtonObjectShapeBackgroundStyle);
    EXPECT_FALSE(system()->canButtonStyleBeUpdated());
}

TEST_F(ButtonBackground, WithoutAButtonValuesChangeSilently)
{
    // With no button there is neither an undo manager nor anyone to announce through, yet the
    // setters must still work, since a background can be filled before a button owns it.
    auto loose = plat::make<KXButtonObjectShapeBackground>();
    loose->setIsBorderless(true);
    loose->setBorderPath(rect(0, 0, 5, 5).get());
    loose->activateAlternativeBorder(true);
    EXPECT_TRUE(loose->isBorderless());
    EXPECT_TRUE(loose->isAlternativeBorderActive());
    EXPECT_EQ(loose->buttonUndoManager(), nullptr);
}

TEST_F(ButtonBackground, AlternativeBorderIsAnnouncedWithoutUndo)
{
    // False means here that no undo step was left, not that nothing happened: the announcement and
    // the new state are checked next. Repeating the same value is silent as well.
    EXPECT_FALSE(act([&] { shape()->activateAlternativeBorder(true); }));
    EXPECT_EQ(posted, both({ "KXButtonObjectShapeAlternativeBorderAttribute" }));
    EXPECT_TRUE(shape()->isAlternativeBorderActive());
    EXPECT_FALSE(act([&] { shape()->activateAlternativeBorder(true); }));
    EXPECT_TRUE(posted.empty());
}

TEST_F(ButtonBackground, TheFillMakesTheShapeVisibleAndItsColourIsTheSolidColour)
{
    act([&] { shape()->setBorderPath(rect(0, 0, 20, 10).get()); });
    ASSERT_TRUE(act([&] { shape()->setQuorSolidColor(plat::Color::createSRGB(0, 1, 0).get()); }));
    EXPECT_EQ(undo()->undoActionName(), "Change Fill Color");
    ASSERT_TRUE(shape()->backgroundGraphics());
    // The fill is made on the first colour set, and it has to know the shape as its owner.
    EXPECT_EQ(shape()->backgroundGraphics()->owner(), static_cast<plat::Object*>(shape()));
    EXPECT_TRUE(shape()->isVisible());
    ASSERT_TRUE(shape()->quorSolidColor());
    EXPECT_TRUE(shape()->quorSolidColor()->isEqual(plat::Color::createSRGB(0, 1, 0).get()));
    undo()->undo();
    // The path is still there after the undo, so it is the fill and not the path that makes a
    // shape visible.
    EXPECT_FALSE(shape()->isVisible());
}

namespace {

// Reads one pixel as alpha, red, green and blue from the high byte down, with the colours
// multiplied by alpha; x counts from the left and y from the top. It answers 0 when the image has
// no bitmap of the expected kind, which is also the value of a clear pixel.
uint32_t pixelAt(plat::PlatformImage* image, size_t x, size_t y)
{
    auto* rep = dynamic_cast<plat::GraphicsImageRep*>(image->bestRepresentation());
    if (!rep || !rep->cgImage()) return 0;
    // The row length is taken from the bitmap itself, in pixels, and not from the image's size in
    // points.
    const size_t width = rep->cgImage()->width();
    return rep->cgImage()->copyPremultipliedPixels().at(y * width + x);
}

} // namespace

TEST_F(ButtonBackground, TheThumbnailIsTheFillInThePathCachedPerSize)
{
    // A triangle over the lower-left half of its bounds, filled red: scaled into 40 × 40 the
    // corner inside the triangle is red, the opposite corner clear.
    auto triangle = plat::BezierPath::bezierPath();
    triangle->moveToPoint({ 10, 10 });
    triangle->lineToPoint({ 30, 10 });
    triangle->lineToPoint({ 10, 30 });
    triangle->closePath();
    act([&] { shape()->setBorderPath(triangle.get()); });
    act([&] { shape()->setQuorSolidColor(plat::Color::createSRGB(1, 0, 0).get()); });
    plat::PlatformImage* thumbnail = shape()->quorBackgroundThumbnailForSize({ 40, 40 });
    ASSERT_TRUE(thumbnail);
    // The same pointer comes back, so the second request is answered from the cache and not drawn
    // again. Another size, as asked for below, must give another image.
    EXPECT_EQ(shape()->quorBackgroundThumbnailForSize({ 40, 40 }), thumbnail);
    // The bounds of 20 × 20 are doubled to 40 × 40. With y counted from the top, (2, 37) lies near
    // the lower left corner, inside the triangle, and (37, 2) near the upper right, beyond its
    // long side.
    const uint32_t inside = pixelAt(thumbnail, 2, 37), outside = pixelAt(thumbnail, 37, 2);
    EXPECT_EQ(inside >> 24, 0xffu);
    EXPECT_EQ((inside >> 16) & 0xff, 0xffu);
    EXPECT_EQ(outside, 0u);
    EXPECT_NE(shape()->quorBackgroundThumbnailForSize({ 20, 20 }), thumbnail);

    // A path without extent leaves the thumbnail empty.
    act([&] { shape()->setBorderPath(rect(0, 0, 0, 40).get()); });
    // The red fill is still set, but a width of 0 gives no factor for scaling. The image is still
    // made in the size asked for and stays clear, so callers need not expect null here.
    plat::PlatformImage* empty = shape()->quorBackgroundThumbnailForSize({ 16, 16 });
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->size(), plat::Size(16, 16));
    EXPECT_EQ(pixelAt(empty, 8, 8), 0u);
}

TEST(ButtonBackgroundStoring, ShapesKeepTheirPathAndOlderStacksGetARectangleOfTheirSize)
{
    // This test does without the fixture, so it needs a pool of its own.
    plat::AutoreleasePool pool;
    const EXCodingContext* context = EXCodingContext::defaultCodingContext();
    auto shape = plat::make<KXButtonObjectShapeBackground>();
    shape->setShapeButtonType(KXLassoAreaShapeButtonType);
    auto path = plat::BezierPath::bezierPath();
    // The bounds run from (2, 3) to (52, 23), away from the origin and not a plain rectangle, so a
    // shape rebuilt from its size alone would not match them.
    path->moveToPoint({ 2, 3 });
    path->lineToPoint({ 52, 3 });
    path->lineToPoint({ 30, 23 });
    path->closePath();
    path->setLineWidth(4);
    shape->setBorderPath(path.get());
    shape->setBorderColor(plat::Color::createSRGB(0, 0, 1).get());
    shape->setIsBorderless(true);
    plat::Value stored = extraDictionaryRepresentationWithCodingContext(shape.get(), context);
    ASSERT_TRUE(stored.isDictionary());
    // The path already holds the size, so the older key is not written beside it.
    EXPECT_FALSE(stored.asDictionary().contains("sizeAsString"));
    plat::Ref<plat::Object> readObject = objectWithExtraDictionary(plat::Object::classObject(), stored);
    auto* read = plat::objectCast<KXButtonObjectShapeBackground>(readObject.get());
    ASSERT_TRUE(read);
    ASSERT_TRUE(read->borderPath());
    EXPECT_EQ(read->borderPath()->bounds(), shape->borderPath()->bounds());
    // The width has come back with the path, as its line width.
    EXPECT_EQ(read->borderWidth(), 4);
    EXPECT_EQ(read->shapeButtonType(), KXLassoAreaShapeButtonType);
    EXPECT_TRUE(read->isBorderless());
    EXPECT_TRUE(read->borderColor()->isEqual(shape->borderColor()));

    // The older form kept only a size: a rectangle at the origin of that size, written back as a
    // path. A size that is not positive and finite gives no path.
    const std::pair<const char*, plat::Size> table[]
        = { { "{120, 40}", { 120, 40 } }, { "{nan, 5}", {} }, { "{0, 5}", {} }, { "{-3, 5}", {} } };
    for (auto [text, size] : table) {
        SCOPED_TRACE(text);
        // Works on a copy, so each row starts from the full stored form. The kind stays lasso,
        // which is why the size read back is exactly 120 × 40; a freehand area would answer 121 ×
        // 41.
        plat::Dictionary old = stored.asDictionary();
        old.remove("borderPath");
        old.set("sizeAsString", plat::Value(text));
        plat::Ref<plat::Object> olderObject = objectWithExtraDictionary(plat::Object::classObject(), plat::Value(old));
        auto* older = plat::objectCast<KXButtonObjectShapeBackground>(olderObject.get());
        ASSERT_TRUE(older);
        EXPECT_EQ(older->size(), size);
        if (size.width > 0) {
            EXPECT_EQ(older->borderPath()->bounds(), (plat::Rect { { 0, 0 }, size }));
            // Storing again moves the object to the newer form: the rectangle is written as a path
            // and the size key does not return.
            plat::Value again = extraDictionaryRepresentationWithCodingContext(older, context);
            EXPECT_TRUE(again.asDictionary().contains("borderPath"));
            EXPECT_FALSE(again.asDictionary().contains("sizeAsString"));
        } else {
            // A rejected size does not make the object unreadable: it is read without a path and
            // answers an empty size.
            EXPECT_EQ(older->borderPath(), nullptr);
        }
    }
}
