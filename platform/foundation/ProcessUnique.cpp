/*
 * Sixteen bytes from getrandom, or from std::random_device when that call fails, are spelled as
 * hex, joined to the process id and kept in a function-local static that later calls share.
 */
#include "platform/foundation/ProcessUnique.h"

#include <cerrno>
#include <cstdint>
#include <random>
#include <sys/random.h>
#include <unistd.h>

namespace plat {

namespace {

std::string makeUniqueString()
{
    uint8_t bits[16];
    size_t filled = 0;
    // getrandom may return fewer bytes than asked or be interrupted by a signal, so the loop asks
    // again for what is still unfilled.
    while (filled < sizeof bits) {
        ssize_t got = getrandom(bits + filled, sizeof bits - filled, 0);
        if (got > 0) {
            filled += size_t(got);
        } else if (got < 0 && errno != EINTR) {
            // No getrandom (a very old kernel): the library's own source of entropy.
            std::random_device device;
            for (; filled < sizeof bits; ++filled) bits[filled] = uint8_t(device());
        }
    }
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(48);
    for (uint8_t byte : bits) {
        text += kHex[byte >> 4];
        text += kHex[byte & 15];
    }
    return text + "-" + std::to_string(getpid());
}

} // namespace

const std::string& processUniqueString()
{
    static const std::string unique = makeUniqueString();
    return unique;
}

} // namespace plat
