// Confines OpenGL drawing to dirty rectangles without scissor or stencil: the drawing goes to a
// private surface the size of the rectangles' bounds, and only the rectangles are copied back
// into the context's framebuffer when the focus ends.
//
//   if (NSEOpenGLContext* target = clipper->lockOpenGLFocusWithClipBounds(bounds, rects, count)) {
//       glMatrixMode(GL_PROJECTION);
//       glLoadMatrixf(clipper->projectionPosttransform());
//       glMultMatrixf(myProjection);            // the ordinary projection of the whole surface
//       drawScene();
//       clipper->unlockOpenGLFocus();           // same thread; `rects` valid until here
//   }
//
// The private surface is, in order of preference: a framebuffer object with a renderbuffer
// copied back by blits (the blit path, multisampled like the pixel format and resolved through
// a texture); a framebuffer object with a texture drawn back as quads (the texture path); a
// second context sharing objects with the first, drawing into a pixel buffer or an offscreen
// window whose pixels become a texture drawn back as quads (the offscreen path). Extensions, the
// sample count, the platform level and a table of misbehaving renderers choose.
#pragma once

#include "basekit/views/CGEBitmapRect.h"
#include "basekit/views/NSEOpenGLContext.h"
#include "platform/gl/OpenGLOffscreenWindow.h"
#include "platform/gl/OpenGLPixelBuffer.h"
#include "platform/gl/OpenGLRenderer.h"

#include <array>
#include <span>
#include <string>

class NSEOpenGLFramebufferClipper : public plat::Object {
    QUOR_OBJECT(NSEOpenGLFramebufferClipper, plat::Object)
public:
    enum class Path { Blit, Texture, Offscreen };

    // Null without a context.
    static plat::Ref<NSEOpenGLFramebufferClipper> create(NSEOpenGLContext* context);

    // The context to draw into (the clipper's own or the offscreen one), current, with the
    // clipped context's lock held and the viewport covering the private surface; null with
    // nothing locked or current for an empty bounds size, a count of 0, or when every path fails.
    NSEOpenGLContext* lockOpenGLFocusWithClipBounds(CGEBitmapRect bounds, const CGEBitmapRect* rects, size_t count);
    // 16 floats (column-major), valid until the next lock.
    const float* projectionPosttransform() const { return projectionPosttransform_.data(); }
    // Copies the rectangles back, restores the framebuffer, viewport and current context and
    // releases the lock. Follows every successful lock.
    void unlockOpenGLFocus();
    // After the context was reshaped or moved: the next lock chooses again.
    void noteContextUpdated();
    NSEOpenGLContext* context() const { return context_.get(); }

    // The path a context of these facts takes when not validated (`hasRenderbuffer`: one is left
    // from an earlier blit path). Exposed for tests of the renderer tables.
    static Path choosePath(
        const plat::OpenGLRendererInfo& renderer, int32_t samples, double appKitVersion, bool hasRenderbuffer);

    // What the last lock made (tests).
    uint32_t renderbuffer() const { return renderbuffer_; }
    uint32_t framebuffer() const { return framebuffer_; }
    uint32_t downsamplingFramebuffer() const { return downsamplingFramebuffer_; }
    uint32_t textureTarget() const { return textureTarget_; }
    int32_t textureWidth() const { return textureWidth_; }
    int32_t textureHeight() const { return textureHeight_; }
    NSEOpenGLContext* offscreenContext() const { return offscreenContext_.get(); }
    bool offscreenDrawableIsPixelBuffer() const { return pixelBuffer_ != nullptr; }
    // The platform level the renderer tables are read for (tests pass others).

    NSEOpenGLFramebufferClipper() = default;

protected:
    ~NSEOpenGLFramebufferClipper() override;

private:
    bool validateTextureTargetAndCalculateTextureSize(bool force, std::string& extensions);
    void dropOffscreen();
    bool lockFramebufferPath(
        Path path, bool sizeChanged, bool validated, int32_t samples, bool samplesRead, std::string& extensions);
    NSEOpenGLContext* lockOffscreenPath(bool sizeChanged, bool validated, int32_t samples, std::string& extensions);
    void computeFramebufferPosttransform(const int32_t viewport[4]);

    plat::Ref<NSEOpenGLContext> context_;
    CGEBitmapRect clipBounds_;
    const CGEBitmapRect* clipRects_ = nullptr;
    size_t clipRectCount_ = 0;
    uint32_t renderbuffer_ = 0;
    uint32_t textureTarget_ = 0;
    uint32_t textureName_ = 0;
    int32_t textureWidth_ = 0, textureHeight_ = 0;
    uint32_t framebuffer_ = 0;
    uint32_t downsamplingFramebuffer_ = 0;
    plat::Ref<NSEOpenGLContext> offscreenContext_;
    plat::Ref<plat::OpenGLPixelBuffer> pixelBuffer_;
    plat::Ref<plat::OpenGLOffscreenWindow> window_;
    std::array<float, 16> projectionPosttransform_ {};
    int32_t previousViewport_[4] = { 0, 0, 0, 0 };
    uint32_t previousFramebuffer_ = 0;
    plat::OpenGLContext* previousContext_ = nullptr;
    NSEOpenGLContext* lockedContext_ = nullptr; // the context drawn into since the lock
    bool isTextureSizeValidated_ = false;
    bool isTextureAttached_ = false;
    bool isContextValidated_ = false;
    double appKitVersion_;
};
