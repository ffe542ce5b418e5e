/*
 * Two process-wide hash maps, keyed by context address, hold the attachment sets and the
 * destination pointers. Changes go through changeTable, which makes the lock and the table when
 * they are first needed; lookups go through readTable, which answers at once while nothing has
 * been made. Inside the lock each operation starts with findEntry, so an entry is trusted only
 * while its weak reference still leads to the same context. A save turns a context's plain set
 * into a stack and a restore pops it, dropping the whole entry when the bottom level has nothing
 * in it. Restoring does its own locking so that it can log after the lock is released.
 */
#include "basekit/graphics/CGEContextAttachments.h"

#include "basekit/foundation/NSELazyValue.h"
#include "basekit/foundation/NSEModuleFinalizers.h"
#include "platform/runtime/Format.h"

#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

using namespace plat;

// Keys are looked up by their characters, not by the address of these constants, so a caller that
// spells out the same text reaches the same attachment. Changing a string here therefore changes
// the key for such callers.
const char* const kCGEContextTextDrawingModeAttachmentKey = "CGEContextTextDrawingModeAttachmentKey";
const char* const kCGEContextTextStrokingModeAttachmentKey = "CGEContextTextStrokingModeAttachmentKey";
const char* const kCGEContextFontAttachmentKey = "CGEContextFontAttachmentKey";
const char* const kCGEContextFillColorAttachmentKey = "CGEContextFillColorAttachmentKey";
const char* const kCGEContextFillColorBoundsAttachmentKey = "CGEContextFillColorBoundsAttachmentKey";
const char* const kCGEContextStrokeColorAttachmentKey = "CGEContextStrokeColorAttachmentKey";
const char* const kCGEContextStrokeColorBoundsAttachmentKey = "CGEContextStrokeColorBoundsAttachmentKey";
const char* const kCGEContextLineWidthAttachmentKey = "CGEContextLineWidthAttachmentKey";
const char* const kCGEContextLineCapAttachmentKey = "CGEContextLineCapAttachmentKey";
const char* const kCGEContextLineJoinAttachmentKey = "CGEContextLineJoinAttachmentKey";
const char* const kCGEContextMiterLimitAttachmentKey = "CGEContextMiterLimitAttachmentKey";
const char* const kCGEContextLineDashPhaseAttachmentKey = "CGEContextLineDashPhaseAttachmentKey";
const char* const kCGEContextLineDashLengthsAttachmentKey = "CGEContextLineDashLengthsAttachmentKey";
const char* const kCGEContextAlphaAttachmentKey = "CGEContextAlphaAttachmentKey";
const char* const kCGEContextColorSyncProfileAttachmentKey = "kCGEContextColorSyncProfileAttachmentKey";
const char* const kCGEContextColorSpaceAttachmentKey = "kCGEContextColorSpaceAttachmentKey";

const char* const NSEOpenGLCGContextDestinationKey = "NSEOpenGLCGContextDestination";
const char* const kCGEContextDestinationBitmapData = "CGEContextDestinationBitmapData";

QUOR_DEFINE_PROTOCOL(NSEOpenGLCGContextDestination, "NSEOpenGLCGContextDestination")

