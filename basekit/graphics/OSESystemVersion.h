// The version of the system the program runs on, as one 32-bit number: major version in bits 24
// to 31, minor in bits 16 to 23, patch in bits 0 to 15 (10.6.8 is 0x0A060008).
//
// Our platform layer reproduces the behaviour of one release of the original system, the same
// one Deckcore's KXSystem reports (Mac OS X 10.6.8); that release is what this answers, whatever
// Linux distribution or kernel is underneath, so version gates decide as they would there.
#pragma once

#include <cstdint>

// Made on first use and kept; any thread.
uint32_t OSESystemVersionGetCurrent();
