// Images and image masks in the layout of a bitmap context or of a pixel buffer, read through a
// data provider (no copy: an image over a provider of live memory shows what that memory holds
// when it is drawn), and the debugging display of an image.
//
//   auto image = CGEImageCreateWithPixelBuffer(buffer, CVEPixelBuffer::LockReadOnly, nullptr, true,
//                                              plat::RenderingIntent::Default);
//   // the image keeps the buffer; each drawing locks it read-only while it reads the pixels
//
// Results are owned (a Ref) or null. A decode array, when given, holds two values per component
// of the layout (one pair for a mask).
#pragma once

#include "platform/graphics/GraphicsContext.h"

#include <optional>
#include <string>
#include <string_view>

class CVEPixelBuffer;

// The context's size, bit counts, bytes per row, colour space and bitmap info over `provider`;
// null for a context without colour space (alpha only) or that is not a bitmap context.
plat::Ref<plat::Image> CGEImageCreateAsBitmapContext(plat::GraphicsContext* context, plat::DataProvider* provider,
    const double* decode, bool shouldInterpolate, plat::RenderingIntent intent);
// A mask in the context's layout: it reads the first component of each pixel in memory, so a
// context with more than one colour component qualifies only when that is its alpha.
plat::Ref<plat::Image> CGEImageMaskCreateAsBitmapContext(
    plat::GraphicsContext* context, plat::DataProvider* provider, const double* decode, bool shouldInterpolate);

// An image in the layout the pixel-format tables give for the type and alpha information
// (CVEPixelFormatTypeIsCGImageCompatible). Without `space` the device space of the format's
// colour model is used, and white-is-zero gray formats get their decode range reversed. Null
// when the type backs no image.
plat::Ref<plat::Image> CGEImageCreateAsPixelFormatType(size_t width, size_t height, uint32_t pixelFormatType,
    size_t bytesPerRow, plat::ColorSpace* space, int32_t alphaInfo, plat::DataProvider* provider, const double* decode,
    bool shouldInterpolate, plat::RenderingIntent intent);
// The buffer's size, format, bytes per row, colour space and alpha attachment over `provider`;
// null for planar buffers.
plat::Ref<plat::Image> CGEImageCreateAsPixelBuffer(CVEPixelBuffer* pixelBuffer, plat::DataProvider* provider,
    const double* decode, bool shouldInterpolate, plat::RenderingIntent intent);
// Over the buffer's own memory (CGEDataProviderCreateWithPixelBuffer with `lockFlags`).
plat::Ref<plat::Image> CGEImageCreateWithPixelBuffer(CVEPixelBuffer* pixelBuffer, uint64_t lockFlags,
    const double* decode, bool shouldInterpolate, plat::RenderingIntent intent);

// Masks of gray formats, and of colour formats whose first byte in memory is alpha.
plat::Ref<plat::Image> CGEImageMaskCreateAsPixelFormatType(size_t width, size_t height, uint32_t pixelFormatType,
    size_t bytesPerRow, plat::DataProvider* provider, const double* decode, bool shouldInterpolate);
// Null for planar buffers and buffers whose alpha attachment says there is no alpha (-1).
plat::Ref<plat::Image> CGEImageMaskCreateAsPixelBuffer(
    CVEPixelBuffer* pixelBuffer, plat::DataProvider* provider, const double* decode, bool shouldInterpolate);
plat::Ref<plat::Image> CGEImageMaskCreateWithPixelBuffer(
    CVEPixelBuffer* pixelBuffer, uint64_t lockFlags, const double* decode, bool shouldInterpolate);

// Debugging: writes the image (a mask as gray, white where it paints) as a PNG file into the
// temporary folder, named after `name` and `object`, and opens it. Reports no errors.
void CGEImageShowAs(const plat::Image* image, std::string_view name, const void* object);
// CGEImageShowAs with the name "CGImageRef" and the image as the object.
void CGEImageShow(const plat::Image* image);
// The writing half of CGEImageShowAs: the path of the file written, or nothing (no file is left
// behind then).
[[nodiscard]] std::optional<std::string> CGEImageWriteToTemporaryFile(
    const plat::Image* image, std::string_view name, const void* object);
