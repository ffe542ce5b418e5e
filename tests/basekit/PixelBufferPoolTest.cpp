/*
 * Checks how pixel buffers are pooled and how their attachments behave. A pool is made from an
 * attribute dictionary that fixes size, format and starting attachments; it gives out buffers,
 * takes each back when its last reference goes, and offers it again with old pixels but fresh
 * attachments. Further tests cover which attributes are refused, how a pool compares itself with
 * other attributes, and which attachments pass from one buffer to another. Buffer identity is
 * checked by address, so the point at which each reference is dropped matters.
 */
#include "basekit/graphics/CGEBitmapContext.h"
#include "basekit/graphics/CVEPixelBufferPool.h"
#include "basekit/graphics/CVEPixelFormat.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>

namespace {

constexpr uint32_t kBGRA = CVEFourCharCode("BGRA");

// Width and height are taken as values, not integers, so that a test can pass text, NaN or
// fractions. One attachment is given in each of the two modes, which lets the tests see that the
// pool keeps them apart.
plat::Dictionary bufferAttributes(plat::Value width, plat::Value height, uint32_t format = kBGRA)
{
    return plat::Dictionary {
        { kCVEPixelBufferPixelFormatTypeKey, plat::Value(format) },
        { kCVEPixelBufferWidthKey, std::move(width) },
        { kCVEPixelBufferHeightKey, std::move(height) },
        { kCVEPixelBufferCGBitmapContextCompatibilityKey, true },
        { kCVEBufferNonPropagatedAttachmentsKey, plat::Dictionary { { kCVEPixelBufferAlphaInfoKey, 1 } } },
        { kCVEBufferPropagatedAttachmentsKey, plat::Dictionary { { kCVEImageBufferOpaquenessKey, true } } },
    };
}

} // namespace

TEST(PixelBufferPool, ABufferHandedBackIsReusedWithItsPixelsButOnlyThePoolsAttachments)
{
    plat::Dictionary attributes = bufferAttributes(8, 4);
    auto pool = CVEPixelBufferPool::create(nullptr, &attributes);
    ASSERT_TRUE(pool);
    EXPECT_EQ(pool->width(), 8u);
    EXPECT_EQ(pool->height(), 4u);
    EXPECT_EQ(pool->pixelFormatType(), kBGRA);

    plat::Ref<CVEPixelBuffer> first = pool->createPixelBuffer();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->width(), 8u);
    EXPECT_EQ(first->height(), 4u);
    EXPECT_EQ(first->attachment(kCVEPixelBufferAlphaInfoKey).asInt(), 1);
    // Starts as the opposite of the expected mode, so the check below passes only if the call
    // really wrote it.
    CVEAttachmentMode mode = CVEAttachmentMode::ShouldNotPropagate;
    EXPECT_TRUE(first->attachment(kCVEImageBufferOpaquenessKey, &mode).asBool());
    EXPECT_EQ(mode, CVEAttachmentMode::ShouldPropagate);

    ASSERT_TRUE(first->lockBaseAddress(0));
    std::memset(first->baseAddress(), 0x5a, first->dataSize());
    first->unlockBaseAddress(0);
    // Soils the buffer in two ways, with a key the pool never set and a new value for one it did.
    // On reuse the first must be gone and the second back at 1.
    first->setAttachment(kCVEImageBufferChangedRegionKey, plat::Data("changed"));
    first->setAttachment(kCVEPixelBufferAlphaInfoKey, -1);
    // A plain address holds no reference, so it does not keep the buffer from going back to the
    // pool.
    const CVEPixelBuffer* address = first.get();

    // A second buffer while the first is in use is another buffer.
    plat::Ref<CVEPixelBuffer> second = pool->createPixelBuffer();
    ASSERT_TRUE(second);
    EXPECT_NE(second.get(), address);

    // This was the only reference; dropping it is what hands the buffer back, with no explicit
    // call.
    first = nullptr;
    EXPECT_EQ(pool->idleBufferCount(), 1u);
    plat::Ref<CVEPixelBuffer> again = pool->createPixelBuffer();
    ASSERT_EQ(again.get(), address);
    // The last byte still holds the 0x5a written earlier, so whoever takes a buffer must not
    // expect blank pixels.
    EXPECT_EQ(static_cast<const uint8_t*>(again->baseAddress())[again->dataSize() - 1], 0x5a); // not cleared
    EXPECT_TRUE(again->attachment(kCVEImageBufferChangedRegionKey).isNull());
    EXPECT_EQ(again->attachment(kCVEPixelBufferAlphaInfoKey).asInt(), 1);
    EXPECT_TRUE(again->attachment(kCVEImageBufferOpaquenessKey).asBool());

    // The pool keeps only a few idle buffers.
    std::vector<plat::Ref<CVEPixelBuffer>> many;
    // All of these are in use at once, so the pool cannot serve them from one another. When they
    // are released together, three more come back than may be kept idle, and the surplus is
    // dropped.
    for (size_t i = 0; i < CVEPixelBufferPool::kMaximumIdle + 3; ++i) many.push_back(pool->createPixelBuffer());
    many.clear();
    EXPECT_EQ(pool->idleBufferCount(), CVEPixelBufferPool::kMaximumIdle);
    pool->flush();
    EXPECT_EQ(pool->idleBufferCount(), 0u);

    // A buffer outlives its pool and is freed by its last user.
    pool = nullptr;
    ASSERT_TRUE(again->lockBaseAddress(0));
    static_cast<uint8_t*>(again->baseAddress())[0] = 1;
    again->unlockBaseAddress(0);
    again = nullptr;
    second = nullptr;
}

