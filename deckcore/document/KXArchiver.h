// The minimal coder whose bytes brush strokes are stored in: each value takes 8 bytes, one after
// another, with no header, tag or padding. A double ("d") is stored as its IEEE 754 bits in
// big-endian order, an unsigned 64-bit integer ("Q") in little-endian order; the two orders
// differ and both are part of the stored form. Other types are not stored. `KXUnarchiver` reads
// the bytes back.
//
//   auto archiver = plat::make<KXArchiver>();
//   double width = 1.0;
//   archiver->encodeValueOfObjCType("d", &width);   // 3F F0 00 00 00 00 00 00
//   plat::Data bytes = archiver->archiverData();
#pragma once

#include "platform/runtime/Class.h"
#include "platform/runtime/Value.h"

#include <cstdint>
#include <vector>

class KXArchiver : public plat::Object {
    QUOR_OBJECT(KXArchiver, plat::Object)
public:
    KXArchiver() = default;
    // Goes on writing after `data`.
    explicit KXArchiver(std::vector<uint8_t> data)
        : data_(std::move(data))
    {
    }

    // `type` is a type encoding ("d", "Q"); `value` points at a value of that type. Values of
    // other types, and a null address, are ignored.
    void encodeValueOfObjCType(const char* type, const void* value);
    void encodeDouble(double value) { encodeValueOfObjCType("d", &value); }
    void encodeUInt64(uint64_t value) { encodeValueOfObjCType("Q", &value); }

    plat::Data archiverData() const { return plat::Data(data_.data(), data_.size()); }

    // The reading half of a coder does nothing here.
    void decodeValueOfObjCType(const char*, void*) { }
    unsigned versionForClassName(const char*) const { return 0; }

protected:
    ~KXArchiver() override;

private:
    std::vector<uint8_t> data_;
};
