// The parameters of QuickTime effects: a key's stem picks one kind of atom data, and each kind
// has one reader and one writer. The stems and kinds are one table; nothing is looked up by an
// operation name made at run time.
#include "deckcore/effects/KXQTEffect.h"
#include "platform/foundation/Unarchiver.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/ColorSpace.h"

#include <array>
#include <cfloat>
#include <cmath>
#include <optional>
#include <string_view>

namespace {

// The kind fixes both the byte layout and the conversion, so `encodedValue` and `decodedValue`
// must change together, with `dataSize` giving the length they agree on.
enum class ParameterKind {
    Integer, // 4 bytes, a signed integer: the value rounded
    Fixed, // 4 bytes, 16.16 fixed point: the value × 65536 truncated
    Boolean, // 4 bytes, 0 or 1
    Amount, // 4 bytes, a kernel size 2n + 1 for the value n
    Color, // 6 bytes, red, green, blue as unsigned 16-bit values
};

struct ParameterStem {
    std::string_view stem;
    ParameterKind kind;
};

// Order does not matter, since stems are compared whole: "InputTint" does not catch
// "InputTintBrightness". A key whose stem is absent here reads as null and is not written.
constexpr ParameterStem kParameterStems[] = {
    { "InputContrast", ParameterKind::Integer },
    { "InputTintBrightness", ParameterKind::Integer },
    { "InputTint", ParameterKind::Integer },
    { "InputPosterizeAmount", ParameterKind::Integer },
    { "InputSolarizePoint", ParameterKind::Integer },
    { "InputSolarizeAmount", ParameterKind::Integer },
    { "InputMultiplier", ParameterKind::Integer },
    { "InputBottomAlphaPin", ParameterKind::Integer },
    { "InputTopAlphaPin", ParameterKind::Integer },
    { "InputOffsetValue", ParameterKind::Integer },
    { "InputGainValue", ParameterKind::Fixed },
    { "InputCell", ParameterKind::Fixed },
    { "InputBrightness", ParameterKind::Fixed },
    { "InputColorize", ParameterKind::Boolean },
    { "InputAmount", ParameterKind::Amount },
    { "InputLightColor", ParameterKind::Color },
    { "InputDarkColor", ParameterKind::Color },
};

std::optional<ParameterKind> kindOfStem(std::string_view stem)
{
    for (const ParameterStem& entry : kParameterStems)
        if (entry.stem == stem) return entry.kind;
    return std::nullopt;
}

// `valueForKey` checks an atom against this size before decoding, which is what keeps the fixed
// byte indexes of `decodedValue` in range.
size_t dataSize(ParameterKind kind) { return kind == ParameterKind::Color ? 6 : 4; }

// A number as the effect reads it (single precision, as the parameters were always given); NaN and
// other kinds answer nothing.
std::optional<double> numberOf(const plat::Value& value)
{
    if (!value.isNumber()) return std::nullopt;
    double number = value.asDouble();
    if (std::isnan(number)) return std::nullopt;
    // Narrowing gives 0.1 as about 0.100000001. Magnitudes beyond FLT_MAX, infinities included,
    // skip the narrowing and reach the 32-bit limits later.
    if (std::fabs(number) <= FLT_MAX) number = double(float(number));
    return number;
}

// A whole number taken into 32 bits at the nearest limit.
int32_t clampedInteger(double number)
{
    // Both limits are tested before the cast because converting an out-of-range double to an
    // integer is undefined. NaN would pass both tests, so callers must have removed it, as
    // `numberOf` does.
    if (number >= 2147483648.0) return INT32_MAX;
    if (number < -2147483648.0) return INT32_MIN;
    return int32_t(number);
}

std::array<uint8_t, 4> bigEndian(int32_t value)
{
    // Shifting the unsigned pattern keeps negative values well defined: -2 becomes FF FF FF FE.
    const uint32_t bits = uint32_t(value);
    return { uint8_t(bits >> 24), uint8_t(bits >> 16), uint8_t(bits >> 8), uint8_t(bits) };
}

int32_t fromBigEndian(const uint8_t* bytes)
{
    return int32_t(uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | uint32_t(bytes[3]));
}

plat::Ref<plat::ColorSpace> calibratedRGB()
{
    return plat::ColorSpace::createWithName(plat::ColorSpaceName::GenericRGB);
}

// The atom data for a value of the kind; nothing when the value cannot be converted.
std::optional<std::vector<uint8_t>> encodedValue(ParameterKind kind, const plat::Value& value)
{
    auto word = [](int32_t v) {
        auto bytes = bigEndian(v);
        return std::vector<uint8_t>(bytes.begin(), bytes.end());
    };
    switch (kind) {
    case ParameterKind::Integer: {
        std::optional<double> number = numberOf(value);
        if (!number) return std::nullopt;
        // Halves round away from zero: 2.5 gives 3 and -2.5 gives -3.
        return word(clampedInteger(std::round(*number)));
    }
    case ParameterKind::Fixed: {
        std::optional<double> number = numberOf(value);
        if (!number) return std::nullopt;
        // 1.5 gives 98304 (00 01 80 00). The format ends just below 32768, so 40000 is stored as
        // 0x7FFFFFFF.
        return word(clampedInteger(std::trunc(*number * 65536.0)));
    }
    case ParameterKind::Boolean: {
        std::optional<double> number = numberOf(value);
        if (!number) return std::nullopt;
        return word(*number != 0 ? 1 : 0);
    }
    case ParameterKind::Amount: {
        std::optional<double> number = numberOf(value);
        if (!number) return std::nullopt;
        // Held in 64 bits so that 2n + 1 cannot overflow before it is clamped. 3 is stored as 7;
        // 2147483647 would make 4294967295 and is stored as 2147483647, which reads back as
        // 1073741823.
        const int64_t n = clampedInteger(std::round(*number));
        return word(clampedInteger(double(2 * n + 1)));
    }
    case ParameterKind::Color: {
        plat::Color* color = value.asObject<plat::Color>();
        // Components are only meaningful in a known space, so the colour is converted to the same
        // one `decodedValue` builds its colour in.
        plat::Ref<plat::Color> calibrated = color ? color->convertedTo(calibratedRGB()) : nullptr;
        if (!calibrated || calibrated->numberOfComponents() < 3) return std::nullopt;
        std::vector<uint8_t> bytes;
        for (size_t i = 0; i < 3; ++i) {
            const double component = calibrated->components()[i];
            // Clamping does not remove NaN, and casting NaN to an integer is undefined.
            if (!std::isfinite(component)) return std::nullopt;
            // The fraction is dropped: 0.5 makes 32767.5, stored as 32767 (7F FF).
            const auto v = uint16_t(std::clamp(component, 0.0, 1.0) * 65535.0);
            bytes.push_back(uint8_t(v >> 8));
            bytes.push_back(uint8_t(v));
        }
        return bytes;
    }
    }
    return std::nullopt;
}

plat::Value decodedValue(ParameterKind kind, const uint8_t* data)
{
    switch (kind) {
    case ParameterKind::Integer:
        return plat::Value(int64_t(fromBigEndian(data)));
    case ParameterKind::Fixed:
        // The division undoes the 16.16 scaling, 98304 giving 1.5, and the result is narrowed to
        // single precision as it was on the way in.
        return plat::Value(double(float(double(fromBigEndian(data)) / 65536.0)));
    case ParameterKind::Boolean:
        // The word is big-endian, so the 1 written for true is in the last byte.
        return plat::Value(data[3] != 0);
    case ParameterKind::Amount:
        // Undoes 2n + 1: 7 gives 3, and -3 gives -2. Widening first keeps the subtraction from
        // overflowing at the lowest 32-bit value.
        return plat::Value((int64_t(fromBigEndian(data)) - 1) >> 1);
    case ParameterKind::Color: {
        // Alpha has no place in the six bytes, so a colour always reads back opaque.
        const double components[4] = { double(data[0] << 8 | data[1]) / 65535.0,
            double(data[2] << 8 | data[3]) / 65535.0, double(data[4] << 8 | data[5]) / 65535.0, 1.0 };
        return plat::Value(plat::Color::create(calibratedRGB(), components));
    }
    }
    return {};
}

} // namespace

