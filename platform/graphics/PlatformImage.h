// The platform image: a size in points and one or more representations that draw it (our
// stand-in for the platform's NSImage; the core's own picture fill value is KXImage, a different
// class). The core's operations on images are the NSImage+KX… groups.
//
//   auto image = plat::PlatformImage::createWithContentsOfFile(path, &error);
//   image->drawInRect(*context, Rect(0, 0, 100, 80));
//
// Representations are drawn stretched from their own size to the image's, and the image from its
// size to the rectangle it is drawn in; the one drawn is the best representation.
#pragma once

#include "platform/foundation/Error.h"
#include "platform/graphics/ImageRep.h"

#include <optional>
#include <string>
#include <vector>

namespace plat {

class Pasteboard;

class PlatformImage : public Object {
    QUOR_OBJECT(PlatformImage, Object)
public:
    // An image of that size without representations.
    static Ref<PlatformImage> create(Size size);
    // An image file's bitmap (BitmapImageRep), the image's size its pixel size. Null with
    // `error` set when the bytes cannot be decoded.
    [[nodiscard]] static Ref<PlatformImage> createWithData(const Data& bytes, Error* error = nullptr);
    [[nodiscard]] static Ref<PlatformImage> createWithContentsOfFile(const std::string& path, Error* error = nullptr);
    // The bytes of an image file; nothing, with `error` set (FileNoSuchFileError, the path under
    // "NSFilePath"), when the file cannot be read.
    [[nodiscard]] static std::optional<Data> contentsOfFile(const std::string& path, Error* error);
    // A picture on a pasteboard (platform/ui/PlatformImage+Pasteboard.cpp): the first offered
    // of PNG, TIFF, JPEG ("image/jpeg") and PDF (its first page at 72 dpi, as a bitmap). Null
    // when none is offered, or the one offered cannot be decoded or has more pixels than
    // Image::MaxDecodedPixels; no other type is tried then.
    static bool canInitWithPasteboard(Pasteboard* pasteboard);
    [[nodiscard]] static Ref<PlatformImage> createWithPasteboard(Pasteboard* pasteboard);

    // MARK: The image-name table (process-wide; any thread)
    // Registers the image under `name`, in place of any name it had (an empty name only takes
    // the old one away). False, and nothing changes, when another image holds the name. The
    // table keeps registered images alive.
    bool setName(const std::string& name);
    std::string name() const;
    // The image registered under `name`, or null.
    static Ref<PlatformImage> imageNamed(const std::string& name);

    Size size() const { return size_; }
    void setSize(Size size) { size_ = size; }

    const std::vector<Ref<ImageRep>>& representations() const { return reps_; }
    void addRepresentation(Ref<ImageRep> rep);
    void removeRepresentation(const ImageRep* rep);
    // The representation drawn: the first vector one (a PDF page, ImageRep::isVector), else the one with the most
    // pixels (the first of equals), else the first; null without representations.
    ImageRep* bestRepresentation() const;

    // Draws the whole image (its best representation) stretched onto `rect`, source-over; false
    // when nothing was drawn. The graphics state is kept.
    bool drawInRect(GraphicsContext& context, const Rect& rect) const;

    // MARK: Drawing into the image (the focus)
    // Makes the current graphics context (platform/graphics/CurrentContext.h) one that draws into
    // a bitmap of the image's size rounded up to whole pixels, which first holds the image as it
    // draws now; the current context's state is saved. The context's user space is the image's
    // (origin at the lower left, the image's size covering the whole bitmap). False, and nothing changes, when no
    // bitmap can be made (a size that is not finite and positive, or too large) or the focus is
    // already locked.
    bool lockFocus();
    // Restores the graphics state saved by lockFocus; the bitmap drawn into becomes the image's
    // only representation. Nothing happens when the focus is not locked.
    void unlockFocus();
    // The context that draws into the image while the focus is locked, else null.
    GraphicsContext* focusContext() const;

    PlatformImage() = default;

protected:
    ~PlatformImage() override;

private:
    Size size_;
    std::string name_; // guarded by the name table's lock
    std::vector<Ref<ImageRep>> reps_;
    Ref<ImageRep> focusRep_;
    Ref<GraphicsContext> focusContext_;
};

} // namespace plat
