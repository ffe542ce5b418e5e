/*
 * Exercises contexts that share OpenGL objects through a named category, and the textures they
 * keep for pixel buffers. Contexts able to share form a record, and `inCategory` makes them with
 * one common format so that they normally join the same one. The texture tests bind a patterned
 * buffer and check that a record uploads it once per target, and that the texture goes with its
 * last reference. Current context and share filter are state that outlasts a test, so tests put
 * them back.
 */
#include "basekit/graphics/CVEPixelBuffer.h"
#include "basekit/graphics/CVEPixelFormat.h"
#include "basekit/views/NSEOpenGLContext.h"
#include "basekit/views/NSEOpenGLTexture.h"

#include <atomic>
#include <barrier>
#include <cstring>
#include <epoxy/gl.h>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

using namespace plat;

namespace {

const std::vector<uint32_t> kPlain = { kOpenGLPFAWindow, kOpenGLPFAAccelerated, 0 };
const char* const kCategory = NSEDefaultOpenGLContextShareCategory;

// A null category becomes an absent one, and such a context joins no record.
Ref<NSEOpenGLContext> inCategory(const char* category = kCategory)
{
    return NSEOpenGLContext::contextWithFormatAttributes(
        kPlain, category ? std::optional<std::string>(category) : std::nullopt);
}

// A 32-bit BGRA buffer whose every byte differs from its neighbours'.
Ref<CVEPixelBuffer> patternBuffer(size_t width, size_t height)
{
    // x counts bytes, not pixels, and values wrap at 256: byte 131 of row 16 is 917 + 208 = 1125,
    // stored as 101. Steps of 7 along a row and 13 between rows make a shifted or badly strided
    // upload visible.
    auto buffer = CVEPixelBuffer::create(width, height, CVEPixelFormatType32BGRA);
    if (!buffer) return nullptr;
    buffer->lockBaseAddress(0);
    auto* bytes = static_cast<uint8_t*>(buffer->baseAddress());
    for (size_t y = 0; y < height; ++y) {
        for (size_t x = 0; x < width * 4; ++x)
            bytes[y * buffer->bytesPerRow() + x] = static_cast<uint8_t>(x * 7 + y * 13);
    }
    buffer->unlockBaseAddress(0);
    return buffer;
}

// Leaves out the padding at the end of each row, so the result compares directly with a texture
// read back at pack alignment 1.
std::vector<uint8_t> packedBytes(CVEPixelBuffer& buffer)
{
    std::vector<uint8_t> out;
    buffer.lockBaseAddress(CVEPixelBuffer::LockReadOnly);
    auto* bytes = static_cast<const uint8_t*>(buffer.baseAddress());
    for (size_t y = 0; y < buffer.height(); ++y)
        out.insert(out.end(), bytes + y * buffer.bytesPerRow(), bytes + y * buffer.bytesPerRow() + buffer.width() * 4);
    buffer.unlockBaseAddress(CVEPixelBuffer::LockReadOnly);
    return out;
}

// Clears the filter on every way out of a test, a failed ASSERT included. The filter is static and
// would otherwise go on calling a lambda whose captured locals are gone.
struct ShareFilterReset {
    ~ShareFilterReset() { OpenGLContext::setShareFilter({}); }
};

} // namespace

