// Class defaults and kind names: how the entries of "DefaultObjects" merge down the classes, the
// templates new objects take their names from, and what is left without a list.
#include "deckcore/model/KXUserObject.h"
#include "deckcore/model/KXUserObjectDefaultAttributesProvider.h"
#include "platform/foundation/PropertyList.h"
#include "platform/runtime/AutoreleasePool.h"

#include <gtest/gtest.h>

namespace {

class ModelTestGadget : public KXUserObject {
    QUOR_OBJECT(ModelTestGadget, KXUserObject)
};
// Has an entry of its own, without a kind key.
class ModelTestWidget : public ModelTestGadget {
    QUOR_OBJECT(ModelTestWidget, ModelTestGadget)
};
// Has no entry.
class ModelTestSprocket : public ModelTestWidget {
    QUOR_OBJECT(ModelTestSprocket, ModelTestWidget)
};
// Its entry is no dictionary.
class ModelTestBroken : public KXUserObject {
    QUOR_OBJECT(ModelTestBroken, KXUserObject)
};
// Made while no list is loaded.
class ModelTestBare : public KXUserObject {
    QUOR_OBJECT(ModelTestBare, KXUserObject)
};

// Loads the fixture list for a test and puts the shipped one back after it.
class ModelDefaults : public ::testing::Test {
protected:
    void SetUp() override
    {
        shipped = provider()->loadedDescriptions();
        plat::Value fixture
            = plat::PropertyList::readFile(std::string(QUOR_FIXTURES_DIR) + "/model/DefaultObjects.plist");
        ASSERT_TRUE(fixture.isDictionary());
        provider()->setLoadedDescriptions(fixture.asDictionary());
    }
    void TearDown() override { provider()->setLoadedDescriptions(shipped); }
    static KXUserObjectDefaultAttributesProvider* provider()
    {
        return KXUserObjectDefaultAttributesProvider::sharedInstance();
    }

    plat::AutoreleasePool pool;
    plat::Dictionary shipped;
};

} // namespace

#define MODEL_TEST_CLASS(Name)                                                                                         \
    QUOR_DEFINE_CLASS(Name, #Name, [](plat::Class& c) { c.setFactory([]() -> plat::Object* { return new Name(); }); })
MODEL_TEST_CLASS(ModelTestGadget)
MODEL_TEST_CLASS(ModelTestWidget)
MODEL_TEST_CLASS(ModelTestSprocket)
MODEL_TEST_CLASS(ModelTestBroken)
MODEL_TEST_CLASS(ModelTestBare)

TEST_F(ModelDefaults, EntriesMergeDownTheClassesAndClassesWithoutOneInherit)
{
    for (const plat::Class* cls : { &ModelTestWidget::classObject(), &ModelTestSprocket::classObject() }) {
        SCOPED_TRACE(cls->name());
        plat::Dictionary defaults = provider()->defaultAttributesForUserObjectClass(*cls);
        const plat::Value& info = defaults["userInfo"];
        // Lists append, the base's first; dictionaries merge; other values are replaced.
        EXPECT_EQ(info["tags"], plat::Value::array({ "base", "derived" }));
        EXPECT_EQ(info["style"], plat::Value::dict({ { "color", "red" }, { "size", 2 } }));
        EXPECT_EQ(info["width"].asInt(), 20);
        EXPECT_EQ(defaults["comments"].asString(), "from the base");
        // The kind key comes from the nearest entry that has one; with no localization the key
        // is its own template.
        EXPECT_EQ(defaults["name"].asString(), "Gadget");
        EXPECT_EQ(provider()->nonLocalizedKindNameForUserObjectClass(*cls), "Gadget");
    }
    // A new object loads its class's defaults.
    auto sprocket = KXUserObject::defaultObject<ModelTestSprocket>();
    ASSERT_TRUE(sprocket);
    EXPECT_EQ(sprocket->quorName(), "Gadget");
    EXPECT_EQ(sprocket->quorComments(), "from the base");
    EXPECT_EQ(sprocket->userInfoForKey("width").asInt(), 20);
    EXPECT_EQ(sprocket->quorKindDisplayName(), "Gadget");
}

TEST_F(ModelDefaults, AnEntryThatIsNoDictionaryCountsAsAbsent)
{
    plat::Dictionary defaults = provider()->defaultAttributesForUserObjectClass(ModelTestBroken::classObject());
    EXPECT_EQ(defaults["comments"].asString(), "from the base");
    auto broken = KXUserObject::defaultObject<ModelTestBroken>();
    ASSERT_TRUE(broken);
    EXPECT_EQ(broken->quorName(), "Object");
}

TEST_F(ModelDefaults, WithoutAListTheKindNameAndTemplateAreObject)
{
    provider()->setLoadedDescriptions({});
    EXPECT_TRUE(provider()->defaultAttributesForUserObjectClass(ModelTestBare::classObject()).empty());
    EXPECT_EQ(provider()->nonLocalizedKindNameForUserObjectClass(ModelTestBare::classObject()), "Object");
    EXPECT_EQ(provider()->defaultIdentifierTemplateForUserObjectClassKey(ModelTestBare::classObject(), ""), "Object");
    auto bare = KXUserObject::defaultObject<ModelTestBare>();
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->quorName(), "");
    // The object still takes "Object" as its template when its name is cleared.
    bare->setQuorName("Thing");
    bare->setQuorName("");
    EXPECT_EQ(bare->quorName(), "Object");
}

TEST_F(ModelDefaults, ADefaultOfTheWrongKindIsDropped)
{
    plat::Dictionary list = provider()->loadedDescriptions();
    list.set("ModelTestGadget",
        plat::Value::dict({ { "UID", plat::Value::dict({ { "EXClassName", "KXCursor" } }) }, { "comments", 12 },
            { "name", "Gadget" } }));
    provider()->setLoadedDescriptions(list);
    auto gadget = KXUserObject::defaultObject<ModelTestGadget>();
    ASSERT_TRUE(gadget);
    EXPECT_TRUE(gadget->quorUID());
    EXPECT_EQ(gadget->quorComments(), ""); // the number replaced the base's text, and was dropped
    EXPECT_EQ(gadget->quorName(), "Gadget");
}

TEST(ModelDefaultsShipped, KindNamesComeFromTheCoresTable)
{
    auto* provider = KXUserObjectDefaultAttributesProvider::sharedInstance();
    EXPECT_EQ(provider->localizedKindNameForKey("Card"), "Card");
    EXPECT_EQ(provider->localizedKindNameForKey("No such kind"), "No such kind");
    EXPECT_EQ(
        provider->defaultIdentifierTemplateForUserObjectClassKey(KXUserObject::classObject(), "Polygon"), "Polygon");
    EXPECT_EQ(
        KXUserObjectDefaultAttributesProvider::nonLocalizedKindNameForVectorGraphicsObjectIfClosedStraightLineMode(
            false, true),
        "Line");
    EXPECT_EQ(
        KXUserObjectDefaultAttributesProvider::defaultTextForNewlyCreatedTextView(), "Double-click to enter text");
    auto object = KXUserObject::defaultObject();
    EXPECT_EQ(object->quorName(), "Object");
    EXPECT_TRUE(object->isUsingTemplateName());
}
