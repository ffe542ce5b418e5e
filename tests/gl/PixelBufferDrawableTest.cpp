// The pixel-buffer drawable: what its buffers hold and carry, and OpenGL layers in graphics
// contexts.
#include "basekit/graphics/CGEBitmapLayoutSupport.h"
#include "basekit/graphics/CVEPixelFormat.h"
#include "basekit/views/NSEPixelBufferOpenGLDrawable.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/Geometry.h"

#include <array>
#include <epoxy/gl.h>
#include <gtest/gtest.h>

using namespace plat;

namespace {

Ref<NSEPixelBufferOpenGLDrawable> makeDrawable()
{
    const uint32_t list[] = { kOpenGLPFAWindow, 0 };
    auto context
        = NSEOpenGLContext::contextWithFormatAttributes(list, std::string(NSEDefaultOpenGLContextShareCategory));
    return NSEPixelBufferOpenGLDrawable::createWithOpenGLContext(context.get());
}

std::array<int, 4> pixelOf(const uint8_t* base, size_t bytesPerRow, int x, int row)
{
    const uint8_t* p = base + size_t(row) * bytesPerRow + size_t(x) * 4;
    return { p[0], p[1], p[2], p[3] };
}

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

TEST(PixelBufferDrawable, ReadsBackBottomRowFirstIntoBuffersCarryingItsAttachments)
{
    auto drawable = makeDrawable();
    ASSERT_TRUE(drawable);
    EXPECT_FALSE(drawable->lockOpenGLFocus()); // no size yet
    drawable->setPixelsWideHighStatically(8, 4, true);
    drawable->setPixelBufferAttachment("Tag", 7, CVEAttachmentMode::ShouldPropagate);
    drawable->setPixelBufferAttachment("Local", 3, CVEAttachmentMode::ShouldNotPropagate);
    drawable->setPixelBufferAttachment("Local", 4, CVEAttachmentMode::ShouldPropagate); // one mode per key

    OpenGLContext* before = OpenGLContext::currentContext();
    ASSERT_TRUE(drawable->lockOpenGLFocus());
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, 8, 0, 4, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glColor4d(0.5, 0, 0, 0.5); // premultiplied half red
    fillRect(0, 0, 8, 1); // OpenGL's bottom row
    glColor4d(1, 1, 1, 1);
    auto link = drawable->unlockOpenGLFocusAsPixelBufferLink();
    EXPECT_EQ(OpenGLContext::currentContext(), before);
    ASSERT_TRUE(link);
    CVEPixelBuffer* buffer = link->pixelBuffer();
    ASSERT_EQ(buffer->width(), 8u);
    ASSERT_EQ(buffer->height(), 4u);
    EXPECT_EQ(buffer->pixelFormatType(), uint32_t(CVEPixelFormatType32BGRA));
    EXPECT_EQ(CGEPixelBufferAlphaInfo(buffer), 1);
    CVEAttachmentMode mode {};
    EXPECT_EQ(buffer->attachment("Tag", &mode).asDouble(), 7);
    EXPECT_EQ(mode, CVEAttachmentMode::ShouldPropagate);
    EXPECT_EQ(buffer->attachment("Local", &mode).asDouble(), 4);
    EXPECT_EQ(mode, CVEAttachmentMode::ShouldPropagate);

    ASSERT_TRUE(buffer->lockBaseAddress(CVEPixelBuffer::LockReadOnly));
    const auto* bytes = static_cast<const uint8_t*>(buffer->baseAddress());
    EXPECT_EQ(pixelOf(bytes, buffer->bytesPerRow(), 3, 0), (std::array<int, 4> { 0, 0, 128, 128 }));
    EXPECT_EQ(pixelOf(bytes, buffer->bytesPerRow(), 3, 3), (std::array<int, 4> { 255, 0, 0, 255 }));
    buffer->unlockBaseAddress(CVEPixelBuffer::LockReadOnly);
    auto image = link->newImage(nullptr, false, RenderingIntent::Default);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width(), 8u);

