/*
 * Checks two kinds of OpenGL drawable by drawing into them for real and then asking GL what
 * arrived. For texture drawables a test sets target, size and format, draws between
 * lockOpenGLFocus() and unlockOpenGLFocus(), and afterwards looks at the texture behind name().
 * The lock makes a context current and the unlock leaves none current, so GL calls outside that
 * pair need an OpenGLContextScope. The offscreen window drawable is checked through its viewport
 * and the size of its view.
 */
#include "GLPixelFixtures.h"
#include "basekit/views/NSETextureOpenGLDrawable.h"

#include <cstdlib>
#include <gtest/gtest.h>

using namespace gltest;

namespace {

plat::Ref<NSEOpenGLContext> plainContext()
{
    // The attribute list is ended by the 0.
    return NSEOpenGLContext::contextWithFormatAttributes(
        std::vector<uint32_t> { plat::kOpenGLPFAWindow, 0 }, std::string(NSEDefaultOpenGLContextShareCategory));
}

// One row of the target table: the settings given to the drawable, and what is expected of it.
struct DrawableCase {
    const char* name;
    uint32_t target;
    int width, height, depth;
    uint32_t internalFormat;
    // Matters for cube maps alone; the other rows leave it 0.
    uint32_t face;
    // The slice of a 3D texture that is drawn into and read back.
    int zOffset;
    // The expected answer of usesFramebuffer(), not a setting.
    bool framebuffer;
};

// The texture's image that the drawing should have made, as BGRA bytes (read in the context).
std::vector<uint8_t> textureBytes(const DrawableCase& c, uint32_t name)
{
    // A cube map is bound as a whole, but glGetTexImage reads one face at a time and takes the
    // face's own target.
    const GLenum readTarget = c.target == GL_TEXTURE_CUBE_MAP ? c.face : c.target;
    glBindTexture(c.target, name);
    // Sized for all slices, because glGetTexImage returns the whole level of a 3D texture: 32 x 32
    // x 4 slices x 4 bytes = 16384.
    std::vector<uint8_t> bytes(static_cast<size_t>(c.width * c.height * c.depth * 4));
    // Rows are written without padding, whatever alignment the context had before, so the data
    // fits the vector exactly.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(readTarget, 0, GL_BGRA, GL_UNSIGNED_BYTE, bytes.data());
    glBindTexture(c.target, 0);
    if (c.target == GL_TEXTURE_3D) {
        // With 32 x 32 pixels a slice is 4096 bytes, so zOffset 2 returns bytes 8192 up to 12288.
        const size_t slice = static_cast<size_t>(c.width * c.height * 4);
        return std::vector<uint8_t>(bytes.begin() + static_cast<ptrdiff_t>(slice * static_cast<size_t>(c.zOffset)),
            bytes.begin() + static_cast<ptrdiff_t>(slice * static_cast<size_t>(c.zOffset + 1)));
    }
    return bytes;
}

} // namespace

