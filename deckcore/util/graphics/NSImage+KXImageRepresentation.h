// Finding an image's representations by class and encoding an image as a bitmap file.
#pragma once

#include "platform/graphics/BitmapImageRep.h"
#include "platform/graphics/PlatformImage.h"

// The first representation of the class or a subclass; null when there is none.
plat::ImageRep* quorImageRepOfClass(const plat::PlatformImage& image, const plat::Class& cls);
template <class T> T* quorImageRepOfClass(const plat::PlatformImage& image)
{
    return static_cast<T*>(quorImageRepOfClass(image, T::classObject()));
}

// The encoded bytes of the first bitmap representation or, without one, of the best
// representation redrawn into an RGBA bitmap of its pixel size. Empty with `error` set when
// nothing can be encoded.
[[nodiscard]] plat::Data quorRepresentationUsingTypeProperties(const plat::PlatformImage& image,
    plat::BitmapImageFileType type, const plat::Dictionary& properties = {}, plat::Error* error = nullptr);
// The same as PNG.
[[nodiscard]] plat::Data quorPNGRepresentation(const plat::PlatformImage& image, plat::Error* error = nullptr);
// PNG of the best representation redrawn into an RGBA bitmap of `wide` × `high` pixels.
[[nodiscard]] plat::Data quorPNGRepresentationWithWideHigh(
    const plat::PlatformImage& image, int64_t wide, int64_t high, plat::Error* error = nullptr);
