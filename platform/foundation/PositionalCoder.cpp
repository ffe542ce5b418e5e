/*
 * Appends values to a byte vector on the writing side and reads them from a Data at a moving
 * offset on the other. Both sides first turn the type string into a kind, and an unknown type has
 * no effect on either. The reader moves its offset only after a value has been read whole, so the
 * offset never passes the end and a failed read can be followed by one of another type.
 */
#include "platform/foundation/PositionalCoder.h"

#include <bit>
#include <cstring>

namespace plat {

QUOR_DEFINE_CLASS(ValueCoder, "QuorValueCoder")
QUOR_DEFINE_CLASS(PositionalArchiver, "QuorPositionalArchiver")
QUOR_DEFINE_CLASS(PositionalUnarchiver, "QuorPositionalUnarchiver")

namespace {

enum class Kind { None, Double, UInt64, UInt8 };

// The whole string has to match: "dd" is None, not two doubles.
Kind kindOf(const char* type)
{
    if (!type) return Kind::None;
    if (std::strcmp(type, "d") == 0) return Kind::Double;
    if (std::strcmp(type, "Q") == 0) return Kind::UInt64;
    if (std::strcmp(type, "C") == 0) return Kind::UInt8;
    return Kind::None;
}

// Shifting makes the stored bytes independent of the processor's own order: 258 (0x0102) gives 02
// 01 and then six zero bytes.
void appendLittleEndian(std::vector<uint8_t>& out, uint64_t number)
{
    for (int i = 0; i < 8; ++i) out.push_back(uint8_t(number >> (8 * i)));
}

uint64_t readLittleEndian(const uint8_t* bytes)
{
    uint64_t number = 0;
    // Goes from the highest byte down: for 02 01 and six zeros, the number is 1 after i = 1 and 1
    // * 256 + 2 = 258 after i = 0.
    for (int i = 7; i >= 0; --i) number = (number << 8) | bytes[i];
    return number;
}

} // namespace

PositionalArchiver::~PositionalArchiver() = default;

void PositionalArchiver::encodeValueOfObjCType(const char* type, const void* value)
{
    if (!value) return;
    switch (kindOf(type)) {
    case Kind::Double: {
        double number;
        // Copied because the address comes untyped and need not be aligned for a double.
        std::memcpy(&number, value, sizeof number);
        auto bits = std::bit_cast<uint64_t>(number);
        // The shifts run 56, 48 and so on to 0, so the top byte goes first: 2.0 gives 40 and then
        // seven zeros.
        for (int i = 0; i < 8; ++i) data_.push_back(uint8_t(bits >> (56 - 8 * i)));
        break;
    }
    case Kind::UInt64: {
        uint64_t number;
        std::memcpy(&number, value, sizeof number);
        appendLittleEndian(data_, number);
        break;
    }
    case Kind::UInt8:
        data_.push_back(*static_cast<const uint8_t*>(value));
        break;
    case Kind::None:
        break;
    }
}

void PositionalArchiver::encodeDataObject(const Data& data)
{
    // Empty data still takes eight bytes, for its zero length.
    appendLittleEndian(data_, data.size());
    data_.insert(data_.end(), data.bytes(), data.bytes() + data.size());
}

PositionalUnarchiver::~PositionalUnarchiver() = default;

bool PositionalUnarchiver::decodeValueOfObjCType(const char* type, void* value)
{
    if (!value) return false;
    const Kind kind = kindOf(type);
    if (kind == Kind::None) return false;
    // Must agree with what the archiver writes for each kind, since the offset moves by this
    // width.
    const size_t width = kind == Kind::UInt8 ? 1 : 8;
    if (bytesLeft() < width) return false;
    const uint8_t* bytes = data_.bytes() + offset_;
    switch (kind) {
    case Kind::Double: {
        uint64_t bits = 0;
        for (int i = 0; i < 8; ++i) bits = (bits << 8) | bytes[i];
        auto number = std::bit_cast<double>(bits);
        std::memcpy(value, &number, sizeof number);
        break;
    }
    case Kind::UInt64: {
        uint64_t number = readLittleEndian(bytes);
        std::memcpy(value, &number, sizeof number);
        break;
    }
    case Kind::UInt8:
        *static_cast<uint8_t*>(value) = bytes[0];
        break;
    case Kind::None:
        return false;
    }
    offset_ += width;
    return true;
}

std::optional<Data> PositionalUnarchiver::decodeDataObject()
{
    // Also keeps the subtraction of 8 below from wrapping round.
    if (bytesLeft() < 8) return std::nullopt;
    const uint64_t length = readLittleEndian(data_.bytes() + offset_);
    // Checked against what is left before anything is made: a length from hostile bytes can
    // announce anything up to 2^64.
    if (length > bytesLeft() - 8) return std::nullopt;
    // The length is now bounded by the input, so neither the conversion to size_t nor the new
    // offset can overflow. With 12 bytes left, a length of 4 passes and 5 is refused.
    Data bytes(data_.bytes() + offset_ + 8, size_t(length));
    offset_ += 8 + size_t(length);
    return bytes;
}

} // namespace plat
