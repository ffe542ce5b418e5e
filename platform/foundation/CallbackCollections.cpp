/*
 * Holds pointer-sized elements in a dictionary, a set and an array, handling them through
 * callbacks given at construction. The dictionary and the set share one hash table, which calls
 * the hash and equality callbacks but leaves retaining and releasing to the collection above it.
 * An insertion hashes the key once, looks for an equal one, retains what is to be stored and
 * passes the same hash on to the table. Removals take an element out first and release it
 * afterwards, so a release callback that looks back sees the collection already without it. The
 * array follows the same order over a plain vector.
 */
#include "platform/foundation/CallbackCollections.h"

#include "platform/runtime/Exception.h"
#include "platform/runtime/Format.h"

#include <cstdio>

namespace plat {

QUOR_DEFINE_CLASS(CallbackDictionary, "CFDictionary")
QUOR_DEFINE_CLASS(CallbackSet, "CFSet")
QUOR_DEFINE_CLASS(CallbackArray, "CFArray")

std::string describeCallBackElement(CallBackCopyDescription copyDescription, const void* element)
{
    if (copyDescription) return copyDescription(element);
    char buf[32];
    // The longest text is "<0x", sixteen hex digits and ">", which with the terminator takes 21 of
    // the 32 bytes. Element 42 gives "<0x2a>" and a null element "<0x0>".
    std::snprintf(buf, sizeof buf, "<0x%llx>", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(element)));
    return buf;
}

// MARK: Hash table

