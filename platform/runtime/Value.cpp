/*
 * Gives the runtime its general value, a tagged variant whose arrays and dictionaries sit in
 * shared boxes. Copying a Value shares the box, and mutableArray and mutableDictionary split it
 * off before a change. The readers answer zero, an empty value or null for a kind they do not
 * convert, so stored data can be walked without checking kinds first. A Dictionary is one vector
 * sorted by key, and its lookups are binary searches that depend on that order. Dates turn into
 * text and back through 64-bit day arithmetic.
 */
#include "platform/runtime/Value.h"

#include "platform/runtime/Exception.h"
#include "platform/runtime/Format.h"
#include "platform/runtime/ValueConv.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace plat {

// MARK: Data

Data::Data(const void* bytes, size_t size)
{
    // Empty input leaves the members at their defaults, so bytes may be null here and memcpy is
    // not given that pointer.
    if (size == 0) return;
    auto block = std::make_shared_for_overwrite<uint8_t[]>(size);
    std::memcpy(block.get(), bytes, size);
    bytes_ = block.get();
    size_ = size;
    owner_ = std::move(block);
}

Data::Data(std::vector<uint8_t> bytes)
{
    // A small vector is copied into one block (one allocation instead of two); a large one is
    // kept as it is, without a copy.
    if (bytes.size() <= 4096) {
        *this = Data(bytes.data(), bytes.size());
        return;
    }
    auto owned = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
    bytes_ = owned->data();
    size_ = owned->size();
    owner_ = std::move(owned);
}

Data Data::noCopy(const void* bytes, size_t size, std::function<void(const void*)> deleter)
{
    Data d;
    // The deleter runs once, when the last copy of this Data lets its owner go, and gets the
    // pointer given here even when that is null. Without a deleter the caller must keep the bytes
    // alive while copies remain.
    d.owner_ = std::shared_ptr<const void>(bytes, [deleter = std::move(deleter)](const void* p) {
        if (deleter) deleter(p);
    });
    d.bytes_ = static_cast<const uint8_t*>(bytes);
    d.size_ = size;
    return d;
}

bool operator==(const Data& a, const Data& b)
{
    return a.size() == b.size() && (a.size() == 0 || std::memcmp(a.bytes(), b.bytes(), a.size()) == 0);
}

// MARK: Date

Date Date::now()
{
    using namespace std::chrono;
    double unix = duration<double>(system_clock::now().time_since_epoch()).count();
    return fromUnix(unix);
}

