/*
 * Checks that values survive being stored as plain dictionaries, arrays and text, and that damaged
 * input gives a defined answer instead of an exception. Hand-written or freshly built forms go to
 * the readers, and builder output is compared with the expected stored form. Objects make a full
 * trip in reloaded(): they become a dictionary, pass through XML property-list text, and are made
 * again from what was parsed. Colour images are compared after being redrawn into one bitmap
 * format. Marker and the image helpers supply the sample data, and the tests share no state, so
 * they can run in any order.
 */
#include "deckcore/util/coding/EXKeyValueCoding.h"
#include "deckcore/util/coding/NSDictionary+EXValue.h"
#include "deckcore/util/coding/NSObject+EXValue.h"
#include "deckcore/util/geometry/KXGeometryText.h"
#include "deckcore/util/graphics/KXShadow.h"
#include "deckcore/util/graphics/NSColor+EXColorValue.h"
#include "deckcore/util/system/KXURL.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"
#include "platform/foundation/PropertyList.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/Pattern.h"
#include "platform/graphics/Shadow.h"
#include "platform/text/TextList.h"
#include "platform/text/TextTab.h"
#include "platform/text/TextTableBlock.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <gtest/gtest.h>
#include <numbers>

using plat::Dictionary;
using plat::Point;
using plat::Rect;
using plat::Ref;
using plat::Size;
using plat::Value;

namespace {

// An object whose geometry is reached by key-value coding.
class Marker : public plat::Object {
    QUOR_OBJECT(Marker, plat::Object)
public:
    // The fixed 7 and 8 differ from each other and from 0, so a swapped or unread coordinate shows
    // up as a wrong point.
    double x() const { return 7; }
    double y() const { return 8; }
};
// Registering the getters as properties is what lets key-value coding find them by name. No
// "width" or "height" is registered, and the size test below relies on that.
QUOR_DEFINE_CLASS(Marker, "ValueCodingTestMarker", [](plat::Class& c) {
    c.property("x", &Marker::x);
    c.property("y", &Marker::y);
})

// What a stored value looks like after a trip through an XML property-list file.
Value throughXML(const Value& plist)
{
    // The error is read only when writing fails, to explain the empty result. Parsing carries on
    // after such a failure, because EXPECT does not leave the function.
    plat::Error error;
    plat::Data xml = plat::PropertyList::writeXML(plist, &error);
    EXPECT_FALSE(xml.empty()) << error.description();
    return plat::PropertyList::read(xml);
}

// Creation is sent to the root object class, so the class of the result comes from the
// "EXClassName" entry in the dictionary and not from T. T only checks the outcome: a different
// class gives a null reference, which is why callers assert the result before using it.
template <class T> Ref<T> reloaded(const plat::Object* object)
{
    return plat::objectCast<T>(
        objectWithExtraDictionary(plat::Object::classObject(), throughXML(extraDictionaryRepresentation(object))));
}

// An image of 3 x 2 pixels, all different, opaque.
Ref<plat::Image> sampleImage()
{
    // The 0 for bytes per row leaves the row length to the context.
    auto context = plat::BitmapContext::create(nullptr, 3, 2, 8, 0, plat::ColorSpace::sRGB(), plat::BitmapInfo::Native);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            // Red runs 0, 0.5, 1 along x, blue runs the other way, and green is 0 or 1 by row.
            // Pixel (0, 0) is therefore (0, 0, 1) and pixel (2, 1) is (1, 1, 0), so a flipped or
            // shifted image cannot compare equal.
            context->setRGBFillColor(x / 2.0, y, 1 - x / 2.0, 1);
            context->fillRect(Rect(x, y, 1, 1));
        }
    return context->createImage();
}

// Redraws the image into a bitmap of fixed depth, colour space and layout, so that images decoded
// from PNG or TIFF can be compared byte by byte with one made in memory, whatever layout they use
// themselves.
std::vector<uint8_t> pixels(const plat::Image& image)
{
    auto context = plat::BitmapContext::create(
        nullptr, image.width(), image.height(), 8, 0, plat::ColorSpace::sRGB(), plat::BitmapInfo::Native);
    context->drawImage(Rect(0, 0, double(image.width()), double(image.height())), image);
    auto* bytes = static_cast<const uint8_t*>(context->data());
    // The bytes are copied into the vector here because the memory belongs to the context, which
    // goes away on return.
    return { bytes, bytes + context->bytesPerRow() * image.height() };
}

// MARK: Readers