// Sharing is checked twice over: by what the contexts report and by a texture made in one and read
// in the other.
TEST(SharedContexts, ContextsOfACategoryShareOneRecordAndTheirTextures)
{
    auto a = inCategory();
    auto b = inCategory();
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(a->sharesContext(b.get()));
    EXPECT_TRUE(b->sharesContext(a.get()));
    EXPECT_EQ(a->shareCategory(), std::string(kCategory));

    GLuint texture = 0;
    {
        OpenGLContextScope scope(a.get());
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        // Read as a whole 32-bit value, alpha is the top byte and red the next, so this is opaque
        // red on either byte order.
        const uint32_t red = 0xFFFF0000;
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, &red);
        // Completes the upload before the other context, which has its own command stream, looks
        // at the texture.
        glFinish();
    }
    {
        OpenGLContextScope scope(b.get());
        EXPECT_TRUE(glIsTexture(texture));
        glBindTexture(GL_TEXTURE_2D, texture);
        uint32_t read = 0;
        glGetTexImage(GL_TEXTURE_2D, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, &read);
        EXPECT_EQ(read, 0xFFFF0000u);
        glDeleteTextures(1, &texture);
    }

    // No category, or a plain platform context as share: no record, not even with itself.
    auto alone = inCategory(nullptr);
    ASSERT_TRUE(alone);
    EXPECT_FALSE(alone->sharesContext(alone.get()));
    EXPECT_FALSE(alone->shareCategory());
    // This context comes from the platform class directly and so belongs to no record that the new
    // one could join.
    auto plain = OpenGLContext::create(a->format(), nullptr);
    auto withPlain = NSEOpenGLContext::createWithFormat(a->format(), plain.get());
    ASSERT_TRUE(withPlain);
    EXPECT_FALSE(withPlain->sharesContext(withPlain.get()));
    // A context made with an NSEOpenGLContext as share joins its record.
    auto joined = NSEOpenGLContext::createWithFormat(a->format(), a.get());
    EXPECT_TRUE(joined->sharesContext(b.get()));
}

// With sharing refused, each context has to start a record of its own within the category. The
// filter counts how often sharing is attempted.
TEST(SharedContexts, ARefusedShareStartsASecondRecordAndTheLastReleaseEndsTheCategory)
{
    ShareFilterReset reset;
    std::atomic<int> asked { 0 };
    OpenGLContext::setShareFilter([&](const OpenGLPixelFormat&, const OpenGLContext&) {
        ++asked;
        return false;
    });
    // A name used by no other test here, so the counts depend on these contexts alone.
    const char* category = "SharedContextsTest.refused";
    auto first = inCategory(category);
    auto second = inCategory(category);
    ASSERT_TRUE(first && second);
    // The first context finds nobody to share with and asks nothing; the second tries the first
    // and is refused.
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(first->sharesContext(second.get()));
    EXPECT_EQ(second->shareCategory(), std::string(category));
    // A third context tries one context of each record.
    auto third = inCategory(category);
    // One attempt before, plus one for each of the two records now in the category: 1 + 2 = 3.
    EXPECT_EQ(asked, 3);

    first = nullptr;
    second = nullptr;
    third = nullptr;
    // Counting starts afresh, so any attempt by the next context would mean that an old one is
    // still listed.
    asked = 0;
    auto fresh = inCategory(category);
    ASSERT_TRUE(fresh);
    EXPECT_EQ(asked, 0) << "the category outlived its last context";
}

TEST(SharedContexts, AttributeSequencesTakeTheFirstListThePlatformAccepts)
{
    // Each list ends in 0 and an empty list ends the sequence: here one of six numbers, one of
    // two, then the end. Zero samples in the result show that the first list was passed over for
    // the second.
    const std::vector<uint32_t> views = { 80, 73, 55, 1, 56, 6, 0, 80, 73, 0, 0 };
    auto format = NSEPixelFormatWithAttributesSequence(views);
    ASSERT_TRUE(format);
    EXPECT_EQ(format->valueForAttribute(kOpenGLPFASamples, 0), 0);
    auto four = NSEPixelFormatWithAttributesSequence(std::vector<uint32_t> { 80, 55, 1, 56, 4, 0, 0 });
    ASSERT_TRUE(four);
    EXPECT_EQ(four->valueForAttribute(kOpenGLPFASamples, 0), 4);
    EXPECT_FALSE(NSEPixelFormatWithAttributesSequence(std::vector<uint32_t> { 0 }));
    EXPECT_FALSE(NSEPixelFormatWithAttributesSequence({}));
    EXPECT_FALSE(NSEPixelFormatWithAttributesSequence(std::vector<uint32_t> { 80, 56, 6, 0 })); // no ending list
    EXPECT_FALSE(NSEOpenGLContext::contextWithFormatAttributesSequence(std::vector<uint32_t> { 0 }, kCategory));
    EXPECT_FALSE(NSEOpenGLContext::contextWithFormatAttributes(std::vector<uint32_t> { 9999, 0 }, kCategory));
    // Neither the successful format searches nor the refused contexts may leave a context current.
    EXPECT_EQ(OpenGLContext::currentContext(), nullptr);
}

