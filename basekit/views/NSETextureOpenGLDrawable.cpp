/*
 * Lets callers draw with OpenGL into a texture, between locking and unlocking the focus. The
 * setters only record values and clear validation flags; the next lock re-specifies or re-attaches
 * whatever those flags mark stale. Lock prefers a framebuffer object with the texture attached,
 * with a multisample renderbuffer in front when the pixel format asks for samples. Where that
 * cannot be had it locks an offscreen window instead, and unlock copies the window's pixels into
 * the texture. The context stays locked from a successful lock until unlock, which also puts back
 * the caller's framebuffer and viewport on the framebuffer path and the caller's current context
 * on both.
 */
#include "basekit/views/NSETextureOpenGLDrawable.h"

#include "basekit/foundation/NSELoading.h"
#include "basekit/views/NSERendererTable.h"
#include "platform/gl/OpenGLRenderer.h"

#include <cmath>
#include <epoxy/gl.h>

QUOR_DEFINE_CLASS(NSETextureOpenGLDrawable, "NSETextureOpenGLDrawable")

namespace {

// A format and type pair as the glTexImage calls take it. They must be valid for the internal
// format even when no pixels are passed and the call only allocates storage.
struct TransferFormat {
    GLenum format;
    GLenum type;
};

// The pixel transfer format and type of the internal formats framebuffer objects can render into.
bool transferFormat(uint32_t internalFormat, TransferFormat& out)
{
    // Sized and unsized formats share a case when they transfer alike. A format that is not listed
    // leaves `out` untouched and returns false, which makes lock give up the framebuffer path and
    // use the offscreen window.
    switch (internalFormat) {
    case GL_DEPTH_COMPONENT:
    case 0x81A6:
    case 0x81A7:
        out = { GL_DEPTH_COMPONENT, GL_UNSIGNED_INT };
        return true;
    case 0x81A5:
        out = { GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT };
        return true;
    case GL_RGB:
    case 0x8051:
        out = { GL_RGB, GL_UNSIGNED_BYTE };
        return true;
    case GL_RGBA:
    case 0x8058:
        out = { GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV };
        return true;
    case 0x2A10:
        out = { GL_RGB, GL_UNSIGNED_BYTE_3_3_2 };
        return true;
    case 0x804F:
    case 0x8050:
        out = { GL_RGB, GL_UNSIGNED_SHORT_5_6_5 };
        return true;
    case 0x8052:
    case 0x8059:
        out = { GL_BGRA, GL_UNSIGNED_INT_2_10_10_10_REV };
        return true;
    case 0x8053:
    case 0x8054:
        out = { GL_RGB, GL_UNSIGNED_SHORT };
        return true;
    case 0x8055:
    case 0x8056:
        out = { GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV };
        return true;
    case 0x8057:
        out = { GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV };
        return true;
    case 0x805A:
    case 0x805B:
        out = { GL_RGBA, GL_UNSIGNED_SHORT };
        return true;
    default:
        return false;
    }
}

// The unsized depth format, or one of the three consecutive sized values that `transferFormat`
// also treats as depth.
bool isDepthFormat(uint32_t internalFormat)
{
    return internalFormat == GL_DEPTH_COMPONENT || (internalFormat >= 0x81A5 && internalFormat <= 0x81A7);
}

// Decides the attachment point for the texture and the multisample renderbuffer alike. Both must
// agree with the buffer bit that unlock blits.
GLenum attachmentOf(uint32_t internalFormat)
{
    return isDepthFormat(internalFormat) ? GL_DEPTH_ATTACHMENT : GL_COLOR_ATTACHMENT0;
}

// Attaches `name` (0 detaches) at the attachment of the internal format, with the call that fits
// the target.
void attachTexture(
    uint32_t target, uint32_t face, uint32_t name, int32_t level, int32_t zOffset, uint32_t internalFormat)
{
    // Works on whatever framebuffer is bound to GL_FRAMEBUFFER, so the caller binds the right one
    // first. For a cube map the face takes the place of the target, and only a 3D texture uses the
    // slice offset. An unknown target attaches nothing.
    const GLenum attachment = attachmentOf(internalFormat);
    switch (target) {
    case GL_TEXTURE_3D:
        glFramebufferTexture3D(GL_FRAMEBUFFER, attachment, target, name, level, zOffset);
        break;
    case GL_TEXTURE_CUBE_MAP:
        glFramebufferTexture2D(GL_FRAMEBUFFER, attachment, face, name, level);
        break;
    case GL_TEXTURE_2D:
    case GL_TEXTURE_RECTANGLE:
        glFramebufferTexture2D(GL_FRAMEBUFFER, attachment, target, name, level);
        break;
    case GL_TEXTURE_1D:
        glFramebufferTexture1D(GL_FRAMEBUFFER, attachment, target, name, level);
        break;
    default:
        break;
    }
}

} // namespace

