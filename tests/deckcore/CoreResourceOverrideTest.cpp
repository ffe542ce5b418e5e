// The scoped replacement of the core's resources that the button and control tests use: inside
// the scope the core reads the copy (hidden names missing, added files present, the rest as
// shipped; a nested scope copies what the outer one shows); after each scope, what was in force
// before it.
#include "tests/support/CoreResourceOverride.h"

#include "deckcore/util/system/DeckcoreID.h"

#include <gtest/gtest.h>

namespace {

constexpr const char* kTable = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>regular</key><integer>40</integer></dict></plist>
)";

std::string resourcePath() { return DeckcoreID::bundle() ? DeckcoreID::bundle()->resourcePath() : std::string(); }

} // namespace

TEST(CoreResourceOverride, HidesAndAddsResourcesForItsScopeThenRestoresTheCoreFolder)
{
    const std::string own = resourcePath();
    ASSERT_FALSE(own.empty());
    ASSERT_TRUE(DeckcoreID::extraDictionaryNamed("VisualSquareButton").isDictionary());
    {
        CoreResourceOverride outer({ "VisualSquareButton" }, { { "CoreResourceOverrideTestTable.plist", kTable } });
        EXPECT_NE(resourcePath(), own);
        EXPECT_EQ(outer.originalResourcePath(), own);
        EXPECT_TRUE(DeckcoreID::extraDictionaryNamed("VisualSquareButton").isNull());
        EXPECT_TRUE(DeckcoreID::extraDictionaryNamed("VisualSystemPushButton").isDictionary());
        plat::Value sizes = DeckcoreID::extraDictionaryNamed("CoreResourceOverrideTestTable");
        ASSERT_TRUE(sizes.isDictionary());
        const plat::Value* regular = sizes.asDictionary().find("regular");
        ASSERT_TRUE(regular);
        EXPECT_EQ(regular->asInt(), 40);
        {
            // A nested scope copies what the outer one shows.
            CoreResourceOverride inner({ "VisualSystem*" });
            EXPECT_TRUE(DeckcoreID::extraDictionaryNamed("VisualSystemPushButton").isNull());
            EXPECT_TRUE(DeckcoreID::extraDictionaryNamed("VisualSquareButton").isNull());
            EXPECT_TRUE(DeckcoreID::extraDictionaryNamed("CoreResourceOverrideTestTable").isDictionary());
        }
        EXPECT_EQ(resourcePath(), outer.resourceFolder().string());
        EXPECT_TRUE(DeckcoreID::extraDictionaryNamed("VisualSquareButton").isNull());
    }
    EXPECT_EQ(resourcePath(), own);
    EXPECT_TRUE(DeckcoreID::extraDictionaryNamed("VisualSquareButton").isDictionary());
    EXPECT_TRUE(DeckcoreID::extraDictionaryNamed("CoreResourceOverrideTestTable").isNull());
}
