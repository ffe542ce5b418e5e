// Object names: which texts are acceptable and how they are corrected, the candidates of the two
// unique-naming strategies, the generator's search, and the names scripts use.
#include "deckcore/model/KXJavaScriptNamingStrategy.h"
#include "deckcore/model/KXUserObject.h"
#include "deckcore/model/KXUserObjectNamingStrategy.h"
#include "deckcore/node/KXUniqueDisplayNamingStrategy.h"
#include "deckcore/node/KXUniqueNameGenerator.h"
#include "deckcore/node/KXUniqueNamingStrategy.h"
#include "platform/runtime/AutoreleasePool.h"

#include <gtest/gtest.h>
#include <regex>

namespace {

// The display strategy's candidates, asked for step by step: the generator must find the same
// names as through the series it uses for the real strategy.
class StepByStepDisplayNaming : public plat::Object, public KXUniqueNaming {
    QUOR_OBJECT(StepByStepDisplayNaming, plat::Object)
public:
    std::string uniqueNameStepUniqueSeparator(
        const std::string& name, uint32_t step, const std::string& separator) const override
    {
        // Counts the questions so that a test can prove that the strategy was not asked. The
        // answer itself comes from the shared display strategy, so this class can only differ from
        // it in how the generator searches.
        ++steps;
        return KXUniqueDisplayNamingStrategy::defaultNamingStrategy()->uniqueNameStepUniqueSeparator(
            name, step, separator);
    }
    // Mutable because the method that counts is const in KXUniqueNaming.
    mutable int steps = 0;
};

// Gives a generator whose taken names are a fixed list instead of a node's children.
plat::Ref<KXUniqueNameGenerator> generatorOver(const std::vector<std::string>& names, const std::string& separator)
{
    auto generator = plat::make<KXUniqueNameGenerator>();
    // The list is captured by copy: the generator keeps the visitor and runs it in later searches,
    // when the caller's vector may be gone.
    generator->initWithNamedItems([names](const KXUniqueNameGenerator::NameVisitor& visit) {
        // The names belong to no item, hence the null. Searches that omit an item need real nodes,
        // as in ObjectsSharingNodeDataNeverClash.
        for (const std::string& name : names) visit(nullptr, name);
    });
    generator->setUniqueSeparator(separator);
    return generator;
}

} // namespace

QUOR_DEFINE_CLASS(
    StepByStepDisplayNaming, "StepByStepDisplayNaming", [](plat::Class& c) { c.adopt(KXUniqueNaming::protocol()); })

TEST(ModelNaming, NamesAreCutAtTheFirstLineBreakAndTo32Units)
{
    // Lengths just below, at and above the limit. a31 followed by U+1F600 makes 31 + 2 = 33 UTF-16
    // units; a cut at 32 would keep half of the surrogate pair, so the expected name ends after
    // 31.
    const std::string a31(31, 'a'), a32(32, 'a'), a33(33, 'a');
    std::string e32;
    for (int i = 0; i < 32; ++i) e32 += "\u00e9"; // 32 units, 64 bytes
    const struct {
        const char* what;
        std::string name;
        bool acceptable;
        std::string corrected;
    } cases[] = {
        { "plain", "Ball", true, "Ball" },
        { "empty", "", true, "" },
        { "32 units", a32, true, a32 },
        { "33 units", a33, false, a32 },
        { "units, not bytes", e32, true, e32 },
        { "line feed", "Hello\nWorld", false, "Hello" },
        { "only a break", "\n", false, "" },
        { "carriage return", "ab\rc", false, "ab" },
        { "vertical tab", "ab\vc", false, "ab" },
        { "form feed", "ab\fc", false, "ab" },
        { "next line", "ab\u0085c", false, "ab" },
        { "line separator", "ab\u2028c", false, "ab" },
        { "paragraph separator", "ab\u2029c", false, "ab" },
        { "a tab is kept", "a\tb", true, "a\tb" },
        { "a break after 32 units", a32 + "bbb\nc", false, a32 },
        { "no half of a pair", a31 + "\U0001F600", false, a31 },
    };
    auto* strategy = KXUserObjectNamingStrategy::defaultNamingStrategy();
    for (const auto& c : cases) {
        // Filled beforehand to show that the corrected name is written for acceptable names too:
        // "Ball" must come back as "Ball", not as "untouched".
        std::string corrected = "untouched";
        EXPECT_EQ(strategy->isAcceptableObjectNameCorrectName(c.name, &corrected), c.acceptable) << c.what;
        EXPECT_EQ(corrected, c.corrected) << c.what;
        EXPECT_EQ(strategy->acceptableObjectName(c.name), c.corrected) << c.what;
    }
}