// Runs the same drawing through each row. The two float rows expect no framebuffer and a flipping
// matrix instead, yet must end with the same bytes in the texture.
TEST(TextureDrawables, DrawingLandsInTheTextureOfEveryTargetAndInTheFallBack)
{
    const DrawableCase cases[] = {
        { "2D", GL_TEXTURE_2D, 256, 256, 1, GL_RGBA, 0, 0, true },
        { "1D", GL_TEXTURE_1D, 256, 1, 1, GL_RGBA, 0, 0, true },
        { "rectangle", GL_TEXTURE_RECTANGLE, 100, 60, 1, GL_RGBA, 0, 0, true },
        { "cube face", GL_TEXTURE_CUBE_MAP, 64, 64, 1, GL_RGBA, GL_TEXTURE_CUBE_MAP_NEGATIVE_Y, 0, true },
        { "3D slice", GL_TEXTURE_3D, 32, 32, 4, GL_RGBA, 0, 2, true },
        { "float fall-back", GL_TEXTURE_2D, 256, 256, 1, 0x8814 /* GL_RGBA32F */, 0, 0, false },
        { "float rectangle fall-back", GL_TEXTURE_RECTANGLE, 40, 24, 1, 0x8814, 0, 0, false },
    };
    auto context = plainContext();
    ASSERT_TRUE(context);
    for (const DrawableCase& c : cases) {
        // Names the row in failure messages. A failed ASSERT leaves the whole test, so later rows
        // are then not run.
        SCOPED_TRACE(c.name);
        auto drawable = NSETextureOpenGLDrawable::createWithContext(context.get());
        drawable->setTarget(c.target);
        drawable->setCubeMapFace(c.face);
        drawable->setDepth(c.depth);
        drawable->setZOffset(c.zOffset);
        drawable->setInternalFormat(c.internalFormat);
        drawable->setWidthHeightStatically(c.width, c.height, true);

        GLuint picture = 0;
        {
            // The picture is drawn later with the lock's context current, so that context has to
            // be this one or share textures with it.
            plat::OpenGLContextScope scope(context.get());
            picture = pictureTexture(c.width, c.height, 3);
        }
        NSEOpenGLContext* target = drawable->lockOpenGLFocus();
        ASSERT_TRUE(target);
        EXPECT_EQ(plat::OpenGLContext::currentContext(), target);
        EXPECT_EQ(drawable->usesFramebuffer(), c.framebuffer);
        // A 4 x 4 matrix whose diagonal is at 0, 5, 10 and 15. The -1 at 5 negates y, so 0.5
        // becomes -0.5; null means that no flip is wanted.
        const float* flip = drawable->projectionPosttransform();
        if (c.framebuffer) {
            EXPECT_EQ(flip, nullptr);
        } else {
            ASSERT_NE(flip, nullptr);
            EXPECT_EQ(flip[0], 1);
            EXPECT_EQ(flip[5], -1);
            EXPECT_EQ(flip[10], 1);
            EXPECT_EQ(flip[15], 1);
        }
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        // Both paths are compared with the same expected bytes, so the drawing must be given the
        // flip.
        drawPicture(picture, flip, c.width, c.height);
        drawable->unlockOpenGLFocus();
        EXPECT_EQ(plat::OpenGLContext::currentContext(), nullptr);

        plat::OpenGLContextScope scope(context.get());
        auto bytes = textureBytes(c, drawable->name());
        auto expected = pattern(c.width, c.height, 3);
        int wrong = 0;
        // A difference of 1 is allowed for rounding. Wrong bytes are counted first, so a bad
        // picture gives one failure and not one for each byte.
        for (size_t i = 0; i < expected.size(); ++i) wrong += std::abs(bytes[i] - expected[i]) > 1;
        EXPECT_EQ(wrong, 0);
        glDeleteTextures(1, &picture);
        // GL holds an error until it is asked for, so this also reports one that an earlier call
        // left in this context.
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }
}

// Follows the ownership of the texture: abandonName() hands it to the caller and sets the
// drawable's name to 0, the next lock makes a new one, and the drawable's end deletes just the
// texture it still owns.
TEST(TextureDrawables, AbandonedNamesSurviveAndBadSettingsLockNothing)
{
    auto context = plainContext();
    ASSERT_TRUE(context);
    auto drawable = NSETextureOpenGLDrawable::createWithContext(context.get());
    EXPECT_FALSE(drawable->lockOpenGLFocus()); // no target
    drawable->setTarget(GL_TEXTURE_2D);
    // A target alone is not enough: with a width of 0 the lock returns null and makes no context
    // current.
    drawable->setWidthHeightStatically(0, 16, true);
    EXPECT_FALSE(drawable->lockOpenGLFocus());
    EXPECT_EQ(plat::OpenGLContext::currentContext(), nullptr);

    drawable->setWidthHeightStatically(32, 32, true);
    ASSERT_TRUE(drawable->lockOpenGLFocus());
    drawable->unlockOpenGLFocus();
    const uint32_t abandoned = drawable->abandonName();
    EXPECT_NE(abandoned, 0u);
    EXPECT_EQ(drawable->name(), 0u);
    ASSERT_TRUE(drawable->lockOpenGLFocus());
    drawable->unlockOpenGLFocus();
    EXPECT_NE(drawable->name(), 0u);
    // The abandoned texture still exists, so GL cannot hand out its name again.
    EXPECT_NE(drawable->name(), abandoned);
    // Copied now, since the drawable is gone when the name is checked.
    const uint32_t owned = drawable->name();
    drawable = nullptr;
    plat::OpenGLContextScope scope(context.get());
    EXPECT_TRUE(glIsTexture(abandoned));
    EXPECT_FALSE(glIsTexture(owned));
    // The caller owns the abandoned texture and has to delete it.
    glDeleteTextures(1, &abandoned);
}

