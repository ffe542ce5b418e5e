#include "platform/gl/OpenGLContext.h"

#include "platform/gl/OpenGLDisplayPrivate.h"
#include "platform/gl/OpenGLPixelBuffer.h"
#include "platform/gl/OpenGLPixelFormat.h"
#include "platform/gl/OpenGLSurface.h"
#include "platform/gl/OpenGLView.h"

#include <epoxy/gl.h>
#include <utility>

namespace plat {

QUOR_DEFINE_CLASS(OpenGLContext, "NSOpenGLContext")

namespace {

thread_local OpenGLContext* currentOnThread = nullptr;

std::mutex& shareFilterMutex()
{
    static std::mutex m;
    return m;
}

OpenGLContext::ShareFilter& shareFilterStorage()
{
    static OpenGLContext::ShareFilter filter;
    return filter;
}

} // namespace

Ref<OpenGLContext> OpenGLContext::create(OpenGLPixelFormat* format, OpenGLContext* share)
{
    auto context = adopt(new OpenGLContext());
    if (!context->initWithFormat(format, share)) return nullptr;
    return context;
}

bool OpenGLContext::initWithFormat(OpenGLPixelFormat* format, OpenGLContext* share)
{
    if (!format || context_) return false;
    if (share) {
        ShareFilter filter;
        {
            std::lock_guard lock(shareFilterMutex());
            filter = shareFilterStorage();
        }
        if (filter && !filter(*format, *share)) return false;
    }
    EGLContext context = gl::createContext(share ? static_cast<EGLContext>(share->context_) : EGL_NO_CONTEXT);
    if (context == EGL_NO_CONTEXT) return false;
    context_ = context;
    format_ = format;
    return true;
}

OpenGLContext::~OpenGLContext()
{
    // The view is not told: it may be gone already (views outlive their attachment or detach
    // first, and a context freed while attached leaves what its view showed in place).
    if (currentOnThread == this) clearCurrentContext();
    if (context_) eglDestroyContext(gl::display(), static_cast<EGLContext>(context_));
}

void OpenGLContext::setShareFilter(ShareFilter filter)
{
    std::lock_guard lock(shareFilterMutex());
    shareFilterStorage() = std::move(filter);
}

OpenGLContext* OpenGLContext::currentContext()
{
    // Other libraries of the process (the web engine, GStreamer's GL elements) make their own
    // contexts current and bind other APIs on this thread: what EGL says holds, so that a caller
    // who finds its context "already current" never draws into someone else's.
    if (currentOnThread
        && (eglGetCurrentContext() != static_cast<EGLContext>(currentOnThread->context_)
            || eglQueryAPI() != EGL_OPENGL_API))
        currentOnThread = nullptr;
    return currentOnThread;
}

void OpenGLContext::clearCurrentContext()
{
    EGLDisplay d = gl::display();
    if (d != EGL_NO_DISPLAY) eglMakeCurrent(d, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    currentOnThread = nullptr;
}

OpenGLSurface* OpenGLContext::drawableSurface() const
{
    if (pixelBuffer_) return pixelBuffer_->surface();
    return viewSurface_.get();
}

bool OpenGLContext::bind()
{
    gl::bindOpenGLAPI();
    OpenGLSurface* surface = drawableSurface();
    EGLSurface s = surface ? static_cast<EGLSurface>(surface->eglSurface()) : EGL_NO_SURFACE;
    if (!eglMakeCurrent(gl::display(), s, s, static_cast<EGLContext>(context_))) return false;
    currentOnThread = this;
    return true;
}

bool OpenGLContext::makeCurrentContext()
{
    if (!context_) return false;
    return bind();
}

void OpenGLContext::rebindIfCurrent()
{
    if (currentOnThread == this) bind();
}

bool OpenGLContext::lock()
{
    lock_.lock();
    return true;
}

void OpenGLContext::unlock() { lock_.unlock(); }

void OpenGLContext::getValues(int32_t* values, int32_t parameter) const
{
    if (!values) return;
    switch (parameter) {
    case kOpenGLCPSwapInterval:
        *values = swapInterval_;
        break;
    case kOpenGLCPSurfaceOrder:
        *values = surfaceOrder_;
        break;
    case kOpenGLCPSurfaceOpacity:
        *values = surfaceOpacity_;
        break;
    default:
        *values = 0;
        break;
    }
}

void OpenGLContext::setValues(const int32_t* values, int32_t parameter)
{
    if (!values) return;
    switch (parameter) {
    case kOpenGLCPSwapInterval:
        swapInterval_ = *values;
        break;
    case kOpenGLCPSurfaceOrder:
        surfaceOrder_ = *values;
        break;
    case kOpenGLCPSurfaceOpacity:
        surfaceOpacity_ = *values;
        break;
    default:
        break;
    }
}

void OpenGLContext::setCurrentVirtualScreen(int32_t screen)
{
    // The one virtual screen is the only one to move to.
    (void)screen;
}

void OpenGLContext::detachView(OpenGLView* next)
{
    OpenGLView* old = std::exchange(view_, next);
    if (old && old != next) old->openGLViewContextDetached(*this);
}

void OpenGLContext::update()
{
    if (view_ && format_) viewSurface_ = view_->openGLViewSurface(*format_);
    rebindIfCurrent();
}

void OpenGLContext::clearDrawable()
{
    detachView(nullptr);
    viewSurface_ = nullptr;
    pixelBuffer_ = nullptr;
    rebindIfCurrent();
}

void OpenGLContext::flushBuffer()
{
    OpenGLContextScope scope(this);
    if (!scope.isCurrent()) return;
    glFlush();
    // The view shows its surface now (its window composites what it was handed).
    if (view_ && viewSurface_ && drawableSurface() == viewSurface_.get())
        view_->openGLViewSurfaceFlushed(*this, *viewSurface_);
}

void OpenGLContext::setView(OpenGLView* view)
{
    pixelBuffer_ = nullptr;
    detachView(view);
    viewSurface_ = nullptr;
    if (view_ && format_) {
        viewSurface_ = view_->openGLViewSurface(*format_);
        // A view that cannot give a surface is not attached.
        if (!viewSurface_) detachView(nullptr);
    }
    rebindIfCurrent();
}

void OpenGLContext::setPixelBuffer(OpenGLPixelBuffer* pixelBuffer, uint32_t face, int32_t level, int32_t screen)
{
    (void)screen;
    if (face != 0 || level != 0) return;
    detachView(nullptr);
    viewSurface_ = nullptr;
    pixelBuffer_ = pixelBuffer;
    rebindIfCurrent();
}

namespace {

// Copies the whole of `surface` into the texture bound to `target` in `context` (current), as
// level 0 with `internalFormat`. The context is bound to the surface for the copy (contexts have
// no config, so any surface will do) and to its own drawable again afterwards; a resolving blit
// into a framebuffer object over the texture copies single- and multisampled surfaces alike.
// A view's pixels arrive top row first, as the window system's copies of a view did; a pixel
// buffer's in OpenGL's order.
void copySurfaceIntoBoundTexture(
    OpenGLContext& context, OpenGLSurface& surface, uint32_t target, uint32_t internalFormat, bool topRowFirst)
{
    GLenum binding = 0;
    if (target == GL_TEXTURE_2D)
        binding = GL_TEXTURE_BINDING_2D;
    else if (target == GL_TEXTURE_RECTANGLE)
        binding = GL_TEXTURE_BINDING_RECTANGLE;
    else if (target >= GL_TEXTURE_CUBE_MAP_POSITIVE_X && target <= GL_TEXTURE_CUBE_MAP_NEGATIVE_Z)
        binding = GL_TEXTURE_BINDING_CUBE_MAP; // one face of the bound cube map
    else
        return;
    GLint texture = 0;
    glGetIntegerv(binding, &texture);
    if (texture == 0) return;
    const GLsizei width = surface.width(), height = surface.height();
    GLint previousRead = 0, previousDraw = 0, previousUnpack = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previousRead);
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &previousDraw);
    glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &previousUnpack);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    glTexImage2D(
        target, 0, static_cast<GLint>(internalFormat), width, height, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, nullptr);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, static_cast<GLuint>(previousUnpack));

    EGLDisplay d = gl::display();
    EGLSurface s = static_cast<EGLSurface>(surface.eglSurface());
    if (!eglMakeCurrent(d, s, s, static_cast<EGLContext>(context.eglContext()))) return;
    GLuint framebuffer = 0;
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadBuffer(GL_BACK);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, target, static_cast<GLuint>(texture), 0);
    if (topRowFirst)
        glBlitFramebuffer(0, 0, width, height, 0, height, width, 0, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    else
        glBlitFramebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &framebuffer);
    context.makeCurrentContext();
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(previousRead));
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(previousDraw));
}

} // namespace

