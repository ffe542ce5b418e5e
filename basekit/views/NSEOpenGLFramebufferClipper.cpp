/*
 * Gives a caller a context to draw in for one rectangle of another context, and on unlock copies
 * the requested rectangles back. Locking picks a path from the renderer's extensions and the
 * sample count: a framebuffer with a renderbuffer, a framebuffer with a texture, or a separate
 * offscreen context on a pixel buffer or window. The GL objects that exist afterwards record the
 * path, and unlocking and later locks read it from them. Each successful lock needs one unlock
 * before the next, because the saved context, framebuffer, viewport and rectangles belong to a
 * single lock.
 */
#include "basekit/views/NSEOpenGLFramebufferClipper.h"

#include "basekit/foundation/NSELoading.h"
#include "basekit/views/NSERendererTable.h"
#include "platform/gl/OpenGLRenderer.h"

#include <algorithm>
#include <epoxy/gl.h>

QUOR_DEFINE_CLASS(NSEOpenGLFramebufferClipper, "NSEOpenGLFramebufferClipper")

namespace {

constexpr const char* kATI = "ATI Technologies Inc.";
constexpr const char* kNVIDIA = "NVIDIA Corporation";
constexpr const char* kX1600 = "ATI Radeon X1600 OpenGL Engine";
constexpr const char* kHD2400 = "ATI Radeon HD 2400 XT OpenGL Engine";
constexpr const char* kHD6750M = "AMD Radeon HD 6750M OpenGL Engine";
constexpr const char* k9400M = "NVIDIA GeForce 9400M OpenGL Engine";
constexpr const char* k9600M = "NVIDIA GeForce 9600M GT OpenGL Engine";

// Renderers whose framebuffer blits misbehave, by platform level.
bool blitRefused(const plat::OpenGLRendererInfo& renderer, double appKitVersion)
{
    // The order of the tests matters: a version that reaches both constants must take this first
    // table. Versions below both fall through to the last one.
    if (appKitVersion >= NSEAppKitBackingVersion) {
        const NSERendererTableEntry table[] = { { kATI, { kHD6750M } }, { kNVIDIA, { k9400M } } };
        return NSERendererTableMatches(table, renderer);
    }
    if (appKitVersion >= NSEAppKitLaunchVersion) {
        const NSERendererTableEntry table[] = { { kNVIDIA, { k9400M } } };
        return NSERendererTableMatches(table, renderer);
    }
    const NSERendererTableEntry table[] = { { kNVIDIA, { k9400M, k9600M } } };
    return NSERendererTableMatches(table, renderer);
}

void clearErrors()
{
    // GL can hold several error flags at once and each call returns and clears one, so a single
    // call would not be enough.
    while (glGetError() != GL_NO_ERROR) { }
}

bool has(const std::string& extensions, const char* name) { return plat::openGLCheckExtension(name, extensions); }

} // namespace

plat::Ref<NSEOpenGLFramebufferClipper> NSEOpenGLFramebufferClipper::create(NSEOpenGLContext* context)
{
    if (!context) return nullptr;
    auto clipper = plat::adopt(new NSEOpenGLFramebufferClipper());
    clipper->context_ = context;
    clipper->appKitVersion_ = NSEAppKitVersionNumber;
    return clipper;
}

NSEOpenGLFramebufferClipper::~NSEOpenGLFramebufferClipper()
{
    // The GL names belong to the clipped context, so they are deleted under its lock and only once
    // it is current. The offscreen objects are dropped in either case.
    if (context_ && (textureName_ || framebuffer_ || renderbuffer_ || downsamplingFramebuffer_) && context_->lock()) {
        plat::OpenGLContextScope scope(context_.get());
        if (scope.isCurrent()) {
            if (framebuffer_) glDeleteFramebuffers(1, &framebuffer_);
            if (renderbuffer_) glDeleteRenderbuffers(1, &renderbuffer_);
            if (downsamplingFramebuffer_) glDeleteFramebuffers(1, &downsamplingFramebuffer_);
            if (textureName_) glDeleteTextures(1, &textureName_);
        }
        context_->unlock();
    }
    dropOffscreen();
}

void NSEOpenGLFramebufferClipper::dropOffscreen()
{
    // The context lets go of its drawable before the pixel buffer or window behind it is released.
    if (offscreenContext_) offscreenContext_->clearDrawable();
    offscreenContext_ = nullptr;
    pixelBuffer_ = nullptr;
    window_ = nullptr;
}

