// A process-wide table of named references that one object (the holder) keeps to others, each
// weak or strong, forgotten when the holder goes away.
#pragma once

#include "deckcore/util/objects/KXWeaklyReferencedObject.h"

#include <string>
#include <unordered_map>

class KXReferenceRegistry : public plat::Object, public KXWeakReferencer {
    QUOR_OBJECT(KXReferenceRegistry, plat::Object)
public:
    static KXReferenceRegistry* sharedRegistry();

    // Adding a reference of one kind first removes the other kind under the same key.
    void addWeakReferenceToObjectForObjectKey(
        plat::Object* target, KXWeaklyReferencedObject* holder, const std::string& key);
    void addStrongReferenceToObjectForObjectKey(
        plat::Object* target, KXWeaklyReferencedObject* holder, const std::string& key);
    // The target is not compared; the entry under the key goes. YES when one was removed.
    bool removeWeakReferenceToObjectForObjectKey(
        plat::Object* target, KXWeaklyReferencedObject* holder, const std::string& key);
    bool removeStrongReferenceToObjectForObjectKey(
        plat::Object* target, KXWeaklyReferencedObject* holder, const std::string& key);
    // The strong entry when there is one, else the weak one.
    bool removeReferenceToObjectForObjectKey(
        plat::Object* target, KXWeaklyReferencedObject* holder, const std::string& key);

    // Weak entries, then strong ones (a strong entry wins under a key that has both). Weak
    // targets that have gone away are left out.
    plat::Dictionary referencedObjectsForObject(KXWeaklyReferencedObject* holder);
    // Strong entries only.
    plat::Object* referencedObjectForObjectKey(KXWeaklyReferencedObject* holder, const std::string& key) const;

    void dereferenceObject(KXWeaklyReferencedObject* holder) override;

private:
    // Weak targets are held through zeroing weak pointers: an entry whose target went away is
    // dropped when next seen, never read.
    using WeakTable = std::unordered_map<std::string, plat::WeakRef<plat::Object>>;
    using StrongTable = std::unordered_map<std::string, plat::Ref<plat::Object>>;
    void pruneWeak(KXWeaklyReferencedObject* holder);
    void dropHolderIfEmpty(KXWeaklyReferencedObject* holder);

    std::unordered_map<KXWeaklyReferencedObject*, StrongTable> strong_;
    std::unordered_map<KXWeaklyReferencedObject*, WeakTable> weak_;
};
