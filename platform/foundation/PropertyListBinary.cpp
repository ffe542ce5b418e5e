// The binary form of property lists ("bplist00"): a header, the objects, a table of object
// offsets and a 32-byte trailer giving the sizes of offsets and object references, the number
// of objects, the top object and where the table starts.
//
// The reader trusts nothing in the file: every offset, count and size is checked against the
// bytes that hold objects, an object met again while it is still being read is a cycle, and
// nesting is limited. Objects referenced from many places are read at most twice (the second
// reading is kept), so a small file cannot expand into an exponential tree; repeated copies of
// strings, which cannot share storage, count against a budget of decoded bytes.
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/PropertyListInternal.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <unordered_map>

namespace plat {

using namespace plist_detail;

namespace {

// Big-endian number of `size` bytes; callers check first that they lie inside the file. The bytes
// may sit at any alignment, hence memcpy before the swap. Sizes such as 3, which the trailer
// allows, take the loop: 01 02 03 gives 0x010203.
inline uint64_t readBE(const uint8_t* p, unsigned size)
{
    switch (size) {
    case 1:
        return p[0];
    case 2:
        return uint64_t(p[0]) << 8 | p[1];
    case 4: {
        uint32_t w;
        std::memcpy(&w, p, 4);
        return __builtin_bswap32(w);
    }
    case 8: {
        uint64_t w;
        std::memcpy(&w, p, 8);
        return __builtin_bswap64(w);
    }
    default: {
        uint64_t v = 0;
        for (unsigned i = 0; i < size; ++i) v = v << 8 | p[i];
        return v;
    }
    }
}

constexpr size_t kTrailerSize = 32;
constexpr size_t kHeaderSize = 8;

// MARK: Reader

class BinaryReader {
public:
    BinaryReader(std::span<const uint8_t> bytes, Error* error)
        : p_(bytes.data())
        , size_(bytes.size())
        , error_(error)
    {
    }

    // Checks the trailer before any object is touched, since every later bounds test leans on
    // tableOffset_, numObjects_ and the two sizes. After that one recursive descent from the top
    // object builds the whole value.
    Value run()
    {
        // The smallest possible file has the header, one object byte and the trailer: 8 + 1 + 32 =
        // 41 bytes. Passing this also makes the fixed reads of the magic and trailer below stay in
        // range.
        if (size_ < kHeaderSize + 1 + kTrailerSize)
            return fail("the file is too short (" + std::to_string(size_) + " bytes) to hold a binary property list");
        if (std::memcmp(p_, "bplist", 6) != 0) return fail("the file does not start with \"bplist\"");
        if (std::memcmp(p_ + 6, "00", 2) != 0)
            return fail("unsupported binary property list version \""
                + std::string(reinterpret_cast<const char*>(p_ + 6), 2) + "\"");
        const uint8_t* t = p_ + size_ - kTrailerSize;
        offsetSize_ = t[6];
        refSize_ = t[7];
        numObjects_ = readBE(t + 8, 8);
        uint64_t top = readBE(t + 16, 8);
        tableOffset_ = readBE(t + 24, 8);
        if (offsetSize_ < 1 || offsetSize_ > 8)
            return fail("bad trailer: offset size " + std::to_string(offsetSize_) + " (must be 1 to 8)");
        if (refSize_ < 1 || refSize_ > 8)
            return fail("bad trailer: object reference size " + std::to_string(refSize_) + " (must be 1 to 8)");
        if (numObjects_ == 0) return fail("bad trailer: no objects");
        if (top >= numObjects_)
            return fail("bad trailer: top object " + std::to_string(top) + " of " + std::to_string(numObjects_));
        uint64_t tableEnd = size_ - kTrailerSize;
        if (tableOffset_ < kHeaderSize + 1 || tableOffset_ >= tableEnd)
            return fail("bad trailer: offset table at " + std::to_string(tableOffset_) + " lies outside the file");
        // Dividing avoids the overflow that numObjects_ * offsetSize_ could have with a huge
        // count. It also bounds numObjects_ by the file's size, so the state_ allocation that
        // follows cannot be made enormous by the trailer alone.
        if (numObjects_ > (tableEnd - tableOffset_) / offsetSize_)
            return fail("bad trailer: " + std::to_string(numObjects_) + " objects do not fit the offset table");
        state_.assign(size_t(numObjects_), 0);
        // Strings cannot share storage, so a string referenced from many places is copied each
        // time; a hostile file could make a terabyte that way. Copies beyond the first count
        // against this budget, which real files stay far below.
        budget_ = (uint64_t(64) << 20) + 16 * uint64_t(size_);
        Value v = object(top, 0);
        if (failed_) return Value();
        return v;
    }

private:
    // Only the first failure is reported; those met while the recursion unwinds are dropped. The
    // null it returns lets callers write `return fail(...)`, but failed_ is what tells them to
    // stop.
    Value fail(std::string what)
    {
        if (!failed_) {
            failed_ = true;
            readFailed(error_, "Binary property list is corrupt: " + what);
        }
        return Value();
    }
    Value failAt(uint64_t ref, uint64_t offset, const std::string& what)
    {
        return fail(what + " (object " + std::to_string(ref) + " at offset " + std::to_string(offset) + ")");
    }

