/*
 * Checks the platform's OpenGL layer from attribute list to pixels. A list becomes a pixel format,
 * the format makes a context, and the context draws into an offscreen window once it has the
 * window's view and is current. The tests also compare the layer's idea of the current context
 * with EGL's, changing EGL's state directly to make the two disagree. The current context and the
 * renderer overrides outlast a test's body, so tests that change them put them back before ending.
 */
#include "platform/gl/OpenGLContext.h"
#include "platform/gl/OpenGLOffscreenWindow.h"
#include "platform/gl/OpenGLRenderer.h"

#include <epoxy/egl.h>
#include <epoxy/gl.h>
#include <gtest/gtest.h>
#include <vector>

using namespace plat;

TEST(OpenGLPixelFormats, ListsAreMetOrRefusedWhole)
{
    // `samples` is compared only for accepted lists; refused ones yield no format to ask.
    struct Case {
        std::vector<uint32_t> list;
        bool accepted;
        int32_t samples;
    };
    // A list mixes attributes that stand alone with attributes followed by a value, and ends with
    // 0. { kOpenGLPFASampleBuffers, 1, kOpenGLPFASamples, 4, 0 } is thus two pairs and the end.
    // One entry that cannot be met refuses the whole list.
    const Case cases[] = {
        { { kOpenGLPFAWindow, kOpenGLPFAAccelerated, 0 }, true, 0 },
        { { kOpenGLPFASampleBuffers, 1, kOpenGLPFASamples, 4, 0 }, true, 4 },
        { { kOpenGLPFASampleBuffers, 1, kOpenGLPFASamples, 6, 0 }, false, 0 }, // llvmpipe has 4
        { { kOpenGLPFAStereo, 0 }, false, 0 },
        { { kOpenGLPFAScreenMask, 2, 0 }, false, 0 }, // not the main display
        { { 4242, 0 }, false, 0 }, // unknown attribute
        { { kOpenGLPFAWindow }, false, 0 }, // no ending 0
        { { kOpenGLPFAColorSize }, false, 0 }, // value missing
        { { kOpenGLPFADepthSize, 24, kOpenGLPFAVirtualScreenCount, 1, 0 }, true, 0 },
    };
    for (const Case& c : cases) {
        auto format = OpenGLPixelFormat::create(c.list);
        // The message reads the first entry, so a case's list must not be empty.
        ASSERT_EQ(format != nullptr, c.accepted) << c.list.size() << " attributes starting " << c.list[0];
        if (!format) continue;
        EXPECT_EQ(format->valueForAttribute(kOpenGLPFASamples, 0), c.samples);
        // Window and accelerated are reported as 1 even for lists that never asked for them, such
        // as the one with only sample attributes.
        EXPECT_EQ(format->valueForAttribute(kOpenGLPFAWindow, 0), 1);
        EXPECT_EQ(format->valueForAttribute(kOpenGLPFAAccelerated, 0), 1);
        EXPECT_EQ(format->valueForAttribute(kOpenGLPFAScreenMask, 0), 1);
        EXPECT_EQ(format->valueForAttribute(kOpenGLPFASamples, 1), 0); // no second virtual screen
    }
    auto depth = OpenGLPixelFormat::create(std::vector<uint32_t> { kOpenGLPFADepthSize, 24, 0 });
    ASSERT_TRUE(depth);
    // A requested depth is a minimum, so a deeper buffer also passes.
    EXPECT_GE(depth->valueForAttribute(kOpenGLPFADepthSize, 0), 24);
}

