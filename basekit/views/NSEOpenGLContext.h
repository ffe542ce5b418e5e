// The OpenGL context class of the whole system: a platform context that knows which other
// contexts share OpenGL objects with it (its share record), remembers its pixel format, answers
// the colour profile of its display, flushes correctly whether single- or double-buffered, and
// binds pixel buffers as textures shared by its record (NSEOpenGLTexture.h).
//
// Contexts asked for in a share category join a record of that category when the platform lets
// them share, so a texture made in one view or renderer draws in another:
//
//   auto context = NSEOpenGLContext::contextWithFormatAttributesSequence(kViewSequence,
//                                                                          NSEDefaultOpenGLContextShareCategory);
//   if (!context) ...   // no OpenGL
//
// Two reference counts run side by side: the effective count (retain/release of users) and the
// object's own. When the effective count reaches 0 the context leaves its record at once, even
// if a cache still keeps its memory.
#pragma once

#include "platform/gl/OpenGLContext.h"
#include "platform/gl/OpenGLPixelFormat.h"
#include "platform/graphics/ColorSpace.h"

#include <atomic>
#include <optional>
#include <span>
#include <string>

class CVEPixelBuffer;
class NSEOpenGLContext;
class NSEOpenGLTexture;
struct NSEOpenGLContextShareRecord;

// "NSEDefaultOpenGLContextShareCategory".
extern const char* const NSEDefaultOpenGLContextShareCategory;

// The pixel format of the first list of a sequence (lists each ended by 0, the whole ended by an
// empty list) that the platform accepts; null when none is, or the sequence is empty. The
// sequence must lie within the span: a list running past its end is refused.
plat::Ref<plat::OpenGLPixelFormat> NSEPixelFormatWithAttributesSequence(std::span<const uint32_t> sequence);

// A context that draws offscreen for `context`: its pixel format without double buffering (the
// format itself when it is single-buffered), sharing objects with it, with its surface opacity.
// Null when the platform refuses that format.
plat::Ref<NSEOpenGLContext> NSEOffscreenContextFor(NSEOpenGLContext* context);

// Options of bindTextureForPixelBuffer (a bit set).
enum : uint32_t {
    NSEOpenGLTextureCopyPixels = 1, // no client storage: the pixels are copied
    NSEOpenGLTextureCachedStorage = 2, // ask for cached texture storage
    NSEOpenGLTexturePreserveUnpackState = 4, // the unpack state is the same after the call
};

class NSEOpenGLContext : public plat::OpenGLContext {
    QUOR_OBJECT(NSEOpenGLContext, plat::OpenGLContext)
public:
    // A new context in `category` (none: shares with nobody), or null (see the .cpp).
    static plat::Ref<NSEOpenGLContext> contextWithFormat(
        plat::OpenGLPixelFormat* format, const std::optional<std::string>& category);
    static plat::Ref<NSEOpenGLContext> contextWithFormatAttributes(
        std::span<const uint32_t> attributes, const std::optional<std::string>& category);
    static plat::Ref<NSEOpenGLContext> contextWithFormatAttributesSequence(
        std::span<const uint32_t> sequence, const std::optional<std::string>& category);

    // The designated initialiser: a context sharing with `share` (an NSEOpenGLContext joins its
    // record; a plain platform context shares objects but gives no record).
    static plat::Ref<NSEOpenGLContext> createWithFormat(plat::OpenGLPixelFormat* format, plat::OpenGLContext* share);
    static plat::Ref<NSEOpenGLContext> createWithFormatAttributes(
        std::span<const uint32_t> attributes, plat::OpenGLContext* share);
    static plat::Ref<NSEOpenGLContext> createWithFormatAttributesSequence(
        std::span<const uint32_t> sequence, plat::OpenGLContext* share);

    plat::OpenGLPixelFormat* format() const { return pixelFormat(); }
    // The category of the context's record; none without a record or category.
    std::optional<std::string> shareCategory() const;
    // Both contexts have a record and it is the same one. A context without a record shares
    // with nobody, itself included.
    bool sharesContext(const plat::OpenGLContext* other) const;

    // The profile of the display of the current virtual screen (made on first request), and
    // the colour spaces made from it; all three are the one colour space here. Null when the
    // display gives none.
    plat::ColorSpace* colorSyncProfile();
    plat::ColorSpace* CGColorSpace() { return colorSyncProfile(); }
    plat::ColorSpace* colorSpace() { return colorSyncProfile(); }
    void invalidateColorProfile();

    // flushBuffer when double-buffered; otherwise a flush of this context, whatever is current.
    void flush();

    void update() override;
    void clearDrawable() override;
    void setCurrentVirtualScreen(int32_t screen) override;
    // Surface opacity (236) is answered from what was last set, without asking the platform.
    void getValues(int32_t* values, int32_t parameter) const override;
    void setValues(const int32_t* values, int32_t parameter) override;

    // Binds `pixelBuffer` as a texture of `target` in this context, uploading it only when the
    // record has no live texture of it yet (see NSEOpenGLTexture.h). Null on failure, or with
    // `specifyIfNeeded` false when no texture exists.
    plat::Ref<NSEOpenGLTexture> bindTextureForPixelBuffer(
        CVEPixelBuffer* pixelBuffer, uint32_t target, int32_t border, bool specifyIfNeeded, uint32_t options);

    // The effective count (users' references), beside the object's own.
    void retain() const override;
    void release() const override;
    uint64_t effectiveRetainCount() const { return effectiveRetainCount_.load(std::memory_order_acquire); }

    // Private to the context and texture code.
    NSEOpenGLContextShareRecord* NSEOpenGLContext_shareRecord() const { return shareRecord_; }
    // An effective reference unless the count already reached 0 (the context is leaving).
    bool NSEOpenGLContext_tryRetain() const;

    NSEOpenGLContext() = default;

protected:
    ~NSEOpenGLContext() override = default;

private:
    friend struct NSEOpenGLContextShareRecord;
    bool createShareRecord(NSEOpenGLContext* share, bool remainLocked);
    NSEOpenGLContextShareRecord* addShareContext(NSEOpenGLContext* context);
    void shareInCategory(const std::optional<std::string>& category);
    void leaveShareRecord() const;

    mutable std::atomic<uint64_t> effectiveRetainCount_ { 1 };
    mutable NSEOpenGLContextShareRecord* shareRecord_ = nullptr;
    plat::Ref<plat::ColorSpace> colorSyncProfile_;
    bool isSurfaceTransparent_ = false;
};
