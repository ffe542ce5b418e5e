/*
 * Reads geometry, ranges, numbers and flags out of loosely typed values. The functions that take a
 * key fetch the value through safeExtraValueForKey; the geometry and range ones then pass it to
 * the matching value reader, which switches on its kind. The default branches go back to
 * safeExtraValueForKey for the named parts, so dictionaries and objects share one path. Geometry
 * that is missing reads as zero and a missing range as EXNotFoundRange.
 */
#include "deckcore/util/coding/NSObject+EXValue.h"
#include "platform/runtime/Exception.h"

#include <cfloat>
#include <cmath>

using plat::Value;

namespace {

// Stored geometry is single precision. A number that is not finite or does not fit a float
// reads as 0, as it does in geometry text.
float toFloat(double v) { return std::isfinite(v) && std::fabs(v) <= FLT_MAX ? float(v) : 0.0f; }
// Widens back to double for the geometry types but keeps the float rounding, so 0.1 comes out as
// about 0.100000001.
double objectValueSingle(double v) { return double(toFloat(v)); }

// Keeps the low 32 bits as an unsigned number: -1 reads as 4294967295.
uint64_t rangePart(const Value& v) { return uint64_t(uint32_t(v.asInt())); }

// The value read as a number the way a stored number is: numbers, booleans and numeric text.
double numberOf(const Value& v) { return v.isNumber() || v.isString() ? v.asDouble() : 0.0; }

} // namespace

// MARK: Reading a value

plat::Point extraPointValue(const Value& value)
{
    switch (value.kind()) {
    case Value::Kind::Point:
        return { objectValueSingle(value.asPoint().x), objectValueSingle(value.asPoint().y) };
    // A boxed size also serves as a point, with width as x and height as y; extraSizeValue does
    // the reverse.
    case Value::Kind::Size:
        return { objectValueSingle(value.asSize().width), objectValueSingle(value.asSize().height) };
    case Value::Kind::Rect:
        return { objectValueSingle(value.asRect().origin.x), objectValueSingle(value.asRect().origin.y) };
    case Value::Kind::Array:
        // A short array gives the zero point rather than a half-read one; elements after the
        // second are ignored.
        if (value.count() < 2) return {};
        return { objectValueSingle(numberOf(value[size_t(0)])), objectValueSingle(numberOf(value[size_t(1)])) };
    default:
        // extraFloatForKey already applies toFloat, so the parts need no further rounding.
        return { extraFloatForKey(value, "x"), extraFloatForKey(value, "y") };
    }
}

plat::Size extraSizeValue(const Value& value)
{
    switch (value.kind()) {
    case Value::Kind::Size:
        return { objectValueSingle(value.asSize().width), objectValueSingle(value.asSize().height) };
    case Value::Kind::Point:
        return { objectValueSingle(value.asPoint().x), objectValueSingle(value.asPoint().y) };
    case Value::Kind::Rect:
        return { objectValueSingle(value.asRect().size.width), objectValueSingle(value.asRect().size.height) };
    case Value::Kind::Array:
        if (value.count() < 2) return {};
        return { objectValueSingle(numberOf(value[size_t(0)])), objectValueSingle(numberOf(value[size_t(1)])) };
    default:
        return { extraFloatForKey(value, "width"), extraFloatForKey(value, "height") };
    }
}

plat::Rect extraRectValue(const Value& value)
{
    switch (value.kind()) {
    case Value::Kind::Rect: {
        plat::Rect r = value.asRect();
        return { objectValueSingle(r.origin.x), objectValueSingle(r.origin.y), objectValueSingle(r.size.width),
            objectValueSingle(r.size.height) };
    }
    case Value::Kind::Array: {
        size_t n = value.count();
        // The flat form is tested first, since four elements also satisfy the test for two. [1, 2,
        // 3, 4] and [[1, 2], [3, 4]] both give origin (1, 2) and size 3 by 4.
        if (n >= 4)
            return { objectValueSingle(numberOf(value[size_t(0)])), objectValueSingle(numberOf(value[size_t(1)])),
                objectValueSingle(numberOf(value[size_t(2)])), objectValueSingle(numberOf(value[size_t(3)])) };
        if (n >= 2) return { extraPointValue(value[size_t(0)]), extraSizeValue(value[size_t(1)]) };
        return {};
    }
    default: {
        Value origin = safeExtraValueForKey(value, "origin");
        Value size = safeExtraValueForKey(value, "size");
        // Both parts must be present; with only one of them, the flat names "x", "y", "width" and
        // "height" are read from the same value instead.
        if (!origin.isNull() && !size.isNull()) return { extraPointValue(origin), extraSizeValue(size) };
        return { extraPointValue(value), extraSizeValue(value) };
    }
    }
}

