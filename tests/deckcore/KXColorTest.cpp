/*
 * Checks a fill value that is either one solid colour or a two-colour gradient: its undo
 * behaviour, equality, two storage formats and drawing. Plain setters such as setAngle change the
 * value quietly and build the starting state, while their undoable counterparts such as
 * setQuorAngle register with the owner's undo manager and tell the owner. The undo fixture ties
 * one such value to an owner that records these calls, and wraps each change in a group so that
 * registration can be counted. The remaining tests build values without undo and compare them by
 * isEqual, by stored keys or by the pixels they paint.
 */
#include "deckcore/util/graphics/KXColor.h"

#include "ImageTestSupport.h"
#include "deckcore/util/coding/EXKeyValueCoding.h"
#include "deckcore/util/graphics/NSColor+EXColorValue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UndoManager.h"
#include "platform/graphics/BitmapContext.h"

#include <gtest/gtest.h>

using imagetest::rgbaAt;
using plat::Color;
using plat::Ref;
using plat::Value;

namespace {

// An owner that lends its undo manager and counts the visual changes it hears of.
class TestOwner : public plat::Object, public KXGraphicsDelegate {
    QUOR_OBJECT(TestOwner, plat::Object)
public:
    TestOwner()
        : undo(plat::make<plat::UndoManager>())
    {
        // With grouping by event off, a group exists just between an explicit begin and end, so
        // the tests decide what one undo step covers.
        undo->setGroupsByEvent(false);
    }
    // Keeps one entry per call, duplicates included, so comparing with a one-element vector proves
    // exactly one notification.
    void quorVisualAttributesChanged(KXGraphics* graphics) override { changed.push_back(graphics); }
    // The pointer is borrowed: it lasts as long as this owner holds its reference.
    plat::UndoManager* undoManagerForGraphics(KXGraphics*) override { return undo.get(); }

    Ref<plat::UndoManager> undo;
    std::vector<KXGraphics*> changed;
};

} // namespace

QUOR_DEFINE_CLASS(TestOwner, "KXColorTestOwner")

namespace {

Ref<plat::ColorSpace> calibrated() { return plat::ColorSpace::createWithName(plat::ColorSpaceName::GenericRGB); }
// Components are in the calibrated space, the same one the exchange element tests expect an
// imported colour to come back in.
Ref<Color> rgb(double r, double g, double b, double a = 1)
{
    double c[4] = { r, g, b, a };
    return Color::create(calibrated(), c);
}

// Uses the plain setters on a value without an owner, so nothing is registered for undo. The two
// colours must differ by value, or the result is a solid colour.
Ref<KXColor> gradient(Ref<Color> start, Ref<Color> end, int32_t kind = KXColorKindAxial, float angle = 0)
{
    auto color = plat::make<KXColor>();
    color->setStartColor(std::move(start));
    color->setEndColor(std::move(end));
    color->setKind(kind);
    color->setAngle(angle);
    return color;
}

class KXColorUndo : public ::testing::Test {
protected:
    // Runs one change in an undo group of its own; answers whether it registered anything.
    template <class F> bool change(F&& f)
    {
        // Relies on the undo manager dropping a group that closes empty: a change that registers
        // nothing leaves the count as it was, and one that registers raises it by one.
        size_t before = owner->undo->undoGroupCount();
        owner->undo->beginUndoGrouping();
        f();
        owner->undo->endUndoGrouping();
        return owner->undo->undoGroupCount() > before;
    }