TEST(ValueCoding, EveryAcceptedFormOfARectangleReadsTheSame)
{
    // Nested and flat shapes are both accepted, numbers may be given as strings, and elements
    // after the ones needed are skipped.
    const Value forms[] = {
        Value::dict({ { "origin", Value::dict({ { "x", 1 }, { "y", 2 } }) },
            { "size", Value::dict({ { "width", 3 }, { "height", 4 } }) } }),
        Value::dict({ { "x", 1 }, { "y", 2 }, { "width", 3 }, { "height", 4 } }),
        Value::array({ 1, 2, 3, 4 }),
        Value::array({ Value::array({ 1, 2 }), Value::array({ 3, 4 }) }),
        Value::array(
            { Value::dict({ { "x", 1 }, { "y", 2 } }), Value::dict({ { "width", 3 }, { "height", 4 } }), "ignored" }),
        Value::array({ "1", "2", 3.0, 4, "extra" }),
        Value(Rect(1, 2, 3, 4)),
    };
    for (const Value& form : forms) EXPECT_EQ(extraRectValue(form), Rect(1, 2, 3, 4)) << form.description();
}

TEST(ValueCoding, MissingPartsReadAsZeroAndShortArraysAsNothing)
{
    // An array too short for its type is dropped whole: { 5 } does not become the point (5, 0).
    EXPECT_EQ(extraPointValue(Value::array({ 5 })), Point());
    // An unreadable range gets the location 2147483647, because { 0, 0 } would look like a real
    // empty range at the start.
    EXPECT_EQ(extraRangeValue(Value::array({ 5 })), (plat::Range { 2147483647, 0 }));
    EXPECT_EQ(extraRectValue(Value::array({ 5 })), Rect());
    // Dictionaries are treated more gently than arrays: a missing key costs only its own
    // component.
    EXPECT_EQ(extraPointValue(Value::dict({ { "x", 1 } })), (Point { 1, 0 }));
    EXPECT_EQ(extraSizeValue(Value::dict({ { "height", "2.5" } })), (Size { 0, 2.5 }));
    // Without "size" the flat form is read.
    EXPECT_EQ(extraRectValue(Value::dict({ { "origin", Value::dict({ { "x", 9 } }) }, { "x", 1 }, { "height", 4 } })),
        Rect(1, 0, 0, 4));
    EXPECT_EQ(extraPointValue(Value("text")), Point());
    EXPECT_EQ(extraPointValue(Value()), Point());
    // The inner array is no number, so only x falls to 0 while y is still read as 2.
    EXPECT_EQ(extraPointValue(Value::array({ Value::array({ 1 }), 2 })), (Point { 0, 2 }));

    // A range needs both keys. With "length" missing, the location 3 is not kept, unlike the
    // half-filled point above.
    EXPECT_EQ(extraRangeValue(Value::dict({ { "location", 3 } })), (plat::Range { 2147483647, 0 }));
    EXPECT_EQ(extraRangeValue(Value::dict({ { "location", 3 }, { "length", 4 } })), (plat::Range { 3, 4 }));
    EXPECT_EQ(extraRangeValue(Value::array({ 3, 4 })), (plat::Range { 3, 4 }));
    EXPECT_EQ(extraRangeValue(Value(plat::Range { 5, 6 })), (plat::Range { 5, 6 }));
}

TEST(ValueCoding, GeometryIsReadInSinglePrecision)
{
    // 0.1 is rounded to the nearest float and widened again, which gives a double slightly
    // different from 0.1. The comparisons are exact on purpose: a reader that kept double
    // precision would fail them.
    Point p = extraPointValue(Value::array({ 0.1, -1e-7 }));
    EXPECT_EQ(p.x, double(0.1f));
    EXPECT_EQ(p.y, double(-1e-7f));
    // Numbers a float cannot hold read as 0 instead of overflowing.
    EXPECT_EQ(extraSizeValue(Value::array({ 1e300, 2 })), (Size { 0, 2 }));
}

TEST(ValueCoding, ObjectsAreReadThroughKeyValueCodingWithoutRaising)
{
    auto marker = plat::make<Marker>();
    EXPECT_EQ(extraPointValue(Value(marker)), (Point { 7, 8 }));
    // The object has no "width": the reader answers 0 instead of raising.
    EXPECT_EQ(extraSizeValue(Value(marker)), Size());
    // An undefined key gives a null value here, which the size reader then turns into 0.
    EXPECT_TRUE(safeExtraValueForKey(Value(marker), "width").isNull());
    // Two lookups are chained: "where" in the dictionary, then x and y on the object found there.
    EXPECT_EQ(extraPointForKey(Value::dict({ { "where", Value(marker) } }), "where"), (Point { 7, 8 }));
}