    // The offset of an object, checked to lie among the objects.
    bool offsetOf(uint64_t ref, uint64_t& off)
    {
        if (ref >= numObjects_) {
            fail("reference to object " + std::to_string(ref) + " of " + std::to_string(numObjects_));
            return false;
        }
        // The multiplication cannot overflow: ref is below numObjects_, and run() has checked that
        // the whole table fits in the file.
        off = readBE(p_ + tableOffset_ + ref * offsetSize_, offsetSize_);
        // Once this passes, p_[off] can be read without a further check, and the object starts
        // neither in the header nor in the offset table.
        if (off < kHeaderSize || off >= tableOffset_) {
            fail("object " + std::to_string(ref) + " has offset " + std::to_string(off) + ", outside the objects");
            return false;
        }
        return true;
    }

    // Whether `len` bytes from `pos` lie among the objects.
    bool fits(uint64_t pos, uint64_t len) const { return pos <= tableOffset_ && len <= tableOffset_ - pos; }

    // The element count of a string, data or container object whose marker is at `off`;
    // `pos` moves past the marker and count. Answers what is wrong with the count, or null.
    const char* readCount(uint64_t off, uint64_t& pos, uint64_t& n) const
    {
        // The low half of the marker is the count itself up to 14; 15 means an integer object with
        // the real count follows. So 0x53 is 3 characters, while 0x5F 0x11 0x01 0x2C is 300 and
        // leaves pos at off + 4. On success pos never passes tableOffset_, so callers may subtract
        // it safely from there.
        n = p_[off] & 0x0F;
        pos = off + 1;
        if (n != 0x0F) return nullptr;
        if (!fits(pos, 1) || (p_[pos] & 0xF0) != 0x10 || (p_[pos] & 0x0F) > 3) return "bad count";
        unsigned size = 1u << (p_[pos] & 0x0F);
        ++pos;
        if (!fits(pos, size)) return "count runs past the objects";
        n = readBE(p_ + pos, size);
        pos += size;
        return nullptr;
    }
    // readCount with its fault reported. asciiKey calls readCount directly because it has to stay
    // silent.
    bool count(uint64_t ref, uint64_t off, uint64_t& pos, uint64_t& n)
    {
        if (const char* fault = readCount(off, pos, n)) {
            failAt(ref, off, fault);
            return false;
        }
        return true;
    }

    // Charges one copy of a string to the budget. The first reading is free and only marks the
    // object as read: a string of 1,000,000 bytes referenced three times costs 2,000,000. False
    // means the reading has failed and must stop.
    bool spend(uint64_t bytes, uint64_t ref, uint64_t off)
    {
        // A short string costs no more than the value that holds it, and values are bounded
        // by the references in the file.
        if (bytes <= 16) return true;
        uint8_t& st = state_[ref];
        if (st == 0) {
            st = 2;
            return true;
        }
        if (bytes > budget_) {
            failAt(ref, off, "strings referenced too many times: the list would expand beyond its size limit");
            return false;
        }
        budget_ -= bytes;
        return true;
    }