void OpenGLContext::setTextureImageToPixelBuffer(OpenGLPixelBuffer* pixelBuffer, uint32_t source)
{
    (void)source;
    if (!pixelBuffer || currentOnThread != this) return;
    uint32_t target = pixelBuffer->textureTarget();
    if (target == 0x8513) // a cube map takes the pixels on its +X face as the original did
        return;
    copySurfaceIntoBoundTexture(*this, *pixelBuffer->surface(), target, pixelBuffer->textureInternalFormat(), false);
}

void OpenGLContext::createTextureFromView(uint32_t target, OpenGLView* view, uint32_t internalFormat)
{
    if (!view || !format_ || currentOnThread != this) return;
    OpenGLSurface* surface = view->openGLViewSurface(*format_);
    if (surface) copySurfaceIntoBoundTexture(*this, *surface, target, internalFormat, true);
}

OpenGLContextScope::OpenGLContextScope(OpenGLContext* context)
{
    previous_ = OpenGLContext::currentContext();
    if (!context) return;
    if (previous_ == context) {
        current_ = true;
        return;
    }
    switched_ = true;
    current_ = context->makeCurrentContext();
}

OpenGLContextScope::~OpenGLContextScope()
{
    if (!switched_) return;
    if (previous_)
        previous_->makeCurrentContext();
    else
        OpenGLContext::clearCurrentContext();
}

} // namespace plat