void NSEOpenGLFramebufferClipper::noteContextUpdated()
{
    // The next lock then reads the renderer and chooses a path afresh. A target of 0 matches no
    // real target, so the texture also counts as unattached and gets new storage if a framebuffer
    // path uses it.
    isContextValidated_ = false;
    textureTarget_ = 0;
}

NSEOpenGLFramebufferClipper::Path NSEOpenGLFramebufferClipper::choosePath(
    const plat::OpenGLRendererInfo& renderer, int32_t samples, double appKitVersion, bool hasRenderbuffer)
{
    const std::string& extensions = renderer.extensions;
    if (!has(extensions, "GL_EXT_framebuffer_object")) return Path::Offscreen;
    bool blit = has(extensions, "GL_EXT_framebuffer_blit") ? !blitRefused(renderer, appKitVersion) : hasRenderbuffer;
    // Multisampled drawing needs both a blit, to resolve the samples, and multisampled
    // renderbuffers. On the kX1600 renderer 6 samples go offscreen while 4 may still use Blit; on
    // kHD2400 any sample count above 0 goes offscreen. With 0 samples, a refused blit leads to
    // Texture.
    if (samples > 0) {
        if (!blit || !has(extensions, "GL_EXT_framebuffer_multisample")
            || (samples == 6 && NSERendererIs(renderer, kATI, kX1600)) || NSERendererIs(renderer, kATI, kHD2400))
            return Path::Offscreen;
    }
    return blit ? Path::Blit : Path::Texture;
}

bool NSEOpenGLFramebufferClipper::validateTextureTargetAndCalculateTextureSize(bool force, std::string& extensions)
{
    // `extensions` is filled in when it arrives empty, so a caller that passes it on saves a
    // second query. This early return keeps the target and size already worked out.
    if (textureTarget_ != 0 && isContextValidated_ && !force) return true;
    if (extensions.empty()) extensions = plat::openGLRendererInfo().extensions;
    if (extensions.empty()) return false;
    uint32_t target = has(extensions, "GL_EXT_texture_rectangle") || has(extensions, "GL_ARB_texture_rectangle")
        ? GL_TEXTURE_RECTANGLE
        : GL_TEXTURE_2D;
    if (target != textureTarget_) {
        textureTarget_ = target;
        isTextureAttached_ = false;
    } else if (!force) {
        return true;
    }
    auto width = static_cast<int32_t>(clipBounds_.width), height = static_cast<int32_t>(clipBounds_.height);
    // Such textures need power-of-two sides, so each is rounded up: 300 becomes 512 and 256 stays
    // 256. Rectangle textures keep the exact size of the bounds.
    if (target == GL_TEXTURE_2D && !has(extensions, "GL_ARB_texture_non_power_of_two")) {
        auto power = [](int32_t n) {
            int32_t p = 1;
            while (p < n) p <<= 1;
            return p;
        };
        width = power(width);
        height = power(height);
    }
    if (width != textureWidth_ || height != textureHeight_) {
        textureWidth_ = width;
        textureHeight_ = height;
        isTextureSizeValidated_ = false;
    }
    return true;
}

// Builds a column-major matrix that takes clip coordinates meant for `viewport` to those of a
// buffer covering only clipBounds_. With a viewport at x 0, width 800, and bounds at x 200, width
// 400, the scale is 800 / 400 = 2 and the offset (2 * (0 - 200) + 800) / 400 - 1 = 0. So -0.5,
// which is window x 200, becomes -1, the left edge of the bounds. Both widths and heights of the
// bounds must be non-zero, which the lock checks first.
void NSEOpenGLFramebufferClipper::computeFramebufferPosttransform(const int32_t viewport[4])
{
    const float bx = static_cast<float>(clipBounds_.x), by = static_cast<float>(clipBounds_.y);
    const float bw = static_cast<float>(clipBounds_.width), bh = static_cast<float>(clipBounds_.height);
    const float vx = static_cast<float>(viewport[0]), vy = static_cast<float>(viewport[1]);
    const float vw = static_cast<float>(viewport[2]), vh = static_cast<float>(viewport[3]);
    projectionPosttransform_.fill(0);
    projectionPosttransform_[0] = vw / bw;
    projectionPosttransform_[5] = vh / bh;
    projectionPosttransform_[10] = 1;
    projectionPosttransform_[15] = 1;
    projectionPosttransform_[12] = (2 * (vx - bx) + vw) / bw - 1;
    projectionPosttransform_[13] = (2 * (vy - by) + vh) / bh - 1;
}

