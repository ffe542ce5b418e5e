// The registry of named objects and the effect base: names by category, later registrations
// winning, registrars asked once and held weakly, display names from the "Effects" table, and
// stored values reaching an effect through its class's conversion.
#include "deckcore/model/KXEffect.h"
#include "deckcore/util/objects/KXObjectRegistry.h"
#include "platform/runtime/Class.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace {

using plat::Dictionary;
using plat::Value;

// An object that remembers the name it was made for.
class RegistryTestObject : public KXObject {
    // The class macro pairs with the QUOR_DEFINE_CLASS line below, and plat::objectCast in the
    // tests relies on the class being known to the runtime.
    QUOR_OBJECT(RegistryTestObject, KXObject)
public:
    explicit RegistryTestObject(std::string name, int maker)
        : name(std::move(name))
        , maker(maker)
    {
    }
    // The name the registry passed to the constructor, so a test can see that the lookup name
    // reaches the object being made.
    std::string name;
    // Tells which registration made the object, since two registrations under one name differ in
    // nothing else.
    int maker;
};

// Gives a constructor whose objects all carry `number`. The lambda captures the number by value,
// so the constructor can be called long after this function has returned.
plat::Ref<KXObjectConstructor> maker(int number)
{
    return KXObjectConstructor::withFunction([number](const std::string& name) -> plat::Ref<plat::Object> {
        return plat::make<RegistryTestObject>(name, number);
    });
}

// Builds registration attributes with the names as an array of strings under the one categories
// key. An empty vector still sets the key, to an empty array, whereas `{}` at the call sites
// leaves the key out.
Dictionary inCategories(std::vector<std::string> categories)
{
    plat::Array list;
    for (const std::string& category : categories) list.push_back(Value(category));
    return Dictionary { { KXObjectCategoriesKey, Value(std::move(list)) } };
}

// Takes its argument by value and sorts that copy, so the name checks don't depend on the order in
// which the registry hands names back.
std::vector<std::string> sorted(std::vector<std::string> names)
{
    std::sort(names.begin(), names.end());
    return names;
}

// Registers its names each time it is asked, counting the calls.
class CountingRegistrar : public KXObjectRegistrar {
    QUOR_OBJECT(CountingRegistrar, KXObjectRegistrar)
public:
    CountingRegistrar(KXObjectRegistryStorage* storage, std::vector<std::string> names)
        : storage_(storage)
        , names_(std::move(names))
    {
    }
    // Registers the same names again on each call, which is harmless because a later registration
    // takes the place of the earlier one. The attributes are empty, so these names belong to no
    // category.
    void registerObjects() override
    {
        ++calls;
        for (const std::string& name : names_) KXObjectRegistry::registerObjectName(storage_, name, maker(9).get(), {});
    }
    int calls = 0;

private:
    // Borrowed, not owned: the storage has to outlive the registrar. The test below declares the
    // storage first, so it is destroyed last.
    KXObjectRegistryStorage* storage_;
    std::vector<std::string> names_;
};

// An effect that keeps what `setValueForKey` receives, with a conversion of its own for one key.
class ConvertingEffect : public KXEffect {
    QUOR_OBJECT(ConvertingEffect, KXEffect)
public:
    plat::Value convertedAttribute(const plat::Value& value, const std::string& key) const override
    {
        // The `&&` binds tighter than the `?:`, so both conditions guard the doubling: 1.5 under
        // "doubled" becomes 3.0, while text under that key, or a number under another key, passes
        // unchanged.
        return key == "doubled" && value.isNumber() ? Value(value.asDouble() * 2) : value;
    }
};

} // namespace

QUOR_DEFINE_CLASS(RegistryTestObject, "RegistryTestObject")
QUOR_DEFINE_CLASS(CountingRegistrar, "CountingRegistrar")
QUOR_DEFINE_CLASS(ConvertingEffect, "ConvertingEffect")

