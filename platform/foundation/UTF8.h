// Checking text read from outside for well-formed UTF-8.
#pragma once

#include <cstddef>
#include <string_view>

namespace plat {

// Whether the bytes are well-formed UTF-8 (no overlongs, no surrogates, nothing above U+10FFFF);
// `badOffset` receives where the first fault is.
bool isValidUTF8(std::string_view s, size_t* badOffset = nullptr);

} // namespace plat