// MARK: Making

plat::Ref<NSETextureOpenGLDrawable> NSETextureOpenGLDrawable::create()
{
    auto drawable = NSEOffscreenWindowOpenGLDrawable::create();
    return drawable ? createWithOffscreenWindowDrawable(drawable.get()) : nullptr;
}

// The texture shares the window drawable's own context, so unlock later finds both contexts equal
// and needs only a flush rather than a finish between them.
plat::Ref<NSETextureOpenGLDrawable> NSETextureOpenGLDrawable::createWithOffscreenWindowDrawable(
    NSEOffscreenWindowOpenGLDrawable* drawable)
{
    if (!drawable) return nullptr;
    auto result = plat::adopt(new NSETextureOpenGLDrawable());
    result->offscreenWindowDrawable_ = drawable;
    result->context_ = drawable->openGLContext();
    result->init();
    return result;
}

// Starts without an offscreen window; lock makes one only if it has to fall back.
plat::Ref<NSETextureOpenGLDrawable> NSETextureOpenGLDrawable::createWithContext(NSEOpenGLContext* context)
{
    if (!context) return nullptr;
    auto result = plat::adopt(new NSETextureOpenGLDrawable());
    result->context_ = context;
    result->init();
    return result;
}

// Height and depth start at 1 so that a 1D or 2D texture passes lock's check for positive sides
// without its caller setting the unused ones.
void NSETextureOpenGLDrawable::init()
{
    internalFormat_ = GL_RGBA;
    height_ = 1;
    depth_ = 1;
}

// OpenGL names can be deleted only with their context current, so it is locked and made current
// first. The lock is tested last in the condition, so it is not taken when there is nothing to
// delete.
NSETextureOpenGLDrawable::~NSETextureOpenGLDrawable()
{
    if (context_ && (name_ || framebuffer_ || multisampleFramebuffer_ || multisampleRenderbuffer_)
        && context_->lock()) {
        plat::OpenGLContextScope scope(context_.get());
        if (scope.isCurrent()) {
            if (multisampleFramebuffer_) glDeleteFramebuffers(1, &multisampleFramebuffer_);
            if (multisampleRenderbuffer_) glDeleteRenderbuffers(1, &multisampleRenderbuffer_);
            if (framebuffer_) glDeleteFramebuffers(1, &framebuffer_);
            if (name_) glDeleteTextures(1, &name_);
        }
        context_->unlock();
    }
}

// MARK: Properties

void NSETextureOpenGLDrawable::setBorder(int32_t border)
{
    // The border is part of the texture image, so a change means specifying the storage again at
    // the next lock.
    if (border != border_) {
        border_ = border;
        isStorageValidated_ = false;
    }
}

void NSETextureOpenGLDrawable::setDepth(int32_t depth)
{
    if (depth != depth_) {
        depth_ = depth;
        isStorageValidated_ = false;
    }
}

// A change of `statically` alone keeps the texture storage, as its dimensions are the same, but
// still clears the size flag: the renderbuffer and the offscreen window are sized by different
// rules for static and changing sizes.
void NSETextureOpenGLDrawable::setWidthHeightStatically(int32_t width, int32_t height, bool statically)
{
    if (width == width_ && height == height_ && statically == isStaticSize_) return;
    if (width != width_ || height != height_) isStorageValidated_ = false;
    width_ = width;
    height_ = height;
    isStaticSize_ = statically;
    isSizeValidated_ = false;
}