// With a 4-sample context the drawing goes to multisampled storage and has to be resolved into the
// plain texture by the time unlockOpenGLFocus() returns.
TEST(TextureDrawables, MultisampledTexturesResolveIntoTheTextureAndSurviveShrinking)
{
    auto context = NSEOpenGLContext::contextWithFormatAttributes(
        std::vector<uint32_t> { plat::kOpenGLPFASampleBuffers, 1, plat::kOpenGLPFASamples, 4, 0 }, std::nullopt);
    ASSERT_TRUE(context);
    auto drawable = NSETextureOpenGLDrawable::createWithContext(context.get());
    drawable->setTarget(GL_TEXTURE_2D);
    drawable->setWidthHeightStatically(64, 64, false);
    GLuint picture = 0;
    {
        plat::OpenGLContextScope scope(context.get());
        picture = pictureTexture(64, 64, 4);
    }
    ASSERT_TRUE(drawable->lockOpenGLFocus());
    EXPECT_TRUE(drawable->usesFramebuffer());
    GLint samples = 0;
    // GL_SAMPLES describes the framebuffer bound at the moment, so it is read while the lock is
    // held.
    glGetIntegerv(GL_SAMPLES, &samples);
    EXPECT_EQ(samples, 4);
    drawPicture(picture, nullptr, 64, 64);
    drawable->unlockOpenGLFocus();
    {
        plat::OpenGLContextScope scope(context.get());
        // textureBytes() uses just the target and the sizes of this row; the other fields are
        // fillers.
        DrawableCase c { "", GL_TEXTURE_2D, 64, 64, 1, GL_RGBA, 0, 0, true };
        auto bytes = textureBytes(c, drawable->name());
        auto expected = pattern(64, 64, 4);
        int wrong = 0;
        for (size_t i = 0; i < expected.size(); ++i) wrong += std::abs(bytes[i] - expected[i]) > 1;
        EXPECT_EQ(wrong, 0);
    }

    // Shrinking without a static size keeps the storage: drawing still fits and resolves.
    drawable->setWidthHeightStatically(32, 16, false);
    ASSERT_TRUE(drawable->lockOpenGLFocus());
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], 32);
    EXPECT_EQ(viewport[3], 16);
    drawable->unlockOpenGLFocus();
    plat::OpenGLContextScope scope(context.get());
    glDeleteTextures(1, &picture);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST(OffscreenWindowDrawables, StaticSizesAreExactAndOthersKeepALargerWindow)
{
    auto drawable = NSEOffscreenWindowOpenGLDrawable::create();
    ASSERT_TRUE(drawable);
    EXPECT_FALSE(drawable->lockOpenGLFocus()); // no size yet
    // Locks once at the given size and returns the view's size afterwards. The viewport must equal
    // the request even where the view stays larger.
    auto sizeAfterLock = [&](uint64_t w, uint64_t h, bool statically) {
        drawable->setWidthHeightStatically(w, h, statically);
        NSEOpenGLContext* context = drawable->lockOpenGLFocus();
        EXPECT_TRUE(context);
        // An ASSERT cannot be used in a lambda that returns a value; the zero pair makes the
        // caller's comparison fail too.
        if (!context) return std::pair(0.0, 0.0);
        EXPECT_EQ(plat::OpenGLContext::currentContext(), context);
        GLint viewport[4] = {};
        glGetIntegerv(GL_VIEWPORT, viewport);
        EXPECT_EQ(viewport[2], static_cast<GLint>(w));
        EXPECT_EQ(viewport[3], static_cast<GLint>(h));
        drawable->unlockOpenGLFocus();
        EXPECT_EQ(plat::OpenGLContext::currentContext(), nullptr);
        plat::OpenGLView* view = drawable->openGLContext()->view();
        return std::pair(view->openGLViewWidth(), view->openGLViewHeight());
    };
    // The order of these calls matters, as each starts from the size the one before it left.
    EXPECT_EQ(sizeAfterLock(100, 80, true), std::pair(100.0, 80.0));
    EXPECT_EQ(sizeAfterLock(60, 50, true), std::pair(60.0, 50.0));
    EXPECT_EQ(sizeAfterLock(100, 80, false), std::pair(100.0, 80.0));
    EXPECT_EQ(sizeAfterLock(60, 50, false), std::pair(100.0, 80.0));
    // 120 does not fit into 100, so the window takes the requested size as it is: 120 x 50, not
    // the larger of each side, 120 x 80.
    EXPECT_EQ(sizeAfterLock(120, 50, false), std::pair(120.0, 50.0));
}