namespace {

// The dates that have an ISO 8601 text: whole seconds from 2001 within 2^53 (about 285 million
// years either way), where every whole second is an exact double, so that text and date
// convert both ways without rounding.
constexpr int64_t kTextSecondsLimit = int64_t(1) << 53;
constexpr int64_t kUnixOffsetSeconds = 978307200;

// Days from 1970-01-01 to a civil date, after H. Hinnant's algorithm.
int64_t daysFromCivil(int64_t y, int64_t m, int64_t d)
{
    // Years run from March here, which puts the leap day last: January and February count with the
    // year before. 2001-01-01 falls in year 2000, so era is 5, yoe 0 and doy 306, and 5 * 146097 +
    // 306 - 719468 = 11323.
    y -= m <= 2;
    // Integer division truncates toward zero; taking off 399 first makes it a floor, so year -1
    // falls in era -1 with yoe 399.
    int64_t era = (y >= 0 ? y : y - 399) / 400;
    int64_t yoe = y - era * 400;
    int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// The civil date of a day count from 1970-01-01 (the inverse of daysFromCivil).
void civilFromDays(int64_t z, int64_t& y, int64_t& m, int64_t& d)
{
    z += 719468;
    int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    int64_t doe = z - era * 146097;
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // mp counts months from March. Day 11323 gives doy 306 and mp 10, hence day 1, month 1, and
    // the year moves on from 2000 to 2001.
    int64_t mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y = yoe + era * 400 + (m <= 2);
}

} // namespace

bool Date::hasISO8601() const
{
    // The text floors to whole seconds; NaN fails both comparisons.
    double seconds = std::floor(sinceReferenceDate);
    return seconds >= -double(kTextSecondsLimit) && seconds <= double(kTextSecondsLimit);
}

std::string Date::iso8601() const
{
    char buf[96];
    // This test comes before the cast to int64_t, which is undefined for NaN and for values out of
    // range.
    if (!hasISO8601()) {
        // No calendar text reads back as this date; say what it is instead of inventing a year.
        snprintf(buf, sizeof buf, "(a date %.17g seconds from 2001-01-01T00:00:00Z)", sinceReferenceDate);
        return buf;
    }
    int64_t seconds = int64_t(std::floor(sinceReferenceDate)) + kUnixOffsetSeconds;
    // Rounds down to whole days before 1970 too: -1 gives day -1 with inDay 86399, which is
    // 23:59:59.
    int64_t days = (seconds >= 0 ? seconds : seconds - 86399) / 86400;
    int64_t inDay = seconds - days * 86400;
    int64_t y, m, d;
    civilFromDays(days, y, m, d);
    snprintf(buf, sizeof buf, "%s%04lld-%02lld-%02lldT%02lld:%02lld:%02lldZ", y < 0 ? "-" : "",
        (long long)(y < 0 ? -y : y), (long long)m, (long long)d, (long long)(inDay / 3600),
        (long long)(inDay / 60 % 60), (long long)(inDay % 60));
    return buf;
}

bool Date::parseISO8601(std::string_view text, Date& out)
{
    // YYYY-MM-DDTHH:MM:SSZ, with shorter forms (date only, without seconds) accepted.
    int fields[6] = { 0, 1, 1, 0, 0, 0 };
    // The separator that must follow each field when more text comes. Missing fields keep their
    // defaults, so 2024-05 reads as midnight on 2024-05-01. A Z is taken after the seconds, not
    // after a shorter form.
    const char seps[] = { '-', '-', 'T', ':', ':', 'Z' };
    size_t pos = 0;
    bool negativeYear = false;
    if (pos < text.size() && text[pos] == '-') {
        negativeYear = true;
        ++pos;
    }
    int n = 0;
    for (; n < 6; ++n) {
        size_t start = pos;
        long v = 0;
        // Nine digits at most, so the number fits an int; a tenth is then met as a wrong separator
        // and refused.
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && pos - start < 9)
            v = v * 10 + (text[pos++] - '0');
        if (pos == start) return false;
        fields[n] = int(v);
        if (pos == text.size()) {
            ++n;
            break;
        }
        if (text[pos] != seps[n]) return false;
        ++pos;
        if (seps[n] == 'Z') {
            ++n;
            break;
        }
    }
    if (pos != text.size()) return false;
    if (negativeYear) fields[0] = -fields[0];
    // Digits alone cannot give a negative time, so hours, minutes and seconds need just an upper
    // bound. Second 60 lands on second 0 of the next minute.
    if (fields[1] < 1 || fields[1] > 12 || fields[2] < 1 || fields[2] > 31 || fields[3] > 23 || fields[4] > 59
        || fields[5] > 60)
        return false;
    // Whole seconds, exact; dates beyond those that have a text are refused, so that every
    // date read can be written again.
    int64_t seconds = daysFromCivil(fields[0], fields[1], fields[2]) * 86400 + fields[3] * 3600 + fields[4] * 60
        + fields[5] - kUnixOffsetSeconds;
    if (seconds < -kTextSecondsLimit || seconds > kTextSecondsLimit) return false;
    out = Date { double(seconds) };
    return true;
}

// MARK: Value

namespace {
const std::string kEmptyString;
const Data kEmptyData;
const Array kEmptyArray;
const Dictionary kEmptyDictionary;
const Value kNull;
} // namespace

const Value& Value::null() { return kNull; }

// Trees of values are what property lists and archives are made of: keep the value small.
static_assert(sizeof(Value) <= 40, "a Value grew beyond a string and its kind");

Value::Value(Array v)
    : v_(std::make_shared<Array>(std::move(v)))
{
}
Value::Value(plat::Dictionary v)
    : v_(std::make_shared<plat::Dictionary>(std::move(v)))
{
}
Value::Value(const plat::Object* v)
{
    // A null pointer leaves the Value null rather than an object kind with nothing in it, as ==
    // and hash call the object without a check.
    if (v) v_ = Ref<plat::Object>(const_cast<plat::Object*>(v));
}

Value Value::array(std::initializer_list<Value> items) { return Value(Array(items)); }

Value Value::dict(std::initializer_list<std::pair<std::string, Value>> entries)
{
    return Value(plat::Dictionary::fromEntries(std::vector<plat::Dictionary::Entry>(entries)));
}

