// The pixel-buffer drawable and its links: read-back on every renderer's row layout, the life of
// the pixel-buffer objects behind links and images, attachments, pools, and OpenGL layers in
// graphics contexts.
#include "GLPixelFixtures.h"
#include "basekit/graphics/CGEBitmapLayoutSupport.h"
#include "basekit/graphics/CVEPixelFormat.h"
#include "basekit/views/NSEPixelBufferOpenGLDrawable.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/Geometry.h"

#include <array>
#include <epoxy/gl.h>
#include <gtest/gtest.h>
#include <thread>

using namespace plat;

namespace {

using Pixel = std::array<int, 4>;

// Both attribute lists end in 0, and the span covers that 0 as well. The longer list asks for one
// sample buffer with 4 samples, which is what makes the layer tests below work in whole device
// pixels instead of user space.
Ref<NSEPixelBufferOpenGLDrawable> makeDrawable(bool multisampled = false)
{
    const uint32_t plain[] = { kOpenGLPFAWindow, 0 };
    const uint32_t samples[] = { kOpenGLPFAWindow, kOpenGLPFASampleBuffers, 1, kOpenGLPFASamples, 4, 0 };
    auto context = NSEOpenGLContext::contextWithFormatAttributes(
        multisampled ? std::span<const uint32_t>(samples) : std::span<const uint32_t>(plain),
        std::string(NSEDefaultOpenGLContextShareCategory));
    return NSEPixelBufferOpenGLDrawable::createWithOpenGLContext(context.get());
}

// Opaque BGRA pixels that differ from one another, bottom row first.
std::vector<uint8_t> patternPixels(int width, int height)
{
    // Bytes go B, G, R, A: the pixel at (4, 2) is 20 + 28 = 48, 30 + 22 = 52, 200 - 6 = 194 and
    // 255. Blue follows the column and green the row, so a shifted or flipped read-back shows.
    // Blue would wrap from column 34 on; the tests stay at 8 columns or fewer.
    std::vector<uint8_t> bytes;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            bytes.insert(bytes.end(), { uint8_t(20 + x * 7), uint8_t(30 + y * 11), uint8_t(200 - x - y), 255 });
    return bytes;
}

// Draws `patternPixels` over the focused drawable.
void drawPattern(int width, int height)
{
    const std::vector<uint8_t> bytes = patternPixels(width, height);
    // Rows of four-byte pixels are packed without gaps, so an alignment of 4 adds no padding.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // A window position bypasses the modelview and projection matrices, so the first row lands on
    // the drawable's bottom row whatever transform is in force.
    glWindowPos2i(0, 0);
    glDrawPixels(width, height, GL_BGRA, GL_UNSIGNED_BYTE, bytes.data());
}

// The rows of `buffer` match the pattern.
void expectPattern(CVEPixelBuffer* buffer, int width, int height)
{
    // A failing ASSERT here leaves only this helper; the calling test goes on.
    ASSERT_TRUE(buffer);
    ASSERT_EQ(buffer->width(), size_t(width));
    ASSERT_EQ(buffer->height(), size_t(height));
    ASSERT_TRUE(buffer->lockBaseAddress(CVEPixelBuffer::LockReadOnly));
    const std::vector<uint8_t> expected = patternPixels(width, height);
    const auto* base = static_cast<const uint8_t*>(buffer->baseAddress());
    // Rows are found by the buffer's own stride, and only their width * 4 pixel bytes are
    // compared. With 5 pixels in a 32-byte row, the 12 bytes of padding are not looked at.
    for (int row = 0; row < height; ++row)
        EXPECT_TRUE(std::equal(expected.begin() + row * width * 4, expected.begin() + (row + 1) * width * 4,
            base + size_t(row) * buffer->bytesPerRow()))
            << "row " << row;
    buffer->unlockBaseAddress(CVEPixelBuffer::LockReadOnly);
}

// An image drawn into a bitmap of its size: its pixel at (x, row from the top).
Pixel imagePixel(const Image& image, int x, int row)
{
    // Null memory and 0 bytes per row leave both to the bitmap, hence its own stride in the
    // address below. The four bytes come back in memory order, B, G, R, A, the order
    // `patternPixel` uses too.
    auto bitmap = BitmapContext::create(
        nullptr, image.width(), image.height(), 8, 0, ColorSpace::deviceRGB(), BitmapInfo::Native);
    bitmap->drawImage({ { 0, 0 }, { double(image.width()), double(image.height()) } }, image);
    const uint8_t* p
        = static_cast<const uint8_t*>(bitmap->data()) + size_t(row) * bitmap->bytesPerRow() + size_t(x) * 4;
    return { p[0], p[1], p[2], p[3] };
}

// Builds just the rows up to and including y, then picks the pixel out. For width 5, x 4 and y 2
// that is 15 pixels and byte offset (2 * 5 + 4) * 4 = 56.
Pixel patternPixel(int width, int x, int y)
{
    const std::vector<uint8_t> bytes = patternPixels(width, y + 1);
    const size_t i = size_t(y * width + x) * 4;
    return { bytes[i], bytes[i + 1], bytes[i + 2], bytes[i + 3] };
}

// The tolerance is inclusive and applies to each component by itself: with 1, a component of 127
// matches 128 and 126 does not.
bool near(const Pixel& a, const Pixel& b, int tolerance)
{
    for (size_t i = 0; i < 4; ++i)
        if (std::abs(a[i] - b[i]) > tolerance) return false;
    return true;
}

// Whether the drawable's context still has the buffer name.
bool bufferExists(NSEPixelBufferOpenGLDrawable* drawable, uint32_t name)
{
    // glIsBuffer asks whichever context is current, so the drawable's own is made current for the
    // question. A context that cannot become current answers false too.
    OpenGLContextScope scope(drawable->openGLContext());
    return scope.isCurrent() && glIsBuffer(name);
}

// The corners pass through the current modelview and projection matrices, which lets the layer
// tests give them in user space. The colour is whatever glColor set last.
void fillRect(double x, double y, double w, double h)
{
    glBegin(GL_QUADS);
    glVertex2d(x, y);
    glVertex2d(x + w, y);
    glVertex2d(x + w, y + h);
    glVertex2d(x, y + h);
    glEnd();
}

} // namespace