TEST(PixelBufferPool, AttributesThatMakeNoBufferMakeNoPool)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        plat::Value width, height;
        uint32_t format;
    };
    // Every row has one reason to be refused, apart from "huge", where both sides are too large. A
    // fraction such as 2.5 is not rounded, and the text "4" is not read as a number.
    const Case cases[] = {
        { "zero width", 0, 4, kBGRA },
        { "negative height", 4, -1, kBGRA },
        { "NaN width", nan, 4, kBGRA },
        { "fractional width", 2.5, 4, kBGRA },
        { "over the largest side", CVEPixelBufferPool::kMaximumDimension + 1, 4, kBGRA },
        { "huge", 1e300, 1e300, kBGRA },
        { "text", "4", 4, kBGRA },
        { "unknown format", 4, 4, CVEFourCharCode("zzzz") },
        { "planar format", 4, 4, CVEPixelFormatType420YpCbCr8Planar },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        plat::Dictionary attributes = bufferAttributes(c.width, c.height, c.format);
        EXPECT_FALSE(CVEPixelBufferPool::create(nullptr, &attributes));
    }
    EXPECT_FALSE(CVEPixelBufferPool::create(nullptr, nullptr));
    // The limit itself is allowed, and one more is refused above. A height of 1 keeps the buffer
    // small.
    plat::Dictionary largest = bufferAttributes(CVEPixelBufferPool::kMaximumDimension, 1);
    EXPECT_TRUE(CVEPixelBufferPool::create(nullptr, &largest));
}

TEST(PixelBufferPool, APoolTellsWhetherOtherAttributesMakeTheSameBuffers)
{
    plat::Dictionary attributes = bufferAttributes(8, 4);
    plat::Dictionary pool { { "anything", 3 } };
    auto made = CVEPixelBufferPool::create(&pool, &attributes);
    ASSERT_TRUE(made);
    // The pool's own attributes are kept as given, even a key like "anything", and apart from
    // those that describe the buffers.
    EXPECT_EQ(made->attributes(), pool);
    EXPECT_EQ(made->pixelBufferAttributes(), attributes);
    // Numbers compare by value, so 8.0 matches 8 although one is floating point and the other an
    // integer.
    EXPECT_TRUE(made->hasPixelBufferAttributes(bufferAttributes(8.0, 4)));
    EXPECT_FALSE(made->hasPixelBufferAttributes(bufferAttributes(9, 4)));
    EXPECT_FALSE(made->hasPixelBufferAttributes(bufferAttributes(8, 5)));
    EXPECT_FALSE(made->hasPixelBufferAttributes(bufferAttributes(8, 4, CVEFourCharCode("ARGB"))));
    EXPECT_FALSE(made->hasPixelBufferAttributes({}));

    // Buffers of two pools never mix.
    plat::Dictionary other = bufferAttributes(9, 4);
    auto second = CVEPixelBufferPool::create(nullptr, &other);
    ASSERT_TRUE(second);
    // The reference ends with this statement and only the address is kept. The buffer lies idle in
    // its pool, still allocated, so a new buffer cannot happen to get the same address.
    const CVEPixelBuffer* fromFirst = made->createPixelBuffer().get();
    EXPECT_EQ(second->createPixelBuffer()->width(), 9u);
    EXPECT_NE(second->createPixelBuffer().get(), fromFirst);
}

