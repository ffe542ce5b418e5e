// The serialized form of file wrappers: a whole tree in one block of bytes, for the pasteboard
// (a copied card is a folder of node files) and anything else that moves a tree in memory. The
// form is ours and versioned; docs/pasteboard.md describes it byte by byte.
//
//   form    := "QFWR" version(1 byte, 1) item
//   item    := kind(1 byte: 0 folder, 1 file, 2 link) flags(1 byte) string(preferred name)
//              string(name) [u32 permissions if flags & 1] [f64 date if flags & 2] body
//   body    := folder: varint(count) (string(child name) item)*   names strictly ascending
//              file:   string(contents)
//              link:   string(destination)
//   string  := varint(length) bytes
//   varint  := unsigned LEB128 in its shortest form, at most 10 bytes
//   u32, f64:= big-endian; the date in seconds since 2001 as an IEEE double
//
// The reader trusts nothing: every length is checked against the bytes left, child names must
// be plain file names in strictly ascending order (so no two children share a name and the form
// of a tree is unique), folders nest at most 256 deep (no stack overflow from a few bytes per
// level) and the number of items is bounded, so that a small input cannot make a large tree. The
// bytes a tree holds are copies of the input, so it never holds more than the input's size.
#include "platform/foundation/FileWrapper.h"

#include <bit>
#include <cstring>
#include <vector>

namespace plat {

namespace {

constexpr char kMagic[4] = { 'Q', 'F', 'W', 'R' };
constexpr uint8_t kVersion = 1;
constexpr int kMaximumSerializedDepth = 256;
// Each item costs at least 5 bytes of input; a million items is far beyond any card and keeps
// the objects a hostile input can make to a few hundred megabytes at most.
constexpr uint64_t kMaximumItems = 1000000;

enum : uint8_t { KindFolder = 0, KindFile = 1, KindLink = 2 };
enum : uint8_t { HasPermissions = 1, HasDate = 2 };

class Writer {
public:
    void byte(uint8_t b) { out_.push_back(b); }
    void varint(uint64_t v)
    {
        while (v >= 0x80) {
            byte(uint8_t(v) | 0x80);
            v >>= 7;
        }
        byte(uint8_t(v));
    }
    void bytes(const void* p, size_t n)
    {
        varint(n);
        auto* b = static_cast<const uint8_t*>(p);
        out_.insert(out_.end(), b, b + n);
    }
    void string(std::string_view s) { bytes(s.data(), s.size()); }
    void u32(uint32_t v)
    {
        for (int shift = 24; shift >= 0; shift -= 8) byte(uint8_t(v >> shift));
    }
    void f64(double d)
    {
        uint64_t v = std::bit_cast<uint64_t>(d);
        for (int shift = 56; shift >= 0; shift -= 8) byte(uint8_t(v >> shift));
    }
    std::vector<uint8_t>& result() { return out_; }

private:
    std::vector<uint8_t> out_;
};

} // namespace

// A friend of FileWrapper: the reader fills wrappers field by field, exactly as serialized.
class FileWrapperSerialization {
public:
    static void write(const FileWrapper& wrapper, Writer& out)
    {
        const Dictionary& attributes = wrapper.attributes_;
        const Value* mode = attributes.find(FilePosixPermissions);
        const Value* date = attributes.find(FileModificationDate);
        const bool hasMode = mode && mode->isNumber();
        const bool hasDate = date && date->isDate();
        out.byte(wrapper.isDirectory() ? KindFolder : wrapper.isRegularFile() ? KindFile : KindLink);
        out.byte(uint8_t((hasMode ? HasPermissions : 0) | (hasDate ? HasDate : 0)));
        out.string(wrapper.preferredFilename_);
        out.string(wrapper.filename_);
        // The mode bits as the wrapper keeps them; writing to disk applies the permissions only.
        if (hasMode) out.u32(uint32_t(mode->asInt() & 07777));
        if (hasDate) out.f64(date->asDate().sinceReferenceDate);
        switch (wrapper.kind()) {
        case FileWrapper::Kind::Directory:
            out.varint(wrapper.children_.size());
            for (const auto& [name, child] : wrapper.children_) {
                out.string(name);
                write(*child, out);
            }
            break;
        case FileWrapper::Kind::RegularFile: {
            Data contents = wrapper.regularFileContents();
            out.bytes(contents.bytes(), contents.size());
            break;
        }
        case FileWrapper::Kind::SymbolicLink:
            out.string(wrapper.destination_);
            break;
        }
    }

    class Reader {
    public:
        Reader(std::span<const uint8_t> bytes, Error* error)
            : p_(bytes.data())
            , end_(bytes.data() + bytes.size())
            , error_(error)
        {
        }

        Ref<FileWrapper> run()
        {
            if (size_t(end_ - p_) < sizeof kMagic + 1 || std::memcmp(p_, kMagic, sizeof kMagic) != 0)
                return fail("it does not start with \"QFWR\"");
            p_ += sizeof kMagic;
            if (uint8_t version = *p_++; version != kVersion)
                return fail("its version " + std::to_string(version) + " is not known");
            Ref<FileWrapper> root = item(0);
            if (!root) return nullptr;
            if (p_ != end_) return fail(std::to_string(end_ - p_) + " bytes follow the tree");
            return root;
        }

    private:
        Ref<FileWrapper> fail(const std::string& what)
        {
            if (!failed_) {
                failed_ = true;
                setError(error_,
                    Error(CocoaErrorDomain, FileReadCorruptFileError,
                        "The serialized file wrapper is corrupt: " + what + " (at byte " + std::to_string(p_ - start())
                            + ")"));
            }
            return nullptr;
        }
        const uint8_t* start() const { return end_ - total(); }
        size_t total() const { return totalSize_; }