NSEOpenGLContext* NSEOpenGLFramebufferClipper::lockOpenGLFocusWithClipBounds(
    CGEBitmapRect bounds, const CGEBitmapRect* rects, size_t count)
{
    if (bounds.width == 0 || bounds.height == 0 || count == 0 || !rects) return nullptr;
    const bool sizeChanged = bounds.width != clipBounds_.width || bounds.height != clipBounds_.height;
    clipBounds_ = bounds;

    // The previous context is put back on every way out; the calls of the lock go to the
    // clipped context, made current for them.
    if (!context_->lock()) return nullptr;
    plat::OpenGLContext* previous = plat::OpenGLContext::currentContext();
    // Undoes the context lock and the switch of current context. The paths tidy up their own GL
    // state before this runs.
    auto fail = [&]() -> NSEOpenGLContext* {
        context_->unlock();
        if (previous)
            previous->makeCurrentContext();
        else
            plat::OpenGLContext::clearCurrentContext();
        return nullptr;
    };
    if (!context_->makeCurrentContext()) return fail();

    const bool validated = isContextValidated_;
    std::string extensions;
    plat::OpenGLRendererInfo renderer;
    if (!validated) {
        renderer = plat::openGLRendererInfo();
        extensions = renderer.extensions;
        if (extensions.empty()) return fail();
    }
    int32_t samples = 0;
    bool samplesRead = false;

    Path path;
    // After a validated lock the objects themselves tell the path, so the renderer is not asked
    // again: no framebuffer means Offscreen, and a renderbuffer separates Blit from Texture.
    if (validated) {
        path = !framebuffer_ ? Path::Offscreen : renderbuffer_ ? Path::Blit : Path::Texture;
    } else {
        samples = context_->format()->valueForAttribute(plat::kOpenGLPFASamples, context_->currentVirtualScreen());
        samplesRead = true;
        path = choosePath(renderer, samples, appKitVersion_, renderbuffer_ != 0);
    }

    NSEOpenGLContext* result = nullptr;
    // A framebuffer path that fails is not the end: control goes on to the offscreen path, which
    // deletes whatever framebuffer objects were made. When it succeeds, offscreen objects from
    // earlier locks are dropped.
    if (path != Path::Offscreen
        && lockFramebufferPath(path, sizeChanged, validated, samples, samplesRead, extensions)) {
        dropOffscreen();
        result = context_.get();
    } else {
        if (!samplesRead) {
            samples = context_->format()->valueForAttribute(plat::kOpenGLPFASamples, context_->currentVirtualScreen());
        }
        result = lockOffscreenPath(sizeChanged, validated, samples, extensions);
        if (!result) {
            // The offscreen context may be current by now, while the texture name was made in the
            // clipped one, so that context has to be current for the deletion.
            if (context_->makeCurrentContext() && textureName_) {
                glDeleteTextures(1, &textureName_);
            }
            textureName_ = 0;
            isTextureSizeValidated_ = false;
            isTextureAttached_ = false;
            dropOffscreen();
            return fail();
        }
    }

    previousContext_ = previous;
    if (plat::OpenGLContext::currentContext() != result) result->makeCurrentContext();
    isContextValidated_ = true;
    // Only the pointer is kept, so the caller's array must stay valid and unchanged until
    // unlockOpenGLFocus. The lock on context_ also stays held until then.
    clipRects_ = rects;
    clipRectCount_ = count;
    lockedContext_ = result;
    return result;
}

