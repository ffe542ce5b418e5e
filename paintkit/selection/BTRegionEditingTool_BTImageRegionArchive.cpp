#include "paintkit/selection/BTRegionEditingTool_BTImageRegionArchive.h"

#include "platform/runtime/Format.h"

#include <bit>
#include <cstring>

QUOR_DEFINE_CLASS(BTRegionEditingTool_BTImageRegionArchiver, "BTRegionEditingTool_BTImageRegionArchiver")
QUOR_DEFINE_CLASS(BTRegionEditingTool_BTImageRegionUnarchiver, "BTRegionEditingTool_BTImageRegionUnarchiver")

namespace {

// Doubles travel big-endian, lengths little-endian: the two orders the stored form fixes.
void appendBigEndian(std::vector<uint8_t>& bytes, uint64_t bits)
{
    for (int shift = 56; shift >= 0; shift -= 8) bytes.push_back(uint8_t(bits >> shift));
}

void appendLittleEndian(std::vector<uint8_t>& bytes, uint64_t value)
{
    for (int shift = 0; shift < 64; shift += 8) bytes.push_back(uint8_t(value >> shift));
}

uint64_t readBigEndian(const uint8_t* p)
{
    uint64_t value = 0;
    for (int i = 0; i < 8; ++i) value = (value << 8) | p[i];
    return value;
}

uint64_t readLittleEndian(const uint8_t* p)
{
    uint64_t value = 0;
    for (int i = 7; i >= 0; --i) value = (value << 8) | p[i];
    return value;
}

} // namespace

BTRegionEditingTool_BTImageRegionArchiver::BTRegionEditingTool_BTImageRegionArchiver()
    : bytes_(BTImageRegionArchiveMagic, BTImageRegionArchiveMagic + BTImageRegionArchiveMagicLength)
{
}

plat::Ref<BTRegionEditingTool_BTImageRegionArchiver> BTRegionEditingTool_BTImageRegionArchiver::create()
{
    return plat::make<BTRegionEditingTool_BTImageRegionArchiver>();
}

void BTRegionEditingTool_BTImageRegionArchiver::encodeValueOfObjCType(char type, const void* value)
{
    if (!value) return;
    switch (type) {
    case 'd': {
        double number;
        std::memcpy(&number, value, sizeof number);
        appendBigEndian(bytes_, std::bit_cast<uint64_t>(number));
        break;
    }
    case 'Q': {
        uint64_t number;
        std::memcpy(&number, value, sizeof number);
        appendLittleEndian(bytes_, number);
        break;
    }
    case 'C':
        bytes_.push_back(*static_cast<const uint8_t*>(value));
        break;
    default:
        break;
    }
}

void BTRegionEditingTool_BTImageRegionArchiver::encodeDataObject(const plat::Data& data)
{
    appendLittleEndian(bytes_, uint64_t(data.size()));
    bytes_.insert(bytes_.end(), data.bytes(), data.bytes() + data.size());
}

plat::Data BTRegionEditingTool_BTImageRegionArchiver::data() const { return plat::Data(bytes_.data(), bytes_.size()); }

plat::Ref<BTRegionEditingTool_BTImageRegionUnarchiver> BTRegionEditingTool_BTImageRegionUnarchiver::create(
    const plat::Data& data)
{
    // The text and its terminating NUL must all be there and all match.
    if (data.size() < BTImageRegionArchiveMagicLength
        || std::memcmp(data.bytes(), BTImageRegionArchiveMagic, BTImageRegionArchiveMagicLength) != 0)
        return nullptr;
    auto unarchiver = plat::make<BTRegionEditingTool_BTImageRegionUnarchiver>();
    unarchiver->data_ = data;
    unarchiver->offset_ = BTImageRegionArchiveMagicLength;
    return unarchiver;
}

bool BTRegionEditingTool_BTImageRegionUnarchiver::decodeValueOfObjCType(char type, void* value)
{
    if (!value) return false;
    const uint8_t* at = data_.bytes() + offset_;
    switch (type) {
    case 'd': {
        if (bytesLeft() < 8) return false;
        double number = std::bit_cast<double>(readBigEndian(at));
        std::memcpy(value, &number, sizeof number);
        offset_ += 8;
        return true;
    }
    case 'Q': {
        if (bytesLeft() < 8) return false;
        uint64_t number = readLittleEndian(at);
        std::memcpy(value, &number, sizeof number);
        offset_ += 8;
        return true;
    }
    case 'C':
        if (bytesLeft() < 1) return false;
        *static_cast<uint8_t*>(value) = *at;
        offset_ += 1;
        return true;
    default:
        return false;
    }
}

std::optional<plat::Data> BTRegionEditingTool_BTImageRegionUnarchiver::decodeDataObject()
{
    if (bytesLeft() < 8) return std::nullopt;
    uint64_t length = readLittleEndian(data_.bytes() + offset_);
    if (length > bytesLeft() - 8) return std::nullopt;
    plat::Data object(data_.bytes() + offset_ + 8, size_t(length));
    offset_ += 8 + length;
    return object;
}

void BTImageRegionEncodePathElement(
    BTRegionEditingTool_BTImageRegionArchiver& archiver, const plat::PathElement& element)
{
    uint8_t code;
    switch (element.type) {
    case plat::PathElementType::MoveToPoint:
        code = 1;
        break;
    case plat::PathElementType::AddLineToPoint:
        code = 2;
        break;
    case plat::PathElementType::AddQuadCurveToPoint:
        code = 3;
        break;
    case plat::PathElementType::AddCurveToPoint:
        code = 4;
        break;
    case plat::PathElementType::CloseSubpath:
        code = 5;
        break;
    default:
        plat::log("Unknown/invalid CGPathElementType.");
        return;
    }
    archiver.encodeValueOfObjCType('C', &code);
    for (int i = 0; i < element.pointCount(); ++i) {
        archiver.encodeValueOfObjCType('d', &element.points[i].x);
        archiver.encodeValueOfObjCType('d', &element.points[i].y);
    }
}