namespace detail {

namespace {
// Entry numbers are stored in 32 bits and this one is reserved for free index slots, so no entry
// may be given it.
constexpr uint32_t kEmpty = UINT32_MAX;
// Must stay a power of two, since probing wraps with size - 1, and must agree with the starting
// bit count of 3 in rebuild.
constexpr size_t kMinIndex = 8;
constexpr size_t kNoSlot = SIZE_MAX;
} // namespace

size_t CallbackHashTable::hashOf(const void* key) const
{
    return callBacks_.hash ? callBacks_.hash(key) : size_t(reinterpret_cast<uintptr_t>(key));
}

// The top log2(size) bits of the product are the slot: with 8 slots shift_ is 61, so hash 1 lands
// in slot 4 and hash 2 in slot 1. The guard covers a table whose index has not been built yet,
// because shifting a 64-bit value by 64 is undefined.
size_t CallbackHashTable::slotFor(size_t hash) const
{
    // Fibonacci hashing: the multiply carries every bit of the caller's hash into the top bits,
    // which pick the slot. Callers' hashes often vary only in a few bits (pointers shifted by 3,
    // a name's length and first letters).
    return shift_ >= 64 ? 0 : size_t((uint64_t(hash) * 0x9E3779B97F4A7C15ull) >> shift_);
}

// Walks the probe run from the key's home slot until it meets the key or a free slot. The walk
// ends because insertNew keeps at least a quarter of the index free, and a free slot proves
// absence because take closes the gaps it makes.
size_t CallbackHashTable::slotOf(const void* key, size_t hash) const
{
    // The index may still have no slots here, in which case the mask below would wrap around and
    // index_[i] would read out of bounds.
    if (count_ == 0) return kNoSlot;
    size_t mask = index_.size() - 1;
    for (size_t i = slotFor(hash);; i = (i + 1) & mask) {
        uint32_t n = index_[i];
        if (n == kEmpty) return kNoSlot;
        const Entry& e = entries_[n];
        // Comparing the stored hashes first spares the equality callback for keys that merely
        // share a probe run. The stored key is the callback's first argument.
        if (e.key == key || (e.hash == hash && callBacks_.equal && callBacks_.equal(e.key, key))) return i;
    }
}

// The answer points into the entry table, so it must not be kept across an insertion, a reserve or
// a removal.
const CallbackHashTable::Entry* CallbackHashTable::findHashed(const void* key, size_t hash) const
{
    size_t slot = slotOf(key, hash);
    return slot == kNoSlot ? nullptr : &entries_[index_[slot]];
}

// Sizes the index to the smallest power of two that is at least indexCapacity and 8, then fills it
// again from the stored hashes, so no callback runs. The whole index has to be redone because
// squeezing out holes renumbers the entries.
void CallbackHashTable::rebuild(size_t indexCapacity)
{
    // Squeezes out the holes and re-indexes. Entries keep their order.
    if (count_ != entries_.size()) {
        size_t w = 0;
        for (size_t r = 0; r < entries_.size(); ++r)
            if (entries_[r].live) entries_[w++] = entries_[r];
        entries_.resize(w);
    }
    // size and bits move together so that size == 1 << bits. A request for 14 ends at 16 slots, 4
    // bits and a shift of 60.
    size_t size = kMinIndex;
    unsigned bits = 3;
    while (size < indexCapacity) {
        size <<= 1;
        ++bits;
    }
    index_.assign(size, kEmpty);
    shift_ = 64 - bits;
    size_t mask = size - 1;
    // The entries are already known to differ, so each takes the first free slot from its home
    // without any comparison.
    for (size_t n = 0; n < entries_.size(); ++n) {
        size_t i = slotFor(entries_[n].hash);
        while (index_[i] != kEmpty) i = (i + 1) & mask;
        index_[i] = uint32_t(n);
    }
}

// The capacity is the total number of entries expected, not an addition to those present. For 6
// entries needed is 9 and the index gets 16 slots; for 5 it is 7 and 8 slots do. The index never
// shrinks here.
void CallbackHashTable::reserve(size_t capacity)
{
    size_t needed = capacity + capacity / 3 + 1; // keep the load at most three quarters
    if (needed > index_.size()) rebuild(needed);
    entries_.reserve(capacity);
}

// The hash must be the one hashOf gives for the key, as it is stored and reused for every later
// probe, rebuild and deletion. Any rebuild has to come before the slot is chosen, since it changes
// the mask, the shift and the entry numbers.
void CallbackHashTable::insertNew(const void* key, const void* value, size_t hash)
{
    // Counts the new entry too. Eight slots take six entries (24 > 24 fails); the seventh gives 28
    // > 24 and rebuilds for 14, hence 16 slots. The first insertion into an unbuilt index also
    // passes this test and gets 8 slots.
    size_t live = count_ + 1;
    if (live * 4 > index_.size() * 3) {
        rebuild(live * 2);
    } else if (entries_.size() >= 2 * live && entries_.size() >= kMinIndex) {
        // Many removals: the dense table is mostly holes.
        rebuild(index_.size());
    }
    size_t mask = index_.size() - 1;
    size_t i = slotFor(hash);
    while (index_[i] != kEmpty) i = (i + 1) & mask;
    index_[i] = uint32_t(entries_.size());
    entries_.push_back(Entry { key, value, hash, true });
    ++count_;
}

// The entry leaves with the references it held, and no release happens here. Its place in entries_
// stays as a hole, so the other entry numbers in the index remain valid.
CallbackHashTable::Entry CallbackHashTable::take(const void* key)
{
    size_t i = slotOf(key, hashOf(key));
    if (i == kNoSlot) return Entry { nullptr, nullptr, 0, false };
    size_t mask = index_.size() - 1;
    uint32_t n = index_[i];
    Entry taken = entries_[n];
    entries_[n].live = false;
    entries_[n].key = entries_[n].value = nullptr;
    --count_;
    // Backward-shift deletion: pull later members of the probe run into the gap when their
    // home slot does not lie cyclically between the gap and where they sit.
    size_t gap = i;
    for (size_t j = (gap + 1) & mask; index_[j] != kEmpty; j = (j + 1) & mask) {
        size_t home = slotFor(entries_[index_[j]].hash);
        // The second case is a run that wrapped past the end. With 8 slots, gap 6 and j 0, an
        // entry with home 6 moves, while homes 7 and 0 stay: moved to slot 6, they would sit
        // before their home and no lookup would reach them. Without a wrap, gap 2 and j 4, home 2
        // moves and homes 3 and 4 stay.
        bool movable = gap <= j ? (home <= gap || home > j) : (home <= gap && home > j);
        if (movable) {
            index_[gap] = index_[j];
            gap = j;
        }
    }
    // Each move shifted the gap onward, so just the last one is freed. Every live entry keeps
    // exactly one index slot.
    index_[gap] = kEmpty;
    // The index needs no clearing, as the last live entry's slot was freed just above; only holes
    // are left to drop.
    if (count_ == 0) {
        entries_.clear(); // the order starts afresh
    }
    return taken;
}

// The table is already empty when the caller starts releasing. The index keeps its size, so shift_
// still fits it.
std::vector<CallbackHashTable::Entry> CallbackHashTable::takeAll()
{
    std::vector<Entry> all;
    all.reserve(count_);
    for (const Entry& e : entries_)
        if (e.live) all.push_back(e);
    entries_.clear();
    std::fill(index_.begin(), index_.end(), kEmpty);
    count_ = 0;
    return all;
}

} // namespace detail