TEST(ValueCoding, ReadersByKeyConvertWhatIsThereAndAnswerZeroOtherwise)
{
    // The entries deliberately have types other than those asked for: a number as text, a fraction
    // read as an integer, a word read as a boolean, and an array where a number is wanted.
    Value d = Value::dict({ { "f", "2.5" }, { "i", 7.9 }, { "big", 1LL << 40 }, { "yes", "YES" },
        { "list", Value::array({ 1 }) }, { "rect", Value::array({ 1, 2, 3, 4 }) } });
    EXPECT_EQ(extraFloatForKey(d, "f"), 2.5f);
    EXPECT_EQ(extraDoubleForKey(d, "f"), 2.5);
    // The fraction is cut off, not rounded: 7.9 gives 7, not 8.
    EXPECT_EQ(extraIntForKey(d, "i"), 7);
    // 1LL << 40 is 1099511627776, which does not fit in 32 bits, so a reader that went through int
    // would lose it.
    EXPECT_EQ(extraLongLongForKey(d, "big"), 1LL << 40);
    EXPECT_TRUE(extraBoolForKey(d, "yes"));
    EXPECT_EQ(extraFloatForKey(d, "list"), 0.0f);
    EXPECT_EQ(extraIntForKey(d, "absent"), 0);
    EXPECT_FALSE(extraBoolForKey(d, "absent"));
    EXPECT_EQ(extraRectForKey(d, "rect"), Rect(1, 2, 3, 4));
    EXPECT_EQ(extraRectForKey(d, "absent"), Rect());
    // An absent range answers the not-found range, while an absent rectangle answers the zero
    // rectangle. Callers have to test for the two differently.
    EXPECT_EQ(extraRangeForKey(d, "absent"), EXNotFoundRange);
}

TEST(ValueCoding, BuildersWriteTheStoredFormsAndSettersTheBoxes)
{
    // The negative width is written as it stands; the rectangle is not normalised to a positive
    // size. These four numbers are exact in single precision, so whole dictionaries can be
    // compared.
    EXPECT_EQ(Value(extraDictionaryWithRect(Rect(1, 2.5, -3, 4))),
        Value::dict({ { "origin", Value::dict({ { "x", 1 }, { "y", 2.5 } }) },
            { "size", Value::dict({ { "width", -3 }, { "height", 4 } }) } }));
    // Builders narrow to single precision just as the readers do, so 0.1 is stored as the double
    // value of 0.1f.
    EXPECT_EQ(extraDictionaryWithPoint({ 0.1, 0 })["x"].asDouble(), double(0.1f));
    // The stored forms read back through the tolerant readers.
    EXPECT_EQ(extraRectValue(Value(extraDictionaryWithRect(Rect(1, 2.5, -3, 4)))), Rect(1, 2.5, -3, 4));

    Dictionary d;
    // The setters return the value they stored, and for geometry that is a boxed rectangle or
    // range, not the nested dictionary the builders write. The readers by key accept the boxed
    // form too, as the last checks show.
    EXPECT_EQ(setExtraRectForKey(d, Rect(1, 2, 3, 4), "r"), Value(Rect(1, 2, 3, 4)));
    EXPECT_EQ(setExtraRangeForKey(d, { 3, 4 }, "n"), Value(plat::Range { 3, 4 }));
    EXPECT_EQ(setExtraBoolForKey(d, true, "b"), Value(true));
    EXPECT_EQ(setExtraFloatForKey(d, 0.5f, "f"), Value(0.5));
    EXPECT_EQ(extraRectForKey(Value(d), "r"), Rect(1, 2, 3, 4));
    EXPECT_EQ(extraRangeForKey(Value(d), "n"), (plat::Range { 3, 4 }));
    EXPECT_TRUE(extraBoolForKey(Value(d), "b"));
}

// MARK: Geometry text

TEST(GeometryText, SizesAndRectanglesRoundTripAsSingleFloats)
{
    // The list covers signed zeros, values without an exact decimal form, tiny and huge exponents,
    // and 16777217, which a float already rounds to 16777216.
    const float numbers[] = { 0, -0.0f, 1, -1, 0.5f, -2.25f, 0.1f, 1.4142135f, -1.4142135f, 1e-5f, -3.4e-12f,
        123456.78f, 1e7f, 16777217.0f, 3.4e38f };
    for (float a : numbers)
        for (float b : { 0.0f, -7.5f, 0.3f }) {
            Size size { a, b };
            std::optional<Size> back = KXParseSize(KXStringFromSize(size));
            // A failed parse must stop the test here, since the next lines dereference the
            // optional.
            ASSERT_TRUE(back) << KXStringFromSize(size);
            EXPECT_EQ(float(back->width), a) << KXStringFromSize(size);
            EXPECT_EQ(float(back->height), b);
            // Doubling a float only raises its exponent, so 2 * b is still exactly a float (0.3f
            // gives 0.6f) and the rectangle can be compared without a tolerance. Negative zero
            // equals zero in these comparisons; its sign is checked in the text test below.
            Rect rect(b, a, -a, 2 * b);
            EXPECT_EQ(KXParseRect(KXStringFromRect(rect)), rect) << KXStringFromRect(rect);
        }
}