// Clears two flags because two things depend on the format: the texture image, and the multisample
// renderbuffer through `isInternalFormatValidated_`.
void NSETextureOpenGLDrawable::setInternalFormat(uint32_t internalFormat)
{
    if (internalFormat != internalFormat_) {
        internalFormat_ = internalFormat;
        isStorageValidated_ = false;
        isInternalFormatValidated_ = false;
    }
}

// Each mipmap level has its own image, so a new level needs both its own storage and a new
// attachment.
void NSETextureOpenGLDrawable::setLevel(int32_t level)
{
    if (level != level_) {
        level_ = level;
        isAttachmentValidated_ = false;
        isStorageValidated_ = false;
    }
}

// Each cube map face is a separate image, so this invalidates the same flags as a change of level.
void NSETextureOpenGLDrawable::setCubeMapFace(uint32_t face)
{
    if (face != cubeMapFace_) {
        cubeMapFace_ = face;
        isAttachmentValidated_ = false;
        isStorageValidated_ = false;
    }
}

// All slices belong to one 3D image, so moving to another needs a new attachment but no new
// storage.
void NSETextureOpenGLDrawable::setZOffset(int32_t zOffset)
{
    if (zOffset != zOffset_) {
        zOffset_ = zOffset;
        isAttachmentValidated_ = false;
    }
}

// Deletes the texture but leaves the old number in `name_`; callers must overwrite it straight
// afterwards. Does nothing without a name.
void NSETextureOpenGLDrawable::deleteNameAndDetach()
{
    if (!name_ || !context_->lock()) return;
    {
        plat::OpenGLContextScope scope(context_.get());
        if (scope.isCurrent()) {
            // Detaching comes before deleting, since deletion detaches a texture only from the
            // framebuffer bound at that moment.
            if (isAttachmentValidated_) detach();
            glDeleteTextures(1, &name_);
        }
    }
    context_->unlock();
    isAttachmentValidated_ = false;
    isStorageValidated_ = false;
}

// The old texture has to go, as OpenGL fixes a texture's target when it is first bound. It is
// deleted before `target_` changes because `detach` picks its call by the old target. The zero
// name makes the next lock generate a fresh texture.
void NSETextureOpenGLDrawable::setTarget(uint32_t target)
{
    if (target == target_) return;
    deleteNameAndDetach();
    name_ = 0;
    target_ = target;
}

// Takes over `name`: it is deleted later by the destructor or by another change of name or target,
// unless `abandonName` gives it up. The previous texture is deleted here.
void NSETextureOpenGLDrawable::setName(uint32_t name)
{
    if (name == name_) return;
    deleteNameAndDetach();
    name_ = name;
}

// Hands the texture to the caller, who must delete it from then on. It is detached first, so later
// drawing through this object does not reach it, and the next lock generates a new name.
uint32_t NSETextureOpenGLDrawable::abandonName()
{
    const uint32_t name = name_;
    if (isAttachmentValidated_ && context_->lock()) {
        {
            plat::OpenGLContextScope scope(context_.get());
            if (scope.isCurrent()) detach();
        }
        context_->unlock();
    }
    isAttachmentValidated_ = false;
    isStorageValidated_ = false;
    name_ = 0;
    return name;
}

// Null when the window drawable works on a context other than this object's, as one made for the
// fallback may.
NSEOffscreenWindowOpenGLDrawable* NSETextureOpenGLDrawable::offscreenWindowDrawable() const
{
    return offscreenWindowDrawable_ && offscreenWindowDrawable_->openGLContext() == context_.get()
        ? offscreenWindowDrawable_.get()
        : nullptr;
}

// Gives a matrix only when the last lock used the offscreen window and the texture is to be made
// from the whole view; the framebuffer path and the viewport copy give null. Unlock resets neither
// flag, so the answer holds until a later lock decides anew.
const float* NSETextureOpenGLDrawable::projectionPosttransform() const
{
    if (!fallbackLocked_ || !isWholeSurfaceTexture_) return nullptr;
    return flip_.data();
}

