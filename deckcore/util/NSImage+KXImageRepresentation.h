// Finding an image's representations by class and encoding an image as a bitmap file.
#pragma once

#include "deckcore/util/KXBitmapImageRep.h"
#include "deckcore/util/KXPlatformImage.h"

// The first representation of the class or a subclass; null when there is none.
KXImageRep* quorImageRepOfClass(const KXPlatformImage& image, const plat::Class& cls);
template <class T> T* quorImageRepOfClass(const KXPlatformImage& image)
{
    return static_cast<T*>(quorImageRepOfClass(image, T::classObject()));
}

// The encoded bytes of the first bitmap representation or, without one, of the best
// representation redrawn into an RGBA bitmap of its pixel size. Empty with `error` set when
// nothing can be encoded.
[[nodiscard]] plat::Data quorRepresentationUsingTypeProperties(const KXPlatformImage& image, KXBitmapImageFileType type,
    const plat::Dictionary& properties = {}, plat::Error* error = nullptr);
// The same as PNG.
[[nodiscard]] plat::Data quorPNGRepresentation(const KXPlatformImage& image, plat::Error* error = nullptr);
// PNG of the best representation redrawn into an RGBA bitmap of `wide` × `high` pixels.
[[nodiscard]] plat::Data quorPNGRepresentationWithWideHigh(
    const KXPlatformImage& image, int64_t wide, int64_t high, plat::Error* error = nullptr);