TEST(GeometryText, WritesTheShortestNumbers)
{
    // The text holds the fewest digits that still read back as the same float, so 0.1 is written
    // as 0.1 and not as the long decimal expansion of its binary value.
    EXPECT_EQ(KXStringFromSize({ 1.5, -2 }), "{1.5, -2}");
    EXPECT_EQ(KXStringFromSize({ 1.4142135f, -1.4142135f }), "{1.4142135, -1.4142135}");
    EXPECT_EQ(KXStringFromRect(Rect(0, 0, 10.25, 0.1)), "{{0, 0}, {10.25, 0.1}}");
    EXPECT_EQ(KXStringFromPoint({ -0.5, 1e-5f }), "{-0.5, 1e-05}");
    EXPECT_EQ(KXStringFromPoint({ -0.0f, 0 }), "{-0, 0}");
    // Whole numbers take a shorter road: every one of them up to where the exponent form starts
    // to win must give the general conversion's text.
    auto general = [](float v) {
        // Without a precision argument, to_chars writes the shortest text that reads back as the
        // same float. It adds no terminator, so the string is built from the start and the
        // returned end pointer.
        char text[32];
        return std::string(text, std::to_chars(text, text + sizeof text, v).ptr);
    };
    // The bounds lie just past 100000, the first whole number for which the exponent form is
    // shorter: "1e+05" has five characters and "100000" has six. ASSERT stops at the first
    // mismatch instead of reporting thousands.
    for (int n = -100001; n <= 100001; ++n) ASSERT_EQ(KXFloatString(float(n)), general(float(n))) << n;
    for (float v : { 1e6f, 16777216.0f, 99999.5f, -0.5f }) EXPECT_EQ(KXFloatString(v), general(v)) << v;
    // Blanks, a plus sign and exponents are read.
    EXPECT_EQ(KXParseRect(" { {1,2} ,{ +3e1 , -4.5E-1 } } "), Rect(1, 2, 30, -0.45f));
    // A number too small for a float is 0 (one that is too large is refused, below).
    EXPECT_EQ(KXParseSize("{1e-50, 5}"), (Size { 0, 5 }));
    // 1e-46 is below half of the smallest float above zero, about 1.4e-45, so it rounds to 0 like
    // the far smaller -1e-50.
    EXPECT_EQ(KXParsePoint("{-1e-50, 1e-46}"), (Point { 0, 0 }));
}

TEST(GeometryText, MalformedTextIsRefusedAndReadsAsZero)
{
    // Besides broken braces and commas, the list holds text that a number conversion alone could
    // let through: "inf" and "nan" are accepted by the standard conversions, and "0x10" starts
    // with a valid 0. 1e40 is well formed but above the largest float, about 3.4e38.
    for (const char* text : { "", "{", "{1, 2", "1, 2}", "{1 2}", "{1, 2, 3}", "{a, b}", "{1, 2}x", "{1,, 2}",
             "{inf, 1}", "{nan, 1}", "{1e40, 1}", "{+-1, 2}", "{0x10, 1}", "{{1, 2}, {3}}", "{1, 2}}" }) {
        // The parser tells a failure apart from a real zero size by an empty optional; the
        // FromString variant merges the two.
        EXPECT_FALSE(KXParseSize(text)) << text;
        EXPECT_EQ(KXSizeFromString(text), Size()) << text;
    }
    // Four flat numbers are refused in text, although the array reader above accepts them.
    EXPECT_FALSE(KXParseRect("{1, 2, 3, 4}"));
    EXPECT_FALSE(KXParseRect("{{1, 2}, {3, 4}"));
    // One bad number discards the whole rectangle; the valid origin {1, 2} is not kept.
    EXPECT_EQ(KXRectFromString("{{1, 2}, {3, x}}"), Rect());
}

// MARK: Colours

