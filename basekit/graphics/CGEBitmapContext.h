// Bitmap contexts that share memory instead of copying it: over the caller's memory with a
// release callback, straight over a pixel buffer's memory, and images and masks over a context's
// own pixels that show whatever is drawn into it later.
//
//   auto context = CGEBitmapContextCreateWithPixelBuffer(buffer, 0);   // buffer locked, retained
//   context->fillRect({0, 0, 10, 10});                                   // lands in the buffer
//   auto image = CGEBitmapContextCreateImageNoCopy(context.get(), nullptr, true, plat::RenderingIntent::Default);
//   context = nullptr;   // the image keeps the pixels (and so the buffer) alive
//
// Results are owned (a Ref) or null. Functions that read a context take any graphics context and
// answer 0 or null for one that is not a bitmap context. Layouts and bitmap info are the drawing
// layer's (platform/graphics/BitmapContext.h).
#pragma once

#include "platform/graphics/BitmapContext.h"

#include <optional>
#include <string>

class CVEPixelBuffer;

// Runs with the release info and the memory when a context no longer needs the memory.
using CGEBitmapContextReleaseDataCallback = void (*)(void* releaseInfo, void* data);

// `data` null: the context allocates zeroed memory of height × bytes per row and owns it. Null for
// layouts the drawing layer does not draw into, empty sizes and rows too short or too long.
plat::Ref<plat::BitmapContext> CGEBitmapContextCreate(void* data, size_t width, size_t height, size_t bitsPerComponent,
    size_t bytesPerRow, plat::ColorSpace* space, uint32_t bitmapInfo);
// As above; `releaseCallback` (optional) runs with `releaseInfo` and the memory (the caller's, or
// the allocated memory) when the context no longer needs it — at once when no context is made.
plat::Ref<plat::BitmapContext> CGEBitmapContextCreateWithData(void* data, size_t width, size_t height,
    size_t bitsPerComponent, size_t bytesPerRow, plat::ColorSpace* space, uint32_t bitmapInfo,
    CGEBitmapContextReleaseDataCallback releaseCallback, void* releaseInfo);

// A context in the pixel buffer's layout (size, bytes per row, the layout its pixel-format type
// and alpha attachment give, its colour space or the device space of its colour model) over
// `data`. Null for planar buffers, formats that no bitmap context takes and inverted formats
// without a colour space. The release callback runs when the context lets the memory go, and at
// once when no context is made.
plat::Ref<plat::BitmapContext> CGEBitmapContextCreateAsPixelBuffer(
    CVEPixelBuffer* pixelBuffer, void* data, CGEBitmapContextReleaseDataCallback releaseCallback, void* releaseInfo);
// A context over the base address of a buffer that the caller has locked with `lockFlags`: the
// context takes over that lock and retains the buffer; both are given back (unlock with the same
// flags, release) when the context goes. Null on failure, the buffer still locked for the caller.
plat::Ref<plat::BitmapContext> CGEBitmapContextCreateWithLockedPixelBuffer(
    CVEPixelBuffer* pixelBuffer, uint64_t lockFlags);
// Locks the buffer's base address with `lockFlags` and makes the context above; on failure the
// buffer is left unlocked.
plat::Ref<plat::BitmapContext> CGEBitmapContextCreateWithPixelBuffer(CVEPixelBuffer* pixelBuffer, uint64_t lockFlags);

// An image (or image mask) over the context's memory, without a copy: it shows later drawing and
// keeps the context, and with it the memory, alive. `decode` (optional) holds two values per
// colour component (two for a mask). A mask needs a context whose first byte per pixel in memory
// is its alpha (or a one-component or alpha-only context).
plat::Ref<plat::Image> CGEBitmapContextCreateImageNoCopy(
    plat::GraphicsContext* context, const double* decode, bool shouldInterpolate, plat::RenderingIntent intent);
plat::Ref<plat::Image> CGEBitmapContextCreateImageMaskNoCopy(
    plat::GraphicsContext* context, const double* decode, bool shouldInterpolate);

// Colour components, plus one when the context has alpha (an alpha-only context: 1); 0 for null
// or a context that is not a bitmap context.
size_t CGEBitmapContextGetNumberOfComponents(const plat::GraphicsContext* context);
// "<CGContextRef 0x...: width = 8, height = 4, bits per component = 8, number of components = 4,
// bits per pixel = 32, bytes per row = 32, color space = ..., bitmap info = 8194>".
std::optional<std::string> CGEBitmapContextCopyDescription(const plat::GraphicsContext* context);
// Debugging: writes the pixels to a PNG file in the temporary folder and opens it. Reports no
// errors.
void CGEBitmapContextShow(plat::GraphicsContext* context);
