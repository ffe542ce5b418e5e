// Shadows of card objects: near-equal values are no change, distance and angle keep each other,
// undo restores the exact offset, opacity is the colour's alpha, style copying carries the
// shadow.
#include "FolderFixture.h"
#include "NodeTestDoubles.h"
#include "deckcore/document/KXDocument.h"
#include "deckcore/model/KXShadowedObject.h"
#include "deckcore/node/KXNodePackage.h"
#include "tests/support/RunProgram.h"

#include <cmath>
#include <functional>
#include <numbers>

namespace {

// One shadowed object attached to a document with recording undo. Start values are set directly on
// the shadow, and the setter under test then runs inside act, which tells whether it left an undo
// step.
class ModelShadowedObject : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Groups are opened by act alone, so one call to act makes at most one step.
        document->undoManager()->setGroupsByEvent(false);
        object->setSupport(document.get());
    }
    // Detaches the object while the document still exists.
    void TearDown() override { object->setSupport(nullptr); }
    plat::UndoManager* undo() { return document->undoManager(); }
    // One user action; answers whether it made an undo step.
    bool act(const std::function<void()>& change)
    {
        // Steps from earlier calls are dropped first, so canUndo at the end speaks for this change
        // alone. A setter that finds nothing to change must leave the group without a step.
        undo()->removeAllActions();
        undo()->beginUndoGrouping();
        change();
        undo()->endUndoGrouping();
        return undo()->canUndo();
    }

    // As the first member it is destroyed last, after the object and the document.
    plat::AutoreleasePool pool;
    plat::Ref<KXDocument> document = plat::make<KXDocument>();
    plat::Ref<KXShadowedObject> object = KXUserObject::defaultObject<KXShadowedObject>();
};

} // namespace

TEST_F(ModelShadowedObject, NearlyEqualRadiiAndOffsetsAreNoChange)
{
    object->setShadowEnabled(true);
    object->shadow()->setShadowBlurRadius(10);
    // From a radius of 10, a difference of 0.004 is ignored and one of 0.006 is taken, so the
    // limit lies between them.
    EXPECT_FALSE(act([&] { object->setQuorShadowBlurRadius(10.004f); }));
    EXPECT_TRUE(act([&] { object->setQuorShadowBlurRadius(10.006f); }));
    EXPECT_EQ(undo()->undoActionName(), "Change Shadow Radius");
    EXPECT_FLOAT_EQ(object->quorShadowBlurRadius(), 10.006f);
    object->shadow()->setShadowBlurRadius(0);
    // Near zero a tiny radius still counts as no shadow blur at all, and no step is made.
    EXPECT_FALSE(act([&] { object->setQuorShadowBlurRadius(0.0004f); }));

    // Sides 3 and 4 give a distance of exactly 5, the value set next.
    object->shadow()->setShadowOffset({ 3, -4 });
    // The same distance comes back as the same offset: no step.
    EXPECT_FALSE(act([&] { object->setQuorShadowDistance(5); }));
    // Both parts differ by 0.001, which is within the tolerance for offsets too.
    EXPECT_FALSE(act([&] { object->setQuorShadowOffset({ 3.001, -4.001 }); }));
}

TEST_F(ModelShadowedObject, DistanceKeepsTheAngleAndAngleKeepsTheDistance)
{
    object->shadow()->setShadowOffset({ 3, -4 });
    // From distance 5 to 10 both parts double: (3, -4) becomes (6, -8), and the angle stays.
    EXPECT_TRUE(act([&] { object->setQuorShadowDistance(10); }));
    EXPECT_EQ(undo()->undoActionName(), "Change Shadow Offset");
    EXPECT_NEAR(object->quorHorizontalShadowOffset(), 6, 1e-4);
    EXPECT_NEAR(object->quorVerticalShadowOffset(), -8, 1e-4);

    object->shadow()->setShadowOffset({ 3, -4 });
    // Kept for an exact comparison. Undo must put back the stored offset itself; working it out
    // again from angle and distance could differ in the last digits, which is why the checks after
    // undo use EQ and not NEAR.
    const plat::Size before = object->quorShadowOffset();
    // At a quarter turn the whole distance of 5 goes into the height, with a minus sign: width 5 x
    // cos = 0, height -5 x sin = -5.
    EXPECT_TRUE(act([&] { object->setQuorShadowAngle(float(std::numbers::pi / 2)); }));
    EXPECT_NEAR(object->quorHorizontalShadowOffset(), 0, 1e-4);
    EXPECT_NEAR(object->quorVerticalShadowOffset(), -5, 1e-4);
    undo()->undo();
    EXPECT_EQ(object->quorShadowOffset().width, before.width);
    EXPECT_EQ(object->quorShadowOffset().height, before.height);

    object->shadow()->setShadowOffset({ 1, -1 });
    // A negative height gives a positive angle: (1, -1) reads as +45 degrees and (1, 1) as -45.
    EXPECT_NEAR(object->quorShadowAngle(), std::numbers::pi / 4, 1e-6);
    object->shadow()->setShadowOffset({ 1, 1 });
    EXPECT_NEAR(object->quorShadowAngle(), -std::numbers::pi / 4, 1e-6);
}