// MARK: Dictionary

namespace {
const HashingCallBacks kNoHashingCallBacks {};
const ElementCallBacks kNoElementCallBacks {};

// The element to store for `element`: what the set's retain answers, else the element itself.
const void* retainedWith(CallBackRetain retain, const void* element) { return retain ? retain(element) : element; }
} // namespace

CallbackDictionary::CallbackDictionary(
    const DictionaryKeyCallBacks* keyCallBacks, const DictionaryValueCallBacks* valueCallBacks, size_t capacity)
    : table_(keyCallBacks ? *keyCallBacks : kNoHashingCallBacks)
    , valueCallBacks_(valueCallBacks ? *valueCallBacks : kNoElementCallBacks)
{
    // With no capacity given, the index is first built by insertNew.
    if (capacity) table_.reserve(capacity);
}

CallbackDictionary::~CallbackDictionary() { removeAll(); }

void CallbackDictionary::releaseEntry(const void* key, const void* value) const
{
    if (table_.callBacks().release) table_.callBacks().release(key);
    if (valueCallBacks_.release) valueCallBacks_.release(value);
}

bool CallbackDictionary::containsValue(const void* value) const
{
    for (const auto& e : table_.entries())
        if (e.live && (e.value == value || (valueCallBacks_.equal && valueCallBacks_.equal(e.value, value))))
            return true;
    return false;
}

const void* CallbackDictionary::get(const void* key) const
{
    const auto* e = table_.find(key);
    return e ? e->value : nullptr;
}

// Leaves the caller's variable untouched when the key is absent.
bool CallbackDictionary::getValueIfPresent(const void* key, const void*& value) const
{
    const auto* e = table_.find(key);
    if (!e) return false;
    value = e->value;
    return true;
}

bool CallbackDictionary::getKeyIfPresent(const void* key, const void*& storedKey) const
{
    const auto* e = table_.find(key);
    if (!e) return false;
    storedKey = e->key;
    return true;
}

// When the key is present nothing is retained, neither the key nor the value.
void CallbackDictionary::add(const void* key, const void* value)
{
    size_t hash = table_.hashOf(key);
    if (table_.findHashed(key, hash)) return;
    insertRetained(key, value, hash);
}

void CallbackDictionary::set(const void* key, const void* value)
{
    size_t hash = table_.hashOf(key);
    // Only the value may be changed through this pointer. Key and hash decide where the index
    // finds the entry.
    if (auto* e = const_cast<detail::CallbackHashTable::Entry*>(table_.findHashed(key, hash))) {
        // The new value is retained before the old one is released, so storing the value already
        // held cannot drop its last reference in between.
        const void* old = std::exchange(e->value, retainedWith(valueCallBacks_.retain, value));
        // Released after the entry holds the new value, so a release that reaches back into
        // the dictionary sees it consistent.
        if (valueCallBacks_.release) valueCallBacks_.release(old);
        return;
    }
    insertRetained(key, value, hash);
}

// The table stores what retain answers, but under the hash of the caller's key. A retain that
// answers a different pointer, such as a copy, must therefore answer one that is equal and hashes
// alike, or later lookups miss it.
void CallbackDictionary::insertRetained(const void* key, const void* value, size_t hash)
{
    const void* k = retainedWith(table_.callBacks().retain, key);
    table_.insertNew(k, retainedWith(valueCallBacks_.retain, value), hash);
}

void CallbackDictionary::replace(const void* key, const void* value)
{
    if (containsKey(key)) set(key, value);
}

// The passed key serves only for the lookup; the release callbacks get the stored key and value.
void CallbackDictionary::remove(const void* key)
{
    auto taken = table_.take(key);
    if (taken.live) releaseEntry(taken.key, taken.value);
}

void CallbackDictionary::removeAll()
{
    for (const auto& e : table_.takeAll()) releaseEntry(e.key, e.value);
}

void CallbackDictionary::apply(void (*function)(const void*, const void*, void*), void* context) const
{
    for (const auto& e : table_.entries())
        if (e.live) function(e.key, e.value, context);
}

// The pointers are not retained for the caller, so they hold only as long as the dictionary keeps
// its elements. The order matches that of values().
std::vector<const void*> CallbackDictionary::keys() const
{
    std::vector<const void*> out;
    out.reserve(count());
    for (const Entry& e : *this) out.push_back(e.key);
    return out;
}

std::vector<const void*> CallbackDictionary::values() const
{
    std::vector<const void*> out;
    out.reserve(count());
    for (const Entry& e : *this) out.push_back(e.value);
    return out;
}

