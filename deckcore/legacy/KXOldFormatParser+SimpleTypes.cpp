// The fixed-width values of the older format, all big-endian.
#include "deckcore/legacy/KXOldFormatParser.h"
#include "deckcore/legacy/KXOldFormatText.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/ColorSpace.h"

#include <array>
#include <cstdio>

namespace {

// Joining the bytes by shifts gives the same number on any host and needs no alignment of the
// pointer.
uint16_t simpleBig16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
uint32_t simpleBig32(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// The field's own "size" when the layout gives it as a number; otherwise the fixed width.
int64_t declaredSize(const plat::Value& node, int64_t fixed)
{
    // For four-character texts, rectangles and colours this changes the reported size alone: they
    // still read their fixed 4, 8 or 6 bytes. Strings and data use it as the length to read as
    // well.
    const plat::Value& size = node["size"];
    return size.isNumber() ? size.asInt() : fixed;
}

} // namespace

plat::Value KXOldFormatParser::parseType_char(
    const std::string& type, const plat::Value& node, const plat::Value&, int64_t offset)
{
    const uint8_t* p = bytesAt(offset, 1);
    if (!p) return plat::Value();
    // The cast to int8_t fixes the sign whatever the platform makes of plain char: 0xFF gives -1.
    return customValue(plat::Value(int(int8_t(p[0]))), node, type, 1);
}

plat::Value KXOldFormatParser::parseType_unsigned_char(
    const std::string& type, const plat::Value& node, const plat::Value&, int64_t offset)
{
    const uint8_t* p = bytesAt(offset, 1);
    if (!p) return plat::Value();
    // Without the signed cast of parseType_char, 0xFF gives 255.
    return customValue(plat::Value(int(p[0])), node, type, 1);
}

plat::Value KXOldFormatParser::parseType_short(
    const std::string& type, const plat::Value& node, const plat::Value&, int64_t offset)
{
    const uint8_t* p = bytesAt(offset, 2);
    if (!p) return plat::Value();
    // Passing through int16_t carries the sign into the wider int: 0xFFFE gives -2.
    return customValue(plat::Value(int(int16_t(simpleBig16(p)))), node, type, 2);
}

plat::Value KXOldFormatParser::parseType_unsigned_short(
    const std::string& type, const plat::Value& node, const plat::Value&, int64_t offset)
{
    const uint8_t* p = bytesAt(offset, 2);
    if (!p) return plat::Value();
    // The same bytes 0xFFFE give 65534 here.
    return customValue(plat::Value(int(simpleBig16(p))), node, type, 2);
}

plat::Value KXOldFormatParser::parseType_long(
    const std::string& type, const plat::Value& node, const plat::Value&, int64_t offset)
{
    const uint8_t* p = bytesAt(offset, 4);
    if (!p) return plat::Value();
    // The type is 4 bytes wide in the file whatever the host's long is. Narrowing to int32_t first
    // keeps the sign, so 0xFFFFFFFF gives -1.
    return customValue(plat::Value(int64_t(int32_t(simpleBig32(p)))), node, type, 4);
}

plat::Value KXOldFormatParser::parseType_unsigned_long(
    const std::string& type, const plat::Value& node, const plat::Value&, int64_t offset)
{
    const uint8_t* p = bytesAt(offset, 4);
    if (!p) return plat::Value();
    // A 64-bit value has room for the upper half of the range: 0xFFFFFFFF stays 4294967295 and
    // does not turn negative.
    return customValue(plat::Value(int64_t(simpleBig32(p))), node, type, 4);
}

plat::Value KXOldFormatParser::parseType_chars(
    const std::string& type, const plat::Value& node, const plat::Value&, int64_t offset)
{
    const uint8_t* p = bytesAt(offset, 4);
    if (!p) return plat::Value();
    // Four characters are taken as they stand, trailing blanks included, so a tag such as "Snd "
    // keeps its full length.
    return customValue(plat::Value(KXOldFormatMacRomanString(p, 4)), node, type, declaredSize(node, 4));
}

plat::Value KXOldFormatParser::parseType_Rect(
    const std::string& type, const plat::Value& node, const plat::Value&, int64_t offset)
{
    const uint8_t* p = bytesAt(offset, 8);
    if (!p) return plat::Value();
    // The file's order is top, left, bottom, right, while the text gives origin and then size.
    // Stored 10, 20, 110, 220 becomes "{{20, 10}, {200, 100}}". Edges in reverse order are not
    // swapped and give a negative width or height.
    const int top = int16_t(simpleBig16(p)), left = int16_t(simpleBig16(p + 2)), bottom = int16_t(simpleBig16(p + 4)),
              right = int16_t(simpleBig16(p + 6));
    char text[96];
    std::snprintf(text, sizeof text, "{{%d, %d}, {%d, %d}}", left, top, right - left, bottom - top);
    return customValue(plat::Value(text), node, type, declaredSize(node, 8));
}

plat::Value KXOldFormatParser::parseType_RGBColor(
    const std::string& type, const plat::Value& node, const plat::Value&, int64_t offset)
{
    const uint8_t* p = bytesAt(offset, 6);
    if (!p) return plat::Value();
    // Dividing by 65535 maps the largest component to exactly 1.0. The file holds three
    // components, so the fourth, the opacity, is set to full.
    const std::array<double, 4> components { simpleBig16(p) / 65535.0, simpleBig16(p + 2) / 65535.0,
        simpleBig16(p + 4) / 65535.0, 1.0 };
    plat::Ref<plat::Color> color
        = plat::Color::create(plat::ColorSpace::createWithName(plat::ColorSpaceName::GenericRGB), components);
    return customValue(plat::Value(color), node, type, declaredSize(node, 6));
}

plat::Value KXOldFormatParser::parseType_ConstStr255Param(
    const std::string& type, const plat::Value& node, const plat::Value&, int64_t offset)
{
    // A layout without a numeric size gives 0, and the field is then an empty string that takes no
    // room.
    const int64_t size = declaredSize(node, 0);
    // A field holds at most a length byte and 255 characters; a length byte that claims more
    // characters than the field holds reads only as many as it holds.
    if (size < 0 || size > 256) {
        recordKernelError("string_size_error", "string field larger than 256 bytes.");
        return plat::Value();
    }
    const uint8_t* p = bytesAt(offset, size);
    if (!p) return plat::Value();
    std::string text;
    // A field of size 0 has no length byte to read.
    if (size > 0) {
        // In a field of 32 bytes a length byte of 40 reads 31 characters. The reported size stays
        // 32 even for a short string, so the next field starts after the unused rest.
        size_t length = std::min<size_t>(p[0], size_t(size - 1));
        text = KXOldFormatPascalString(p + 1, length);
    }
    return customValue(plat::Value(std::move(text)), node, type, size);
}

plat::Value KXOldFormatParser::parseType_data(
    const std::string& type, const plat::Value& node, const plat::Value&, int64_t offset)
{
    // Raw data have no natural width, so without a numeric size in the layout the length is 0.
    const int64_t size = declaredSize(node, 0);
    plat::Value bytes = bodyData(offset, size);
    if (bytes.isNull()) return plat::Value();
    return customValue(bytes, node, type, size);
}

// Reads nothing, so it gives the same result at any offset, even past the end of the data.
plat::Value KXOldFormatParser::parseType_none(const std::string&, const plat::Value&, const plat::Value&, int64_t)
{
    return noneValue();
}
