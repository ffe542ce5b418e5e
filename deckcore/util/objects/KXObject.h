// The base of every model object: a weakly referenced object that caches its answers to
// interface-conformance questions (the interfaces a class adopts never change while its
// objects live).
#pragma once

#include "deckcore/util/objects/KXWeaklyReferencedObject.h"

#include <functional>
#include <unordered_map>

class KXObject : public KXWeaklyReferencedObject {
    QUOR_OBJECT(KXObject, KXWeaklyReferencedObject)
public:
    bool conformsToProtocol(const plat::Protocol& protocol) const override;

    // The cache: interface → 1 (conforms) or −1 (does not). Keys compare by identity.
    const std::unordered_map<const plat::Protocol*, int8_t>& intefaceIdentifiers() const { return cache_; }

    // The version written under "EXCodingVersion" by stored model objects: the current
    // document version, supplied by the document layer.
    static float currentCodingVersion();
    static void setCurrentDocumentVersionProvider(std::function<float()> provider);

private:
    mutable std::unordered_map<const plat::Protocol*, int8_t> cache_;
};
