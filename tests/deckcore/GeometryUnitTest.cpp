// The geometry unit and the geometry interfaces it serves with the size unit.
#include "NodeTestDoubles.h"
#include "deckcore/node/KXGeometryNodeUnit.h"
#include "deckcore/node/KXMutableGeometryAttributesImplementation.h"

#include <cmath>
#include <numbers>

// A card object with a size unit and a geometry unit.
class GeometryTestObject : public KXNode {
    QUOR_OBJECT(GeometryTestObject, KXNode)
public:
    bool isLeaf() const override { return true; }
    // Names the unit class for each role. Both are needed: the fixture fetches the geometry unit
    // by its role, and the geometry interfaces are served only when a size unit is there too.
    plat::Dictionary defaultUnitClassNames() const override
    {
        return plat::Dictionary { { KXSizeUnitRole, "KXSizeNodeUnit" }, { KXGeometryUnitRole, "KXGeometryNodeUnit" } };
    }
};
QUOR_DEFINE_CLASS(GeometryTestObject, "GeometryTestObject")

namespace {

// A float, so that angles the unit answers as floats can be compared with it exactly.
constexpr float kGeometryUnitPi = std::numbers::pi_v<float>;

// An object in a document-like support whose undo manager is grouped by hand (every change that
// registers undo runs inside `step`), or without support and undo.
struct GeometryFixture {
    // Members are initialised in the order they are declared: the node is created with this
    // support, and the two pointers below are then taken from the node. Moving a member up would
    // read one that does not exist yet.
    plat::Ref<NodeTestSupport> support = plat::make<NodeTestSupport>();
    plat::Ref<GeometryTestObject> node;
    // Borrowed from the node, like the interface below; neither pointer may outlive it.
    KXGeometryNodeUnit* unit = plat::objectCast<KXGeometryNodeUnit>(node->unitForRole(KXGeometryUnitRole));
    KXMutableGeometryAttributes* geometry = plat::query<KXMutableGeometryAttributes>(node.get());
    plat::Ref<NodeTestRecorder> recorder = plat::make<NodeTestRecorder>();

    // With `undoable` false the node gets no support, so tests may edit without `step`.
    explicit GeometryFixture(bool undoable = true)
        : node(KXNode::rootNodeWithChildrenSupport<GeometryTestObject>({}, undoable ? support.get() : nullptr))
    {
        // Only the geometry unit's attributes are observed. Changing the size therefore leaves no
        // entry, and a test may set one without clearing the recorder.
        node->addObserverSelectorOfChangesOfAttributesFromSetWithPriority(
            recorder.get(), NodeTestRecorder::selector(), KXActualAttributeChanges, unit->attributes().get(), 0);
    }
    // Runs before the members are destroyed, so the observer is taken off while both node and
    // recorder still exist.
    ~GeometryFixture() { node->removeAttributeObserver(recorder.get()); }

    // Runs `edit` as one undo step.
    template <class F> void step(F edit) const
    {
        // One group per call, so a single undo() takes back exactly one step, however many changes
        // the edit registers.
        support->undo->beginUndoGrouping();
        edit();
        support->undo->endUndoGrouping();
    }
    // Answers the attributes of the oldest entry, which is the announcement before the change.
    // Clear the recorder between two edits, or this still answers for the first. No entry gives an
    // empty list, the same as nothing announced.
    std::vector<std::string> announced() const
    {
        return recorder->entries.empty() ? std::vector<std::string> {} : recorder->entries.front().attributes;
    }
};

// Switching between transform and corner form announces all of these, even where a value stays the
// same: the horizontal flip is false before and after the switch to kQuad, yet it is in the list.
std::vector<std::string> allThirteen()
{
    return names({ &KXGeometryAffinenessAttribute::protocol(), &KXHorizontalFlipAttribute::protocol(),
        &KXVerticalFlipAttribute::protocol(), &KXHorizontalScaleAttribute::protocol(),
        &KXVerticalScaleAttribute::protocol(), &KXSkewAngleAttribute::protocol(), &KXWidthScaleAttribute::protocol(),
        &KXHeightScaleAttribute::protocol(), &KXRotationAngleAttribute::protocol(),
        &KXHorizontalOffsetAttribute::protocol(), &KXVerticalOffsetAttribute::protocol(),
        &KXRelativeCornerPositionsAttribute::protocol(), &KXAbsoluteCornerPositionsAttribute::protocol() });
}

// The corners run round the shape, starting with the image of the object's origin. Opposite sides
// are equal here, (40, 2) and (-2, 28), so a transform could describe the shape too; it is setting
// corners that changes the form, not their positions.
const KXCornerPositions kQuad { { { 10, 10 }, { 50, 12 }, { 48, 40 }, { 8, 38 } } };

} // namespace