TEST(ColorCoding, ComponentColoursAreStoredInSRGBAndReadBack)
{
    // All four components are exact in binary, so the stored dictionary can be compared for
    // equality without a tolerance.
    Value stored = extraDictionaryWithColor(plat::Color::createSRGB(1, 0.5, 0.25, 0.75).get());
    EXPECT_EQ(stored,
        Value::dict({ { "EXClassName", "NSColor" }, { "colorType", 0 }, { "redComponent", 1.0f },
            { "greenComponent", 0.5f }, { "blueComponent", 0.25f }, { "alphaComponent", 0.75f } }));

    // A colour of another space is converted: grey 0.5 is sRGB (0.5, 0.5, 0.5).
    Value grey = extraDictionaryWithColor(plat::Color::createDeviceGray(0.5, 1).get());
    EXPECT_NEAR(grey["redComponent"].asDouble(), 0.5, 1e-6);
    EXPECT_NEAR(grey["blueComponent"].asDouble(), 0.5, 1e-6);

    // Creation sent to the colour class makes the colour, also after a trip through a file.
    Ref<plat::Object> made = objectWithExtraDictionary(plat::Color::classObject(), throughXML(stored));
    auto* color = plat::objectCast<plat::Color>(made.get());
    ASSERT_TRUE(color);
    EXPECT_NEAR(color->rgba().green, 0.5, 1e-6);
    EXPECT_NEAR(color->alpha(), 0.75, 1e-6);
    // The stored name "NSColor" must lead to the platform's colour class, or a stored
    // "EXClassName" could not be turned back into a colour.
    EXPECT_EQ(plat::Class::named("NSColor"), &plat::Color::classObject());
    // The message sent by selector must give the same dictionary as the direct function call, so
    // both ways of storing a colour agree.
    EXPECT_EQ(color->perform(plat::Sel("extraDictionaryRepresentationWithCodingContext:"), Value()),
        extraDictionaryWithColor(color));
}

// A component beyond 0...1 (a pasted or damaged stored form holds any number) is read and
// written as the colour draws it, the way the keyed archive reads and writes it: the two stored
// forms of a styled text must not tell different colours, nor its runs differ by what no drawing
// shows.
TEST(ColorCoding, ComponentsBeyondTheRangeAreReadAndStoredAsDrawn)
{
    // Red -2 is read as 0 and blue 5 as 1, while green 0.5 is within the range and stays.
    Ref<plat::Color> read = colorWithExtraDictionary(
        Value::dict({ { "EXClassName", "NSColor" }, { "colorType", 0 }, { "redComponent", -2.0f },
            { "greenComponent", 0.5f }, { "blueComponent", 5.0f }, { "alphaComponent", 1.0f } }));
    ASSERT_TRUE(read);
    EXPECT_TRUE(read->isEqual(plat::Color::createSRGB(0, 0.5, 1, 1).get()));

    // A colour made beyond the range in code is stored as it draws too.
    Value stored = extraDictionaryWithColor(plat::Color::createSRGB(-2, 0.5, 5, 1).get());
    EXPECT_EQ(stored["redComponent"].asDouble(), 0);
    EXPECT_EQ(stored["greenComponent"].asDouble(), 0.5);
    EXPECT_EQ(stored["blueComponent"].asDouble(), 1);
}

TEST(ColorCoding, MissingComponentsReadAsZero)
{
    // Without "colorType" the entry is read as a component colour. Alpha is missing as well and
    // becomes 0, so the result is a fully transparent red.
    Ref<plat::Color> color
        = colorWithExtraDictionary(Value::dict({ { "EXClassName", "NSColor" }, { "redComponent", 1 } }));
    ASSERT_TRUE(color);
    EXPECT_EQ(color->rgba(), (plat::RGBA { 1, 0, 0, 0 }));
    // A value that is no dictionary gives no colour at all, which callers can tell apart from the
    // transparent colour above.
    EXPECT_FALSE(colorWithExtraDictionary(Value("not a colour")));

    // The loose reader answers a calibrated colour; a missing alpha is transparent there too.
    Ref<plat::Color> loose = extraColorValue(Value::dict({ { "redComponent", 1 }, { "greenComponent", 1 } }));
    ASSERT_TRUE(loose);
    // The loose reader's components are taken as generic RGB, whereas colorWithExtraDictionary
    // makes an sRGB colour, so the same numbers can mean different colours in the two readers.
    EXPECT_EQ(loose->colorSpace()->name(), plat::ColorSpaceName::GenericRGB);
    EXPECT_EQ(loose->alpha(), 0);
    EXPECT_FALSE(extraColorValueForKey(Value::dict({}), "fill"));
}

