/*
 * Builds the dictionary forms of geometry and puts geometry or numbers into existing dictionaries
 * under a key. Coordinates are rounded to 32-bit floats on both paths, so a value has the same
 * precision boxed in memory as in its dictionary form. The setters share one helper that stores
 * the value and answers it.
 */
#include "deckcore/util/coding/NSDictionary+EXValue.h"

using plat::Dictionary;
using plat::Value;

namespace {

Value single(double v) { return Value(float(v)); }

// The value is copied into the dictionary, not moved, because it is also the answer.
Value store(Dictionary& dictionary, Value value, const std::string& key)
{
    dictionary.set(key, value);
    return value;
}

} // namespace

Dictionary extraDictionaryWithPoint(plat::Point point)
{
    return { { "x", single(point.x) }, { "y", single(point.y) } };
}

Dictionary extraDictionaryWithSize(plat::Size size)
{
    return { { "width", single(size.width) }, { "height", single(size.height) } };
}

Dictionary extraDictionaryWithRect(const plat::Rect& rect)
{
    return { { "origin", Value(extraDictionaryWithPoint(rect.origin)) },
        { "size", Value(extraDictionaryWithSize(rect.size)) } };
}

Value setExtraPointForKey(Dictionary& dictionary, plat::Point point, const std::string& key)
{
    // Each coordinate is rounded to float and widened again inside the box: 0.1 becomes about
    // 0.100000001.
    return store(dictionary, Value(plat::Point { float(point.x), float(point.y) }), key);
}

Value setExtraSizeForKey(Dictionary& dictionary, plat::Size size, const std::string& key)
{
    return store(dictionary, Value(plat::Size { float(size.width), float(size.height) }), key);
}

Value setExtraRectForKey(Dictionary& dictionary, const plat::Rect& rect, const std::string& key)
{
    return store(dictionary,
        Value(plat::Rect(float(rect.origin.x), float(rect.origin.y), float(rect.size.width), float(rect.size.height))),
        key);
}

Value setExtraRangeForKey(Dictionary& dictionary, plat::Range range, const std::string& key)
{
    // Keeps the low 32 bits of each part. A not-found location of 2147483647 fits and passes
    // unchanged, while 4294967301 would be stored as 5.
    return store(dictionary, Value(plat::Range { uint32_t(range.location), uint32_t(range.length) }), key);
}

Value setExtraIntForKey(Dictionary& dictionary, int32_t value, const std::string& key)
{
    return store(dictionary, Value(value), key);
}

Value setExtraLongLongForKey(Dictionary& dictionary, int64_t value, const std::string& key)
{
    return store(dictionary, Value(value), key);
}

Value setExtraBoolForKey(Dictionary& dictionary, bool value, const std::string& key)
{
    return store(dictionary, Value(value), key);
}

Value setExtraFloatForKey(Dictionary& dictionary, float value, const std::string& key)
{
    return store(dictionary, Value(value), key);
}

Value setExtraDoubleForKey(Dictionary& dictionary, double value, const std::string& key)
{
    return store(dictionary, Value(value), key);
}