TEST(OpenGLRenderer, ExtensionsMatchWholeNamesAndOverridesReplaceFacts)
{
    // The first entry begins with the name of another extension, so a plain substring search would
    // wrongly find "GL_EXT_framebuffer_multisample". "GL_ARB" is the same trap for the last entry,
    // which also has no space after it.
    const std::string list = "GL_EXT_framebuffer_multisample_blit_scaled GL_ARB_a";
    EXPECT_FALSE(openGLCheckExtension("GL_EXT_framebuffer_multisample", list));
    EXPECT_TRUE(openGLCheckExtension("GL_EXT_framebuffer_multisample_blit_scaled", list));
    EXPECT_TRUE(openGLCheckExtension("GL_ARB_a", list));
    EXPECT_FALSE(openGLCheckExtension("GL_ARB", list));
    EXPECT_FALSE(openGLCheckExtension("", list));

    OpenGLRendererInfo real = openGLRendererInfo();
    EXPECT_FALSE(real.vendor.empty());
    EXPECT_TRUE(openGLCheckExtension("GL_EXT_framebuffer_object", real.extensions));
    EXPECT_GE(real.maxTextureSize, 4096);
    // 1 << 28 equals the 256 << 20 used as the override below. As the real figure must be strictly
    // greater, the later equality can only come from the override.
    EXPECT_GT(real.videoMemory, uint64_t(1) << 28);

    OpenGLRendererOverrides ati;
    ati.vendor = "ATI Technologies Inc.";
    ati.renderer = "ATI Radeon X1600 OpenGL Engine";
    ati.removedExtensions = "GL_EXT_framebuffer_object";
    ati.addedExtensions = "GL_APPLE_pixel_buffer";
    ati.videoMemory = 256u << 20;
    setOpenGLRendererOverrides(ati);
    // The faked facts are kept in a variable, so the overrides can be lifted before anything is
    // checked and the real vendor asked for again at the end.
    OpenGLRendererInfo faked = openGLRendererInfo();
    setOpenGLRendererOverrides({});
    EXPECT_EQ(faked.vendor, "ATI Technologies Inc.");
    EXPECT_EQ(faked.renderer, "ATI Radeon X1600 OpenGL Engine");
    EXPECT_FALSE(openGLCheckExtension("GL_EXT_framebuffer_object", faked.extensions));
    EXPECT_TRUE(openGLCheckExtension("GL_APPLE_pixel_buffer", faked.extensions));
    EXPECT_EQ(faked.videoMemory, 256u << 20);
    EXPECT_EQ(openGLRendererInfo().vendor, real.vendor);
}

TEST(OpenGLContexts, ScopeMakesTheNamedContextCurrentAndPutsThePreviousBack)
{
    auto format = OpenGLPixelFormat::create(std::vector<uint32_t> { kOpenGLPFAWindow, 0 });
    ASSERT_TRUE(format);
    auto a = OpenGLContext::create(format.get(), nullptr);
    auto b = OpenGLContext::create(format.get(), a.get());
    ASSERT_TRUE(a && b);
    ASSERT_TRUE(a->makeCurrentContext());
    {
        // The scope is tried over another context and then over none, because it must restore
        // either state when it ends.
        OpenGLContextScope scope(b.get());
        EXPECT_TRUE(scope.isCurrent());
        EXPECT_EQ(OpenGLContext::currentContext(), b.get());
    }
    EXPECT_EQ(OpenGLContext::currentContext(), a.get());
    OpenGLContext::clearCurrentContext();
    {
        OpenGLContextScope scope(a.get());
        EXPECT_EQ(OpenGLContext::currentContext(), a.get());
    }
    EXPECT_EQ(OpenGLContext::currentContext(), nullptr);

    // The lock is recursive: a thread holding it may take it again.
    ASSERT_TRUE(a->lock());
    // Each lock needs its own unlock, hence the two calls that follow.
    ASSERT_TRUE(a->lock());
    a->unlock();
    a->unlock();

    // The starting -1 differs from the expected 1, so the answer must have been written by the
    // call. In the same way `value` still holds 1 when the order is read back as -1.
    int32_t value = -1;
    a->getValues(&value, kOpenGLCPSurfaceOpacity);
    EXPECT_EQ(value, 1);
    const int32_t order = -1;
    a->setValues(&order, kOpenGLCPSurfaceOrder);
    a->getValues(&value, kOpenGLCPSurfaceOrder);
    EXPECT_EQ(value, -1);
}

