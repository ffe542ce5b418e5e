/*
 * Boxes a pixel-format pair as an immutable object compared by its contents, with one function to
 * make the box and one to read it back.
 */
#include "basekit/foundation/NSEPixelFormatValue.h"

#include "platform/runtime/AutoreleasePool.h"
#include "platform/runtime/Format.h"

QUOR_DEFINE_CLASS(NSEPixelFormatValue, "NSEPixelFormatValue")

bool NSEPixelFormatValue::isEqual(const plat::Object* other) const
{
    // An object of another class casts to null and so compares unequal.
    const auto* value = plat::objectCast<NSEPixelFormatValue>(other);
    return value && value->pixelFormat_ == pixelFormat_;
}

plat::Ref<plat::Object> NSEPixelFormatValue::copyObject() const
{
    // Immutable: a copy is the same object.
    return plat::Ref<plat::Object>(const_cast<NSEPixelFormatValue*>(this));
}

std::string NSEPixelFormatValue::description() const
{
    return plat::format("{%u, %d}", { pixelFormat_.pixelFormatType, pixelFormat_.alphaInfo });
}

NSEPixelFormatValue* NSEValueWithPixelFormat(NSEPixelFormat pixelFormat)
{
    return plat::autoreleased(plat::make<NSEPixelFormatValue>(pixelFormat));
}

NSEPixelFormat NSEPixelFormatValueOf(const plat::Object* value)
{
    NSEPixelFormat pixelFormat {}; // zero-filled first
    // Any other object leaves the zeros in place, so callers cannot tell it from a boxed {0, 0}.
    if (const auto* boxed = plat::objectCast<NSEPixelFormatValue>(value)) pixelFormat = boxed->pixelFormat();
    return pixelFormat;
}
