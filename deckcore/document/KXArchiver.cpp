/*
 * Turns one double or 64-bit integer per call into eight bytes appended to the buffer, so the
 * order of the calls is the only layout.
 */
#include "deckcore/document/KXArchiver.h"

#include <bit>
#include <cstring>

QUOR_DEFINE_CLASS(KXArchiver, "KXArchiver")

KXArchiver::~KXArchiver() = default;

void KXArchiver::encodeValueOfObjCType(const char* type, const void* value)
{
    if (!type || !value) return;
    uint8_t bytes[8];
    if (std::strcmp(type, "d") == 0) {
        double number;
        std::memcpy(&number, value, sizeof number);
        auto bits = std::bit_cast<uint64_t>(number);
        for (int i = 0; i < 8; ++i) bytes[i] = uint8_t(bits >> (56 - 8 * i));
    } else if (std::strcmp(type, "Q") == 0) {
        uint64_t number;
        std::memcpy(&number, value, sizeof number);
        // Least significant byte first: 1 becomes 01 followed by seven zero bytes.
        for (int i = 0; i < 8; ++i) bytes[i] = uint8_t(number >> (8 * i));
    } else {
        return;
    }
    data_.insert(data_.end(), bytes, bytes + 8);
}
