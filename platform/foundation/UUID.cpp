/*
 * Makes, reads, writes and hashes 16-byte identifiers. Text and bytes run in the same order, the
 * first two digits being byte 0, so parse undoes string. Only generate touches shared state, an
 * engine used under a lock.
 */
#include "platform/foundation/UUID.h"

#include <cstring>
#include <mutex>
#include <random>

namespace plat {

UUID UUID::generate()
{
    // One generator seeded from the system's entropy, shared under a lock: identifiers are
    // made often enough that opening the random device each time would cost.
    static std::mutex lock;
    // A static initialiser runs once even when threads arrive together, so the seeding needs no
    // lock.
    static std::mt19937_64 engine { [] {
        std::random_device rd;
        std::seed_seq seq { rd(), rd(), rd(), rd(), rd(), rd(), rd(), rd() };
        return std::mt19937_64(seq);
    }() };
    UUID u;
    {
        std::lock_guard<std::mutex> guard(lock);
        uint64_t a = engine(), b = engine();
        std::memcpy(u.bytes.data(), &a, 8);
        std::memcpy(u.bytes.data() + 8, &b, 8);
    }
    // Fixed bits replace random ones: 0xA7 becomes 0x47 here, and 0xFF becomes 0xBF below.
    u.bytes[6] = uint8_t((u.bytes[6] & 0x0F) | 0x40); // version 4
    u.bytes[8] = uint8_t((u.bytes[8] & 0x3F) | 0x80); // RFC 4122 variant
    return u;
}

std::optional<UUID> UUID::parse(std::string_view text)
{
    if (text.size() != 36) return std::nullopt;
    UUID u;
    size_t b = 0;
    // A dash advances one character and a byte two. The dashes fall between pairs, so the last
    // pair is read at 34 and 35.
    for (size_t i = 0; i < 36;) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != '-') return std::nullopt;
            ++i;
            continue;
        }
        auto nibble = [](char c) -> int {
            if (c >= '0' && c <= '9') return c - '0';
            if (c >= 'A' && c <= 'F') return c - 'A' + 10;
            if (c >= 'a' && c <= 'f') return c - 'a' + 10;
            return -1;
        };
        int hi = nibble(text[i]), lo = nibble(text[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        u.bytes[b++] = uint8_t(hi << 4 | lo);
        i += 2;
    }
    return u;
}

std::string UUID::string() const
{
    // Written into a buffer first: storing writes two identifiers for every object.
    static const char hex[] = "0123456789ABCDEF";
    char text[36];
    size_t at = 0;
    for (size_t i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) text[at++] = '-';
        text[at++] = hex[bytes[i] >> 4];
        text[at++] = hex[bytes[i] & 15];
    }
    return std::string(text, sizeof text);
}

size_t UUID::hash() const
{
    uint64_t a, b;
    std::memcpy(&a, bytes.data(), 8);
    std::memcpy(&b, bytes.data() + 8, 8);
    // Without the multiplication, an identifier with two equal halves would hash to 0.
    return size_t(a ^ (b * 0x9E3779B97F4A7C15ull));
}

bool UUID::isNull() const
{
    for (uint8_t x : bytes)
        if (x) return false;
    return true;
}

} // namespace plat
