// Helpers the node data of the object kinds share: the object that uses a node data, the near
// equality of stored floats and sizes, and play ranges as text at full precision.
#pragma once

#include "deckcore/node/KXNodeData.h"
#include "deckcore/util/geometry/KXTimeRange.h"
#include "platform/runtime/Geometry.h"

#include <string>
#include <string_view>

class KXNode;

// The object that the data's owner answers for the data (the object itself for local data, the
// first object of the group for shared data); null while no object uses it.
KXNode* KXOwningObjectOfNodeData(const KXNodeData* data);

// Stored floats went through single precision: values within 5e-4 of the larger (0 counting as
// 1) are the same value, and setters leave them alone.
bool KXNearlyEqualFloats(float a, float b);
bool KXNearlyEqualSizes(plat::Size a, plat::Size b);

// "{start, length}" with each number in the shortest text that reads back as the same double;
// reading takes the numbers of any size text and gives 0 for a missing or malformed one.
std::string KXStringFromTimeRangeFullPrecision(KXTimeRange range);
KXTimeRange KXTimeRangeFromString(std::string_view text);

namespace plat {
class Class;
}
// Registers the stored key "opacity" (the card-object opacity) on a kind's class record: the
// kinds that show opacity store it. A stored value is read through KXOpacityFromStoredValue.
void KXAddOpacityKey(plat::Class& c);
// Drawing and the inspectors take opacities of 0…1: a stored number past either end is held to it,
// a stored value that is no finite number is opaque.
float KXOpacityFromStoredValue(float opacity);