// Holes are left behind while the insertion order is kept. Going through add hashes each key again
// and retains key and value for the copy.
Ref<CallbackDictionary> CallbackDictionary::mutableCopy() const
{
    auto copy = make<CallbackDictionary>(&table_.callBacks(), &valueCallBacks_, count());
    for (const auto& e : table_.entries())
        if (e.live) copy->add(e.key, e.value);
    return copy;
}

// Checking one direction is enough, because keys are unique and the counts agree. Keys are looked
// up with the other dictionary's callbacks, values compared with this one's. Equal dictionaries
// have equal counts, which is what hash() answers.
bool CallbackDictionary::isEqual(const Object* other) const
{
    if (other == this) return true;
    const auto* o = objectCast<CallbackDictionary>(other);
    if (!o || o->count() != count()) return false;
    for (const auto& e : table_.entries()) {
        if (!e.live) continue;
        const void* v;
        if (!o->getValueIfPresent(e.key, v)) return false;
        if (v != e.value && !(valueCallBacks_.equal && valueCallBacks_.equal(e.value, v))) return false;
    }
    return true;
}

// Without description callbacks, key 1 with value 2 reads "{ <0x1> = <0x2>; }".
std::string CallbackDictionary::description() const
{
    std::string out = "{ ";
    for (const Entry& e : *this) {
        out += describeCallBackElement(table_.callBacks().copyDescription, e.key);
        out += " = ";
        out += describeCallBackElement(valueCallBacks_.copyDescription, e.value);
        out += "; ";
    }
    out += '}';
    return out;
}

// MARK: Set

CallbackSet::CallbackSet(const SetCallBacks* callBacks, size_t capacity)
    : table_(callBacks ? *callBacks : kNoHashingCallBacks)
{
    if (capacity) table_.reserve(capacity);
}

CallbackSet::~CallbackSet() { removeAll(); }

void CallbackSet::releaseMember(const void* member) const
{
    if (table_.callBacks().release) table_.callBacks().release(member);
}

// A null answer is ambiguous when the set may hold null itself; getValueIfPresent tells the two
// cases apart.
const void* CallbackSet::get(const void* member) const
{
    const auto* e = table_.find(member);
    return e ? e->key : nullptr;
}

bool CallbackSet::getValueIfPresent(const void* member, const void*& stored) const
{
    const auto* e = table_.find(member);
    if (!e) return false;
    stored = e->key;
    return true;
}

void CallbackSet::add(const void* member)
{
    size_t hash = table_.hashOf(member);
    if (table_.findHashed(member, hash)) return;
    table_.insertNew(retainedWith(table_.callBacks().retain, member), nullptr, hash);
}

void CallbackSet::set(const void* member)
{
    size_t hash = table_.hashOf(member);
    CallBackRetain retain = table_.callBacks().retain;
    if (auto* e = const_cast<detail::CallbackHashTable::Entry*>(table_.findHashed(member, hash))) {
        // The entry keeps its stored hash and its place in the order. The new member was found
        // equal under that same hash, so the index stays right.
        const void* old = std::exchange(e->key, retainedWith(retain, member));
        releaseMember(old);
        return;
    }
    table_.insertNew(retainedWith(retain, member), nullptr, hash);
}

void CallbackSet::remove(const void* member)
{
    auto taken = table_.take(member);
    if (taken.live) releaseMember(taken.key);
}

void CallbackSet::removeAll()
{
    for (const auto& e : table_.takeAll()) releaseMember(e.key);
}

const void* CallbackSet::any() const
{
    auto it = begin();
    return it == end() ? nullptr : *it;
}

void CallbackSet::apply(void (*function)(const void*, void*), void* context) const
{
    for (const auto& e : table_.entries())
        if (e.live) function(e.key, context);
}

std::vector<const void*> CallbackSet::members() const
{
    std::vector<const void*> out;
    out.reserve(count());
    for (const void* m : *this) out.push_back(m);
    return out;
}

// Inserts straight into the copy's table with the stored hashes, so neither the hash nor the
// equality callback runs.
Ref<CallbackSet> CallbackSet::mutableCopy() const
{
    auto copy = make<CallbackSet>(&table_.callBacks(), count());
    // The members are known to be distinct: no lookups needed.
    for (const auto& e : table_.entries())
        if (e.live) copy->table_.insertNew(retainedWith(table_.callBacks().retain, e.key), nullptr, e.hash);
    return copy;
}

