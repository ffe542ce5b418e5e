/*
 * Holds one attribute's values over time as two parallel lists, times and values, paired by index.
 * Reading finds the pair of key frames around a time and mixes their values in the way the track's
 * type calls for. Editing goes through setValueAtTime, which reuses a key frame close to the time
 * or inserts one in order. A track is stored either through its registered keys or through the
 * keyed coder, and only the coder turns sizes into text. Loaded lists may differ in length, so the
 * code checks each one's bounds separately.
 */
#include "deckcore/animation/KXAnimationStructureAttribute.h"

#include "deckcore/animation/KXAnimationKeyFrames.h"
#include "deckcore/util/geometry/KXGeometryText.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/ColorSpace.h"

#include <algorithm>
#include <cmath>

namespace {

using A = KXAnimationStructureAttribute;

plat::Value attributeKeyFramesValue(const A& a)
{
    plat::Array list;
    for (double time : a.keyFrames()) list.emplace_back(time);
    return plat::Value(std::move(list));
}

// Shared by the key accessor and initWithCoder, so both drop entries that are not numbers and read
// a missing array as no key frames.
std::vector<double> keyFramesFrom(const plat::Value& value)
{
    std::vector<double> times;
    if (value.isArray())
        for (const plat::Value& time : value.asArray())
            if (time.isNumber()) times.push_back(time.asDouble());
    return times;
}

void setAttributeKeyFramesValue(A& a, const plat::Value& value) { a.setKeyFrames(keyFramesFrom(value)); }

plat::Value attributeValuesValue(const A& a) { return plat::Value(plat::Array(a.values().begin(), a.values().end())); }

void setAttributeValuesValue(A& a, const plat::Value& value)
{
    std::vector<plat::Value> values;
    if (value.isArray()) values.assign(value.asArray().begin(), value.asArray().end());
    a.setValues(std::move(values));
}

// Brings both ends of a colour change into one space, so that their components can be mixed. Null
// when the value is no colour, cannot be converted or has fewer than 4 components; the caller then
// holds the earlier value.
plat::Ref<plat::Color> calibratedRGB(const plat::Value& value)
{
    auto* color = value.asObject<plat::Color>();
    if (!color) return {};
    plat::Ref<plat::Color> converted
        = color->convertedTo(plat::ColorSpace::createWithName(plat::ColorSpaceName::GenericRGB));
    if (!converted || converted->numberOfComponents() < 4) return {};
    return converted;
}

} // namespace

QUOR_DEFINE_CLASS(KXAnimationStructureAttribute, "KXAnimationStructureAttribute", [](plat::Class& c) {
    c.adopt(EXKeyValueCoding::protocol());
    c.adopt(plat::Coding::protocol());
    c.property("type", &A::type, &A::setType);
    c.key<A>("keyFrames", &attributeKeyFramesValue, &setAttributeKeyFramesValue);
    c.key<A>("values", &attributeValuesValue, &setAttributeValuesValue);
})

void KXAnimationStructureAttribute::setKeyFramesValues(std::vector<double> keyFrames, std::vector<plat::Value> values)
{
    keyFrames_ = std::move(keyFrames);
    values_ = std::move(values);
}

// Relies on ascending times, which insertKeyFrameAtTimeWithValue keeps but setKeyFrames does not
// enforce.
double KXAnimationStructureAttribute::timeOfLastKeyFrame() const { return keyFrames_.empty() ? 0 : keyFrames_.back(); }

plat::Value KXAnimationStructureAttribute::valueAtTime(double time) const
{
    // Key frames and values are separate lists in a stored track: only the pairs count.
    const size_t count = std::min(keyFrames_.size(), values_.size());
    // The null value tells KXAnimationPositioning to leave the attribute as it is.
    if (count == 0) return {};
    // One pair holds for all times; the interpolation below needs two.
    if (count == 1) return values_.front();
    // The search must see paired times only: with times {0, 1, 2} and two values it gets {0, 1}.
    // The index found must be at most count − 2, as the value after it is read too.
    std::vector<double> keyFrames(keyFrames_.begin(), keyFrames_.begin() + long(count));
    const size_t index = indexOfMaxKeyFrameLessThanTimeInterval(keyFrames, time);
    const double fraction = intervalBetweenKeyFrameAtIndexAndTimeInterval(keyFrames, index, time);
    return interpolatedValueForValue1Value2AtPercents(values_[index], values_[index + 1], fraction);
}

plat::Value KXAnimationStructureAttribute::interpolatedValueForValue1Value2AtPercents(
    const plat::Value& a, const plat::Value& b, double fraction) const
{
    switch (type_) {
    case Integer: {
        // From 10 to 15, a fraction of 0.25 gives 11.25 and so 11, while 0.5 gives 12.5, which
        // lround takes to 13. A fraction that is not finite keeps the earlier value, as such a
        // result cannot be rounded to an integer.
        double x = double(a.asInt()) + double(b.asInt() - a.asInt()) * fraction;
        return std::isfinite(x) ? plat::Value(int32_t(std::lround(x))) : a;
    }
    case Float: {
        // Worked out in single precision, then widened: from 0 to 1 at 0.1 the answer is about
        // 0.1000000015, not the double 0.1.
        float x = a.asFloat() + (b.asFloat() - a.asFloat()) * float(fraction);
        return plat::Value(double(x));
    }
    case Size: {
        // Width and height can be mixed only between two sizes; otherwise the earlier value holds,
        // whatever its kind.
        if (a.kind() != plat::Value::Kind::Size || b.kind() != plat::Value::Kind::Size) return a;
        plat::Size s = a.asSize(), t = b.asSize();
        float w = float(s.width) + (float(t.width) - float(s.width)) * float(fraction);
        float h = float(s.height) + (float(t.height) - float(s.height)) * float(fraction);
        return plat::Value(plat::Size { w, h });
    }
    case Color: {
        plat::Ref<plat::Color> c1 = calibratedRGB(a), c2 = calibratedRGB(b);
        if (!c1 || !c2) return a;
        double rgb[4];
        for (int i = 0; i < 3; ++i) {
            float x = float(c1->components()[size_t(i)]);
            float y = float(c2->components()[size_t(i)]);
            // Red, green and blue are mixed one by one: 0.2 to 0.8 at half way gives 0.5.
            rgb[i] = x + (y - x) * float(fraction);
        }
        // The result is opaque whatever alpha the two colours have.
        rgb[3] = 1.0;
        return plat::Value(plat::Color::create(c1->colorSpace(), rgb));
    }
    case Boolean:
        // The earlier value holds until the later key frame is reached, in animation-time terms.
        return plat::Value(KXAnimationTimeIsBefore(fraction, 1.0) ? a.asBool() : b.asBool());
    default:
        // The type is a plain number taken from storage unchecked, so an unknown one ends here and
        // the attribute is not changed.
        return {};
    }
}

