// The dynamic value of the system: what the original kept in `id` variables, user-info
// dictionaries, attribute values and property lists.
//
// A Value is one of: null, boolean, integer, real, string (UTF-8), data, date, array,
// dictionary (string keys), keyed-archive UID, boxed geometry, or a reference to an object.
// Values have value semantics; arrays, dictionaries and data share their storage until one
// holder changes it (copy on write), so copying a large tree is cheap.
#pragma once

#include "platform/runtime/Geometry.h"
#include "platform/runtime/Object.h"

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace plat {

class Value;
class Dictionary;
using Array = std::vector<Value>;

// Immutable bytes with shared storage. Bytes that the caller hands over without copying are
// freed by the deleter it gives.
class Data {
public:
    Data() = default;
    Data(const void* bytes, size_t size);
    explicit Data(std::vector<uint8_t> bytes);
    explicit Data(std::string_view bytes)
        : Data(bytes.data(), bytes.size())
    {
    }
    Data(const Data&) = default;
    Data& operator=(const Data&) = default;
    // A moved-from Data is empty.
    Data(Data&& o) noexcept
        : owner_(std::move(o.owner_))
        , bytes_(std::exchange(o.bytes_, nullptr))
        , size_(std::exchange(o.size_, 0))
    {
    }
    Data& operator=(Data&& o) noexcept
    {
        owner_ = std::move(o.owner_);
        bytes_ = std::exchange(o.bytes_, nullptr);
        size_ = std::exchange(o.size_, 0);
        return *this;
    }
    // Wraps memory without copying; `deleter` runs when the last holder goes.
    static Data noCopy(const void* bytes, size_t size, std::function<void(const void*)> deleter);
    // Bytes written in place: `fill` gets a block of `size` bytes, not cleared, and answers
    // whether it wrote all of them; when it does not, the block is freed and the data is empty.
    // For a producer that knows its length up front (an archive entry's declared size), so its
    // bytes are not made elsewhere and copied in.
    template <typename Fill> static Data filled(size_t size, Fill&& fill)
    {
        Data d;
        if (size == 0) return d;
        auto block = std::make_shared_for_overwrite<uint8_t[]>(size);
        if (!fill(block.get())) return d;
        d.bytes_ = block.get();
        d.size_ = size;
        d.owner_ = std::move(block);
        return d;
    }

    const uint8_t* bytes() const { return bytes_; }
    size_t size() const { return size_; }
    bool empty() const { return size() == 0; }
    std::span<const uint8_t> span() const { return { bytes(), size() }; }
    std::string_view view() const { return { reinterpret_cast<const char*>(bytes()), size() }; }
    bool sharesStorageWith(const Data& o) const { return owner_ && owner_ == o.owner_; }

    friend bool operator==(const Data& a, const Data& b);

private:
    // What keeps the bytes alive: one block with the reference count for bytes copied in (a
    // single allocation), the vector handed over when it is large, or the caller's memory with
    // its deleter. Empty data holds nothing.
    std::shared_ptr<const void> owner_;
    const uint8_t* bytes_ = nullptr;
    size_t size_ = 0;
};

// A moment in time: seconds since 2001-01-01 00:00:00 UTC, the reference date of stored files.
struct Date {
    double sinceReferenceDate = 0;
    static constexpr double kUnixOffset = 978307200.0; // 1970 to 2001 in seconds
    static Date now();
    static Date fromUnix(double seconds) { return { seconds - kUnixOffset }; }
    double toUnix() const { return sinceReferenceDate + kUnixOffset; }
    // "2001-01-01T00:00:00Z" (whole seconds, floored; UTC; proleptic Gregorian), the form of
    // XML property lists, for dates within 2^53 seconds of 2001 (about 285 million years either
    // way, where whole seconds are exact), which parseISO8601 reads back to the same date.
    // Other dates (NaN, infinite, or farther away) have no such text: iso8601() then describes
    // the date in words that no reader takes for a date, and writers of the text forms refuse it.
    bool hasISO8601() const;
    std::string iso8601() const;
    // Answers false for malformed text and for dates beyond those that have a text.
    static bool parseISO8601(std::string_view text, Date& out);
    friend bool operator==(const Date&, const Date&) = default;
    friend auto operator<=>(const Date&, const Date&) = default;
};

// A reference between the objects of a keyed archive.
struct Uid {
    uint64_t value = 0;
    friend bool operator==(const Uid&, const Uid&) = default;
};

class Value {
public:
    enum class Kind : uint8_t {
        Null,
        Bool,
        Integer,
        Real,
        String,
        Data,
        Date,
        Array,
        Dictionary,
        Uid,
        Point,
        Size,
        Rect,
        Range,
        Transform,
        Object
    };

    Value() = default;
    Value(std::nullptr_t) { }
    Value(bool v)
        : v_(v)
    {
    }
    Value(int v)
        : v_(int64_t(v))
    {
    }
    Value(unsigned v)
        : v_(int64_t(v))
    {
    }
    Value(long v)
        : v_(int64_t(v))
    {
    }
    Value(long long v)
        : v_(int64_t(v))
    {
    }
    Value(unsigned long v) { setUnsigned(v); }
    Value(unsigned long long v) { setUnsigned(v); }
    Value(double v)
        : v_(v)
    {
    }
    Value(float v)
        : v_(double(v))
    {
    }
    Value(const char* v)
        : v_(std::string(v ? v : ""))
    {
    }
    Value(std::string v)
        : v_(std::move(v))
    {
    }
    Value(std::string_view v)
        : v_(std::string(v))
    {
    }
    Value(plat::Data v)
        : v_(std::move(v))
    {
    }
    Value(plat::Date v)
        : v_(v)
    {
    }
    Value(plat::Uid v)
        : v_(v)
    {
    }
    Value(Array v);
    Value(plat::Dictionary v);
    Value(Point v)
        : v_(v)
    {
    }
    Value(plat::Size v)
        : v_(v)
    {
    }
    Value(Rect v)
        : v_(v)
    {
    }
    Value(plat::Range v)
        : v_(v)
    {
    }
    Value(AffineTransform v)
        : v_(TransformBox { std::make_shared<const AffineTransform>(v) })
    {
    }
    Value(const plat::Object* v);
    // Other pointers would silently become booleans: pass an integer (uintptr_t) instead.
    Value(const void*) = delete;
    template <class T>
    Value(const Ref<T>& v)
        : Value(static_cast<const plat::Object*>(v.get()))
    {
    }

    // Array and dictionary literals: Value::array({1, "two"}), Value::dict({{"k", 1}}).
    static Value array(std::initializer_list<Value> items);
    static Value dict(std::initializer_list<std::pair<std::string, Value>> entries);

    Kind kind() const;
    const char* kindName() const;
    bool isNull() const { return v_.index() == 0; }
    bool isBool() const { return kind() == Kind::Bool; }
    bool isInteger() const { return kind() == Kind::Integer; }
    bool isReal() const { return kind() == Kind::Real; }
    bool isNumber() const
    {
        auto k = kind();
        return k == Kind::Bool || k == Kind::Integer || k == Kind::Real;
    }
    bool isString() const { return kind() == Kind::String; }
    bool isData() const { return kind() == Kind::Data; }
    bool isDate() const { return kind() == Kind::Date; }
    bool isArray() const { return kind() == Kind::Array; }
    bool isDictionary() const { return kind() == Kind::Dictionary; }
    bool isObject() const { return kind() == Kind::Object; }
    // An integer that does not fit a signed 64-bit number.
    bool isUnsignedBig() const { return std::holds_alternative<uint64_t>(v_); }

    // Readers answer a neutral value for another kind (numbers convert among themselves and
    // from numeric text, as the original's number accessors did).
    bool asBool() const;
    int64_t asInt() const;
    uint64_t asUnsigned() const;
    double asDouble() const;
    float asFloat() const { return float(asDouble()); }
    const std::string& asString() const;
    const plat::Data& asData() const;
    plat::Date asDate() const;
    plat::Uid asUid() const;
    const Array& asArray() const;
    const plat::Dictionary& asDictionary() const;
    Point asPoint() const;
    plat::Size asSize() const;
    Rect asRect() const;
    plat::Range asRange() const;
    AffineTransform asTransform() const;
    plat::Object* asObject() const;
    template <class T> T* asObject() const { return objectCast<T>(asObject()); }

    // Writable access; makes this value an empty array or dictionary when it is another kind,
    // and copies shared storage first.
    Array& mutableArray();
    plat::Dictionary& mutableDictionary();

    // Dictionary lookup and array indexing; null when absent or of another kind.
    const Value& operator[](std::string_view key) const;
    const Value& operator[](size_t index) const;
    const Value& operator[](int index) const { return (*this)[size_t(index)]; }
    size_t count() const; // elements of an array or dictionary, else 0

    // Equality by content. Numbers compare by value across kinds (1 equals 1.0 and true),
    // objects by isEqual.
    friend bool operator==(const Value& a, const Value& b);
    size_t hash() const;

    // The text of the value: strings as they are, objects by their description, containers
    // in the old property-list text form.
    std::string description() const;

    static const Value& null();

private:
    void setUnsigned(uint64_t v)
    {
        if (v > uint64_t(INT64_MAX))
            v_ = v;
        else
            v_ = int64_t(v);
    }

    using ArrayBox = std::shared_ptr<Array>;
    using DictBox = std::shared_ptr<plat::Dictionary>;
    // A transform is the one kind larger than a string; boxed, it leaves every Value at 40
    // bytes instead of 56 (property lists hold millions of them, transforms are rare).
    struct TransformBox {
        std::shared_ptr<const AffineTransform> transform;
        friend bool operator==(const TransformBox& a, const TransformBox& b) { return *a.transform == *b.transform; }
    };
    std::variant<std::monostate, bool, int64_t, uint64_t, double, std::string, plat::Data, plat::Date, ArrayBox,
        DictBox, plat::Uid, Point, plat::Size, Rect, plat::Range, TransformBox, Ref<plat::Object>>
        v_;
};

// A dictionary with string keys, kept sorted by key (byte order) for fast lookup and for a
// stable order when written. Setting an existing key replaces its value.
class Dictionary {
public:
    using Entry = std::pair<std::string, Value>;
    using const_iterator = std::vector<Entry>::const_iterator;

    Dictionary() = default;
    Dictionary(std::initializer_list<Entry> entries);
    // Builds from entries in any order; for a repeated key the last one wins.
    static Dictionary fromEntries(std::vector<Entry> entries);

    size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    const_iterator begin() const { return entries_.begin(); }
    const_iterator end() const { return entries_.end(); }

    const Value* find(std::string_view key) const;
    Value* find(std::string_view key);
    bool contains(std::string_view key) const { return find(key) != nullptr; }
    const Value& operator[](std::string_view key) const;
    Value& at(std::string_view key); // inserts null when absent
    void set(std::string_view key, Value value);
    bool remove(std::string_view key);
    void clear() { entries_.clear(); }
    void reserve(size_t n) { entries_.reserve(n); }
    std::vector<std::string> keys() const;

    friend bool operator==(const Dictionary& a, const Dictionary& b) { return a.entries_ == b.entries_; }

private:
    std::vector<Entry>::iterator lowerBound(std::string_view key);
    std::vector<Entry> entries_;
};

} // namespace plat