namespace {

const void* retainColorElement(const void* element)
{
    return CGEColorRetain(static_cast<CGEColorRef>(const_cast<void*>(element)));
}

void releaseColorElement(const void* element) { CGEColorRelease(static_cast<CGEColorRef>(const_cast<void*>(element))); }

// The cast to unsigned keeps the low 32 bits of the address: an element at 0x7f8012345678 reads
// "<CGEColor 0x12345678>". At most 21 characters and the terminator are written, which fits the
// buffer.
std::string describeColorElement(const void* element)
{
    char text[40];
    snprintf(text, sizeof text, "<CGEColor 0x%x>", unsigned(reinterpret_cast<uintptr_t>(element)));
    return text;
}

bool equalColorElements(const void* a, const void* b)
{
    return CGEColorEqualToColor(
        static_cast<CGEColorRef>(const_cast<void*>(a)), static_cast<CGEColorRef>(const_cast<void*>(b)));
}

// What a context has attached: a plain set until its first save, a stack of levels from then on
// (the last level current; an absent level stands for one without attachments). The weak
// reference ties the entry to its context: an entry whose context went away is dropped when
// next met, and is never handed to a later context at the same address.
struct AttachmentEntry {
    WeakRef<GraphicsContext> owner;
    // Never goes back to false within an entry. After the last matching restore a context with
    // bottom attachments keeps a stack of one level, and only removing the entry returns it to the
    // plain form.
    bool isStack = false;
    // Holds the attachments only while isStack is false; the first save moves them into the stack
    // and leaves this empty.
    Dictionary plain;
    std::vector<std::optional<Dictionary>> stack;
};

struct DestinationEntry {
    WeakRef<GraphicsContext> owner;
    // The transparent comparison lets find take a string_view without building a std::string for
    // each lookup.
    std::map<std::string, Object*, std::less<>> destinations; // not retained
};

using AttachmentTable = std::unordered_map<const GraphicsContext*, AttachmentEntry>;
using DestinationTable = std::unordered_map<const GraphicsContext*, DestinationEntry>;

NSELazyPointer<std::mutex> gTableLock;
// Both tables are made (under the lock) by the first operation that stores something, and
// published so that readers can tell "never made" without taking or making the lock.
std::atomic<AttachmentTable*> gAttachments { nullptr };
std::atomic<DestinationTable*> gDestinations { nullptr };

std::mutex* tableLock()
{
    return gTableLock.get([]() -> std::mutex* {
        auto* lock = new (std::nothrow) std::mutex;
        if (lock) {
            // Registered along with the creation of the lock, because no table is made without it.
            // Each pointer is swapped for null before its table is deleted, so a release callback
            // run by that deletion finds no table instead of one half destroyed. The lock goes
            // last.
            NSEAddModuleFinalizer([] {
                delete gAttachments.exchange(nullptr);
                delete gDestinations.exchange(nullptr);
                delete gTableLock.take();
            });
        }
        return lock;
    });
}

// Whatever a change lets go of is freed after the lock is released: freeing a value may run
// code of its own (a colour's release callback) that comes back here.
struct Dropped {
    std::vector<AttachmentEntry> entries;
    std::vector<DestinationEntry> destinationEntries;
    std::vector<Value> values;
    std::vector<std::optional<Dictionary>> levels;
};

// The map's key is only an address, which a later context may be given again. Comparing it with
// what the weak reference answers tells the two contexts apart.
template <class Table> bool entryIsStale(const typename Table::value_type& item)
{
    return item.second.owner.get() != item.first;
}

// The context's live entry, or null; an entry left by a context that went away is dropped.
template <class Table, class Graveyard>
typename Table::mapped_type* findEntry(Table& table, const GraphicsContext* context, Graveyard& graveyard)
{
    // The returned pointer is good only under the table lock and until the entry is removed. A
    // stale entry is moved to the graveyard before the erase, so that erasing frees no attached
    // value while the lock is held.
    auto it = table.find(context);
    if (it == table.end()) return nullptr;
    if (entryIsStale<Table>(*it)) {
        graveyard.push_back(std::move(it->second));
        table.erase(it);
        return nullptr;
    }
    return &it->second;
}

// A new entry for the context, after clearing out the entries of contexts that went away.
template <class Table, class Graveyard>
typename Table::mapped_type& makeEntry(Table& table, GraphicsContext* context, Graveyard& graveyard)
{
    // The sweep visits the whole table, but only when a context gains an entry, and it keeps dead
    // contexts that are never asked about again from piling up. Callers must have found no live
    // entry first.
    for (auto it = table.begin(); it != table.end();) {
        if (entryIsStale<Table>(*it)) {
            graveyard.push_back(std::move(it->second));
            it = table.erase(it);
        } else {
            ++it;
        }
    }
    auto& entry = table[context];
    entry.owner = context;
    return entry;
}

template <class Table, class Graveyard>
void removeEntry(Table& table, const GraphicsContext* context, Graveyard& graveyard)
{
    auto it = table.find(context);
    if (it == table.end()) return;
    graveyard.push_back(std::move(it->second));
    table.erase(it);
}

// Null means that the current level is absent, so a reader answers "nothing attached" and a writer
// must create the level first. A plain entry always has a set, which is why a null answer for an
// existing entry implies the stack form.
Dictionary* currentSet(AttachmentEntry& entry)
{
    if (!entry.isStack) return &entry.plain;
    if (entry.stack.empty() || !entry.stack.back()) return nullptr;
    return &*entry.stack.back();
}

bool levelIsEmpty(const std::optional<Dictionary>& level) { return !level || level->empty(); }

} // namespace

