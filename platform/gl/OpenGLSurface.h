// A surface OpenGL draws into without a window system: an EGL pixel buffer of a fixed size and
// config, owned by whoever made it (a view, an offscreen window, a pixel buffer).
#pragma once

#include "platform/runtime/Class.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace plat {

class OpenGLPixelFormat;

class OpenGLSurface : public Object {
    QUOR_OBJECT(OpenGLSurface, Object)
public:
    // A surface of `width` × `height` pixels for contexts of `format` (null: 8-bit RGBA, no
    // depth, no samples). Null for an empty size, one above the renderer's limits, or without
    // OpenGL.
    static Ref<OpenGLSurface> create(int32_t width, int32_t height, const OpenGLPixelFormat* format = nullptr);

    int32_t width() const { return width_; }
    int32_t height() const { return height_; }
    int32_t samples() const { return samples_; }
    // Copies the pixels into `data` (height rows of `bytesPerRow`, top row first) in the 2D
    // layer's native order (premultiplied BGRA bytes). The calling thread's current context
    // must be bound to this surface; its framebuffer bindings and pack state are kept. False
    // without a current context or for rows too short.
    bool readPixels(void* data, size_t bytesPerRow) const;

    // The EGL surface (opaque).
    void* eglSurface() const { return surface_; }

    OpenGLSurface() = default;

protected:
    ~OpenGLSurface() override;

private:
    void* surface_ = nullptr;
    int32_t width_ = 0, height_ = 0, samples_ = 0;
    // One row, for turning readPixels' result top row first; kept so a view flushing every
    // frame does not allocate for it each time. Only the thread whose context is bound to this
    // surface reads it, and EGL binds a surface to one thread at a time.
    mutable std::vector<uint8_t> rowSwap_;
};

} // namespace plat
