/*
 * Draws a picture through a framebuffer clipper into a window already filled with a pattern, and
 * checks that only pixels inside the clip rectangles change, whichever path the renderer's
 * extensions lead to. The drawing test sets renderer overrides, creates the context and clipper,
 * locks the focus, draws with the clipper's matrix, unlocks and reads the window back. A second
 * test checks the path choice alone, from renderer strings, sample count and the `appKit` value.
 * The last one covers texture and renderbuffer sizes and the locks that are refused. Renderer
 * overrides are global, so they are set through `OverridesScope`, which resets them when it ends.
 */
#include "GLPixelFixtures.h"
#include "basekit/views/NSEOpenGLFramebufferClipper.h"

#include <cstdlib>
#include <gtest/gtest.h>

using namespace gltest;
using Path = NSEOpenGLFramebufferClipper::Path;

namespace {

// Rectangles are half-open: { 20, 30, 50, 40 } holds x from 20 to 69 and y from 30 to 69. The far
// edges are added in 64 bits, so a large origin and size cannot overflow an int.
bool inside(const std::vector<CGEBitmapRect>& rects, int x, int y)
{
    for (const CGEBitmapRect& r : rects) {
        if (x >= r.x && y >= r.y && x < r.x + static_cast<int64_t>(r.width) && y < r.y + static_cast<int64_t>(r.height))
            return true;
    }
    return false;
}

// `removed` and `added` change the extension list the renderer reports. `removed` also selects
// which of the clipper's objects the test expects afterwards.
struct ClipCase {
    const char* name;
    int samples;
    const char* removed;
    const char* added;
};

} // namespace

TEST(FramebufferClipper, DrawingReachesOnlyTheRectanglesOnEveryPath)
{
    const ClipCase cases[] = {
        { "blit", 0, "", "" },
        { "multisampled blit", 4, "", "" },
        { "texture", 0, "GL_EXT_framebuffer_blit", "" },
        { "offscreen window", 0, "GL_EXT_framebuffer_object", "" },
        { "multisampled offscreen window", 4, "GL_EXT_framebuffer_object", "" },
        { "pixel buffer", 0, "GL_EXT_framebuffer_object", "GL_APPLE_pixel_buffer" },
    };
    // The bounds are exactly the box around the three rectangles below: the first starts at (20,
    // 30), the second ends at (220, 210) and the third also reaches y = 210. Much of the box lies
    // in no rectangle, so a clipper that copied the whole box back would be caught.
    const CGEBitmapRect bounds { 20, 30, 200, 180 };
    const std::vector<CGEBitmapRect> rects = { { 20, 30, 50, 40 }, { 100, 100, 120, 110 }, { 60, 150, 10, 60 } };
    // Seed 1 is what the window holds beforehand and seed 2 is what gets drawn, so each pixel can
    // be matched to one or the other.
    const auto expectedPattern = pattern(kSide, kSide, 1);
    const auto picture = pattern(kSide, kSide, 2);
    for (const ClipCase& c : cases) {
        SCOPED_TRACE(c.name);
        plat::OpenGLRendererOverrides overrides;
        overrides.removedExtensions = c.removed;
        overrides.addedExtensions = c.added;
        // The overrides must be in place before the context and the clipper are made, so that both
        // are created under the case's extensions.
        OverridesScope scope(overrides);

        WindowContext fixture(c.samples);
        ASSERT_TRUE(fixture.context);
        fixture.fillWithPattern();
        GLuint texture = pictureTexture(kSide, kSide, 2);
        // With no context current here, the lock has to make its target current by itself, and the
        // unlock has to leave none current again.
        plat::OpenGLContext::clearCurrentContext();

        auto clipper = NSEOpenGLFramebufferClipper::create(fixture.context.get());
        NSEOpenGLContext* target = clipper->lockOpenGLFocusWithClipBounds(bounds, rects.data(), rects.size());
        ASSERT_TRUE(target);
        EXPECT_EQ(plat::OpenGLContext::currentContext(), target);
        // The matrix is loaded before the ordinary projection is multiplied in, so it acts after
        // it. The drawing can keep using window coordinates even when the target is not the
        // window.
        drawPicture(texture, clipper->projectionPosttransform(), kSide, kSide);
        clipper->unlockOpenGLFocus();
        EXPECT_EQ(plat::OpenGLContext::currentContext(), nullptr);
        // One side must be a `std::string`, since comparing two `const char*` would compare
        // addresses and not text.
        if (c.removed == std::string("GL_EXT_framebuffer_object")) {
            ASSERT_TRUE(clipper->offscreenContext());
            EXPECT_EQ(clipper->offscreenDrawableIsPixelBuffer(), c.added[0] != 0);
        } else {
            EXPECT_NE(clipper->framebuffer(), 0u);
            // The texture case has a framebuffer but no renderbuffer; only the cases that remove
            // no extension have both.
            EXPECT_EQ(clipper->renderbuffer() != 0, c.removed[0] == 0);
            EXPECT_EQ(clipper->downsamplingFramebuffer() != 0, c.samples > 0);
        }

        // The unlock left nothing current, and both the read-back and the texture's deletion need
        // the window's context. Declared after `fixture`, this scope ends before the context is
        // released.
        plat::OpenGLContextScope current(fixture.context.get());
        auto pixels = readPixels(kSide, kSide);
        int wrongOutside = 0, wrongInside = 0;
        for (int y = 0; y < kSide; ++y) {
            for (int x = 0; x < kSide; ++x) {
                // Rows run bottom first with four bytes a pixel: (20, 30) is at (30 * 256 + 20) *
                // 4 = 30800.
                size_t at = static_cast<size_t>((y * kSide + x) * 4);
                if (!inside(rects, x, y)) {
                    // Outside, all four bytes must be untouched. Inside, the three colour bytes
                    // may differ by one step and alpha is not compared.
                    for (int k = 0; k < 4; ++k) wrongOutside += pixels[at + k] != expectedPattern[at + k];
                } else {
                    for (int k = 0; k < 3; ++k) wrongInside += std::abs(pixels[at + k] - picture[at + k]) > 1;
                }
            }
        }
        EXPECT_EQ(wrongOutside, 0);
        EXPECT_EQ(wrongInside, 0);
        glDeleteTextures(1, &texture);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }
}

