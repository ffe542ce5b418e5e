// Property lists: choosing the form, validity, files, and the helpers that the readers and
// writers of the three forms share.
#include "platform/foundation/PropertyList.h"

#include "platform/foundation/FileSystem.h"
#include "platform/foundation/PropertyListInternal.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace plat {

namespace plist_detail {

Value readFailed(Error* error, std::string description)
{
    setError(error, Error(CocoaErrorDomain, PropertyListReadCorruptError, std::move(description)));
    return Value();
}

void writeFailed(Error* error, std::string description)
{
    setError(error, Error(CocoaErrorDomain, PropertyListWriteInvalidError, std::move(description)));
}

size_t lineAt(std::string_view text, size_t offset)
{
    if (offset > text.size()) offset = text.size();
    size_t line = 1;
    for (size_t i = 0; i < offset; ++i)
        if (text[i] == '\n') ++line;
    return line;
}

bool isValidUTF8(std::string_view s, size_t* badOffset)
{
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    size_t n = s.size();
    size_t i = 0;
    while (i < n) {
        // Runs of ASCII, eight bytes at a time.
        while (i + 8 <= n) {
            uint64_t w;
            std::memcpy(&w, p + i, 8);
            if (w & 0x8080808080808080ull) break;
            i += 8;
        }
        if (i >= n) break;
        unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t len;
        uint32_t cp;
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            cp = c & 0x07;
        } else {
            if (badOffset) *badOffset = i;
            return false;
        }
        if (i + len > n) {
            if (badOffset) *badOffset = i;
            return false;
        }
        for (size_t k = 1; k < len; ++k) {
            unsigned char cc = p[i + k];
            if ((cc & 0xC0) != 0x80) {
                if (badOffset) *badOffset = i;
                return false;
            }
            cp = (cp << 6) | (cc & 0x3F);
        }
        if ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF)))
            || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF))) {
            if (badOffset) *badOffset = i;
            return false;
        }
        i += len;
    }
    return true;
}

