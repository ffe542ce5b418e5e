// The transparent colour unit: undoable, announced changes; the stored form; the interface a node
// serves with it.
#include "NodeTestDoubles.h"
#include "deckcore/node/KXTransparentColorAttributesImplementation.h"
#include "deckcore/node/KXTransparentColorNodeUnit.h"
#include "deckcore/util/coding/EXKeyValueCoding.h"

#include <cmath>
#include <limits>

namespace {

// Ten bits, 1 + 2 + 4 + … + 512 = 1023. The two unnamed kinds are 256 and 512, which undo and redo
// put around the usual pair.
constexpr uint32_t kEveryKind = 1023; // the eight named kinds and the unit's two unnamed ones

const plat::Protocol& hueAttribute() { return KXTransparentColorHueToleranceAttribute::protocol(); }
const plat::Protocol& colorAttribute() { return KXTransparentColorAttribute::protocol(); }
const plat::Protocol& enabledAttribute() { return KXTransparentColorEnabledAttribute::protocol(); }

// Makes a new object on each call, so a test that passes red() twice checks equality of colours,
// not identity.
plat::Ref<plat::Color> red() { return plat::Color::createSRGB(1, 0, 0); }

// A node in a document (undo grouped by hand) carrying a transparent colour unit, and a recorder
// of every kind of change of the unit's attributes.
class TransparentColorUnitTest : public NodeTestBase {
protected:
    void SetUp() override
    {
        node = KXNode::rootNodeWithChildrenSupport<NodeTestSized>({}, support.get());
        // The unit goes in before the recorder is added, so recordings start empty and hold
        // nothing from the injection.
        node->injectUnitForRole(unit.get(), KXTransparentColorUnitRole);
        const plat::Protocol* watched[] = { &enabledAttribute(), &colorAttribute(), &hueAttribute() };
        // The recorder is registered with the node and not with the unit: the unit's changes are
        // announced in the name of the node that carries it.
        node->addObserverSelectorOfChangesOfAttributesWithPriority(
            recorder.get(), NodeTestRecorder::selector(), kEveryKind, watched, 0);
    }
    void TearDown() override
    {
        // Taken off while the node and the base fixture are both still intact.
        node->removeAttributeObserver(recorder.get());
        NodeTestBase::TearDown();
    }

    // Makes one undo step of whatever change registers, or none if nothing changed. Undoable
    // setters are called through this; the storing setters, whose names end in AsColor, AsBool or
    // AsDouble, are also called without it.
    template <class F> void inGroup(F&& change)
    {
        support->undo->beginUndoGrouping();
        change();
        support->undo->endUndoGrouping();
    }
    std::vector<uint32_t> kinds() const
    {
        std::vector<uint32_t> found;
        for (const auto& e : recorder->entries) found.push_back(e.change);
        return found;
    }

    // Declared before node, so the support object is still there when the node is destroyed.
    plat::Ref<NodeTestSupport> support = plat::make<NodeTestSupport>();
    plat::Ref<KXTransparentColorNodeUnit> unit = plat::make<KXTransparentColorNodeUnit>();
    plat::Ref<KXNode> node;
    plat::Ref<NodeTestRecorder> recorder = plat::make<NodeTestRecorder>();
};

plat::Ref<KXTransparentColorNodeUnit> transparentColorUnitReloaded(const plat::Value& stored)
{
    return objectWithExtraDictionary<KXTransparentColorNodeUnit>(stored);
}

// Takes the keys by value and adds the class name, so a test can spell out just the keys an older
// file would have held.
plat::Value storedUnit(plat::Dictionary keys)
{
    keys.set(EXClassNameKey, plat::Value("KXTransparentColorNodeUnit"));
    return plat::Value(std::move(keys));
}

} // namespace

TEST_F(TransparentColorUnitTest, ANewUnitIsDisabledWithoutColourAndTolerancesOf013)
{
    auto fresh = plat::make<KXTransparentColorNodeUnit>();
    EXPECT_FALSE(fresh->isTransparentColorEnabled());
    EXPECT_EQ(fresh->transparentColor(), nullptr);
    EXPECT_EQ(fresh->hueTolerance(), 0.13);
    EXPECT_EQ(fresh->chromaTolerance(), 0.13);
    EXPECT_EQ(fresh->lightnessTolerance(), 0.13);
    // Stored as a new unit: its UID alone.
    EXPECT_EQ(extraDictionaryRepresentation(fresh.get()).asDictionary().keys(),
        (std::vector<std::string> { "EXClassName", "UID" }));
}

