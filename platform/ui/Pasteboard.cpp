#include "platform/ui/Pasteboard.h"

#include "platform/foundation/PropertyList.h"
#include "platform/foundation/UUID.h"

#include <algorithm>

namespace plat {

QUOR_DEFINE_CLASS(Pasteboard, "NSPasteboard")

namespace {

// The named pasteboards of the process. Never freed: pasteboards outlive everything that uses
// them, including code that runs at exit.
struct Registry {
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
    static Pasteboard* general = pasteboardWithName(GeneralPasteboardName);
    return general;
}

Pasteboard* Pasteboard::pasteboardWithName(const std::string& name)
{
    if (name.empty()) return pasteboardWithUniqueName();
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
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
        if (found == r.byName.end() || found->second.get() != this) return;
        dropped = std::move(found->second);
        r.byName.erase(found);
    }
}

int64_t Pasteboard::changeCount() const
{
    std::lock_guard lock(mutex_);
    return changeCount_;
}

int64_t Pasteboard::declareTypes(const std::vector<std::string>& types)
{
    std::lock_guard lock(mutex_);
    types_.clear();
    entries_.clear();
    for (const std::string& type : types)
        if (std::find(types_.begin(), types_.end(), type) == types_.end()) types_.push_back(type);
    return ++changeCount_;
}

int64_t Pasteboard::addTypes(const std::vector<std::string>& types)
{
    std::lock_guard lock(mutex_);
    for (const std::string& type : types)
        if (std::find(types_.begin(), types_.end(), type) == types_.end()) types_.push_back(type);
    return changeCount_;
}

int64_t Pasteboard::clearContents()
{
    std::lock_guard lock(mutex_);
    types_.clear();
    entries_.clear();
    return ++changeCount_;
}

std::vector<std::string> Pasteboard::types() const
{
    std::lock_guard lock(mutex_);
    return types_;
}

std::optional<std::string> Pasteboard::availableTypeFromArray(const std::vector<std::string>& types) const
{
    std::lock_guard lock(mutex_);
    for (const std::string& type : types)
        if (std::find(types_.begin(), types_.end(), type) != types_.end()) return type;
    return std::nullopt;
}

bool Pasteboard::setEntry(const std::string& type, Entry entry)
{
    std::lock_guard lock(mutex_);
    if (std::find(types_.begin(), types_.end(), type) == types_.end()) return false;
    entries_[type] = std::move(entry);
    return true;
}

std::optional<Pasteboard::Entry> Pasteboard::entryForType(const std::string& type) const
{
    std::lock_guard lock(mutex_);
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
    return setEntry(type, Entry { propertyList, true });
}

bool Pasteboard::setStringForType(const std::string& string, const std::string& type)
{
    return setEntry(type, Entry { Value(string), false });
}

std::optional<Data> Pasteboard::dataForType(const std::string& type) const
{
    std::optional<Entry> entry = entryForType(type);
    if (!entry) return std::nullopt;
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
    std::optional<Entry> entry = entryForType(type);
    if (!entry) return Value();
    if (entry->isPropertyList || entry->value.isString()) return entry->value;
    // Bytes are read in whichever form they hold; bytes that are no property list give null.
    return PropertyList::read(entry->value.asData());
}

std::optional<std::string> Pasteboard::stringForType(const std::string& type) const
{
    std::optional<Entry> entry = entryForType(type);
    if (!entry) return std::nullopt;
    if (entry->value.isString()) return entry->value.asString();
    if (entry->isPropertyList) return std::nullopt;
    return std::string(entry->value.asData().view());
}

} // namespace plat
