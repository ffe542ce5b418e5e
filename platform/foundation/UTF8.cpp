/*
 * Walks the bytes once, skipping ASCII in blocks and decoding each longer sequence to its code
 * point, and stops at the first malformed one.
 */
#include "platform/foundation/UTF8.h"

#include <cstdint>
#include <cstring>

bool plat::isValidUTF8(std::string_view s, size_t* badOffset)
{
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    size_t n = s.size();
    size_t i = 0;
    while (i < n) {
        // Runs of ASCII, eight bytes at a time.
        while (i + 8 <= n) {
            uint64_t w;
            std::memcpy(&w, p + i, 8);
            if (w & 0x8080808080808080ull) break;
            i += 8;
        }
        if (i >= n) break;
        unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t len;
        uint32_t cp;
        // C0 and C1 could only start overlong forms of ASCII, so two-byte leads begin at C2 and
        // need no range check afterwards.
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            cp = c & 0x07;
        } else {
            if (badOffset) *badOffset = i;
            return false;
        }
        if (i + len > n) {
            if (badOffset) *badOffset = i;
            return false;
        }
        for (size_t k = 1; k < len; ++k) {
            unsigned char cc = p[i + k];
            if ((cc & 0xC0) != 0x80) {
                // The offset reported is that of the lead byte, not of the wrong continuation
                // byte.
                if (badOffset) *badOffset = i;
                return false;
            }
            cp = (cp << 6) | (cc & 0x3F);
        }
        // E0 80 80 decodes to 0 and is refused as overlong; ED A0 80 gives 0xD800, a surrogate.
        if ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF)))
            || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF))) {
            if (badOffset) *badOffset = i;
            return false;
        }
        i += len;
    }
    return true;
}