    drawable->removePixelBufferAttachmentForKey("Tag");
    auto empty = drawable->createEmptyPixelBuffer();
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->attachment("Tag").isNull());
    EXPECT_FALSE(empty->attachment("Local").isNull());
    EXPECT_TRUE(drawable->offscreenWindowOpenGLDrawable());
    EXPECT_EQ(drawable->offscreenWindowOpenGLDrawable()->openGLContext(), drawable->openGLContext());
}

TEST(PixelBufferDrawable, LayersDrawInUserSpaceAndLandOnTheirDevicePixels)
{
    auto drawable = makeDrawable();
    ASSERT_TRUE(drawable);
    struct Case {
        const char* name;
        AffineTransform ctm;
        Rect rect;
        double opacity;
        Rect device; // the layer's device pixels
    };
    const Case cases[] = {
        { "translated", transformMakeTranslation(10, 5), { { 2, 3 }, { 20, 10 } }, 1, { { 12, 8 }, { 20, 10 } } },
        { "scaled, fractional", transformMakeScale(2, 2), { { 2.25, 3 }, { 10, 5 } }, 1, { { 4, 6 }, { 21, 10 } } },
        { "quarter turn", transformConcat(transformMakeRotation(M_PI / 2), transformMakeTranslation(40, 0)),
            { { 0, 0 }, { 20, 10 } }, 1, { { 30, 0 }, { 10, 20 } } },
        // Whoever draws applied the opacity: the context's alpha does not apply it again.
        { "half opaque", transformIdentity(), { { 0, 0 }, { 16, 16 } }, 0.5, { { 0, 0 }, { 16, 16 } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto bitmap = BitmapContext::create(nullptr, 48, 32, 8, 0, ColorSpace::deviceRGB(), BitmapInfo::Native);
        bitmap->concatCTM(c.ctm);
        bitmap->setAlpha(c.opacity);
        ASSERT_TRUE(drawable->beginOpenGLLayerForCGContext(bitmap.get(), c.rect, c.opacity));
        EXPECT_TRUE(rectEqualToRect(drawable->layerDeviceRect(), c.device));
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        // The lower left quarter of the rectangle red, the rest green, in user space.
        const Rect r = c.rect;
        glColor4d(c.opacity, 0, 0, c.opacity);
        fillRect(r.origin.x, r.origin.y, r.size.width / 2, r.size.height / 2);
        glColor4d(0, c.opacity, 0, c.opacity);
        fillRect(r.origin.x + r.size.width / 2, r.origin.y, r.size.width / 2, r.size.height);
        fillRect(r.origin.x, r.origin.y + r.size.height / 2, r.size.width / 2, r.size.height / 2);
        glColor4d(1, 1, 1, 1);
        drawable->endOpenGLLayerForCGContext();
        EXPECT_FALSE(drawable->isFocusLocked());

        // Each quarter's centre, found through the context's transform (device rows from the top).
        const auto* data = static_cast<const uint8_t*>(bitmap->data());
        auto at = [&](double ux, double uy) {
            const Point p = pointApplyTransform({ ux, uy }, c.ctm);
            return pixelOf(data, bitmap->bytesPerRow(), int(p.x), 31 - int(p.y));
        };
        const int a = int(std::lround(255 * c.opacity));
        EXPECT_EQ(
            at(r.origin.x + r.size.width / 4, r.origin.y + r.size.height / 4), (std::array<int, 4> { 0, 0, a, a }));
        EXPECT_EQ(
            at(r.origin.x + r.size.width * 3 / 4, r.origin.y + r.size.height / 4), (std::array<int, 4> { 0, a, 0, a }));
        EXPECT_EQ(
            at(r.origin.x + r.size.width / 4, r.origin.y + r.size.height * 3 / 4), (std::array<int, 4> { 0, a, 0, a }));
        // Outside the layer nothing was drawn.
        EXPECT_EQ(pixelOf(data, bitmap->bytesPerRow(), 47, 0), (std::array<int, 4> { 0, 0, 0, 0 }));
    }
    auto bitmap = BitmapContext::create(nullptr, 8, 8, 8, 0, ColorSpace::deviceRGB(), BitmapInfo::Native);
    EXPECT_FALSE(drawable->beginOpenGLLayerForCGContext(bitmap.get(), { { 0, 0 }, { 0, 5 } }, 1));
    EXPECT_FALSE(drawable->isFocusLocked());
}