// Attaches name 0 in place of the texture, with the same target, face and level it was attached
// with, so it must run before those fields change. The context must be current; the framebuffer
// binding is put back.
void NSETextureOpenGLDrawable::detach()
{
    GLint binding = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &binding);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    attachTexture(target_, cubeMapFace_, 0, level_, zOffset_, internalFormat_);
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(binding));
}

// Tells whether unlock can take the texture from the window's view as a whole instead of copying
// the viewport. That needs a 2D, rectangle or cube map texture at level 0 without border, whose
// size equals the view's and is at least 16 on each side.
bool NSETextureOpenGLDrawable::isWholeSurfaceTexture() const
{
    if (target_ != GL_TEXTURE_2D && target_ != GL_TEXTURE_RECTANGLE && target_ != GL_TEXTURE_CUBE_MAP) return false;
    if (level_ > 0 || border_ > 0 || !offscreenWindowDrawable_) return false;
    plat::OpenGLView* view = offscreenWindowDrawable_->openGLContext()->view();
    if (!view) return false;
    const double tolerance = 1.0 / 512, w = view->openGLViewWidth(), h = view->openGLViewHeight();
    // The tolerance of 1/512 absorbs rounding in the view's size: a view 256.001 wide matches a
    // texture of 256, but one 300 wide, enlarged for an earlier size, does not. An 8 by 8 texture
    // fails even when the view matches.
    return std::fabs(w - width_) <= tolerance && std::fabs(h - height_) <= tolerance && w >= 16 - tolerance
        && h >= 16 - tolerance;
}

// MARK: Focus

