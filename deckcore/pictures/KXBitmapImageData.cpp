/*
 * Keeps the bytes of a bitmap in one of two stores, chosen when the instance is made, and hands
 * its description on unchanged to copies. Reading goes through data(), which picks the store by
 * the mutable flag.
 */
#include "deckcore/pictures/KXBitmapImageData.h"

QUOR_DEFINE_CLASS(KXBitmapImageData, "KXBitmapImageData")

plat::Ref<KXBitmapImageData> KXBitmapImageData::initWithData(plat::Data data, const Description& description)
{
    auto made = plat::make<KXBitmapImageData>();
    made->data_ = std::move(data);
    made->description_ = description;
    return made;
}

plat::Ref<KXBitmapImageData> KXBitmapImageData::initWithMutableData(
    std::vector<uint8_t> bytes, const Description& description)
{
    auto made = plat::make<KXBitmapImageData>();
    made->mutableData_ = std::move(bytes);
    made->isMutable_ = true;
    made->description_ = description;
    return made;
}

std::span<const uint8_t> KXBitmapImageData::data() const
{
    // Only the store that matches the flag is ever filled; the other would give an empty view.
    if (isMutable_) return { mutableData_.data(), mutableData_.size() };
    return data_.span();
}

uint32_t KXBitmapImageData::bitmapInfo() const
{
    const int32_t format = description_.bitmapFormat;
    // Tested first because it overrides the alpha bits: format 5, floating point with alpha first,
    // gives 0 and not 2.
    if (format & FloatingPointSamples) return BitmapInfoNone;
    const bool first = format & AlphaFirst, straight = format & AlphaNonpremultiplied;
    if (first) return straight ? BitmapInfoFirst : BitmapInfoPremultipliedFirst;
    return straight ? BitmapInfoLast : BitmapInfoPremultipliedLast;
}

plat::Ref<KXBitmapImageData> KXBitmapImageData::copy() const
{
    // The cast only lets the same instance be returned from a const method; its bytes stay
    // protected, as mutableData() is null for it.
    if (!isMutable_) return plat::Ref<KXBitmapImageData>(const_cast<KXBitmapImageData*>(this));
    return initWithData(plat::Data(mutableData_.data(), mutableData_.size()), description_);
}

plat::Ref<KXBitmapImageData> KXBitmapImageData::mutableCopy() const
{
    std::span<const uint8_t> bytes = data();
    return initWithMutableData(std::vector<uint8_t>(bytes.begin(), bytes.end()), description_);
}
