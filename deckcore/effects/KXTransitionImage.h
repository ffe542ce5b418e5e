// The images that transition views and renderers take: a platform image (plat::PlatformImage), a
// Quartz image (plat::Image) or a pixel buffer (CVEPixelBuffer), each kept as given. This is the
// one place that tells the three apart, measures them and draws any of them at the origin, so the
// view, the renderers and the show/hide layers do not each repeat the three cases.
//
// Any other object, and null, is no transition image: it has kind None, size zero, and draws
// nothing.
#pragma once

#include "platform/runtime/Geometry.h"
#include "platform/runtime/Object.h"

class CVEPixelBuffer;
namespace plat {
class GraphicsContext;
class Image;
class PlatformImage;
} // namespace plat

class KXTransitionImage {
public:
    KXTransitionImage() = delete;

    enum class Kind { None, PlatformImage, Image, PixelBuffer };

    static Kind kindOf(plat::Object* image);
    // The platform image's size in points; the Quartz image's or pixel buffer's size in pixels.
    static plat::Size sizeOf(plat::Object* image);
    // Whether the image is a Quartz image or pixel buffer whose sides equal `size` within 0.005
    // (a platform image never counts as having a device size).
    static bool hasPixelSize(plat::Object* image, plat::Size size);
    // Draws the image at the origin of `context`, source-over at opacity 1: a platform image at its
    // size, a Quartz image or a pixel buffer in the rectangle of its pixel size. Answers whether
    // anything was drawn.
    static bool drawAtOrigin(plat::Object* image, plat::GraphicsContext* context);
};
