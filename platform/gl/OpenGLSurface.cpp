#include "platform/gl/OpenGLSurface.h"

#include "platform/gl/OpenGLDisplayPrivate.h"
#include "platform/gl/OpenGLPixelFormat.h"
#include "platform/gl/OpenGLView.h"

namespace plat {

QUOR_DEFINE_CLASS(OpenGLSurface, "OpenGLSurface")
QUOR_DEFINE_PROTOCOL(OpenGLView, "OpenGLView")

Ref<OpenGLSurface> OpenGLSurface::create(int32_t width, int32_t height, const OpenGLPixelFormat* format)
{
    EGLDisplay d = gl::display();
    if (d == EGL_NO_DISPLAY || width <= 0 || height <= 0) return nullptr;
    EGLConfig config = format ? static_cast<EGLConfig>(format->config()) : gl::chooseConfig(0, 0, 0);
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

} // namespace plat
