// Colours, points, sizes and rectangles between scripts and the system: the readers fed real
// script values from a JavaScriptCore context, and the values handed out as scripts see them.
#include "deckcore/scripting/KXScriptColor.h"
#include "deckcore/scripting/KXScriptPoint.h"
#include "deckcore/scripting/KXScriptRect.h"
#include "deckcore/scripting/KXScriptSize.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/ColorSpace.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/web/ScriptContext.h"

#include <climits>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace {

using plat::Value;

// Each test gets its own script context, so globals set in one test cannot be seen by another.
// Expressions go through js(), which wraps them in parentheses so that "{r: 1}" is parsed as an
// object literal and not as a block with a label.
class ScriptValues : public ::testing::Test {
protected:
    // The value a script expression answers, as the bridge hands it over.
    Value js(const char* expression) { return context->evaluateValue(std::string("(") + expression + ")"); }

    // Takes components in the range 0 to 1, unlike the script values, which count colours to 255
    // and opacity to 100. The space is the one the readers are expected to answer in, so the
    // result also serves as the reference for the colour space comparison.
    static plat::Ref<plat::Color> calibrated(double r, double g, double b, double a)
    {
        // The alpha goes last, after the three colour components. expectComponents reads them back
        // in the same order.
        const double c[] = { r, g, b, a };
        return plat::Color::create(plat::ColorSpace::createWithName(plat::ColorSpaceName::GenericRGB), c);
    }
    // A null colour or a component count other than four ends this helper before any component is
    // read. Its ASSERTs return from the helper, not from the test that called it.
    static void expectComponents(const plat::Color* color, std::array<double, 4> expected)
    {
        ASSERT_TRUE(color);
        ASSERT_EQ(color->numberOfComponents(), 4u);
        // The tolerance absorbs the rounding of quotients such as 51 / 255, which need not come
        // out as exactly 0.2.
        for (size_t i = 0; i < 4; ++i) EXPECT_NEAR(color->components()[i], expected[i], 1e-6) << "component " << i;
    }

    // Members are destroyed in reverse order, so the context goes first and the pool after it.
    // Keep the pool declared ahead of the context.
    plat::AutoreleasePool pool;
    plat::Ref<plat::ScriptContext> context = plat::ScriptContext::make();
};