NSEOpenGLContext* NSETextureOpenGLDrawable::lockOpenGLFocus()
{
    // The context's lock is taken last in the condition, so the early return for a missing target
    // or empty size leaves nothing to undo. Every later failure must release it and restore the
    // previous context.
    if (target_ == 0 || width_ <= 0 || height_ <= 0 || depth_ <= 0 || !context_->lock()) return nullptr;
    plat::OpenGLContext* previous = plat::OpenGLContext::currentContext();
    auto restorePrevious = [&] {
        if (previous)
            previous->makeCurrentContext();
        else
            plat::OpenGLContext::clearCurrentContext();
    };
    if (!context_->makeCurrentContext()) {
        context_->unlock();
        restorePrevious();
        return nullptr;
    }
    // Needed on both paths: the framebuffer attaches this name and the fallback copies into it.
    if (!name_) {
        glGenTextures(1, &name_);
        if (!name_) {
            context_->unlock();
            restorePrevious();
            return nullptr;
        }
    }

    bool fallback = false;
    int32_t samples = 0;
    const plat::OpenGLRendererInfo renderer = plat::openGLRendererInfo();
    // After the first successful lock the choice of path is not made again: a zero `framebuffer_`
    // means the offscreen window was used. The sample count is then read from the renderbuffer,
    // since the driver may have granted another number than was asked for.
    if (isContextValidated_) {
        fallback = framebuffer_ == 0;
        if (!fallback && multisampleRenderbuffer_ && multisampleFramebuffer_) {
            GLint binding = 0, stored = 0;
            glGetIntegerv(GL_RENDERBUFFER_BINDING, &binding);
            glBindRenderbuffer(GL_RENDERBUFFER, multisampleRenderbuffer_);
            glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_SAMPLES, &stored);
            glBindRenderbuffer(GL_RENDERBUFFER, static_cast<GLuint>(binding));
            samples = stored;
        }
    } else {
        const std::string& extensions = renderer.extensions;
        if (extensions.empty() || !plat::openGLCheckExtension("GL_EXT_framebuffer_object", extensions)) {
            fallback = true;
        } else {
            // The count depends on the virtual screen, so it is asked for the current one. Zero
            // means drawing straight into the texture and needs no further extensions.
            samples = context_->format()->valueForAttribute(plat::kOpenGLPFASamples, context_->currentVirtualScreen());
            if (samples > 0) {
                // Multisampling needs the blit extension to resolve the samples and the
                // multisample extension to store them. The named renderers go to the offscreen
                // window even with both; the last of them only at exactly 6 samples, so with 4 it
                // keeps the framebuffer.
                const bool nvidia9600 = NSEAppKitVersionNumber < NSEAppKitLaunchVersion;
                fallback = !plat::openGLCheckExtension("GL_EXT_framebuffer_blit", extensions)
                    || !plat::openGLCheckExtension("GL_EXT_framebuffer_multisample", extensions)
                    || NSERendererIs(renderer, "NVIDIA Corporation", "NVIDIA GeForce 9400M OpenGL Engine")
                    || (nvidia9600
                        && NSERendererIs(renderer, "NVIDIA Corporation", "NVIDIA GeForce 9600M GT OpenGL Engine"))
                    || NSERendererIs(renderer, "ATI Technologies Inc.", "ATI Radeon HD 2400 XT OpenGL Engine")
                    || (samples == 6
                        && NSERendererIs(renderer, "ATI Technologies Inc.", "ATI Radeon X1600 OpenGL Engine"));
            }
        }
    }

    NSEOpenGLContext* result = nullptr;
    bool textureBound = false;
    bool framebufferSaved = false;
    TransferFormat transfer {};
    if (!fallback) {
        auto framebufferPath = [&]() -> bool {
            // Allocates the image with undefined contents. This also applies to a name given
            // through `setName`, whose earlier pixels at this level are replaced.
            if (!isStorageValidated_) {
                if (!transferFormat(internalFormat_, transfer)) return false;
                glBindTexture(target_, name_);
                textureBound = true;
                const auto internal = static_cast<GLint>(internalFormat_);
                switch (target_) {
                case GL_TEXTURE_1D:
                    glTexImage1D(target_, level_, internal, width_, border_, transfer.format, transfer.type, nullptr);
                    break;
                case GL_TEXTURE_2D:
                case GL_TEXTURE_RECTANGLE:
                    glTexImage2D(
                        target_, level_, internal, width_, height_, border_, transfer.format, transfer.type, nullptr);
                    break;
                case GL_TEXTURE_CUBE_MAP:
                    glTexImage2D(cubeMapFace_, level_, internal, width_, height_, border_, transfer.format,
                        transfer.type, nullptr);
                    break;
                case GL_TEXTURE_3D:
                    glTexImage3D(target_, level_, internal, width_, height_, depth_, border_, transfer.format,
                        transfer.type, nullptr);
                    break;
                default:
                    break;
                }
                isStorageValidated_ = true;
                // The framebuffer's completeness depends on the image just specified, so the
                // texture is attached and checked again below.
                isAttachmentValidated_ = false;
            }
            bool multisampleLeftBound = false;
            if (samples == 0) {
                // Zero names matter below: a nonzero multisample framebuffer is what directs
                // drawing there, here and in unlock.
                if (multisampleFramebuffer_) glDeleteFramebuffers(1, &multisampleFramebuffer_);
                if (multisampleRenderbuffer_) glDeleteRenderbuffers(1, &multisampleRenderbuffer_);
                multisampleFramebuffer_ = multisampleRenderbuffer_ = 0;
            } else {
                bool storageValid = isSizeValidated_ && isInternalFormatValidated_;
                bool reallocated = false;
                if (!multisampleRenderbuffer_) {
                    glGenRenderbuffers(1, &multisampleRenderbuffer_);
                    if (!multisampleRenderbuffer_) return false;
                    storageValid = false;
                }
                // Skips the queries when size, format and context are all unchanged since the last
                // successful lock, the usual case for repeated drawing.
                if (!(storageValid && isContextValidated_)) {
                    GLint binding = 0;
                    glGetIntegerv(GL_RENDERBUFFER_BINDING, &binding);
                    glBindRenderbuffer(GL_RENDERBUFFER, multisampleRenderbuffer_);
                    if (storageValid || isContextValidated_) {
                        GLint stored = 0;
                        glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_SAMPLES, &stored);
                        if (storageValid) storageValid = stored == samples;
                        if (isContextValidated_) samples = stored;
                    }
                    GLint width = width_, height = height_;
                    // A static size must match the stored one exactly. A changing size only ever
                    // grows the storage: with 640 by 480 stored, 320 by 240 keeps it, while 320 by
                    // 500 reallocates at 640 by 500. Drawing is limited by the viewport and unlock
                    // blits only the texture's size, so the excess does no harm.
                    if (multisampleFramebuffer_ && !isSizeValidated_) {
                        GLint storedWidth = 0, storedHeight = 0;
                        glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_WIDTH, &storedWidth);
                        glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_HEIGHT, &storedHeight);
                        if (isStaticSize_) {
                            if (storedWidth != width || storedHeight != height) storageValid = false;
                        } else {
                            if (storedWidth < width || storedHeight < height) storageValid = false;
                            width = std::max(width, storedWidth);
                            height = std::max(height, storedHeight);
                        }
                    }
                    if (!storageValid) {
                        // Clears errors left by earlier calls, so that the check after the
                        // allocation reports only the allocation. An error there sets the samples
                        // to 0, which ends this path and leads to the offscreen window.
                        while (glGetError() != GL_NO_ERROR) { }
                        glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, internalFormat_, width, height);
                        if (glGetError() != GL_NO_ERROR) samples = 0;
                        reallocated = true;
                    }
                    glBindRenderbuffer(GL_RENDERBUFFER, static_cast<GLuint>(binding));
                    if (samples == 0) return false;
                }
                bool made = false;
                if (!multisampleFramebuffer_) {
                    glGenFramebuffers(1, &multisampleFramebuffer_);
                    if (!multisampleFramebuffer_) return false;
                    made = true;
                }
                // The binding must be saved before it changes. `framebufferSaved` keeps the second
                // save further down from recording the multisample framebuffer as the caller's.
                if (made || reallocated) {
                    GLint binding = 0;
                    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &binding);
                    previousFramebuffer_ = static_cast<uint32_t>(binding);
                    framebufferSaved = true;
                    glBindFramebuffer(GL_FRAMEBUFFER, multisampleFramebuffer_);
                    glFramebufferRenderbuffer(
                        GL_FRAMEBUFFER, attachmentOf(internalFormat_), GL_RENDERBUFFER, multisampleRenderbuffer_);
                    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return false;
                    multisampleLeftBound = true;
                }
            }
            if (!framebuffer_) {
                glGenFramebuffers(1, &framebuffer_);
                if (!framebuffer_) return false;
            }
            if (!framebufferSaved) {
                GLint binding = 0;
                glGetIntegerv(GL_FRAMEBUFFER_BINDING, &binding);
                previousFramebuffer_ = static_cast<uint32_t>(binding);
                framebufferSaved = true;
            }
            // With multisampling the caller draws into the multisample framebuffer, while
            // `framebuffer_` holds the texture and receives pixels only at unlock. Without it the
            // texture's framebuffer is drawn into directly.
            if (isAttachmentValidated_) {
                if (multisampleFramebuffer_) {
                    if (!multisampleLeftBound) glBindFramebuffer(GL_FRAMEBUFFER, multisampleFramebuffer_);
                } else {
                    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
                }
            } else {
                // Attaching needs the texture's framebuffer bound, so the multisample one is bound
                // again afterwards for drawing.
                glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
                attachTexture(target_, cubeMapFace_, name_, level_, zOffset_, internalFormat_);
                if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return false;
                isAttachmentValidated_ = true;
                if (multisampleFramebuffer_) glBindFramebuffer(GL_FRAMEBUFFER, multisampleFramebuffer_);
            }
            // Done last, when nothing more can fail, so the failure branch has only the
            // framebuffer and texture bindings to put back.
            glGetIntegerv(GL_VIEWPORT, previousViewport_);
            glViewport(0, 0, width_, height_);
            return true;
        };
        if (framebufferPath()) {
            // A window drawable on another context is of no use on this path and is let go; one on
            // the same context is kept.
            if (offscreenWindowDrawable_ && offscreenWindowDrawable_->openGLContext() != context_.get())
                offscreenWindowDrawable_ = nullptr;
            result = context_.get();
            if (textureBound) glBindTexture(target_, 0);
        } else {
            if (textureBound) glBindTexture(target_, 0);
            if (framebufferSaved) {
                glBindFramebuffer(GL_FRAMEBUFFER, previousFramebuffer_);
                previousFramebuffer_ = 0;
            }
            fallback = true;
        }
    }

    fallbackLocked_ = false;
    if (fallback) {
        // Also runs after a framebuffer attempt that failed halfway. Leaving `framebuffer_` at
        // zero is what makes later locks go straight to the fallback.
        if (multisampleFramebuffer_) glDeleteFramebuffers(1, &multisampleFramebuffer_);
        if (multisampleRenderbuffer_) glDeleteRenderbuffers(1, &multisampleRenderbuffer_);
        if (framebuffer_) {
            glDeleteFramebuffers(1, &framebuffer_);
            isAttachmentValidated_ = false;
        }
        multisampleFramebuffer_ = multisampleRenderbuffer_ = framebuffer_ = 0;
        const bool existed = offscreenWindowDrawable_ != nullptr;
        auto totalFailure = [&]() -> NSEOpenGLContext* {
            if (offscreenWindowDrawable_ && offscreenWindowDrawable_->openGLContext() != context_.get())
                offscreenWindowDrawable_ = nullptr;
            context_->unlock();
            restorePrevious();
            return nullptr;
        };
        if (!existed) {
            auto context = NSEOffscreenContextFor(context_.get());
            if (!context) return totalFailure();
            offscreenWindowDrawable_ = NSEOffscreenWindowOpenGLDrawable::createWithOpenGLContext(context.get());
            if (!offscreenWindowDrawable_) return totalFailure();
        } else if (offscreenWindowDrawable_->openGLContext() != context_.get() && !isContextValidated_) {
            // Puts the two contexts on the same virtual screen, and so on the same renderer,
            // before the window is first used for this texture.
            offscreenWindowDrawable_->openGLContext()->setCurrentVirtualScreen(context_->currentVirtualScreen());
        }
        if (!existed || internalFormat_ == 0) {
            // Formats with alpha need a surface that is not opaque: GL_RGBA gives opacity 0,
            // GL_RGB gives 1.
            const bool alpha = internalFormat_ == GL_RGBA || (internalFormat_ >= 0x8055 && internalFormat_ <= 0x805B);
            const int32_t opacity = alpha ? 0 : 1;
            offscreenWindowDrawable_->openGLContext()->setValues(&opacity, plat::kOpenGLCPSurfaceOpacity);
        }
        // An existing window is left alone while the size is unchanged; a new one has to be given
        // its size whatever the flag says.
        if (!(existed && isSizeValidated_)) {
            offscreenWindowDrawable_->setWidthHeightStatically(
                static_cast<uint64_t>(width_), static_cast<uint64_t>(height_), isStaticSize_);
        }
        // The drawable remembers the caller's current context, as it would have been.
        restorePrevious();
        // The caller's context has already been restored here, so a failure only has to release
        // the lock on `context_`.
        result = offscreenWindowDrawable_->lockOpenGLFocus();
        if (!result) {
            if (offscreenWindowDrawable_ && offscreenWindowDrawable_->openGLContext() != context_.get())
                offscreenWindowDrawable_ = nullptr;
            context_->unlock();
            return nullptr;
        }
        // Decided once per focus and stored, so that the matrix the caller gets while drawing and
        // the way unlock fetches the pixels agree.
        isWholeSurfaceTexture_ = isWholeSurfaceTexture();
        fallbackLocked_ = true;
    }

    previousContext_ = previous;
    if (plat::OpenGLContext::currentContext() != result) result->makeCurrentContext();
    // The flags are set only after success on either path; a failed lock leaves them as they were,
    // so the next one checks again.
    isSizeValidated_ = true;
    isInternalFormatValidated_ = true;
    isContextValidated_ = true;
    locked_ = true;
    return result;
}