TEST(EffectRegistry, NamesByCategoryWithNoneOrAnEmptyListGivingEveryName)
{
    // A storage local to the test keeps its names apart from the process-wide one that KXEffect
    // uses.
    KXObjectRegistryStorage storage;
    KXObjectRegistry::registerObjectName(&storage, "Blur", maker(1).get(), inCategories({ "Filters" }));
    KXObjectRegistry::registerObjectName(&storage, "Tint", maker(1).get(), inCategories({ "Colours", "Filters" }));
    KXObjectRegistry::registerObjectName(&storage, "Plain", maker(1).get(), {});

    const std::vector<std::string> all { "Blur", "Plain", "Tint" };
    const std::vector<std::string> none, empty;
    // A null list and a pointer to an empty one both mean "no filter", so "Plain", which has no
    // category, appears as well.
    EXPECT_EQ(sorted(KXObjectRegistry::objectNamesInCategories(&storage, nullptr)), all);
    EXPECT_EQ(sorted(KXObjectRegistry::objectNamesInCategories(&storage, &empty)), all);
    EXPECT_EQ(sorted(KXObjectRegistry::objectNames(&storage)), all);
    EXPECT_EQ(sorted(KXObjectRegistry::objectNamesInCategory(&storage, "")), all);

    struct Row {
        std::vector<std::string> categories;
        std::vector<std::string> names;
    };
    // One shared category is enough: "Tint" is found through "Colours" although nothing lists
    // "Nothing". "Nothing" alone gives no names, not all of them. Each row needs at least one
    // category, because the failure message reads the front one.
    for (const Row& row : std::vector<Row> { { { "Filters" }, { "Blur", "Tint" } }, { { "Colours" }, { "Tint" } },
             { { "Nothing", "Colours" }, { "Tint" } }, { { "Nothing" }, {} } }) {
        EXPECT_EQ(sorted(KXObjectRegistry::objectNamesInCategories(&storage, &row.categories)), row.names)
            << row.categories.front();
    }
    EXPECT_EQ(sorted(KXObjectRegistry::objectNamesInCategory(&storage, "Filters")),
        (std::vector<std::string> { "Blur", "Tint" }));

    // No storage (the base registry): nothing is registered or found.
    KXObjectRegistry::registerObjectName(nullptr, "Blur", maker(1).get(), {});
    // The calls with a null storage must return quietly, including the registration just above.
    EXPECT_TRUE(KXObjectRegistry::objectNames(nullptr).empty());
    EXPECT_FALSE(KXObjectRegistry::objectWithName(nullptr, "Blur"));
}

TEST(EffectRegistry, ObjectsAreMadeByTheLaterRegistrationAndUnknownNamesGiveNull)
{
    KXObjectRegistryStorage storage;
    KXObjectRegistry::registerObjectName(&storage, "Blur", maker(1).get(), {});
    KXObjectRegistry::registerObjectName(&storage, "Blur", maker(2).get(), {});
    // The cast gives null for an object of another class, so the assertion that follows covers
    // both a missing object and a wrong one before its fields are read.
    auto made = plat::objectCast<RegistryTestObject>(KXObjectRegistry::objectWithName(&storage, "Blur"));
    ASSERT_TRUE(made);
    EXPECT_EQ(made->name, "Blur");
    // The second registration under "Blur" carried 2; a 1 here would mean that the first one had
    // been kept.
    EXPECT_EQ(made->maker, 2);
    EXPECT_FALSE(KXObjectRegistry::objectWithName(&storage, "Sharpen"));
    EXPECT_FALSE(KXObjectRegistry::objectWithName(&storage, ""));

    // An item without a constructor makes nothing.
    KXObjectRegistry::registerObjectName(&storage, "Hollow", nullptr, {});
    // The name is known here, unlike "Sharpen" above, yet the result is the same null, so callers
    // can't tell the two cases apart.
    EXPECT_FALSE(KXObjectRegistry::objectWithName(&storage, "Hollow"));
}

TEST(EffectRegistry, RegistrarsAreAskedBeforeEveryQueryAndHeldWeakly)
{
    KXObjectRegistryStorage storage;
    auto kept = plat::make<CountingRegistrar>(&storage, std::vector<std::string> { "Kept" });
    KXObjectRegistry::registerRegistrar(&storage, kept.get());
    KXObjectRegistry::registerRegistrar(&storage, kept.get()); // once in the set
    {
        // The only strong reference ends with this block. If the registry held its registrars
        // strongly, "Gone" would turn up in the names compared below.
        auto gone = plat::make<CountingRegistrar>(&storage, std::vector<std::string> { "Gone" });
        KXObjectRegistry::registerRegistrar(&storage, gone.get());
    }
    EXPECT_TRUE(storage.registryMap.empty()); // nothing until the first query

    EXPECT_TRUE(KXObjectRegistry::objectWithName(&storage, "Kept"));
    // One call for one query, although the registrar was added twice: a list in place of a set
    // would give 2.
    EXPECT_EQ(kept->calls, 1);
    // Compared without sorting because just one name can be there. The exact match also shows that
    // the dead registrar added nothing.
    EXPECT_EQ(KXObjectRegistry::objectNames(&storage), std::vector<std::string> { "Kept" });
    // Asking for the names is a second query, so the registrar has run again; its answer to the
    // first was not taken as final.
    EXPECT_EQ(kept->calls, 2);
}