    // Reads a string object into `out`; answers false (without failing) when the object is
    // of another kind.
    bool string(uint64_t ref, uint64_t off, std::string& out)
    {
        uint8_t type = p_[off] >> 4;
        if (type != 0x5 && type != 0x6) return false;
        uint64_t pos, n;
        // True here only says that the object was a string. Errors also answer true, so callers
        // must look at failed_ before using `out`.
        if (!count(ref, off, pos, n)) return true;
        if (type == 0x5) {
            if (!fits(pos, n)) {
                failAt(ref, off, "string length " + std::to_string(n) + " runs past the objects");
                return true;
            }
            if (!spend(n, ref, off)) return true;
            std::string_view bytes(reinterpret_cast<const char*>(p_ + pos), size_t(n));
            if (isASCII(bytes)) {
                out.assign(bytes);
            } else {
                // Bytes above 127 in an "ASCII" string: read them as Latin-1.
                out.clear();
                // Each byte is its own code point, so 0xE9 becomes the two UTF-8 bytes C3 A9.
                for (unsigned char c : bytes) appendUTF8(out, c);
            }
            return true;
        }
        // The count is in 16-bit units. Halving the room instead of doubling n keeps a huge n from
        // wrapping, and makes n * 2 below exact.
        if (n > (tableOffset_ - pos) / 2) {
            failAt(ref, off, "string length " + std::to_string(n) + " runs past the objects");
            return true;
        }
        if (!spend(n * 2, ref, off)) return true;
        const uint8_t* s = p_ + pos;
        out.clear();
        // One unit needs at most 3 bytes of UTF-8, and a surrogate pair needs 4 for its two units,
        // so this is enough for well-formed text.
        out.reserve(size_t(n) * 3);
        appendUTF16(out, size_t(n), [s](size_t i) { return uint32_t(s[2 * i] << 8 | s[2 * i + 1]); });
        return true;
    }

    // The bytes of a key that is a well-formed ASCII string object, else an empty view with
    // `ok` false.
    std::string_view asciiKey(uint64_t ref, bool* ok = nullptr)
    {
        if (ok) *ok = false;
        // Repeats the checks of offsetOf without failing. A key refused here goes through the
        // slower path in container(), which either reads it or reports what is wrong.
        if (ref >= numObjects_) return {};
        uint64_t off = readBE(p_ + tableOffset_ + ref * offsetSize_, offsetSize_);
        if (off < kHeaderSize || off >= tableOffset_ || (p_[off] >> 4) != 0x5) return {};
        uint64_t pos, n;
        if (readCount(off, pos, n) || !fits(pos, n)) return {};
        std::string_view key(reinterpret_cast<const char*>(p_ + pos), size_t(n));
        if (!isASCII(key)) return {};
        if (ok) *ok = true;
        return key;
    }