TEST(FramebufferClipper, PathsFollowExtensionsSamplesAndRendererTables)
{
    const std::string all = "GL_EXT_framebuffer_object GL_EXT_framebuffer_blit GL_EXT_framebuffer_multisample";
    auto info = [&](const char* vendor, const char* renderer, std::string extensions = "") {
        plat::OpenGLRendererInfo i;
        i.vendor = vendor;
        i.renderer = renderer;
        i.extensions = extensions.empty() ? all : extensions;
        return i;
    };
    const char* ati = "ATI Technologies Inc.";
    const char* nvidia = "NVIDIA Corporation";
    struct Case {
        plat::OpenGLRendererInfo renderer;
        int samples;
        double appKit;
        Path expected;
    };
    // Neighbouring rows mostly differ in one value, to pin down a limit. The X1600 blits at 4
    // samples but goes offscreen at 6. The 9600M GT blits at 1038.36 but uses a texture at 1000,
    // while the HD 6750M changes from blit to texture on going up to 1138. The texture path is
    // expected only with 0 samples.
    const Case cases[] = {
        { info(ati, "ATI Radeon X1600 OpenGL Engine"), 6, 1038.36, Path::Offscreen },
        { info(ati, "ATI Radeon X1600 OpenGL Engine"), 4, 1038.36, Path::Blit },
        { info(ati, "ATI Radeon HD 2400 XT OpenGL Engine"), 4, 1038.36, Path::Offscreen },
        { info(ati, "ATI Radeon HD 2400 XT OpenGL Engine"), 0, 1038.36, Path::Blit },
        { info(nvidia, "NVIDIA GeForce 9400M OpenGL Engine"), 0, 1038.36, Path::Texture },
        { info(nvidia, "NVIDIA GeForce 9400M OpenGL Engine"), 4, 1038.36, Path::Offscreen },
        { info(nvidia, "NVIDIA GeForce 9600M GT OpenGL Engine"), 0, 1038.36, Path::Blit },
        { info(nvidia, "NVIDIA GeForce 9600M GT OpenGL Engine"), 0, 1000, Path::Texture },
        { info(ati, "AMD Radeon HD 6750M OpenGL Engine"), 0, 1038.36, Path::Blit },
        { info(ati, "AMD Radeon HD 6750M OpenGL Engine"), 0, 1138, Path::Texture },
        { info("Mesa", "llvmpipe", "GL_EXT_framebuffer_object GL_EXT_framebuffer_blit"), 4, 1038.36, Path::Offscreen },
        // Another extension whose name starts with the multisample one's is not it.
        { info("Mesa", "llvmpipe",
              "GL_EXT_framebuffer_object GL_EXT_framebuffer_blit GL_EXT_framebuffer_multisample_blit_scaled"),
            4, 1038.36, Path::Offscreen },
        { info("Mesa", "llvmpipe", "GL_EXT_framebuffer_blit"), 0, 1038.36, Path::Offscreen },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NSEOpenGLFramebufferClipper::choosePath(c.renderer, c.samples, c.appKit, false), c.expected)
            << c.renderer.renderer << " with " << c.samples << " samples at " << c.appKit;
    }
    // Without the blit extension a renderbuffer left from an earlier blit path keeps it.
    EXPECT_EQ(NSEOpenGLFramebufferClipper::choosePath(
                  info("Mesa", "llvmpipe", "GL_EXT_framebuffer_object"), 0, 1038.36, true),
        Path::Blit);
}

