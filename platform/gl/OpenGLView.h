// What an OpenGL context draws into when it is given a view (`OpenGLContext::setView`): the
// interface that the window layer's views implement, and that the layer's offscreen windows
// implement with a pixel-buffer surface of their content size.
//
// The layer renders on EGL's surfaceless platform, so a view hands the context an
// `OpenGLSurface` (an EGL pbuffer made by the layer) and shows its pixels however the window
// system wants; after the view changes size it makes its surface again and its owner sends the
// context `update`. A context's `flushBuffer` hands the view the finished pixels
// (`openGLViewSurfaceFlushed`); the window layer's views keep them and their window composites
// them above or below its backing store.
#pragma once

#include "platform/runtime/Protocol.h"

namespace plat {

class OpenGLContext;
class OpenGLPixelFormat;
class OpenGLSurface;

class OpenGLView {
public:
    QUOR_PROTOCOL_DECL()
    virtual ~OpenGLView() = default;
    // The size of the view's frame in pixels.
    virtual double openGLViewWidth() const = 0;
    virtual double openGLViewHeight() const = 0;
    // The surface a context with `format` draws into, null when the view has none now. The
    // view keeps it; it stays valid until the view's next `update`-worthy change.
    virtual OpenGLSurface* openGLViewSurface(const OpenGLPixelFormat& format) = 0;
    // The context finished drawing into the view's surface (`flushBuffer`): called on the
    // drawing thread with `context` current on `surface`, so the view can take the pixels
    // (`OpenGLSurface::readPixels`) and show them. Nothing by default.
    virtual void openGLViewSurfaceFlushed(OpenGLContext& context, OpenGLSurface& surface)
    {
        (void)context;
        (void)surface;
    }
    // `context` stopped drawing into the view (another drawable or none): what it showed is no
    // longer the view's. Nothing by default. (A context freed while attached does not call.)
    virtual void openGLViewContextDetached(OpenGLContext& context) { (void)context; }
};

} // namespace plat
