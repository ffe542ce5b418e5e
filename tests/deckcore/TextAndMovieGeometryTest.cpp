// The geometry adaptors of text and movie objects, and the constraints table the library ships.
#include "deckcore/movie/KXMovieObject.h"
#include "deckcore/movie/KXMovieObjectGeometryBehaviorAdaptor.h"
#include "deckcore/node/KXValueConstraints.h"
#include "deckcore/text/KXTextObject.h"
#include "deckcore/text/KXTextObjectGeometryBehaviorAdaptor.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/text/Font.h"

#include <gtest/gtest.h>

namespace {

// Checks which sizes text and movie objects settle on when they are resized, and which of their
// sizing flags end up in a stored dictionary. The geometry tests wrap an object in Placed, which
// creates it, gives it a starting size and looks up its adaptor. A proposed box then goes through
// adaptSize or adaptResizingProportionallyTo, and expectSize compares the answer. The flags that
// steer the answer live in the object's node data and stay set between calls, so a case has to set
// every flag it depends on.
template <class Object> struct Placed {
    // Declared before the object, so it is destroyed after it: the pool is already open when the
    // object is made and still open when its reference is dropped.
    plat::AutoreleasePool pool;
    plat::Ref<Object> object = KXNode::node<Object>();

    explicit Placed(plat::Size size) { plat::query<KXMutableGeometryAttributes>(object.get())->setSize(size); }
    // The interface query returns a general object, so the cast is what gives callers the
    // adaptor's own methods. The pointer is raw, and the caller holds no reference to the adaptor.
    KXGenericGeometryBehaviorAdaptor* adaptor() const
    {
        return plat::objectCast<KXGenericGeometryBehaviorAdaptor>(
            object->queryQuorInterface(KXGeometryBehaviorAdapting::protocol()));
    }
};

void expectSize(plat::Size actual, plat::Size expected)
{
    EXPECT_NEAR(actual.width, expected.width, 1e-3);
    EXPECT_NEAR(actual.height, expected.height, 1e-3);
}

} // namespace

TEST(TextAndMovieGeometry, TheLibraryFindsTheConstraintsItShips)
{
    KXValueConstraints* shared = KXValueConstraints::sharedConstraints();
    ASSERT_TRUE(shared->constraintsDictionary().isDictionary());
    EXPECT_EQ(shared->floatConstraintForKey("KXSystemObjectWidthMaxValue"), 4096.0f);
    // The minimum is text, not a Size. The same 10 comes back below as the narrowest width a text
    // object accepts.
    EXPECT_EQ(plat::make<KXTextObject>()->quorSizeMinValue(), "{10, 10}");
}

TEST(TextAndMovieGeometry, EachKindGetsItsOwnAdaptorAndNoOther)
{
    Placed<KXTextObject> text({ 100, 40 });
    Placed<KXMovieObject> movie({ 100, 40 });
    EXPECT_TRUE(plat::objectCast<KXTextObjectGeometryBehaviorAdaptor>(text.adaptor()));
    EXPECT_TRUE(plat::objectCast<KXMovieObjectGeometryBehaviorAdaptor>(movie.adaptor()));
    EXPECT_EQ(text.adaptor(), text.adaptor()); // cached by the object
    // The factories check the kind themselves: an object of the other kind, or null, gives no
    // adaptor.
    EXPECT_FALSE(KXTextObjectGeometryBehaviorAdaptor::adaptorWithTextObject(movie.object.get()));
    EXPECT_FALSE(KXMovieObjectGeometryBehaviorAdaptor::adaptorWithMovieObject(text.object.get()));
    EXPECT_FALSE(KXTextObjectGeometryBehaviorAdaptor::adaptorWithTextObject(nullptr));
}