std::string KXQTEffect::selectorStringForKey(const std::string& key)
{
    const std::string_view view(key);
    // The prefix is tested first, so a key that both starts with "InputCell" and ends with
    // "Multiplier" is taken as "InputCell".
    if (view.starts_with("InputCell")) return "InputCell";
    if (view.ends_with("Multiplier")) return "InputMultiplier";
    return key;
}

// `type` and `atomID` are written only on success; both the reader and the writer of parameters
// find their atom through here.
bool KXQTEffect::atomOfKey(const std::string& key, uint32_t& type, int32_t& atomID) const
{
    const plat::Value* entry = effectDescription_.find(key);
    if (!entry || !entry->isDictionary()) return false;
    const plat::Value* typeValue = entry->asDictionary().find(KXAttributeAtomType);
    const plat::Value* idValue = entry->asDictionary().find(KXAttributeAtomID);
    if (!typeValue || !idValue || !typeValue->isNumber() || !idValue->isNumber()) return false;
    const double typeNumber = typeValue->asDouble(), idNumber = idValue->asDouble();
    // Written as a negated range test so that NaN fails too; the casts below are defined only for
    // numbers in range.
    if (!(typeNumber >= 0 && typeNumber <= double(UINT32_MAX))) return false;
    if (!(idNumber >= double(INT32_MIN) && idNumber <= double(INT32_MAX))) return false;
    type = uint32_t(typeNumber);
    atomID = int32_t(idNumber);
    return true;
}

