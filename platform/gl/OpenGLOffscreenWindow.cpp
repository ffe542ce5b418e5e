#include "platform/gl/OpenGLOffscreenWindow.h"

#include "platform/gl/OpenGLPixelFormat.h"
#include "platform/gl/OpenGLSurface.h"

#include <cmath>

namespace plat {

QUOR_DEFINE_CLASS(OpenGLOffscreenWindow, "OpenGLOffscreenWindow")

Ref<OpenGLOffscreenWindow> OpenGLOffscreenWindow::create(double width, double height)
{
    if (!(width >= 1) || !(height >= 1)) return nullptr;
    auto window = adopt(new OpenGLOffscreenWindow());
    window->width_ = width;
    window->height_ = height;
    return window;
}

void OpenGLOffscreenWindow::setContentSize(double width, double height)
{
    if (!(width >= 1) || !(height >= 1) || (width == width_ && height == height_)) return;
    width_ = width;
    height_ = height;
    // Made again at the size when a context asks (its `update`); a context bound to the old
    // surface keeps it until then.
    surface_ = nullptr;
}

OpenGLSurface* OpenGLOffscreenWindow::openGLViewSurface(const OpenGLPixelFormat& format)
{
    if (!surface_ || surfaceConfig_ != format.config()) {
        surface_ = OpenGLSurface::create(
            static_cast<int32_t>(std::lround(width_)), static_cast<int32_t>(std::lround(height_)), &format);
        surfaceConfig_ = surface_ ? format.config() : nullptr;
    }
    return surface_.get();
}

} // namespace plat
