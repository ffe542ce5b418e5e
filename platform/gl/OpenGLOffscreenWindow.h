// A borderless window that is never shown, for drawing with OpenGL where no view is on screen:
// its content view is an OpenGLView whose surface is a pixel buffer of the content size, made
// again (for the next `update` of the context) when the size changes. Only the window
// operations offscreen drawing uses are here.
#pragma once

#include "platform/gl/OpenGLView.h"
#include "platform/runtime/Class.h"

#include <cstdint>

namespace plat {

class OpenGLSurface;

class OpenGLOffscreenWindow : public Object, public OpenGLView {
    QUOR_OBJECT(OpenGLOffscreenWindow, Object)
public:
    // A window whose content has `width` × `height` pixels; null for an empty size.
    static Ref<OpenGLOffscreenWindow> create(double width, double height);

    double contentWidth() const { return width_; }
    double contentHeight() const { return height_; }
    // Borderless: the frame is the content rectangle.
    double frameWidth() const { return width_; }
    double frameHeight() const { return height_; }
    void setContentSize(double width, double height);
    OpenGLView* contentView() { return this; }

    // OpenGLView
    double openGLViewWidth() const override { return width_; }
    double openGLViewHeight() const override { return height_; }
    OpenGLSurface* openGLViewSurface(const OpenGLPixelFormat& format) override;

    OpenGLOffscreenWindow() = default;

private:
    double width_ = 0, height_ = 0;
    Ref<OpenGLSurface> surface_;
    const void* surfaceConfig_ = nullptr;
};

} // namespace plat