        bool byte(uint8_t& out)
        {
            if (p_ == end_) return fail("it ends inside an item"), false;
            out = *p_++;
            return true;
        }
        bool varint(uint64_t& out)
        {
            out = 0;
            for (unsigned shift = 0; shift < 64; shift += 7) {
                uint8_t b;
                if (!byte(b)) return false;
                // The tenth byte may only carry the top bit of a 64-bit number.
                if (shift == 63 && b > 1) return fail("a number exceeds 64 bits"), false;
                out |= uint64_t(b & 0x7F) << shift;
                if (!(b & 0x80)) {
                    // One number, one form: a padded number would make a second form of a tree.
                    if (b == 0 && shift > 0) return fail("a number is not written in its shortest form"), false;
                    return true;
                }
            }
            return fail("a number exceeds 64 bits"), false;
        }
        // A length-prefixed run of bytes, checked to lie inside the input.
        bool chunk(std::string_view& out)
        {
            uint64_t n;
            if (!varint(n)) return false;
            if (n > uint64_t(end_ - p_)) return fail("a length of " + std::to_string(n) + " runs past the end"), false;
            out = { reinterpret_cast<const char*>(p_), size_t(n) };
            p_ += n;
            return true;
        }
        bool fixed(unsigned size, uint64_t& out)
        {
            if (uint64_t(end_ - p_) < size) return fail("it ends inside an item"), false;
            out = 0;
            for (unsigned i = 0; i < size; ++i) out = out << 8 | *p_++;
            return true;
        }

        Ref<FileWrapper> item(int depth)
        {
            if (depth > kMaximumSerializedDepth)
                return fail("folders nest deeper than " + std::to_string(kMaximumSerializedDepth));
            if (++items_ > kMaximumItems) return fail("it holds more than " + std::to_string(kMaximumItems) + " items");
            uint8_t kind, flags;
            if (!byte(kind) || !byte(flags)) return nullptr;
            if (kind > KindLink) return fail("unknown item kind " + std::to_string(kind));
            if (flags & ~(HasPermissions | HasDate)) return fail("unknown item flags " + std::to_string(flags));
            auto wrapper = make<FileWrapper>();
            wrapper->kind_ = kind == KindFolder ? FileWrapper::Kind::Directory
                : kind == KindFile              ? FileWrapper::Kind::RegularFile
                                                : FileWrapper::Kind::SymbolicLink;
            std::string_view preferred, name;
            if (!chunk(preferred) || !chunk(name)) return nullptr;
            wrapper->preferredFilename_ = preferred;
            wrapper->filename_ = name;
            if (flags & HasPermissions) {
                uint64_t mode;
                if (!fixed(4, mode)) return nullptr;
                if (mode > 07777) return fail("permissions " + std::to_string(mode) + " beyond the permission bits");
                wrapper->attributes_.set(FilePosixPermissions, Value(int64_t(mode)));
            }
            if (flags & HasDate) {
                uint64_t bits;
                if (!fixed(8, bits)) return nullptr;
                wrapper->attributes_.set(FileModificationDate, Value(Date { std::bit_cast<double>(bits) }));
            }
            std::string_view body;
            switch (kind) {
            case KindFile:
                if (!chunk(body)) return nullptr;
                wrapper->contents_ = Data(body.data(), body.size());
                return wrapper;
            case KindLink:
                if (!chunk(body)) return nullptr;
                wrapper->destination_ = body;
                return wrapper;
            default:
                break;
            }
            uint64_t count;
            if (!varint(count)) return nullptr;
            // Each child takes at least five bytes; a larger count is a lie, refused before any work.
            if (count > uint64_t(end_ - p_) / 5) return fail("a folder claims " + std::to_string(count) + " children");
            std::string previous;
            for (uint64_t i = 0; i < count; ++i) {
                std::string_view childName;
                if (!chunk(childName)) return nullptr;
                if (!FileWrapper::isValidChildName(std::string(childName)))
                    return fail("\"" + std::string(childName) + "\" cannot name an item inside a folder");
                if (i > 0 && !(previous < childName))
                    return fail("the child names are not in ascending order at \"" + std::string(childName) + "\"");
                previous = childName;
                Ref<FileWrapper> child = item(depth + 1);
                if (!child) return nullptr;
                wrapper->children_.emplace_hint(wrapper->children_.end(), previous, std::move(child));
            }
            return wrapper;
        }

        const uint8_t* p_;
        const uint8_t* end_;
        size_t totalSize_ = size_t(end_ - p_);
        Error* error_;
        bool failed_ = false;
        uint64_t items_ = 0;
    };
};

std::optional<Data> FileWrapper::serializedRepresentation(Error* error) const
{
    // A folder read lazily is listed whole first: a folder that cannot be listed would travel
    // empty, losing what it held.
    if (!readAllChildren(error)) return std::nullopt;
    Writer out;
    // Byte by byte: GCC 12 falsely reports an overflow (-Wstringop-overflow) for a range inserted
    // at the end of the still empty vector.
    for (char c : kMagic) out.byte(uint8_t(c));
    out.byte(kVersion);
    FileWrapperSerialization::write(*this, out);
    return Data(std::move(out.result()));
}

Ref<FileWrapper> FileWrapper::createWithSerializedRepresentation(std::span<const uint8_t> bytes, Error* error)
{
    return FileWrapperSerialization::Reader(bytes, error).run();
}

} // namespace plat