class GeometryUnitTest : public NodeTestBase { };

TEST_F(GeometryUnitTest, TheNodeServesTheGeometryGroupsFromTheUnitAndItsSize)
{
    GeometryFixture f(false);
    ASSERT_NE(f.unit, nullptr);
    ASSERT_NE(f.geometry, nullptr);
    // The reading and the changing interface have to be one object, so that a reader sees edits
    // made through the other.
    EXPECT_EQ(plat::query<KXGeometryAttributes>(f.node.get()), static_cast<KXGeometryAttributes*>(f.geometry));
    EXPECT_TRUE(f.unit->isGeometryAffine());
    EXPECT_EQ(f.unit->affineTransform(), plat::AffineTransform {});
    f.geometry->setSize({ 10, 20 });
    EXPECT_EQ(f.geometry->size(), (plat::Size { 10, 20 }));
    // The bounding rect is in the object's own coordinates: it starts at (0, 0) and ignores the
    // transform.
    EXPECT_EQ(f.geometry->boundingRect(), (plat::Rect { 0, 0, 10, 20 }));

    // Without a size there is no geometry to serve.
    auto unitOnly = plat::make<KXGeometryNodeUnit>();
    EXPECT_FALSE(KXMutableGeometryAttributesImplementation::quorImplementationWithNodeUnit(
        KXNode::node<NodeTestVisual>().get(), unitOnly.get()));
}