plat::Value KXQTEffect::defaultValueForKey(const std::string& key) const
{
    const plat::Value* entry = effectDescription_.find(key);
    if (!entry || !entry->isDictionary()) return {};
    const plat::Value* value = entry->asDictionary().find(KXAttributeDefault);
    if (!value) return {};
    const plat::Value* className = entry->asDictionary().find(KXAttributeClass);
    const std::string expected = className && className->isString() ? className->asString() : std::string();
    // Data is returned untouched when the entry's class is "NSData", because there the bytes are
    // the value itself and not an archive of it.
    if (!value->isData() || expected == "NSData") return *value;
    // An archived default: read back as the class the entry names and nothing else.
    if (expected.empty()) return {};
    return plat::Unarchiver::unarchivedValue(value->asData(), { expected });
}

plat::Value KXQTEffect::valueForKey(const std::string& key) const
{
    uint32_t type = 0;
    int32_t atomID = 0;
    if (!atomOfKey(key, type, atomID)) return {};
    // The temporary string lives until the end of this statement, and the kind is returned by
    // value, so no view outlives it.
    std::optional<ParameterKind> kind = kindOfStem(selectorStringForKey(key));
    if (!kind) return {};
    if (!effectDesc_) return {};
    // The ID is cast to unsigned just as `addParamAtom` does, so a negative ID finds the atom it
    // was stored under: -1 is 0xFFFFFFFF in both.
    plat::AtomContainer::Atom atom = effectDesc_->findChild(plat::AtomContainer::kContainer, type, uint32_t(atomID));
    std::span<const uint8_t> data = atom ? effectDesc_->childData(atom) : std::span<const uint8_t>();
    // Longer data is accepted and only its leading bytes are read; shorter data counts as unset.
    if (data.size() < dataSize(*kind)) return {};
    return decodedValue(*kind, data.data());
}

void KXQTEffect::setValueForKey(const plat::Value& value, const std::string& key)
{
    uint32_t type = 0;
    int32_t atomID = 0;
    if (!atomOfKey(key, type, atomID)) return;
    // `setDefaults` relies on this by passing null for each input key. With no usable default the
    // call ends below and an atom set earlier stays.
    const plat::Value given = value.isNull() ? defaultValueForKey(key) : value;
    if (given.isNull()) return;
    std::optional<ParameterKind> kind = kindOfStem(selectorStringForKey(key));
    if (!kind) return;
    std::optional<std::vector<uint8_t>> data = encodedValue(*kind, given);
    // Conversion comes before the atom is touched, so an unusable value leaves the previous
    // parameter in place.
    if (!data) return;
    addParamAtom(type, atomID, data->size(), data->data());
}
