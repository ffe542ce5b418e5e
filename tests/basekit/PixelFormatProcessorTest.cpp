// The pixel-format processor's choice of conversions for its consumers' wishes, and the
// multiformat sets it hands out. The conversions themselves (drawn with OpenGL) are in the gl tests.
#include "basekit/capture/QTEPixelFormatProcessor.h"
#include "basekit/graphics/CVEPixelFormat.h"
#include "basekit/views/NSEPixelBufferLink.h"
#include "platform/runtime/Exception.h"

#include <gtest/gtest.h>

namespace {

constexpr uint32_t kPixelFormatProcessorBGRA = CVEPixelFormatType32BGRA;
constexpr uint32_t kARGB = CVEPixelFormatType32ARGB;
constexpr uint32_t kRGBA = CVEPixelFormatType32RGBA;
constexpr uint32_t k2vuy = CVEPixelFormatType422YpCbCr8;

// Widened to a signed 64-bit integer, which holds every 32-bit code without turning it negative.
plat::Value type(uint32_t t) { return plat::Value(int64_t(t)); }
// Names a type together with its alpha information: 1 for premultiplied, 0 for straight, -1 for
// none. A bare type, as made above, leaves the alpha open.
plat::Value pair(uint32_t t, int32_t alpha) { return plat::Value(NSEValueWithPixelFormat({ t, alpha })); }
// The order of the list carries no preference that outweighs sharing: a later entry is chosen if
// it saves a conversion.
plat::Dictionary wants(plat::Array types)
{
    return { { QTESampleConsumerOptionsPixelFormatTypesKey, plat::Value(std::move(types)) } };
}

plat::Ref<QTESampleConsumersOptions> optionsOf(std::vector<plat::Dictionary> consumers)
{
    return plat::make<QTESampleConsumersOptions>(std::move(consumers));
}

} // namespace