TEST_F(TransparentColorUnitTest, AToleranceChangeIsAnnouncedNamedAndUndoneBetweenTheUnnamedKinds)
{
    inGroup([&] { unit->setHueTolerance(0.4); });
    EXPECT_EQ(kinds(), (std::vector<uint32_t> { KXAttributeWillChange, KXAttributeDidChange }));
    EXPECT_EQ(recorder->entries[0].attributes, names({ &hueAttribute() }));
    EXPECT_EQ(recorder->entries[0].object, node.get());
    EXPECT_EQ(support->undo->undoActionName(), "Change Transparent Color Hue Tolerance");

    // The same value again is no change and no second step.
    inGroup([&] { unit->setHueTolerance(0.4); });
    // Clears the pair from the first change, so that the next check sees only what the undo sends.
    recorder->clear();
    support->undo->undo();
    EXPECT_EQ(unit->hueTolerance(), 0.13);
    // One undo empties the stack, which shows that setting 0.4 a second time registered nothing.
    EXPECT_FALSE(support->undo->canUndo());
    // Undo wraps the usual will and did between 256 and 512, while the direct change above sent
    // only the inner two. An observer can tell an undo from an edit by this.
    EXPECT_EQ(kinds(), (std::vector<uint32_t> { 256, KXAttributeWillChange, KXAttributeDidChange, 512 }));
    for (const auto& e : recorder->entries) EXPECT_EQ(e.attributes, names({ &hueAttribute() }));

    recorder->clear();
    support->undo->redo();
    EXPECT_EQ(unit->hueTolerance(), 0.4);
    EXPECT_EQ(kinds(), (std::vector<uint32_t> { 256, KXAttributeWillChange, KXAttributeDidChange, 512 }));
}

TEST_F(TransparentColorUnitTest, ColourAndFlagAreAnnouncedOnlyWhenTheOtherMakesThemShow)
{
    // A colour on a disabled unit: undoable, not announced.
    inGroup([&] { unit->setTransparentColor(red().get()); });
    EXPECT_TRUE(recorder->entries.empty());
    // Registering undo does not depend on announcing: a change that does not show can still be
    // taken back.
    EXPECT_EQ(support->undo->undoActionName(), "Change Transparent Color");

    // Now that there is a colour, switching the effect on is announced.
    inGroup([&] { unit->setTransparentColorEnabled(true); });
    EXPECT_EQ(kinds(), (std::vector<uint32_t> { KXAttributeWillChange, KXAttributeDidChange }));
    EXPECT_EQ(recorder->entries[0].attributes, names({ &enabledAttribute() }));
    EXPECT_EQ(support->undo->undoActionName(), "Enable/Disable Transparent Color");

    // An equal colour (another object) changes nothing; a new one on the enabled unit shows.
    recorder->clear();
    inGroup([&] { unit->setTransparentColor(red().get()); });
    EXPECT_TRUE(recorder->entries.empty());
    inGroup([&] { unit->setTransparentColor(plat::Color::createSRGB(0, 1, 0).get()); });
    EXPECT_EQ(kinds(), (std::vector<uint32_t> { KXAttributeWillChange, KXAttributeDidChange }));
    EXPECT_EQ(recorder->entries[0].attributes, names({ &colorAttribute() }));

    // The stack holds three steps: red, switching on, green. The equal red in between added none,
    // so this undo goes from green back to red and the next one switches the effect off.
    support->undo->undo();
    EXPECT_TRUE(unit->transparentColor()->isEqual(red().get()));
    support->undo->undo();
    EXPECT_FALSE(unit->isTransparentColorEnabled());
    support->undo->undo();
    EXPECT_EQ(unit->transparentColor(), nullptr);

    // Without a colour, the flag changes silently.
    recorder->clear();
    inGroup([&] { unit->setTransparentColorEnabled(true); });
    EXPECT_TRUE(recorder->entries.empty());
    // The flag is stored even though nothing was announced, so observers cannot be relied on to
    // follow it while there is no colour.
    EXPECT_TRUE(unit->isTransparentColorEnabled());
}