    // Must stay declared before the colour, whose initialiser takes the raw owner pointer. Members
    // are destroyed in reverse order, so the owner also outlives the fixture's reference to the
    // colour.
    Ref<TestOwner> owner = plat::make<TestOwner>();
    Ref<KXColor> color = plat::make<KXColor>(owner.get());
};

TEST(KXColor, InitialStateAndTheSolidInvariant)
{
    auto color = plat::make<KXColor>();
    EXPECT_TRUE(color->isQuorClear());
    EXPECT_TRUE(color->isQuorSolid());
    EXPECT_TRUE(color->isQuorCacheEnabled());
    EXPECT_EQ(color->quorKind(), KXColorKindAxial);
    EXPECT_EQ(color->quorAngle(), 0.0f);
    EXPECT_EQ(color->quorCenterX(), 0.5f);
    EXPECT_EQ(color->quorCenterY(), 0.5f);
    // The plain getter tells what is stored, here nothing, whereas the two getters below put white
    // in place of a missing colour.
    EXPECT_EQ(color->startColor(), nullptr);
    EXPECT_TRUE(color->quorEndColor()->isEqual(Color::white().get()));
    EXPECT_TRUE(color->quorSolidColor()->isEqual(Color::white().get()));

    color->setStartColor(rgb(1, 0, 0));
    color->setEndColor(rgb(0, 0, 1));
    EXPECT_TRUE(color->isQuorGradient());
    color->setEndColor(rgb(1, 0, 0)); // equal by value to the start colour
    EXPECT_TRUE(color->isQuorSolid());
    // Makes it a gradient again first, so that the null on the next line is what turns it solid.
    color->setEndColor(rgb(0, 0, 1));
    color->setEndColor(nullptr);
    EXPECT_TRUE(color->isQuorSolid());
    color->setEndColor(rgb(0, 0, 1));
    // The same rule seen from the other side: the start colour moves to meet the end colour, and
    // the gradient collapses just as well.
    color->setStartColor(rgb(0, 0, 1));
    EXPECT_TRUE(color->isQuorSolid());

    // Swapping does nothing on a solid colour.
    auto solid = plat::make<KXColor>();
    solid->setStartColor(rgb(1, 0, 0));
    solid->swapGradientColors();
    EXPECT_TRUE(solid->quorStartColor()->isEqual(rgb(1, 0, 0).get()));
}

TEST(KXColor, KindNames)
{
    auto color = plat::make<KXColor>();
    for (auto [kind, name] : { std::pair { 0, "Axial" }, { 1, "Radial" }, { 2, "Rectangular" } }) {
        color->setKind(kind);
        EXPECT_EQ(color->kindAsString(), name);
        // Moves the kind away from the expected number, so the check after setKindAsString cannot
        // pass on the value left by setKind above.
        color->setKind(7);
        color->setKindAsString(name);
        EXPECT_EQ(color->quorKind(), kind);
    }
    // An unknown name is ignored: the kind stays 2, where the last round of the loop left it.
    color->setKindAsString("Conical");
    EXPECT_EQ(color->quorKind(), 2);
    // The setter takes a number without a name as it is; asking for its name then gives no value
    // instead of a default.
    color->setKind(3);
    EXPECT_EQ(color->kindAsString(), std::nullopt);
}

TEST(KXColor, GradientShapingDropsTheCacheOnlyWhenCaching)
{
    auto color = gradient(rgb(1, 0, 0), rgb(0, 0, 1));
    auto image = plat::PlatformImage::create({ 4, 4 });
    color->setCacheImage(image);
    // Caching is on by default, so a real change of angle, from 0 to 30, must discard an image
    // that shows the old shape.
    color->setAngle(30);
    EXPECT_EQ(color->cacheImage(), nullptr);

    color->setQuorCacheEnabled(false);
    // The image can be stored even while caching is off, and changing the kind then leaves it
    // alone.
    color->setCacheImage(image);
    color->setKind(KXColorKindRadial);
    EXPECT_EQ(color->cacheImage(), image.get());
    color->setQuorCacheEnabled(true); // switching caching on drops the image
    EXPECT_EQ(color->cacheImage(), nullptr);
}

TEST(KXColor, FloatTolerance)
{
    // The rows bracket the tolerance. From 90, a step of 0.04 (a fraction of 0.00044) is ignored
    // and 0.05 (0.00056) counts, so the limit grows with the value. With a zero on either side
    // there is nothing to scale by, and the plain difference decides: 0.0004 is ignored, 0.0006
    // counts. The row from -1 to 1 makes sure that equal magnitudes of opposite sign are still a
    // change.
    struct Case {
        float from, to;
        bool unchanged;
    } cases[] = {
        { 90, 90.04f, true },
        { 90, 90.05f, false },
        { 0, 0.0004f, true },
        { 0, 0.0006f, false },
        { 0.0004f, 0, true },
        { -90, -90.04f, true },
        { -1, 1, false },
        { 0.5f, 0.5002f, true },
    };
    for (const Case& c : cases)
        EXPECT_EQ(KXColor::isFloatUnchanged(c.from, c.to), c.unchanged) << c.from << " -> " << c.to;
}

TEST_F(KXColorUndo, UnchangedValuesRegisterNothing)
{
    // Sets the starting angle quietly, outside any undo group.
    color->setAngle(90);
    EXPECT_FALSE(change([&] { color->setQuorAngle(90.04f); }));
    // The near-equal value is dropped, not stored: the angle is still exactly 90, so tiny steps
    // cannot creep in unregistered.
    EXPECT_EQ(color->quorAngle(), 90.0f);
    EXPECT_FALSE(change([&] { color->setQuorCenterXAndY(0.5002f, 0.5f); }));
    EXPECT_FALSE(change([&] { color->setQuorClear(true); }));
    EXPECT_FALSE(change([&] { color->setQuorKind(KXColorKindAxial); }));
    EXPECT_FALSE(change([&] { color->quorSwapGradientColors(); })); // solid
    color->setStartColor(rgb(1, 0, 0));
    // A new object with the same components counts as unchanged, because colours are compared by
    // value and not by pointer.
    EXPECT_FALSE(change([&] { color->setQuorStartColor(rgb(1, 0, 0)); }));
    // Registers nothing because the fill is already solid; on a gradient the same call is a real
    // change, even with the start colour it has.
    EXPECT_FALSE(change([&] { color->setQuorSolidColor(rgb(1, 0, 0)); }));
    // Covers the plain setters used above as well: neither they nor the ignored changes may reach
    // the owner.
    EXPECT_TRUE(owner->changed.empty());
}

TEST_F(KXColorUndo, EachSetterUndoesAndRedoes)
{
    // The quiet setters give a red to blue gradient with an empty undo history, which is the state
    // every row starts from and returns to.
    color->setStartColor(rgb(1, 0, 0));
    color->setEndColor(rgb(0, 0, 1));
    // Each row pairs a change with a test for its result. That test must be false for the starting
    // gradient, since it is checked again after undo. The row for centre x also checks that y
    // keeps its 0.5, and the swap row expects the blue end colour at the start.
    struct Case {
        const char* name;
        std::function<void()> apply;
        std::function<bool()> applied;
    } cases[] = {
        { "clear", [&] { color->setQuorClear(false); }, [&] { return !color->isQuorClear(); } },
        { "start", [&] { color->setQuorStartColor(rgb(0, 1, 0)); },
            [&] { return color->quorStartColor()->isEqual(rgb(0, 1, 0).get()); } },
        { "end", [&] { color->setQuorEndColor(rgb(1, 1, 0)); },
            [&] { return color->quorEndColor()->isEqual(rgb(1, 1, 0).get()); } },
        { "kind", [&] { color->setQuorKind(KXColorKindRectangular); }, [&] { return color->quorKind() == 2; } },
        { "angle", [&] { color->setQuorAngle(45); }, [&] { return color->quorAngle() == 45; } },
        { "centre", [&] { color->setQuorCenterXAndY(0.25f, 1); },
            [&] { return color->quorCenterX() == 0.25f && color->quorCenterY() == 1; } },
        { "centre x", [&] { color->setQuorCenterX(0.75f); },
            [&] { return color->quorCenterX() == 0.75f && color->quorCenterY() == 0.5f; } },
        { "swap", [&] { color->quorSwapGradientColors(); },
            [&] { return color->quorStartColor()->isEqual(rgb(0, 0, 1).get()); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A full copy, because gradients compare every field: an undo that restored its own field
        // but disturbed another would fail the comparison below.
        Ref<KXColor> before = plat::staticCast<KXColor>(color->copyObject());
        // Forgets what earlier rows reported, so the later check sees this row's notification
        // alone.
        owner->changed.clear();
        int posted = 0;
        // Listens for this colour object alone, so posts about other graphics would not be
        // counted.
        auto token = plat::NotificationCenter::defaultCenter().addObserver(
            this, [&](const plat::Notification&) { ++posted; }, KXGraphicsDidChangeNotification, color.get());
        ASSERT_TRUE(change(c.apply));
        // Stops listening before undo and redo run, so the count covers the change itself and must
        // be exactly one.
        plat::NotificationCenter::defaultCenter().removeObserver(this);
        EXPECT_TRUE(c.applied());
        EXPECT_EQ(owner->changed, std::vector<KXGraphics*> { color.get() });
        EXPECT_EQ(posted, 1);
        // All the setters in the table share this one action name.
        EXPECT_EQ(owner->undo->undoActionName(), "Change Filling");
        owner->undo->undo();
        EXPECT_TRUE(color->isEqual(before.get())) << color->description();
        EXPECT_FALSE(c.applied());
        owner->undo->redo();
        EXPECT_TRUE(c.applied());
        // Undoes the redone change so that the next row meets the original gradient again.
        owner->undo->undo();
        (void)token;
    }
}

TEST_F(KXColorUndo, SolidColourOnAGradientUndoesToTheGradient)
{
    color->setStartColor(rgb(1, 0, 0));
    color->setEndColor(rgb(0, 0, 1));
    // A non-default angle lets the comparison with the copy show that undo keeps the shape too,
    // not just the two colours.
    color->setAngle(30);
    Ref<KXColor> before = plat::staticCast<KXColor>(color->copyObject());

    // Also with the start colour it already has: asking for a solid colour makes it solid.
    ASSERT_TRUE(change([&] { color->setQuorSolidColor(rgb(1, 0, 0)); }));
    EXPECT_TRUE(color->isQuorSolid());
    // The end colour is removed, not set equal to the start, so undo has to bring it back from
    // what was registered.
    EXPECT_EQ(color->endColor(), nullptr);
    owner->undo->undo();
    EXPECT_TRUE(color->isQuorGradient());
    EXPECT_TRUE(color->isEqual(before.get()));

    // Here the start colour changes and the end colour goes, yet a single undo must restore both,
    // because the two edits belong to one group.
    ASSERT_TRUE(change([&] { color->setQuorSolidColor(rgb(0, 1, 0)); }));
    EXPECT_TRUE(color->isQuorSolid());
    EXPECT_TRUE(color->quorSolidColor()->isEqual(rgb(0, 1, 0).get()));
    owner->undo->undo();
    EXPECT_TRUE(color->isEqual(before.get()));
    owner->undo->redo();
    EXPECT_TRUE(color->isQuorSolid());
    EXPECT_TRUE(color->quorSolidColor()->isEqual(rgb(0, 1, 0).get()));
}

TEST(KXColor, ChangesWithoutOwnerOrAfterItWentStillApply)
{
    auto color = plat::make<KXColor>();
    // Without an owner there is no undo manager to register with, and no group is open; the value
    // must change all the same.
    color->setQuorAngle(10);
    EXPECT_EQ(color->quorAngle(), 10.0f);
    {
        auto owner = plat::make<TestOwner>();
        // The colour keeps a reference that does not hold the owner alive, and finds its undo
        // manager by asking that owner.
        color->setQuorOwner(owner.get());
        EXPECT_EQ(color->owner(), owner.get());
        EXPECT_EQ(color->undoManager(), owner->undo.get());
    }
    EXPECT_EQ(color->owner(), nullptr); // not retained
    // The owner died with the block above and its reference now reads as null, so this undoable
    // setter has nobody to register with or to notify.
    color->setQuorKind(KXColorKindRadial);
    EXPECT_EQ(color->quorKind(), KXColorKindRadial);
}

TEST(KXColor, EqualityHashAndCopies)
{
    auto owner = plat::make<TestOwner>();
    // One value has an owner and the other has none, so the comparisons below also show that
    // ownership plays no part in equality.
    auto a = plat::make<KXColor>(owner.get());
    auto b = plat::make<KXColor>();
    EXPECT_TRUE(a->isEqual(a.get()));
    EXPECT_TRUE(a->isEqual(b.get())); // both unset: white
    EXPECT_EQ(a->hash(), b->hash());

    // Solid colours compare their colour only.
    a->setStartColor(rgb(1, 0, 0));
    b->setStartColor(rgb(1, 0, 0));
    // The angle has no effect on a solid colour, so both isEqual and hash must leave it out; a
    // hash that included it would break the rule that equal values hash alike.
    b->setAngle(45);
    EXPECT_TRUE(a->isEqual(b.get()));
    EXPECT_EQ(a->hash(), b->hash());
    // The clear flag, true on a new value, does count for solid colours, so turning it off on one
    // side ends the equality.
    b->setClear(false);
    EXPECT_FALSE(a->isEqual(b.get()));

    // Gradients compare every field; a gradient is never equal to a solid colour.
    auto g = gradient(rgb(1, 0, 0), rgb(0, 0, 1), KXColorKindAxial, 45);
    auto h = gradient(rgb(1, 0, 0), rgb(0, 0, 1), KXColorKindAxial, 45);
    EXPECT_TRUE(g->isEqual(h.get()));
    EXPECT_EQ(g->hash(), h->hash());
    // Checked in both directions, because the solid and the gradient side each run their own
    // comparison and must agree.
    EXPECT_FALSE(g->isEqual(a.get()));
    EXPECT_FALSE(a->isEqual(g.get()));
    // Equality is exact, unlike the tolerance of the setters: 45.0001 differs from 45 here, though
    // setQuorAngle would treat that step as no change.
    for (auto vary : std::vector<std::function<void(KXColor&)>> { [](KXColor& c) { c.setAngle(45.0001f); },
             [](KXColor& c) { c.setCenterXAndY(0.5f, 0.6f); }, [](KXColor& c) { c.setKind(KXColorKindRadial); },
             [](KXColor& c) { c.setEndColor(rgb(0, 1, 0)); } }) {
        // Every variation starts from a fresh copy, so exactly one field differs from the
        // reference gradient.
        auto other = plat::staticCast<KXColor>(h->copyObject());
        vary(*other);
        EXPECT_FALSE(g->isEqual(other.get())) << other->description();
    }
    EXPECT_FALSE(plat::make<KXGraphics>()->isEqual(plat::make<KXColor>().get()));

    // Copies carry every field and the owner.
    g->setQuorOwner(owner.get());
    // These fields get values other than their defaults, so a copy that forgot one would show the
    // default and fail.
    g->setClear(false);
    g->setCenterXAndY(0.2f, 0.9f);
    g->setQuorCacheEnabled(false);
    auto image = plat::PlatformImage::create({ 2, 2 });
    g->setCacheImage(image);
    auto copy = plat::staticCast<KXColor>(g->copyObject());
    EXPECT_NE(copy.get(), g.get());
    EXPECT_TRUE(copy->isEqual(g.get()));
    EXPECT_EQ(copy->owner(), owner.get());
    EXPECT_FALSE(copy->isQuorCacheEnabled());
    // Compares pointers: the copy shares the cached image with the original instead of duplicating
    // its pixels.
    EXPECT_EQ(copy->cacheImage(), image.get());
    EXPECT_TRUE(g->quorMutableCopy()->isEqual(g.get()));
}

// Lists a stored dictionary's keys without the class name entry, sorted so that a comparison does
// not depend on the order of the dictionary.
std::vector<std::string> storedKeys(const Value& stored)
{
    std::vector<std::string> keys;
    for (auto& [k, v] : stored.asDictionary())
        if (k != EXClassNameKey) keys.push_back(k);
    std::sort(keys.begin(), keys.end());
    return keys;
}

TEST(KXColor, StoredKeysFollowTheKind)
{
    const std::string start = "startColor-EXMultiRepresentations", end = "endColor-EXMultiRepresentations";
    auto solid = plat::make<KXColor>();
    solid->setStartColor(rgb(1, 0, 0));
    // A solid colour stores no geometry, kind or cache flag, just its colour and the flag that
    // marks it as solid.
    EXPECT_EQ(storedKeys(extraDictionaryRepresentation(solid.get())), (std::vector<std::string> { "isSolid", start }));

    std::vector<std::string> common { end, "isCacheEnabled", "isSolid", "kindAsString", start };
    // Adds the keys of one kind to those shared by all gradients and sorts the result, to match
    // the order storedKeys returns.
    auto with = [&](std::vector<std::string> more) {
        more.insert(more.end(), common.begin(), common.end());
        std::sort(more.begin(), more.end());
        return more;
    };
    // An axial gradient stores its angle and horizontal centre but leaves out centerY, so a
    // changed vertical centre would not survive this format.
    EXPECT_EQ(storedKeys(extraDictionaryRepresentation(gradient(rgb(1, 0, 0), rgb(0, 0, 1)).get())),
        with({ "angle", "centerX" }));
    // A radial gradient has its centre stored in full and its angle left out; the rectangular one
    // below stores neither.
    EXPECT_EQ(storedKeys(extraDictionaryRepresentation(gradient(rgb(1, 0, 0), rgb(0, 0, 1), KXColorKindRadial).get())),
        with({ "centerX", "centerY" }));
    EXPECT_EQ(
        storedKeys(extraDictionaryRepresentation(gradient(rgb(1, 0, 0), rgb(0, 0, 1), KXColorKindRectangular).get())),
        with({}));

    // The copying operation writes all the geometry even for a solid colour, and colours go under
    // their plain key. There is no endColor key because this value has none.
    auto copying = EXCodingContext::codingContextWithOperation(KXCopyingCodingOperation, false);
    EXPECT_EQ(storedKeys(extraDictionaryRepresentationWithCodingContext(solid.get(), copying.get())),
        (std::vector<std::string> {
            "angle", "centerX", "centerY", "isCacheEnabled", "isSolid", "kindAsString", "startColor" }));
    // Under the suffixed key lies a dictionary of alternative forms of the colour; the
    // cross-platform one names the class it stands for.
    Value stored = extraDictionaryRepresentation(solid.get());
    EXPECT_EQ(stored["startColor-EXMultiRepresentations"][EXCrossPlatformRepresentationKey]["EXClassName"].asString(),
        "NSColor");
}

TEST(KXColor, StoredValuesLoadBack)
{
    auto copying = EXCodingContext::codingContextWithOperation(KXCopyingCodingOperation, false);
    // The values must survive storing without loss, as isEqual is exact. The radial gradient
    // therefore keeps the default angle, which its stored form leaves out.
    auto radial = gradient(Color::createSRGB(1, 0, 0), Color::createSRGB(0, 0, 1, 0.5), KXColorKindRadial);
    radial->setCenterXAndY(0.25f, 0.75f);
    auto axial = gradient(Color::createSRGB(0, 1, 0), Color::createSRGB(0.25, 0.5, 0.75), KXColorKindAxial, 135);
    // Just x moves away from its default: y must stay 0.5, because the default context does not
    // store centerY for an axial gradient.
    axial->setCenterXAndY(0.3f, 0.5f);
    auto solid = plat::make<KXColor>();
    solid->setStartColor(Color::createSRGB(0.25, 0.5, 0.75, 0.5)); // stored as 32-bit sRGB
    for (const Ref<KXColor>& original : { radial, axial, solid }) {
        for (const EXCodingContext* context : { (const EXCodingContext*)EXCodingContext::defaultCodingContext(),
                 (const EXCodingContext*)copying.get() }) {
            SCOPED_TRACE(original->description() + " in \"" + context->codingOperation() + "\"");
            Value stored = extraDictionaryRepresentationWithCodingContext(original.get(), context);
            Ref<KXColor> loaded = plat::objectCast<KXColor>(
                objectWithExtraDictionaryCodingContext(KXColor::classObject(), stored, context));
            // The cast gives null for an object of another class, so the test stops here before
            // the value is used.
            ASSERT_TRUE(loaded);
            EXPECT_TRUE(loaded->isEqual(original.get())) << loaded->description();
        }
    }

    // Loading into an existing value: the kind goes through the undoable setter.
    auto owner = plat::make<TestOwner>();
    // A new value is axial, so loading the radial one is a real change of kind. That registers an
    // undo action, keeps the group from being empty and gives the count of one below.
    auto target = plat::make<KXColor>(owner.get());
    owner->undo->beginUndoGrouping();
    loadExtraDictionaryRepresentation(target.get(), extraDictionaryRepresentation(radial.get()));
    owner->undo->endUndoGrouping();
    EXPECT_TRUE(target->isEqual(radial.get()));
    EXPECT_EQ(owner->undo->undoGroupCount(), 1u);
}

TEST(KXColor, ExchangeElementOfAnAxialGradient)
{
    auto color = gradient(rgb(1, 0, 0), rgb(0, 0, 1), KXColorKindAxial, 45);
    KXXMLElement element = color->xmlElementRepresentationInContext();
    EXPECT_EQ(element.name, "gradientColor");
    EXPECT_TRUE(color->canBeStoredAsXMLElement());
    // The list is ordered, so the order of the attributes is checked too. Unlike the keyed
    // storage, this format writes both centres for an axial gradient. Numbers have two decimals
    // and colour parts eight, alpha last.
    std::vector<std::pair<std::string, std::string>> want {
        { "quorKind", "Axial" },
        { "angle", "45.00" },
        { "centerX", "0.50" },
        { "centerY", "0.50" },
        { "startColor", "1.00000000,0.00000000,0.00000000,1.00000000" },
        { "endColor", "0.00000000,0.00000000,1.00000000,1.00000000" },
    };
    EXPECT_EQ(element.attributes, want);

    auto solid = plat::make<KXColor>();
    solid->setStartColor(rgb(0.25, 0.5, 0.75, 0.5));
    KXXMLElement solidElement = solid->xmlElementRepresentationInContext();
    // A solid colour writes neither geometry nor an end colour; on import the missing endColor is
    // what makes the value solid.
    EXPECT_EQ(solidElement.attributes,
        (std::vector<std::pair<std::string, std::string>> {
            { "startColor", "0.25000000,0.50000000,0.75000000,0.50000000" } }));

    // Reads both elements back into new values. This works with an exact comparison because 45 and
    // 0.5 lose nothing at two decimals; an angle of 45.125 would.
    for (auto [e, original] : { std::pair { &element, color.get() }, { &solidElement, solid.get() } }) {
        auto imported = plat::make<KXColor>();
        imported->importFromXMLElementRepresentationInContext(e);
        EXPECT_TRUE(imported->isEqual(original)) << imported->description();
    }
}

TEST(KXColor, ExchangeElementReadsLooseOrBadValues)
{
    // Alpha is used when there are exactly four parts; three or five give an opaque colour, and
    // fewer than three give none. Parts that are not numbers read as 0, so "x,0.5,y" becomes 0,
    // 0.5, 0. In the last row the end colour cannot be read, but its mere presence makes the value
    // a gradient.
    struct Case {
        std::vector<std::pair<std::string, std::string>> attributes;
        bool solid;
        std::optional<std::array<double, 4>> start; // calibrated RGB; nothing: no colour read
        float angle;
    } cases[] = {
        { { { "startColor", "0.5,0.25,1" } }, true, std::array { 0.5, 0.25, 1.0, 1.0 }, 0 }, // three parts: opaque
        { { { "startColor", "0.5,0.25,1,0.5,9" } }, true, std::array { 0.5, 0.25, 1.0, 1.0 }, 0 }, // five parts: opaque
        { { { "startColor", "1,0" } }, true, std::nullopt, 0 }, // too few: no colour
        { { { "startColor", "pattern" } }, true, std::nullopt, 0 }, // no texture: no colour
        { { { "startColor", "x,0.5,y" }, { "endColor", "0,0,1" }, { "angle", "30" } }, false,
            std::array { 0.0, 0.5, 0.0, 1.0 }, 30 },
        { { { "endColor", "0,0" }, { "quorKind", "Spiral" } }, false, std::nullopt, 0 }, // gradient flag only
    };
    for (const Case& c : cases) {
        KXXMLElement element { "gradientColor", c.attributes, {} };
        auto color = plat::make<KXColor>();
        // A starting angle of 12 shows whether import writes the angle: the last row has no angle
        // attribute and still expects 0, not 12.
        color->setAngle(12);
        color->importFromXMLElementRepresentationInContext(&element);
        SCOPED_TRACE(color->description());
        EXPECT_EQ(color->isQuorSolid(), c.solid);
        if (c.start) {
            auto [r, g, b, a] = *c.start;
            ASSERT_NE(color->startColor(), nullptr);
            EXPECT_TRUE(color->startColor()->isEqual(rgb(r, g, b, a).get()));
        } else {
            EXPECT_EQ(color->startColor(), nullptr);
        }
        // The angle is compared for gradients alone, so the angle column has no effect in the
        // solid rows.
        if (!c.solid) {
            EXPECT_EQ(color->quorAngle(), c.angle);
        }
        // Holds for every row, including the one with the unknown name "Spiral", which leaves the
        // kind as it was.
        EXPECT_EQ(color->quorKind(), KXColorKindAxial);
    }
    // A null element is accepted; the check is simply that the call returns.
    plat::make<KXColor>()->importFromXMLElementRepresentationInContext(nullptr);
}

TEST(KXColor, PatternColoursTravelAsTextureMedia)
{
    // Sixteen pixels of four bytes each, so a row takes 16 bytes, as passed to the image below.
    std::vector<uint8_t> bytes(4 * 4 * 4, 0);
    for (size_t i = 0; i < bytes.size(); i += 4) bytes[i] = bytes[i + 3] = 255; // opaque red
    Ref<plat::Image> image = plat::Image::create(4, 4, 8, 32, 16, plat::ColorSpace::sRGB(),
        uint32_t(plat::ImageAlphaInfo::Last), plat::DataProvider::createWithData(plat::Data(std::move(bytes))));
    auto color = plat::make<KXColor>();
    color->setStartColor(KXColorWithPatternImage(image));

    // Without export media the texture cannot be referred to.
    EXPECT_EQ(color->xmlElementRepresentationInContext().attribute("startColor"), nullptr);

    // Declared before the context because its callbacks capture them by reference and must not
    // outlive them.
    std::vector<std::string> names;
    Ref<plat::Image> kept;
    KXColorXMLContext context;
    // Plays the exporter's media store: it notes the suggested name, holds on to the image and
    // hands out an id for it.
    context.addTextureMedia = [&](const plat::Image& texture, const std::string& name) {
        names.push_back(name);
        kept = Ref<plat::Image>(const_cast<plat::Image*>(&texture));
        return std::string("0123-UID");
    };
    // Plays the importer's side and gives the image back for the id handed out above, and nothing
    // for any other.
    context.textureImageForRefId = [&](const std::string& refId) { return refId == "0123-UID" ? kept : nullptr; };
    KXXMLElement element = color->xmlElementRepresentationInContext(&context);
    ASSERT_NE(element.attribute("startColor"), nullptr);
    // The attribute holds just a marker word; the id of the texture travels in a child element,
    // and import needs both.
    EXPECT_EQ(*element.attribute("startColor"), "pattern");
    ASSERT_EQ(element.children.size(), 1u);
    EXPECT_EQ(element.children[0].name, "textureMediaRef");
    EXPECT_EQ(*element.children[0].attribute("refId"), "0123-UID");
    EXPECT_EQ(names, std::vector<std::string> { "startColor_textureImage" });

    auto imported = plat::make<KXColor>();
    imported->importFromXMLElementRepresentationInContext(&element, &context);
    ASSERT_NE(imported->startColor(), nullptr);
    Ref<plat::Image> cell = KXPatternImageOfColor(imported->startColor());
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->width(), 4u);
}

TEST(KXColor, DrawsItsStartColourOrItsGradient)
{
    // With no buffer and a row length of 0, the context allocates its own memory and chooses the
    // row length.
    auto context = plat::BitmapContext::create(nullptr, 8, 8, 8, 0, plat::ColorSpace::sRGB(), plat::BitmapInfo::Native);
    auto solid = plat::make<KXColor>();
    solid->setStartColor(Color::createSRGB(1, 0, 0));
    solid->quorDrawInRectOfBounds(*context, plat::Rect(0, 0, 4, 8), plat::Rect(0, 0, 8, 8));
    EXPECT_EQ(rgbaAt(*context, 1, 1), (std::array<int, 4> { 255, 0, 0, 255 }));
    // The fill stops at x = 4 although the bounds reach 8, so this pixel stays transparent.
    EXPECT_EQ(rgbaAt(*context, 6, 1), (std::array<int, 4> { 0, 0, 0, 0 }));

    // A gradient is drawn as a gradient over the whole bounds (grown by one unit), even where
    // only a part is filled: at x = 6.5 the axis from -1 to 9 is three quarters along.
    auto blue = gradient(Color::createSRGB(0, 0, 1), Color::createSRGB(0, 1, 0));
    blue->quorDrawInRectOfBounds(*context, plat::Rect(4, 0, 4, 8), plat::Rect(0, 0, 8, 8));
    // Green is 0.75 * 255 = 191 and blue 0.25 * 255 = 64. An axis over the plain bounds would give
    // 6.5 / 8, a green of 207, and one over the filled part 2.5 / 4, a green of 159; both fall
    // outside the tolerance.
    auto mixed = rgbaAt(*context, 6, 1);
    EXPECT_EQ(mixed[0], 0);
    EXPECT_NEAR(mixed[1], 191, 1);
    EXPECT_NEAR(mixed[2], 64, 1);
    EXPECT_EQ(mixed[3], 255);

    // Highlighted: grey at half alpha over the colour.
    solid->quorDrawHighlightedInRectOfBounds(*context, plat::Rect(0, 0, 4, 8), plat::Rect(0, 0, 8, 8));
    // With a grey of about 127, red becomes (255 + 127) / 2 = 191 and green (0 + 127) / 2 = 64.
    // Alpha stays 255 because the colour underneath is opaque.
    auto px = rgbaAt(*context, 1, 1);
    EXPECT_EQ(px[3], 255);
    EXPECT_NEAR(px[0], 191, 3);
    EXPECT_NEAR(px[1], 64, 3);
}

} // namespace