Value::Kind Value::kind() const
{
    // Indexed by the variant's position, so the order must follow its alternatives, here as in
    // kindName and the switches on index. Signed and unsigned integers sit at 2 and 3 and share
    // one kind.
    static constexpr Kind kinds[] = { Kind::Null, Kind::Bool, Kind::Integer, Kind::Integer, Kind::Real, Kind::String,
        Kind::Data, Kind::Date, Kind::Array, Kind::Dictionary, Kind::Uid, Kind::Point, Kind::Size, Kind::Rect,
        Kind::Range, Kind::Transform, Kind::Object };
    return kinds[v_.index()];
}

const char* Value::kindName() const
{
    static constexpr const char* names[] = { "null", "boolean", "integer", "integer", "real", "string", "data", "date",
        "array", "dictionary", "uid", "point", "size", "rect", "range", "transform", "object" };
    return names[v_.index()];
}

bool Value::asBool() const
{
    switch (v_.index()) {
    case 1:
        return std::get<bool>(v_);
    case 2:
        return std::get<int64_t>(v_) != 0;
    case 3:
        return true;
    case 4:
        return std::get<double>(v_) != 0;
    case 5: {
        // The original's boolValue: "Y", "y", "T", "t" or a non-zero number, after spaces.
        const std::string& s = std::get<std::string>(v_);
        size_t i = s.find_first_not_of(" \t\n");
        if (i == std::string::npos) return false;
        char c = s[i];
        if (c == 'Y' || c == 'y' || c == 'T' || c == 't') return true;
        return std::strtod(s.c_str() + i, nullptr) != 0;
    }
    default:
        return false;
    }
}

int64_t Value::asInt() const
{
    switch (v_.index()) {
    case 1:
        return std::get<bool>(v_) ? 1 : 0;
    case 2:
        return std::get<int64_t>(v_);
    case 3:
        // Wraps modulo 2^64: UINT64_MAX answers -1.
        return int64_t(std::get<uint64_t>(v_));
    case 4: {
        double d = std::get<double>(v_);
        if (std::isnan(d)) return 0;
        // The constant is 2^63, one past INT64_MAX. Values at or beyond it are clamped, since
        // casting them is undefined; the rest lose their fraction, so -2.7 gives -2.
        if (d >= 9.2233720368547758e18) return INT64_MAX;
        if (d <= -9.2233720368547758e18) return INT64_MIN;
        return int64_t(d);
    }
    case 5:
        // Reads the leading number and ignores the rest: "3.9" gives 3, text without a number 0,
        // and a number out of range the nearest limit.
        return std::strtoll(std::get<std::string>(v_).c_str(), nullptr, 10);
    default:
        return 0;
    }
}

uint64_t Value::asUnsigned() const
{
    if (v_.index() == 3) return std::get<uint64_t>(v_);
    if (v_.index() == 4) {
        double d = std::get<double>(v_);
        // Zero, negatives and NaN fail d > 0 and go through asInt: NaN gives 0, and -1.0 wraps to
        // UINT64_MAX.
        if (!(d > 0)) return uint64_t(asInt());
        return d >= 1.8446744073709552e19 ? UINT64_MAX : uint64_t(d);
    }
    return uint64_t(asInt());
}

double Value::asDouble() const
{
    switch (v_.index()) {
    case 1:
        return std::get<bool>(v_) ? 1 : 0;
    case 2:
        return double(std::get<int64_t>(v_));
    case 3:
        return double(std::get<uint64_t>(v_));
    case 4:
        return std::get<double>(v_);
    case 5:
        return std::strtod(std::get<std::string>(v_).c_str(), nullptr);
    default:
        return 0;
    }
}

// Does not convert: a number answers the empty string, not its digits. The reference points into
// this Value and goes stale when that changes or ends.
const std::string& Value::asString() const
{
    if (auto s = std::get_if<std::string>(&v_)) return *s;
    return kEmptyString;
}

const Data& Value::asData() const
{
    if (auto d = std::get_if<Data>(&v_)) return *d;
    return kEmptyData;
}

Date Value::asDate() const
{
    if (auto d = std::get_if<Date>(&v_)) return *d;
    return {};
}

Uid Value::asUid() const
{
    if (auto d = std::get_if<Uid>(&v_)) return *d;
    return {};
}

const Array& Value::asArray() const
{
    if (auto a = std::get_if<ArrayBox>(&v_)) return **a;
    return kEmptyArray;
}