// Each row gives a source format and the consumers' wishes, and expects the list of conversions to
// make. An empty list means the source already serves everyone.
TEST(PixelFormatProcessor, ChoosesTheFewestConversionsThatServeEveryConsumer)
{
    using Map = QTEPixelFormatConversionMap;
    // One bit per kind of alpha, so that a destination type can carry several kinds in one number.
    // Asking for alpha -1 yields None, 1 yields Premultiplied, and a bare type that needs
    // converting yields Straight.
    enum : uint32_t { None = 1, Straight = 2, Premultiplied = 4 };
    struct Case {
        const char* what;
        NSEPixelFormat source;
        std::vector<plat::Dictionary> consumers;
        Map expected;
    };
    // In the first row RGBA is the one type both consumers accept, so ARGB is not made although it
    // stands first in a list. In the second, a bare 'BGRA' accepts any alpha, so the premultiplied
    // version asked for by the other consumer serves both.
    const Case cases[] = {
        { "[A, B] and [B]: one conversion, to B", { kPixelFormatProcessorBGRA, 1 },
            { wants({ type(kARGB), type(kRGBA) }), wants({ type(kRGBA) }) }, { { kRGBA, Straight } } },
        { "'BGRA' and ('BGRA', 1): one, premultiplied", { kARGB, 1 },
            { wants({ type(kPixelFormatProcessorBGRA) }), wants({ pair(kPixelFormatProcessorBGRA, 1) }) },
            { { kPixelFormatProcessorBGRA, Premultiplied } } },
        { "the source's own type: none", { kPixelFormatProcessorBGRA, 1 },
            { wants({ type(kARGB), type(kPixelFormatProcessorBGRA) }) }, {} },
        { "no alpha is met by a straight source", { kPixelFormatProcessorBGRA, 0 },
            { wants({ pair(kPixelFormatProcessorBGRA, -1) }) }, {} },
        { "a type OpenGL cannot take is never converted", { k2vuy, 0 }, { wants({ type(kPixelFormatProcessorBGRA) }) },
            {} },
        { "a destination OpenGL cannot take is never made", { kPixelFormatProcessorBGRA, 1 },
            { wants({ type(k2vuy) }) }, {} },
        { "a single value counts as a list of one", { kPixelFormatProcessorBGRA, 1 },
            { { { QTESampleConsumerOptionsPixelFormatTypesKey, pair(kRGBA, -1) } } }, { { kRGBA, None } } },
        { "compatibility a source already meets: none", { kPixelFormatProcessorBGRA, 1 },
            { { { QTESampleConsumerOptionsOpenGLCompatibilityKey, true },
                { QTESampleConsumerOptionsCGImageCompatibilityKey, true },
                { QTESampleConsumerOptionsCGBitmapContextCompatibilityKey, true } } },
            {} },
        { "a bitmap context over straight alpha: 'BGRA' premultiplied", { kRGBA, 0 },
            { { { QTESampleConsumerOptionsCGBitmapContextCompatibilityKey, true } } },
            { { kPixelFormatProcessorBGRA, Premultiplied } } },
        // Two consumers want A, one wants B: A serves two, and B must still be made for the third.
        { "every consumer is served", { kPixelFormatProcessorBGRA, 1 },
            { wants({ type(kARGB) }), wants({ type(kRGBA) }), wants({ type(kARGB) }) },
            { { kARGB, Straight }, { kRGBA, Straight } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh processor for each row, so no options or cached choices carry over from the one
        // before.
        auto processor = plat::make<QTEPixelFormatProcessor>();
        processor->setConsumersOptions(optionsOf(c.consumers).get());
        const Map* map = processor->destinationPixelFormatsForSourcePixelFormat(c.source);
        // Null and an empty map differ: null means no choice could be made for this source, an
        // empty map that nothing needs converting. The rows expecting {} must therefore still get
        // a map.
        ASSERT_TRUE(map);
        EXPECT_EQ(*map, c.expected);
    }
}

TEST(PixelFormatProcessor, NewOptionsEmptyTheCachedChoicesAndEqualOnesKeepThem)
{
    auto processor = plat::make<QTEPixelFormatProcessor>();
    // The result tells whether the options changed: true for the first ones, false below for equal
    // ones.
    EXPECT_TRUE(processor->setConsumersOptions(optionsOf({ wants({ type(kRGBA) }) }).get()));
    const QTEPixelFormatConversionMap* first
        = processor->destinationPixelFormatsForSourcePixelFormat({ kPixelFormatProcessorBGRA, 1 });
    // The pointer is borrowed from the processor's cache. It must not be followed after the
    // options change, which is why its contents are checked now.
    ASSERT_TRUE(first);
    ASSERT_EQ(first->size(), 1u);
    EXPECT_EQ(first->front().first, kRGBA);

    // A separate object with equal contents, so the comparison goes by value and not by identity.
    EXPECT_FALSE(processor->setConsumersOptions(optionsOf({ wants({ type(kRGBA) }) }).get()));
    // The same address, not merely an equal map, shows that the cached entry was kept.
    EXPECT_EQ(processor->destinationPixelFormatsForSourcePixelFormat({ kPixelFormatProcessorBGRA, 1 }), first);

    EXPECT_TRUE(processor->setConsumersOptions(optionsOf({ wants({ type(kARGB) }) }).get()));
    const QTEPixelFormatConversionMap* second
        = processor->destinationPixelFormatsForSourcePixelFormat({ kPixelFormatProcessorBGRA, 1 });
    ASSERT_TRUE(second);
    ASSERT_EQ(second->size(), 1u);
    EXPECT_EQ(second->front().first, kARGB);
    // A frame of an alpha information outside -1, 0, 1 is left as it is.
    EXPECT_EQ(processor->destinationPixelFormatsForSourcePixelFormat({ kPixelFormatProcessorBGRA, 7 }), nullptr);
}

TEST(PixelFormatProcessor, WithoutOptionsTheFrameGoesOnAndOnlyPixelBuffersAreTaken)
{
    // Stands in for the next stage and keeps the last sample it was given.
    struct Catch final : QTESampleProcessorDestination {
        void sampleProcessorDidOutputSample(
            QTESampleProcessor*, plat::Object* sample, plat::CaptureSample*, plat::CaptureConnection*) override
        {
            received = sample;
        }
        // An owning reference, so the sample stays alive after the call that delivered it.
        plat::Ref<plat::Object> received;
    } destination;
    auto processor = plat::make<QTEPixelFormatProcessor>();
    auto frame = CVEPixelBuffer::create(4, 2, kPixelFormatProcessorBGRA);
    // With no options nobody asks for another format, so the very same frame comes out, not a
    // copy.
    processor->processSample(frame.get(), nullptr, nullptr, &destination, nullptr);
    EXPECT_EQ(destination.received.get(), frame.get());
    // The source's own type asked for: the frame itself, no conversion.
    processor->processSample(
        frame.get(), nullptr, nullptr, &destination, optionsOf({ wants({ type(kPixelFormatProcessorBGRA) }) }).get());
    EXPECT_EQ(destination.received.get(), frame.get());
    try {
        // Another processor serves as the sample because it is a plat::Object, as the parameter
        // requires, but no pixel buffer.
        processor->processSample(plat::make<QTEPixelFormatProcessor>().get(), nullptr, nullptr, &destination, nullptr);
        // Reached only when nothing was thrown; without it a missing exception would pass
        // unnoticed.
        ADD_FAILURE() << "no exception";
    } catch (const plat::Exception& e) {
        EXPECT_EQ(e.reason(), "Input samples should be of type CVPixelBufferRef.");
    }
}

// Follows one set from its first member to its last lookup. A pair of type and alpha is the key,
// so two buffers of the same type can live side by side if their alpha differs.
TEST(MultiformatPixelBufferSet, HoldsOneMemberPerPairAndTurnsLinksIntoBuffers)
{
    auto source = CVEPixelBuffer::create(4, 2, kPixelFormatProcessorBGRA);
    // Alpha 0 marks the buffer as straight, matching the pair the set is created with below.
    source->setAttachment(kCVEPixelBufferAlphaInfoKey, 0);
    auto set = QTEMultiformatPixelBufferSet::create({ kPixelFormatProcessorBGRA, 0 });
    EXPECT_TRUE(set->addPixelBuffer(source.get()));
    // Refused as a duplicate: a buffer without an alpha attachment counts as alpha 0, and that
    // pair is already taken.
    EXPECT_FALSE(set->addPixelBuffer(
        CVEPixelBuffer::create(4, 2, kPixelFormatProcessorBGRA).get())); // also straight: no attachment

    auto converted = CVEPixelBuffer::create(4, 2, kPixelFormatProcessorBGRA);
    converted->setAttachment(kCVEPixelBufferAlphaInfoKey, 1);
    // A link counts as a member at once, but its buffer has yet to be fetched, so the set reports
    // that it is not synchronized.
    EXPECT_TRUE(set->addPixelBufferLink(NSEPixelBufferLink::create(converted).get()));
    EXPECT_FALSE(set->isSynchronized());
    EXPECT_EQ(set->pixelFormatCount(), 2u);

    EXPECT_EQ(set->pixelBufferForPixelFormat(set->originalPixelFormat()), source.get());
    EXPECT_TRUE(set->containsPixelBufferForPixelFormat({ kPixelFormatProcessorBGRA, 1 }));
    // The set looks for the exact pair: straight and premultiplied members are both there, yet
    // neither is returned for alpha -1.
    EXPECT_EQ(set->pixelBufferForPixelFormat({ kPixelFormatProcessorBGRA, -1 }), nullptr);
    // Asking for all the buffers resolves the pending link, after which the set is synchronized.
    auto all = set->pixelBuffers();
    EXPECT_EQ(all.size(), 2u);
    EXPECT_TRUE(set->isSynchronized());
    // The link gives back the buffer it was made from, with its identity intact.
    EXPECT_EQ(set->pixelBufferForPixelFormat({ kPixelFormatProcessorBGRA, 1 }), converted.get());
    // Copying returns the same object, so a member added through one reference is seen through the
    // other.
    EXPECT_EQ(set->copyObject().get(), set.get());
    // What a consumer asks of what it got: the set's member, or the frame itself when it serves.
    EXPECT_EQ(QTEPixelBufferForPixelFormat(set.get(), { kPixelFormatProcessorBGRA, 1 }), converted.get());
    // A lone frame is judged more loosely than a set's members: straight alpha is good enough for
    // a wish of -1. A different type, as in the next check, still gives null.
    EXPECT_EQ(QTEPixelBufferForPixelFormat(source.get(), { kPixelFormatProcessorBGRA, -1 }), source.get());
    EXPECT_EQ(QTEPixelBufferForPixelFormat(source.get(), { kRGBA, 0 }), nullptr);
}
