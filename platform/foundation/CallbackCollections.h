// Collections of pointer-sized elements whose memory management, equality, hashing and text
// come from callback sets, the way the original platform's C collections worked. They hold
// elements that are not objects (integers, four-character codes, aligned pointers, classes,
// selectors, interfaces) or objects that must be held in a particular way (strongly, weakly),
// and key the runtime's own tables.
//
//   auto ids = plat::make<plat::CallbackDictionary>(&kCFEIntegerDictionaryKeyCallBacks,
//                                                   &kCFEObjectPointerDictionaryValueCallBacks);
//   ids->set(reinterpret_cast<const void*>(intptr_t(42)), object);   // retains object
//   const plat::Object* o = static_cast<const plat::Object*>(ids->get(...));
//
// Callback sets. A collection copies the set it is given (a null set means all slots empty).
// An empty slot means: no retain or release, equality by identity, the element's own bits as
// its hash, and "<0x...>" as its text. `retain` answers the element to store (normally its
// argument). Elements are compared by identity first; `equal` is asked only for two different
// elements, and only when their hashes agree (sets and dictionary keys).
//
// The collections are reference-counted objects (so they can themselves be elements of object
// collections and be shared, as the protocol sets share theirs). A new collection is mutable;
// code that hands one out as immutable answers `Ref<const ...>`. They are not synchronised:
// one thread changes a collection at a time, any number may read one that nobody changes.
// Changing a collection from inside its own `apply`/enumeration is not allowed.
//
// Enumeration order is insertion order (a replaced value keeps its key's place; a removed
// element leaves the order of the others unchanged). Lookups are open-addressed with linear
// probing over a dense entry table; the caller's hash is mixed before it picks a slot, so
// weak hashes (element >> 3, a length and a few characters) still spread.
#pragma once

#include "platform/runtime/Class.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace plat {

using CallBackRetain = const void* (*)(const void* element);
using CallBackRelease = void (*)(const void* element);
using CallBackCopyDescription = std::string (*)(const void* element);
using CallBackEqual = bool (*)(const void* a, const void* b);
using CallBackHash = size_t (*)(const void* element);

// Dictionary keys and set members: they are hashed.
struct HashingCallBacks {
    intptr_t version = 0;
    CallBackRetain retain = nullptr;
    CallBackRelease release = nullptr;
    CallBackCopyDescription copyDescription = nullptr;
    CallBackEqual equal = nullptr;
    CallBackHash hash = nullptr;
};

// Dictionary values and array elements: no hash slot.
struct ElementCallBacks {
    intptr_t version = 0;
    CallBackRetain retain = nullptr;
    CallBackRelease release = nullptr;
    CallBackCopyDescription copyDescription = nullptr;
    CallBackEqual equal = nullptr;
};

using DictionaryKeyCallBacks = HashingCallBacks;
using SetCallBacks = HashingCallBacks;
using DictionaryValueCallBacks = ElementCallBacks;
using ArrayCallBacks = ElementCallBacks;

// The text of one element through a callback set ("<0x...>" without a description slot).
std::string describeCallBackElement(CallBackCopyDescription copyDescription, const void* element);

namespace detail {

// The hash table under CallbackDictionary and CallbackSet: entries in insertion order (with
// holes where entries were removed, squeezed out when they pile up) and an index of entry
// numbers, open-addressed with linear probing and backward-shift deletion (no tombstones).
class CallbackHashTable {
public:
    struct Entry {
        const void* key;
        const void* value;
        size_t hash;
        bool live;
    };

    explicit CallbackHashTable(const HashingCallBacks& callBacks)
        : callBacks_(callBacks)
    {
    }

    size_t count() const { return count_; }
    const HashingCallBacks& callBacks() const { return callBacks_; }
    size_t hashOf(const void* key) const;

    // The live entry whose key equals `key`, or null.
    const Entry* find(const void* key) const { return findHashed(key, hashOf(key)); }
    const Entry* findHashed(const void* key, size_t hash) const;
    // Appends an entry for a key known to be absent (already retained by the caller).
    void insertNew(const void* key, const void* value, size_t hash);
    // Takes the entry of `key` out and answers it (live = false when there was none). The
    // caller releases what it held.
    Entry take(const void* key);
    // Empties the table and answers the live entries it held, for the caller to release.
    std::vector<Entry> takeAll();
    void reserve(size_t capacity);