TEST(SharedContexts, SurfaceOpacityProfileAndFlush)
{
    auto context = inCategory();
    auto other = inCategory();
    ASSERT_TRUE(context && other);
    // A start value that is neither expected answer shows whether `getValues` wrote anything.
    int32_t opacity = -1;
    context->getValues(&opacity, kOpenGLCPSurfaceOpacity);
    EXPECT_EQ(opacity, 1);
    const int32_t zero = 0;
    context->setValues(&zero, kOpenGLCPSurfaceOpacity);
    context->getValues(&opacity, kOpenGLCPSurfaceOpacity);
    EXPECT_EQ(opacity, 0);

    ColorSpace* profile = context->colorSyncProfile();
    ASSERT_TRUE(profile);
    // The second call returns the same object, so the profile is kept until `update` below
    // discards it.
    EXPECT_EQ(context->colorSyncProfile(), profile);
    context->update();
    ASSERT_TRUE(context->colorSyncProfile()); // looked up again

    // A single-buffered context flushes itself, and the current context stays current.
    ASSERT_TRUE(other->makeCurrentContext());
    // The context to flush is not the current one, so it has to put `other` back afterwards.
    context->flush();
    EXPECT_EQ(OpenGLContext::currentContext(), other.get());
    // Other tests expect to find no context current.
    OpenGLContext::clearCurrentContext();
}

TEST(PixelBufferTextures, ABufferBoundInTwoContextsOfARecordUploadsOnce)
{
    auto a = inCategory();
    auto b = inCategory();
    auto buffer = patternBuffer(33, 17);
    ASSERT_TRUE(a && b && buffer);

    // The `true` allows an upload when no texture exists yet; with `false` the call only looks for
    // an existing one.
    auto first = a->bindTextureForPixelBuffer(
        buffer.get(), GL_TEXTURE_RECTANGLE, 0, true, NSEOpenGLTexturePreserveUnpackState);
    ASSERT_TRUE(first);
    auto second = b->bindTextureForPixelBuffer(
        buffer.get(), GL_TEXTURE_RECTANGLE, 0, true, NSEOpenGLTexturePreserveUnpackState);
    EXPECT_EQ(first.get(), second.get());
    EXPECT_TRUE(first->isInContext(b.get()));
    EXPECT_NE(first->name(), 0u);

    OpenGLContextScope scope(b.get());
    // Bindings belong to a context, so this shows that the second call bound the shared texture in
    // `b` itself and did not merely return it.
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_RECTANGLE, &bound);
    EXPECT_EQ(static_cast<GLuint>(bound), first->name());
    std::vector<uint8_t> read(33 * 17 * 4);
    // Rows are 33 * 4 = 132 bytes and must arrive without padding to match `packedBytes`.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_RECTANGLE, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, read.data());
    EXPECT_EQ(read, packedBytes(*buffer));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << "a storage hint or client storage reached Mesa";

    // Another target keeps its own texture beside the first; releasing one leaves the other.
    auto flat = a->bindTextureForPixelBuffer(buffer.get(), GL_TEXTURE_2D, 0, true, NSEOpenGLTextureCopyPixels);
    ASSERT_TRUE(flat);
    EXPECT_NE(flat.get(), first.get());
    EXPECT_NE(flat->name(), first->name());
    // Both references point at the same rectangle texture, so both have to go before it is
    // released. The lookups below then find the flat one and no rectangle one.
    first = nullptr;
    second = nullptr;
    auto again = b->bindTextureForPixelBuffer(buffer.get(), GL_TEXTURE_2D, 0, false, 0);
    EXPECT_EQ(again.get(), flat.get());
    EXPECT_FALSE(b->bindTextureForPixelBuffer(buffer.get(), GL_TEXTURE_RECTANGLE, 0, false, 0));
}