TEST(FramebufferClipper, TexturesRoundUpWithoutNPOTAndObjectsNeverShrink)
{
    WindowContext fixture(0);
    ASSERT_TRUE(fixture.context);
    auto clipper = NSEOpenGLFramebufferClipper::create(fixture.context.get());
    const CGEBitmapRect rect { 0, 0, 10, 10 };
    {
        plat::OpenGLRendererOverrides overrides;
        // Removing the blit extension leads to the texture path, and removing the other three
        // leaves only power-of-two sizes of the plain 2D target.
        overrides.removedExtensions = "GL_EXT_framebuffer_blit GL_ARB_texture_rectangle GL_EXT_texture_rectangle "
                                      "GL_ARB_texture_non_power_of_two";
        OverridesScope scope(overrides);
        ASSERT_TRUE(clipper->lockOpenGLFocusWithClipBounds({ 0, 0, 300, 200 }, &rect, 1));
        clipper->unlockOpenGLFocus();
        EXPECT_EQ(clipper->textureTarget(), GLenum(GL_TEXTURE_2D));
        // Each side goes up to the next power of two by itself: 300 becomes 512 and 200 becomes
        // 256.
        EXPECT_EQ(clipper->textureWidth(), 512);
        EXPECT_EQ(clipper->textureHeight(), 256);
    }

    // The overrides have ended, so this second clipper takes the blit path and owns a
    // renderbuffer.
    auto blit = NSEOpenGLFramebufferClipper::create(fixture.context.get());
    ASSERT_TRUE(blit->lockOpenGLFocusWithClipBounds({ 0, 0, 200, 100 }, &rect, 1));
    blit->unlockOpenGLFocus();
    // The smaller lock must keep the 200 × 100 storage. The size is queried before the unlock
    // because the renderbuffer's name means something only while the clipper's context is current.
    ASSERT_TRUE(blit->lockOpenGLFocusWithClipBounds({ 0, 0, 50, 40 }, &rect, 1));
    GLint width = 0, height = 0;
    glBindRenderbuffer(GL_RENDERBUFFER, blit->renderbuffer());
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_WIDTH, &width);
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_HEIGHT, &height);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    blit->unlockOpenGLFocus();
    EXPECT_EQ(width, 200);
    EXPECT_EQ(height, 100);

    // Bad input: nothing locked or current.
    EXPECT_FALSE(blit->lockOpenGLFocusWithClipBounds({ 0, 0, 0, 10 }, &rect, 1));
    // A count of 0 is refused even though the pointer is valid.
    EXPECT_FALSE(blit->lockOpenGLFocusWithClipBounds({ 0, 0, 10, 10 }, &rect, 0));
    EXPECT_EQ(plat::OpenGLContext::currentContext(), nullptr);
}
