// Helpers shared by the property-list readers and writers (not part of the public interface).
#pragma once

#include "platform/foundation/Error.h"
#include "platform/foundation/PropertyList.h"
#include "platform/runtime/Value.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace plat::plist_detail {

// Deepest nesting of arrays and dictionaries that readers accept and writers produce. Deep
// enough for any real document, shallow enough that the recursive readers stay far from the
// end of a thread's stack (also under the sanitizers, whose frames are larger).
inline constexpr int kMaxDepth = 512;

// Fills the error with the read failure (code 3840) and answers null.
Value readFailed(Error* error, std::string description);
// Fills the error with the write failure (code 3852).
void writeFailed(Error* error, std::string description);

// The 1-based line of a byte offset in text.
size_t lineAt(std::string_view text, size_t offset);

// Whether the bytes are well-formed UTF-8 (no overlongs, no surrogates, nothing above U+10FFFF);
// `badOffset` receives where the first fault is.
bool isValidUTF8(std::string_view s, size_t* badOffset = nullptr);
inline bool isASCII(std::string_view s)
{
    for (unsigned char c : s)
        if (c >= 0x80) return false;
    return true;
}

void appendUTF8(std::string& out, uint32_t codePoint);

// Appends UTF-16 code units as UTF-8; a surrogate without its partner becomes U+FFFD.
// `unitAt(i)` answers the i-th unit.
template <class UnitAt> void appendUTF16(std::string& out, size_t count, UnitAt unitAt)
{
    for (size_t i = 0; i < count; ++i) {
        uint32_t u = unitAt(i);
        if (u < 0x80) {
            out += char(u);
            continue;
        }
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < count) {
            uint32_t lo = unitAt(i + 1);
            if (lo >= 0xDC00 && lo <= 0xDFFF) {
                appendUTF8(out, 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00));
                ++i;
                continue;
            }
        }
        if (u >= 0xD800 && u <= 0xDFFF) u = 0xFFFD;
        appendUTF8(out, u);
    }
}

// Decodes text in UTF-8 (with or without its byte-order mark) or UTF-16 (with a byte-order
// mark, or recognised by a NUL byte among the first two) into UTF-8. On failure answers false
// with the reason in `why`.
bool decodeText(std::span<const uint8_t> bytes, std::string& out, std::string& why);

// Whether text (after a byte-order mark and white space) starts like an XML document rather
// than the old text form, whose data also starts with '<'.
bool looksLikeXML(std::string_view utf8);

// Checks that a value can be written in a form; answers the reason otherwise.
bool checkWritable(const Value& v, PropertyListFormat format, std::string& why, int depth = 0);
// The writers' reasons for refusing a value: nesting deeper than kMaxDepth, and a kind that no
// form carries (null, objects, boxed geometry; UIDs outside the binary form).
std::string nestedTooDeep();
std::string unwritableReason(const Value& v);

// The shortest text that reads back as the same double ("0.1", "1e+100", "nan", "+infinity").
void appendReal(std::string& out, double d);

} // namespace plat::plist_detail
