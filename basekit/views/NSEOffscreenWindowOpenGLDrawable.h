// Rendering with OpenGL where no view is on screen: a context drawing into an offscreen,
// borderless window of the requested size (made at the first lock, resized when the size
// changes). The focus pattern of the system's drawables:
//
//   if (NSEOpenGLContext* context = drawable->lockOpenGLFocus()) {   // current, locked, viewport set
//       draw();
//       drawable->unlockOpenGLFocus();                               // the previous context is current again
//   }
#pragma once

#include "basekit/views/NSEOpenGLContext.h"
#include "platform/gl/OpenGLOffscreenWindow.h"

class NSEOffscreenWindowOpenGLDrawable : public plat::Object {
    QUOR_OBJECT(NSEOffscreenWindowOpenGLDrawable, plat::Object)
public:
    // With a context of its own in the default share category (6 samples when the renderer has
    // them, else none; 24-bit colour with alpha); null when no context can be made.
    static plat::Ref<NSEOffscreenWindowOpenGLDrawable> create();
    // Over `context` (null gives null).
    static plat::Ref<NSEOffscreenWindowOpenGLDrawable> createWithOpenGLContext(NSEOpenGLContext* context);

    // A static size makes the window exactly this size; otherwise a larger window is kept.
    void setWidthHeightStatically(uint64_t width, uint64_t height, bool statically);
    uint64_t width() const { return width_; }
    uint64_t height() const { return height_; }
    NSEOpenGLContext* openGLContext() const { return openGLContext_.get(); }

    // The context, current and locked with the viewport set; null (nothing locked or current)
    // while a side is 0 or when the window cannot be made or attached.
    NSEOpenGLContext* lockOpenGLFocus();
    void unlockOpenGLFocus();

    NSEOffscreenWindowOpenGLDrawable() = default;

protected:
    ~NSEOffscreenWindowOpenGLDrawable() override;

private:
    uint64_t width_ = 0, height_ = 0;
    plat::Ref<NSEOpenGLContext> openGLContext_;
    plat::Ref<plat::OpenGLOffscreenWindow> window_;
    plat::OpenGLContext* previousOpenGLContext_ = nullptr;
    bool isStaticSize_ = false;
    bool isViewportValidated_ = false;
};