    // Reads one object and, through container(), everything below it. A null result is always an
    // error, because the form's null marker is refused too; the details are in failed_ and the
    // error.
    Value object(uint64_t ref, int depth)
    {
        uint64_t off;
        if (!offsetOf(ref, off)) return Value();
        uint8_t marker = p_[off];
        uint8_t type = marker >> 4;
        uint8_t low = marker & 0x0F;
        switch (type) {
        case 0x0:
            if (marker == 0x08) return Value(false);
            if (marker == 0x09) return Value(true);
            return failAt(
                ref, off, marker == 0 ? "null object, which property lists cannot hold" : "unknown object marker");
        case 0x1: {
            // The low half is the power of two of the length: 0 to 4 stand for 1, 2, 4, 8 and 16
            // bytes.
            if (low > 4) return failAt(ref, off, "integer of " + std::to_string(1u << low) + " bytes");
            unsigned size = 1u << low;
            if (!fits(off + 1, size)) return failAt(ref, off, "integer runs past the objects");
            const uint8_t* q = p_ + off + 1;
            // Integers shorter than 8 bytes are unsigned, so a single 0xFF is 255; only those of 8
            // bytes or more can be negative. The writer relies on the same rule.
            if (size < 8) return Value(int64_t(readBE(q, size)));
            if (size == 8) return Value(int64_t(readBE(q, 8)));
            // Sixteen bytes are accepted only when the value fits 64 bits. A zero high half gives
            // an unsigned number, which is how values above the signed range are stored; a high
            // half of all ones is the sign extension of a negative one.
            uint64_t hi = readBE(q, 8);
            uint64_t lo = readBE(q + 8, 8);
            if (hi == 0) return Value(lo);
            if (hi == ~uint64_t(0) && int64_t(lo) < 0) return Value(int64_t(lo));
            return failAt(ref, off, "integer beyond 64 bits");
        }
        case 0x2: {
            if (low == 2) {
                if (!fits(off + 1, 4)) return failAt(ref, off, "real runs past the objects");
                return Value(double(std::bit_cast<float>(uint32_t(readBE(p_ + off + 1, 4)))));
            }
            if (low == 3) {
                if (!fits(off + 1, 8)) return failAt(ref, off, "real runs past the objects");
                return Value(std::bit_cast<double>(readBE(p_ + off + 1, 8)));
            }
            return failAt(ref, off, "real of " + std::to_string(1u << low) + " bytes");
        }
        case 0x3: {
            if (marker != 0x33) return failAt(ref, off, "bad date marker");
            if (!fits(off + 1, 8)) return failAt(ref, off, "date runs past the objects");
            // A date is a moment: NaN and the infinities are none, and no other form could
            // write them.
            double seconds = std::bit_cast<double>(readBE(p_ + off + 1, 8));
            if (!std::isfinite(seconds)) return failAt(ref, off, "date that is not a finite number of seconds");
            return Value(Date { seconds });
        }
        case 0x4: {
            uint8_t& st = state_[ref];
            // The first reading sets state 2 without caching, the second stores the value and sets
            // 3, and from the third on the cached value is returned. Data referenced once
            // therefore never costs a cache entry.
            if (st == 3) return cache_[ref];
            uint64_t pos, n;
            if (!count(ref, off, pos, n)) return Value();
            if (!fits(pos, n)) return failAt(ref, off, "data length " + std::to_string(n) + " runs past the objects");
            Value v(Data(p_ + pos, size_t(n)));
            if (st == 2) {
                st = 3;
                cache_.emplace(ref, v);
            } else {
                st = 2;
            }
            return v;
        }
        case 0x5:
        case 0x6: {
            std::string s;
            string(ref, off, s);
            // The kind is already known to be a string, so string()'s answer says nothing new; a
            // bad length or a spent budget shows only in failed_.
            if (failed_) return Value();
            return Value(std::move(s));
        }
        case 0x8: {
            // The low half is the length less one, unlike integers: 0x81 has two bytes.
            unsigned size = low + 1u;
            if (!fits(off + 1, size)) return failAt(ref, off, "UID runs past the objects");
            return Value(Uid { readBE(p_ + off + 1, size) });
        }
        case 0xA:
        case 0xB:
        case 0xC:
        case 0xD:
            // Types 0xA, 0xB and 0xC are all read as arrays; only 0xD is a dictionary.
            return container(ref, off, type, depth);
        default:
            return failAt(ref, off, "unknown object type " + std::to_string(type));
        }
    }

    // Reads the references of an array or dictionary and then the objects they name. State 1 is
    // held during the descent, which is how an object that reaches itself is found. The reference
    // `st` stays good throughout because state_ is never resized after run() sets it up.
    Value container(uint64_t ref, uint64_t off, uint8_t type, int depth)
    {
        uint8_t& st = state_[ref];
        if (st == 3) return cache_[ref];
        if (st == 1) return failAt(ref, off, "the object contains itself (a reference cycle)");
        if (depth >= kMaxDepth)
            return failAt(ref, off, "containers nested more than " + std::to_string(kMaxDepth) + " levels deep");
        uint64_t pos, n;
        if (!count(ref, off, pos, n)) return Value();
        bool dict = type == 0xD;
        uint64_t refs = dict ? 2 : 1;
        // A dictionary needs two references for each entry. With 40 bytes left and 2-byte
        // references, 40 / 2 / 2 allows 10 entries. Passing this check also keeps the reserve
        // calls below in proportion to the file.
        if (n > (tableOffset_ - pos) / refSize_ / refs)
            return failAt(ref, off, "element count " + std::to_string(n) + " runs past the objects");
        // Must be taken before st becomes 1, or the second reading could not be told from the
        // first and would never be cached.
        bool seenBefore = st == 2;
        st = 1;
        const uint8_t* r = p_ + pos;
        Value result;
        if (!dict) {
            Array items;
            items.reserve(size_t(n));
            for (uint64_t i = 0; i < n; ++i) {
                items.push_back(object(readBE(r + i * refSize_, refSize_), depth + 1));
                if (failed_) return Value();
            }
            result = Value(std::move(items));
        } else {
            // Entries in the file's order, which writers keep sorted: fromEntries then takes
            // the vector as it is.
            std::vector<Dictionary::Entry> entries;
            entries.reserve(size_t(n));
            // All key references come first, then all value references: two entries with 1-byte
            // references lie as k0 k1 v0 v1.
            const uint8_t* valueRefs = r + n * refSize_;
            for (uint64_t i = 0; i < n; ++i) {
                uint64_t keyRef = readBE(r + i * refSize_, refSize_);
                std::string key;
                bool ascii;
                std::string_view text = asciiKey(keyRef, &ascii);
                if (ascii) {
                    // The key is still only a view of the file's bytes, so the budget is charged
                    // before the copy is made.
                    if (!spend(text.size(), keyRef, 0)) return Value();
                    key.assign(text);
                } else {
                    uint64_t keyOff;
                    if (!offsetOf(keyRef, keyOff)) return Value();
                    // string() answers false without failing for another kind of object, so the
                    // message here names the dictionary rather than the key.
                    if (!string(keyRef, keyOff, key)) return failAt(ref, off, "dictionary key is not a string");
                    if (failed_) return Value();
                }
                entries.emplace_back(std::move(key), object(readBE(valueRefs + i * refSize_, refSize_), depth + 1));
                if (failed_) return Value();
            }
            result = Value(Dictionary::fromEntries(std::move(entries)));
        }
        // Stored only once complete. Later references take this copy instead of walking the
        // subtree again, which keeps nested sharing from doubling the work at each level.
        if (seenBefore) {
            st = 3;
            cache_.emplace(ref, result);
        } else {
            st = 2;
        }
        return result;
    }

