// The pixel-format processor converting frames with OpenGL: the set it hands on holds the source
// frame and the conversion, whose pixels are the source's with the destination's alpha, rows in
// the source's order.
#include "basekit/capture/QTEPixelFormatProcessor.h"
#include "basekit/graphics/CVEPixelFormat.h"

#include <cstring>
#include <gtest/gtest.h>

namespace {

// Keeps a reference to the latest sample, so it outlives the callback, and counts the calls. A
// second sample replaces the first, so a test that needs both must hold the earlier one itself.
struct Catch final : QTESampleProcessorDestination {
    void sampleProcessorDidOutputSample(
        QTESampleProcessor*, plat::Object* sample, plat::CaptureSample*, plat::CaptureConnection*) override
    {
        received = sample;
        ++count;
    }
    plat::Ref<plat::Object> received;
    int count = 0;
};

} // namespace

TEST(PixelFormatConversion, AStraightFrameBecomesPremultipliedWithItsRowsInOrder)
{
    // 2 × 2 'BGRA', straight alpha: the first row opaque blue and red, the second half-covered.
    auto source = CVEPixelBuffer::create(2, 2, CVEPixelFormatType32BGRA);
    ASSERT_TRUE(source);
    // 0 marks the alpha as straight. The processor has to see this to know that the premultiplied
    // pixels asked for below need a conversion.
    source->setAttachment(kCVEPixelBufferAlphaInfoKey, 0);
    ASSERT_TRUE(source->lockBaseAddress(0));
    const uint8_t rows[2][8] = { { 255, 0, 0, 255, 0, 0, 255, 255 }, { 200, 100, 50, 128, 0, 0, 0, 0 } };
    for (int y = 0; y < 2; ++y)
        std::memcpy(static_cast<uint8_t*>(source->baseAddress()) + size_t(y) * source->bytesPerRow(), rows[y], 8);
    source->unlockBaseAddress(0);

    // One consumer that accepts nothing but 'BGRA' with alpha info 1, so the source frame alone
    // cannot satisfy it.
    plat::Dictionary wantsPremultiplied {
        { QTESampleConsumerOptionsPixelFormatTypesKey,
            plat::Value(NSEValueWithPixelFormat({ CVEPixelFormatType32BGRA, 1 })) },
    };
    auto options = plat::make<QTESampleConsumersOptions>(std::vector<plat::Dictionary> { wantsPremultiplied });
    auto processor = plat::make<QTEPixelFormatProcessor>();
    Catch destination;
    processor->processSample(source.get(), nullptr, nullptr, &destination, options.get());
    // Output arrives before `processSample` returns, so the count can be checked without waiting.
    ASSERT_EQ(destination.count, 1);
    auto* set = plat::objectCast<QTEMultiformatPixelBufferSet>(destination.received.get());
    ASSERT_TRUE(set) << "no conversion was made";
    EXPECT_EQ(set->pixelFormatCount(), 2u);
    // The set hands back the source object itself, not a copy. The lookup below it is exact: an
    // alpha info that no member has gives null, not a near match.
    EXPECT_EQ(set->pixelBufferForPixelFormat({ CVEPixelFormatType32BGRA, 0 }), source.get());
    EXPECT_EQ(set->pixelBufferForPixelFormat({ CVEPixelFormatType32BGRA, -1 }), nullptr);

    CVEPixelBuffer* converted = set->pixelBufferForPixelFormat({ CVEPixelFormatType32BGRA, 1 });
    ASSERT_TRUE(converted);
    EXPECT_EQ(converted->width(), 2u);
    EXPECT_EQ(converted->height(), 2u);
    ASSERT_TRUE(converted->lockBaseAddress(CVEPixelBuffer::LockReadOnly));
    // Colours are scaled by alpha over 255: 200 * 128 / 255 is about 100, 100 gives 50 and 50
    // gives 25. Opaque pixels stay as they are.
    const uint8_t expected[2][8] = { { 255, 0, 0, 255, 0, 0, 255, 255 }, { 100, 50, 25, 128, 0, 0, 0, 0 } };
    for (int y = 0; y < 2; ++y) {
        const uint8_t* row
            = static_cast<const uint8_t*>(converted->baseAddress()) + size_t(y) * converted->bytesPerRow();
        // One step either way is allowed for rounding in the renderer.
        for (int i = 0; i < 8; ++i) EXPECT_NEAR(row[i], expected[y][i], 1) << "row " << y << " byte " << i;
    }
    converted->unlockBaseAddress(CVEPixelBuffer::LockReadOnly);

    // The next frame converts again through the same drawable.
    plat::Ref<plat::Object> first = destination.received;
    processor->processSample(source.get(), nullptr, nullptr, &destination, options.get());
    auto* again = plat::objectCast<QTEMultiformatPixelBufferSet>(destination.received.get());
    ASSERT_TRUE(again);
    EXPECT_NE(again, set);
    EXPECT_EQ(again->pixelBuffers().size(), 2u);
}