TEST_F(ModelShadowedObject, OpacityIsTheAlphaOfTheColourAndTheSwitchIsNamedByItsDirection)
{
    object->shadow()->setShadowColor(plat::Color::createDeviceGray(0, 0.2));
    EXPECT_TRUE(act([&] { object->setQuorShadowOpacity(0.5f); }));
    EXPECT_EQ(undo()->undoActionName(), "Change Shadow Opacity");
    EXPECT_FLOAT_EQ(object->quorShadowOpacity(), 0.5f);
    // Component 0 is the grey level. It must stay 0, since opacity replaces just the alpha of the
    // colour.
    EXPECT_DOUBLE_EQ(object->shadow()->shadowColor()->components()[0], 0);
    undo()->undo();
    EXPECT_FLOAT_EQ(object->quorShadowOpacity(), 0.2f);

    EXPECT_TRUE(act([&] { object->setQuorShadowEnabled(true); }));
    // The name follows the new value of the switch, so on and off give different undo titles.
    EXPECT_EQ(undo()->undoActionName(), "Enable Shadow");
    EXPECT_TRUE(act([&] { object->setQuorShadowEnabled(false); }));
    EXPECT_EQ(undo()->undoActionName(), "Disable Shadow");
    // The shadow is already off, so repeating the value leaves no step.
    EXPECT_FALSE(act([&] { object->setQuorShadowEnabled(false); }));
}

TEST_F(ModelShadowedObject, PastingAStyleSetsTheShadowAndAnnouncesIt)
{
    auto source = KXUserObject::defaultObject<KXShadowedObject>();
    source->setShadowEnabled(true);
    source->shadow()->setShadowOffset({ 7, -7 });
    source->shadow()->setShadowBlurRadius(4);
    plat::Value style = source->objectStyleDictionaryRepresentation();
    ASSERT_TRUE(style["shadow"].isDictionary());

    auto recorder = plat::make<NodeTestRecorder>();
    // The observer asks for the general shadow attribute, yet the change of the enabled switch
    // must reach it as well, as the last two searches check.
    object->addObserverSelectorOfChangesOfAttributeWithPriority(
        recorder.get(), NodeTestRecorder::selector(), KXAttributeDidChange, &KXShadowAttribute::protocol(), 0);
    EXPECT_TRUE(object->canLoadStyleFromDictionary(style.asDictionary()));
    // The whole style is one step: a single undo below switches the shadow off again.
    EXPECT_TRUE(act([&] { object->loadObjectStyleDictionaryRepresentation(style); }));
    EXPECT_EQ(undo()->undoActionName(), "Paste Style");
    EXPECT_TRUE(object->isQuorShadowEnabled());
    EXPECT_FLOAT_EQ(object->quorShadowBlurRadius(), 4);
    // The names may be spread over several announcements, so they are gathered into one list, and
    // their order is not tested.
    std::vector<std::string> announced;
    for (const auto& entry : recorder->entries)
        announced.insert(announced.end(), entry.attributes.begin(), entry.attributes.end());
    EXPECT_NE(std::find(announced.begin(), announced.end(), "KXShadowAttribute"), announced.end());
    EXPECT_NE(std::find(announced.begin(), announced.end(), "KXShadowEnabledAttribute"), announced.end());
    // The object's identity and name stay.
    EXPECT_FALSE(object->quorUID()->isEqual(source->quorUID()));
    undo()->undo();
    EXPECT_FALSE(object->isQuorShadowEnabled());
    // The recorder belongs to this test and the object to the fixture, so the registration is
    // ended while both still exist.
    object->removeAttributeObserver(recorder.get());
}

TEST_F(ModelShadowedObject, TheShadowTravelsWithTheStoredObject)
{
    object->setShadowEnabled(true);
    object->shadow()->setShadowOffset({ 2, -3 });
    // Builds a second object from the dictionary alone, so what is checked below must have come
    // through the stored form.
    plat::Ref<KXNode> read
        = KXNode::nodeWithDictionary(KXShadowedObject::classObject(), object->fullDictionaryRepresentation());
    auto* again = plat::objectCast<KXShadowedObject>(read.get());
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->isQuorShadowEnabled());
    EXPECT_FLOAT_EQ(again->quorVerticalShadowOffset(), -3);
    EXPECT_EQ(again->basename(), "Object");
    EXPECT_EQ(KXShadowedObject::shadowRectForWithOffsetAndBlurRadiusIsFlipped({ { 1, 1 }, { 2, 2 } }, { 3, 4 }, 5, true)
                  .origin.y,
        -3);
}

