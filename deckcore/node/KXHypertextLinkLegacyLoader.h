// Hypertext links that older documents kept in an object's node data, under
// "hypertextLinkContainer" (KXHypertextLinkContainerKey). Links belong to the text layer, which
// this layer cannot include: the text layer installs the factory of its loader when its library
// loads, and the node hands the stored value to a loader made for it once it has loaded.
//
// The value is taken out of the stored node data before that loads (the container class it names
// is gone, so the coding could not load it in place), and nothing is ever written under the key:
// saved again, the links are in the object's links unit.
#pragma once

#include "platform/runtime/Object.h"
#include "platform/runtime/Value.h"

class KXNode;

class KXHypertextLinkLegacyLoader {
public:
    virtual ~KXHypertextLinkLegacyLoader() = default;
    // Reads the stored container (any value: only a dictionary holds links) into the loader's
    // object; answers the loader.
    virtual plat::Ref<plat::Object> reloadExtraDictionaryRepresentation(const plat::Value& stored) = 0;
};

// A new loader (adopting KXHypertextLinkLegacyLoader) for `quorObject`, or null for no object.
using KXHypertextLinkLegacyLoaderFactory = plat::Ref<plat::Object> (*)(plat::Object* quorObject);
void KXSetHypertextLinkLegacyLoaderFactory(KXHypertextLinkLegacyLoaderFactory factory);
// A loader for the object; null without a factory or an object.
plat::Ref<plat::Object> KXHypertextLinkLegacyLoaderForObject(plat::Object* quorObject);
// Reads a stored value into the node's links through a new loader (nothing without a factory).
void KXLoadLegacyHypertextLinks(KXNode* node, const plat::Value& stored);