const Dictionary& Value::asDictionary() const
{
    if (auto d = std::get_if<DictBox>(&v_)) return **d;
    return kEmptyDictionary;
}

Point Value::asPoint() const
{
    if (auto p = std::get_if<Point>(&v_)) return *p;
    return {};
}

Size Value::asSize() const
{
    if (auto p = std::get_if<Size>(&v_)) return *p;
    return {};
}

Rect Value::asRect() const
{
    if (auto p = std::get_if<Rect>(&v_)) return *p;
    return {};
}

Range Value::asRange() const
{
    if (auto p = std::get_if<Range>(&v_)) return *p;
    return {};
}

AffineTransform Value::asTransform() const
{
    if (auto p = std::get_if<TransformBox>(&v_)) return *p->transform;
    return {};
}

Object* Value::asObject() const
{
    if (auto o = std::get_if<Ref<Object>>(&v_)) return o->get();
    return nullptr;
}

// Copy on write: a box shared with another Value is copied first, so changes here do not show
// there. Another kind is dropped for an empty array. Sharing is checked at this call alone, so a
// reference kept while the Value is copied would write into the copy as well.
Array& Value::mutableArray()
{
    auto a = std::get_if<ArrayBox>(&v_);
    if (!a) {
        v_ = std::make_shared<Array>();
        a = std::get_if<ArrayBox>(&v_);
    } else if (a->use_count() > 1) {
        *a = std::make_shared<Array>(**a);
    }
    return **a;
}

Dictionary& Value::mutableDictionary()
{
    auto d = std::get_if<DictBox>(&v_);
    if (!d) {
        v_ = std::make_shared<Dictionary>();
        d = std::get_if<DictBox>(&v_);
    } else if (d->use_count() > 1) {
        *d = std::make_shared<Dictionary>(**d);
    }
    return **d;
}

const Value& Value::operator[](std::string_view key) const
{
    if (auto d = std::get_if<DictBox>(&v_)) return (**d)[key];
    return kNull;
}

const Value& Value::operator[](size_t index) const
{
    if (auto a = std::get_if<ArrayBox>(&v_))
        if (index < (*a)->size()) return (**a)[index];
    return kNull;
}

size_t Value::count() const
{
    if (auto a = std::get_if<ArrayBox>(&v_)) return (*a)->size();
    if (auto d = std::get_if<DictBox>(&v_)) return (*d)->size();
    return 0;
}

bool operator==(const Value& a, const Value& b)
{
    // Numbers are compared by amount before the kinds are, so Integer 3 equals Real 3.0. One real
    // turns both sides into doubles, where integers beyond 2^53 may round together.
    if (a.isNumber() && b.isNumber()) {
        if (a.isReal() || b.isReal()) return a.asDouble() == b.asDouble();
        // Both sides must hold the unsigned alternative; otherwise a negative integer, wrapped by
        // asUnsigned, could match a large one.
        if (a.isUnsignedBig() || b.isUnsignedBig())
            return a.isUnsignedBig() == b.isUnsignedBig() && a.asUnsigned() == b.asUnsigned();
        return a.asInt() == b.asInt();
    }
    if (a.v_.index() != b.v_.index()) return false;
    switch (a.v_.index()) {
    case 8: {
        auto& x = std::get<Value::ArrayBox>(a.v_);
        auto& y = std::get<Value::ArrayBox>(b.v_);
        // Copies that share a box are equal at once, without a walk through the contents.
        return x == y || *x == *y;
    }
    case 9: {
        auto& x = std::get<Value::DictBox>(a.v_);
        auto& y = std::get<Value::DictBox>(b.v_);
        return x == y || *x == *y;
    }
    case 16: {
        Object* x = a.asObject();
        Object* y = b.asObject();
        return x == y || x->isEqual(y);
    }
    default:
        return a.v_ == b.v_;
    }
}