TEST_F(ModelShadowedObject, ANewObjectTakesTheShippedShadowSwitchedOff)
{
    // The fixture has set no shadow value, so these are the values a default object starts with.
    // Radius, opacity and offset are present even while the switch is off.
    EXPECT_FALSE(object->isQuorShadowEnabled());
    EXPECT_FLOAT_EQ(object->quorShadowBlurRadius(), 4);
    EXPECT_FLOAT_EQ(object->quorShadowOpacity(), 0.5f);
    EXPECT_FLOAT_EQ(object->quorHorizontalShadowOffset(), 3);
    EXPECT_EQ(object->quorName(), "Object");
}

namespace {

// A card of the test: the folder its objects are stored in.
class ModelTestCardFolder : public KXUserObject {
    QUOR_OBJECT(ModelTestCardFolder, KXUserObject)
public:
    // These names shape the package on disk: the card's own folder takes its extension, and the
    // parent chooses the extension for its children.
    std::string basename() const override { return "Card"; }
    std::string wrapperExtension() const override { return "kxcard"; }
    std::string childWrapperExtension() const override { return "kxobject"; }
};

} // namespace

// The factory is what lets the package reader make an instance when it is handed the class object.
QUOR_DEFINE_CLASS(ModelTestCardFolder, "ModelTestCardFolder",
    [](plat::Class& c) { c.setFactory([]() -> plat::Object* { return new ModelTestCardFolder(); }); })

TEST_F(ModelShadowedObject, ObjectsSavedInAPackageOpenAsTheyWereAndPythonReadsTheirFiles)
{
    auto card = KXUserObject::defaultObject<ModelTestCardFolder>();
    // The objects differ on purpose: the middle one has its shadow off, the offset width is the
    // index, and the last has a comment with a line break, so a mix-up or a lost field shows in
    // the comparison.
    for (int i = 0; i < 3; ++i) {
        auto shadowed = KXUserObject::defaultObject<KXShadowedObject>();
        shadowed->setQuorName("Ball " + std::to_string(i));
        shadowed->setShadowEnabled(i != 1);
        shadowed->shadow()->setShadowOffset({ double(i), -2.5 });
        shadowed->setComments(i == 2 ? "line one\nline two" : "");
        card->addChild(shadowed.get());
    }
    folder_fixture::TemporaryFolder folder;
    // An empty path means the folder could not be made.
    ASSERT_FALSE(folder.path.empty());
    const std::string path = folder / "Card.kxcard";
    plat::Error error;
    ASSERT_TRUE(KXNodePackage::saveRootNodeToPath(card.get(), path, &error)) << error.description();
    plat::Ref<KXNode> opened
        = KXNodePackage::openRootNodeAtPath(ModelTestCardFolder::classObject(), path, nullptr, &error);
    ASSERT_TRUE(opened) << error.description();
    // The loop below indexes three children, so the count has to hold first.
    ASSERT_EQ(opened->quorCount(), 3u);
    EXPECT_TRUE(opened->isQuorEqual(card.get()));
    for (size_t i = 0; i < 3; ++i) {
        auto* before = plat::objectCast<KXShadowedObject>(card->quorChildAtIndex(i));
        auto* after = plat::objectCast<KXShadowedObject>(opened->quorChildAtIndex(i));
        ASSERT_TRUE(after);
        // Opening a package keeps the UIDs, unlike inserting cards into a stack, which renews
        // them.
        EXPECT_TRUE(after->quorUID()->isEqual(before->quorUID()));
        EXPECT_EQ(after->quorName(), before->quorName());
        EXPECT_EQ(after->quorComments(), before->quorComments());
        EXPECT_EQ(after->isQuorShadowEnabled(), before->isQuorShadowEnabled());
        EXPECT_EQ(after->quorShadowOffset().width, before->quorShadowOffset().width);
    }
    EXPECT_TRUE(KXNodePackage::readingProblemsInTree(opened.get()).empty());

    // The skip comes after the package checks, so those run on a machine without Python too.
    if (std::string_view(QUOR_PYTHON).empty()) GTEST_SKIP() << "no Python";
    // Walks the package recursively, loads each file as a property list and prints the number of
    // files and the names found in them.
    std::optional<std::string> printed = testsupport::runPython({ "-c",
        "import plistlib,pathlib,sys\n"
        "files=sorted(p for p in pathlib.Path(sys.argv[1]).rglob('*') if p.is_file())\n"
        "names=[plistlib.load(open(p,'rb')).get('localNodeData',{}).get('name') for p in files]\n"
        "print(len(files), sorted(n for n in names if n))",
        path });
    ASSERT_TRUE(printed) << "Python could not read the files";
    // Four files, one for each node: the three balls and the card. The card was given no name and
    // so has the default "Object", although its basename is "Card".
    EXPECT_EQ(*printed, "4 ['Ball 0', 'Ball 1', 'Ball 2', 'Object']\n");
}
