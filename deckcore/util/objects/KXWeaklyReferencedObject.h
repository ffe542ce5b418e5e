// Objects that others hold without retaining, provided they register as weak referencers:
// just before such an object is freed, every registered referencer is told with
// `dereferenceObject` and must drop its reference.
//
// The registrations belong to one thread, the object's owning thread: the thread of its first
// registration. Registering, unregistering and the last release (which tells the referencers)
// happen there; nothing is locked, and builds with assertions check it.
#pragma once

#include "platform/runtime/Assert.h"
#include "platform/runtime/Class.h"

#include <cstdint>
#include <list>
#include <memory>
#include <thread>
#include <unordered_map>

class KXWeaklyReferencedObject;
class KXWeakReferenceRegistry;

// Adopted by every object that registers as a weak referencer.
class KXWeakReferencer {
public:
    QUOR_PROTOCOL_DECL()
    virtual ~KXWeakReferencer() = default;
    // `object` is about to be freed. Retaining it here (and keeping the reference) keeps it
    // alive and ends the telling; referencers not yet told stay registered.
    virtual void dereferenceObject(KXWeaklyReferencedObject* object) = 0;
};

// Adopted by objects that accept weak referencers.
class KXWeakReferencing {
public:
    QUOR_PROTOCOL_DECL()
    virtual ~KXWeakReferencing() = default;
    virtual void registerWeakReferencer(KXWeakReferencer* referencer) = 0;
    virtual void unregisterWeakReferencer(KXWeakReferencer* referencer) = 0;
};

class KXWeaklyReferencedObject : public plat::Object, public KXWeakReferencing {
    QUOR_OBJECT(KXWeaklyReferencedObject, plat::Object)
public:
    KXWeaklyReferencedObject();
    ~KXWeaklyReferencedObject() override;

    // Registrations are counted: a referencer registered n times is told once and stays
    // registered until it has unregistered n times.
    void registerWeakReferencer(KXWeakReferencer* referencer) override;
    void unregisterWeakReferencer(KXWeakReferencer* referencer) override;

    void retain() const override;

    KXWeakReferenceRegistry* weakReferenceRegistry() const { return registry_.get(); }

protected:
    void lastRelease() const override;

private:
    std::unique_ptr<KXWeakReferenceRegistry> registry_;
};

// The referencers of one object, with registration counts. While a dereferencing pass runs,
// the main map keeps its set of referencers (only counts change) and new registrations wait in
// the pending map until the pass ends. Referencers are told in registration order.
class KXWeakReferenceRegistry {
public:
    void addWeakReferencer(KXWeakReferencer* referencer);
    void removeWeakReferencer(KXWeakReferencer* referencer);
    void makeWeakReferencersDereferenceObject(KXWeaklyReferencedObject* object);
    bool isDereferencing() const { return mark_ != nullptr; }
    void stopDereferencing();

    // The registration count of a referencer (main map, then pending), 0 when absent.
    uint32_t registrationCount(KXWeakReferencer* referencer) const;
    // Whether any referencer still waits to be told.
    bool hasReferencersToTell() const;

private:
    struct Map {
        std::list<std::pair<KXWeakReferencer*, uint32_t>> entries;
        std::unordered_map<KXWeakReferencer*, std::list<std::pair<KXWeakReferencer*, uint32_t>>::iterator> index;
        uint32_t* find(KXWeakReferencer* r);
        void set(KXWeakReferencer* r, uint32_t count);
        void erase(KXWeakReferencer* r);
    };
    static bool removeFromMap(Map& map, KXWeakReferencer* referencer, bool passRunning);
    void mergePendingIntoMain();
    void assertOnOwningThread() const
    {
        QUOR_ASSERT(std::this_thread::get_id() == owner_,
            "weak referencers are registered, removed and told on the object's owning thread only");
    }

    std::shared_ptr<Map> main_;
    std::shared_ptr<Map> pending_;
    KXWeaklyReferencedObject** mark_ = nullptr;
    uint32_t lockCount_ = 0;
    // Made at the object's first registration, on the thread that owns it from then on.
    const std::thread::id owner_ = std::this_thread::get_id();
};
