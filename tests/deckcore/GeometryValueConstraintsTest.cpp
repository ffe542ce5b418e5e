// Limits of attribute values: an object's own limit, the constraints table and its defaults.
#include "deckcore/node/NSObject+KXValueConstraints.h"

#include <gtest/gtest.h>

namespace {

// Looks up size and number limits for an attribute, first on the object, then in a table, then in
// the table's defaults. The attribute and "Min" or "Max" are joined into a key such as
// quorSizeMaxValue, which serves both as the method name on the object and as the key in the
// table. This class supplies its own maximum of {7, 7}, so a test can tell which source answered.
// A small table made by hand covers the order of the lookup, and the shipped one is checked for
// its content.
class ConstraintsTestObject : public plat::Object {
    QUOR_OBJECT(ConstraintsTestObject, plat::Object)
public:
    std::string quorSizeMaxValue() const { return "{7, 7}"; }
};

const std::string kShippedTable = std::string(QUOR_FIXTURES_DIR) + "/../../deckcore/resources/KXValueConstraints.plist";

plat::Ref<KXValueConstraints> table()
{
    // There is deliberately no quorSizeMinValue, so asking for that minimum has to reach the
    // default, and one size holds a NaN.
    return plat::make<KXValueConstraints>(plat::Value(plat::Dictionary {
        { "quorSizeMaxValue", "{100, 100}" },
        { "KXDefaultMinValue", "{1, 2}" },
        { "KXDefaultMaxValue", "{900, 900}" },
        { "KXSystemObjectWidthMaxValue", "640" },
        { "KXBrokenSizeMaxValue", "{nan, 1}" },
    }));
}

} // namespace

// Registering the method under its name is what lets a lookup by the joined key find it.
QUOR_DEFINE_CLASS(ConstraintsTestObject, "ConstraintsTestObject",
    [](plat::Class& c) { c.method("quorSizeMaxValue", &ConstraintsTestObject::quorSizeMaxValue); })

TEST(GeometryValueConstraintsTest, AnObjectsOwnLimitWinsThenTheTableThenItsDefault)
{
    auto constraints = table();
    auto own = plat::make<ConstraintsTestObject>();
    auto plain = plat::make<plat::Object>();
    EXPECT_EQ(quorConstraintValueForAttribute(own.get(), "Max", "quorSize", constraints.get()), plat::Value("{7, 7}"));
    EXPECT_EQ(
        quorConstraintValueForAttribute(plain.get(), "Max", "quorSize", constraints.get()), plat::Value("{100, 100}"));
    EXPECT_EQ(
        quorConstraintValueForAttribute(plain.get(), "Min", "quorSize", constraints.get()), plat::Value("{1, 2}"));
    // Neither the object nor the table knows quorCount, so having a limit for another attribute
    // does not help. This lookup is told "Min" and picks the default minimum; the lookup by plain
    // key below does not read that from the name.
    EXPECT_EQ(quorConstraintValueForAttribute(own.get(), "Min", "quorCount", constraints.get()), plat::Value("{1, 2}"));

    // A key the table lacks answers the default maximum, also when it names a minimum.
    EXPECT_EQ(constraints->constraintForKey("KXSquareButtonSizeMinValue"), plat::Value("{900, 900}"));
    EXPECT_EQ(constraints->sizeConstraintForKey("quorSizeMaxValue"), (plat::Size { 100, 100 }));
    EXPECT_EQ(constraints->floatConstraintForKey("KXSystemObjectWidthMaxValue"), 640.0f);
    // A size with a NaN in it is no answer at all, not a size with one usable side.
    EXPECT_EQ(constraints->sizeConstraintForKey("KXBrokenSizeMaxValue"), std::nullopt);

    // Without a table, only the object's own limits answer.
    auto empty = plat::make<KXValueConstraints>();
    EXPECT_TRUE(empty->constraintsDictionary().isNull());
    // The defaults live in the table too, so without one there is nothing to fall back on.
    EXPECT_TRUE(empty->constraintForKey("quorSizeMinValue").isNull());
    EXPECT_TRUE(quorConstraintValueForAttribute(plain.get(), "Max", "quorSize", empty.get()).isNull());
    EXPECT_EQ(quorConstraintValueForAttribute(own.get(), "Max", "quorSize", empty.get()), plat::Value("{7, 7}"));
    // A file that cannot be read still gives an object, only without a table, so the result can be
    // used without a null check.
    EXPECT_TRUE(KXValueConstraints::constraintsWithContentsOfFile("/nonexistent/KXValueConstraints.plist")
                    ->constraintsDictionary()
                    .isNull());
}

TEST(GeometryValueConstraintsTest, TheShippedTableHoldsEveryKeyTheSystemReadsInItsForm)
{
    auto shipped = KXValueConstraints::constraintsWithContentsOfFile(kShippedTable);
    ASSERT_TRUE(shipped->constraintsDictionary().isDictionary());
    for (const char* key :
        { "KXDefaultMinValue", "KXDefaultMaxValue", "quorSizeMinValue", "KXSystemTextViewSizeMinValue",
            "KXSystemTextViewWithVerticalScrollerSizeMinValue", "KXSystemBoxSizeMinValue",
            "KXSystemImageViewSizeMinValue", "KXSystemImageViewSizeMaxValue", "KXMovieObjectSizeMaxValue",
            "KXSquareButtonSizeMinValue", "KXSquareButtonSizeMaxValue", "KXTextObjectSizeMinValue" }) {
        SCOPED_TRACE(key);
        // The exact lookup is needed here: the ordinary one answers the default maximum for a
        // missing key, which would pass the size checks below.
        EXPECT_FALSE(shipped->exactConstraintForKey(key).isNull());
        auto size = shipped->sizeConstraintForKey(key);
        // Stops before the optional is read if the text is not a valid size.
        ASSERT_TRUE(size);
        EXPECT_GT(size->width, 0);
        EXPECT_GT(size->height, 0);
    }
    // These two limits are single numbers, not sizes, so they are read as floats and kept out of
    // the loop.
    EXPECT_EQ(shipped->floatConstraintForKey("KXSystemObjectWidthMaxValue"), 4096.0f);
    EXPECT_EQ(shipped->floatConstraintForKey("KXSystemObjectHeightMaxValue"), 4096.0f);
}
