#include "deckcore/util/objects/KXWeaklyReferencedObject.h"

QUOR_DEFINE_PROTOCOL(KXWeakReferencer, "KXWeakReferencer")
QUOR_DEFINE_PROTOCOL(KXWeakReferencing, "KXWeakReferencing")

QUOR_DEFINE_CLASS(KXWeaklyReferencedObject, "KXWeaklyReferencedObject",
    [](plat::Class& c) { c.adopt(KXWeakReferencing::protocol()); })

KXWeaklyReferencedObject::KXWeaklyReferencedObject() = default;
KXWeaklyReferencedObject::~KXWeaklyReferencedObject() = default;

void KXWeaklyReferencedObject::registerWeakReferencer(KXWeakReferencer* referencer)
{
    if (!referencer) return;
    if (!registry_) registry_ = std::make_unique<KXWeakReferenceRegistry>();
    registry_->addWeakReferencer(referencer);
}

void KXWeaklyReferencedObject::unregisterWeakReferencer(KXWeakReferencer* referencer)
{
    if (registry_) registry_->removeWeakReferencer(referencer);
}

void KXWeaklyReferencedObject::retain() const
{
    // A retain during the pass keeps the object: no further referencer is told.
    if (registry_ && registry_->isDereferencing()) registry_->stopDereferencing();
    plat::Object::retain();
}

void KXWeaklyReferencedObject::lastRelease() const
{
    if (!registry_) return;
    auto* self = const_cast<KXWeaklyReferencedObject*>(this);
    // A referencer may retain the object inside its callback (which ends the pass) and release
    // it again before returning. The object then still goes away, so the referencers the pass
    // did not reach are told too: pass again until everyone was told or someone kept the object.
    do {
        registry_->makeWeakReferencersDereferenceObject(self);
    } while (retainCount() == 1 && registry_->hasReferencersToTell());
}

// MARK: Registry

uint32_t* KXWeakReferenceRegistry::Map::find(KXWeakReferencer* r)
{
    auto it = index.find(r);
    return it == index.end() ? nullptr : &it->second->second;
}

void KXWeakReferenceRegistry::Map::set(KXWeakReferencer* r, uint32_t count)
{
    if (uint32_t* c = find(r)) {
        *c = count;
        return;
    }
    entries.emplace_back(r, count);
    index.emplace(r, std::prev(entries.end()));
}

void KXWeakReferenceRegistry::Map::erase(KXWeakReferencer* r)
{
    auto it = index.find(r);
    if (it == index.end()) return;
    entries.erase(it->second);
    index.erase(it);
}

void KXWeakReferenceRegistry::addWeakReferencer(KXWeakReferencer* referencer)
{
    assertOnOwningThread();
    if (!main_) {
        main_ = std::make_shared<Map>();
        main_->set(referencer, 1);
        return;
    }
    if (lockCount_ == 0) {
        uint32_t* c = main_->find(referencer);
        main_->set(referencer, c ? *c + 1 : 1);
        return;
    }
    // A pass is running: the registration waits, with the count it had, so that the running
    // walk does not tell it.
    uint32_t count = 1;
    if (uint32_t* c = main_->find(referencer)) {
        count += *c;
        *c = 0;
    }
    if (!pending_) pending_ = std::make_shared<Map>();
    uint32_t* p = pending_->find(referencer);
    pending_->set(referencer, p ? *p + count : count);
}

bool KXWeakReferenceRegistry::removeFromMap(Map& map, KXWeakReferencer* referencer, bool passRunning)
{
    uint32_t* c = map.find(referencer);
    if (!c || *c == 0) return false;
    if (*c > 1) {
        --*c;
    } else if (passRunning) {
        *c = 0;
    } else {
        map.erase(referencer);
    }
    return true;
}

void KXWeakReferenceRegistry::removeWeakReferencer(KXWeakReferencer* referencer)
{
    assertOnOwningThread();
    if (!main_) return;
    bool passRunning = lockCount_ != 0;
    if (pending_) {
        uint32_t* p = pending_->find(referencer);
        if (p && *p) {
            // The pending map is not walked; its entries can go at once.
            removeFromMap(*pending_, referencer, false);
            return;
        }
    }
    removeFromMap(*main_, referencer, passRunning);
}

void KXWeakReferenceRegistry::mergePendingIntoMain()
{
    for (auto& [r, count] : main_->entries)
        if (count) pending_->set(r, count);
    main_ = std::move(pending_);
    pending_.reset();
}

void KXWeakReferenceRegistry::makeWeakReferencersDereferenceObject(KXWeaklyReferencedObject* object)
{
    assertOnOwningThread();
    if (!main_) return;
    if (pending_) {
        // Left by a pass that was interrupted.
        mergePendingIntoMain();
        lockCount_ = 1;
    } else {
        ++lockCount_;
    }
    KXWeaklyReferencedObject* location = object;
    KXWeaklyReferencedObject** previousMark = mark_;
    mark_ = &location;

    std::shared_ptr<Map> walked = main_; // kept alive for the whole walk
    for (auto& entry : walked->entries) {
        if (location != object) break;
        if (entry.second == 0) continue;
        entry.second = 0;
        entry.first->dereferenceObject(object);
    }
    if (main_ != walked) {
        mark_ = previousMark;
        return;
    }
    if (mark_ == &location) {
        // Nobody retained the object: everyone registered was told.
        lockCount_ = 0;
        main_.reset();
        if (pending_) {
            main_ = std::move(pending_);
            pending_.reset();
        }
        mark_ = previousMark;
        return;
    }
    // The object was retained during the walk and survives for now.
    if (pending_) {
        mergePendingIntoMain();
        lockCount_ = 0;
    } else if (lockCount_) {
        --lockCount_;
    }
    // Drop the referencers that were told (once no other pass walks the map).
    if (lockCount_) return;
    for (auto it = main_->entries.begin(); it != main_->entries.end();) {
        if (it->second == 0) {
            main_->index.erase(it->first);
            it = main_->entries.erase(it);
        } else {
            ++it;
        }
    }
}

void KXWeakReferenceRegistry::stopDereferencing()
{
    if (!mark_) return;
    *mark_ = nullptr;
    mark_ = nullptr;
}

uint32_t KXWeakReferenceRegistry::registrationCount(KXWeakReferencer* referencer) const
{
    if (pending_)
        if (uint32_t* p = pending_->find(referencer); p && *p) return *p;
    if (main_)
        if (uint32_t* c = main_->find(referencer)) return *c;
    return 0;
}

bool KXWeakReferenceRegistry::hasReferencersToTell() const
{
    if (pending_)
        for (auto& e : pending_->entries)
            if (e.second) return true;
    if (main_)
        for (auto& e : main_->entries)
            if (e.second) return true;
    return false;
}
