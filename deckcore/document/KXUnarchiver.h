// Reads what `KXArchiver` wrote, one 8-byte value at a time from a read position. A value that
// cannot be read (fewer than 8 bytes left, another type, a null address) leaves the destination
// as it was and the position where it was, so a caller's defaults stand for missing values.
#pragma once

#include "platform/runtime/Class.h"
#include "platform/runtime/Value.h"

#include <cstdint>

class KXUnarchiver : public plat::Object {
    QUOR_OBJECT(KXUnarchiver, plat::Object)
public:
    explicit KXUnarchiver(plat::Data data)
        : data_(std::move(data))
    {
    }

    // `type` is a type encoding ("d", "Q"); `value` points at a value of that type.
    void decodeValueOfObjCType(const char* type, void* value);
    void decodeDouble(double& value) { decodeValueOfObjCType("d", &value); }
    void decodeUInt64(uint64_t& value) { decodeValueOfObjCType("Q", &value); }

    size_t offset() const { return offset_; }

    // The writing half of a coder does nothing here.
    void encodeValueOfObjCType(const char*, const void*) { }
    unsigned versionForClassName(const char*) const { return 0; }

protected:
    ~KXUnarchiver() override;

private:
    plat::Data data_;
    size_t offset_ = 0;
};