TEST(EffectRegistry, ItemsBelongToACategoryTheyListAndToEveryEmptyList)
{
    auto item = KXObjectRegistryItem::itemWithConstructorAttributes(maker(1).get(), inCategories({ "A", "B" }));
    // An empty list asks for nothing in particular and matches even an item that has categories,
    // the same rule as for the name queries.
    EXPECT_TRUE(item->bellowsOneOfCategories({}));
    EXPECT_TRUE(item->bellowsOneOfCategories({ "B" }));
    EXPECT_FALSE(item->bellowsOneOfCategories({ "C" }));

    // Categories that are no list of strings belong nowhere.
    auto odd = KXObjectRegistryItem::itemWithConstructorAttributes(
        maker(1).get(), Dictionary { { KXObjectCategoriesKey, Value("A") } });
    // The attribute is the bare string "A" instead of an array holding it, so even the equal name
    // does not match.
    EXPECT_FALSE(odd->bellowsOneOfCategories({ "A" }));
    EXPECT_TRUE(odd->bellowsOneOfCategories({}));
}

TEST(EffectRegistry, EffectsAreMadeByNameAndNamedFromTheEffectsTable)
{
    // This goes into the storage shared by the whole process, hence the long, unlikely name and
    // the erase further down, which keeps the entry from reaching later tests.
    KXEffect::registerEffect("EffectRegistryTestBlur", [] { return plat::make<KXEffect>(); });
    plat::Ref<KXEffect> made = KXEffect::effectWithName("EffectRegistryTestBlur");
    ASSERT_TRUE(made);
    // The factory returns a plain effect without a name, so the name must have been set by the
    // lookup.
    EXPECT_EQ(made->name(), "EffectRegistryTestBlur");
    // No entry in "Effects": the name itself.
    EXPECT_EQ(made->displayName(), "EffectRegistryTestBlur");
    EXPECT_EQ(KXEffect::localizedNameForEffectName("EffectRegistryTestBlur"), "EffectRegistryTestBlur");
    KXEffect::sharedStorage()->registryMap.erase("EffectRegistryTestBlur");

    EXPECT_FALSE(KXEffect::effectWithName("EffectRegistryTestNothing"));
    EXPECT_FALSE(KXEffect::effectWithName(""));
    EXPECT_EQ(KXEffect::localizedNameForEffectName("EffectRegistryTestNothing"), "EffectRegistryTestNothing");
    EXPECT_EQ(KXEffect::localizedNameForCategory(KXCIEffectsCategory), "");

    // A name the table lists shows its text, whichever family made the effect.
    auto named = plat::make<KXEffect>();
    // Nothing is registered under this name here: the display name is looked up from the effect's
    // name alone.
    named->setName("CIGaussianBlur");
    EXPECT_EQ(named->displayName(), "Gaussian Blur");
    EXPECT_EQ(plat::make<KXEffect>()->displayName(), "");
}

TEST(EffectRegistry, StoredValuesPassTheClassConversionOnTheirWay)
{
    auto effect = plat::make<ConvertingEffect>();
    effect->setAttributes(Dictionary { { "doubled", Value(1.5) }, { "kept", Value("text") } });
    // The override ran on the way in, or on the way out, exactly once: 1.5 × 2 = 3.0, where two
    // passes would give 6.0.
    EXPECT_EQ(effect->valueForKey("doubled").asDouble(), 3.0);
    EXPECT_EQ(effect->valueForKey("kept").asString(), "text");
    // Called on the base class, the conversion knows nothing of the subclass's rule and leaves 1.5
    // as it is.
    EXPECT_EQ(KXEffect::convertAttribute(Value(1.5), "doubled").asDouble(), 1.5);
}
