// Text of the older stacks: Mac OS Roman bytes, plain or as length-prefixed strings (a length
// byte, then up to 255 characters), converted to UTF-8 through the system's Mac OS Roman table
// (platform/foundation/MacRoman.h).
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace plat {

// All the bytes as text (every byte has its character in Mac OS Roman).
std::string stringFromMacRoman(std::span<const uint8_t> bytes);
// The string a length byte opens: the length byte's count of characters, cut to the bytes there
// are. Empty for no bytes.
std::string stringFromPascalString(std::span<const uint8_t> bytes);

} // namespace plat