TEST(ColorCoding, PatternColoursTravelAsPNGAndLoadFromTIFFToo)
{
    Ref<plat::Image> image = sampleImage();
    Ref<plat::Color> pattern = KXColorWithPatternImage(image);
    ASSERT_TRUE(pattern);
    // The trip through XML also shows that the image bytes survive as a property-list data
    // element.
    Value stored = throughXML(extraDictionaryWithColor(pattern.get()));
    EXPECT_EQ(stored["colorType"].asInt(), 1);
    ASSERT_TRUE(stored["patternImagePNGRepresentation"].isData());
    // A pattern entry carries no component keys; "colorType" 1 tells the reader to look for image
    // data instead.
    EXPECT_TRUE(stored["redComponent"].isNull());

    Ref<plat::Color> back = colorWithExtraDictionary(stored);
    ASSERT_TRUE(back && back->pattern());
    Ref<plat::Image> backImage = KXPatternImageOfColor(back.get());
    ASSERT_TRUE(backImage);
    EXPECT_EQ(backImage->width(), 3u);
    EXPECT_EQ(backImage->height(), 2u);
    // Exact equality is possible because PNG loses nothing and the sample is opaque, so no
    // precision is lost to premultiplied alpha.
    EXPECT_EQ(pixels(*backImage), pixels(*image));

    // Built by hand because the entry must lack the PNG key: only then does the reader have to
    // turn to the TIFF data.
    Value tiffOnly = Value::dict({ { "EXClassName", "NSColor" }, { "colorType", 1 },
        { "patternImageTIFFRepresentation", Value(image->encode(plat::ImageFileType::TIFF)) } });
    Ref<plat::Color> fromTIFF = colorWithExtraDictionary(tiffOnly);
    ASSERT_TRUE(fromTIFF && fromTIFF->pattern());
    EXPECT_EQ(pixels(*KXPatternImageOfColor(fromTIFF.get())), pixels(*image));

    // Pattern data that is missing or makes no image loads as no colour.
    EXPECT_FALSE(colorWithExtraDictionary(Value::dict({ { "colorType", 1 } })));
    // The data has the right type but ends after six bytes, before the eight-byte PNG signature is
    // complete, so no image can be decoded from it.
    EXPECT_FALSE(colorWithExtraDictionary(
        Value::dict({ { "colorType", 1 }, { "patternImagePNGRepresentation", Value(plat::Data("\x89PNG\r\n", 6)) } })));
}

TEST(ColorCoding, AColourWithoutAnImageIsStoredAsTheColourItDraws)
{
    // An uncoloured pattern with an empty cell has no image to store: its base colour is written
    // instead of an entry that would load as transparent black.
    auto cell = plat::Pattern::create(
        Rect(), {}, 1, 1, plat::PatternTiling::NoDistortion, false, [](plat::GraphicsContext&) {});
    // Red, green, blue and alpha in the sRGB space beneath the pattern space. An uncoloured
    // pattern holds no colour of its own and is painted with these.
    const double base[] = { 0.2, 0.4, 0.6, 0.8 };
    auto color = plat::Color::createWithPattern(plat::ColorSpace::createPattern(plat::ColorSpace::sRGB()), cell, base);
    ASSERT_TRUE(color);
    Value stored = extraDictionaryWithColor(color.get());
    EXPECT_EQ(stored["colorType"].asInt(), 0);
    Ref<plat::Color> back = colorWithExtraDictionary(stored);
    ASSERT_TRUE(back);
    plat::RGBA drawn = back->rgba();
    EXPECT_NEAR(drawn.red, 0.2, 1e-6);
    EXPECT_NEAR(drawn.blue, 0.6, 1e-6);
    EXPECT_NEAR(drawn.alpha, 0.8, 1e-6);
}

// MARK: Shadows

TEST(ShadowCoding, AngleAndDistanceFollowTheOffset)
{
    Ref<KXShadow> shadow = KXShadow::quorShadowWithDefaultSettingsForTextObject();
    // The offset is (√2, -√2), so the distance is √(2 + 2) = 2. The angle is π/4 because it counts
    // a negative height as upwards.
    EXPECT_EQ(shadow->shadowOffsetAsString(), "{1.4142135, -1.4142135}");
    EXPECT_NEAR(shadow->quorShadowAngle(), std::numbers::pi / 4, 1e-6);
    EXPECT_NEAR(shadow->quorShadowDistance(), 2, 1e-6);
    EXPECT_EQ(shadow->shadowBlurRadius(), 3);
    EXPECT_NEAR(shadow->shadowColor()->alpha(), 0.75, 1e-9);

    // Changing the angle keeps the distance of 2, so the offset turns from (√2, -√2) to (2, 0).
    shadow->setQuorShadowAngle(0);
    EXPECT_NEAR(shadow->shadowOffset().width, 2, 1e-6);
    EXPECT_NEAR(shadow->shadowOffset().height, 0, 1e-6);

    shadow->setShadowOffset({ 3, 0 });
    // Changing the distance keeps the direction: (3, 0) shrinks to (1, 0).
    shadow->setQuorShadowDistance(1);
    EXPECT_NEAR(shadow->shadowOffset().width, 1, 1e-6);
    EXPECT_NEAR(shadow->shadowOffset().height, 0, 1e-6);
    // Uses the current distance of 1: a quarter turn gives the height -1 · sin(π/2) = -1.
    EXPECT_NEAR(shadow->quorShadowOffsetForAngle(std::numbers::pi_v<float> / 2).height, -1, 1e-6);
}