    const std::vector<Entry>& entries() const { return entries_; }

private:
    size_t slotFor(size_t hash) const;
    // The index slot that holds the entry of `key`, or SIZE_MAX when it has none.
    size_t slotOf(const void* key, size_t hash) const;
    void rebuild(size_t indexCapacity);

    HashingCallBacks callBacks_;
    std::vector<Entry> entries_; // insertion order, holes marked not live
    std::vector<uint32_t> index_; // entry numbers; kEmpty where free; size a power of two
    size_t count_ = 0;
    unsigned shift_ = 64; // 64 - log2(index size)
};

// Iterates over the live entries of a table.
template <class Projection> class CallbackHashIterator {
public:
    using Base = std::vector<CallbackHashTable::Entry>::const_iterator;
    CallbackHashIterator(Base at, Base end)
        : at_(at)
        , end_(end)
    {
        skip();
    }
    auto operator*() const { return Projection()(*at_); }
    CallbackHashIterator& operator++()
    {
        ++at_;
        skip();
        return *this;
    }
    friend bool operator==(const CallbackHashIterator& a, const CallbackHashIterator& b) { return a.at_ == b.at_; }

private:
    void skip()
    {
        while (at_ != end_ && !at_->live) ++at_;
    }
    Base at_, end_;
};

} // namespace detail

// A hash dictionary. Keys are unique by the key callbacks' equality; setting a present key
// keeps the stored key and replaces the value.
class CallbackDictionary : public Object {
    QUOR_OBJECT(CallbackDictionary, Object)
public:
    struct Entry {
        const void* key;
        const void* value;
    };
    struct EntryProjection {
        Entry operator()(const detail::CallbackHashTable::Entry& e) const { return { e.key, e.value }; }
    };
    using const_iterator = detail::CallbackHashIterator<EntryProjection>;

    explicit CallbackDictionary(const DictionaryKeyCallBacks* keyCallBacks = nullptr,
        const DictionaryValueCallBacks* valueCallBacks = nullptr, size_t capacity = 0);

    size_t count() const { return table_.count(); }
    bool empty() const { return count() == 0; }
    const DictionaryKeyCallBacks& keyCallBacks() const { return table_.callBacks(); }
    const DictionaryValueCallBacks& valueCallBacks() const { return valueCallBacks_; }

    bool containsKey(const void* key) const { return table_.find(key) != nullptr; }
    // By the value callbacks' equality.
    bool containsValue(const void* value) const;
    // The value stored under `key`, or null when absent (use getValueIfPresent when null is a
    // value the dictionary may hold).
    const void* get(const void* key) const;
    bool getValueIfPresent(const void* key, const void*& value) const;
    // The stored key equal to `key`.
    bool getKeyIfPresent(const void* key, const void*& storedKey) const;

    // Adds only when the key is absent.
    void add(const void* key, const void* value);
    // Adds, or replaces the value of a present key.
    void set(const void* key, const void* value);
    // Replaces only when the key is present.
    void replace(const void* key, const void* value);
    void remove(const void* key);
    void removeAll();
    void reserve(size_t capacity) { table_.reserve(capacity); }

    const_iterator begin() const { return { table_.entries().begin(), table_.entries().end() }; }
    const_iterator end() const { return { table_.entries().end(), table_.entries().end() }; }
    void apply(void (*function)(const void* key, const void* value, void* context), void* context) const;
    std::vector<const void*> keys() const;
    std::vector<const void*> values() const;

    // A new dictionary with the same callbacks and entries (each retained again).
    Ref<CallbackDictionary> mutableCopy() const;
    Ref<Object> copyObject() const override { return mutableCopy(); }
    Ref<Object> mutableCopyObject() const override { return mutableCopy(); }

    // Same count and every key present in the other with an equal value.
    bool isEqual(const Object* other) const override;
    size_t hash() const override { return count(); }
    // "{ key = value; key = value; }", "{ }" when empty.
    std::string description() const override;

protected:
    ~CallbackDictionary() override;

private:
    void releaseEntry(const void* key, const void* value) const;
    // Adds an entry for a key known to be absent, retaining key and value.
    void insertRetained(const void* key, const void* value, size_t hash);