// The retain function also serves as the mark of a colour array: CGEColorCreateWithAttachmentValue
// compares it before treating an element as a CGEColorRef.
const ArrayCallBacks CGEColorArrayCallBacks
    = { 0, retainColorElement, releaseColorElement, describeColorElement, equalColorElements };

namespace {

// The process-wide table of a cell, made by the first writer (under the table lock).
template <class Table> Table* tableMadeOnFirstUse(std::atomic<Table*>& cell)
{
    // The check and the store are separate steps, so two writers could each make a table if the
    // caller did not hold the lock. The release store pairs with the acquire load in readTable: a
    // reader that sees the pointer sees a fully constructed table. Null when memory runs out, and
    // the change is then skipped.
    Table* table = cell.load(std::memory_order_acquire);
    if (!table && (table = new (std::nothrow) Table)) cell.store(table, std::memory_order_release);
    return table;
}

// Runs `change` on the table of `cell` (made on first use) under the table lock; what it lets go
// of is freed once the lock is released.
template <class Table, class Change> void changeTable(std::atomic<Table*>& cell, Change change)
{
    std::mutex* lock = tableLock();
    if (!lock) return;
    // Must be declared before the guard. Locals are destroyed in reverse order, so the guard
    // unlocks first and the dropped values are freed afterwards; swapped round, a release callback
    // that calls back here would wait for a lock its own thread holds.
    Dropped dropped;
    std::lock_guard guard(*lock);
    if (Table* table = tableMadeOnFirstUse(cell)) change(*table, dropped);
}

// What `read` answers from the table of `cell` under the table lock; what `absent` answers
// while no table has been made. Readers never make the table or the lock.
template <class Table, class Absent, class Read> auto readTable(std::atomic<Table*>& cell, Absent absent, Read read)
{
    Table* table = cell.load(std::memory_order_acquire);
    std::mutex* lock = gTableLock.peek();
    if (!table || !lock) return absent();
    // Reading needs a graveyard too, since findEntry removes a stale entry even during a lookup.
    // As in changeTable, it has to stand before the guard.
    Dropped dropped;
    std::lock_guard guard(*lock);
    return read(*table, dropped);
}

} // namespace

// MARK: Attachments

void CGEContextSetAttachmentForKey(GraphicsContext* context, std::string_view key, std::optional<Value> value)
{
    if (!context) return;
    // Removing a key before anything was ever attached has nothing to do, and returning here
    // avoids making the table and the lock for it.
    if (!gAttachments.load(std::memory_order_acquire) && !value) return;
    changeTable(gAttachments, [&](AttachmentTable& table, Dropped& dropped) {
        AttachmentEntry* entry = findEntry(table, context, dropped.entries);
        Dictionary* set = entry ? currentSet(*entry) : nullptr;
        // A missing set is created only for a value to store: in a new plain entry, as the first
        // level of an empty stack, or in place of an absent top level. Levels below the top are
        // left alone, so a later restore still brings back their state.
        if (value && !set) {
            if (!entry) {
                entry = &makeEntry(table, context, dropped.entries);
                set = &entry->plain;
            } else if (entry->stack.empty()) {
                set = &*entry->stack.emplace_back(Dictionary());
            } else {
                entry->stack.back() = Dictionary();
                set = &*entry->stack.back();
            }
        }
        if (!set) return;
        if (value) {
            // The old value is moved out before being overwritten, as otherwise set would free it
            // while the lock is held.
            if (Value* old = set->find(key)) dropped.values.push_back(std::move(*old));
            set->set(key, std::move(*value));
            return;
        }
        // An emptied stack level stays, because the number of levels is what matches restores to
        // saves. A plain set about to lose its only key takes its whole entry with it, so the
        // table keeps no empty entries; entry and set must not be used after that.
        if (entry->isStack || set->size() != 1) {
            if (Value* old = set->find(key)) {
                dropped.values.push_back(std::move(*old));
                set->remove(key);
            }
        } else if (set->begin()->first == key) {
            removeEntry(table, context, dropped.entries);
        }
    });
}