// Without the copy option a texture holds its buffer and keeps it locked for as long as it lives.
// With it, the pixels are taken over and the buffer is let go at once.
TEST(PixelBufferTextures, OptionsDecideOwnershipLockAndUnpackState)
{
    auto context = inCategory();
    ASSERT_TRUE(context);
    auto unseen = patternBuffer(8, 8);
    EXPECT_FALSE(context->bindTextureForPixelBuffer(unseen.get(), GL_TEXTURE_2D, 0, false, 0));

    auto owned = patternBuffer(8, 8);
    {
        auto texture = context->bindTextureForPixelBuffer(owned.get(), GL_TEXTURE_2D, 0, true, 0);
        ASSERT_TRUE(texture);
        EXPECT_EQ(texture->buffer(), owned.get());
        EXPECT_EQ(owned->lockCount(), 1u);
    }
    EXPECT_EQ(owned->lockCount(), 0u);

    auto copied = patternBuffer(8, 8);
    auto texture = context->bindTextureForPixelBuffer(copied.get(), GL_TEXTURE_2D, 0, true, NSEOpenGLTextureCopyPixels);
    ASSERT_TRUE(texture);
    EXPECT_EQ(texture->buffer(), nullptr);
    EXPECT_EQ(copied->lockCount(), 0u);

    OpenGLContextScope scope(context.get());
    // Unusual values make any change noticeable. A 5-pixel-wide upload also cannot use a row
    // length of 7, so the upload has to set its own state and then restore this one.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 7);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 2);
    auto preserved = patternBuffer(5, 3);
    ASSERT_TRUE(context->bindTextureForPixelBuffer(
        preserved.get(), GL_TEXTURE_2D, 0, true, NSEOpenGLTexturePreserveUnpackState));
    GLint rowLength = 0, alignment = 0;
    glGetIntegerv(GL_UNPACK_ROW_LENGTH, &rowLength);
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    EXPECT_EQ(rowLength, 7);
    EXPECT_EQ(alignment, 2);
    // Back to OpenGL's defaults.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
}

TEST(PixelBufferTextures, FailedUploadsAndBadInputLeaveNoEntry)
{
    auto context = inCategory();
    ASSERT_TRUE(context);
    // Wider than the renderer's largest texture (16384 on llvmpipe): the upload's error counts.
    auto wide = CVEPixelBuffer::create(16385, 1, CVEPixelFormatType32BGRA);
    ASSERT_TRUE(wide);
    EXPECT_FALSE(context->bindTextureForPixelBuffer(wide.get(), GL_TEXTURE_2D, 0, true, NSEOpenGLTextureCopyPixels));
    // A lookup without upload: finding nothing shows that the failed texture was not kept. The
    // lock must be gone as well.
    EXPECT_FALSE(context->bindTextureForPixelBuffer(wide.get(), GL_TEXTURE_2D, 0, false, 0));
    EXPECT_EQ(wide->lockCount(), 0u);

    // Two planes cannot go into a single texture here, so the bind fails and again leaves nothing
    // to find.
    const CVEPixelBuffer::Plane planes[] = { { 16, 16, 16 }, { 8, 8, 16 } };
    auto planar = CVEPixelBuffer::createPlanar(16, 16, CVEPixelFormatType420YpCbCr8BiPlanarVideoRange, planes);
    ASSERT_TRUE(planar);
    EXPECT_FALSE(context->bindTextureForPixelBuffer(planar.get(), GL_TEXTURE_RECTANGLE, 0, true, 0));
    EXPECT_FALSE(context->bindTextureForPixelBuffer(planar.get(), GL_TEXTURE_RECTANGLE, 0, false, 0));

    EXPECT_FALSE(context->bindTextureForPixelBuffer(nullptr, GL_TEXTURE_2D, 0, true, 0));
    auto buffer = patternBuffer(4, 4);
    EXPECT_FALSE(context->bindTextureForPixelBuffer(buffer.get(), 0, 0, true, 0));
    EXPECT_EQ(buffer->lockCount(), 0u);
    EXPECT_EQ(OpenGLContext::currentContext(), nullptr);
}