TEST(ModelNaming, StrategiesProposeTheirCandidates)
{
    // The unique strategy puts step + 1 straight after the name and needs the separator only after
    // a digit: "Shape" gives "Shape2", "Shape1" gives "Shape1_2", since "Shape12" would read as
    // another number.
    auto* unique = KXUniqueNamingStrategy::defaultNamingStrategy();
    // The display strategy looks at the part after the last separator. A number such as 5 is
    // counted on ("Card 5", step 2: 5 + 2 = 7), though 1 is not. Another word gets the step itself
    // ("My card 1"), and a name of one part gets step + 1 ("Card 2").
    auto* display = KXUniqueDisplayNamingStrategy::defaultNamingStrategy();
    const struct {
        KXUniqueNaming* strategy;
        const char* separator;
        const char* name;
        uint32_t step;
        const char* candidate;
    } cases[] = {
        { unique, "_", "Shape", 1, "Shape2" }, { unique, "_", "Shape", 2, "Shape3" },
        { unique, "_", "Shape1", 1, "Shape1_2" }, { unique, "_", "Shape1", 2, "Shape1_3" },
        { display, " ", "Card", 1, "Card 2" }, { display, " ", "Card", 2, "Card 3" },
        { display, " ", "Card 5", 1, "Card 6" }, { display, " ", "Card 5", 2, "Card 7" },
        { display, " ", "Card 1", 1, "Card 1 2" }, { display, " ", "My card", 1, "My card 1" },
        { display, " ", "My card", 2, "My card 2" }, { display, "_", "Card_5", 1, "Card_6" },
        { display, " ", "Card  7", 1, "Card  8" }, // two blanks: the last part is "7"
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.strategy->uniqueNameStepUniqueSeparator(c.name, c.step, c.separator), c.candidate)
            << c.name << " " << c.step;
}

TEST(ModelNaming, TheGeneratorFindsTheFirstFreeCandidateAsAskingStepByStepWould)
{
    // The first gap wins, not the number after the highest: with "Card_3" taken, "Card" becomes
    // "Card_2". "-3" is not counted on like a number, so "A -3" gets the step itself, and "A -3
    // -1" is free although "A -3 -2" is taken.
    const struct {
        std::vector<std::string> taken;
        const char* name;
        const char* separator;
        const char* expected;
    } cases[] = {
        { { "Card", "Card 2" }, "Card", " ", "Card 3" },
        { { "Card 5", "Card 6" }, "Card 5", " ", "Card 7" },
        { { "Card 1" }, "Card 1", " ", "Card 1 2" },
        { { "My card", "My card 1" }, "My card", " ", "My card 2" },
        { { "Card", "Card_02" }, "Card", "_", "Card_2" }, // another name than Card_2
        { { "Card", "Card_3" }, "Card", "_", "Card_2" },
        { { "Card" }, "Free", " ", "Free" },
        { { "A -3", "A -3 -2" }, "A -3", " ", "A -3 -1" },
    };
    for (const auto& c : cases) {
        // No strategy is set here, so the generator searches with its default one.
        auto fast = generatorOver(c.taken, c.separator);
        EXPECT_EQ(fast->uniqueName(c.name), c.expected) << c.name;
        // A second generator over the same names, so that nothing from the first search can
        // influence this one.
        auto slow = generatorOver(c.taken, c.separator);
        auto steps = plat::make<StepByStepDisplayNaming>();
        slow->setNamingStrategy(steps.get());
        EXPECT_EQ(slow->uniqueName(c.name), c.expected) << c.name;
    }
    // A free name is answered without asking the strategy; an empty separator is "_".
    auto generator = generatorOver({ "Shape" }, "");
    EXPECT_EQ(generator->uniqueSeparator(), "_");
    auto steps = plat::make<StepByStepDisplayNaming>();
    generator->setNamingStrategy(steps.get());
    EXPECT_EQ(generator->uniqueName("Ball"), "Ball");
    EXPECT_EQ(steps->steps, 0);
    // The strategy can be changed between searches on the same generator. This one ignores the "_"
    // after a letter, hence "Shape2".
    generator->setNamingStrategy(KXUniqueNamingStrategy::defaultNamingStrategy());
    EXPECT_EQ(generator->uniqueName("Shape"), "Shape2");
}

