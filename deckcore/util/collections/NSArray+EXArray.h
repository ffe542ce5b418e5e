// Safe element access, identity comparisons, reordering against a reference order and the
// stored form of arrays of stored objects. Arrays are the platform's dynamic arrays
// (plat::Array); "the very same object" is as KXValueIdentity.h defines it.
#pragma once

#include "platform/runtime/Value.h"

#include <cstdint>

// MARK: Arrays

// The element, or null when the index is not below the count.
const plat::Value& extraObjectAtIndex(const plat::Array& array, uint64_t index);
const plat::Value& extraFirstObject(const plat::Array& array);
// The very object (not an equal one) is an element.
bool extraContainsObjectIdenticalTo(const plat::Array& array, const plat::Value& object);
// The same count and the very same objects in the same order.
bool isExtraIdenticalToArray(const plat::Array& array, const plat::Array& other);
// The same count and every element of `other` identically contained in `array` (how often an
// element occurs is not compared).
bool isExtraReorderedArray(const plat::Array& array, const plat::Array& other);
// The elements sorted by their own comparison: numbers by value, strings by their characters,
// dates by time, data by bytes, objects by their "compare:" method when they have one. Elements
// of different kinds, which have no comparison between them, are grouped by kind; elements
// that cannot be compared keep their order.
plat::Array extraSortedArray(const plat::Array& array);
// The elements that `reference` knows (by equality) in its order, followed by the others in
// their order in `array`. A reference that is the array itself, or is empty, changes nothing.
plat::Array extraReorderedArrayAgainstArray(const plat::Array& array, const plat::Array& reference);
// The stored dictionaries of the elements that are stored objects (the default coding
// context); other elements are left out; order is kept.
plat::Array extraPlistRepresentation(const plat::Array& array);
// The stored objects made from each dictionary of the array, in order; elements that are not
// dictionaries, or from which no stored object can be made, are left out.
plat::Array extraArrayFromPlistRepresentation(const plat::Array& array);

// MARK: Mutable arrays

// Inserts the elements of `objects` in their order at index, index + 1... An index above the
// count raises the range exception and changes nothing.
void extraInsertObjectsFromArrayAtIndex(plat::Array& array, const plat::Array& objects, uint64_t index);
// Removes the element at the index when the index is below the count; otherwise does nothing.
void extraRemoveObjectAtIndex(plat::Array& array, uint64_t index);
