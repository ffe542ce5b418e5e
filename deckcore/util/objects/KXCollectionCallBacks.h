// The callback sets with which the core's tables hold interfaces, selectors and objects
// (plat::CallbackDictionary, plat::CallbackSet). Interfaces and selectors live for the whole
// process and are never retained; interface keys hash by name and compare by interface
// equality (the same descriptor, or the same name).
#pragma once

#include "platform/foundation/CallbackCollections.h"

#include <cstdint>

// The map tables' not-a-key marker (all bits set): null itself can then be a key.
inline const void* const KXNotAKeyMarker = reinterpret_cast<const void*>(~uintptr_t(0));

// Map-table callbacks (keys and values of the node's interface and unit tables).
extern const plat::DictionaryKeyCallBacks KXProtocolMapKeyCallBacks;
extern const plat::DictionaryKeyCallBacks KXProtocolOrNullMapKeyCallBacks;
extern const plat::DictionaryKeyCallBacks KXSelectorMapKeyCallBacks;
extern const plat::DictionaryValueCallBacks KXObjectOrNullMapValueCallBacks;
// Hash-table callbacks (sets of interfaces).
extern const plat::SetCallBacks KXProtocolHashTableCallBacks;
// Dictionary callbacks.
extern const plat::DictionaryKeyCallBacks KXProtocolCFDictionaryKeyCallBacks;
extern const plat::DictionaryKeyCallBacks KXProtocolOrNullCFDictionaryKeyCallBacks;
extern const plat::DictionaryKeyCallBacks KXNonOwnedCFTypePointerOrNullCFDictionaryKeyCallBacks;
extern const plat::DictionaryValueCallBacks KXCFTypeOrNullCFDictionaryValueCallBacks;
