// Making platform images the core's ways: over a graphics-layer image at a chosen size, from
// file bytes (PDF documents through their art box, everything else as a bitmap), and one image
// per page of a PDF file.
//
// Images of views and windows (the platform's cached representations) wait for the windowing
// layer; they are not here.
#pragma once

#include "platform/graphics/PlatformImage.h"

#include <string>
#include <vector>

// An image holding one plat::GraphicsImageRep over `cgImage` whose size is `size`; the image's own
// size is the pixel size. Null without an image.
plat::Ref<plat::PlatformImage> quorImageWithCGImageSize(plat::Image* cgImage, plat::Size size);
// The same with the pixel size as the size.
plat::Ref<plat::PlatformImage> quorImageWithCGImage(plat::Image* cgImage);

// PDF data with a page 1: an image of page 1's art box (KXPDFArtBoxImageRep), of its size.
// Other data: the decoded bitmap (plat::PlatformImage::createWithData). Null with `error` set when
// the data makes no image.
[[nodiscard]] plat::Ref<plat::PlatformImage> quorImageWithData(const plat::Data& data, plat::Error* error = nullptr);
// quorImageWithData of the file's bytes.
[[nodiscard]] plat::Ref<plat::PlatformImage> quorImageWithContentsOfFile(
    const std::string& path, plat::Error* error = nullptr);
// The image as this layer draws it. Every PDF representation here already draws its page's art
// box, so the image itself is answered (the platform re-read the PDF data of its own PDF
// representations, which lost the page shown).
plat::Ref<plat::PlatformImage> quorImageWithNSImage(plat::PlatformImage* image);

// One image per page of the PDF file, each holding the page's KXPDFArtBoxImageRep and of its
// size; empty when the file is unreadable or no PDF document.
std::vector<plat::Ref<plat::PlatformImage>> quorImagesWithContentsOfPDFFile(const std::string& path);