size_t Value::hash() const
{
    switch (kind()) {
    case Kind::Null:
        return 0;
    case Kind::Bool:
    case Kind::Integer:
    case Kind::Real: {
        // Numbers that == calls equal must hash alike whatever their kind, so they go through
        // double: Integer 3 and Real 3.0 both hash as the integer 3, while 2.5 hashes as a double.
        // The 9e18 bound keeps the cast within int64_t.
        double d = asDouble();
        if (d == std::floor(d) && std::fabs(d) < 9e18) return std::hash<int64_t>()(int64_t(d));
        return std::hash<double>()(d);
    }
    case Kind::String:
        return std::hash<std::string>()(asString());
    case Kind::Data:
        return std::hash<std::string_view>()(asData().view());
    case Kind::Date:
        return std::hash<double>()(asDate().sinceReferenceDate);
    case Kind::Array:
    case Kind::Dictionary:
        // Equal containers have equal counts, so this agrees with == and costs no walk; containers
        // of one size collide.
        return count();
    case Kind::Object:
        return asObject()->hash();
    default:
        return size_t(kind());
    }
}

std::string Value::description() const { return describeValue(*this); }

// MARK: Dictionary

Dictionary::Dictionary(std::initializer_list<Entry> entries) { *this = fromEntries(std::vector<Entry>(entries)); }

Dictionary Dictionary::fromEntries(std::vector<Entry> entries)
{
    // Stored forms keep their keys sorted, so readers mostly hand over entries in order already:
    // then the vector is kept as it is.
    bool ordered = true;
    // The comparison is strict, so equal neighbours count as out of order and go on to the step
    // that drops duplicates.
    for (size_t i = 1; i < entries.size() && ordered; ++i) ordered = entries[i - 1].first < entries[i].first;
    if (ordered) {
        Dictionary d;
        d.entries_ = std::move(entries);
        return d;
    }
    auto less = [](const Entry& a, const Entry& b) { return a.first < b.first; };
    // Stored objects make small dictionaries by the thousand: an insertion sort (stable, and
    // without the buffer the library's stable sort allocates) serves those.
    if (entries.size() <= 16) {
        for (size_t i = 1; i < entries.size(); ++i)
            for (size_t j = i; j > 0 && less(entries[j], entries[j - 1]); --j) std::swap(entries[j], entries[j - 1]);
    } else {
        std::stable_sort(entries.begin(), entries.end(), less);
    }
    // Keep the last of equal keys, in place.
    size_t kept = 0;
    // The entries b=1, a=2, b=3 sort to a=2, b=1, b=3; b=1 is skipped because its neighbour has
    // the same key, leaving a=2, b=3. That the later entry wins rests on the sort being stable.
    for (size_t i = 0; i < entries.size(); ++i) {
        if (i + 1 < entries.size() && entries[i + 1].first == entries[i].first) continue;
        if (kept != i) entries[kept] = std::move(entries[i]);
        ++kept;
    }
    entries.erase(entries.begin() + ptrdiff_t(kept), entries.end());
    Dictionary d;
    d.entries_ = std::move(entries);
    return d;
}

std::vector<Dictionary::Entry>::iterator Dictionary::lowerBound(std::string_view key)
{
    return std::lower_bound(entries_.begin(), entries_.end(), key,
        [](const Entry& e, std::string_view k) { return std::string_view(e.first) < k; });
}

const Value* Dictionary::find(std::string_view key) const { return const_cast<Dictionary*>(this)->find(key); }

Value* Dictionary::find(std::string_view key)
{
    auto it = lowerBound(key);
    if (it != entries_.end() && it->first == key) return &it->second;
    return nullptr;
}

const Value& Dictionary::operator[](std::string_view key) const
{
    const Value* v = find(key);
    return v ? *v : kNull;
}

// A missing key is inserted in order with a null value. The reference goes stale with the next
// insertion or removal, which can shift or reallocate the entries.
Value& Dictionary::at(std::string_view key)
{
    auto it = lowerBound(key);
    if (it == entries_.end() || it->first != key) it = entries_.insert(it, Entry(std::string(key), Value()));
    return it->second;
}

// The value arrives as a separate object, so one copied from this same dictionary survives the
// insertion that at may do.
void Dictionary::set(std::string_view key, Value value) { at(key) = std::move(value); }

bool Dictionary::remove(std::string_view key)
{
    auto it = lowerBound(key);
    if (it == entries_.end() || it->first != key) return false;
    entries_.erase(it);
    return true;
}

std::vector<std::string> Dictionary::keys() const
{
    std::vector<std::string> k;
    k.reserve(entries_.size());
    for (auto& e : entries_) k.push_back(e.first);
    return k;
}

// MARK: Typed conversion

void raiseWrongKind(const Value& v, const char* expected)
{
    Exception::raise(
        InvalidArgumentException, format("Expected a value of kind %s, got %s.", { expected, v.kindName() }));
}

} // namespace plat
