// Property lists in their three stored forms: XML ("<plist version="1.0">"), binary
// ("bplist00") and the old text form ("{ key = value; }"), plus ".strings" tables.
//
// A property list is a Value made only of strings, integers, reals, booleans, dates, data,
// arrays and dictionaries (and keyed-archive UIDs in the binary form). Readers never crash on
// bad input: they answer null and fill the error (domain NSCocoaErrorDomain, code 3840, a
// description that says what was wrong and where).
#pragma once

#include "platform/foundation/Error.h"
#include "platform/runtime/Value.h"

#include <span>
#include <string>
#include <string_view>

namespace plat {

enum class PropertyListFormat { OpenStep, XML, Binary };

namespace PropertyList {

// Reads any of the three forms, found from the bytes themselves; `format` receives the form.
[[nodiscard]] Value read(std::span<const uint8_t> bytes, PropertyListFormat* format = nullptr, Error* error = nullptr);
[[nodiscard]] inline Value read(const Data& data, PropertyListFormat* format = nullptr, Error* error = nullptr)
{
    return read(data.span(), format, error);
}

[[nodiscard]] Value readXML(std::span<const uint8_t> bytes, Error* error = nullptr);
[[nodiscard]] Value readBinary(std::span<const uint8_t> bytes, Error* error = nullptr);
// The old text form, UTF-8 or UTF-16 with a byte-order mark.
[[nodiscard]] Value readOpenStep(std::span<const uint8_t> bytes, Error* error = nullptr);

// A ".strings" table: "key" = "value"; pairs (comments allowed; a lone "key"; maps the key to
// itself), in UTF-8 or in UTF-16 with a byte-order mark. Also accepts a table written as an
// XML or binary property-list dictionary. Answers a dictionary of strings.
[[nodiscard]] Value readStringsTable(std::span<const uint8_t> bytes, Error* error = nullptr);

// Writers answer empty data and fill the error when the value holds something that the form
// cannot carry (an object, boxed geometry, null; UIDs only in binary).
[[nodiscard]] Data writeXML(const Value& plist, Error* error = nullptr);
// The same text into `text` (emptied first; its capacity is kept, so a caller that writes many
// small lists reuses one buffer): false, with the error, when the value cannot be written.
[[nodiscard]] bool writeXML(const Value& plist, std::string& text, Error* error = nullptr);
[[nodiscard]] Data writeBinary(const Value& plist, Error* error = nullptr);
// The old text form (strings, data, arrays and dictionaries only; numbers and dates are
// written as strings, as the old form has no other kinds).
[[nodiscard]] std::string writeOpenStep(const Value& plist, Error* error = nullptr);

// Whether the value can be written as a property list in the given form.
bool isValid(const Value& plist, PropertyListFormat format);

// Files, read whole and written atomically (a temporary file renamed into place).
[[nodiscard]] Value readFile(const std::string& path, PropertyListFormat* format = nullptr, Error* error = nullptr);
[[nodiscard]] bool writeFile(
    const Value& plist, const std::string& path, PropertyListFormat format, Error* error = nullptr);

} // namespace PropertyList
} // namespace plat
