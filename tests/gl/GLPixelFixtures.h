// Pixel fixtures of the OpenGL tests: a context drawing into a 256 × 256 offscreen window filled
// with a pattern, a picture texture to draw, and read-back.
#pragma once

#include "basekit/views/NSEOpenGLContext.h"
#include "platform/gl/OpenGLOffscreenWindow.h"
#include "platform/gl/OpenGLRenderer.h"

#include <cstdint>
#include <epoxy/gl.h>
#include <vector>

namespace gltest {

constexpr int kSide = 256;

// Bytes in BGRA order whose neighbours all differ; `seed` tells pattern from picture.
inline std::vector<uint8_t> pattern(int width, int height, int seed)
{
    std::vector<uint8_t> bytes(static_cast<size_t>(width * height * 4));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint8_t* p = &bytes[static_cast<size_t>((y * width + x) * 4)];
            p[0] = static_cast<uint8_t>(x * 3 + seed);
            p[1] = static_cast<uint8_t>(y * 5 + seed * 7);
            p[2] = static_cast<uint8_t>((x ^ y) + seed * 13);
            p[3] = 255;
        }
    }
    return bytes;
}

inline std::vector<uint8_t> readPixels(int width, int height)
{
    std::vector<uint8_t> bytes(static_cast<size_t>(width * height * 4));
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_BGRA, GL_UNSIGNED_BYTE, bytes.data());
    return bytes;
}

// A context of `samples` samples in the default category, drawing into a window of kSide².
struct WindowContext {
    plat::Ref<NSEOpenGLContext> context;
    plat::Ref<plat::OpenGLOffscreenWindow> window;

    explicit WindowContext(int samples)
    {
        std::vector<uint32_t> list = { plat::kOpenGLPFAWindow };
        if (samples > 0)
            list.insert(list.end(),
                { plat::kOpenGLPFASampleBuffers, 1, plat::kOpenGLPFASamples, static_cast<uint32_t>(samples) });
        list.push_back(0);
        context
            = NSEOpenGLContext::contextWithFormatAttributes(list, std::string(NSEDefaultOpenGLContextShareCategory));
        window = plat::OpenGLOffscreenWindow::create(kSide, kSide);
        if (context && window) context->setView(window->contentView());
    }

    // Fills the window with `pattern(kSide, kSide, 1)`; the context is left current.
    void fillWithPattern()
    {
        context->makeCurrentContext();
        auto bytes = pattern(kSide, kSide, 1);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glWindowPos2i(0, 0);
        glDrawPixels(kSide, kSide, GL_BGRA, GL_UNSIGNED_BYTE, bytes.data());
    }
};

// A 2D texture of `pattern(width, height, seed)` in the current context, nearest filtering.
inline GLuint pictureTexture(int width, int height, int seed)
{
    auto bytes = pattern(width, height, seed);
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_BGRA, GL_UNSIGNED_BYTE, bytes.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glBindTexture(GL_TEXTURE_2D, 0);
    return name;
}

// Draws `texture` over (0, 0)-(width, height) of the ordinary projection, after `posttransform`
// (null: none).
inline void drawPicture(GLuint texture, const float* posttransform, int width, int height)
{
    glMatrixMode(GL_PROJECTION);
    if (posttransform)
        glLoadMatrixf(posttransform);
    else
        glLoadIdentity();
    glOrtho(0, width, 0, height, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    glVertex2f(0, 0);
    glTexCoord2f(0, 1);
    glVertex2f(0, static_cast<float>(height));
    glTexCoord2f(1, 1);
    glVertex2f(static_cast<float>(width), static_cast<float>(height));
    glTexCoord2f(1, 0);
    glVertex2f(static_cast<float>(width), 0);
    glEnd();
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_TEXTURE_2D);
}

struct OverridesScope {
    explicit OverridesScope(const plat::OpenGLRendererOverrides& o) { plat::setOpenGLRendererOverrides(o); }
    ~OverridesScope() { plat::setOpenGLRendererOverrides({}); }
};

} // namespace gltest
