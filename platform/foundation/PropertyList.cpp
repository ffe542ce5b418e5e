// Property lists: choosing the form, validity, files, and the helpers that the readers and
// writers of the three forms share.
#include "platform/foundation/PropertyList.h"

#include "platform/foundation/FileSystem.h"
#include "platform/foundation/PropertyListInternal.h"

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/mman.h>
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
    case Value::Kind::Data:
        return true;
    case Value::Kind::Date:
        if (format == PropertyListFormat::Binary || v.asDate().hasISO8601()) return true;
        why = dateWithoutText(v.asDate());
        return false;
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

std::string dateWithoutText(Date d) { return "a date " + d.iso8601() + " has no calendar text that would read back"; }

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

// MARK: Mapped files

namespace {

// The files mapped now: where each lies, and whether pages of it were lost. A slot is taken by
// setting its start, then its end; it is given back end first. The SIGBUS handler only reads
// them, so it needs no lock.
constexpr size_t kMappedSlots = 64;
struct MappedSlot {
    std::atomic<uintptr_t> start { 0 };
    std::atomic<uintptr_t> end { 0 };
    std::atomic<bool> lost { false };
};
MappedSlot gMapped[kMappedSlots];
struct sigaction gPreviousBusHandler;
uintptr_t gPageSize = 4096;

void onBusError(int sig, siginfo_t* info, void* context)
{
    auto at = reinterpret_cast<uintptr_t>(info->si_addr);
    for (MappedSlot& slot : gMapped) {
        uintptr_t start = slot.start.load(std::memory_order_acquire);
        uintptr_t end = slot.end.load(std::memory_order_acquire);
        if (start <= at && at < end) {
            // A page of the file is gone: zeros in its place, and the reader is told. (mmap is a
            // plain system call on Linux, safe in a signal handler.)
            uintptr_t page = at & ~(gPageSize - 1);
            void* zeros = ::mmap(reinterpret_cast<void*>(page), size_t(gPageSize), PROT_READ,
                MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
            if (zeros != MAP_FAILED) {
                slot.lost.store(true, std::memory_order_release);
                return;
            }
        }
    }
    // Not ours: as the handler before ours would have done.
    const struct sigaction& previous = gPreviousBusHandler;
    if ((previous.sa_flags & SA_SIGINFO) && previous.sa_sigaction) {
        previous.sa_sigaction(sig, info, context);
    } else if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
        previous.sa_handler(sig);
    } else {
        // The default: a fault repeats when the handler returns and now ends the process; a
        // signal sent by someone is sent again.
        struct sigaction fallback { };
        fallback.sa_handler = SIG_DFL;
        ::sigaction(sig, &fallback, nullptr);
        if (info->si_code <= 0) ::raise(sig);
    }
}

void installBusHandler()
{
    static std::once_flag once;
    std::call_once(once, [] {
        gPageSize = uintptr_t(::sysconf(_SC_PAGESIZE));
        struct sigaction action { };
        action.sa_sigaction = onBusError;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGBUS, &action, &gPreviousBusHandler);
    });
}

} // namespace

std::unique_ptr<MappedFile> MappedFile::map(int fd, size_t size)
{
    if (size == 0) return nullptr;
    installBusHandler();
    for (size_t i = 0; i < kMappedSlots; ++i) {
        uintptr_t expected = 0;
        // A placeholder start holds the slot while the file is mapped.
        if (!gMapped[i].start.compare_exchange_strong(expected, UINTPTR_MAX, std::memory_order_acq_rel)) continue;
        void* bytes = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (bytes == MAP_FAILED) {
            gMapped[i].start.store(0, std::memory_order_release);
            return nullptr;
        }
        auto start = reinterpret_cast<uintptr_t>(bytes);
        gMapped[i].lost.store(false, std::memory_order_relaxed);
        gMapped[i].end.store(0, std::memory_order_relaxed);
        gMapped[i].start.store(start, std::memory_order_release);
        gMapped[i].end.store(start + size, std::memory_order_release);
        return std::unique_ptr<MappedFile>(new MappedFile(static_cast<const uint8_t*>(bytes), size, i));
    }
    return nullptr;
}

MappedFile::~MappedFile()
{
    gMapped[slot_].end.store(0, std::memory_order_release);
    ::munmap(const_cast<uint8_t*>(bytes_), size_);
    gMapped[slot_].start.store(0, std::memory_order_release);
}

bool MappedFile::lost() const { return gMapped[slot_].lost.load(std::memory_order_acquire); }

} // namespace plist_detail

