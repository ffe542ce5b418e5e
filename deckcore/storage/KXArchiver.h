// The minimal coder whose bytes brush strokes are stored in: each value takes 8 bytes, one after
// another, with no header, tag or padding. A double ("d") is stored as its IEEE 754 bits in
// big-endian order, an unsigned 64-bit integer ("Q") in little-endian order; the two orders
// differ and both are part of the stored form. Other types, one-byte values ("C") and data
// objects included, are not stored. `KXUnarchiver` reads the bytes back.
//
// It is the platform's positional writer restricted to the two 8-byte types, so code below the
// core that stores values through a `plat::ValueCoder&` writes the same bytes into it.
//
//   auto archiver = plat::make<KXArchiver>();
//   double width = 1.0;
//   archiver->encodeValueOfObjCType("d", &width);   // 3F F0 00 00 00 00 00 00
//   plat::Data bytes = archiver->archiverData();
#pragma once

#include "platform/foundation/PositionalCoder.h"

class KXArchiver : public plat::PositionalArchiver {
    QUOR_OBJECT(KXArchiver, plat::PositionalArchiver)
public:
    KXArchiver() = default;
    // Goes on writing after `data`.
    explicit KXArchiver(std::vector<uint8_t> data)
        : plat::PositionalArchiver(std::move(data))
    {
    }

    // `type` is a type encoding ("d", "Q"); `value` points at a value of that type. Values of
    // other types, and a null address, are ignored.
    void encodeValueOfObjCType(const char* type, const void* value) override;
    // Not part of the stored form: ignored.
    void encodeDataObject(const plat::Data&) override { }

protected:
    ~KXArchiver() override;
};