void NSETextureOpenGLDrawable::unlockOpenGLFocus()
{
    if (!locked_) return;
    locked_ = false;
    if (!fallbackLocked_) {
        // The context is current.
        if (multisampleFramebuffer_) {
            // Resolves the samples into the texture. Both rectangles are the same size, as a
            // multisample blit requires, and depth can be blitted only with GL_NEAREST.
            glBindFramebuffer(GL_READ_FRAMEBUFFER, multisampleFramebuffer_);
            glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer_);
            glBlitFramebuffer(0, 0, width_, height_, 0, 0, width_, height_,
                isDepthFormat(internalFormat_) ? GL_DEPTH_BUFFER_BIT : GL_COLOR_BUFFER_BIT, GL_NEAREST);
        }
        // Submits the drawing, so that another context sharing the texture can come to see it.
        glFlush();
        glBindFramebuffer(GL_FRAMEBUFFER, previousFramebuffer_);
        previousFramebuffer_ = 0;
        glViewport(previousViewport_[0], previousViewport_[1], previousViewport_[2], previousViewport_[3]);
    } else {
        // The drawable's context is current.
        NSEOpenGLContext* drawableContext = offscreenWindowDrawable_->openGLContext();
        // With one context a flush is enough, since commands run in order. Between two contexts
        // there is no such order, so the drawing is finished before the other one relies on it.
        const bool own = drawableContext == context_.get();
        if (isWholeSurfaceTexture_) {
            if (own) {
                glFlush();
            } else {
                glFinish();
                context_->makeCurrentContext();
            }
            const GLenum bindTarget = target_;
            // A cube map is bound by its own target, while the call that fills it names the single
            // face.
            glBindTexture(bindTarget, name_);
            context_->createTextureFromView(
                target_ == GL_TEXTURE_CUBE_MAP ? cubeMapFace_ : target_, drawableContext->view(), internalFormat_);
            glBindTexture(bindTarget, 0);
        } else {
            glBindTexture(target_, name_);
            GLint viewport[4] = { 0, 0, 0, 0 };
            // The viewport as the caller left it sets which pixels are copied and, except for 3D,
            // the size of the resulting image: 0, 0, 256, 128 gives a level of 256 by 128. Whoever
            // changes it while drawing changes the texture's size.
            glGetIntegerv(GL_VIEWPORT, viewport);
            const auto internal = static_cast<GLint>(internalFormat_);
            switch (target_) {
            case GL_TEXTURE_3D: {
                TransferFormat transfer {};
                if (transferFormat(internalFormat_, transfer)) {
                    // OpenGL has no call that creates a 3D image from the framebuffer, so the
                    // storage is specified first and the viewport then copied into the slice at
                    // `zOffset_`.
                    glTexImage3D(target_, level_, internal, width_, height_, depth_, border_, transfer.format,
                        transfer.type, nullptr);
                    glCopyTexSubImage3D(
                        target_, level_, 0, 0, zOffset_, viewport[0], viewport[1], viewport[2], viewport[3]);
                }
                break;
            }
            case GL_TEXTURE_2D:
            case GL_TEXTURE_RECTANGLE:
                glCopyTexImage2D(target_, level_, static_cast<GLenum>(internal), viewport[0], viewport[1], viewport[2],
                    viewport[3], border_);
                break;
            case GL_TEXTURE_CUBE_MAP:
                glCopyTexImage2D(cubeMapFace_, level_, static_cast<GLenum>(internal), viewport[0], viewport[1],
                    viewport[2], viewport[3], border_);
                break;
            case GL_TEXTURE_1D:
                glCopyTexImage1D(
                    target_, level_, static_cast<GLenum>(internal), viewport[0], viewport[1], viewport[2], border_);
                break;
            default:
                break;
            }
            glBindTexture(target_, 0);
            if (own)
                glFlush();
            else
                glFinish();
        }
        // The drawable puts back what was current when it was locked; make that its own context.
        drawableContext->makeCurrentContext();
        offscreenWindowDrawable_->unlockOpenGLFocus();
    }
    // Balances the lock taken at the start of the focus, which was held on both paths even when
    // the drawing went through the window's context.
    context_->unlock();
    if (previousContext_)
        previousContext_->makeCurrentContext();
    else
        plat::OpenGLContext::clearCurrentContext();
    previousContext_ = nullptr;
}