TEST_F(GeometryUnitTest, AffineChangesAnnounceOnlyWhatMovedBeyondTheTolerance)
{
    struct Case {
        const char* what;
        plat::AffineTransform to;
        bool flipped;
        std::vector<std::string> announced; // empty: nothing stored, announced or registered
    };
    // Several attributes can follow from one number. The shear makes the y axis (1, 1): its
    // length, the height scale, grows to √2, while the part at right angles to the x axis, the
    // vertical scale, stays 1 and is not announced. Without the flag, { -1, 0, 0, 1 } has its x
    // axis pointing left, so it counts as a half turn plus a vertical flip and not as a horizontal
    // flip.
    const Case cases[] = {
        { "identity again", {}, false, {} },
        { "move below tolerance", { 1, 0, 0, 1, 0.003, 0 }, false, {} },
        { "scale below tolerance", { 1.00004, 0, 0, 1, 0, 0 }, false, {} },
        { "move by (10, 0)", { 1, 0, 0, 1, 10, 0 }, false, names({ &KXHorizontalOffsetAttribute::protocol() }) },
        { "move by (0, -4)", { 1, 0, 0, 1, 0, -4 }, false, names({ &KXVerticalOffsetAttribute::protocol() }) },
        { "double width", { 2, 0, 0, 1, 0, 0 }, false,
            names({ &KXHorizontalScaleAttribute::protocol(), &KXWidthScaleAttribute::protocol() }) },
        { "double height", { 1, 0, 0, 2, 0, 0 }, false,
            names({ &KXVerticalScaleAttribute::protocol(), &KXHeightScaleAttribute::protocol() }) },
        // The flag alone turns the x axis round: a half turn.
        { "flag only", {}, true,
            names({ &KXHorizontalFlipAttribute::protocol(), &KXVerticalFlipAttribute::protocol(),
                &KXRotationAngleAttribute::protocol() }) },
        { "mirror without flag", { -1, 0, 0, 1, 0, 0 }, false,
            names({ &KXVerticalFlipAttribute::protocol(), &KXRotationAngleAttribute::protocol() }) },
        { "shear", { 1, 0, 1, 1, 0, 0 }, false,
            names({ &KXSkewAngleAttribute::protocol(), &KXHeightScaleAttribute::protocol() }) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new fixture for each case, so each starts at the identity with an empty recorder and
        // nothing to undo.
        GeometryFixture f;
        f.step([&] { f.geometry->setAffineTransformFlippedHorizontally(c.to, c.flipped); });
        EXPECT_EQ(f.announced(), c.announced);
        // A change within the tolerance is dropped, not stored silently: otherwise many small
        // moves could add up to a shift nobody was told of. The undo group opened by `step` stays
        // empty and must not count as something to undo.
        if (c.announced.empty()) {
            EXPECT_TRUE(f.recorder->entries.empty());
            EXPECT_FALSE(f.support->undo->canUndo());
            EXPECT_EQ(f.unit->affineTransform(), plat::AffineTransform {});
        } else {
            // One announcement before and one after, however many attributes changed. The
            // assertion stops the test here because the next lines index both entries.
            ASSERT_EQ(f.recorder->entries.size(), 2u);
            EXPECT_EQ(f.recorder->entries[0].change, KXAttributeWillChange);
            EXPECT_EQ(f.recorder->entries[1].change, KXAttributeDidChange);
            EXPECT_EQ(f.support->undo->undoActionName(), "Transformation");
            // Undo has to bring back the flag together with the matrix; in the "flag only" case
            // the matrix never changed.
            f.support->undo->undo();
            EXPECT_EQ(f.unit->affineTransform(), plat::AffineTransform {});
            EXPECT_FALSE(f.unit->isFlippedHorizontally());
        }
    }
}

TEST_F(GeometryUnitTest, TransformsDecomposeIntoRotationScalesSkewAndFlips)
{
    struct Case {
        const char* what;
        plat::AffineTransform t;
        bool flag;
        float rotation, widthScale, heightScale, verticalScale, skew;
        bool flippedH, flippedV;
    };
    const float quarter = kGeometryUnitPi / 2;
    // The angle is that of the x axis, reversed first if the flag is set, so the same mirror
    // matrix gives π without the flag and 0 with it. A y axis on the wrong side of the x axis then
    // counts as a vertical flip. With no x axis the angle falls back to 0 and the y axis (0, 2)
    // still gives both of its scales as 2.
    const Case cases[] = {
        { "identity", {}, false, 0, 1, 1, 1, 0, false, false },
        { "quarter turn", { 0, 1, -1, 0, 0, 0 }, false, quarter, 1, 1, 1, 0, false, false },
        { "half turn", { -1, 0, 0, -1, 0, 0 }, false, kGeometryUnitPi, 1, 1, 1, 0, false, false },
        { "mirror, no flag", { -1, 0, 0, 1, 0, 0 }, false, kGeometryUnitPi, 1, 1, 1, 0, false, true },
        { "mirror, flag", { -1, 0, 0, 1, 0, 0 }, true, 0, 1, 1, 1, 0, true, false },
        { "upside down mirror", { 1, 0, 0, -1, 0, 0 }, false, 0, 1, 1, 1, 0, false, true },
        { "scaled", { 2, 0, 0, 3, 5, 6 }, false, 0, 2, 3, 3, 0, false, false },
        { "shear 45 degrees", { 1, 0, 1, 1, 0, 0 }, false, 0, 1, std::sqrt(2.0f), 1, kGeometryUnitPi / 4, false,
            false },
        { "no x axis", { 0, 0, 0, 2, 0, 0 }, false, 0, 0, 2, 2, 0, false, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A bare unit is enough, since the decomposition needs neither a node nor a size.
        auto unit = plat::make<KXGeometryNodeUnit>();
        unit->setAffineTransformFlippedHorizontally(c.t, c.flag);
        EXPECT_NEAR(unit->rotationAngle(), c.rotation, 1e-6);
        // Angles lie in [0, 2π), with the upper end excluded, so a full turn has to come out as 0.
        EXPECT_GE(unit->rotationAngle(), 0.0f);
        EXPECT_LT(unit->rotationAngle(), 2 * kGeometryUnitPi);
        EXPECT_NEAR(unit->widthScale(), c.widthScale, 1e-6);
        // Skew is put down to the y axis alone, so the x axis has one scale under two names, and
        // the two must match exactly.
        EXPECT_EQ(unit->horizontalScale(), unit->widthScale());
        EXPECT_NEAR(unit->heightScale(), c.heightScale, 1e-6);
        EXPECT_NEAR(unit->verticalScale(), c.verticalScale, 1e-6);
        EXPECT_NEAR(unit->skewAngle(), c.skew, 1e-6);
        EXPECT_EQ(unit->isFlippedHorizontally(), c.flippedH);
        EXPECT_EQ(unit->isFlippedVertically(), c.flippedV);
    }
    // The quarter turn answers π/2 exactly as a float.
    auto unit = plat::make<KXGeometryNodeUnit>();
    unit->setAffineTransform({ 0, 1, -1, 0, 0, 0 });
    EXPECT_EQ(unit->rotationAngle(), quarter);
    // A skew folded onto the edge of its range stays inside it once narrowed.
    unit->setAffineTransform({ 1, 0, -1e7, 1e-7, 0, 0 });
    // The true angle is only about 1e-14 short of -π/2, less than a float can resolve, so it may
    // round to the limit itself but not past it.
    EXPECT_LE(std::fabs(unit->skewAngle()), quarter);
}

TEST_F(GeometryUnitTest, CornerGeometryAnnouncesAbsoluteAndRelativeChangesApart)
{
    GeometryFixture f;
    // Size and transform are separate undo steps that stay below the corner edits; the undo calls
    // at the end must stop before reaching them.
    f.step([&] { f.geometry->setSize({ 40, 30 }); });
    f.step([&] { f.geometry->setAffineTransform({ 1, 0, 0, 1, 3, 4 }); });
    f.recorder->clear();

    // Affine to corner form: everything changes.
    f.step([&] { f.geometry->setCornerPositions(kQuad); });
    EXPECT_EQ(f.announced(), allThirteen());
    EXPECT_FALSE(f.geometry->isGeometryAffine());
    EXPECT_FALSE(f.geometry->isFlippedHorizontally());
    EXPECT_EQ(f.geometry->cornerPositions(), kQuad);
    // From the smallest x and y, 8 and 10, to the largest, 50 and 40.
    EXPECT_EQ(f.geometry->frameBoundingRect(), (plat::Rect { 8, 10, 42, 30 }));

    // A rigid move changes only the absolute positions; within 1/256 nothing happens.
    KXCornerPositions moved = kQuad;
    // The same shift for each corner leaves their distances to each other alone, so the relative
    // positions do not change.
    for (plat::Point& p : moved) p = { p.x + 5, p.y + 5 };
    f.recorder->clear();
    f.step([&] { f.geometry->setCornerPositions(moved); });
    EXPECT_EQ(f.announced(), names({ &KXAbsoluteCornerPositionsAttribute::protocol() }));
    KXCornerPositions nudged = moved;
    // 0.003 is below 1/256, about 0.0039.
    nudged[2].x += 0.003;
    f.recorder->clear();
    // No `step` is needed, because a change within the tolerance registers no undo.
    f.geometry->setCornerPositions(nudged);
    EXPECT_TRUE(f.recorder->entries.empty());

    // One corner: both corner attributes.
    f.step([&] { f.geometry->setPositionForCornerAtIndex({ 0, 0 }, 1); });
    // The recorder was still empty after the ignored nudge, so the front entry belongs to this
    // edit. One corner moving alone also changes where it lies relative to the others.
    EXPECT_EQ(f.announced(),
        names({ &KXRelativeCornerPositionsAttribute::protocol(), &KXAbsoluteCornerPositionsAttribute::protocol() }));
    EXPECT_EQ(f.geometry->cornerPositions()[1], (plat::Point { 0, 0 }));
    // Valid indices are 0 to 3; any stored change would have to run inside `step`.
    f.geometry->setPositionForCornerAtIndex({ 1, 1 }, 4); // no such corner
    EXPECT_EQ(f.geometry->cornerPositions()[1], (plat::Point { 0, 0 }));

    // Back to a transform: all thirteen, and undo restores the corners, then the transform.
    f.recorder->clear();
    f.step([&] { f.geometry->setAffineTransform({ 2, 0, 0, 2, 0, 0 }); });
    EXPECT_EQ(f.announced(), allThirteen());
    EXPECT_EQ(f.support->undo->undoActionName(), "Transformation");
    f.support->undo->undo();
    EXPECT_FALSE(f.geometry->isGeometryAffine());
    EXPECT_EQ(f.geometry->cornerPositions()[1], (plat::Point { 0, 0 }));
    // Three more steps lead back to the transform: the single corner, the rigid move and the
    // switch to kQuad. The nudge and the bad index registered nothing, or this count would be off.
    f.support->undo->undo();
    f.support->undo->undo();
    f.support->undo->undo();
    EXPECT_TRUE(f.geometry->isGeometryAffine());
    EXPECT_EQ(f.geometry->affineTransform(), (plat::AffineTransform { 1, 0, 0, 1, 3, 4 }));
}

TEST_F(GeometryUnitTest, MovingACornerOfAffineGeometryTurnsItIntoCornerForm)
{
    GeometryFixture f(false);
    f.geometry->setSize({ 10, 20 });
    f.geometry->setAffineTransform({ 1, 0, 0, 1, 100, 50 });
    f.geometry->setPositionForCornerAtIndex({ 115, 75 }, 2);
    EXPECT_FALSE(f.geometry->isGeometryAffine());
    // The other three corners come from the transform in force before the edit: a 10 by 20 object
    // at (100, 50) has them at (100, 50), (110, 50) and (100, 70). Only index 2 moves, from (110,
    // 70).
    const KXCornerPositions expected { { { 100, 50 }, { 110, 50 }, { 115, 75 }, { 100, 70 } } };
    EXPECT_EQ(f.geometry->cornerPositions(), expected);
}

TEST_F(GeometryUnitTest, CornerFormForgetsTheFlipAndIgnoresItsOwnCornersHandedBack)
{
    GeometryFixture f(false);
    f.geometry->setSize({ 10, 20 });
    f.geometry->setAffineTransformFlippedHorizontally({ 1, 0, 0, 1, 5, 5 }, true);
    ASSERT_TRUE(f.geometry->isFlippedHorizontally());

    // The unit's own (stale) corner storage given back to affine geometry changes nothing.
    f.unit->setCornerPositions(f.unit->cornerPositions());
    EXPECT_TRUE(f.geometry->isGeometryAffine());

    // Corners, then a transform: the flip of the earlier affine form does not come back.
    f.geometry->setCornerPositions(kQuad);
    EXPECT_FALSE(f.geometry->isFlippedHorizontally());
    // This setter is given no flag, so one left over from before the corners would show up again
    // here.
    f.geometry->setAffineTransform({});
    EXPECT_TRUE(f.geometry->isGeometryAffine());
    EXPECT_FALSE(f.geometry->isFlippedHorizontally());
}

TEST_F(GeometryUnitTest, StoringKeepsTheFormAndCornersWinInAnyKeyOrder)
{
    auto unit = plat::make<KXGeometryNodeUnit>();
    unit->setAffineTransformFlippedHorizontally({ -1, 0, 0, 1, 7, 8 }, true);
    plat::Value affine = extraDictionaryRepresentation(unit.get());
    // Only corner form writes this key, so its absence is what marks stored geometry as affine.
    EXPECT_FALSE(affine.asDictionary().contains("cornerPositionsAsArray"));
    EXPECT_EQ(affine["affineTransformAsArray"],
        plat::Value(plat::Array { plat::Value(-1.0), plat::Value(0.0), plat::Value(0.0), plat::Value(1.0),
            plat::Value(7.0), plat::Value(8.0) }));
    EXPECT_EQ(affine["isFlippedHorizontally"], plat::Value(true));
    auto reloaded = objectWithExtraDictionary<KXGeometryNodeUnit>(affine);
    ASSERT_TRUE(reloaded);
    EXPECT_EQ(reloaded->affineTransform(), (plat::AffineTransform { -1, 0, 0, 1, 7, 8 }));
    EXPECT_TRUE(reloaded->isFlippedHorizontally());

    unit->setCornerPositions(kQuad);
    plat::Value corners = extraDictionaryRepresentation(unit.get());
    // Corner form still writes a transform: the identity moved to (8, 10), the origin of the
    // corners' bounding rect and not corner 0, which is at (10, 10).
    EXPECT_EQ(corners["affineTransformAsArray"],
        plat::Value(plat::Array { plat::Value(1.0), plat::Value(0.0), plat::Value(0.0), plat::Value(1.0),
            plat::Value(8.0), plat::Value(10.0) }));
    // The unit was flipped before it got corners; the old flag must not reach the stored form.
    EXPECT_EQ(corners["isFlippedHorizontally"], plat::Value(false));
    // Four corners with an x and a y each.
    ASSERT_EQ(corners["cornerPositionsAsArray"].asArray().size(), 8u);

    // Whatever order loading takes the keys in, the stored corners win.
    const char* orders[][3] = {
        { "affineTransformAsArray", "isFlippedHorizontally", "cornerPositionsAsArray" },
        { "cornerPositionsAsArray", "affineTransformAsArray", "isFlippedHorizontally" },
        { "isFlippedHorizontally", "cornerPositionsAsArray", "affineTransformAsArray" },
    };
    // The corners come last, first and in the middle, so a transform or flag arriving after them
    // must not switch the form back.
    for (auto& order : orders) {
        // A new unit for each order, or corners from an earlier round would hide a failure. The
        // key list is asked for before the first value is set and its result is dropped, so that
        // call matters only for what it does to the unit.
        auto loaded = plat::make<KXGeometryNodeUnit>();
        (void)loaded->keysForExtraLoadingWithCodingContext(nullptr);
        for (const char* key : order) setExtraValueForKey(loaded.get(), corners[key], key);
        EXPECT_FALSE(loaded->isGeometryAffine()) << order[0];
        EXPECT_EQ(loaded->cornerPositions(), kQuad) << order[0];
    }
    auto viaCoding = objectWithExtraDictionary<KXGeometryNodeUnit>(corners);
    ASSERT_TRUE(viaCoding);
    EXPECT_EQ(viaCoding->cornerPositions(), kQuad);

    // A copy is a new unit in the same form.
    auto copy = plat::staticCast<KXGeometryNodeUnit>(unit->copyObject());
    EXPECT_FALSE(copy->isGeometryAffine());
    EXPECT_EQ(copy->cornerPositions(), kQuad);
    // The copy has to be told apart from its source, so it gets an identifier of its own.
    EXPECT_NE(copy->UID()->stringValue(), unit->UID()->stringValue());
}

TEST_F(GeometryUnitTest, BadNumbersAreNeverStored)
{
    const double nan = std::nan(""), inf = INFINITY;
    GeometryFixture f;
    f.step([&] { f.geometry->setSize({ 10, 10 }); });
    f.step([&] { f.geometry->setAffineTransform({ 1, 0, 0, 1, nan, 0 }); });
    f.step([&] { f.geometry->setAffineTransform({ inf, 0, 0, 1, 0, 0 }); });
    // Finite as a double, but above the largest float of about 3.4e38, so it would turn infinite
    // once narrowed.
    f.step([&] { f.geometry->setAffineTransform({ 1e39, 0, 0, 1, 0, 0 }); }); // beyond float
    // One bad coordinate rejects all four corners, and the form stays affine.
    f.step([&] { f.geometry->setCornerPositions({ { { 0, 0 }, { nan, 0 }, { 1, 1 }, { 0, 1 } } }); });
    f.step([&] { f.geometry->setSizeAboutRelativePoint({ 20, 20 }, { nan, 0.5 }); });
    EXPECT_TRUE(f.recorder->entries.empty());
    EXPECT_TRUE(f.geometry->isGeometryAffine());
    EXPECT_EQ(f.geometry->affineTransform(), plat::AffineTransform {});

    auto unit = plat::make<KXGeometryNodeUnit>();
    // Loading goes through these array setters, so they have to turn down bad input as a whole as
    // well: the valid entries around the NaN are not taken over.
    unit->setAffineTransformAsArray(
        { plat::Value(1.0), plat::Value(nan), plat::Value(0.0), plat::Value(1.0), plat::Value(0.0), plat::Value(0.0) });
    unit->setAffineTransformAsArray({ plat::Value(2.0) }); // too short
    unit->setCornerPositionsAsArray({ plat::Value("x"), plat::Value(1.0) });
    EXPECT_TRUE(unit->isGeometryAffine());
    EXPECT_EQ(unit->affineTransform(), plat::AffineTransform {});

    // A degenerate transform is a geometry like any other: it decomposes without dividing by 0.
    unit->setAffineTransform({ 0, 0, 0, 0, 0, 0 });
    EXPECT_EQ(unit->widthScale(), 0.0f);
    EXPECT_EQ(unit->verticalScale(), 0.0f);
    EXPECT_EQ(unit->skewAngle(), 0.0f);
}

TEST_F(GeometryUnitTest, ResizingAboutTheCentreKeepsItInPlaceUnderAnyRotation)
{
    // 30 and 135 degrees matter most: there the offset correction needs both sine and cosine,
    // while at the other angles one of them is practically 0.
    for (float degrees : { 0.0f, 30.0f, 90.0f, 135.0f, 270.0f }) {
        SCOPED_TRACE(degrees);
        GeometryFixture f(false);
        f.geometry->setSize({ 40, 20 });
        const float r = degrees * kGeometryUnitPi / 180;
        f.geometry->setAffineTransform({ std::cos(r), std::sin(r), -std::sin(r), std::cos(r), 100, 60 });
        // The box around a rotated rectangle is symmetric about the rectangle's centre, so the
        // middle of the box is the object's centre at any angle.
        auto centre = [&] {
            plat::Rect box = f.geometry->frameBoundingRect();
            return plat::Point { box.origin.x + box.size.width / 2, box.origin.y + box.size.height / 2 };
        };
        const plat::Point before = centre();
        // The centre in object coordinates goes from (20, 10) to (5, 25), so the offset has to
        // make up for it: at 0 degrees it goes from (100, 60) to (115, 45).
        f.geometry->setSizeAboutRelativePoint({ 10, 50 }, { 0.5, 0.5 });
        EXPECT_EQ(f.geometry->size(), (plat::Size { 10, 50 }));
        EXPECT_NEAR(centre().x, before.x, 1e-3);
        EXPECT_NEAR(centre().y, before.y, 1e-3);
    }
    // The corner at the relative point (0, 0) stays where it is.
    GeometryFixture f(false);
    f.geometry->setSize({ 40, 20 });
    f.geometry->setAffineTransform({ 0, 1, -1, 0, 100, 60 });
    f.geometry->setSizeAboutRelativePoint({ 4, 4 }, { 0, 0 });
    // Corner 0 is the image of (0, 0), which is the offset itself, so this edit must leave the
    // offset alone.
    EXPECT_EQ(f.geometry->cornerPositions()[0], (plat::Point { 100, 60 }));
}

TEST_F(GeometryUnitTest, FrameMeasures)
{
    GeometryFixture f(false);
    f.geometry->setSize({ 10, 20 });
    f.geometry->setAffineTransform({ 0, 1, -1, 0, 0, 0 });
    // The quarter turn takes (x, y) to (-y, x): the height of 20 now spans x from -20 to 0 and the
    // width of 10 spans y.
    EXPECT_EQ(f.geometry->frameBoundingRect(), (plat::Rect { -20, 0, 20, 10 }));
    f.geometry->setAffineTransform({ 2, 0, 0, 3, 0, 0 });
    // The size times the scale of each axis: 10 * 2 and 20 * 3.
    EXPECT_EQ(f.geometry->affineFrameSize(), (plat::Size { 20, 60 }));
    EXPECT_EQ(f.geometry->baseScale(), (plat::Size { 2, 3 }));
    EXPECT_EQ(f.geometry->offset(), (plat::Size { 0, 0 }));
}