// Poses as one renderer after another, checks the row layout the drawable picks, then reads the
// same drawing back as a link, a pixel buffer and an image. Whatever the layout, the pixels must
// come out the same.
TEST(PixelBufferDrawable, ReadsBackInEachRenderersRowLayout)
{
    struct Case {
        const char* name;
        // An absent value leaves the running renderer's own string in force.
        std::optional<std::string> vendor, renderer;
        const char* removedExtensions;
        int width;
        bool bufferObject; // asynchronous read-back into a pixel-buffer object
        // Bytes per row, row length in pixels and row alignment. Where `bufferObject` is false the
        // drawable offers no layout, and this member is not compared.
        NSEPixelBufferObjectLayout layout;
    };
    const char* ati = "ATI Technologies Inc.";
    // Five pixels take 20 bytes, which round up to 32, so the row length is 8 pixels; one pixel
    // also fills 32, and eight pixels fit exactly. A row length of 0 means rows as wide as the
    // drawable, 5 * 4 = 20 bytes. The widened 9600 row is one pixel longer than its 8 pixels: 9 *
    // 4 = 36.
    const Case cases[] = {
        { "this renderer", {}, {}, "", 5, true, { 32, 8, 8 } },
        { "one pixel wide", {}, {}, "", 1, true, { 32, 8, 8 } },
        { "rows of exactly 32 bytes", {}, {}, "", 8, true, { 32, 8, 8 } },
        { "no vendor string", "", {}, "", 5, true, { 32, 8, 8 } },
        { "NVIDIA", "NVIDIA Corporation", "NVIDIA GeForce 9400M OpenGL Engine", "", 5, false, {} },
        { "ATI Radeon HD 6750M", ati, "ATI Radeon HD 6750M OpenGL Engine", "", 5, false, {} },
        { "AMD Radeon HD 6750M", ati, "AMD Radeon HD 6750M OpenGL Engine", "", 5, false, {} },
        { "X1600 ignores row lengths", ati, "ATI Radeon X1600 OpenGL Engine", "", 5, true, { 20, 0, 4 } },
        { "9600: 32-byte rows widened", ati, "ATI Radeon 9600 OpenGL Engine", "", 8, true, { 36, 9, 4 } },
        { "9600: other rows as they are", ati, "ATI Radeon 9600 OpenGL Engine", "", 5, true, { 20, 0, 4 } },
        { "another ATI", ati, "ATI Radeon HD 4850 OpenGL Engine", "", 5, true, { 32, 8, 8 } },
        { "ATI without renderer string", ati, "", "", 5, true, { 32, 8, 8 } },
        { "no pixel-buffer objects", {}, {}, "GL_ARB_pixel_buffer_object", 5, false, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OpenGLRendererOverrides overrides;
        overrides.vendor = c.vendor;
        overrides.renderer = c.renderer;
        overrides.removedExtensions = c.removedExtensions;
        // The overrides must be in force before the drawable first asks about its renderer.
        // Declared ahead of the drawable, the scope also ends after the drawable has gone.
        gltest::OverridesScope scope(overrides);
        auto drawable = makeDrawable();
        ASSERT_TRUE(drawable);
        drawable->setPixelsWideHighStatically(size_t(c.width), 3, true);
        // Set before any rendering, so that each result made from here on can be checked for
        // carrying it.
        drawable->setPixelBufferAttachment("Tag", 7, CVEAttachmentMode::ShouldPropagate);

        const std::optional<NSEPixelBufferObjectLayout> layout = drawable->pixelBufferObjectLayout();
        ASSERT_EQ(layout.has_value(), c.bufferObject);
        if (layout) {
            EXPECT_EQ(layout->bytesPerRow, c.layout.bytesPerRow);
            EXPECT_EQ(layout->rowLength, c.layout.rowLength);
            EXPECT_EQ(layout->rowAlignment, c.layout.rowAlignment);
        }

        // Locking focus makes the drawable's context current for the drawing; unlocking has to
        // bring back whichever context, or none, was current here.
        OpenGLContext* before = OpenGLContext::currentContext();
        ASSERT_TRUE(drawable->lockOpenGLFocus());
        drawPattern(c.width, 3);
        Ref<NSEPixelBufferLink> link = drawable->unlockOpenGLFocusAsPixelBufferLink();
        EXPECT_EQ(OpenGLContext::currentContext(), before);
        ASSERT_TRUE(link);
        // The kind of link tells which path was taken: a buffer-object link for the asynchronous
        // read-back, a wrapper around a finished pixel buffer for the synchronous one.
        EXPECT_EQ(link->isKindOf<NSEOpenGLPixelBufferObjectLink>(), c.bufferObject);
        EXPECT_EQ(link->isKindOf<NSEPixelBufferWrapper>(), !c.bufferObject);
        if (c.bufferObject) {
            // Checked for buffer-object links only, as the table gives no stride for a wrapper.
            EXPECT_EQ(link->bytesPerRow(), c.layout.bytesPerRow);
        }
        // Padding counts in every row, the last one included: 32 * 3 = 96 bytes for a 5-pixel row
        // padded to 32.
        EXPECT_EQ(link->dataSize(), link->bytesPerRow() * 3);
        EXPECT_EQ(link->pixelFormatType(), uint32_t(CVEPixelFormatType32BGRA));
        expectPattern(link->pixelBuffer(), c.width, 3);
        CVEAttachmentMode mode {};
        EXPECT_EQ(link->attachmentForKey("Tag", &mode).asInt(), 7);
        EXPECT_EQ(mode, CVEAttachmentMode::ShouldPropagate);
        // 1 stands for premultiplied alpha, which the drawable attaches to its results by default.
        EXPECT_EQ(CGEPixelBufferAlphaInfo(link->pixelBuffer()), 1);

        // The other two read-backs of the same drawing.
        ASSERT_TRUE(drawable->lockOpenGLFocus());
        // The unlock above ended the focus, so each further read-back needs its own lock and a
        // fresh drawing.
        drawPattern(c.width, 3);
        // The temporary reference lives until the end of this statement, which keeps the raw
        // pointer valid throughout the comparison.
        expectPattern(drawable->unlockOpenGLFocusAsPixelBuffer().get(), c.width, 3);
        ASSERT_TRUE(drawable->lockOpenGLFocus());
        drawPattern(c.width, 3);
        Ref<Image> image = drawable->unlockOpenGLFocusAsImage();
        ASSERT_TRUE(image);
        EXPECT_EQ(drawable->lastPixelBufferObject() != nullptr, c.bufferObject);
        // The first row read back is the image's top row.
        EXPECT_EQ(imagePixel(*image, c.width - 1, 0), patternPixel(c.width, c.width - 1, 0));
        // The far corner in both directions: together with the check above, an image flipped
        // vertically or with a wrong stride cannot match.
        EXPECT_EQ(imagePixel(*image, 0, 2), patternPixel(c.width, 0, 2));
    }
}

// The first query or read-back that gets an extension string settles between asynchronous and
// synchronous for the drawable's whole life. The blocks below try to change the outcome before,
// after and without such a decision, each with a drawable of its own.
TEST(PixelBufferDrawable, RendererDetectionIsDecidedOnceFromAnExtensionString)
{
    {
        // Switched off before the first read-back: synchronous for good.
        auto drawable = makeDrawable();
        drawable->setPixelBufferExtensionDisabled(true);
        drawable->setPixelsWideHighStatically(4, 4, true);
        // This query is itself what fixes the decision, so switching the extension back on below
        // comes too late.
        EXPECT_FALSE(drawable->pixelBufferObjectLayout());
        drawable->setPixelBufferExtensionDisabled(false);
        EXPECT_FALSE(drawable->pixelBufferObjectLayout());
    }
    {
        // Switched off after: changes nothing.
        auto drawable = makeDrawable();
        drawable->setPixelsWideHighStatically(4, 4, true);
        EXPECT_TRUE(drawable->pixelBufferObjectLayout());
        // The layout query above has already chosen the buffer object, and the link below must
        // still be of that kind.
        drawable->setPixelBufferExtensionDisabled(true);
        ASSERT_TRUE(drawable->lockOpenGLFocus());
        EXPECT_TRUE(drawable->unlockOpenGLFocusAsPixelBufferLink()->isKindOf<NSEOpenGLPixelBufferObjectLink>());
    }
    {
        // Without an extension string the read-back is synchronous, and the next one asks again.
        auto drawable = makeDrawable();
        drawable->setPixelsWideHighStatically(4, 4, true);
        {
            OpenGLRendererOverrides none;
            none.extensions = "";
            // The override ends with this block, so the read-back after it sees the renderer's own
            // extension string again.
            gltest::OverridesScope scope(none);
            ASSERT_TRUE(drawable->lockOpenGLFocus());
            EXPECT_TRUE(drawable->unlockOpenGLFocusAsPixelBufferLink()->isKindOf<NSEPixelBufferWrapper>());
        }
        ASSERT_TRUE(drawable->lockOpenGLFocus());
        EXPECT_TRUE(drawable->unlockOpenGLFocusAsPixelBufferLink()->isKindOf<NSEOpenGLPixelBufferObjectLink>());
        // Once decided, the outcome stays for the drawable's life.
        OpenGLRendererOverrides nvidia;
        // A new drawable would go synchronous with this vendor, as the table in the test above
        // shows; this one has already decided and keeps its layout.
        nvidia.vendor = "NVIDIA Corporation";
        gltest::OverridesScope scope(nvidia);
        EXPECT_TRUE(drawable->pixelBufferObjectLayout());
    }
}

// Follows buffer objects through a raw `watched` pointer. A service retain keeps the object itself
// readable but does not count as a use of its pixels, so the test can see the OpenGL buffer go
// while the object remains. Each service retain is paired with a service release.
TEST(PixelBufferDrawable, PixelBufferObjectsLiveAsLongAsSomeoneUsesTheirPixels)
{
    auto drawable = makeDrawable();
    ASSERT_TRUE(drawable);
    drawable->setPixelsWideHighStatically(6, 3, true);
    // Leaves the focus locked, so the caller chooses how to unlock and thereby what kind of result
    // it gets. The capture is by reference, so the lambda also serves the second drawable assigned
    // to the same variable further down.
    auto render = [&] {
        EXPECT_TRUE(drawable->lockOpenGLFocus());
        drawPattern(6, 3);
    };

    // The last link of a frame goes before the drawable renders again: its buffer goes at once,
    // and settling it later does nothing.
    render();
    Ref<NSEPixelBufferLink> link = drawable->unlockOpenGLFocusAsPixelBufferLink();
    Ref<NSEOpenGLPixelBufferObject> object = drawable->lastPixelBufferObject();
    ASSERT_TRUE(object);
    object->serviceRetain(); // watches the object without using its pixels
    // An ordinary reference counts as a use, so it has to go before the count can read 1 below.
    object = nullptr;
    NSEOpenGLPixelBufferObject* watched = drawable->lastPixelBufferObject();
    // Noted while the buffer exists, to ask the context about the same name after it has gone.
    const uint32_t name = watched->pixelBufferObjectName();
    EXPECT_EQ(watched->effectiveRetainCount(), 1u);
    EXPECT_TRUE(bufferExists(drawable.get(), name));
    link = nullptr;
    EXPECT_TRUE(watched->isInvalidated());
    EXPECT_FALSE(bufferExists(drawable.get(), name));
    // The focus from this rendering stays locked during the checks that follow; the unlock that
    // opens the next part ends it and turns this drawing into a new link.
    render();
    EXPECT_EQ(watched->effectiveRetainCount(), 0u);
    EXPECT_EQ(drawable->lastPixelBufferObject(), nullptr);
    watched->serviceRelease();

    // A pixel buffer of the link keeps the buffer after the link, the next rendering and the
    // drawable itself have gone, and lets go of it on another thread.
    link = drawable->unlockOpenGLFocusAsPixelBufferLink();
    watched = drawable->lastPixelBufferObject();
    watched->serviceRetain();
    // From here the pixel buffer alone has to keep the pixels alive once the link is dropped.
    Ref<CVEPixelBuffer> buffer = link->pixelBuffer();
    link = nullptr;
    EXPECT_FALSE(watched->isInvalidated());
    render();
    // A plain unlock makes no result, so no new link or image gets in the way of the older buffer
    // being watched.
    drawable->unlockOpenGLFocus();
    EXPECT_FALSE(watched->isInvalidated());
    // Held so that the last part can build another drawable over the same context after this one
    // has gone.
    Ref<NSEOpenGLContext> context = drawable->openGLContext();
    drawable = nullptr;
    expectPattern(buffer.get(), 6, 3);
    // The release happens on a thread that never made a context current. Joining guarantees that
    // it has finished before the check below.
    std::thread([&buffer] { buffer = nullptr; }).join();
    EXPECT_TRUE(watched->isInvalidated());
    watched->serviceRelease();

    // Images read the buffer object in place; the last image lets go of it.
    drawable = NSEPixelBufferOpenGLDrawable::createWithOpenGLContext(context.get());
    drawable->setPixelsWideHighStatically(6, 3, true);
    render();
    Ref<Image> image = drawable->unlockOpenGLFocusAsImage();
    watched = drawable->lastPixelBufferObject();
    ASSERT_TRUE(watched);
    watched->serviceRetain();
    // The last pixel of the last row, read while the image is the only result still held.
    EXPECT_EQ(imagePixel(*image, 5, 2), patternPixel(6, 5, 2));
    image = nullptr;
    EXPECT_TRUE(watched->isInvalidated());
    watched->serviceRelease();
}

// A key belongs to one mode, so setting it in another moves it. The same rule is checked on the
// drawable, on a link before its pixel buffer exists, and on that pixel buffer afterwards.
TEST(PixelBufferDrawable, AttachmentsLiveInOneModeAtATime)
{
    auto drawable = makeDrawable();
    ASSERT_TRUE(drawable);
    // Results are premultiplied unless told otherwise.
    EXPECT_EQ(drawable->pixelBufferAttachmentForKey(kCVEPixelBufferAlphaInfoKey).asInt(), 1);
    // The second call moves "Key" out of the propagating mode and replaces its value, so 2 is
    // found and that mode's collection is empty again.
    drawable->setPixelBufferAttachment("Key", 1, CVEAttachmentMode::ShouldPropagate);
    drawable->setPixelBufferAttachment("Key", 2, CVEAttachmentMode::ShouldNotPropagate);
    drawable->setPixelBufferAttachment("Other", 3, CVEAttachmentMode(2)); // no such mode
    CVEAttachmentMode mode {};
    EXPECT_EQ(drawable->pixelBufferAttachmentForKey("Key", &mode).asInt(), 2);
    EXPECT_EQ(mode, CVEAttachmentMode::ShouldNotPropagate);
    EXPECT_TRUE(drawable->pixelBufferAttachmentsForMode(CVEAttachmentMode::ShouldPropagate)->empty());
    EXPECT_TRUE(drawable->pixelBufferAttachmentForKey("Other").isNull());
    // A mode that does not exist yields no collection at all, whereas a real mode without entries
    // yields an empty one.
    EXPECT_FALSE(drawable->pixelBufferAttachmentsForMode(CVEAttachmentMode(2)));
    drawable->setPixelBufferAttachments({ { "A", 4 }, { "B", 5 } }, CVEAttachmentMode::ShouldPropagate);
    drawable->removePixelBufferAttachmentForKey("A");
    // Only "B" is left in this mode; "Key" sits in the other one and is not counted.
    EXPECT_EQ(drawable->pixelBufferAttachmentsForMode(CVEAttachmentMode::ShouldPropagate)->size(), 1u);

    // A link keeps its attachments by the same rules until its pixel buffer exists, then on it.
    drawable->setPixelsWideHighStatically(2, 2, true);
    ASSERT_TRUE(drawable->lockOpenGLFocus());
    Ref<NSEPixelBufferLink> link = drawable->unlockOpenGLFocusAsPixelBufferLink();
    ASSERT_TRUE(link && link->isKindOf<NSEOpenGLPixelBufferObjectLink>());
    // The kind was checked just above, which is what makes this static cast valid.
    auto* objectLink = static_cast<NSEOpenGLPixelBufferObjectLink*>(link.get());
    // No pixel buffer exists yet, so the link itself has to hold these values and hand them over
    // later.
    link->setAttachment("Late", 6, CVEAttachmentMode::ShouldPropagate);
    link->setAttachment("Late", 7, CVEAttachmentMode::ShouldNotPropagate);
    link->setAttachment("Ignored", 8, CVEAttachmentMode(3));
    // "B" came from the drawable. Its removal has to be remembered too, or it would turn up on the
    // pixel buffer.
    link->removeAttachmentForKey("B");
    EXPECT_EQ(link->attachmentForKey("Key", &mode).asInt(), 2);
    // Setting, removing and reading attachments must not create the pixel buffer; the
    // `pixelBuffer` call below does.
    EXPECT_FALSE(objectLink->isMaterialized());
    CVEPixelBuffer* buffer = link->pixelBuffer();
    ASSERT_TRUE(buffer);
    EXPECT_EQ(buffer->attachment("Late", &mode).asInt(), 7);
    EXPECT_EQ(mode, CVEAttachmentMode::ShouldNotPropagate);
    EXPECT_FALSE(buffer->attachments(CVEAttachmentMode::ShouldPropagate).find("Late"));
    EXPECT_TRUE(buffer->attachment("B").isNull());
    EXPECT_TRUE(buffer->attachment("Ignored").isNull());
    EXPECT_EQ(CGEPixelBufferAlphaInfo(buffer), 1);
    // With the pixel buffer in existence, a change made through the link has to show on the buffer
    // directly.
    link->setAttachment("After", 9, CVEAttachmentMode::ShouldPropagate);
    EXPECT_EQ(buffer->attachment("After", &mode).asInt(), 9);
    EXPECT_EQ(mode, CVEAttachmentMode::ShouldPropagate);
    link->removeAllAttachments();
    // "Key" and "Late" were in this mode, so an empty collection shows that clearing the link
    // reached the buffer.
    EXPECT_TRUE(buffer->attachments(CVEAttachmentMode::ShouldNotPropagate).empty());
}

// Takes a buffer, gives it back and takes another: the same memory coming round again is the sign
// of a pool. Changing the size or the format has to bring buffers of the new kind, not leftovers
// of the old.
TEST(PixelBufferDrawable, StaticSizesAndFormatsAreServedFromAPool)
{
    auto drawable = NSEPixelBufferOpenGLDrawable::create(); // over the offscreen drawables' default context
    ASSERT_TRUE(drawable);
    EXPECT_FALSE(drawable->lockOpenGLFocus()); // no size yet
    EXPECT_FALSE(drawable->createEmptyPixelBuffer());
    auto reused = [&] {
        Ref<CVEPixelBuffer> first = drawable->createEmptyPixelBuffer();
        if (!first) return false;
        // The address is only compared after the release, never read through.
        void* memory = first->baseAddress();
        first = nullptr;
        Ref<CVEPixelBuffer> second = drawable->createEmptyPixelBuffer();
        return second && second->baseAddress() == memory && second->width() == drawable->pixelsWide()
            && second->pixelFormatType() == drawable->pixelFormatType();
    };
    drawable->setPixelsWideHighStatically(8, 4, true);
    EXPECT_TRUE(reused());
    drawable->setPixelsWideHighStatically(16, 8, false); // changing sizes get single buffers
    EXPECT_FALSE(reused());
    // Same size as before but static now, so a pool takes over. The width check in `reused` makes
    // sure it does not hand out the earlier 8-pixel buffers.
    drawable->setPixelsWideHighStatically(16, 8, true);
    EXPECT_TRUE(reused());
    drawable->setPixelFormatTypeStatically(CVEPixelFormatType32ARGB, true);
    EXPECT_TRUE(reused());
    Ref<CVEPixelBuffer> argb = drawable->createEmptyPixelBuffer();
    EXPECT_EQ(argb->pixelFormatType(), uint32_t(CVEPixelFormatType32ARGB));
    EXPECT_EQ(argb->width(), 16u);
    // Nothing is drawn, since only the format of the result matters here.
    ASSERT_TRUE(drawable->lockOpenGLFocus());
    Ref<NSEPixelBufferLink> link = drawable->unlockOpenGLFocusAsPixelBufferLink();
    ASSERT_TRUE(link && link->pixelBuffer());
    EXPECT_EQ(link->pixelBuffer()->pixelFormatType(), uint32_t(CVEPixelFormatType32ARGB));
}

// Each case opens a layer over a bitmap, paints it with OpenGL in user-space coordinates, ends it,
// and then looks for the colours where the context's transform puts them. Both kinds of drawable
// must give the same picture.
TEST(PixelBufferDrawable, LayersDrawInUserSpaceAndLandInTheirRectangle)
{
    struct Case {
        const char* name;
        AffineTransform ctm;
        Rect rect;
        double opacity;
    };
    // In device pixels the layers cover x 12 to 32 and y 8 to 18; x 4.5 to 24.5 and y 6 to 16; x
    // 30 to 40 and y 0 to 20; and the lower left 16 by 16. The quarter turn sends (x, y) to (40 -
    // y, x). All of them fit into the 48 by 32 bitmap.
    const Case cases[] = {
        { "translated", transformMakeTranslation(10, 5), { { 2, 3 }, { 20, 10 } }, 1 },
        { "scaled, fractional", transformMakeScale(2, 2), { { 2.25, 3 }, { 10, 5 } }, 1 },
        { "quarter turn", transformConcat(transformMakeRotation(M_PI / 2), transformMakeTranslation(40, 0)),
            { { 0, 0 }, { 20, 10 } }, 1 },
        // Whoever draws applies the opacity: the context's alpha does not apply it again.
        { "half opaque", transformIdentity(), { { 0, 0 }, { 16, 16 } }, 0.5 },
    };
    // Without sample buffers the layer is the rectangle in user space; with them, the rectangle's
    // whole device pixels.
    for (bool multisampled : { false, true }) {
        // One drawable serves every case of its kind, so layers of different sizes follow each
        // other on it.
        auto drawable = makeDrawable(multisampled);
        ASSERT_TRUE(drawable);
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << (multisampled ? ", device space" : ", user space"));
            auto bitmap = BitmapContext::create(nullptr, 48, 32, 8, 0, ColorSpace::deviceRGB(), BitmapInfo::Native);
            bitmap->concatCTM(c.ctm);
            // The same value goes into the context and into the layer call. If it were applied
            // twice, half opacity would come out near 64 instead of 128.
            bitmap->setAlpha(c.opacity);
            ASSERT_TRUE(drawable->beginOpenGLLayerForCGContext(bitmap.get(), c.rect, c.opacity));
            glClearColor(0, 0, 0, 0);
            glClear(GL_COLOR_BUFFER_BIT);
            // The lower left quarter of the rectangle red, the rest green, in user space.
            const Rect r = c.rect;
            // Colours are premultiplied: half-opaque red is (0.5, 0, 0, 0.5).
            glColor4d(c.opacity, 0, 0, c.opacity);
            fillRect(r.origin.x, r.origin.y, r.size.width / 2, r.size.height / 2);
            // The first green rectangle is the whole right half and the second the upper left
            // quarter. Neither overlaps the red one, so blending order cannot change the result.
            glColor4d(0, c.opacity, 0, c.opacity);
            fillRect(r.origin.x + r.size.width / 2, r.origin.y, r.size.width / 2, r.size.height);
            fillRect(r.origin.x, r.origin.y + r.size.height / 2, r.size.width / 2, r.size.height / 2);
            // The current colour is context state and would otherwise outlast this drawing.
            glColor4d(1, 1, 1, 1);
            EXPECT_TRUE(drawable->endOpenGLLayerForCGContext());
            EXPECT_FALSE(drawable->isFocusLocked());
            EXPECT_EQ(bitmap->alpha(), c.opacity);
            EXPECT_TRUE(transformEqualToTransform(bitmap->getCTM(), c.ctm));

            // Each quarter's centre, found through the context's transform (device rows from the top).
            const auto* data = static_cast<const uint8_t*>(bitmap->data());
            // User y runs upwards and bitmap rows downwards, hence 31 minus y. In the translated
            // case the lower left quarter's centre (7, 5.5) maps to (17, 10.5), that is column 17
            // of row 21.
            auto at = [&](double ux, double uy) {
                const Point p = pointApplyTransform({ ux, uy }, c.ctm);
                const uint8_t* q = data + size_t(31 - int(p.y)) * bitmap->bytesPerRow() + size_t(int(p.x)) * 4;
                return Pixel { q[0], q[1], q[2], q[3] };
            };
            // Half of 255 comes out of the renderer as 127 or 128.
            const int a = int(std::lround(255 * c.opacity));
            EXPECT_PRED3(
                near, at(r.origin.x + r.size.width / 4, r.origin.y + r.size.height / 4), (Pixel { 0, 0, a, a }), 1);
            EXPECT_PRED3(
                near, at(r.origin.x + r.size.width * 3 / 4, r.origin.y + r.size.height / 4), (Pixel { 0, a, 0, a }), 1);
            EXPECT_PRED3(
                near, at(r.origin.x + r.size.width / 4, r.origin.y + r.size.height * 3 / 4), (Pixel { 0, a, 0, a }), 1);
            // Outside the layer nothing was drawn.
            const uint8_t* corner = data + size_t(31) * bitmap->bytesPerRow() + 47 * 4;
            // Column 47 of the last row is the lower right corner of the bitmap, which none of the
            // four rectangles reaches.
            EXPECT_EQ((Pixel { corner[0], corner[1], corner[2], corner[3] }), (Pixel { 0, 0, 0, 0 }));
        }
    }

    // An empty layer does not begin and leaves nothing open; a layer that never began cannot end.
    auto drawable = makeDrawable();
    auto bitmap = BitmapContext::create(nullptr, 8, 8, 8, 0, ColorSpace::deviceRGB(), BitmapInfo::Native);
    EXPECT_FALSE(drawable->beginOpenGLLayerForCGContext(bitmap.get(), { { 0, 0 }, { 0, 5 } }, 1));
    EXPECT_FALSE(drawable->isFocusLocked());
    EXPECT_FALSE(drawable->endOpenGLLayerForCGContext());
    // A proper layer after the refused one shows that the failed begin and end left the drawable
    // usable.
    EXPECT_TRUE(drawable->beginOpenGLLayerForCGContext(bitmap.get(), { { 0, 0 }, { 4, 4 } }, 1));
    EXPECT_TRUE(drawable->endOpenGLLayerForCGContext());
}

