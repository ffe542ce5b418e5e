// Rendering with OpenGL offscreen and handing the result out as a pixel buffer, an image or a
// pixel-buffer link (NSEPixelBufferLink.h). The drawing goes into an offscreen-window drawable
// (NSEOffscreenWindowOpenGLDrawable.h); the pixels are read back either synchronously into a
// pixel buffer, or asynchronously into an OpenGL pixel-buffer object whose mapped memory becomes
// the link's buffer or the image without a copy, fetched from the card only when first used.
//
//   drawable->setPixelsWideHighStatically(320, 240, true);   // static: buffers from a pool
//   if (drawable->lockOpenGLFocus()) {
//       draw();
//       plat::Ref<NSEPixelBufferLink> link = drawable->unlockOpenGLFocusAsPixelBufferLink();
//   }
//
// Rows are read back as OpenGL has them: the first row of a result is the bottom row of the
// viewport. Whoever wants the result upright as an image draws upside down (the layer operations
// below do). Results carry the drawable's attachments: alpha information 1 (premultiplied) unless
// replaced, and whatever the caller set.
//
// OpenGL layers put OpenGL drawing into a graphics context: between
// `beginOpenGLLayerForCGContext` and `endOpenGLLayerForCGContext` the caller draws in the
// graphics context's user space (the model-view matrix maps it onto the drawable; the projection
// is left as the caller has it, normally the identity), and the end draws the pixels into the
// graphics context over the layer's rectangle. The caller passes as opacity the alpha its context
// carries and applies it in its own drawing: the layer composites at alpha 1 and leaves the
// context's alpha at the opacity.
//
// One thread at a time; the results may be used and released on any thread.
#pragma once

#include "basekit/graphics/CVEPixelBuffer.h"
#include "basekit/graphics/CVEPixelBufferPool.h"
#include "basekit/views/NSEOffscreenWindowOpenGLDrawable.h"
#include "basekit/views/NSEPixelBufferLink.h"
#include "platform/graphics/GraphicsContext.h"

#include <memory>
#include <optional>

// How rows are laid out for an asynchronous read-back on the current renderer.
struct NSEPixelBufferObjectLayout {
    size_t bytesPerRow = 0;
    int32_t rowLength = 0; // GL_PACK_ROW_LENGTH; 0: not set
    int32_t rowAlignment = 4; // GL_PACK_ALIGNMENT
    uint32_t openGLFormat = 0;
    uint32_t openGLType = 0;
};

class NSEPixelBufferOpenGLDrawable : public plat::Object {
    QUOR_OBJECT(NSEPixelBufferOpenGLDrawable, plat::Object)
public:
    // Over an offscreen-window drawable of its own with that class's default context; null when
    // none can be made.
    static plat::Ref<NSEPixelBufferOpenGLDrawable> create();
    // Over a new offscreen-window drawable of `context` (null gives null).
    static plat::Ref<NSEPixelBufferOpenGLDrawable> createWithOpenGLContext(NSEOpenGLContext* context);
    // Over `drawable` (null gives null).
    static plat::Ref<NSEPixelBufferOpenGLDrawable> createWithOffscreenWindowOpenGLDrawable(
        NSEOffscreenWindowOpenGLDrawable* drawable);

    // The size of the results. A static size is served from a pool of buffers (remade when the
    // static size changes); a changing one by single buffers, and the offscreen window is only
    // ever enlarged for it.
    void setPixelsWideHighStatically(size_t width, size_t height, bool statically);
    size_t pixelsWide() const { return pixelsWide_; }
    size_t pixelsHigh() const { return pixelsHigh_; }
    // The pixel format of the results ('BGRA' at first); static as for the size.
    void setPixelFormatTypeStatically(uint32_t pixelFormatType, bool statically);
    uint32_t pixelFormatType() const { return pixelFormatType_; }

    // Keeps the asynchronous read-back off. Only effective before the first read-back decided
    // whether the renderer has pixel-buffer objects.
    void setPixelBufferExtensionDisabled(bool disabled) { isPixelBufferForceDisabled_ = disabled; }
    bool isPixelBufferExtensionDisabled() const { return isPixelBufferForceDisabled_; }

    NSEOpenGLContext* openGLContext() const { return offscreenWindowOpenGLDrawable_->openGLContext(); }
    NSEOffscreenWindowOpenGLDrawable* offscreenWindowOpenGLDrawable() const
    {
        return offscreenWindowOpenGLDrawable_.get();
    }

    // Attachments every result gets, in the two modes. A key lives in one mode at a time; other
    // modes are ignored. Lookups search the propagated ones first.
    void setPixelBufferAttachment(std::string_view key, plat::Value value, CVEAttachmentMode mode);
    void setPixelBufferAttachments(const plat::Dictionary& attachments, CVEAttachmentMode mode);
    void removePixelBufferAttachmentForKey(std::string_view key);
    void removeAllPixelBufferAttachmentsForMode(CVEAttachmentMode mode);
    // The attachments of the mode (empty when none were set); nothing for another mode.
    std::optional<plat::Dictionary> pixelBufferAttachmentsForMode(CVEAttachmentMode mode) const;
    // Null when absent; `mode` (may be null) gets the mode it was found in.
    plat::Value pixelBufferAttachmentForKey(std::string_view key, CVEAttachmentMode* mode = nullptr) const;

