// An OpenGL pixel buffer (the original's NSOpenGLPixelBuffer): an offscreen surface that a
// context draws into (`OpenGLContext::setPixelBuffer`) and whose pixels another context copies
// into a texture (`OpenGLContext::setTextureImageToPixelBuffer`).
#pragma once

#include "platform/runtime/Class.h"

#include <cstdint>

namespace plat {

class OpenGLSurface;

class OpenGLPixelBuffer : public Object {
    QUOR_OBJECT(OpenGLPixelBuffer, Object)
public:
    // Null for a target other than 2D (0x0DE1), rectangle (0x84F5) or cube map (0x8513), an
    // internal format other than GL_RGB or GL_RGBA, a mipmap level above 0, or an empty size.
    static Ref<OpenGLPixelBuffer> create(uint32_t textureTarget, uint32_t textureInternalFormat,
        int32_t textureMaxMipMapLevel, int32_t pixelsWide, int32_t pixelsHigh);

    uint32_t textureTarget() const { return target_; }
    uint32_t textureInternalFormat() const { return internalFormat_; }
    int32_t textureMaxMipMapLevel() const { return 0; }
    int32_t pixelsWide() const { return width_; }
    int32_t pixelsHigh() const { return height_; }
    OpenGLSurface* surface() const { return surface_.get(); }

    OpenGLPixelBuffer() = default;

private:
    uint32_t target_ = 0, internalFormat_ = 0;
    int32_t width_ = 0, height_ = 0;
    Ref<OpenGLSurface> surface_;
};

} // namespace plat
