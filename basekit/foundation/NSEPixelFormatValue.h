// NSValue(NSEValue): a pixel-format pair boxed as an object, for collections and dictionaries
// that hold objects (the pixel-format processor keys its conversions by them).
//
//   plat::Object* boxed = NSEValueWithPixelFormat({ 'BGRA', 1 });   // autoreleased
//   NSEPixelFormat pair = NSEPixelFormatValueOf(boxed);
#pragma once

#include "platform/runtime/Class.h"

#include <cstdint>

// An unsigned 32-bit pixel-format type and a signed 32-bit qualifier (type encoding "{?=Ii}").
struct NSEPixelFormat {
    uint32_t pixelFormatType = 0;
    int32_t alphaInfo = 0;
    friend bool operator==(const NSEPixelFormat&, const NSEPixelFormat&) = default;
};

class NSEPixelFormatValue : public plat::Object {
    QUOR_OBJECT(NSEPixelFormatValue, plat::Object)
public:
    explicit NSEPixelFormatValue(NSEPixelFormat pixelFormat)
        : pixelFormat_(pixelFormat)
    {
    }
    NSEPixelFormat pixelFormat() const { return pixelFormat_; }
    // The type encoding of the boxed value.
    static constexpr const char* objCType() { return "{?=Ii}"; }

    bool isEqual(const plat::Object* other) const override;
    size_t hash() const override
    {
        return (size_t(pixelFormat_.pixelFormatType) << 8) ^ uint32_t(pixelFormat_.alphaInfo);
    }
    plat::Ref<plat::Object> copyObject() const override;
    std::string description() const override;

protected:
    ~NSEPixelFormatValue() override = default;

private:
    const NSEPixelFormat pixelFormat_;
};

// NSE_valueWithPixelFormat: (class side): the pair boxed, autoreleased.
NSEPixelFormatValue* NSEValueWithPixelFormat(NSEPixelFormat pixelFormat);
// NSE_pixelFormatValue: the pair read back; zeros for anything that is not a boxed pair.
NSEPixelFormat NSEPixelFormatValueOf(const plat::Object* value);
