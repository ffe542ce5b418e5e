/*
 * Holds data under declared type names and hands it out as bytes, a property list or a string.
 * Writers replace the declaration under the pasteboard's lock, then, with the lock released, tell
 * the previous owner and offer the new types to the desktop. Readers first sync with the desktop
 * clipboard, then read either another program's contents or the local entry, which an owner may
 * fill on demand. Owners and the desktop code call back into the pasteboard, and its mutex is not
 * recursive, so neither may be called with the lock held.
 */
#include "platform/ui/Pasteboard.h"

#include "platform/foundation/PropertyList.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Thread.h"
#include "platform/foundation/UUID.h"
#include "platform/runtime/Exception.h"
#include "platform/runtime/Format.h"
#include "platform/ui/PasteboardClipboard.h"

#include <algorithm>
#include <exception>

namespace plat {

QUOR_DEFINE_CLASS(PasteboardOwner, "PasteboardOwner")
QUOR_DEFINE_CLASS(Pasteboard, "NSPasteboard")

void PasteboardOwner::pasteboardProvideDataForType(Pasteboard*, const std::string&) { }
void PasteboardOwner::pasteboardChangedOwner(Pasteboard*) { }

namespace {

// The named pasteboards of the process. Never freed: pasteboards outlive everything that uses
// them, including code that runs at exit.
struct Registry {
    // Guards the map only; the contents of each pasteboard have a mutex of their own.
    std::mutex mutex;
    std::map<std::string, Ref<Pasteboard>> byName;
};
Registry& registry()
{
    static Registry* shared = new Registry;
    return *shared;
}

} // namespace

Pasteboard* Pasteboard::generalPasteboard()
{
    // The plain pointer can be cached because releaseGlobally refuses the general pasteboard, so
    // the registry keeps its reference.
    static Pasteboard* general = pasteboardWithName(GeneralPasteboardName);
    return general;
}

Pasteboard* Pasteboard::pasteboardWithName(const std::string& name)
{
    // Comes before the lock, because the unique-name path calls back into this function, with a
    // name that is not empty.
    if (name.empty()) return pasteboardWithUniqueName();
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    // A new name first gets a null entry, which is filled under the same lock, so two threads
    // asking for one name receive the same object. The result is a plain pointer: the registry
    // holds the reference.
    Ref<Pasteboard>& board = r.byName[name];
    if (!board) board = make<Pasteboard>(name);
    return board.get();
}

Pasteboard* Pasteboard::pasteboardWithUniqueName()
{
    return pasteboardWithName("Pasteboard " + UUID::generate().string());
}

void Pasteboard::releaseGlobally()
{
    if (name_ == GeneralPasteboardName) return;
    Registry& r = registry();
    // The holders of this object keep it; only the name is freed for a new pasteboard. The
    // reference is moved out so that the last release, if it is ours, runs outside the lock.
    Ref<Pasteboard> dropped;
    {
        std::lock_guard lock(r.mutex);
        auto found = r.byName.find(name_);
        // The name may belong to a newer pasteboard by now. If A was released and B then made
        // under the same name, a second release of A must leave B registered.
        if (found == r.byName.end() || found->second.get() != this) return;
        dropped = std::move(found->second);
        r.byName.erase(found);
    }
}

void Pasteboard::setDesktopReadLimitsForTesting(size_t maxBytes, double seconds)
{
    DesktopClipboard::setLimits(maxBytes, seconds);
}

// Call it without mutex_ held: a sync can lead to desktopTookContents, which locks it. The cast is
// needed because const readers sync too, and a sync may change the contents.
void Pasteboard::desktopSync() const
{
    if (DesktopClipboard::serves(this)) DesktopClipboard::sync(*const_cast<Pasteboard*>(this));
}

bool Pasteboard::readsDesktop() const
{
    std::lock_guard lock(mutex_);
    return onDesktop_;
}

int64_t Pasteboard::changeCount() const
{
    desktopSync();
    std::lock_guard lock(mutex_);
    return changeCount_;
}

// The caller must hold mutex_. The previous owner is returned and not told here, since it may use
// the pasteboard when it hears. Forgetting the asked types lets a new declaration ask its owner
// for each of them again.
Ref<PasteboardOwner> Pasteboard::resetLocked(Ref<PasteboardOwner> owner)
{
    types_.clear();
    entries_.clear();
    asked_.clear();
    onDesktop_ = false;
    needsOffer_ = true;
    ++changeCount_;
    std::swap(owner_, owner);
    return owner;
}

// Call it without the lock. The reference passed in keeps the previous owner alive through the
// call, although the pasteboard has already let go of it.
void Pasteboard::tellChangedOwner(Ref<PasteboardOwner> previous, const PasteboardOwner* next)
{
    // An owner that declares again keeps owning: it is not told.
    if (!previous || previous.get() == next) return;
    try {
        previous->pasteboardChangedOwner(this);
    } catch (const Exception& e) {
        log("A pasteboard owner (" + previous->className() + ") raised " + e.name()
            + " on a change of owner: " + e.reason());
    } catch (const std::exception& e) {
        log("A pasteboard owner (" + previous->className() + ") failed on a change of owner: " + e.what());
    }
}

int64_t Pasteboard::declareTypes(const std::vector<std::string>& types) { return declareTypes(types, nullptr); }

int64_t Pasteboard::declareTypes(const std::vector<std::string>& types, Ref<PasteboardOwner> owner)
{
    // Kept for the comparison in tellChangedOwner, because owner is moved away before that.
    const PasteboardOwner* next = owner.get();
    Ref<PasteboardOwner> previous;
    int64_t count;
    {
        std::lock_guard lock(mutex_);
        previous = resetLocked(std::move(owner));
        // Declaring "a", "b", "a" gives "a", "b": the first place of a repeated type counts.
        for (const std::string& type : types)
            if (std::find(types_.begin(), types_.end(), type) == types_.end()) types_.push_back(type);
        // Read under the lock, so the caller gets the count of its own declaration even if another
        // thread declares right afterwards.
        count = changeCount_;
    }
    tellChangedOwner(std::move(previous), next);
    offerToDesktop();
    return count;
}

int64_t Pasteboard::addTypes(const std::vector<std::string>& types)
{
    int64_t count;
    {
        std::lock_guard lock(mutex_);
        // Types added to another program's contents start our own declaration.
        if (onDesktop_) resetLocked(nullptr);
        for (const std::string& type : types)
            if (std::find(types_.begin(), types_.end(), type) == types_.end()) types_.push_back(type);
        // The types changed although the count did not, so the desktop has to be offered the
        // longer list.
        needsOffer_ = true;
        count = changeCount_;
    }
    offerToDesktop();
    return count;
}

int64_t Pasteboard::clearContents()
{
    Ref<PasteboardOwner> previous;
    int64_t count;
    {
        std::lock_guard lock(mutex_);
        previous = resetLocked(nullptr);
        count = changeCount_;
    }
    tellChangedOwner(std::move(previous), nullptr);
    offerToDesktop();
    return count;
}

void Pasteboard::offerToDesktop()
{
    if (name_ != GeneralPasteboardName) return;
    if (Thread::isMainThread()) {
        desktopSync();
        return;
    }
    // The toolkit is the main thread's: the declaration reaches the desktop from there, when
    // the main loop next runs (a program without one keeps it inside).
    RunLoop::main()->performBlock([] { generalPasteboard()->desktopSync(); }, { CommonRunLoopModes }, false);
}

void Pasteboard::desktopTookContents()
{
    Ref<PasteboardOwner> previous;
    {
        std::lock_guard lock(mutex_);
        // The reset marks the contents as local and due for an offer, so both flags must be set
        // after it. Left as they were, they would have our empty declaration offered in place of
        // the other program's contents.
        previous = resetLocked(nullptr);
        onDesktop_ = true;
        needsOffer_ = false;
    }
    tellChangedOwner(std::move(previous), nullptr);
}

std::vector<std::string> Pasteboard::types() const
{
    desktopSync();
    // When the desktop holds the contents but cannot be read from here, the answer is an empty
    // list.
    if (readsDesktop())
        return DesktopClipboard::serves(this) ? DesktopClipboard::foreignTypes() : std::vector<std::string> {};
    std::lock_guard lock(mutex_);
    return types_;
}

std::optional<std::string> Pasteboard::availableTypeFromArray(const std::vector<std::string>& types) const
{
    std::vector<std::string> offered = this->types();
    // The caller's order decides, not the writer's: asking for PNG then string finds PNG even if
    // string was declared first.
    for (const std::string& type : types)
        if (std::find(offered.begin(), offered.end(), type) != offered.end()) return type;
    return std::nullopt;
}

bool Pasteboard::setEntry(const std::string& type, Entry entry)
{
    std::lock_guard lock(mutex_);
    // Data for an undeclared type is refused, so a writer whose declaration has been replaced
    // cannot add a type the new one lacks. Setting a declared type again overwrites its entry.
    if (std::find(types_.begin(), types_.end(), type) == types_.end()) return false;
    entries_[type] = std::move(entry);
    return true;
}

// Looks for a local entry, then asks the owner once, then looks again. The owner answers by
// calling a setter, not by returning a value.
std::optional<Pasteboard::Entry> Pasteboard::entryForType(const std::string& type) const
{
    Ref<PasteboardOwner> owner;
    int64_t declaration;
    {
        std::lock_guard lock(mutex_);
        auto found = entries_.find(type);
        if (found != entries_.end()) return found->second;
        if (!owner_ || std::find(types_.begin(), types_.end(), type) == types_.end()) return std::nullopt;
        if (std::find(asked_.begin(), asked_.end(), type) != asked_.end()) return std::nullopt;
        // Noted before the owner is called, so that an owner reading the same type while providing
        // it gets nothing instead of being asked again without end.
        asked_.push_back(type);
        owner = owner_;
        // If the count goes from 7 to 8 while the owner runs, its declaration is over, and the
        // check below answers nothing instead of data from the newer one.
        declaration = changeCount_;
    }
    // The owner runs without the lock: it sets data through the pasteboard, and may read other
    // types (its own type, being asked, reads as nothing).
    try {
        owner->pasteboardProvideDataForType(const_cast<Pasteboard*>(this), type);
    } catch (const Exception& e) {
        log("A pasteboard owner (" + owner->className() + ") raised " + e.name() + " giving \"" + type
            + "\": " + e.reason());
    } catch (const std::exception& e) {
        log("A pasteboard owner (" + owner->className() + ") failed giving \"" + type + "\": " + e.what());
    }
    // Checked after a failure as well: data the owner set before it threw is still used.
    std::lock_guard lock(mutex_);
    if (changeCount_ != declaration) return std::nullopt;
    auto found = entries_.find(type);
    if (found == entries_.end()) return std::nullopt;
    return found->second;
}

bool Pasteboard::setDataForType(const Data& data, const std::string& type)
{
    return setEntry(type, Entry { Value(data), false });
}

bool Pasteboard::setPropertyListForType(const Value& propertyList, const std::string& type)
{
    // Checked now rather than when read: what a reader gets must be what any reader can get.
    if (!PropertyList::isValid(propertyList, PropertyListFormat::XML)) return false;
    // The flag tells a string set as a property list from plain text; dataForType writes the first
    // as XML and gives the second as its bytes.
    return setEntry(type, Entry { propertyList, true });
}

bool Pasteboard::setStringForType(const std::string& string, const std::string& type)
{
    return setEntry(type, Entry { Value(string), false });
}

std::optional<Data> Pasteboard::dataForType(const std::string& type) const
{
    desktopSync();
    if (readsDesktop()) return DesktopClipboard::serves(this) ? DesktopClipboard::foreignData(type) : std::nullopt;
    std::optional<Entry> entry = entryForType(type);
    if (!entry) return std::nullopt;
    // Tested before isString, because a property list may itself be a string.
    if (entry->isPropertyList) {
        Data written = PropertyList::writeXML(entry->value);
        if (written.empty()) return std::nullopt;
        return written;
    }
    if (entry->value.isString()) return Data(std::string_view(entry->value.asString()));
    return entry->value.asData();
}

Value Pasteboard::propertyListForType(const std::string& type) const
{
    desktopSync();
    if (readsDesktop()) {
        if (!DesktopClipboard::serves(this)) return Value();
        // Text is fetched as a string; as bytes it would go through the property-list reader
        // below.
        if (type == StringPasteboardType) {
            std::optional<std::string> text = DesktopClipboard::foreignString();
            return text ? Value(*text) : Value();
        }
        std::optional<Data> bytes = DesktopClipboard::foreignData(type);
        return bytes ? PropertyList::read(*bytes) : Value();
    }
    std::optional<Entry> entry = entryForType(type);
    if (!entry) return Value();
    if (entry->isPropertyList || entry->value.isString()) return entry->value;
    // Bytes are read in whichever form they hold; bytes that are no property list give null.
    return PropertyList::read(entry->value.asData());
}

std::optional<std::string> Pasteboard::stringForType(const std::string& type) const
{
    desktopSync();
    if (readsDesktop()) {
        if (!DesktopClipboard::serves(this)) return std::nullopt;
        if (type == StringPasteboardType) return DesktopClipboard::foreignString();
        std::optional<Data> bytes = DesktopClipboard::foreignData(type);
        if (!bytes) return std::nullopt;
        return std::string(bytes->view());
    }
    std::optional<Entry> entry = entryForType(type);
    if (!entry) return std::nullopt;
    // Here the string test comes first, so a string set as a property list still reads as text.
    // Other property lists have no string form and give nothing.
    if (entry->value.isString()) return entry->value.asString();
    if (entry->isPropertyList) return std::nullopt;
    return std::string(entry->value.asData().view());
}

} // namespace plat
