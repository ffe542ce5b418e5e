// OpenGL contexts: desktop OpenGL (compatibility profile) on Mesa through EGL, each with its
// pixel format, an optional drawable, a recursive lock and the per-thread notion of the current
// context that the original platform had.
//
// A context draws into its drawable: nothing (framebuffer objects only), the surface of a view
// (`setView`, see OpenGLView.h; offscreen windows give one), or a pixel buffer
// (`setPixelBuffer`). Contexts are made without an EGL config, so one context can be bound to
// any surface of the display; the surface is made for the context's pixel format.
//
// Current context: each thread has at most one; `makeCurrentContext` binds the context and its
// drawable on the calling thread. Code that sends OpenGL calls to a named context (not whatever
// is current) uses `OpenGLContextScope`, which makes it current for the calls and puts the
// previous one back.
//
// Public headers of the layer include no EGL or OpenGL header: EGL objects are opaque pointers
// and OpenGL names are plain integers.
#pragma once

#include "platform/gl/OpenGLPixelBuffer.h"
#include "platform/gl/OpenGLPixelFormat.h"
#include "platform/gl/OpenGLSurface.h"
#include "platform/runtime/Class.h"

#include <cstdint>
#include <functional>
#include <mutex>

namespace plat {

class OpenGLView;

// Context parameters the layer keeps (the original's numbers).
enum : int32_t {
    kOpenGLCPSwapInterval = 222,
    kOpenGLCPSurfaceOrder = 235,
    kOpenGLCPSurfaceOpacity = 236,
};

class OpenGLContext : public Object {
    QUOR_OBJECT(OpenGLContext, Object)
public:
    // A context with `format` sharing objects with `share` (may be null); null when the format
    // is null, OpenGL is unavailable, or the share is refused (see setShareFilter).
    static Ref<OpenGLContext> create(OpenGLPixelFormat* format, OpenGLContext* share);

    // The context current on the calling thread (not retained), or null.
    static OpenGLContext* currentContext();
    static void clearCurrentContext();
    // Binds the context and its drawable on the calling thread. False when EGL refuses.
    bool makeCurrentContext();

    OpenGLPixelFormat* pixelFormat() const { return format_.get(); }

    // The context's lock (CGLLockContext): recursive, so a thread may take it again.
    bool lock();
    void unlock();

    // Parameters 222, 235 and 236 are kept as set (236 starts at 1, the others at 0); others
    // read 0 and are not kept.
    virtual void getValues(int32_t* values, int32_t parameter) const;
    virtual void setValues(const int32_t* values, int32_t parameter);

    // There is one virtual screen, 0; another one is not taken.
    virtual int32_t currentVirtualScreen() const { return 0; }
    virtual void setCurrentVirtualScreen(int32_t screen);
    // Asks the view for its surface again (after it changed size).
    virtual void update();
    // Detaches the drawable; the context then draws into framebuffer objects only.
    virtual void clearDrawable();
    // Finishes the drawing of the drawable (pixel buffers and view surfaces are single-buffered:
    // a flush of this context) and hands a view's surface to the view to be shown.
    void flushBuffer();

    // The view drawn into (not retained; the view outlives the attachment or detaches first).
    void setView(OpenGLView* view);
    OpenGLView* view() const { return view_; }
    // A pixel buffer as the drawable (retained). Face and level must be 0: the pixel buffer is
    // drawn into as a whole and copied into a texture by `setTextureImageToPixelBuffer`.
    void setPixelBuffer(OpenGLPixelBuffer* pixelBuffer, uint32_t face, int32_t level, int32_t screen);
    OpenGLPixelBuffer* pixelBuffer() const { return pixelBuffer_.get(); }
    // The surface of the current drawable, or null.
    OpenGLSurface* drawableSurface() const;

    // Copy the pixels of a drawable into the texture bound in this context (which must be current)
    // to the pixel buffer's target, or to `target` for a view (2D, rectangle or one face of a
    // cube map): level 0, the drawable's size.
    // `source` names the buffer (front or back) and is ignored: the surfaces are single-buffered.
    // A pixel buffer's rows arrive in OpenGL's order (bottom row first); a view's top row first,
    // as the window system copied views, so its drawing must be flipped to come out upright.
    void setTextureImageToPixelBuffer(OpenGLPixelBuffer* pixelBuffer, uint32_t source);
    void createTextureFromView(uint32_t target, OpenGLView* view, uint32_t internalFormat);

    // The EGL context (opaque).
    void* eglContext() const { return context_; }

    // A test hook standing for renderers that cannot share every pair of contexts (Mesa can):
    // when set and it answers false, `create` with a share context gives null.
    using ShareFilter = std::function<bool(const OpenGLPixelFormat& format, const OpenGLContext& share)>;
    static void setShareFilter(ShareFilter filter);

    OpenGLContext() = default;

protected:
    ~OpenGLContext() override;
    // Makes the EGL context; used by `create` and by subclasses' factories.
    bool initWithFormat(OpenGLPixelFormat* format, OpenGLContext* share);

private:
    // Replaces the view, telling the old one it is no longer drawn into.
    void detachView(OpenGLView* next);
    // Binds again when the drawable changed while the context is current on this thread.
    void rebindIfCurrent();
    bool bind();

    void* context_ = nullptr;
    Ref<OpenGLPixelFormat> format_;
    OpenGLView* view_ = nullptr;
    Ref<OpenGLSurface> viewSurface_;
    Ref<OpenGLPixelBuffer> pixelBuffer_;
    std::recursive_mutex lock_;
    int32_t swapInterval_ = 0, surfaceOrder_ = 0, surfaceOpacity_ = 1;
};

// Makes `context` current for the lifetime of the scope when it is not, and puts the previous
// current context (or none) back at the end.
class OpenGLContextScope {
public:
    explicit OpenGLContextScope(OpenGLContext* context);
    ~OpenGLContextScope();
    OpenGLContextScope(const OpenGLContextScope&) = delete;
    OpenGLContextScope& operator=(const OpenGLContextScope&) = delete;
    // False when the context could not be made current (the calls must not be made).
    bool isCurrent() const { return current_; }

private:
    OpenGLContext* previous_ = nullptr;
    bool switched_ = false;
    bool current_ = false;
};

} // namespace plat
