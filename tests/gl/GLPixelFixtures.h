// Pixel fixtures of the OpenGL tests: a context drawing into a 256 × 256 offscreen window filled
// with a pattern, a picture texture to draw, and read-back.
#pragma once

#include "basekit/views/NSEOpenGLContext.h"
#include "platform/gl/OpenGLOffscreenWindow.h"
#include "platform/gl/OpenGLRenderer.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/BitmapInfo.h"

#include <algorithm>
#include <cstdint>
#include <epoxy/gl.h>
#include <map>
#include <mutex>
#include <tuple>
#include <vector>

namespace gltest {

constexpr int kSide = 256;

// A picture drawn with the 2D layer: cells of 8 × 8 pixels whose colours follow the cell's
// position and `seed`, under an anti-aliased ellipse. Answered as BGRA bytes, bottom row first
// (OpenGL's order).
inline std::vector<uint8_t> drawPattern(int width, int height, int seed)
{
    auto context = plat::BitmapContext::create(nullptr, static_cast<size_t>(width), static_cast<size_t>(height), 8, 0,
        plat::ColorSpace::sRGB(), plat::BitmapInfo::Native);
    for (int y = 0; y < height; y += 8) {
        for (int x = 0; x < width; x += 8) {
            context->setRGBFillColor(((x * 3 + seed * 40) % 256) / 255.0, ((y * 5 + seed * 90) % 256) / 255.0,
                (((x ^ y) + seed * 20) % 256) / 255.0, 1);
            context->fillRect(plat::Rect { { double(x), double(y) }, { 8, 8 } });
        }
    }
    context->setRGBFillColor(0.9, 0.2 + 0.1 * seed, 0.4, 1);
    context->fillEllipseInRect(plat::Rect { { width * 0.2, height * 0.1 }, { width * 0.5, height * 0.7 } });
    context->flush();
    std::vector<uint8_t> bytes(static_cast<size_t>(width * height * 4));
    const auto* data = static_cast<const uint8_t*>(context->data());
    for (int row = 0; row < height; ++row) {
        const uint8_t* source = data + static_cast<size_t>(height - 1 - row) * context->bytesPerRow();
        std::copy(source, source + width * 4, bytes.begin() + static_cast<ptrdiff_t>(row * width * 4));
    }
    return bytes;
}

// The same, drawn once per size and seed (drawing is slow under the sanitizers).
inline const std::vector<uint8_t>& pattern(int width, int height, int seed)
{
    static std::mutex lock;
    static std::map<std::tuple<int, int, int>, std::vector<uint8_t>> drawn;
    std::lock_guard guard(lock);
    auto key = std::make_tuple(width, height, seed);
    auto found = drawn.find(key);
    if (found == drawn.end()) found = drawn.emplace(key, drawPattern(width, height, seed)).first;
    return found->second;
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
        const auto& bytes = pattern(kSide, kSide, 1);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glWindowPos2i(0, 0);
        glDrawPixels(kSide, kSide, GL_BGRA, GL_UNSIGNED_BYTE, bytes.data());
    }
};

// A 2D texture of `pattern(width, height, seed)` in the current context, nearest filtering.
inline GLuint pictureTexture(int width, int height, int seed)
{
    const auto& bytes = pattern(width, height, seed);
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