bool NSEOpenGLFramebufferClipper::lockFramebufferPath(
    Path path, bool sizeChanged, bool validated, int32_t samples, bool samplesRead, std::string& extensions)
{
    if (!framebuffer_) {
        glGenFramebuffers(1, &framebuffer_);
        if (!framebuffer_) return false;
    }
    GLint binding = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &binding);
    // Saved for `failure` to rebind and, after success, for the unlock to use as the destination
    // of the copy.
    previousFramebuffer_ = static_cast<uint32_t>(binding);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    auto failure = [&] {
        glBindFramebuffer(GL_FRAMEBUFFER, previousFramebuffer_);
        previousFramebuffer_ = 0;
        return false;
    };

    bool multisampled = false;
    if (path == Path::Blit) {
        const bool existed = renderbuffer_ != 0;
        bool allocate = !existed;
        if (!existed) {
            glGenRenderbuffers(1, &renderbuffer_);
            if (!renderbuffer_) return failure();
        }
        // An existing buffer of a validated context with unchanged bounds is used without any
        // query. In other cases its stored properties decide whether it needs new storage.
        if (!(existed && !sizeChanged && validated)) {
            GLint previousRenderbuffer = 0;
            glGetIntegerv(GL_RENDERBUFFER_BINDING, &previousRenderbuffer);
            glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer_);
            if (existed) {
                // A 400 by 300 buffer serves bounds of 300 by 200 as it stands, while bounds of
                // 500 by 200 need new storage because the width is too small. A different sample
                // count also calls for it.
                GLint storedSamples = 0, width = 0, height = 0;
                glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_SAMPLES, &storedSamples);
                glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_WIDTH, &width);
                glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_HEIGHT, &height);
                if (!samplesRead) {
                    samples = context_->format()->valueForAttribute(
                        plat::kOpenGLPFASamples, context_->currentVirtualScreen());
                    samplesRead = true;
                }
                if (storedSamples != samples) allocate = true;
                // It never shrinks.
                if (static_cast<uint64_t>(width) < clipBounds_.width
                    || static_cast<uint64_t>(height) < clipBounds_.height)
                    allocate = true;
            }
            bool allocated = true;
            if (allocate) {
                auto width = static_cast<GLsizei>(clipBounds_.width), height = static_cast<GLsizei>(clipBounds_.height);
                if (appKitVersion_ < NSEAppKitBackingVersion
                    && NSERendererIs(plat::openGLRendererInfo(), kATI, kHD6750M)) {
                    // On this renderer, at these versions, neither side goes below 33: bounds of
                    // 20 by 100 get a buffer of 33 by 100.
                    width = std::max(width, 33);
                    height = std::max(height, 33);
                }
                int32_t opacity = 1;
                context_->getValues(&opacity, plat::kOpenGLCPSurfaceOpacity);
                const GLenum internalFormat = opacity == 0 ? GL_RGBA : GL_RGB;
                // Older errors are emptied out so that the check after the allocation reports on
                // that allocation alone.
                clearErrors();
                if (samples == 0)
                    glRenderbufferStorage(GL_RENDERBUFFER, internalFormat, width, height);
                else
                    glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, internalFormat, width, height);
                allocated = glGetError() == GL_NO_ERROR;
            }
            glBindRenderbuffer(GL_RENDERBUFFER, static_cast<GLuint>(previousRenderbuffer));
            if (!allocated) return failure();
            if (allocate) {
                glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, renderbuffer_);
                if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return failure();
            }
        }
        // When the sample count was not read during this lock, the downsampling framebuffer
        // answers instead, since this path keeps one only for multisampled contexts.
        multisampled = samplesRead ? samples > 0 : downsamplingFramebuffer_ != 0;
        if (!multisampled) {
            // A plain blit goes straight to the previous framebuffer, so the texture is not
            // needed. Its absence also tells the unlock not to draw quads.
            if (textureName_) {
                glDeleteTextures(1, &textureName_);
                textureName_ = 0;
            }
            isTextureAttached_ = false;
            isTextureSizeValidated_ = false;
            if (downsamplingFramebuffer_) {
                glDeleteFramebuffers(1, &downsamplingFramebuffer_);
                downsamplingFramebuffer_ = 0;
            }
        } else if (!downsamplingFramebuffer_) {
            glGenFramebuffers(1, &downsamplingFramebuffer_);
            if (!downsamplingFramebuffer_) return failure();
            // The new framebuffer has no attachment yet; clearing the flag makes the texture step
            // below provide one.
            isTextureAttached_ = false;
        }
    } else if (downsamplingFramebuffer_) {
        glDeleteFramebuffers(1, &downsamplingFramebuffer_);
        downsamplingFramebuffer_ = 0;
        isTextureAttached_ = false;
    }

    if (path == Path::Texture || multisampled) {
        if (!validateTextureTargetAndCalculateTextureSize(sizeChanged || !isTextureSizeValidated_, extensions))
            return failure();
        bool needsStorage = false;
        if (!textureName_) {
            glGenTextures(1, &textureName_);
            if (!textureName_) return failure();
            glBindTexture(textureTarget_, textureName_);
            glTexParameteri(textureTarget_, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            glTexParameteri(textureTarget_, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
            needsStorage = true;
            isTextureAttached_ = false;
        }
        // Storage and attachment are made together, so an unattached texture gets both. An
        // attached one is replaced only when it is too small in either direction.
        if (!isTextureAttached_) {
            needsStorage = true;
        } else if (!isTextureSizeValidated_) {
            glBindTexture(textureTarget_, textureName_);
            GLint width = 0, height = 0;
            glGetTexLevelParameteriv(textureTarget_, 0, GL_TEXTURE_WIDTH, &width);
            glGetTexLevelParameteriv(textureTarget_, 0, GL_TEXTURE_HEIGHT, &height);
            if (width < textureWidth_ || height < textureHeight_) needsStorage = true;
        }
        if (needsStorage) {
            // With multisampling the texture belongs to the downsampling framebuffer, so that one
            // is bound for the attachment and the drawing framebuffer is bound again afterwards.
            // Otherwise the texture is attached to framebuffer_ itself.
            if (downsamplingFramebuffer_) glBindFramebuffer(GL_FRAMEBUFFER, downsamplingFramebuffer_);
            glBindTexture(textureTarget_, textureName_);
            glTexImage2D(textureTarget_, 0, GL_RGBA, textureWidth_, textureHeight_, 0, GL_BGRA,
                GL_UNSIGNED_INT_8_8_8_8_REV, nullptr);
            glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, textureTarget_, textureName_, 0);
            if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return failure();
            if (downsamplingFramebuffer_) glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
            isTextureAttached_ = true;
        }
        isTextureSizeValidated_ = true;
        // A renderbuffer left over from the Blit path must go, because later locks and the unlock
        // would take its presence to mean Blit.
        if (!downsamplingFramebuffer_ && renderbuffer_) {
            glDeleteRenderbuffers(1, &renderbuffer_);
            renderbuffer_ = 0;
        }
    }

    // The caller's viewport is read before it is replaced, as both the matrix and the unlock need
    // the old values. Drawing then starts at 0, 0 of the buffer, whatever the origin of the
    // bounds.
    glGetIntegerv(GL_VIEWPORT, previousViewport_);
    glViewport(0, 0, static_cast<GLsizei>(clipBounds_.width), static_cast<GLsizei>(clipBounds_.height));
    computeFramebufferPosttransform(previousViewport_);
    return true;
}

