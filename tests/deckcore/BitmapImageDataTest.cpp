// Bitmap image data: the alpha information its format bits give, and copies that are values.
#include "deckcore/pictures/KXBitmapImageData.h"

#include <gtest/gtest.h>

namespace {

// Builds the description the tests share. The numbers agree with each other and with the eight
// bytes passed beside them: 2 pixels of 4 samples at 8 bits make 32 bits per pixel and 8 bytes per
// row, in one row. The copy test reads these fields back, so a value changed here must change
// there too.
KXBitmapImageData::Description rgba(int32_t format, bool hasAlpha = true)
{
    KXBitmapImageData::Description d;
    d.width = 2, d.height = 1, d.bitsPerSample = 8, d.samplesPerPixel = 4, d.hasAlpha = hasAlpha;
    d.colorSpaceSignature = 0x52474220; // 'RGB '
    d.bitmapFormat = format, d.bytesPerRow = 8, d.bitsPerPixel = 32, d.isFlippedVertically = true;
    return d;
}

TEST(BitmapImageData, BitmapInfoFollowsTheFormatBitsOnly)
{
    using D = KXBitmapImageData;
    // Without floating point the info starts at 1, AlphaFirst adds 1 and AlphaNonpremultiplied
    // adds 2, so both together give 4. FloatingPointSamples overrides them and gives 0.
    const struct {
        int32_t format;
        bool hasAlpha;
        uint32_t info;
    } cases[] = {
        { 0, false, 1 }, // alpha last, premultiplied, whatever hasAlpha says
        { 0, true, 1 },
        { D::AlphaNonpremultiplied, true, 3 },
        { D::AlphaFirst, true, 2 },
        { D::AlphaFirst | D::AlphaNonpremultiplied, true, 4 },
        { D::FloatingPointSamples, true, 0 },
        { D::FloatingPointSamples | D::AlphaFirst | D::AlphaNonpremultiplied, true, 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(D::initWithData(plat::Data("12345678"), rgba(c.format, c.hasAlpha))->bitmapInfo(), c.info)
            << "format " << c.format;
}

TEST(BitmapImageData, CopiesAreValues)
{
    const plat::Data bytes("\x01\x02\x03\x04\x05\x06\x07\x08");
    auto fixed = KXBitmapImageData::initWithData(bytes, rgba(KXBitmapImageData::AlphaFirst));
    EXPECT_FALSE(fixed->isMutable());
    EXPECT_EQ(fixed->mutableData(), nullptr);
    // Compares addresses, not contents: the instance shares the caller's buffer.
    EXPECT_EQ(fixed->data().data(), bytes.bytes()) << "the data is kept, not copied";
    EXPECT_EQ(fixed->copy().get(), fixed.get()) << "an immutable copy is the instance";
    EXPECT_EQ(fixed->copyObject().get(), fixed.get());

    // Three generations follow: a mutable copy, an immutable copy of that, and a mutable copy
    // again.
    auto changing = fixed->mutableCopy();
    ASSERT_TRUE(changing->isMutable());
    ASSERT_NE(changing->mutableData(), nullptr);
    EXPECT_NE(changing->data().data(), bytes.bytes());
    (*changing->mutableData())[0] = 0xAA;
    EXPECT_EQ(fixed->data()[0], 0x01) << "the mutable copy has bytes of its own";
    EXPECT_EQ(changing->data()[0], 0xAA) << "data() shows the mutable bytes";

    // Taken between the two writes, so it must hold the first (0xAA at index 0) and not the second
    // (still 0x02 at index 1).
    auto snapshot = changing->copy();
    EXPECT_NE(snapshot.get(), changing.get());
    EXPECT_FALSE(snapshot->isMutable());
    (*changing->mutableData())[1] = 0xBB;
    EXPECT_EQ(snapshot->data()[0], 0xAA);
    EXPECT_EQ(snapshot->data()[1], 0x02) << "the copy does not follow later changes";

    auto again = plat::staticCast<KXBitmapImageData>(snapshot->mutableCopyObject());
    EXPECT_TRUE(again->isMutable());
    EXPECT_NE(again.get(), snapshot.get());
    // The description must survive each kind of copy, not just the bytes. Only the vertical flip
    // was set, so a mix-up of the two flips would show.
    for (const auto* copy : { snapshot.get(), again.get(), changing.get() }) {
        EXPECT_EQ(copy->width(), 2u);
        EXPECT_EQ(copy->height(), 1u);
        EXPECT_EQ(copy->bitsPerSample(), 8u);
        EXPECT_EQ(copy->samplesPerPixel(), 4u);
        EXPECT_TRUE(copy->hasAlpha());
        EXPECT_EQ(copy->colorSpaceSignature(), 0x52474220u);
        EXPECT_EQ(copy->bitmapFormat(), KXBitmapImageData::AlphaFirst);
        EXPECT_EQ(copy->bytesPerRow(), 8u);
        EXPECT_EQ(copy->bitsPerPixel(), 32u);
        EXPECT_FALSE(copy->isFlippedHorizontally());
        EXPECT_TRUE(copy->isFlippedVertically());
        EXPECT_EQ(copy->bitmapInfo(), 2u);
    }
}

} // namespace