plat::Range extraRangeValue(const Value& value)
{
    switch (value.kind()) {
    case Value::Kind::Range: {
        plat::Range r = value.asRange();
        return { uint64_t(uint32_t(r.location)), uint64_t(uint32_t(r.length)) };
    }
    case Value::Kind::Array:
        // Answers not-found instead of zero, so a caller can tell a missing range from an empty
        // one at location 0.
        if (value.count() < 2) return EXNotFoundRange;
        return { rangePart(value[size_t(0)]), rangePart(value[size_t(1)]) };
    default: {
        Value location = safeExtraValueForKey(value, "location");
        Value length = safeExtraValueForKey(value, "length");
        // One missing part makes the whole range not found; the part that is present is not used.
        if (location.isNull() || length.isNull()) return EXNotFoundRange;
        return { rangePart(location), rangePart(length) };
    }
    }
}

// MARK: Reading under a key

Value safeExtraValueForKey(const Value& object, const std::string& key)
{
    // A dictionary is looked up directly, so the key-value getter and its exception only matter
    // for objects.
    if (object.isDictionary()) return object[key];
    plat::Object* o = object.asObject();
    if (!o) return {};
    try {
        return o->valueForKey(key);
    } catch (const plat::Exception&) {
        return {};
    }
}

plat::Point extraPointForKey(const Value& object, const std::string& key)
{
    Value v = safeExtraValueForKey(object, key);
    return v.isNull() ? plat::Point {} : extraPointValue(v);
}

plat::Size extraSizeForKey(const Value& object, const std::string& key)
{
    Value v = safeExtraValueForKey(object, key);
    return v.isNull() ? plat::Size {} : extraSizeValue(v);
}

plat::Rect extraRectForKey(const Value& object, const std::string& key)
{
    Value v = safeExtraValueForKey(object, key);
    return v.isNull() ? plat::Rect {} : extraRectValue(v);
}

plat::Range extraRangeForKey(const Value& object, const std::string& key)
{
    Value v = safeExtraValueForKey(object, key);
    // A missing entry must give the not-found range here, because a default-made range would not
    // say that it was missing.
    return v.isNull() ? EXNotFoundRange : extraRangeValue(v);
}

float extraFloatForKey(const Value& object, const std::string& key)
{
    // Fetches, reads as a number, then limits to float: the text "1.5" gives 1.5, and 1e300 gives
    // 0 because it does not fit.
    return toFloat(numberOf(safeExtraValueForKey(object, key)));
}

double extraDoubleForKey(const Value& object, const std::string& key)
{
    // Skips toFloat, so the number keeps its double precision and range: 1e300 stays 1e300 here.
    return numberOf(safeExtraValueForKey(object, key));
}

int32_t extraIntForKey(const Value& object, const std::string& key)
{
    Value v = safeExtraValueForKey(object, key);
    // Values of other kinds give 0 without being converted. The cast keeps the low 32 bits, so
    // 4294967297 reads as 1; extraLongLongForKey keeps it whole.
    return v.isNumber() || v.isString() ? int32_t(v.asInt()) : 0;
}

int64_t extraLongLongForKey(const Value& object, const std::string& key)
{
    Value v = safeExtraValueForKey(object, key);
    return v.isNumber() || v.isString() ? v.asInt() : 0;
}

bool extraBoolForKey(const Value& object, const std::string& key)
{
    Value v = safeExtraValueForKey(object, key);
    return v.isNumber() || v.isString() ? v.asBool() : false;
}
