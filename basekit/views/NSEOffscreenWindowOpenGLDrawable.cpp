/*
 * Gives an OpenGL context a hidden window to draw into and brackets the drawing with a lock and an
 * unlock. Setting a size only records it; the next lockOpenGLFocus makes or resizes the window,
 * then locks the context, then makes it current. Each successful lock must be paired with
 * unlockOpenGLFocus, which also forgets the saved previous context.
 */
#include "basekit/views/NSEOffscreenWindowOpenGLDrawable.h"

#include <cmath>
#include <epoxy/gl.h>
#include <vector>

QUOR_DEFINE_CLASS(NSEOffscreenWindowOpenGLDrawable, "NSEOffscreenWindowOpenGLDrawable")

plat::Ref<NSEOffscreenWindowOpenGLDrawable> NSEOffscreenWindowOpenGLDrawable::create()
{
    // Three attribute lists, each closed by 0, and a last 0 closing the sequence. Each list after
    // the first asks for less than the one before it.
    const std::vector<uint32_t> sequence = { 80, 73, 55, 1, 56, 6, 8, 24, 11, 8, 0, //
        80, 73, 8, 24, 11, 8, 0, //
        80, 8, 24, 11, 8, 0, //
        0 };
    auto context = NSEOpenGLContext::contextWithFormatAttributesSequence(
        sequence, std::string(NSEDefaultOpenGLContextShareCategory));
    return createWithOpenGLContext(context.get());
}

plat::Ref<NSEOffscreenWindowOpenGLDrawable> NSEOffscreenWindowOpenGLDrawable::createWithOpenGLContext(
    NSEOpenGLContext* context)
{
    if (!context) return nullptr;
    auto drawable = plat::adopt(new NSEOffscreenWindowOpenGLDrawable());
    drawable->openGLContext_ = context;
    return drawable;
}

NSEOffscreenWindowOpenGLDrawable::~NSEOffscreenWindowOpenGLDrawable()
{
    // Without a window_ this object never attached the context, so a context passed in keeps
    // whatever drawable it has.
    if (window_ && openGLContext_) openGLContext_->clearDrawable();
}

void NSEOffscreenWindowOpenGLDrawable::setWidthHeightStatically(uint64_t width, uint64_t height, bool statically)
{
    if (width == width_ && height == height_ && statically == isStaticSize_) return;
    width_ = width;
    height_ = height;
    isStaticSize_ = statically;
    isViewportValidated_ = false;
}

NSEOpenGLContext* NSEOffscreenWindowOpenGLDrawable::lockOpenGLFocus()
{
    if (width_ == 0 || height_ == 0) return nullptr;
    const auto wantedWidth = static_cast<double>(width_), wantedHeight = static_cast<double>(height_);
    bool setViewport = false;
    if (!window_) {
        auto window = plat::OpenGLOffscreenWindow::create(wantedWidth, wantedHeight);
        if (!window) return nullptr;
        openGLContext_->setView(window->contentView());
        if (openGLContext_->view() != window->contentView()) return nullptr;
        // Stored only after the attachment is confirmed: on failure window_ stays null and the
        // next lock tries again from the start.
        window_ = std::move(window);
        setViewport = true;
    } else if (!isViewportValidated_) {
        plat::OpenGLView* view = openGLContext_->view();
        const double tolerance = 1.0 / 512;
        const double width = view ? view->openGLViewWidth() : 0, height = view ? view->openGLViewHeight() : 0;
        // Asked for 640 by 480, an 800 by 600 window is kept unless the size is static, when it is
        // resized. The viewport takes the requested size either way.
        const bool fits = isStaticSize_
            ? std::fabs(width - wantedWidth) <= tolerance && std::fabs(height - wantedHeight) <= tolerance
            : width >= wantedWidth - tolerance && height >= wantedHeight - tolerance;
        if (!fits || !view) {
            window_->setContentSize(wantedWidth, wantedHeight);
            if (!view)
                openGLContext_->setView(window_->contentView());
            else
                openGLContext_->update();
        }
        setViewport = true;
    }
    isViewportValidated_ = true;
    if (!openGLContext_->lock()) return nullptr;
    plat::OpenGLContext* current = plat::OpenGLContext::currentContext();
    if (current != openGLContext_.get()) {
        previousOpenGLContext_ = current;
        if (!openGLContext_->makeCurrentContext()) {
            // Undoes the lock, so that a null result leaves the caller nothing to unlock.
            openGLContext_->unlock();
            previousOpenGLContext_ = nullptr;
            return nullptr;
        }
    }
    if (setViewport) glViewport(0, 0, static_cast<GLsizei>(width_), static_cast<GLsizei>(height_));
    return openGLContext_.get();
}

void NSEOffscreenWindowOpenGLDrawable::unlockOpenGLFocus()
{
    openGLContext_->unlock();
    // If the drawing code left another context current, that one stays current.
    if (plat::OpenGLContext::currentContext() == openGLContext_.get()) {
        if (previousOpenGLContext_)
            previousOpenGLContext_->makeCurrentContext();
        else
            plat::OpenGLContext::clearCurrentContext();
    }
    previousOpenGLContext_ = nullptr;
}
