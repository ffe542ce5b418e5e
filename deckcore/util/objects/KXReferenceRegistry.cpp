/*
 * Keeps two tables from holder to named targets, one weak and one strong, and stays registered
 * with a holder as its weak referencer while either table has a row for it. Adding clears the
 * other kind under the key first, then registers if the holder is new to both tables. Removing and
 * pruning end in dropHolderIfEmpty, which undoes that registration. When the holder is about to be
 * freed, it calls back through dereferenceObject and both rows go.
 */
#include "deckcore/util/objects/KXReferenceRegistry.h"

QUOR_DEFINE_CLASS(
    KXReferenceRegistry, "KXReferenceRegistry", [](plat::Class& c) { c.adopt(KXWeakReferencer::protocol()); })

KXReferenceRegistry* KXReferenceRegistry::sharedRegistry()
{
    // Created on the first call and never deleted, so the raw pointer that holders keep as their
    // referencer stays valid.
    static KXReferenceRegistry* shared = new KXReferenceRegistry();
    return shared;
}

void KXReferenceRegistry::addWeakReferenceToObjectForObjectKey(
    plat::Object* target, KXWeaklyReferencedObject* holder, const std::string& key)
{
    if (!holder) return;
    removeStrongReferenceToObjectForObjectKey(nullptr, holder, key);
    auto [it, made] = weak_.try_emplace(holder);
    // Registrations are counted, so the registry takes one per holder, not one per key. A holder
    // that already has a row in the strong table is registered and must not be registered again.
    if (made && !strong_.contains(holder)) holder->registerWeakReferencer(this);
    it->second[key] = target;
}

void KXReferenceRegistry::addStrongReferenceToObjectForObjectKey(
    plat::Object* target, KXWeaklyReferencedObject* holder, const std::string& key)
{
    if (!holder) return;
    removeWeakReferenceToObjectForObjectKey(nullptr, holder, key);
    auto [it, made] = strong_.try_emplace(holder);
    if (made && !weak_.contains(holder)) holder->registerWeakReferencer(this);
    it->second[key] = target;
}

void KXReferenceRegistry::dropHolderIfEmpty(KXWeaklyReferencedObject* holder)
{
    bool dropped = false;
    auto w = weak_.find(holder);
    if (w != weak_.end() && w->second.empty()) {
        weak_.erase(w);
        dropped = true;
    }
    auto s = strong_.find(holder);
    if (s != strong_.end() && s->second.empty()) {
        strong_.erase(s);
        dropped = true;
    }
    // Unregisters only when the last row goes. With weak "a" and strong "b", removing "a" erases
    // the weak row but keeps the registration; removing "b" then ends it.
    if (dropped && !weak_.contains(holder) && !strong_.contains(holder)) holder->unregisterWeakReferencer(this);
}

bool KXReferenceRegistry::removeWeakReferenceToObjectForObjectKey(
    plat::Object*, KXWeaklyReferencedObject* holder, const std::string& key)
{
    auto it = weak_.find(holder);
    if (it == weak_.end() || !it->second.erase(key)) return false;
    dropHolderIfEmpty(holder);
    return true;
}

bool KXReferenceRegistry::removeStrongReferenceToObjectForObjectKey(
    plat::Object*, KXWeaklyReferencedObject* holder, const std::string& key)
{
    auto it = strong_.find(holder);
    // The key is checked before operator[] is used below, which would otherwise insert an empty
    // entry.
    if (it == strong_.end() || !it->second.count(key)) return false;
    // Release the target only after the table is consistent: its release may run code.
    plat::Ref<plat::Object> keep = std::move(it->second[key]);
    it->second.erase(key);
    dropHolderIfEmpty(holder);
    return true;
}

bool KXReferenceRegistry::removeReferenceToObjectForObjectKey(
    plat::Object* target, KXWeaklyReferencedObject* holder, const std::string& key)
{
    return removeStrongReferenceToObjectForObjectKey(target, holder, key)
        || removeWeakReferenceToObjectForObjectKey(target, holder, key);
}

void KXReferenceRegistry::pruneWeak(KXWeaklyReferencedObject* holder)
{
    auto it = weak_.find(holder);
    if (it == weak_.end()) return;
    std::erase_if(it->second, [](const auto& e) { return !e.second.lock(); });
    dropHolderIfEmpty(holder);
}

plat::Dictionary KXReferenceRegistry::referencedObjectsForObject(KXWeaklyReferencedObject* holder)
{
    pruneWeak(holder);
    std::vector<plat::Dictionary::Entry> entries;
    if (auto w = weak_.find(holder); w != weak_.end())
        for (auto& [k, t] : w->second) entries.emplace_back(k, plat::Value(t.lock()));
    if (auto s = strong_.find(holder); s != strong_.end())
        for (auto& [k, t] : s->second) entries.emplace_back(k, plat::Value(t));
    return plat::Dictionary::fromEntries(std::move(entries));
}

plat::Object* KXReferenceRegistry::referencedObjectForObjectKey(
    KXWeaklyReferencedObject* holder, const std::string& key) const
{
    auto s = strong_.find(holder);
    if (s == strong_.end()) return nullptr;
    auto it = s->second.find(key);
    return it == s->second.end() ? nullptr : it->second.get();
}

void KXReferenceRegistry::dereferenceObject(KXWeaklyReferencedObject* holder)
{
    // No unregistering is needed here: the telling pass sets this referencer's count to zero
    // before it calls. If the holder survives after all, a later add finds it in neither table and
    // registers again.
    weak_.erase(holder);
    // Strong targets are released after the entry is gone.
    auto s = strong_.find(holder);
    if (s == strong_.end()) return;
    StrongTable released = std::move(s->second);
    strong_.erase(s);
}