namespace PropertyList {

using namespace plist_detail;

namespace {

// The form of a list, told from its first bytes (the first 512 are enough).
PropertyListFormat formOf(std::span<const uint8_t> bytes)
{
    // A binary list cut short inside its magic ("b" ... "bplis") is a truncated file, not the
    // one-word text list those letters would spell.
    if ((bytes.size() >= 6 && std::memcmp(bytes.data(), "bplist", 6) == 0)
        || (!bytes.empty() && bytes.size() < 6 && std::memcmp(bytes.data(), "bplist", bytes.size()) == 0))
        return PropertyListFormat::Binary;
    // Only the start matters for telling XML from the old form: decode a little of it.
    std::string head;
    std::string why;
    size_t probe = std::min<size_t>(bytes.size(), 512);
    if (!decodeText(bytes.first(probe), head, why)) {
        // A cut through a character at the end of the probe is no fault of the text.
        std::string_view raw(reinterpret_cast<const char*>(bytes.data()), probe);
        head.assign(raw);
    }
    return looksLikeXML(head) ? PropertyListFormat::XML : PropertyListFormat::OpenStep;
}

} // namespace

Value read(std::span<const uint8_t> bytes, PropertyListFormat* format, Error* error)
{
    PropertyListFormat found = formOf(bytes);
    if (format) *format = found;
    switch (found) {
    case PropertyListFormat::Binary:
        return readBinary(bytes, error);
    case PropertyListFormat::XML:
        return readXML(bytes, error);
    case PropertyListFormat::OpenStep:
        break;
    }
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

namespace {

// The bytes of a file, read into memory that is not cleared first (the reads fill it).
class FileBytes {
public:
    std::span<const uint8_t> span() const { return { bytes_.get(), size_ }; }
    bool atEnd() const { return atEnd_; }

    // Reads until `limit` bytes are held or the file ends; false on a read error (errno set).
    bool readUpTo(int fd, size_t limit)
    {
        if (limit > capacity_) {
            std::unique_ptr<uint8_t[]> bigger(new uint8_t[limit]);
            if (size_) std::memcpy(bigger.get(), bytes_.get(), size_);
            bytes_ = std::move(bigger);
            capacity_ = limit;
        }
        while (size_ < limit && !atEnd_) {
            ssize_t n = ::read(fd, bytes_.get() + size_, limit - size_);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return false;
            if (n == 0) atEnd_ = true;
            size_ += size_t(n);
        }
        return true;
    }

    // Reads the rest of the file.
    bool readToEnd(int fd)
    {
        struct stat st { };
        size_t expected = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? size_t(st.st_size) : 0;
        // One byte more than the file's size finds its end without growing again.
        size_t limit = std::max(expected + 1, size_ + 1);
        while (!atEnd_) {
            if (!readUpTo(fd, limit)) return false;
            limit = std::max(limit, size_ * 2);
        }
        return true;
    }

private:
    std::unique_ptr<uint8_t[]> bytes_;
    size_t capacity_ = 0;
    size_t size_ = 0;
    bool atEnd_ = false;
};

} // namespace

Value readFile(const std::string& path, PropertyListFormat* format, Error* error)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        int err = errno;
        setError(error, fileError(err == ENOENT ? FileNoSuchFileError : FileReadUnknownError, err, path, "opened"));
        return Value();
    }
    auto readFailedWith = [&](int err) {
        ::close(fd);
        setError(error, fileError(FileReadUnknownError, err, path, "read"));
        return Value();
    };
    // The first bytes tell the form. An XML list in UTF-8 is then read in pieces, so that a
    // large file is never held whole beside the values made from it; the other forms, and XML
    // in other encodings, are read whole.
    constexpr size_t kHead = 64 * 1024;
    FileBytes bytes;
    if (!bytes.readUpTo(fd, kHead)) return readFailedWith(errno);
    PropertyListFormat found = formOf(bytes.span());
    Error readError;
    Value v;
    if (found == PropertyListFormat::XML && isPlainUTF8XML(bytes.span())) {
        if (format) *format = found;
        int ioError = 0;
        std::span<const uint8_t> head = bytes.span();
        v = readXMLFile(fd, std::vector<char>(head.begin(), head.end()), &readError, ioError);
        if (ioError) return readFailedWith(ioError);
    } else {
        // The rest of a larger file is mapped rather than read (see MappedFile); one that
        // cannot be mapped (a pipe, too many mapped at once) is read.
        std::unique_ptr<MappedFile> mapped;
        struct stat st { };
        if (!bytes.atEnd() && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
            mapped = MappedFile::map(fd, size_t(st.st_size));
        if (mapped) {
            v = read(mapped->bytes(), format, &readError);
            if (mapped->lost()) {
                ::close(fd);
                Error e(CocoaErrorDomain, FileReadUnknownError,
                    "The file \"" + path + "\" couldn't be read: it was cut short while it was being read");
                e.userInfo.set(FilePathErrorKey, Value(path));
                setError(error, std::move(e));
                return Value();
            }
        } else {
            if (!bytes.readToEnd(fd)) return readFailedWith(errno);
            v = read(bytes.span(), format, &readError);
        }
    }
    ::close(fd);
    if (v.isNull()) {
        readError.userInfo.set(FilePathErrorKey, Value(path));
        setError(error, std::move(readError));
    }
    return v;
}

namespace {

// Creates the temporary file that is renamed over `path`, with a fresh random name beside it.
// A new file is created with mode 0666, so that the kernel applies the process's umask (and a
// folder's default ACL) as it does to any file the program creates: the umask can only be read
// by setting it, which races with threads that create files meanwhile, or from /proc, which
// cost a read per write.
int createTemporary(const std::string& path, mode_t mode, std::string& temp)
{
    static const char kNameChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp = path + ".";
        for (int i = 0; i < 6; ++i) temp += kNameChars[arc4random_uniform(sizeof kNameChars - 1)];
        int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

bool writeAtomically(std::string_view bytes, const std::string& path, Error* error)
{
    // A replaced file keeps its permissions; a new one gets what the umask leaves of 0666.
    struct stat st { };
    bool replacing = ::stat(path.c_str(), &st) == 0;
    std::string temp;
    int fd = createTemporary(path, replacing ? 0600 : 0666, temp);
    if (fd < 0) {
        setError(error, fileError(FileWriteUnknownError, errno, path, "saved"));
        return false;
    }
    if (replacing) ::fchmod(fd, st.st_mode & 07777);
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