    // Borrowed from the caller: the bytes must stay in place until run() returns.
    const uint8_t* p_;
    size_t size_;
    Error* error_;
    unsigned offsetSize_ = 0;
    unsigned refSize_ = 0;
    uint64_t numObjects_ = 0;
    uint64_t tableOffset_ = 0;
    uint64_t budget_ = 0;
    bool failed_ = false;
    // Per object: 0 not read, 1 being read (meeting it again is a cycle), 2 read once, 3 kept
    // in the cache.
    std::vector<uint8_t> state_;
    std::unordered_map<uint64_t, Value> cache_;
};

// MARK: Writer

unsigned bytesFor(uint64_t v)
{
    // The smallest of 1, 2, 4 or 8 bytes that holds v: 255 takes 1, 256 takes 2, 65536 takes 4.
    // Counts and integers store the power of two of this size, so a width of 3 could not be
    // written there.
    if (v < (uint64_t(1) << 8)) return 1;
    if (v < (uint64_t(1) << 16)) return 2;
    if (v < (uint64_t(1) << 32)) return 4;
    return 8;
}

// Writes in two passes. flatten() walks the value, numbers the objects and collects the references
// of containers; run() then writes the objects in that order. The width of a reference depends on
// the number of objects, so no container can be written before the walk is over. Pointers and
// string views into the caller's value are held meanwhile, so it must not change or go away.
class BinaryWriter {
public:
    explicit BinaryWriter(Error* error)
        : error_(error)
    {
    }

    bool run(const Value& root, std::vector<uint8_t>& out)
    {
        uint64_t top;
        // The root is added before anything below it, so top is 0.
        if (!flatten(root, 0, top)) return false;
        size_t n = objects_.size();
        // Sized for the count rather than the highest index, so 256 objects get 2-byte references
        // although index 255 would fit in one.
        refSize_ = bytesFor(n);
        out.reserve(estimate_ + n * (refSize_ + 4) + 64);
        out.insert(out.end(), { 'b', 'p', 'l', 'i', 's', 't', '0', '0' });
        std::vector<uint64_t> offsets(n);
        for (size_t i = 0; i < n; ++i) {
            offsets[i] = out.size();
            writeObject(objects_[i], out);
        }
        uint64_t tableOffset = out.size();
        // Objects are written one after another, so the last offset is the largest and its width
        // serves the whole table.
        unsigned offsetSize = bytesFor(n ? offsets.back() : 0);
        for (uint64_t o : offsets) putBE(out, o, offsetSize);
        uint8_t trailer[kTrailerSize] = {};
        // Bytes 0 to 5 stay zero; the fields here are at the places where BinaryReader::run looks
        // for them.
        trailer[6] = uint8_t(offsetSize);
        trailer[7] = uint8_t(refSize_);
        storeBE(trailer + 8, n, 8);
        storeBE(trailer + 16, top, 8);
        storeBE(trailer + 24, tableOffset, 8);
        out.insert(out.end(), trailer, trailer + kTrailerSize);
        return true;
    }

private:
    enum class Kind : uint8_t { Bool, Int, BigUnsigned, Real, Date, Data, String, Key, Uid, Array, Dict };
    struct Object {
        Kind kind;
        // Null for a string first met as a dictionary key; `key` is set for both String and Key.
        const Value* value;
        const std::string* key; // for Key, the dictionary key
        size_t refStart = 0; // containers: where their references begin in refs_
    };