TEST(PixelBufferTextures, TheLastReleaseDeletesTheNameAndAFreedBufferIsEvicted)
{
    auto context = inCategory();
    auto buffer = patternBuffer(16, 16);
    ASSERT_TRUE(context && buffer);
    auto texture = context->bindTextureForPixelBuffer(buffer.get(), GL_TEXTURE_2D, 0, true, NSEOpenGLTextureCopyPixels);
    ASSERT_TRUE(texture);
    // Read before the release, as the texture object is not there to ask afterwards.
    const uint32_t name = texture->name();
    texture = nullptr;
    {
        OpenGLContextScope scope(context.get());
        EXPECT_FALSE(glIsTexture(name));
    }
    auto uploadedAgain
        = context->bindTextureForPixelBuffer(buffer.get(), GL_TEXTURE_2D, 0, true, NSEOpenGLTextureCopyPixels);
    ASSERT_TRUE(uploadedAgain);

    // The buffer goes while a user holds its texture: the cache lets go, the texture still draws.
    buffer = nullptr;
    // The texture was made by copying and does not hold the buffer, so dropping the reference
    // above really frees it.
    EXPECT_TRUE(uploadedAgain->isValid());
    OpenGLContextScope scope(context.get());
    EXPECT_TRUE(glIsTexture(uploadedAgain->name()));
}

// Contexts and textures come and go on eight threads at once. When all of them hold a texture for
// the one buffer, it has to be the same texture.
TEST(PixelBufferTextures, ThreadsMakingContextsAndBindingOneBufferUploadOncePerRecord)
{
    auto anchor = inCategory(); // keeps one record alive throughout
    auto buffer = patternBuffer(64, 64);
    ASSERT_TRUE(anchor && buffer);
    constexpr int kThreads = 8;
    std::barrier holding(kThreads);
    // Each thread writes only its own slot, so no lock is needed. The pointers are merely compared
    // later, after the textures may have gone.
    std::vector<const NSEOpenGLTexture*> seen(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            for (int round = 0; round < 3; ++round) {
                auto context = inCategory();
                if (!context) continue;
                auto texture = context->bindTextureForPixelBuffer(
                    buffer.get(), GL_TEXTURE_2D, 0, true, NSEOpenGLTextureCopyPixels);
                if (round == 1) {
                    seen[static_cast<size_t>(i)] = texture.get();
                    // Without this wait a texture could be released by one thread and uploaded
                    // afresh by the next, and differing pointers would be legitimate. Rounds 0 and
                    // 2 run freely, to mix creation with release.
                    holding.arrive_and_wait(); // every thread holds its texture here
                }
            }
            OpenGLContext::clearCurrentContext();
        });
    }
    // Joining makes every slot's value visible here before the comparison.
    for (auto& thread : threads) thread.join();
    for (int i = 1; i < kThreads; ++i)
        EXPECT_EQ(seen[static_cast<size_t>(i)], seen[0]) << "thread " << i << " uploaded its own texture";
    EXPECT_NE(seen[0], nullptr);
}