NSEOpenGLContext* NSEOpenGLFramebufferClipper::lockOffscreenPath(
    bool sizeChanged, bool validated, int32_t samples, std::string& extensions)
{
    // In the clipped context.
    if (framebuffer_) glDeleteFramebuffers(1, &framebuffer_);
    if (renderbuffer_) glDeleteRenderbuffers(1, &renderbuffer_);
    if (downsamplingFramebuffer_) glDeleteFramebuffers(1, &downsamplingFramebuffer_);
    // A framebuffer_ of 0 is what marks the offscreen path for the unlock and for later validated
    // locks.
    framebuffer_ = renderbuffer_ = downsamplingFramebuffer_ = 0;
    isTextureAttached_ = false;

    if (!validateTextureTargetAndCalculateTextureSize(sizeChanged || !isTextureSizeValidated_, extensions))
        return nullptr;
    if (!textureName_) {
        glGenTextures(1, &textureName_);
        if (!textureName_) return nullptr;
        glBindTexture(textureTarget_, textureName_);
        glTexParameteri(textureTarget_, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(textureTarget_, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    }

    bool usePixelBuffer;
    // A validated context stays with the kind of drawable it already has. Otherwise, where the
    // extension exists, a pixel buffer is chosen for single-sampled contexts and a window for
    // multisampled ones.
    if (validated && (pixelBuffer_ || window_)) {
        usePixelBuffer = pixelBuffer_ != nullptr;
    } else {
        if (extensions.empty()) extensions = plat::openGLRendererInfo().extensions;
        if (has(extensions, "GL_APPLE_pixel_buffer"))
            usePixelBuffer = samples == 0;
        else
            usePixelBuffer = pixelBuffer_ != nullptr;
    }
    const bool wasPixelBuffer = pixelBuffer_ != nullptr;
    // Only one kind of drawable is kept. The offscreen context is detached before the old one is
    // released.
    if (usePixelBuffer && window_) {
        if (offscreenContext_) offscreenContext_->clearDrawable();
        window_ = nullptr;
    } else if (!usePixelBuffer && pixelBuffer_) {
        if (offscreenContext_) offscreenContext_->clearDrawable();
        pixelBuffer_ = nullptr;
    }

    int32_t opacity = 1;
    context_->getValues(&opacity, plat::kOpenGLCPSurfaceOpacity);
    int32_t viewport[4] = { 0, 0, 0, 0 };
    glGetIntegerv(GL_VIEWPORT, viewport);
    const auto bw = static_cast<GLsizei>(clipBounds_.width), bh = static_cast<GLsizei>(clipBounds_.height);

    if (usePixelBuffer) {
        const uint32_t internalFormat = opacity == 0 ? GL_RGBA : GL_RGB;
        // The target and internal format must match exactly, but the size may be larger than
        // needed. With the texture size still validated, the dimensions need no new comparison.
        const bool reuse = pixelBuffer_ && pixelBuffer_->textureTarget() == textureTarget_
            && pixelBuffer_->textureInternalFormat() == internalFormat
            && (isTextureSizeValidated_
                || (pixelBuffer_->pixelsWide() >= textureWidth_ && pixelBuffer_->pixelsHigh() >= textureHeight_));
        bool newPixelBuffer = false;
        if (!reuse) {
            if (offscreenContext_) offscreenContext_->clearDrawable();
            pixelBuffer_
                = plat::OpenGLPixelBuffer::create(textureTarget_, internalFormat, 0, textureWidth_, textureHeight_);
            if (!pixelBuffer_) return nullptr;
            newPixelBuffer = true;
        }
        bool newContext = false;
        if (!offscreenContext_) {
            offscreenContext_ = NSEOffscreenContextFor(context_.get());
            if (!offscreenContext_) return nullptr;
            newContext = true;
        }
        // The buffer is attached again only when it or the context is new, and reading it back
        // shows whether the attachment took hold.
        if (newPixelBuffer || newContext) {
            offscreenContext_->setPixelBuffer(pixelBuffer_.get(), 0, 0, context_->currentVirtualScreen());
            if (offscreenContext_->pixelBuffer() != pixelBuffer_.get()) return nullptr;
        } else if (!validated) {
            offscreenContext_->setCurrentVirtualScreen(context_->currentVirtualScreen());
        }
        computeFramebufferPosttransform(viewport);
        if (!offscreenContext_->makeCurrentContext()) return nullptr;
        if (!wasPixelBuffer || sizeChanged || newPixelBuffer || newContext) glViewport(0, 0, bw, bh);
    } else {
        const double workingWidth = std::max(textureWidth_, 16), workingHeight = std::max(textureHeight_, 16);
        double windowHeight = workingHeight;
        bool made = false;
        if (!window_) {
            window_ = plat::OpenGLOffscreenWindow::create(workingWidth, workingHeight);
            if (!window_) return nullptr;
            made = true;
        } else if (sizeChanged || !isTextureSizeValidated_) {
            const double tolerance = 1.0 / 512;
            // The bounds can change while the texture size does not: widths of 300 and 310 both
            // round to 512 when powers of two are required. The window then keeps its size, and
            // only its height is needed below.
            if (isTextureSizeValidated_) {
                windowHeight = window_->contentHeight();
            } else if (window_->contentWidth() >= workingWidth - tolerance
                && window_->contentHeight() >= workingHeight - tolerance) {
                windowHeight = window_->contentHeight();
            } else {
                // The context is told to update after the resize so that it follows the window's
                // new size.
                window_->setContentSize(workingWidth, workingHeight);
                if (offscreenContext_) offscreenContext_->update();
            }
        } else {
            windowHeight = window_->contentHeight();
        }
        if (!offscreenContext_) {
            offscreenContext_ = NSEOffscreenContextFor(context_.get());
            if (!offscreenContext_) return nullptr;
            offscreenContext_->setView(window_->contentView());
            if (offscreenContext_->view() != window_->contentView()) return nullptr;
            offscreenContext_->setCurrentVirtualScreen(context_->currentVirtualScreen());
        } else if (made) {
            offscreenContext_->setView(window_->contentView());
            if (offscreenContext_->view() != window_->contentView()) return nullptr;
        } else if (!validated) {
            offscreenContext_->setCurrentVirtualScreen(context_->currentVirtualScreen());
        }
        computeFramebufferPosttransform(viewport);
        // Flipped: the window's pixels reach the texture top row first.
        const float by = static_cast<float>(clipBounds_.y), vy = static_cast<float>(viewport[1]);
        const float vh = static_cast<float>(viewport[3]);
        // These two entries are the negated vertical row of the matrix just computed. For a
        // viewport at y 0, height 600, and bounds at y 100, height 200, scale 3 and offset 1
        // become -3 and (200 - 600) / 200 + 1 = -1.
        projectionPosttransform_[5] = -vh / static_cast<float>(bh);
        projectionPosttransform_[13] = (2 * (by - vy) - vh) / static_cast<float>(bh) + 1;
        // Has to come before glViewport, which acts on the current context. In a window 512 high,
        // bounds of height 300 give a viewport starting at y 212, against the top edge.
        if (!offscreenContext_->makeCurrentContext()) return nullptr;
        // The viewport is the context's own state; set it whenever the window may have changed.
        glViewport(0, static_cast<GLint>(windowHeight) - bh, bw, bh);
    }
    isTextureSizeValidated_ = true;
    return offscreenContext_.get();
}

void NSEOpenGLFramebufferClipper::unlockOpenGLFocus()
{
    // Makes an unlock without a successful lock, or a second unlock, do nothing.
    if (!lockedContext_) return;
    const int64_t bx = clipBounds_.x, by = clipBounds_.y;
    auto rects = std::span(clipRects_, clipRectCount_);

    if (framebuffer_) {
        // The clipped context is current.
        if (renderbuffer_) {
            glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer_);
            const bool x1600 = NSERendererIs(plat::openGLRendererInfo(), kATI, kX1600);
            if (!downsamplingFramebuffer_) {
                glBindFramebuffer(GL_DRAW_FRAMEBUFFER, previousFramebuffer_);
                // Source coordinates are relative to the bounds and destination coordinates are
                // not: with bounds at x 200, a rectangle at x 250 is read from x 50 and written at
                // x 250.
                for (const CGEBitmapRect& r : rects) {
                    const auto lx = static_cast<GLint>(r.x - bx), ly = static_cast<GLint>(r.y - by);
                    const auto w = static_cast<GLint>(r.width), h = static_cast<GLint>(r.height);
                    glBlitFramebuffer(lx, ly, lx + w, ly + h, static_cast<GLint>(r.x), static_cast<GLint>(r.y),
                        static_cast<GLint>(r.x) + w, static_cast<GLint>(r.y) + h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
                }
            } else {
                // First of two steps: the samples are resolved into the texture at unchanged
                // positions, and the quads further down move the result into place. On the kX1600
                // renderer the read framebuffer is bound again before every blit after the first.
                glBindFramebuffer(GL_DRAW_FRAMEBUFFER, downsamplingFramebuffer_);
                bool first = true;
                for (const CGEBitmapRect& r : rects) {
                    if (!first && x1600) glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer_);
                    first = false;
                    const auto lx = static_cast<GLint>(r.x - bx), ly = static_cast<GLint>(r.y - by);
                    const auto w = static_cast<GLint>(r.width), h = static_cast<GLint>(r.height);
                    glBlitFramebuffer(lx, ly, lx + w, ly + h, lx, ly, lx + w, ly + h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
                }
            }
        }
        // Bound before the quads are drawn, so that they land in the caller's framebuffer. The
        // restored viewport is also the one their projection is built from.
        glBindFramebuffer(GL_FRAMEBUFFER, previousFramebuffer_);
        previousFramebuffer_ = 0;
        glViewport(previousViewport_[0], previousViewport_[1], previousViewport_[2], previousViewport_[3]);
        if (textureName_) glBindTexture(textureTarget_, textureName_);
    } else {
        // Still in the offscreen context: its drawing must be complete before the clipped context
        // takes the pixels as a texture.
        glFinish();
        context_->makeCurrentContext();
        glBindTexture(textureTarget_, textureName_);
        if (pixelBuffer_) {
            context_->setTextureImageToPixelBuffer(pixelBuffer_.get(), GL_FRONT);
        } else if (window_) {
            int32_t opacity = 1;
            context_->getValues(&opacity, plat::kOpenGLCPSurfaceOpacity);
            context_->createTextureFromView(textureTarget_, window_->contentView(), opacity == 0 ? GL_RGBA : GL_RGB);
        }
        glTexParameteri(textureTarget_, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(textureTarget_, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    }

    // Draw the texture back, one quad per rectangle.
    const bool drawBack = textureName_ && (!framebuffer_ || downsamplingFramebuffer_ || !renderbuffer_);
    // Holds for the offscreen, multisampled and Texture paths. After a plain blit the pixels are
    // already in place. The GL state read here is put back after the quads.
    if (drawBack) {
        const bool targetWasEnabled = glIsEnabled(textureTarget_);
        const bool blendWasEnabled = glIsEnabled(GL_BLEND);
        if (!targetWasEnabled) glEnable(textureTarget_);
        if (blendWasEnabled) glDisable(GL_BLEND);
        // The texture's pixels replace the framebuffer's whatever colour the caller left set.
        GLint envMode = GL_MODULATE;
        glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &envMode);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
        GLint viewport[4] = { 0, 0, 0, 0 };
        glGetIntegerv(GL_VIEWPORT, viewport);
        float projection[16] = {};
        // Maps window pixels to the viewport's -1 to 1 range, so the quads can use the rectangles'
        // own coordinates. For a viewport at x 100, width 800, the scale is 0.0025 and the offset
        // -1.25, which takes x 100 to -1 and x 900 to 1.
        projection[0] = viewport[2] ? 2.0f / static_cast<float>(viewport[2]) : 1;
        projection[5] = viewport[3] ? 2.0f / static_cast<float>(viewport[3]) : 1;
        projection[10] = projection[15] = 1;
        projection[12] = -1 - static_cast<float>(viewport[0]) * projection[0];
        projection[13] = -1 - static_cast<float>(viewport[1]) * projection[5];
        glMatrixMode(GL_PROJECTION);
        glLoadMatrixf(projection);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        // Rectangle textures are addressed in texels, other targets from 0 to 1. Scaling the
        // texture matrix lets both use the same integer coordinates: in a texture 512 wide, 256
        // becomes 0.5.
        if (textureTarget_ != GL_TEXTURE_RECTANGLE) {
            GLint width = 1, height = 1;
            glGetTexLevelParameteriv(textureTarget_, 0, GL_TEXTURE_WIDTH, &width);
            glGetTexLevelParameteriv(textureTarget_, 0, GL_TEXTURE_HEIGHT, &height);
            glMatrixMode(GL_TEXTURE);
            glLoadIdentity();
            glScalef(1.0f / static_cast<float>(std::max(width, 1)), 1.0f / static_cast<float>(std::max(height, 1)), 1);
            glMatrixMode(GL_MODELVIEW);
        }
        glBegin(GL_QUADS);
        for (const CGEBitmapRect& r : rects) {
            const auto lx = static_cast<GLint>(r.x - bx), ly = static_cast<GLint>(r.y - by);
            const auto x = static_cast<GLint>(r.x), y = static_cast<GLint>(r.y);
            const auto w = static_cast<GLint>(r.width), h = static_cast<GLint>(r.height);
            glTexCoord2i(lx, ly);
            glVertex2i(x, y);
            glTexCoord2i(lx, ly + h);
            glVertex2i(x, y + h);
            glTexCoord2i(lx + w, ly + h);
            glVertex2i(x + w, y + h);
            glTexCoord2i(lx + w, ly);
            glVertex2i(x + w, y);
        }
        glEnd();
        if (textureTarget_ != GL_TEXTURE_RECTANGLE) {
            glMatrixMode(GL_TEXTURE);
            glLoadIdentity();
            glMatrixMode(GL_MODELVIEW);
        }
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, envMode);
        if (blendWasEnabled) glEnable(GL_BLEND);
        if (!targetWasEnabled) glDisable(textureTarget_);
    }

    // The counterpart of the lock taken in lockOpenGLFocusWithClipBounds. The context that was
    // current before that call comes back, or none if there was none.
    context_->unlock();
    if (previousContext_)
        previousContext_->makeCurrentContext();
    else
        plat::OpenGLContext::clearCurrentContext();
    previousContext_ = nullptr;
    lockedContext_ = nullptr;
    clipRects_ = nullptr;
    clipRectCount_ = 0;
}