    bool fail(std::string why)
    {
        writeFailed(error_, "Cannot write a binary property list: " + why);
        return false;
    }

    static void storeBE(uint8_t* p, uint64_t v, unsigned size)
    {
        // The highest byte goes first: 0x1234 in two bytes shifts by 8 and then by 0, giving 12
        // 34.
        for (unsigned i = 0; i < size; ++i) p[i] = uint8_t(v >> (8 * (size - 1 - i)));
    }
    static void putBE(std::vector<uint8_t>& out, uint64_t v, unsigned size)
    {
        uint8_t buf[8];
        storeBE(buf, v, size);
        out.insert(out.end(), buf, buf + size);
    }
    static void putCount(std::vector<uint8_t>& out, uint8_t type, uint64_t n)
    {
        // The counterpart of readCount. Fifteen cannot be put inline because that nibble announces
        // a count that follows: 14 bytes of data start with 0x4E, 15 with 0x4F 0x10 0x0F.
        if (n < 15) {
            out.push_back(uint8_t(type << 4 | n));
            return;
        }
        out.push_back(uint8_t(type << 4 | 0x0F));
        unsigned size = bytesFor(n);
        out.push_back(uint8_t(0x10 | std::countr_zero(size)));
        putBE(out, n, size);
    }

    uint64_t add(Kind kind, const Value* v, const std::string* key = nullptr)
    {
        // May move the whole vector, so callers keep indexes into objects_ and never references.
        objects_.push_back(Object { kind, v, key });
        return objects_.size() - 1;
    }

    // The index of a string object, shared with equal strings met before.
    bool stringIndex(const std::string& s, Kind kind, const Value* v, uint64_t& index)
    {
        // The map's key is a view of the caller's string, so nothing is copied. The 0 is a
        // placeholder until add() gives the index below. A string already present has passed the
        // UTF-8 check.
        auto [it, inserted] = strings_.try_emplace(std::string_view(s), 0);
        if (!inserted) {
            index = it->second;
            return true;
        }
        size_t bad = 0;
        if (!isValidUTF8(s, &bad)) {
            strings_.erase(it);
            return fail(std::string(kind == Kind::Key ? "a dictionary key" : "a string") + " is not valid UTF-8");
        }
        // Only a guess for the reserve in run(), allowing two bytes a character in case of UTF-16.
        // If it is too low the output just grows again.
        estimate_ += s.size() * 2 + 9;
        index = it->second = add(kind, v, &s);
        return true;
    }

    // Gives equal values of one kind a single object. Each kind has its own map, so the integer 1
    // and the real 1.0 remain separate objects.
    template <class Map, class K> uint64_t shared(Map& map, K k, Kind kind, const Value* v)
    {
        auto [it, inserted] = map.try_emplace(k, 0);
        if (inserted) {
            it->second = add(kind, v);
            estimate_ += 17;
        }
        return it->second;
    }