TEST(ShadowCoding, NormalizedAnglesLieInOneTurn)
{
    // The height is negated before the angle is taken, and a negative result gets a full turn
    // added. For { 1, 1 } the raw angle is -π/4, which becomes 7π/4.
    struct Case {
        Size offset;
        double angle;
    } cases[] = {
        { { 1, 0 }, 0 },
        { { 0, -1 }, std::numbers::pi / 2 },
        { { -1, 0 }, std::numbers::pi },
        { { 0, 1 }, 3 * std::numbers::pi / 2 },
        { { 1, 1 }, 7 * std::numbers::pi / 4 },
    };
    for (const Case& c : cases)
        EXPECT_NEAR(KXShadow::quorNormalizedShadowAngleWithShadowOffset(c.offset), c.angle, 1e-5)
            << c.offset.width << ", " << c.offset.height;
    // Just below a full turn: a small negative number, not 2π.
    float nearlyTurn = KXShadow::quorNormalizedShadowAngleWithShadowOffset({ 1, 0.0001 });
    // The raw angle is about -0.0001 and is left as it is, so callers have to expect values
    // slightly below 0.
    EXPECT_LT(nearlyTurn, 0);
    EXPECT_GT(nearlyTurn, -0.001);
}

TEST(ShadowCoding, OurShadowsEqualPlainShadowsAndArchiveAsThePlatformsShadow)
{
    auto shadow = plat::make<KXShadow>(Size { 2.5, -1 }, 4, plat::Color::createSRGB(0, 0, 1, 0.5));
    auto plain = plat::Shadow::create({ 2.5, -1 }, 4, plat::Color::createSRGB(0, 0, 1, 0.5));
    // Equality is asked from both sides because the receiver's class decides how to compare. Equal
    // shadows must also have equal hashes, or hashed collections would hold them as different
    // entries.
    EXPECT_TRUE(shadow->isEqual(plain.get()));
    EXPECT_TRUE(plain->isEqual(shadow.get()));
    EXPECT_EQ(shadow->hash(), plain->hash());
    plain->setShadowBlurRadius(3);
    EXPECT_FALSE(shadow->isEqual(plain.get()));

    // Text attributes archive shadows under the platform's name and read them back as ours.
    plat::Value archive = plat::KeyedArchiver::archivedPropertyList(Value(shadow));
    std::vector<std::string> classNames;
    // The archive's object table mixes values with class records; only the records have a
    // "$classname" string, so this collects the archived class names.
    for (const Value& object : archive["$objects"].asArray())
        if (object["$classname"].isString()) classNames.push_back(object["$classname"].asString());
    // Sorting frees the comparison from the order in which the archiver happened to write the
    // classes.
    std::sort(classNames.begin(), classNames.end());
    EXPECT_EQ(classNames, (std::vector<std::string> { "NSArray", "NSColor", "NSShadow" }));
    plat::Error error;
    Value back = plat::KeyedUnarchiver::unarchivedValueFromPropertyList(archive, { "NSShadow", "NSColor" }, &error);
    // A plain platform shadow would give null here, so the assertion also proves that the archived
    // "NSShadow" came back as a KXShadow.
    auto* read = back.asObject<KXShadow>();
    ASSERT_TRUE(read) << error.description();
    EXPECT_TRUE(read->isEqual(shadow.get()));
}

