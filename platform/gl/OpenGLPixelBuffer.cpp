/*
 * Checks the request, makes the surface and only then the buffer around it, so a buffer from the
 * factory has a surface while a default-constructed one has none.
 */
#include "platform/gl/OpenGLPixelBuffer.h"

#include "platform/gl/OpenGLSurface.h"

namespace plat {

QUOR_DEFINE_CLASS(OpenGLPixelBuffer, "NSOpenGLPixelBuffer")

Ref<OpenGLPixelBuffer> OpenGLPixelBuffer::create(uint32_t textureTarget, uint32_t textureInternalFormat,
    int32_t textureMaxMipMapLevel, int32_t pixelsWide, int32_t pixelsHigh)
{
    if (textureTarget != 0x0DE1 && textureTarget != 0x84F5 && textureTarget != 0x8513) return nullptr;
    if ((textureInternalFormat != 0x1907 && textureInternalFormat != 0x1908) || textureMaxMipMapLevel != 0)
        return nullptr;
    // No pixel format is passed, unlike the offscreen window's surfaces; a null result ends the
    // creation before a buffer exists.
    auto surface = OpenGLSurface::create(pixelsWide, pixelsHigh);
    if (!surface) return nullptr;
    auto buffer = adopt(new OpenGLPixelBuffer());
    buffer->target_ = textureTarget;
    buffer->internalFormat_ = textureInternalFormat;
    buffer->width_ = pixelsWide;
    buffer->height_ = pixelsHigh;
    buffer->surface_ = std::move(surface);
    return buffer;
}

} // namespace plat