void appendUTF8(std::string& out, uint32_t cp)
{
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

namespace {

enum class TextEncoding { UTF8, UTF16BE, UTF16LE };

// The encoding of text and the length of its byte-order mark.
TextEncoding detectEncoding(std::span<const uint8_t> b, size_t& bomLength)
{
    bomLength = 0;
    if (b.size() >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) {
        bomLength = 3;
        return TextEncoding::UTF8;
    }
    if (b.size() >= 2 && b[0] == 0xFE && b[1] == 0xFF) {
        bomLength = 2;
        return TextEncoding::UTF16BE;
    }
    if (b.size() >= 2 && b[0] == 0xFF && b[1] == 0xFE) {
        bomLength = 2;
        return TextEncoding::UTF16LE;
    }
    // Text never holds NUL, so one among the first two bytes means UTF-16 without a mark.
    if (b.size() >= 2 && b[0] == 0 && b[1] != 0) return TextEncoding::UTF16BE;
    if (b.size() >= 2 && b[0] != 0 && b[1] == 0) return TextEncoding::UTF16LE;
    return TextEncoding::UTF8;
}

} // namespace

bool decodeText(std::span<const uint8_t> bytes, std::string& out, std::string& why)
{
    size_t bom = 0;
    TextEncoding enc = detectEncoding(bytes, bom);
    auto body = bytes.subspan(bom);
    out.clear();
    if (enc == TextEncoding::UTF8) {
        std::string_view text(reinterpret_cast<const char*>(body.data()), body.size());
        size_t bad = 0;
        if (!isValidUTF8(text, &bad)) {
            why = "the text is not valid UTF-8 (line " + std::to_string(lineAt(text, bad)) + ", byte offset "
                + std::to_string(bad + bom) + ")";
            return false;
        }
        out.assign(text);
        return true;
    }
    if (body.size() % 2) {
        why = "the UTF-16 text has an odd number of bytes (truncated)";
        return false;
    }
    bool be = enc == TextEncoding::UTF16BE;
    const uint8_t* p = body.data();
    out.reserve(body.size() / 2);
    appendUTF16(out, body.size() / 2,
        [&](size_t i) { return be ? uint32_t(p[2 * i] << 8 | p[2 * i + 1]) : uint32_t(p[2 * i + 1] << 8 | p[2 * i]); });
    return true;
}

bool looksLikeXML(std::string_view s)
{
    size_t i = 0;
    if (s.substr(0, 3) == "\xEF\xBB\xBF") i = 3;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
    if (i + 1 >= s.size() || s[i] != '<') return false;
    char c = s[i + 1];
    if (c == '?' || c == '!') return true;
    // "<plist>", "<dict>"... against hex data such as "<0fbd77>" or "<abcdef>": every tag of
    // the XML form has a letter that is not a hex digit.
    for (size_t j = i + 1; j < s.size(); ++j) {
        char t = s[j];
        bool letter = (t >= 'a' && t <= 'z') || (t >= 'A' && t <= 'Z');
        if (!letter) return false;
        bool hex = (t >= 'a' && t <= 'f') || (t >= 'A' && t <= 'F');
        if (!hex) return true;
    }
    return false;
}

bool checkWritable(const Value& v, PropertyListFormat format, std::string& why, int depth)
{
    auto checkString = [&](const std::string& s, const char* what) {
        size_t bad = 0;
        if (!isValidUTF8(s, &bad)) {
            why = std::string("a ") + what + " is not valid UTF-8 (byte " + std::to_string(bad) + ")";
            return false;
        }
        if (format == PropertyListFormat::XML && s.find('\0') != std::string::npos) {
            why = std::string("a ") + what + " holds a NUL character, which XML cannot carry";
            return false;
        }
        return true;
    };
    switch (v.kind()) {
    case Value::Kind::Bool:
    case Value::Kind::Integer:
    case Value::Kind::Real:
    case Value::Kind::Date:
    case Value::Kind::Data:
        return true;
    case Value::Kind::String:
        return checkString(v.asString(), "string");
    case Value::Kind::Array:
        if (depth >= kMaxDepth) {
            why = nestedTooDeep();
            return false;
        }
        for (const Value& e : v.asArray())
            if (!checkWritable(e, format, why, depth + 1)) return false;
        return true;
    case Value::Kind::Dictionary:
        if (depth >= kMaxDepth) {
            why = nestedTooDeep();
            return false;
        }
        for (const auto& [k, e] : v.asDictionary())
            if (!checkString(k, "dictionary key") || !checkWritable(e, format, why, depth + 1)) return false;
        return true;
    case Value::Kind::Uid:
        if (format == PropertyListFormat::Binary) return true;
        [[fallthrough]];
    default:
        why = unwritableReason(v);
        return false;
    }
}

std::string nestedTooDeep() { return "the value is nested more than " + std::to_string(kMaxDepth) + " levels deep"; }

std::string unwritableReason(const Value& v)
{
    switch (v.kind()) {
    case Value::Kind::Uid:
        return "a keyed-archive UID can only be stored in a binary property list";
    case Value::Kind::Null:
        return "null cannot be stored in a property list";
    default:
        return std::string("a value of kind ") + v.kindName() + " cannot be stored in a property list";
    }
}

void appendReal(std::string& out, double d)
{
    if (std::isnan(d)) {
        out += "nan";
        return;
    }
    if (std::isinf(d)) {
        out += d > 0 ? "+infinity" : "-infinity";
        return;
    }
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, d);
    out.append(buf, r.ptr);
}

} // namespace plist_detail