TEST_F(TransparentColorUnitTest, BadTolerancesAreRefusedOrHeldToTheRange)
{
    inGroup([&] {
        // NaN and infinity are refused outright: the old 0.13 stays, and infinity is not cut down
        // to 1.
        unit->setHueTolerance(std::numeric_limits<double>::quiet_NaN());
        unit->setHueTolerance(std::numeric_limits<double>::infinity());
        // The storing setter refuses NaN as well, so a damaged file cannot bring one in.
        unit->setChromaToleranceAsDouble(std::nan(""));
    });
    EXPECT_EQ(unit->hueTolerance(), 0.13);
    EXPECT_EQ(unit->chromaTolerance(), 0.13);
    EXPECT_FALSE(support->undo->canUndo());
    EXPECT_TRUE(recorder->entries.empty());

    inGroup([&] {
        // Finite values outside 0 to 1 are moved to the nearer end: 1.5 becomes 1 and -2 becomes
        // 0.
        unit->setHueTolerance(1.5);
        unit->setLightnessTolerance(-2);
        unit->setToleranceAsDouble(std::nan("")); // the older single key: refused as well
    });
    EXPECT_EQ(unit->hueTolerance(), 1);
    EXPECT_EQ(unit->lightnessTolerance(), 0);
}

TEST_F(TransparentColorUnitTest, TheNodeServesTheAttributesFromTheUnitItHoldsNow)
{
    auto* attributes = plat::query<KXTransparentColorAttributes>(node.get());
    ASSERT_NE(attributes, nullptr);
    // Keeps the object behind the interface alive for the rest of the test, across the exchange of
    // units below.
    plat::Ref<plat::Object> keep(dynamic_cast<plat::Object*>(attributes));
    inGroup([&] {
        attributes->setTransparentColor(red().get());
        attributes->setChromaTolerance(0.3);
    });
    EXPECT_TRUE(unit->transparentColor()->isEqual(red().get()));
    EXPECT_EQ(unit->chromaTolerance(), 0.3);
    EXPECT_EQ(attributes->cachedImage(), nullptr);
    EXPECT_EQ(attributes->attributeObservingController(), node.get());

    auto replacement = plat::make<KXTransparentColorNodeUnit>();
    // The storing setter switches the effect on along with the colour, so the replacement is
    // enabled without a further call.
    replacement->setTransparentColorAsColor(plat::Color::createSRGB(0, 0, 1).get());
    inGroup([&] { node->injectUnitForRole(replacement.get(), KXTransparentColorUnitRole); });
    // The first unit was never enabled, so true can only come from the replacement. The interface
    // has to look the unit up on each call instead of keeping the one it first found.
    EXPECT_TRUE(attributes->isTransparentColorEnabled());
    EXPECT_EQ(attributes->transparentColor(), replacement->transparentColor());
    // The replacement's default; the 0.3 set earlier stays with the first unit.
    EXPECT_EQ(attributes->chromaTolerance(), 0.13);

    // A unit of another class gives null, not an implementation that would fail later.
    EXPECT_EQ(KXTransparentColorAttributesImplementation::quorImplementationWithNodeUnit(
                  node.get(), plat::make<KXSizeNodeUnit>().get()),
        nullptr);
    EXPECT_EQ(unit->attributes()->count(), 5u);
}