    bool flatten(const Value& v, int depth, uint64_t& index)
    {
        switch (v.kind()) {
        case Value::Kind::Bool: {
            int b = v.asBool() ? 1 : 0;
            // UINT64_MAX marks a boolean not met yet, so a file holds at most one true and one
            // false.
            if (bools_[b] == UINT64_MAX) bools_[b] = add(Kind::Bool, &v);
            index = bools_[b];
            return true;
        }
        case Value::Kind::Integer:
            if (v.isUnsignedBig())
                index = shared(bigs_, v.asUnsigned(), Kind::BigUnsigned, &v);
            else
                index = shared(ints_, v.asInt(), Kind::Int, &v);
            return true;
        case Value::Kind::Real:
            // Keyed by bit pattern, not by comparison: 0.0 and -0.0 stay apart, and a NaN finds an
            // earlier one with the same bits, which == would never do.
            index = shared(reals_, std::bit_cast<uint64_t>(v.asDouble()), Kind::Real, &v);
            return true;
        case Value::Kind::Date:
            index = shared(dates_, std::bit_cast<uint64_t>(v.asDate().sinceReferenceDate), Kind::Date, &v);
            return true;
        case Value::Kind::Data:
            // Data is not compared with earlier data, so equal blocks are written once for each
            // place they appear.
            estimate_ += v.asData().size() + 9;
            index = add(Kind::Data, &v);
            return true;
        case Value::Kind::Uid:
            estimate_ += 9;
            index = add(Kind::Uid, &v);
            return true;
        case Value::Kind::String:
            return stringIndex(v.asString(), Kind::String, &v, index);
        case Value::Kind::Array: {
            // The same limit and the same counting from 0 at the root as in
            // BinaryReader::container, so nesting written here is not refused when read back.
            if (depth >= kMaxDepth) return fail(nestedTooDeep());
            const Array& a = v.asArray();
            index = add(Kind::Array, &v);
            size_t start = refs_.size();
            objects_[index].refStart = start;
            // The slots are claimed before the children are flattened, because nested containers
            // append their own to refs_ and each run must stay unbroken. For [[a], b] the outer
            // array has slots 0 and 1, and the inner one slot 2. The vector may move during the
            // recursion, so slots are reached by index.
            refs_.resize(start + a.size());
            estimate_ += 9;
            for (size_t i = 0; i < a.size(); ++i) {
                uint64_t child;
                if (!flatten(a[i], depth + 1, child)) return false;
                refs_[start + i] = child;
            }
            return true;
        }
        case Value::Kind::Dictionary: {
            if (depth >= kMaxDepth) return fail(nestedTooDeep());
            const Dictionary& d = v.asDictionary();
            index = add(Kind::Dict, &v);
            size_t start = refs_.size();
            objects_[index].refStart = start;
            refs_.resize(start + 2 * d.size());
            estimate_ += 9;
            size_t i = 0;
            // Two passes over the entries put every key reference before the first value
            // reference, as the reader expects; `i` carries on from one loop to the next.
            for (const auto& entry : d) {
                uint64_t child;
                if (!stringIndex(entry.first, Kind::Key, nullptr, child)) return false;
                refs_[start + i++] = child;
            }
            for (const auto& entry : d) {
                uint64_t child;
                if (!flatten(entry.second, depth + 1, child)) return false;
                refs_[start + i++] = child;
            }
            return true;
        }
        default:
            return fail(unwritableReason(v));
        }
    }

    void writeString(const std::string& s, std::vector<uint8_t>& out)
    {
        if (isASCII(s)) {
            putCount(out, 0x5, s.size());
            out.insert(out.end(), s.begin(), s.end());
            return;
        }
        // The count, in 16-bit units, comes before the text, so the string is converted in full
        // first. The buffer is a member so that its capacity serves the next string.
        utf16_.clear();
        const auto* p = reinterpret_cast<const unsigned char*>(s.data());
        // Reads the continuation bytes without checking for the end of the string; stringIndex let
        // only valid UTF-8 through. C3 A9, for example, gives 0x03 << 6 | 0x29 = 0xE9.
        for (size_t i = 0; i < s.size();) {
            uint32_t c = p[i];
            uint32_t cp;
            if (c < 0x80) {
                cp = c;
                i += 1;
            } else if (c < 0xE0) {
                cp = (c & 0x1F) << 6 | (p[i + 1] & 0x3F);
                i += 2;
            } else if (c < 0xF0) {
                cp = (c & 0x0F) << 12 | (p[i + 1] & 0x3F) << 6 | (p[i + 2] & 0x3F);
                i += 3;
            } else {
                cp = (c & 0x07) << 18 | (p[i + 1] & 0x3F) << 12 | (p[i + 2] & 0x3F) << 6 | (p[i + 3] & 0x3F);
                i += 4;
            }
            if (cp >= 0x10000) {
                // Code points past 16 bits become a surrogate pair: 0x1F600 less 0x10000 is
                // 0xF600, whose upper bits give 0xD83D and lower ten bits 0xDE00. It counts as two
                // units.
                cp -= 0x10000;
                utf16_.push_back(uint16_t(0xD800 + (cp >> 10)));
                utf16_.push_back(uint16_t(0xDC00 + (cp & 0x3FF)));
            } else {
                utf16_.push_back(uint16_t(cp));
            }
        }
        putCount(out, 0x6, utf16_.size());
        for (uint16_t u : utf16_) {
            out.push_back(uint8_t(u >> 8));
            out.push_back(uint8_t(u));
        }
    }

