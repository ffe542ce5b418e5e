// Rendering with OpenGL into a texture of any target, level, cube-map face or depth slice:
// through a framebuffer object with the texture attached (a multisample renderbuffer resolved
// into it when the pixel format is multisampled) or, where framebuffer objects cannot be used,
// into an offscreen-window drawable whose pixels are copied into the texture at unlock.
//
//   drawable->setTarget(GL_TEXTURE_2D);
//   drawable->setWidthHeightStatically(256, 256, true);
//   if (drawable->lockOpenGLFocus()) {
//       glMatrixMode(GL_PROJECTION);
//       if (const float* flip = drawable->projectionPosttransform()) glLoadMatrixf(flip); else glLoadIdentity();
//       glMultMatrixf(myProjection);
//       draw();
//       drawable->unlockOpenGLFocus();
//   }
//   use(drawable->name());
#pragma once

#include "basekit/views/NSEOffscreenWindowOpenGLDrawable.h"

#include <array>

class NSETextureOpenGLDrawable : public plat::Object {
    QUOR_OBJECT(NSETextureOpenGLDrawable, plat::Object)
public:
    // Over a new offscreen-window drawable of its own context (null when none can be made).
    static plat::Ref<NSETextureOpenGLDrawable> create();
    // Over `drawable` (its context owns the texture).
    static plat::Ref<NSETextureOpenGLDrawable> createWithOffscreenWindowDrawable(
        NSEOffscreenWindowOpenGLDrawable* drawable);
    // Over `context`, without a drawable: the fall-back makes a private one when needed.
    static plat::Ref<NSETextureOpenGLDrawable> createWithContext(NSEOpenGLContext* context);

    void setBorder(int32_t border);
    void setDepth(int32_t depth);
    void setWidthHeightStatically(int32_t width, int32_t height, bool statically);
    void setInternalFormat(uint32_t internalFormat);
    void setLevel(int32_t level);
    void setCubeMapFace(uint32_t face);
    void setZOffset(int32_t zOffset);
    void setTarget(uint32_t target);
    void setName(uint32_t name);

    int32_t border() const { return border_; }
    int32_t depth() const { return depth_; }
    int32_t width() const { return width_; }
    int32_t height() const { return height_; }
    uint32_t internalFormat() const { return internalFormat_; }
    int32_t level() const { return level_; }
    uint32_t cubeMapFace() const { return cubeMapFace_; }
    int32_t zOffset() const { return zOffset_; }
    uint32_t target() const { return target_; }
    uint32_t name() const { return name_; }
    NSEOpenGLContext* context() const { return context_.get(); }

    // The current texture name, forgotten without being deleted: the caller owns it now.
    uint32_t abandonName();
    // The drawable given at creation (its context is this one's); null otherwise.
    NSEOffscreenWindowOpenGLDrawable* offscreenWindowDrawable() const;
    void noteContextUpdated() { isContextValidated_ = false; }
    // Null on the framebuffer path or when the texture is not copied from a whole window; else
    // the matrix that negates y, valid until the next lock.
    const float* projectionPosttransform() const;
    // Whether the last lock drew through a framebuffer object (tests).
    bool usesFramebuffer() const { return framebuffer_ != 0 && !fallbackLocked_; }

    NSEOpenGLContext* lockOpenGLFocus();
    void unlockOpenGLFocus();

    NSETextureOpenGLDrawable() = default;

protected:
    ~NSETextureOpenGLDrawable() override;

private:
    void init();
    void detach();
    bool isWholeSurfaceTexture() const;
    void deleteNameAndDetach();

    plat::Ref<NSEOpenGLContext> context_;
    plat::Ref<NSEOffscreenWindowOpenGLDrawable> offscreenWindowDrawable_;
    uint32_t framebuffer_ = 0, multisampleRenderbuffer_ = 0, multisampleFramebuffer_ = 0;
    int32_t previousViewport_[4] = { 0, 0, 0, 0 };
    uint32_t previousFramebuffer_ = 0;
    plat::OpenGLContext* previousContext_ = nullptr;
    uint32_t name_ = 0;
    uint32_t target_ = 0;
    uint32_t cubeMapFace_ = 0;
    int32_t level_ = 0;
    uint32_t internalFormat_ = 0;
    int32_t zOffset_ = 0;
    int32_t width_ = 0, height_ = 0, depth_ = 0, border_ = 0;
    bool isStaticSize_ = false;
    bool isSizeValidated_ = false;
    bool isInternalFormatValidated_ = false;
    bool isContextValidated_ = false;
    bool isStorageValidated_ = false;
    bool isAttachmentValidated_ = false;
    bool isWholeSurfaceTexture_ = false;
    bool fallbackLocked_ = false;
    bool locked_ = false;
    std::array<float, 16> flip_ { 1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1 };
};
