// The platform image: a size in points and one or more representations that draw it (our
// stand-in for the platform's NSImage; the core's own picture fill value is KXImage, a different
// class). The core's operations on images are the NSImage+KX… groups.
//
//   auto image = KXPlatformImage::createWithContentsOfFile(path, &error);
//   image->drawInRect(*context, Rect(0, 0, 100, 80));
//
// Representations are drawn stretched from their own size to the image's, and the image from its
// size to the rectangle it is drawn in; the one drawn is the best representation.
#pragma once

#include "deckcore/util/KXImageRep.h"
#include "platform/foundation/Error.h"

#include <optional>
#include <string>
#include <vector>

class KXPlatformImage : public plat::Object {
    QUOR_OBJECT(KXPlatformImage, plat::Object)
public:
    // An image of that size without representations.
    static plat::Ref<KXPlatformImage> create(plat::Size size);
    // An image file's bitmap (KXBitmapImageRep), the image's size its pixel size. Null with
    // `error` set when the bytes cannot be decoded.
    [[nodiscard]] static plat::Ref<KXPlatformImage> createWithData(
        const plat::Data& bytes, plat::Error* error = nullptr);
    [[nodiscard]] static plat::Ref<KXPlatformImage> createWithContentsOfFile(
        const std::string& path, plat::Error* error = nullptr);
    // The bytes of an image file; nothing, with `error` set (FileNoSuchFileError, the path under
    // "NSFilePath"), when the file cannot be read.
    [[nodiscard]] static std::optional<plat::Data> contentsOfFile(const std::string& path, plat::Error* error);

    plat::Size size() const { return size_; }
    void setSize(plat::Size size) { size_ = size; }

    const std::vector<plat::Ref<KXImageRep>>& representations() const { return reps_; }
    void addRepresentation(plat::Ref<KXImageRep> rep);
    void removeRepresentation(const KXImageRep* rep);
    // The representation drawn: the first vector one (a PDF page), else the one with the most
    // pixels (the first of equals), else the first; null without representations.
    KXImageRep* bestRepresentation() const;

    // Draws the whole image (its best representation) stretched onto `rect`, source-over; false
    // when nothing was drawn. The graphics state is kept.
    bool drawInRect(plat::GraphicsContext& context, const plat::Rect& rect) const;

    KXPlatformImage() = default;

protected:
    ~KXPlatformImage() override = default;

private:
    plat::Size size_;
    std::vector<plat::Ref<KXImageRep>> reps_;
};
