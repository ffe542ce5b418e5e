// Texts of the older format: one byte per character in Mac OS Roman, names and paths as
// length-prefixed strings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The bytes decoded as Mac OS Roman, into UTF-8.
std::string KXOldFormatMacRomanString(const uint8_t* bytes, size_t length);
// Characters of a length-prefixed string: every byte below 32 becomes a blank, the others are
// Mac OS Roman.
std::string KXOldFormatPascalString(const uint8_t* characters, size_t length);
// Text the older format stores as ASCII; a byte above 127 (which ASCII lacks) is read as
// Mac OS Roman rather than dropped.
std::string KXOldFormatASCIIString(const uint8_t* bytes, size_t length);

// Copies the length-prefixed string at `source` into `destination` (at least 256 bytes) as a
// zero-ended string, every character below 32 made a blank; the two may be the same buffer.
// Answers the address after the string (the source itself when its length is 0).
const uint8_t* p2cstrcpyMy(uint8_t* destination, const uint8_t* source);