int64_t KXAnimationStructureAttribute::keyFrameIndexAtTime(double time) const
{
    // Times within 0.005 count as the same key frame: for 1.003 the window is 0.998 to 1.008,
    // which takes in a key frame at 1.0. The first match wins, and −1 means none.
    const double early = time - 0.005, late = time + 0.005;
    for (size_t i = 0; i < keyFrames_.size(); ++i) {
        const double k = keyFrames_[i];
        if (!KXAnimationTimeIsAfter(early, k) && !KXAnimationTimeIsAfter(k, late)) return int64_t(i);
    }
    return -1;
}

size_t KXAnimationStructureAttribute::insertKeyFrameAtTimeWithValue(double time, const plat::Value& value)
{
    // Skips every time not later than the new one, so the order stays ascending and an equal time
    // lands after those already there: 1 put into {0, 1, 2} goes to index 2.
    size_t index = 0;
    while (index < keyFrames_.size() && !KXAnimationTimeIsBefore(time, keyFrames_[index])) ++index;
    keyFrames_.insert(keyFrames_.begin() + long(index), time);
    // The cap keeps the position inside a value list shorter than the time list: index 3 with two
    // values inserts at 2, the end.
    values_.insert(values_.begin() + long(std::min(index, values_.size())), value);
    return index;
}

void KXAnimationStructureAttribute::setValueAtTime(const plat::Value& value, double time)
{
    // A match changes the value only: setting at 1.003 over a key frame at 1.0 leaves its time at
    // 1.0.
    int64_t index = keyFrameIndexAtTime(time);
    if (index >= 0 && size_t(index) < values_.size())
        values_[size_t(index)] = value;
    else
        insertKeyFrameAtTimeWithValue(time, value);
}

void KXAnimationStructureAttribute::deleteKeyFrameAtIndex(size_t index)
{
    // Both lists lose the same index so that later pairs stay matched; an index past the end of a
    // list leaves that list alone.
    if (index < keyFrames_.size()) keyFrames_.erase(keyFrames_.begin() + long(index));
    if (index < values_.size()) values_.erase(values_.begin() + long(index));
}

plat::Ref<plat::Object> KXAnimationStructureAttribute::copyObject() const
{
    auto copy = plat::make<KXAnimationStructureAttribute>(type_);
    // With lists of its own, the copy can gain or lose key frames without changing this track;
    // KXAnimationStructure::setAttributes depends on that.
    copy->keyFrames_ = keyFrames_;
    copy->values_ = values_;
    return copy;
}

bool KXAnimationStructureAttribute::isEqual(const plat::Object* other) const
{
    auto* track = plat::objectCast<KXAnimationStructureAttribute>(const_cast<plat::Object*>(other));
    // Times are compared exactly here, without the 0.005 window of keyFrameIndexAtTime: tracks
    // with key frames at 1.0 and 1.001 are not equal.
    return track && track->type_ == type_ && track->keyFrames_ == keyFrames_ && track->values_ == values_;
}

std::vector<std::string> KXAnimationStructureAttribute::keysForExtraStoringWithCodingContext(
    const EXCodingContext*) const
{
    return { "type", "keyFrames", "values" };
}

void KXAnimationStructureAttribute::encodeWithCoder(plat::KeyedArchiver& coder) const
{
    coder.encodeInt32(type_, "type");
    coder.encodeValue(attributeKeyFramesValue(*this), "keyFrames");
    if (type_ == Size) {
        plat::Array sizes;
        // A value that is not a size is written as a zero size rather than skipped, so the values
        // after it keep their place beside their times.
        for (const plat::Value& value : values_)
            sizes.emplace_back(
                KXStringFromSize(value.kind() == plat::Value::Kind::Size ? value.asSize() : plat::Size {}));
        coder.encodeValue(plat::Value(std::move(sizes)), "values");
    } else {
        coder.encodeValue(attributeValuesValue(*this), "values");
    }
}

bool KXAnimationStructureAttribute::initWithCoder(plat::KeyedUnarchiver& coder)
{
    // Must be read before the values: it decides whether a string among them is a size or stays a
    // string.
    type_ = coder.decodeInt32("type");
    keyFrames_ = keyFramesFrom(coder.decodeValue("keyFrames"));
    // Without a stored array the track ends up with no values, and valueAtTime then answers null.
    values_.clear();
    plat::Value values = coder.decodeValue("values");
    if (values.isArray())
        for (const plat::Value& value : values.asArray())
            values_.push_back(
                type_ == Size && value.isString() ? plat::Value(KXSizeFromString(value.asString())) : value);
    // Missing keys do not make decoding fail; they leave the lists empty.
    return true;
}