std::optional<Value> CGEContextGetAttachmentForKey(GraphicsContext* context, std::string_view key)
{
    if (!context) return std::nullopt;
    return readTable(
        gAttachments, [] { return std::optional<Value>(); },
        [&](AttachmentTable& table, Dropped& dropped) -> std::optional<Value> {
            AttachmentEntry* entry = findEntry(table, context, dropped.entries);
            Dictionary* set = entry ? currentSet(*entry) : nullptr;
            if (!set) return std::nullopt;
            // The answer is copied while the lock is held, so another thread may replace or remove
            // the attachment without disturbing it.
            if (const Value* v = set->find(key)) return *v;
            return std::nullopt;
        });
}

std::optional<Dictionary> CGEContextCopyAttachments(GraphicsContext* context)
{
    if (!context) return std::nullopt;
    return readTable(
        gAttachments, [] { return std::optional<Dictionary>(Dictionary()); },
        [&](AttachmentTable& table, Dropped& dropped) -> std::optional<Dictionary> {
            AttachmentEntry* entry = findEntry(table, context, dropped.entries);
            Dictionary* set = entry ? currentSet(*entry) : nullptr;
            // An absent level and a missing entry both read as an empty dictionary; only a null
            // context gives no dictionary at all.
            return set ? *set : Dictionary();
        });
}

void CGEContextSetColorAttachmentForKey(
    GraphicsContext* context, std::string_view key, CGEColorRef color, Ref<CallbackArray>* array)
{
    if (!color) {
        CGEContextSetAttachmentForKey(context, key, std::nullopt);
        if (array) *array = nullptr;
        return;
    }
    auto wrapper = make<CallbackArray>(&CGEColorArrayCallBacks, 1);
    wrapper->append(color);
    // The table and the caller get the same array, so the local reference is moved out only after
    // the attachment has been made from it.
    CGEContextSetAttachmentForKey(context, key, Value(wrapper));
    if (array) *array = std::move(wrapper);
}

CGEColorRef CGEColorCreateWithAttachmentValue(const Value& value)
{
    Object* object = value.asObject();
    if (!object) return nullptr;
    if (auto* color = objectCast<Color>(object)) return CGEColorCreateWithCGColor(color);
    auto* array = objectCast<CallbackArray>(object);
    // Another callback array may hold elements of any type, so the cast below is valid only for
    // arrays made with the colour callbacks. The colour is retained because the array may go away
    // before the caller is done with it.
    if (!array || array->empty() || array->callBacks().retain != CGEColorArrayCallBacks.retain) return nullptr;
    return CGEColorRetain(static_cast<CGEColorRef>(const_cast<void*>(array->get(0))));
}

void CGEContextSaveAttachments(GraphicsContext* context)
{
    if (!context) return;
    changeTable(gAttachments, [&](AttachmentTable& table, Dropped& dropped) {
        AttachmentEntry* entry = findEntry(table, context, dropped.entries);
        if (entry && entry->isStack) {
            std::optional<Dictionary> top;
            // An absent top level is pushed again as absent, so saving a context without
            // attachments still adds a level for the matching restore to pop.
            if (!entry->stack.empty()) top = entry->stack.back();
            entry->stack.push_back(std::move(top));
            return;
        }
        // The first save: the plain set (or nothing) becomes the bottom level and a working copy
        // of it the current one.
        std::optional<Dictionary> bottom;
        // With a line width of 2 attached, the first save gives the levels {2}, {2}. Setting 5
        // changes only the last, {2}, {5}, and the restore leaves {2}. A context without an entry
        // gets two absent levels instead.
        if (entry)
            bottom = std::move(entry->plain);
        else
            entry = &makeEntry(table, context, dropped.entries);
        entry->isStack = true;
        entry->plain = Dictionary();
        entry->stack.clear();
        entry->stack.push_back(bottom);
        entry->stack.push_back(std::move(bottom));
    });
}

