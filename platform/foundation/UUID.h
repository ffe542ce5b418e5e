// A 128-bit universally unique identifier (random, version 4) and its canonical text:
// 36 characters, upper-case hexadecimal digits in groups of 8, 4, 4, 4 and 12.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace plat {

struct UUID {
    std::array<uint8_t, 16> bytes {};

    static UUID generate();
    // Parses the canonical text (either case); anything else answers nothing.
    static std::optional<UUID> parse(std::string_view text);
    std::string string() const;
    size_t hash() const;
    bool isNull() const;

    friend bool operator==(const UUID&, const UUID&) = default;
};

} // namespace plat