// Another library of the process changing EGL's current context or API under ours (as the web
// engine does on the main thread) must not leave our drawing believing its context is bound.
TEST(OpenGLContexts, AContextOrAPIChangedBehindOurBackIsNoLongerCurrent)
{
    auto format = OpenGLPixelFormat::create(std::vector<uint32_t> { kOpenGLPFAWindow, 0 });
    ASSERT_TRUE(format);
    auto a = OpenGLContext::create(format.get(), nullptr);
    ASSERT_TRUE(a && a->makeCurrentContext());
    // The display is taken while the context is still bound, because it is needed below to release
    // that context through EGL itself.
    EGLDisplay display = eglGetCurrentDisplay();
    ASSERT_NE(display, EGL_NO_DISPLAY);

    // EGL keeps a current context for each client API and answers for the API bound to the thread.
    // After this call the context is no longer the one EGL reports, though nobody released it.
    eglBindAPI(EGL_OPENGL_ES_API);
    EXPECT_EQ(OpenGLContext::currentContext(), nullptr);
    {
        // The scope must bind both the desktop OpenGL API and the context again; restoring only
        // one would leave drawing without its context.
        OpenGLContextScope scope(a.get());
        EXPECT_TRUE(scope.isCurrent());
        EXPECT_EQ(eglQueryAPI(), static_cast<EGLenum>(EGL_OPENGL_API));
        EXPECT_EQ(eglGetCurrentContext(), static_cast<EGLContext>(a->eglContext()));
    }

    // Made current again so that the second change, releasing the context through EGL, also starts
    // from a bound one.
    ASSERT_TRUE(a->makeCurrentContext());
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    EXPECT_EQ(OpenGLContext::currentContext(), nullptr);
    {
        OpenGLContextScope scope(a.get());
        EXPECT_EQ(eglGetCurrentContext(), static_cast<EGLContext>(a->eglContext()));
    }
    OpenGLContext::clearCurrentContext();
}

TEST(OpenGLContexts, OffscreenWindowIsADrawableWhoseSurfaceFollowsItsSize)
{
    auto format = OpenGLPixelFormat::create(std::vector<uint32_t> { kOpenGLPFAWindow, 0 });
    auto context = OpenGLContext::create(format.get(), nullptr);
    auto window = OpenGLOffscreenWindow::create(32, 16);
    ASSERT_TRUE(context && window);
    context->setView(window->contentView());
    ASSERT_EQ(context->view(), window->contentView());
    OpenGLContextScope scope(context.get());
    ASSERT_TRUE(scope.isCurrent());
    glClearColor(0, 1, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    uint8_t pixel[4] = {};
    // (31, 15) is the last pixel of a 32 × 16 surface, so a surface that is too small would not
    // give green here. (63, 39) does the same after the resize.
    glReadPixels(31, 15, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    EXPECT_EQ(pixel[1], 255);
    EXPECT_EQ(pixel[0], 0);

    window->setContentSize(64, 40);
    // The new surface size is checked after `update`, which follows the window's change of size.
    context->update();
    ASSERT_TRUE(context->drawableSurface());
    EXPECT_EQ(context->drawableSurface()->width(), 64);
    EXPECT_EQ(context->drawableSurface()->height(), 40);
    // The clear colour is context state, so it is still green on the resized surface.
    glClear(GL_COLOR_BUFFER_BIT);
    glReadPixels(63, 39, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    EXPECT_EQ(pixel[1], 255);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

    // Detaching drops both the view and the surface, even while the context is current.
    context->clearDrawable();
    EXPECT_EQ(context->view(), nullptr);
    EXPECT_EQ(context->drawableSurface(), nullptr);
}