    detail::CallbackHashTable table_;
    DictionaryValueCallBacks valueCallBacks_;
};

// A hash set. Adding a member equal to a present one keeps the present one.
class CallbackSet : public Object {
    QUOR_OBJECT(CallbackSet, Object)
public:
    struct MemberProjection {
        const void* operator()(const detail::CallbackHashTable::Entry& e) const { return e.key; }
    };
    using const_iterator = detail::CallbackHashIterator<MemberProjection>;

    explicit CallbackSet(const SetCallBacks* callBacks = nullptr, size_t capacity = 0);

    size_t count() const { return table_.count(); }
    bool empty() const { return count() == 0; }
    const SetCallBacks& callBacks() const { return table_.callBacks(); }

    bool contains(const void* member) const { return table_.find(member) != nullptr; }
    // The stored member equal to `member`, or null.
    const void* get(const void* member) const;
    bool getValueIfPresent(const void* member, const void*& stored) const;

    // Adds only when absent.
    void add(const void* member);
    // Adds, or replaces a present equal member by this one.
    void set(const void* member);
    void remove(const void* member);
    void removeAll();
    void reserve(size_t capacity) { table_.reserve(capacity); }

    const_iterator begin() const { return { table_.entries().begin(), table_.entries().end() }; }
    const_iterator end() const { return { table_.entries().end(), table_.entries().end() }; }
    // The first member in enumeration order, or null when empty.
    const void* any() const;
    void apply(void (*function)(const void* member, void* context), void* context) const;
    std::vector<const void*> members() const;

    Ref<CallbackSet> mutableCopy() const;
    Ref<Object> copyObject() const override { return mutableCopy(); }
    Ref<Object> mutableCopyObject() const override { return mutableCopy(); }

    // Same count and every member of this one contained in the other.
    bool isEqualToSet(const CallbackSet& other) const;
    bool isEqual(const Object* other) const override;
    size_t hash() const override { return count(); }
    // "{( a, b )}", "{( )}" when empty.
    std::string description() const override;

protected:
    ~CallbackSet() override;

private:
    void releaseMember(const void* member) const;

    detail::CallbackHashTable table_;
};

// An array. Indexes out of range raise the range exception.
class CallbackArray : public Object {
    QUOR_OBJECT(CallbackArray, Object)
public:
    using const_iterator = std::vector<const void*>::const_iterator;
    static constexpr size_t notFound = size_t(-1);

    explicit CallbackArray(const ArrayCallBacks* callBacks = nullptr, size_t capacity = 0);

    size_t count() const { return elements_.size(); }
    bool empty() const { return elements_.empty(); }
    const ArrayCallBacks& callBacks() const { return callBacks_; }

    const void* get(size_t index) const;
    // By the callbacks' equality.
    bool contains(const void* element) const { return indexOf(element) != notFound; }
    size_t indexOf(const void* element) const;

    void append(const void* element);
    void insert(size_t index, const void* element); // index may equal count
    void set(size_t index, const void* element); // index may equal count (appends)
    void remove(size_t index);
    void removeAll();
    void reserve(size_t capacity) { elements_.reserve(capacity); }

    const_iterator begin() const { return elements_.begin(); }
    const_iterator end() const { return elements_.end(); }
    void apply(void (*function)(const void* element, void* context), void* context) const;

    Ref<CallbackArray> mutableCopy() const;
    Ref<Object> copyObject() const override { return mutableCopy(); }
    Ref<Object> mutableCopyObject() const override { return mutableCopy(); }

    // Same count and pairwise equal elements.
    bool isEqual(const Object* other) const override;
    size_t hash() const override { return count(); }
    // "( a, b )", "( )" when empty.
    std::string description() const override;

protected:
    ~CallbackArray() override;

private:
    const void* retained(const void* element) const { return callBacks_.retain ? callBacks_.retain(element) : element; }
    void checkIndex(size_t index, size_t limit, const char* operation) const;

    ArrayCallBacks callBacks_;
    std::vector<const void*> elements_;
};

} // namespace plat
