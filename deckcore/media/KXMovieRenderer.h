// What a movie's frame renderer answers: the current frame as an image, and drawing it (or part
// of it) into the current graphics context, optionally with one colour made transparent. The
// movie wrapper, the movie render layers and the exports draw movies through this interface only.
//
// Rectangles are in the current context's user space. The relative rectangle picks the part of
// the frame to draw, each value a fraction of the frame's width or height measured from the lower
// left: (0, 0, 1, 1) is the whole frame, (0.5, 0, 0.5, 1) its right half. That part is stretched
// to fill the destination. Main thread only.
#pragma once

#include "platform/runtime/Geometry.h"
#include "platform/runtime/Protocol.h"

namespace plat {
class Color;
class Image;
} // namespace plat

// Posted with the renderer as object, on the main thread, when the frame a renderer keeps is
// about to be dropped (will) and once it was dropped (did: the next request fetches the new one).
inline constexpr const char* KXMovieRendererWillUpdateFrameImageNotification
    = "KXMovieRendererWillUpdateFrameImageNotification";
inline constexpr const char* KXMovieRendererDidUpdateFrameImageNotification
    = "KXMovieRendererDidUpdateFrameImageNotification";

class KXMovieRenderer {
public:
    QUOR_PROTOCOL_DECL()
    virtual ~KXMovieRenderer() = default;

    // The current frame, owned by the renderer and valid until the frame changes; null without
    // a frame.
    virtual plat::Image* currentFrameImage() = 0;
    virtual void drawCurrentFrameInRect(const plat::Rect& rect, const plat::Rect& relativeRect) = 0;
    // The same with `transparentColor` (null: none) removed within the tolerances (0 to 1 each).
    virtual void drawCurrentFrameInRect(const plat::Rect& rect, const plat::Rect& relativeRect,
        plat::Color* transparentColor, double hueTolerance, double chromaTolerance, double lightnessTolerance)
        = 0;
};
