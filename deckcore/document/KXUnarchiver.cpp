/*
 * Takes 8-byte values from the data in sequence, moving the read position on only after a
 * supported type has been copied out.
 */
#include "deckcore/document/KXUnarchiver.h"

#include <bit>
#include <cstring>

QUOR_DEFINE_CLASS(KXUnarchiver, "KXUnarchiver")

KXUnarchiver::~KXUnarchiver() = default;

void KXUnarchiver::decodeValueOfObjCType(const char* type, void* value)
{
    // The subtraction cannot wrap, because the position moves by 8 only after this check has found
    // 8 bytes.
    if (!type || !value || data_.size() - offset_ < 8) return;
    const uint8_t* bytes = data_.bytes() + offset_;
    if (std::strcmp(type, "d") == 0) {
        uint64_t bits = 0;
        // Doubles come most significant byte first; "Q" values below come least significant first.
        for (int i = 0; i < 8; ++i) bits = (bits << 8) | bytes[i];
        auto number = std::bit_cast<double>(bits);
        std::memcpy(value, &number, sizeof number);
    } else if (std::strcmp(type, "Q") == 0) {
        uint64_t number = 0;
        for (int i = 7; i >= 0; --i) number = (number << 8) | bytes[i];
        std::memcpy(value, &number, sizeof number);
    } else {
        return;
    }
    offset_ += 8;
}