void CGEContextRestoreAttachments(GraphicsContext* context)
{
    if (!context) return;
    // Logging waits until the block below has ended, when the lock is released and the dropped
    // values are freed.
    const char* message = nullptr;
    {
        AttachmentTable* table = gAttachments.load(std::memory_order_acquire);
        // A save makes the table, so without one there is nothing to restore and the lock need not
        // be made.
        if (!table) {
            plat::log("Tried to restore unsaved context attachments.");
            return;
        }
        std::mutex* lock = tableLock();
        if (!lock) {
            plat::log("Failed to restore context attachments.");
            return;
        }
        Dropped dropped;
        std::lock_guard guard(*lock);
        AttachmentEntry* entry = findEntry(*table, context, dropped.entries);
        if (!entry || !entry->isStack) {
            message = "Tried to restore unsaved context attachments.";
        } else if (entry->stack.size() > 2) {
            dropped.levels.push_back(std::move(entry->stack.back()));
            entry->stack.pop_back();
        } else if (entry->stack.size() == 2) {
            // Two levels mean that this restore matches the first save. If the bottom level has
            // nothing in it, the entry goes entirely, along with whatever was attached since the
            // save, and the next save starts afresh. Otherwise the bottom level becomes the
            // current one.
            if (levelIsEmpty(entry->stack.front())) {
                removeEntry(*table, context, dropped.entries);
            } else {
                dropped.levels.push_back(std::move(entry->stack.back()));
                entry->stack.pop_back();
            }
        } else {
            // One level is what an earlier, matched restore left behind, so this call has no save
            // of its own. Its attachments stay as they are; the entry is removed only if it holds
            // none.
            if (entry->stack.empty() || levelIsEmpty(entry->stack.front()))
                removeEntry(*table, context, dropped.entries);
            message = "Tried to restore unsaved context attachments.";
        }
    }
    if (message) plat::log(message);
}

// MARK: Destinations

void CGEContextSetDestination(GraphicsContext* context, std::string_view key, Object* destination)
{
    if (!context) return;
    if (!gDestinations.load(std::memory_order_acquire) && !destination) return;
    changeTable(gDestinations, [&](DestinationTable& table, Dropped& dropped) {
        DestinationEntry* entry = findEntry(table, context, dropped.destinationEntries);
        if (destination) {
            if (!entry) entry = &makeEntry(table, context, dropped.destinationEntries);
            entry->destinations.insert_or_assign(std::string(key), destination);
            return;
        }
        if (!entry) return;
        // Removing the only destination drops the entry, as for a plain attachment set. The
        // pointers are not owned, so erasing one under the lock runs no code of the destination.
        if (entry->destinations.size() != 1) {
            if (auto it = entry->destinations.find(key); it != entry->destinations.end()) entry->destinations.erase(it);
        } else if (entry->destinations.begin()->first == key) {
            removeEntry(table, context, dropped.destinationEntries);
        }
    });
}

// The pointer is handed out without a retain and the lock is released on return, so the caller
// relies on whoever registered the destination to keep it alive while it is used.
Object* CGEContextGetDestination(GraphicsContext* context, std::string_view key)
{
    if (!context) return nullptr;
    return readTable(
        gDestinations, []() -> Object* { return nullptr; },
        [&](DestinationTable& table, Dropped& dropped) -> Object* {
            DestinationEntry* entry = findEntry(table, context, dropped.destinationEntries);
            if (!entry) return nullptr;
            auto it = entry->destinations.find(key);
            return it == entry->destinations.end() ? nullptr : it->second;
        });
}
