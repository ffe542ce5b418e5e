// Reads what `KXArchiver` wrote, one 8-byte value at a time from a read position. A value that
// cannot be read (fewer than 8 bytes left, another type, a null address) leaves the destination
// as it was and the position where it was, so a caller's defaults stand for missing values.
// One-byte values ("C") and data objects are not part of the stored form and are never read.
#pragma once

#include "platform/foundation/PositionalCoder.h"

class KXUnarchiver : public plat::PositionalUnarchiver {
    QUOR_OBJECT(KXUnarchiver, plat::PositionalUnarchiver)
public:
    explicit KXUnarchiver(plat::Data data)
        : plat::PositionalUnarchiver(std::move(data))
    {
    }

    // `type` is a type encoding ("d", "Q"); `value` points at a value of that type. Whether the
    // value was read.
    bool decodeValueOfObjCType(const char* type, void* value) override;
    std::optional<plat::Data> decodeDataObject() override { return std::nullopt; }

protected:
    ~KXUnarchiver() override;
};
