// Deep copies of the system's collections: Value arrays and dictionaries, and sets of objects
// (a CallbackSet made with kCFEObjectPointerSetCallBacks held in a Value; values have no set
// kind of their own). Each answers the copy, or nothing when one element at any level cannot be
// copied (nothing partial is answered).
//
//   auto options = NSE_deepCopy(renderer->options());          // std::optional<plat::Value>
//   auto mappings = NSE_mutableCopyToDepth(pinRanges, 1);
//
// How the original's copies map onto values:
// - A collection copied to depth d > 0 is rebuilt with fresh storage, each element copied to
//   depth d - 1. At depth 0 (or when empty) the collection's own copy is answered: the plain
//   copy shares the storage (values are copied on write, so it is an independent immutable
//   copy whose elements are the same objects); the mutable copy gets fresh storage holding the
//   same elements (a new mutable collection).
// - An element that is an array, a dictionary or an object set is a collection: copied as above.
// - An object element: an NSEDeepCopying object answers its own NSE_copyToDepth; any other its
//   copyObject(). The mutable variant asks, by the first rule that applies: an
//   NSEDeepMutableCopying object's NSE_mutableCopyToDepth; an NSEDeepCopying object's
//   NSE_copyToDepth, then that copy's mutableCopyObject() when it has one; mutableCopyObject();
//   copyObject(). A null answer (an object that cannot be copied) fails the whole copy.
// - Every other element (strings, numbers, data, dates, geometry, null) is a value and copies
//   as one; values make no difference between mutable and immutable.
// A value that is not a collection is copied as an element would be, to the given depth.
// Inside a class that implements NSEDeepCopying, call these as ::NSE_copyToDepth(...).
#pragma once

#include "basekit/foundation/NSEDeepCopying.h"
#include "platform/runtime/Value.h"

#include <optional>

std::optional<plat::Value> NSE_copyToDepth(const plat::Value& value, size_t depth);
std::optional<plat::Value> NSE_mutableCopyToDepth(const plat::Value& value, size_t depth);
inline std::optional<plat::Value> NSE_deepCopy(const plat::Value& value)
{
    return NSE_copyToDepth(value, NSEDeepCopyDepth);
}
inline std::optional<plat::Value> NSE_deepMutableCopy(const plat::Value& value)
{
    return NSE_mutableCopyToDepth(value, NSEDeepCopyDepth);
}
