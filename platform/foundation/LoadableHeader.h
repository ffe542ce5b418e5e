// The first bytes of a code file, judged before the dynamic loader sees it: only an ELF shared
// object built for this machine (its word size, byte order and processor) is ever handed to
// dlopen. Pure functions of the bytes, safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>

namespace plat {

// How many bytes the check reads: the size of the 64-bit ELF header.
inline constexpr size_t LoadableHeaderSize = 64;

// Why `bytes` (the first `size` bytes of a file) is no loadable shared object for this
// machine, as a short text for the log; null when it is one.
const char* loadableHeaderProblem(const uint8_t* bytes, size_t size);

inline bool isLoadableSharedObjectHeader(const uint8_t* bytes, size_t size)
{
    return loadableHeaderProblem(bytes, size) == nullptr;
}

} // namespace plat