    void writeObject(const Object& o, std::vector<uint8_t>& out)
    {
        switch (o.kind) {
        case Kind::Bool:
            out.push_back(o.value->asBool() ? 0x09 : 0x08);
            break;
        case Kind::Int: {
            int64_t i = o.value->asInt();
            // Negative numbers always take 8 bytes, because shorter integers are read as unsigned:
            // -1 in one byte would come back as 255. A positive 200 is just 0x10 0xC8.
            unsigned size = i < 0 ? 8 : bytesFor(uint64_t(i));
            out.push_back(uint8_t(0x10 | std::countr_zero(size)));
            putBE(out, uint64_t(i), size);
            break;
        }
        case Kind::BigUnsigned:
            // Above the signed range: 16 bytes, as a positive 128-bit number.
            out.push_back(0x14);
            putBE(out, 0, 8);
            putBE(out, o.value->asUnsigned(), 8);
            break;
        case Kind::Real:
            out.push_back(0x23);
            putBE(out, std::bit_cast<uint64_t>(o.value->asDouble()), 8);
            break;
        case Kind::Date:
            out.push_back(0x33);
            putBE(out, std::bit_cast<uint64_t>(o.value->asDate().sinceReferenceDate), 8);
            break;
        case Kind::Data: {
            const Data& d = o.value->asData();
            putCount(out, 0x4, d.size());
            out.insert(out.end(), d.bytes(), d.bytes() + d.size());
            break;
        }
        case Kind::String:
        case Kind::Key:
            // A key and an equal string value share one object, whichever came first, so the text
            // is taken from `key` and not from `value`, which may be null.
            writeString(*o.key, out);
            break;
        case Kind::Uid: {
            uint64_t u = o.value->asUid().value;
            unsigned size = bytesFor(u);
            // The marker holds the length less one, not its power of two as for integers: a 4-byte
            // UID starts with 0x83.
            out.push_back(uint8_t(0x80 | (size - 1)));
            putBE(out, u, size);
            break;
        }
        case Kind::Array:
        case Kind::Dict: {
            bool dict = o.kind == Kind::Dict;
            size_t n = dict ? o.value->asDictionary().size() : o.value->asArray().size();
            putCount(out, dict ? 0xD : 0xA, n);
            size_t refs = dict ? 2 * n : n;
            // These are the indexes that flatten() stored, keys before values for a dictionary,
            // now that the width of a reference is known.
            for (size_t i = 0; i < refs; ++i) putBE(out, refs_[o.refStart + i], refSize_);
            break;
        }
        }
    }

    Error* error_;
    std::vector<Object> objects_;
    // The references of all containers end to end; Object::refStart and the container's size pick
    // out one container's share.
    std::vector<uint64_t> refs_;
    std::unordered_map<std::string_view, uint64_t> strings_;
    std::unordered_map<int64_t, uint64_t> ints_;
    std::unordered_map<uint64_t, uint64_t> bigs_;
    std::unordered_map<uint64_t, uint64_t> reals_;
    std::unordered_map<uint64_t, uint64_t> dates_;
    uint64_t bools_[2] = { UINT64_MAX, UINT64_MAX };
    size_t estimate_ = 0;
    unsigned refSize_ = 1;
    std::vector<uint16_t> utf16_;
};

} // namespace

Value PropertyList::readBinary(std::span<const uint8_t> bytes, Error* error)
{
    BinaryReader reader(bytes, error);
    return reader.run();
}

Data PropertyList::writeBinary(const Value& plist, Error* error)
{
    std::vector<uint8_t> out;
    BinaryWriter writer(error);
    // Empty data can stand for failure because a successful result holds at least the header and
    // trailer. writeFile depends on this to avoid replacing a file with nothing.
    if (!writer.run(plist, out)) return Data();
    return Data(std::move(out));
}

} // namespace plat