TEST(PixelBufferAttachments, OnlyPropagatedAttachmentsTravelToAnotherBuffer)
{
    auto source = CVEPixelBuffer::create(4, 4, kBGRA);
    auto destination = CVEPixelBuffer::create(4, 4, kBGRA);
    ASSERT_TRUE(source && destination);
    auto space = plat::ColorSpace::deviceGray();
    // Both keys marked for propagation are expected to travel; the two set after them without a
    // mode must stay behind.
    source->setAttachment(kCVEImageBufferCGColorSpaceKey, plat::Value(space), CVEAttachmentMode::ShouldPropagate);
    source->setAttachment(kCVEImageBufferOpaquenessKey, true, CVEAttachmentMode::ShouldPropagate);
    source->setAttachment(kCVEImageBufferChangedRegionKey, plat::Data("rects"));
    source->setAttachment("KXPixelBufferCGImage", plat::Value(space));
    // A clash on purpose: propagation has to replace both this value and its mode.
    destination->setAttachment(kCVEImageBufferOpaquenessKey, false);
    destination->setAttachment(kCVEPixelBufferAlphaInfoKey, 1);

    source->propagateAttachments(destination.get());
    CVEAttachmentMode mode = CVEAttachmentMode::ShouldNotPropagate;
    EXPECT_TRUE(destination->attachment(kCVEImageBufferOpaquenessKey, &mode).asBool());
    EXPECT_EQ(mode, CVEAttachmentMode::ShouldPropagate);
    EXPECT_EQ(destination->colorSpace(), space.get()); // the attached space is the buffer's space
    EXPECT_TRUE(destination->attachment(kCVEImageBufferChangedRegionKey).isNull());
    EXPECT_TRUE(destination->attachment("KXPixelBufferCGImage").isNull());
    // The destination's own attachment survives, since propagation adds and replaces but does not
    // clear.
    EXPECT_EQ(destination->attachment(kCVEPixelBufferAlphaInfoKey).asInt(), 1);
    // The two are the colour space and the opaqueness.
    EXPECT_EQ(destination->attachments(CVEAttachmentMode::ShouldPropagate).size(), 2u);

    // Setting a key again changes its mode; a space set on the buffer wins over the attachment.
    destination->setAttachment(kCVEImageBufferOpaquenessKey, true);
    EXPECT_TRUE(destination->attachment(kCVEImageBufferOpaquenessKey, &mode).asBool());
    EXPECT_EQ(mode, CVEAttachmentMode::ShouldNotPropagate);
    destination->setColorSpace(plat::ColorSpace::deviceRGB());
    EXPECT_NE(destination->colorSpace(), space.get());
    destination->removeAllAttachments();
    EXPECT_TRUE(destination->attachments(CVEAttachmentMode::ShouldPropagate).empty());
    EXPECT_TRUE(destination->attachments(CVEAttachmentMode::ShouldNotPropagate).empty());
    // Source and destination are the same object here, so its attachments are read and written in
    // one call; both must still be there.
    source->propagateAttachments(source.get()); // onto itself: nothing changes
    EXPECT_EQ(source->attachments(CVEAttachmentMode::ShouldPropagate).size(), 2u);
}