// The mend: older versions stored a disabled unit as if it were new, so switching the effect off
// and saving lost the colour and its tolerances.
TEST_F(TransparentColorUnitTest, ADisabledUnitKeepsItsColourAndTolerancesThroughStoring)
{
    struct Case {
        bool enabled;
        bool colour;
    };
    for (Case c : { Case { false, true }, Case { true, true }, Case { true, false }, Case { false, false } }) {
        SCOPED_TRACE(std::to_string(c.enabled) + " " + std::to_string(c.colour));
        auto original = plat::make<KXTransparentColorNodeUnit>();
        // The order matters: setting a colour also switches the flag on, so the wanted flag has to
        // be set after it.
        if (c.colour) original->setTransparentColorAsColor(red().get());
        original->setTransparentColorEnabledAsBool(c.enabled);
        // Three different values, so that two tolerances swapped in storing or loading would show.
        original->setHueToleranceAsDouble(0.25);
        original->setChromaToleranceAsDouble(0.5);
        original->setLightnessToleranceAsDouble(0.75);

        auto back = transparentColorUnitReloaded(extraDictionaryRepresentation(original.get()));
        ASSERT_TRUE(back);
        EXPECT_EQ(back->isTransparentColorEnabled(), c.enabled);
        EXPECT_EQ(back->transparentColor() != nullptr, c.colour);
        // Tolerances are compared only where there is a colour. Without one, this test requires
        // just the flag and the missing colour to survive.
        if (c.colour) {
            EXPECT_TRUE(back->transparentColor()->isEqual(red().get()));
            EXPECT_EQ(back->hueTolerance(), 0.25);
            EXPECT_EQ(back->chromaTolerance(), 0.5);
            EXPECT_EQ(back->lightnessTolerance(), 0.75);
        }
        EXPECT_TRUE(back->isQuorEqual(original.get()) || !c.colour);
    }
}

TEST_F(TransparentColorUnitTest, OlderStoredFormsLoadWhateverTheKeyOrder)
{
    // Only the single tolerance of older files: all three.
    auto single = transparentColorUnitReloaded(storedUnit({ { "toleranceAsDouble", plat::Value(0.2) } }));
    EXPECT_EQ(single->hueTolerance(), 0.2);
    EXPECT_EQ(single->chromaTolerance(), 0.2);
    EXPECT_EQ(single->lightnessTolerance(), 0.2);
    EXPECT_FALSE(single->isTransparentColorEnabled());

    // A separate tolerance wins over the single one (which sorts, and loads, after it).
    auto both = transparentColorUnitReloaded(
        storedUnit({ { "toleranceAsDouble", plat::Value(0.2) }, { "hueToleranceAsDouble", plat::Value(0.6) } }));
    // If the single value were simply set on all three, hue would end at 0.2, because that key
    // loads last. It may fill only the tolerances that had no key of their own, such as chroma
    // here.
    EXPECT_EQ(both->hueTolerance(), 0.6);
    EXPECT_EQ(both->chromaTolerance(), 0.2);

    // A colour without the flag (older files stored it only when enabled) means enabled.
    plat::Value withColour = extraDictionaryRepresentation([] {
        auto u = plat::make<KXTransparentColorNodeUnit>();
        u->setTransparentColorAsColor(red().get());
        return u;
    }()
                                                               .get());
    // Dropping the flag from a freshly written dictionary gives the older form, with a colour and
    // nothing that says whether it is enabled.
    withColour.mutableDictionary().remove("transparentColorEnabledAsBool");
    auto older = transparentColorUnitReloaded(withColour);
    EXPECT_TRUE(older->isTransparentColorEnabled());
    ASSERT_NE(older->transparentColor(), nullptr);

    // Loading again into the same unit starts afresh: the single tolerance applies to all.
    loadExtraDictionaryRepresentation(both.get(), storedUnit({ { "toleranceAsDouble", plat::Value(0.1) } }));
    // The first load read a separate hue value. If the unit still remembered that, the single
    // tolerance would skip hue and leave it at 0.6.
    EXPECT_EQ(both->hueTolerance(), 0.1);
}

TEST_F(TransparentColorUnitTest, TheStoredColourSetterEnablesExactlyForAColour)
{
    unit->setTransparentColorAsColor(red().get());
    EXPECT_TRUE(unit->isTransparentColorEnabled());
    unit->setTransparentColorAsColor(nullptr);
    EXPECT_FALSE(unit->isTransparentColorEnabled());
    // The unit sits in a node with an undo manager and a recorder, yet the storing setter neither
    // announces nor registers anything. Loading a document must not look like an edit.
    EXPECT_TRUE(recorder->entries.empty());
    EXPECT_FALSE(support->undo->canUndo());
}