TEST(TextAndMovieGeometry, ATextObjectNeverBecomesShorterThanItsTextUnlessItSizesItselfOrTheUserSetItsHeight)
{
    Placed<KXTextObject> placed({ 200, 40 });
    KXCoreText* text = placed.object->text();
    text->setQuorFontUndoActionName(plat::Font::createWithName("DejaVuSans", 12).get(), {});
    text->quorReplaceTextWithStringUndoActionName("Cards hold objects; objects carry actions that run on events.", {});
    KXTextObjectData* data = placed.object->textObjectNodeData();
    const plat::Size narrow { 60.4f, 12 };
    // Measured at 61 and not at 60.4, because the adaptor rounds the width up first, and a
    // different width could break the lines differently.
    const plat::Size needed = KXCoreText::quorSizeForTextWithWidthFixedWidth(text, 61, true); // the width rounded up
    // Without this the first case would prove little: a text needing 40 points or less might fit
    // the height the object already has.
    ASSERT_GT(needed.height, 40);

    struct Case {
        const char* name;
        bool autosizing, heightSetByUser;
        plat::Size expected;
    };
    for (const Case& c : std::initializer_list<Case> {
             { "follows its text", false, false, { 61, needed.height } },
             { "sizes itself", true, false, narrow },
             { "height set by the user", false, true, narrow },
         }) {
        SCOPED_TRACE(c.name);
        // Both flags are set on each pass, so no case inherits a flag from the one before.
        data->setAutosizing(c.autosizing);
        data->setHeightSetByUser(c.heightSetByUser);
        expectSize(placed.adaptor()->adaptSize(narrow, nullptr), c.expected);
        // Naming the base class calls its version directly, which gives the plain proportional
        // answer without the text's say in it.
        const plat::Size generic
            = placed.adaptor()->KXGenericGeometryBehaviorAdaptor::adaptResizingProportionallyTo(narrow, nullptr);
        // Only the text-following case replaces the proportional result, and it gives the same
        // 61-wide box as adaptSize. The other two pass the base answer through.
        expectSize(placed.adaptor()->adaptResizingProportionallyTo(narrow, nullptr),
            c.autosizing || c.heightSetByUser ? generic : c.expected);
    }

    // A wide box is as high as the generic answer when the text needs less; the width is never
    // below the text objects' minimum.
    data->setAutosizing(false);
    // The loop's last case left this true, which would let the box through without regard to the
    // text.
    data->setHeightSetByUser(false);
    text->quorReplaceTextWithStringUndoActionName("Short", {});
    expectSize(placed.adaptor()->adaptSize({ 300, 50 }, nullptr), { 300, 50 });
    const plat::Size tiny = placed.adaptor()->adaptSize({ 2, 50 }, nullptr);
    EXPECT_EQ(tiny.width, 10);
    // Only a lower bound, since text wrapped at a width of 10 may need more than the 50 points
    // offered.
    EXPECT_GE(tiny.height, 50);

    // A vertical shadow takes its room, rounded up; a text without one takes the null shadow's.
    const float required = float(text->quorRequiredSizeToFitWidthFixedWidth(300, true).height);
    EXPECT_EQ(KXCoreText::quorSizeForTextWithWidthFixedWidth(text, 300, true).height, required + 2);
    text->setQuorShadowEnabledUndoActionName(true, {});
    // The sign does not matter: -2.5 counts as 2.5 and rounds up to 3, so the height grows from
    // required + 2 to required + 3.
    text->setQuorShadowOffsetUndoActionName({ 3, -2.5 }, {});
    EXPECT_EQ(KXCoreText::quorSizeForTextWithWidthFixedWidth(text, 300, true).height, required + 3);
    EXPECT_EQ(KXCoreText::quorSizeForTextWithWidthFixedWidth(nullptr, 300, true), (plat::Size {}));
}

TEST(TextAndMovieGeometry, AMovieIsNeverSmallerThanTenPointsNorNarrowerThanItsControllerBar)
{
    Placed<KXMovieObject> placed({ 200, 150 });
    expectSize(placed.adaptor()->adaptSize({ 1, 1 }, nullptr), { 10, 10 });
    // Narrower than the 80-point controller bar, yet unchanged, because the movie has no
    // controller so far.
    expectSize(placed.adaptor()->adaptSize({ 50, 60 }, nullptr), { 50, 60 });

    placed.object->movieObjectNodeData()->setHasController(true);
    const plat::Size bar = placed.object->movieWithController()->minControllerSize();
    EXPECT_EQ(bar, (plat::Size { 80, 16 }));
    EXPECT_EQ(placed.object->movieWithController(), placed.object->movieWithController());
    EXPECT_EQ(placed.object->movieWithController()->delegate(), placed.object.get());
    // The bar raises only the minimum width. The height stops at 10 although the bar itself is 16
    // high.
    expectSize(placed.adaptor()->adaptSize({ 1, 1 }, nullptr), { 80, 10 });
}

TEST(TextAndMovieGeometry, TheSizingFlagsAreStoredUnderTheirKeys)
{
    auto text = plat::make<KXTextObjectData>();
    text->setHeightSetByUser(true);
    text->setAutosizing(true);
    plat::Value stored
        = extraDictionaryRepresentationWithCodingContext(text.get(), EXCodingContext::defaultCodingContext());
    ASSERT_TRUE(stored.isDictionary());
    EXPECT_EQ(stored.asDictionary()["heightSetByUser"], plat::Value(true));
    // Never set here, yet present: a false flag is written out too, not left out.
    EXPECT_EQ(stored.asDictionary()["widthSetByUser"], plat::Value(false));
    // Was set to true above, so its absence shows that this flag is not stored under its own name.
    EXPECT_FALSE(stored.asDictionary().contains("autosizing"));

    auto movie = plat::make<KXMovieObjectData>();
    movie->setHasController(true);
    stored = extraDictionaryRepresentationWithCodingContext(movie.get(), EXCodingContext::defaultCodingContext());
    EXPECT_EQ(stored.asDictionary()["hasController"], plat::Value(true));
    // Only the root class is asked for, so the stored dictionary itself has to lead back to the
    // movie data class, which the cast below confirms.
    plat::Ref<plat::Object> again = objectWithExtraDictionary(plat::Object::classObject(), stored);
    auto* read = plat::objectCast<KXMovieObjectData>(again.get());
    ASSERT_TRUE(read);
    EXPECT_TRUE(read->hasController());
}
