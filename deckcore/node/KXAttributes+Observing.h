// The observing controller of any object that offers attribute groups: what observers of its
// attribute changes register with.
//
//   if (KXAttributeObserving* controller = KXAttributeObservingControllerOf(node))
//       controller->addObserverSelectorOfChangesOfAttributeWithPriority(...);
#pragma once

#include "deckcore/node/KXAttributes.h"

// Null for a null object or one without `KXAttributes`.
inline KXAttributeObserving* KXAttributeObservingControllerOf(plat::Object* object)
{
    auto* attributes = object ? plat::query<KXAttributes>(object) : nullptr;
    return attributes ? attributes->attributeObservingController() : nullptr;
}