// Members are distinct within each set, so with equal counts, finding all of these in the other
// leaves it no extra ones. The other set's callbacks decide equality.
bool CallbackSet::isEqualToSet(const CallbackSet& other) const
{
    if (&other == this) return true;
    if (other.count() != count()) return false;
    for (const auto& e : table_.entries())
        if (e.live && !other.contains(e.key)) return false;
    return true;
}

bool CallbackSet::isEqual(const Object* other) const
{
    const auto* o = objectCast<CallbackSet>(other);
    return o && isEqualToSet(*o);
}

std::string CallbackSet::description() const
{
    std::string out = "{( ";
    bool first = true;
    for (const void* m : *this) {
        if (!first) out += ", ";
        first = false;
        out += describeCallBackElement(table_.callBacks().copyDescription, m);
    }
    out += first ? ")}" : " )}";
    return out;
}

// MARK: Array

CallbackArray::CallbackArray(const ArrayCallBacks* callBacks, size_t capacity)
    : callBacks_(callBacks ? *callBacks : kNoElementCallBacks)
{
    if (capacity) elements_.reserve(capacity);
}

CallbackArray::~CallbackArray() { removeAll(); }

// The limit is exclusive, and insert and set pass count() + 1 to allow the end position. With 3
// elements, index 3 passes there and index 4 raises. The message reports the element count, not
// the limit.
void CallbackArray::checkIndex(size_t index, size_t limit, const char* operation) const
{
    if (index >= limit)
        Exception::raise(RangeException,
            format("%s: index (%zu) beyond bounds (%zu)", { operation, uint64_t(index), uint64_t(count()) }));
}

const void* CallbackArray::get(size_t index) const
{
    checkIndex(index, count(), "CFArrayGetValueAtIndex");
    return elements_[index];
}

// Answers the first match in index order, testing identity before asking the callback.
size_t CallbackArray::indexOf(const void* element) const
{
    for (size_t i = 0; i < elements_.size(); ++i)
        if (elements_[i] == element || (callBacks_.equal && callBacks_.equal(elements_[i], element))) return i;
    return notFound;
}

void CallbackArray::append(const void* element) { elements_.push_back(retained(element)); }

void CallbackArray::insert(size_t index, const void* element)
{
    // Checked before the element is retained, so a raised exception leaves no reference behind.
    checkIndex(index, count() + 1, "CFArrayInsertValueAtIndex");
    elements_.insert(elements_.begin() + ptrdiff_t(index), retained(element));
}

void CallbackArray::set(size_t index, const void* element)
{
    checkIndex(index, count() + 1, "CFArraySetValueAtIndex");
    if (index == count()) {
        append(element);
        return;
    }
    // Retains the new element before releasing the old, which matters when both are the same.
    const void* old = std::exchange(elements_[index], retained(element));
    if (callBacks_.release) callBacks_.release(old);
}

void CallbackArray::remove(size_t index)
{
    checkIndex(index, count(), "CFArrayRemoveValueAtIndex");
    const void* old = elements_[index];
    elements_.erase(elements_.begin() + ptrdiff_t(index));
    if (callBacks_.release) callBacks_.release(old);
}

// Swapping leaves the array empty before the first release runs, and also gives up its storage.
// Elements are released in index order.
void CallbackArray::removeAll()
{
    std::vector<const void*> old;
    old.swap(elements_);
    if (callBacks_.release)
        for (const void* e : old) callBacks_.release(e);
}

void CallbackArray::apply(void (*function)(const void*, void*), void* context) const
{
    for (const void* e : elements_) function(e, context);
}

Ref<CallbackArray> CallbackArray::mutableCopy() const
{
    auto copy = make<CallbackArray>(&callBacks_, count());
    for (const void* e : elements_) copy->append(e);
    return copy;
}

// Pairs are compared by this array's equality callback, with its own element as the first
// argument.
bool CallbackArray::isEqual(const Object* other) const
{
    if (other == this) return true;
    const auto* o = objectCast<CallbackArray>(other);
    if (!o || o->count() != count()) return false;
    for (size_t i = 0; i < count(); ++i) {
        const void* a = elements_[i];
        const void* b = o->elements_[i];
        if (a != b && !(callBacks_.equal && callBacks_.equal(a, b))) return false;
    }
    return true;
}

std::string CallbackArray::description() const
{
    std::string out = "( ";
    for (size_t i = 0; i < elements_.size(); ++i) {
        if (i) out += ", ";
        out += describeCallBackElement(callBacks_.copyDescription, elements_[i]);
    }
    out += elements_.empty() ? ")" : " )";
    return out;
}

} // namespace plat