// Colours are divided by 255 and the opacity by 100: {r: 0, g: 51, b: 255, opacity: 25} gives 51 /
// 255 = 0.2 and 25 / 100 = 0.25. A missing opacity is taken from the old colour's alpha, and
// without an old colour it is 0.
TEST_F(ScriptValues, ColourFromScriptObjectTakesOpacityFromTheObjectThenTheOldColour)
{
    // Blue at half opacity. Its blue must not show up in a result: red read with this old colour
    // is { 1, 0, 0, 0.5 }, so the alpha alone is carried over.
    plat::Ref<plat::Color> half = calibrated(0, 0, 1, 0.5);
    struct Case {
        const char* object;
        bool withOld;
        std::array<double, 4> expected;
    } cases[] = {
        // Without an opacity and without an old colour the colour is transparent, not opaque.
        { "{r: 255, g: 0, b: 0}", false, { 1, 0, 0, 0 } },
        { "{r: 255, g: 0, b: 0}", true, { 1, 0, 0, 0.5 } },
        { "{r: 0, g: 51, b: 255, opacity: 25}", true, { 0, 0.2, 1, 0.25 } },
        // null is a value (0); an object is no number and counts as absent.
        { "{r: 0, g: 0, b: 0, opacity: null}", true, { 0, 0, 0, 0 } },
        { "{r: 0, g: 0, b: 0, opacity: {}}", true, { 0, 0, 0, 0.5 } },
        // Strings read as their leading number, a word as 0; values are not clamped.
        { "{r: '127.5', g: 'red', b: 510, opacity: '100'}", false, { 0.5, 0, 2, 1 } },
        { "{r: true, g: -255, b: 0}", false, { 1.0 / 255, -1, 0, 0 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.object);
        plat::Ref<plat::Color> color
            = KXScriptPrimitive::colorWithScriptObject(js(c.object), c.withOld ? half.get() : nullptr);
        expectComponents(color.get(), c.expected);
        // The result must be in the calibrated space as well. Equal numbers in another RGB space
        // would be a different colour.
        EXPECT_EQ(color->colorSpace()->isEqual(half->colorSpace()), true);
    }
}

// r, g and b must all be there and readable as numbers. One that is missing, undefined, an object
// or an array spoils the whole colour, and nothing is mixed from the new and the old one. Values
// that are not such objects at all end the same way.
TEST_F(ScriptValues, WhatIsNoColourGivesTheOldColourBack)
{
    plat::Ref<plat::Color> old = calibrated(0.1, 0.2, 0.3, 1);
    for (const char* object : { "{r: 1, g: 2}", "{r: 1, g: 2, b: undefined}", "{r: 1, g: 2, b: {}}",
             "{r: 1, g: 2, b: [3]}", "null", "undefined", "'red'", "42", "[255, 0, 0]" }) {
        SCOPED_TRACE(object);
        // Pointers are compared, so the very object passed in has to come back, not an equal copy.
        EXPECT_EQ(KXScriptPrimitive::colorWithScriptObject(js(object), old.get()).get(), old.get());
        // With no old colour to fall back on, the answer is null.
        EXPECT_FALSE(KXScriptPrimitive::colorWithScriptObject(js(object), nullptr));
    }
    // A colour object passes as it is.
    plat::Ref<plat::Color> given = plat::Color::createSRGB(0.3, 0.4, 0.5);
    // The same pointer comes back although the colour is sRGB, so a colour object is not converted
    // to the calibrated space on this path.
    EXPECT_EQ(KXScriptPrimitive::colorWithScriptObject(Value(given), old.get()).get(), given.get());
}

// The get functions report success and write the out value on success alone. The WithScriptObject
// functions answer the given default instead. Both treat the value as a whole: a single unreadable
// component means that none is used.
TEST_F(ScriptValues, GeometryReadsAllComponentsOrLeavesTheOutValueUntouched)
{
    // Nines appear nowhere in the object read below, so a component that was not written would
    // show.
    plat::Rect rect(9, 9, 9, 9);
    // The string '3' reads as the number 3, and the member that belongs to no rectangle is ignored
    // even though it is no number.
    EXPECT_TRUE(KXScriptPrimitive::getRect(&rect, js("{x: 1, y: 2.5, width: '3', height: 4, extra: {}}")));
    EXPECT_EQ(rect, plat::Rect(1, 2.5, 3, 4));
    // The out pointer may be null when a caller wants to know only whether the value is a
    // rectangle.
    EXPECT_TRUE(KXScriptPrimitive::getRect(nullptr, js("{x: 1, y: 2, width: 3, height: 4}")));

    plat::Point point(7, 8);
    for (const char* object : { "{x: 1}", "{x: 1, y: undefined}", "{x: 1, y: {}}", "'1,2'", "null", "[1, 2]" }) {
        SCOPED_TRACE(object);
        EXPECT_FALSE(KXScriptPrimitive::getPoint(&point, js(object)));
        // In "{x: 1}" the x is readable, yet the point must not become (1, 8). Components are
        // written together or not at all.
        EXPECT_EQ(point, plat::Point(7, 8));
        EXPECT_EQ(KXScriptPrimitive::pointWithScriptObject(js(object), { 7, 8 }), plat::Point(7, 8));
    }
    // A word is a present component with the value 0, so the result is (-1, 0) and the default's 8
    // is not used.
    EXPECT_EQ(KXScriptPrimitive::pointWithScriptObject(js("{x: -1, y: 'two'}"), { 7, 8 }), plat::Point(-1, 0));

    plat::Size size(5, 6);
    // The misspelt key is intended: it stands for an object whose height is missing while its
    // width can be read.
    EXPECT_FALSE(KXScriptPrimitive::getSize(&size, js("{width: 1, heigth: 2}")));
    EXPECT_EQ(size, plat::Size(5, 6));
    EXPECT_EQ(KXScriptPrimitive::sizeWithScriptObject(js("{width: 1, height: 2}"), size), plat::Size(1, 2));
    // Here rect still holds (1, 2.5, 3, 4) from the first read. The missing height brings back
    // that whole default, without the object's y of 2.
    EXPECT_EQ(KXScriptPrimitive::rectWithScriptObject(js("{x: 1, y: 2, width: 3}"), rect), rect);
    // Plain dictionaries read by key as script objects do.
    EXPECT_EQ(KXScriptPrimitive::sizeWithScriptObject(Value::dict({ { "width", 3 }, { "height", "4" } }), size),
        plat::Size(3, 4));
}

// The list of names may hold values of other kinds, and the first one that is no string ends the
// walk. Names after it are not looked at.
TEST_F(ScriptValues, ComponentTestWalksNamesUntilOneIsNoString)
{
    Value object = js("{a: 1}");
    // With no names there is nothing that could be missing, so the answer is true.
    EXPECT_TRUE(KXScriptPrimitive::scriptObjectHasFloatComponentsNamed(object, {}));
    // The 5 stops the walk before "missing" is reached. In the next line "missing" stands ahead of
    // the 5 and makes the test fail.
    EXPECT_TRUE(KXScriptPrimitive::scriptObjectHasFloatComponentsNamed(object, { "a", 5, "missing" }));
    EXPECT_FALSE(KXScriptPrimitive::scriptObjectHasFloatComponentsNamed(object, { "a", "missing", 5 }));
}

// One table drives five readers over the same value, since they disagree on purpose. Truth, having
// a number and being a percentage are separate questions: 'no' is false but has a number, {} is
// true but has none, and 101 has a number but is no percentage. Percentages run from 0 to 100 and
// are cut, so 55.9 gives 55.
TEST_F(ScriptValues, PlainReaders)
{
    struct Case {
        const char* object;
        bool toBoolean;
        bool hasNumber; // getBool, getFloat and getDouble
        bool percents;
        unsigned percentValue;
    } cases[] = {
        { "0", false, true, true, 0 },
        { "100", true, true, true, 100 },
        { "101", true, true, false, 0 },
        { "55.9", true, true, true, 55 },
        { "-1", true, true, false, 0 },
        { "NaN", true, true, false, 0 }, // a number other than 0, as the original's number read it
        { "Infinity", true, true, false, 0 },
        { "true", true, true, true, 1 },
        // Strings have a truth and a number but no unsigned value.
        { "'50'", true, true, false, 0 },
        { "'YES'", true, true, false, 0 },
        { "'no'", false, true, false, 0 },
        { "null", false, false, false, 0 },
        { "undefined", false, false, false, 0 },
        { "({})", true, false, false, 0 },
        { "[1]", true, false, false, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.object);
        Value object = js(c.object);
        EXPECT_EQ(KXScriptPrimitive::scriptObjectToBoolean(object), c.toBoolean);
        // The starting values are chosen so that an unwanted write shows: b would turn false, and
        // -3 is no value from the table.
        bool b = true;
        float f = -3;
        double d = -3;
        EXPECT_EQ(KXScriptPrimitive::getBool(&b, object), c.hasNumber);
        EXPECT_EQ(KXScriptPrimitive::getFloat(&f, object), c.hasNumber);
        EXPECT_EQ(KXScriptPrimitive::getDouble(&d, object), c.hasNumber);
        // A reader that refuses must leave the caller's variable as it was.
        if (!c.hasNumber) {
            EXPECT_TRUE(b);
            EXPECT_EQ(f, -3);
            EXPECT_EQ(d, -3);
        }
        // 77 is not among the expected percentages, so finding it afterwards proves that nothing
        // was written.
        unsigned percent = 77;
        EXPECT_EQ(KXScriptPrimitive::getPercents(&percent, object), c.percents);
        EXPECT_EQ(percent, c.percents ? c.percentValue : 77u);
    }
    std::string text = "kept";
    // A number is not turned into text here, although the number readers do accept strings.
    EXPECT_FALSE(KXScriptPrimitive::getString(&text, js("5")));
    EXPECT_EQ(text, "kept");
    // The backslash is doubled so that the script engine decodes the escape, and the text that
    // comes back is compared with the C++ literal's encoding.
    EXPECT_TRUE(KXScriptPrimitive::getString(&text, js("'caf\\u00e9'")));
    EXPECT_EQ(text, "caf\u00e9");
    // A number beyond 32 bits is refused, not wrapped to a small percentage.
    EXPECT_FALSE(KXScriptPrimitive::getPercents(nullptr, Value(int64_t(4294967296 + 50))));
}

// The printed form drops the fraction instead of rounding: 12.7 prints as 12, -12.7 as -12, and
// -0.9 as 0 without a sign. A colour's opacity is left out, so the 40 below does not appear.
TEST_F(ScriptValues, ValuesOutPrintTheirComponentsCutTowardZero)
{
    EXPECT_EQ(KXScriptColor::make(12.7f, 0.2f, 255, 40)->objectIdentifierString(), "{r: 12, g: 0, b: 255}");
    EXPECT_EQ(KXScriptColor::make(-0.9f, -12.7f, 1, 0)->objectIdentifierString(), "{r: 0, g: -12, b: 1}");
    EXPECT_EQ(KXScriptPrimitive::scriptPrimitiveWithPoint({ 3.99, -4.5 })->objectIdentifierString(), "{x: 3, y: -4}");
    EXPECT_EQ(KXScriptPrimitive::scriptPrimitiveWithRect({ 1.5, 2.5, 30.9, 40 })->objectIdentifierString(),
        "{x: 1, y: 2, width: 30, height: 40}");
    // Values a cast could not hold print within range.
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // Converting NaN or an infinity to int is undefined in C++, so the printing has to handle them
    // first: NaN becomes 0 and the infinities become the ends of the int range.
    EXPECT_EQ(KXScriptColor::make(nan, inf, -inf, 0)->objectIdentifierString(),
        "{r: 0, g: " + std::to_string(INT_MAX) + ", b: " + std::to_string(INT_MIN) + "}");
}

// The way out is the inverse of reading: 0.2 * 255 = 51, 0.4 * 255 = 102 and 0.5 * 100 = 50.
TEST_F(ScriptValues, ColourOutIsCalibratedTimes255AndOpacityTimes100)
{
    plat::Ref<KXScriptColor> value = KXScriptPrimitive::scriptPrimitiveWithColor(calibrated(0.2, 0.4, 1, 0.5).get());
    float r, g, b;
    value->getRGB(&r, &g, &b);
    EXPECT_FLOAT_EQ(r, 51);
    EXPECT_FLOAT_EQ(g, 102);
    EXPECT_FLOAT_EQ(b, 255);
    EXPECT_FLOAT_EQ(value->opacity(), 50);
    // A grey converts to equal components; a colour without an RGB form gives zeros.
    value = KXScriptColor::scriptColorWithColor(plat::Color::createDeviceGray(1, 1).get());
    value->getRGB(&r, &g, &b);
    // The conversion from grey may be slightly off full white, hence the wide tolerance. That the
    // components equal each other is checked more tightly in the next line.
    EXPECT_NEAR(r, 255, 0.5);
    EXPECT_NEAR(g, r, 0.01);
    EXPECT_FLOAT_EQ(value->opacity(), 100);
    // Even a null colour yields an object, so callers can use the result without a null check.
    EXPECT_EQ(KXScriptColor::scriptColorWithColor(nullptr)->objectIdentifierString(), "{r: 0, g: 0, b: 0}");
}

// Scripts reach the numbers as properties, at full precision: c.r is the float 12.7 widened to
// double, while String(c) shows the cut 12. An assignment to c.r raises no error and has no
// effect, which "c.r < 13" proves after the attempt to store 99.
TEST_F(ScriptValues, ScriptsSeeReadOnlyNumbersAndNoMethods)
{
    context->setGlobal("c", Value(KXScriptColor::make(12.7f, 0, 255, 40)));
    context->setGlobal("r", Value(KXScriptPrimitive::scriptPrimitiveWithRect({ 1, 2, 3, 4 })));
    context->setGlobal("s", Value(KXScriptPrimitive::scriptPrimitiveWithSize({ 5, 6 })));
    struct Case {
        const char* script;
        Value expected;
    } cases[] = {
        { "c.r + c.g + c.b", Value(double(12.7f) + 255) },
        { "c.opacity", Value(40.0) },
        { "[r.x, r.y, r.width, r.height].join()", Value("1,2,3,4") },
        { "s.width * s.height", Value(30.0) },
        { "typeof c._r", Value("undefined") },
        { "typeof c.getRGB", Value("undefined") },
        { "typeof c.objectIdentifierString", Value("undefined") },
        { "c.r = 99; c.r === c.r && c.r < 13", Value(true) },
        { "String(c)", Value("{r: 12, g: 0, b: 255}") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        // evaluate() is used here instead of evaluateValue() because its result also says whether
        // the script threw, and the silent assignment depends on that.
        plat::ScriptResult result = context->evaluate(c.script);
        EXPECT_FALSE(result.threw) << result.exception.message;
        EXPECT_EQ(result.value, c.expected) << result.value.description();
    }
}

// A value that went into the context comes back as the same kind of native object, and the readers
// take its properties like those of a plain script object. Thus 51 / 255 and 20 / 100 both read as
// 0.2.
TEST_F(ScriptValues, ValuesHandedBackReadAsTheirProperties)
{
    context->setGlobal("c", Value(KXScriptColor::make(255, 0, 51, 20)));
    context->setGlobal("p", Value(KXScriptPrimitive::scriptPrimitiveWithPoint({ 3, 4 })));
    Value colour = context->evaluateValue("c");
    ASSERT_TRUE(colour.asObject<KXScriptColor>());
    expectComponents(KXScriptPrimitive::colorWithScriptObject(colour, nullptr).get(), { 1, 0, 0.2, 0.2 });
    EXPECT_EQ(KXScriptPrimitive::pointWithScriptObject(context->evaluateValue("p"), {}), plat::Point(3, 4));
    // A value of another kind is no colour and no rectangle.
    EXPECT_FALSE(KXScriptPrimitive::colorWithScriptObject(context->evaluateValue("p"), nullptr));
    // A point has x and y but no width or height, so the rectangle reader refuses it.
    EXPECT_FALSE(KXScriptPrimitive::getRect(nullptr, context->evaluateValue("p")));
}

// Arguments are r, g, b and an optional opacity. Fewer than three, or an empty value among the
// first three, gives null.
TEST_F(ScriptValues, ColourFromArguments)
{
    EXPECT_FALSE(KXScriptPrimitive::colorWithScriptArgs({ 1, 2 }));
    EXPECT_FALSE(KXScriptPrimitive::colorWithScriptArgs({ 1, Value(), 3 }));
    // Without a fourth argument the colour is opaque. That differs from colorWithScriptObject,
    // where a missing opacity without an old colour means transparent.
    expectComponents(KXScriptPrimitive::colorWithScriptArgs({ 255, "51", 0 }).get(), { 1, 0.2, 0, 1 });
    expectComponents(KXScriptPrimitive::colorWithScriptArgs({ 255, 0, 0, 50 }).get(), { 1, 0, 0, 0.5 });
}

} // namespace