TEST_F(TransparentColorUnitTest, ACopyIsANewUnitWithTheSameValues)
{
    unit->setTransparentColorAsColor(red().get());
    // Comes after the colour, which would otherwise switch the flag on again.
    unit->setTransparentColorEnabledAsBool(false);
    unit->setLightnessToleranceAsDouble(0.9);
    auto copy = unit->copyObject();
    auto* u = plat::objectCast<KXTransparentColorNodeUnit>(copy.get());
    ASSERT_NE(u, nullptr);
    // The copy needs a UID of its own, or two units in one document would answer to the same one.
    EXPECT_FALSE(u->UID()->isEqual(unit->UID()));
    EXPECT_FALSE(u->isTransparentColorEnabled());
    // The colour object is shared between the two units, not duplicated.
    EXPECT_EQ(u->transparentColor(), unit->transparentColor());
    EXPECT_EQ(u->lightnessTolerance(), 0.9);
    // This comparison ignores the UID, which has just been shown to differ.
    EXPECT_TRUE(u->isQuorEqual(unit.get()));
}

TEST_F(TransparentColorUnitTest, DeviceColoursAreTakenIntoTheDisplaysSpace)
{
    // No display profile: every colour as it is.
    plat::Ref<plat::Color> device = plat::Color::createDeviceRGB(0.2, 0.4, 0.6);
    // Without a provider the very same object comes back, not an equal one.
    EXPECT_EQ(KXTransparentColorNodeUnit::preprocessedColor(device.get()).get(), device.get());

    plat::Ref<plat::ColorSpace> display = plat::ColorSpace::createWithName(plat::ColorSpaceName::AdobeRGB1998);
    ASSERT_TRUE(display);
    // The provider is set on the class and so applies to every unit. The lambda holds its own
    // reference to the colour space and keeps it alive.
    KXTransparentColorNodeUnit::setDisplayColorSpaceProvider([display] { return display; });
    inGroup([&] { unit->setTransparentColor(device.get()); });
    ASSERT_NE(unit->transparentColor(), nullptr);
    // The conversion happens on setting, so the unit holds a colour already tied to the display's
    // space and no longer the device colour it was given.
    EXPECT_TRUE(unit->transparentColor()->colorSpace()->isEqual(display.get()));
    plat::Ref<plat::Color> calibrated = plat::Color::createSRGB(0.2, 0.4, 0.6);
    // Only device colours are converted; one that already has a calibrated space passes through as
    // the same object.
    EXPECT_EQ(KXTransparentColorNodeUnit::preprocessedColor(calibrated.get()).get(), calibrated.get());
    // Takes the provider away again, because it outlives this fixture and would affect device
    // colours in later tests.
    KXTransparentColorNodeUnit::setDisplayColorSpaceProvider({});
}

TEST_F(TransparentColorUnitTest, ADisabledColourSurvivesStoringTheNode)
{
    // The flag is never set, so the unit has a colour while disabled, the state that must not be
    // mistaken for a new unit when the whole node is written.
    inGroup([&] {
        unit->setTransparentColor(red().get());
        unit->setLightnessTolerance(0.6);
    });
    plat::Value stored = node->extraDictionaryRepresentationWithCodingContext(EXCodingContext::defaultCodingContext());
    plat::Ref<KXNode> back = KXNode::nodeWithDictionary(NodeTestSized::classObject(), stored);
    ASSERT_TRUE(back);
    auto* loaded = plat::objectCast<KXTransparentColorNodeUnit>(back->unitForRole(KXTransparentColorUnitRole));
    ASSERT_NE(loaded, nullptr);
    EXPECT_FALSE(loaded->isTransparentColorEnabled());
    ASSERT_NE(loaded->transparentColor(), nullptr);
    EXPECT_TRUE(loaded->transparentColor()->isEqual(red().get()));
    EXPECT_EQ(loaded->lightnessTolerance(), 0.6);
    // The interface is asked for again on the reloaded node, to show that it serves the unit that
    // came out of the stored form.
    auto* attributes = plat::query<KXTransparentColorAttributes>(back.get());
    ASSERT_NE(attributes, nullptr);
    EXPECT_EQ(attributes->lightnessTolerance(), 0.6);
}