namespace PropertyList {

using namespace plist_detail;

Value read(std::span<const uint8_t> bytes, PropertyListFormat* format, Error* error)
{
    if (bytes.size() >= 6 && std::memcmp(bytes.data(), "bplist", 6) == 0) {
        if (format) *format = PropertyListFormat::Binary;
        return readBinary(bytes, error);
    }
    // Only the start matters for telling XML from the old form: decode a little of it.
    std::string head;
    std::string why;
    size_t probe = std::min<size_t>(bytes.size(), 512);
    if (!decodeText(bytes.first(probe), head, why)) {
        // A cut through a character at the end of the probe is no fault of the text.
        std::string_view raw(reinterpret_cast<const char*>(bytes.data()), probe);
        head.assign(raw);
    }
    if (looksLikeXML(head)) {
        if (format) *format = PropertyListFormat::XML;
        return readXML(bytes, error);
    }
    if (format) *format = PropertyListFormat::OpenStep;
    return readOpenStep(bytes, error);
}

bool isValid(const Value& plist, PropertyListFormat format)
{
    std::string why;
    return checkWritable(plist, format, why);
}

namespace {

Error fileError(int code, int posixError, const std::string& path, const char* action)
{
    std::string text
        = std::string("The file \"") + path + "\" couldn't be " + action + ": " + std::strerror(posixError);
    Error e(CocoaErrorDomain, code, std::move(text));
    e.userInfo.set(FilePathErrorKey, Value(path));
    return e;
}

} // namespace

Value readFile(const std::string& path, PropertyListFormat* format, Error* error)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        int err = errno;
        setError(error, fileError(err == ENOENT ? FileNoSuchFileError : FileReadUnknownError, err, path, "opened"));
        return Value();
    }
    std::vector<uint8_t> bytes;
    struct stat st { };
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) bytes.reserve(size_t(st.st_size));
    if (!readToEnd(fd, bytes)) {
        int err = errno;
        ::close(fd);
        setError(error, fileError(FileReadUnknownError, err, path, "read"));
        return Value();
    }
    ::close(fd);
    Error readError;
    Value v = read(bytes, format, &readError);
    if (v.isNull()) {
        readError.userInfo.set(FilePathErrorKey, Value(path));
        setError(error, std::move(readError));
    }
    return v;
}

namespace {

// The permissions a newly created file gets: 0666 less the process's umask. The umask is read
// from /proc rather than set and restored, which would race with other threads.
mode_t newFileMode()
{
    mode_t mask = 022;
    if (FILE* f = std::fopen("/proc/self/status", "re")) {
        char line[256];
        while (std::fgets(line, sizeof line, f)) {
            unsigned m = 0;
            if (std::sscanf(line, "Umask: %o", &m) == 1) {
                mask = mode_t(m);
                break;
            }
        }
        std::fclose(f);
    }
    return 0666 & ~mask;
}

bool writeAtomically(std::string_view bytes, const std::string& path, Error* error)
{
    std::string temp = path + ".XXXXXX";
    int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        setError(error, fileError(FileWriteUnknownError, errno, path, "saved"));
        return false;
    }
    struct stat st { };
    mode_t mode = ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : newFileMode();
    ::fchmod(fd, mode);
    if (!writeAll(fd, bytes.data(), bytes.size())) {
        int err = errno;
        ::close(fd);
        ::unlink(temp.c_str());
        setError(error, fileError(FileWriteUnknownError, err, path, "saved"));
        return false;
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        int err = errno;
        ::unlink(temp.c_str());
        setError(error, fileError(FileWriteUnknownError, err, path, "saved"));
        return false;
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        int err = errno;
        ::unlink(temp.c_str());
        setError(error, fileError(FileWriteUnknownError, err, path, "saved"));
        return false;
    }
    return true;
}

} // namespace

bool writeFile(const Value& plist, const std::string& path, PropertyListFormat format, Error* error)
{
    switch (format) {
    case PropertyListFormat::XML: {
        Data d = writeXML(plist, error);
        return !d.empty() && writeAtomically(d.view(), path, error);
    }
    case PropertyListFormat::Binary: {
        Data d = writeBinary(plist, error);
        return !d.empty() && writeAtomically(d.view(), path, error);
    }
    case PropertyListFormat::OpenStep: {
        Error e;
        std::string text = writeOpenStep(plist, &e);
        if (text.empty()) {
            setError(error, std::move(e));
            return false;
        }
        return writeAtomically(text, path, error);
    }
    }
    return false;
}

} // namespace PropertyList
} // namespace plat
