/*
 * Makes fixed-size EGL pbuffers and copies their pixels out for the 2D layer. `create` hands over
 * an object only once the EGL surface exists at the full size, and the object then owns that
 * surface and destroys it. `readPixels` borrows the current context: it saves the state it
 * changes, reads, flips the rows and puts the state back whether or not the read worked.
 */
#include "platform/gl/OpenGLSurface.h"

#include "platform/gl/OpenGLDisplayPrivate.h"
#include "platform/gl/OpenGLPixelFormat.h"
#include "platform/gl/OpenGLView.h"

#include <cstring>
#include <epoxy/gl.h>
#include <vector>

namespace plat {

QUOR_DEFINE_CLASS(OpenGLSurface, "OpenGLSurface")
QUOR_DEFINE_PROTOCOL(OpenGLView, "OpenGLView")

Ref<OpenGLSurface> OpenGLSurface::create(int32_t width, int32_t height, const OpenGLPixelFormat* format)
{
    EGLDisplay d = gl::display();
    if (d == EGL_NO_DISPLAY || width <= 0 || height <= 0) return nullptr;
    EGLConfig config = format ? static_cast<EGLConfig>(format->config()) : gl::chooseConfig(0, 0, 0);
    // A format built with the plain constructor has no config and is refused here.
    if (!config) return nullptr;
    const EGLint attributes[] = { EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE };
    EGLSurface surface = eglCreatePbufferSurface(d, config, attributes);
    if (surface == EGL_NO_SURFACE) return nullptr;
    EGLint w = 0, h = 0;
    eglQuerySurface(d, surface, EGL_WIDTH, &w);
    eglQuerySurface(d, surface, EGL_HEIGHT, &h);
    // EGL may clamp a pbuffer to its own largest size; such a surface is not the one asked for.
    if (w != width || h != height) {
        eglDestroySurface(d, surface);
        return nullptr;
    }
    auto result = adopt(new OpenGLSurface());
    result->surface_ = surface;
    result->width_ = width;
    result->height_ = height;
    result->samples_ = format ? format->samples() : 0;
    return result;
}

OpenGLSurface::~OpenGLSurface()
{
    // EGL keeps a surface that is still current somewhere until it is released there.
    if (surface_) eglDestroySurface(gl::display(), static_cast<EGLSurface>(surface_));
}

bool OpenGLSurface::readPixels(void* data, size_t bytesPerRow) const
{
    if (!data || bytesPerRow < size_t(width_) * 4 || eglGetCurrentContext() == EGL_NO_CONTEXT) return false;
    GLint readFramebuffer = 0, readBuffer = 0, packBuffer = 0, alignment = 4, rowLength = 0, skipRows = 0,
          skipPixels = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readFramebuffer);
    glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &packBuffer);
    glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
    glGetIntegerv(GL_PACK_ROW_LENGTH, &rowLength);
    glGetIntegerv(GL_PACK_SKIP_ROWS, &skipRows);
    glGetIntegerv(GL_PACK_SKIP_PIXELS, &skipPixels);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    // The read buffer belongs to the bound framebuffer, so it is saved after framebuffer 0 is
    // bound, and below it is put back before the caller's framebuffer returns.
    glGetIntegerv(GL_READ_BUFFER, &readBuffer);
    glReadBuffer(GL_BACK);
    // With a pack buffer bound, `glReadPixels` would take `data` as an offset into that buffer.
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    // Counted in pixels: a width of 100 with 512 bytes a row gives 128, and the 28 pixels after
    // each row are left alone.
    glPixelStorei(GL_PACK_ROW_LENGTH, GLint(bytesPerRow / 4));
    glPixelStorei(GL_PACK_SKIP_ROWS, 0);
    glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
    // Clears errors left from before, so that the check after the read speaks for the read alone.
    while (glGetError() != GL_NO_ERROR) { }
    auto* bytes = static_cast<uint8_t*>(data);
    glReadPixels(0, 0, width_, height_, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, bytes);
    bool ok = glGetError() == GL_NO_ERROR;
    // OpenGL's rows run bottom first.
    const size_t rowBytes = size_t(width_) * 4;
    if (ok && rowSwap_.size() < rowBytes) rowSwap_.resize(rowBytes);
    // Rows swap in pairs from the outside in: with a height of 5, 0 goes with 4 and 1 with 3,
    // while row 2 stays. A failed read skips the flip.
    for (int32_t y = 0; ok && y < height_ / 2; ++y) {
        uint8_t* top = bytes + size_t(y) * bytesPerRow;
        uint8_t* bottom = bytes + size_t(height_ - 1 - y) * bytesPerRow;
        std::memcpy(rowSwap_.data(), top, rowBytes);
        std::memcpy(top, bottom, rowBytes);
        std::memcpy(bottom, rowSwap_.data(), rowBytes);
    }
    glPixelStorei(GL_PACK_ALIGNMENT, alignment);
    glPixelStorei(GL_PACK_ROW_LENGTH, rowLength);
    glPixelStorei(GL_PACK_SKIP_ROWS, skipRows);
    glPixelStorei(GL_PACK_SKIP_PIXELS, skipPixels);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, GLuint(packBuffer));
    glReadBuffer(GLenum(readBuffer));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(readFramebuffer));
    return ok;
}

} // namespace plat
