// Helpers shared by the property-list readers and writers (not part of the public interface).
#pragma once

#include "platform/foundation/Error.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/UTF8.h"
#include "platform/runtime/Value.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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

using plat::isValidUTF8;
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

// Whether the start of an XML document shows UTF-8 text (with or without its byte-order mark),
// which the XML reader can take in pieces as it is; UTF-16 and Latin-1 are converted first.
bool isPlainUTF8XML(std::span<const uint8_t> head);
// Reads an XML property list in UTF-8 from a file in pieces, without holding all of it: `fd` is
// open at the byte after `head`, which holds what was read of the file so far. `readError`
// receives the errno when reading the file failed.
Value readXMLFile(int fd, std::vector<char> head, Error* error, int& readError);

// A regular file mapped for reading. Its pages come straight from the page cache: no copy, and
// far fewer page faults than reading into fresh memory, which is most of the cost of reading a
// large binary list in a new process. A file that another program cuts short while it is
// mapped would raise SIGBUS where its pages went: a handler (installed with the first mapping,
// passing other faults on to the handler before it) puts a page of zeros there instead and
// marks the mapping as lost, so that the read fails as a changed file rather than ending the
// process. At most a few dozen files are mapped at once; `map` answers null beyond that, and
// for files it cannot map, and the caller reads them instead.
class MappedFile {
public:
    static std::unique_ptr<MappedFile> map(int fd, size_t size);
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    std::span<const uint8_t> bytes() const { return { bytes_, size_ }; }
    // Whether pages of the file vanished while it was mapped (what was read there was zeros).
    bool lost() const;

private:
    MappedFile(const uint8_t* bytes, size_t size, size_t slot)
        : bytes_(bytes)
        , size_(size)
        , slot_(slot)
    {
    }
    const uint8_t* bytes_;
    size_t size_;
    size_t slot_;
};

// Checks that a value can be written in a form; answers the reason otherwise.
bool checkWritable(const Value& v, PropertyListFormat format, std::string& why, int depth = 0);
// The writers' reasons for refusing a value: nesting deeper than kMaxDepth, and a kind that no
// form carries (null, objects, boxed geometry; UIDs outside the binary form).
std::string nestedTooDeep();
std::string unwritableReason(const Value& v);
// A date that the text forms cannot write (see Date::hasISO8601); the binary form can.
std::string dateWithoutText(Date d);

// The shortest text that reads back as the same double ("0.1", "1e+100", "nan", "+infinity").
void appendReal(std::string& out, double d);

} // namespace plat::plist_detail
