// Tables keyed by interface. Interfaces are compared the way the whole attribute model compares
// them: the same descriptor, or both named and the names equal (descriptors of one interface
// made in two modules reach the same entry); hashed by name.
#pragma once

#include "deckcore/util/objects/KXProtocolIdentifier.h"

#include <cstddef>
#include <unordered_map>
#include <unordered_set>

struct KXProtocolKeyHash {
    size_t operator()(const plat::Protocol* protocol) const { return KXProtocolNameHash(protocol); }
};
struct KXProtocolKeyEqual {
    bool operator()(const plat::Protocol* a, const plat::Protocol* b) const { return KXProtocolsEqual(a, b); }
};

template <class Value>
using KXProtocolMap = std::unordered_map<const plat::Protocol*, Value, KXProtocolKeyHash, KXProtocolKeyEqual>;
using KXProtocolHashSet = std::unordered_set<const plat::Protocol*, KXProtocolKeyHash, KXProtocolKeyEqual>;