// Beginning a layer drops the opaqueness attachment unless the layer is sure to cover its pixels
// fully. That takes enough opacity and, in device space, a rectangle that falls on whole pixels.
TEST(PixelBufferDrawable, OnlyOpaqueAlignedLayersKeepTheOpaquenessMark)
{
    struct Case {
        const char* name;
        bool multisampled;
        Rect rect;
        double opacity;
        bool keeps;
    };
    // The limit lies above 0.998 and no higher than 0.998046875, which is 511/512. A rectangle
    // from 0.5 to 7.75 is itself the layer in user space, but in device space the layer spans
    // pixels 0 to 8, whose edge columns are only partly covered.
    const Case cases[] = {
        { "opaque enough", false, { { 0, 0 }, { 8, 8 } }, 0.998046875, true },
        { "translucent", false, { { 0, 0 }, { 8, 8 } }, 0.998, false },
        { "user space, fractional", false, { { 0.5, 0 }, { 7.25, 8 } }, 1, true },
        { "device space, whole pixels", true, { { 1, 2 }, { 8, 8 } }, 1, true },
        { "device space, fractional", true, { { 0.5, 0 }, { 7.25, 8 } }, 1, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto drawable = makeDrawable(c.multisampled);
        ASSERT_TRUE(drawable);
        drawable->setPixelBufferAttachment(kCVEImageBufferOpaquenessKey, true, CVEAttachmentMode::ShouldPropagate);
        auto bitmap = BitmapContext::create(nullptr, 16, 16, 8, 0, ColorSpace::deviceRGB(), BitmapInfo::Native);
        ASSERT_TRUE(drawable->beginOpenGLLayerForCGContext(bitmap.get(), c.rect, c.opacity));
        // Asked between begin and end, because it is the begin that decides.
        EXPECT_EQ(!drawable->pixelBufferAttachmentForKey(kCVEImageBufferOpaquenessKey).isNull(), c.keeps);
        EXPECT_TRUE(drawable->endOpenGLLayerForCGContext());
    }
}