TEST(ModelNaming, ObjectsSharingNodeDataNeverClash)
{
    plat::AutoreleasePool pool;
    auto a = KXUserObject::defaultObject(), copyOfA = KXUserObject::defaultObject(),
         other = KXUserObject::defaultObject();
    // The third object stays outside the tree at first, so that its name cannot clash before it is
    // added.
    auto root = KXNode::nodeWithChildren<KXUserObject>({ a, copyOfA });
    // A copy of a group object on another card uses the same node data.
    copyOfA->setNodeData(a->nodeData());
    // Set through one object and read through the other below: the name lives in the node data
    // they share.
    a->setName("Ball");
    KXUniqueNameGenerator* generator = root->ownUniqueNameGenerator();
    EXPECT_EQ(copyOfA->quorName(), "Ball");
    // With a left out, copyOfA still bears the name "Ball", but it does not count as taken because
    // both have the same node data.
    EXPECT_EQ(generator->uniqueNameOmittingItemIdenticalTo("Ball", a.get()), "Ball");
    EXPECT_EQ(generator->uniqueNameOmittingItemIdenticalTo("Ball", copyOfA.get()), "Ball");
    // An object of its own with the name does clash.
    other->setName("Ball");
    root->addChild(other.get());
    // Now a is omitted and copyOfA shares its data, yet the added child has data of its own.
    // "Ball" is one part, so step 1 proposes 2 after the default separator "_".
    EXPECT_EQ(generator->uniqueNameOmittingItemIdenticalTo("Ball", a.get()), "Ball_2");
}

TEST(ModelNaming, ScriptNamesComeFromTheNameAndTheIdentifier)
{
    plat::AutoreleasePool pool;
    auto object = KXUserObject::defaultObject();
    // A hyphen cannot stand in a JavaScript identifier, so the expected script name has
    // underscores in its place: a UID "12-AB" would give "$_12_AB".
    std::string uid = object->quorUID()->stringValue();
    for (char& c : uid)
        if (c == '-') c = '_';
    EXPECT_EQ(object->quorScriptName(), "$_" + uid);
    auto* script = KXJavaScriptNamingStrategy::defaultNamingStrategy();
    // regex_match must cover the whole text, so the pattern is checked against the complete name,
    // not a part of it.
    EXPECT_TRUE(std::regex_match(object->quorScriptName(), std::regex(script->regularExpressionPatternForUIDName())));
    EXPECT_FALSE(std::regex_match(std::string("$Ball"), std::regex(script->regularExpressionPatternForUIDName())));

    object->setName("Ball");
    EXPECT_EQ(object->quorScriptDisplayName(), "$Ball");
    EXPECT_EQ(script->mechanicNameForObjectName(""), "");
    // The way back removes a leading "$" and leaves a name without one as it is.
    EXPECT_EQ(script->objectNameForMechanicName("$Ball"), "Ball");
    EXPECT_EQ(script->objectNameForMechanicName("Ball"), "Ball");
}
