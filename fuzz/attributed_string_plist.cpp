// Filled in by the text engine's stored forms; for now any bytes are accepted and ignored.
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t*, size_t) { return 0; }