    // Settles the previous asynchronous read-back, then makes the context current and locked for
    // drawing into the offscreen window; null while a side is 0 or when the window cannot be had.
    NSEOpenGLContext* lockOpenGLFocus();
    // Exactly one of these ends a focus. Each unlocks the focus whatever its result.
    void unlockOpenGLFocus();
    // Synchronous read-back into a new buffer (owned by the caller), or null.
    plat::Ref<CVEPixelBuffer> unlockOpenGLFocusAsPixelBuffer();
    // A new image of the pixels (interpolated, default intent), or null.
    plat::Ref<plat::Image> unlockOpenGLFocusAsImage();
    plat::Ref<plat::Image> unlockOpenGLFocusAsImage(
        const double* decode, bool interpolate, plat::RenderingIntent intent);
    // A new link: over a pixel-buffer object where the renderer has them, else a wrapper over a
    // synchronously read buffer; null when neither can be had.
    plat::Ref<NSEPixelBufferLink> unlockOpenGLFocusAsPixelBufferLink();
    bool isFocusLocked() const { return isFocusLocked_; }

    // A new buffer of the current size and format carrying the drawable's attachments, contents
    // undefined; null when none can be made.
    plat::Ref<CVEPixelBuffer> createEmptyPixelBuffer();

    // Sizes the drawable for `rect` of `context` and locks the focus with the model-view matrix
    // mapping the context's user space onto it. False, with nothing locked, for an empty size or
    // when the focus cannot be had.
    bool beginOpenGLLayerForCGContext(plat::GraphicsContext* context, const plat::Rect& rect, double opacity);
    // Reads the pixels back as an image and draws it into the context over the layer's
    // rectangle; false (the layer ends all the same) without an image or an open layer.
    bool endOpenGLLayerForCGContext();

    // The layout an asynchronous read-back would use on the current renderer, or nothing when it
    // reads back synchronously (renderer detection runs here as at a read-back).
    std::optional<NSEPixelBufferObjectLayout> pixelBufferObjectLayout();
    // The buffer object of the last asynchronous read-back, until the next focus settles it.
    NSEOpenGLPixelBufferObject* lastPixelBufferObject() const { return pixelBufferObject_; }

protected:
    ~NSEPixelBufferOpenGLDrawable() override;

private:
    NSEPixelBufferOpenGLDrawable() = default;
    struct LayerInfo;

    CVEPixelBufferPool* NSEPixelBufferOpenGLDrawable_pixelBufferPool();
    plat::Ref<CVEPixelBuffer> NSEPixelBufferOpenGLDrawable_readPixelBuffer();
    bool NSEPixelBufferOpenGLDrawable_isPixelBufferObjectExtensionPresent(NSEPixelBufferObjectLayout& layout);
    plat::Ref<NSEOpenGLPixelBufferObject> NSEPixelBufferOpenGLDrawable_readPixelBufferObject(
        const NSEPixelBufferObjectLayout& layout);
    plat::Dictionary& NSEPixelBufferOpenGLDrawable_attachments(CVEAttachmentMode mode);
    // Settles and lets go of the last buffer object.
    void settlePixelBufferObject();
    void endFocus();

    size_t pixelsWide_ = 0, pixelsHigh_ = 0;
    plat::Ref<NSEOffscreenWindowOpenGLDrawable> offscreenWindowOpenGLDrawable_;
    plat::Ref<NSEOpenGLContext> openGLContext_;
    plat::Dictionary pixelBufferPropagatedAttachments_;
    plat::Dictionary pixelBufferNonPropagatedAttachments_;
    plat::Ref<CVEPixelBufferPool> pixelBufferPool_;
    // Held by a service reference (NSEPixelBufferLink.h).
    NSEOpenGLPixelBufferObject* pixelBufferObject_ = nullptr;
    std::unique_ptr<LayerInfo> layerInfo_;
    uint32_t pixelFormatType_ = 0x42475241; // 'BGRA'
    bool isPixelBufferForceDisabled_ = false;
    bool isPixelBufferPoolSizeSynchronized_ = true;
    bool isPixelBufferPoolFormatSynchronized_ = true;
    bool isPixelBufferObjectExtensionPresent_ = false;
    bool isPixelBufferObjectRowLengthIgnored_ = false;
    bool isPixelBufferObjectBytesPerRow32ByteUnaligned_ = false;
    bool isPixelBufferObjectExtensionPresenceInitialized_ = false;
    bool isFocusLocked_ = false;
};
