// One attribute track of an animation: values of one attribute of the animated object (a key of
// its key-value coding) at key-frame times, interpolated between them by type:
//   1 integer (rounded), 2 float, 3 size (width and height as floats), 4 colour (red, green and
//   blue in calibrated RGB, alpha 1; the first colour when either does not convert), 5 boolean
//   (the first value until the fraction reaches 1).
// A track without key frames, or of another type, answers null (and the object is then left as
// it is). Setting a value at a time replaces the value of a key frame within 5 ms of it, else
// inserts a key frame there.
//
// Stored keys "type", "keyFrames", "values"; in a keyed archive a size track writes its values as
// size strings.
#pragma once

#include "deckcore/util/coding/EXKeyValueCoding.h"
#include "platform/foundation/Coding.h"
#include "platform/runtime/Class.h"
#include "platform/runtime/Value.h"

#include <cstdint>
#include <vector>

class KXAnimationStructureAttribute : public plat::Object, public EXKeyValueCoding, public plat::Coding {
    QUOR_OBJECT(KXAnimationStructureAttribute, plat::Object)
public:
    enum Type : int32_t { None = 0, Integer = 1, Float = 2, Size = 3, Color = 4, Boolean = 5 };

    KXAnimationStructureAttribute() = default;
    explicit KXAnimationStructureAttribute(int32_t type)
        : type_(type)
    {
    }

    int32_t type() const { return type_; }
    void setType(int32_t type) { type_ = type; }
    const std::vector<double>& keyFrames() const { return keyFrames_; }
    void setKeyFrames(std::vector<double> keyFrames) { keyFrames_ = std::move(keyFrames); }
    const std::vector<plat::Value>& values() const { return values_; }
    void setValues(std::vector<plat::Value> values) { values_ = std::move(values); }
    void setKeyFramesValues(std::vector<double> keyFrames, std::vector<plat::Value> values);

    // 0 without key frames.
    double timeOfLastKeyFrame() const;
    // Null without key frames or for a type outside 1 to 5.
    plat::Value valueAtTime(double time) const;
    void setValueAtTime(const plat::Value& value, double time);
    // Inserted after every key frame that `time` reaches; answers the index.
    size_t insertKeyFrameAtTimeWithValue(double time, const plat::Value& value);
    void deleteKeyFrameAtIndex(size_t index);
    // The first key frame within 5 ms of `time`, or −1.
    int64_t keyFrameIndexAtTime(double time) const;

    plat::Value interpolatedValueForValue1Value2AtPercents(
        const plat::Value& a, const plat::Value& b, double fraction) const;

    plat::Ref<plat::Object> copyObject() const override;
    bool isEqual(const plat::Object* other) const override;

    // MARK: Storing
    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext* context) const override;
    void encodeWithCoder(plat::KeyedArchiver& coder) const override;
    bool initWithCoder(plat::KeyedUnarchiver& coder) override;

protected:
    ~KXAnimationStructureAttribute() override = default;

private:
    int32_t type_ = None;
    std::vector<double> keyFrames_;
    std::vector<plat::Value> values_;
};
