/*
 * Looks up a media item's comment text in a table that is loaded on first use and shared by the
 * whole process. One lock guards both the table and its loaded flag.
 */
#include "deckcore/util/system/KXMediaCommentsAndAttributionsProvider.h"

#include "deckcore/util/system/DeckcoreID.h"

#include <mutex>

namespace {

struct Table {
    std::mutex lock;
    bool read = false;
    plat::Value entries;
};

Table& table()
{
    static Table* shared = new Table; // kept for the process
    return *shared;
}

} // namespace

std::optional<std::string> KXMediaCommentsAndAttributionsProvider::commentsAndAttributionsForMediaUID(const KXUID* uid)
{
    if (!uid) return std::nullopt;
    Table& t = table();
    std::lock_guard guard(t.lock);
    if (!t.read) {
        t.entries = DeckcoreID::extraDictionaryNamed("MediaCommentsAndAttributions");
        // Set even when nothing was found, so a missing list is not searched for again.
        t.read = true;
    }
    if (!t.entries.isDictionary()) return std::nullopt;
    const plat::Value* entry = t.entries.asDictionary().find(uid->stringValue());
    if (!entry || !entry->isString()) return std::nullopt;
    return entry->asString();
}

void KXMediaCommentsAndAttributionsProvider::replaceTable(plat::Value table_)
{
    Table& t = table();
    std::lock_guard guard(t.lock);
    t.entries = std::move(table_);
    // Marking the table as read keeps the first lookup from loading the shipped list over this
    // one.
    t.read = true;
}