TEST(ShadowCoding, ShadowsStoreTheirOffsetAsTextAndTheirColourAsAStoredColour)
{
    auto shadow = plat::make<KXShadow>(Size { 2.5, -1 }, 4, plat::Color::createSRGB(0, 0, 1, 0.5));
    Value stored = extraDictionaryRepresentation(shadow.get());
    EXPECT_EQ(stored["EXClassName"].asString(), "NSShadow");
    EXPECT_EQ(stored["shadowOffsetAsString"].asString(), "{2.5, -1}");
    EXPECT_EQ(stored["shadowBlurRadius"].asDouble(), 4);
    EXPECT_EQ(stored["shadowColor"]["EXClassName"].asString(), "NSColor");
    EXPECT_EQ(stored["shadowColor"]["blueComponent"].asDouble(), 1);
    // Answered by key, without the raised "undefined key" every save paid for once per shadow.
    Value byKey;
    // By key the colour comes out as its stored dictionary, not as a colour object, and so it can
    // be compared with the entry above.
    EXPECT_NO_THROW(byKey = shadow->valueForKey("shadowColor"));
    EXPECT_EQ(byKey, stored["shadowColor"]);

    Ref<KXShadow> back = reloaded<KXShadow>(shadow.get());
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->isEqual(shadow.get()));

    // Loading is tolerant: what is missing keeps its default, bad offset text reads as no offset.
    Ref<KXShadow> sparse = plat::objectCast<KXShadow>(objectWithExtraDictionary(plat::Object::classObject(),
        Value::dict({ { "EXClassName", "NSShadow" }, { "shadowOffsetAsString", "{1, two}" } })));
    ASSERT_TRUE(sparse);
    // The width 1 in "{1, two}" is readable, but the text is refused as a whole, so it is not
    // kept.
    EXPECT_EQ(sparse->shadowOffset(), Size());
    EXPECT_EQ(sparse->shadowBlurRadius(), 0);
    // The missing colour does not become null; a shadow loaded this way still has one to draw
    // with.
    EXPECT_TRUE(sparse->shadowColor());
}

// MARK: URLs and text-layout values

TEST(ValueCoding, URLsAndTextLayoutValuesStoreAndComeBack)
{
    // The escaped space must be stored as written: decoding or escaping "%20" again would change
    // the address.
    auto url = KXURL::URLWithString("https://example.org/a%20b?q=1");
    EXPECT_EQ(extraDictionaryRepresentation(url.get()),
        Value::dict({ { "EXClassName", "NSURL" }, { "absoluteString", "https://example.org/a%20b?q=1" } }));
    Ref<KXURL> urlBack = reloaded<KXURL>(url.get());
    ASSERT_TRUE(urlBack);
    EXPECT_TRUE(urlBack->isEqual(url.get()));
    EXPECT_EQ(KXURL::fileURLWithPath("/tmp/a b")->path(), "/tmp/a b");

    auto tab = plat::make<plat::TextTab>(plat::TextTab::DecimalTab, 72.5f);
    Ref<plat::TextTab> tabBack = reloaded<plat::TextTab>(tab.get());
    ASSERT_TRUE(tabBack);
    EXPECT_EQ(tabBack->location(), 72.5f);
    EXPECT_EQ(tabBack->tabStopType(), plat::TextTab::DecimalTab);

    auto list = plat::make<plat::TextList>("{decimal}.", plat::TextList::PrependEnclosingMarker);
    Ref<plat::TextList> listBack = reloaded<plat::TextList>(list.get());
    ASSERT_TRUE(listBack);
    EXPECT_TRUE(listBack->isEqual(list.get()));

    auto table = plat::make<plat::TextTable>();
    table->setNumberOfColumns(3);
    table->setCollapsesBorders(true);
    // The numbers are starting row 1, row span 2, starting column 0 and column span 3. The two
    // spans differ, so mixing them up would be noticed.
    auto block = plat::make<plat::TextTableBlock>(table, 1, 2, 0, 3);
    Value stored = extraDictionaryRepresentation(block.get());
    // The table is stored inside its block as a full entry with its own class name, so a reloaded
    // block gets a newly made table.
    EXPECT_EQ(stored["table"]["EXClassName"].asString(), "NSTextTable");
    Ref<plat::TextTableBlock> blockBack = reloaded<plat::TextTableBlock>(block.get());
    ASSERT_TRUE(blockBack && blockBack->table());
    EXPECT_EQ(blockBack->table()->numberOfColumns(), 3);
    EXPECT_TRUE(blockBack->table()->collapsesBorders());
    EXPECT_EQ(blockBack->rowSpan(), 2);
    EXPECT_EQ(blockBack->columnSpan(), 3);

    // A block whose table cannot be made loads without a table; missing numbers read as 0.
    Ref<plat::TextTableBlock> orphan
        = plat::objectCast<plat::TextTableBlock>(objectWithExtraDictionary(plat::Object::classObject(),
            Value::dict({ { "EXClassName", "NSTextTableBlock" }, { "table", "garbage" }, { "rowSpan", 2 } })));
    ASSERT_TRUE(orphan);
    // Code that walks loaded blocks has to check for a null table, since a damaged entry does not
    // stop the block itself from loading.
    EXPECT_FALSE(orphan->table());
    EXPECT_EQ(orphan->rowSpan(), 2);
    EXPECT_EQ(orphan->startingRow(), 0);
}

} // namespace
