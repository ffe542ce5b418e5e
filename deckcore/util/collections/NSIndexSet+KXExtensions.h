// Index sets made from arrays of numbers (the platform's index sets are ordered sets of
// unsigned integers).
#pragma once

#include "platform/runtime/Value.h"

#include <cstdint>
#include <set>

// The unsigned integer values of the numbers of the array (reals cut to their whole part).
// Elements that are not numbers, are negative or are not a number at all are left out.
std::set<uint64_t> indexSetWithQuorArray(const plat::Array& numbers);
