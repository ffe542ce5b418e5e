// Dragging data out of a window: the pasteboard's types are offered to other applications through
// the toolkit's drag and drop, the data read from the pasteboard when a receiver asks for it. The
// views of this layer are no toolkit widgets, so nothing inside the application takes such a drag;
// types are offered to other applications only.
//
//   plat::DragSource::Request request;
//   request.window = view->window();
//   request.event = mouseDown;
//   request.pasteboard = Pasteboard::pasteboardWithName(DragPasteboardName);
//   request.operationMask = DragOperation::Copy;
//   request.ended = [](Point, uint32_t operation) { ... };
//   DragSource::beginDrag(std::move(request));
//
// One drag runs at a time. Main thread only.
#pragma once

#include "platform/runtime/Geometry.h"
#include "platform/runtime/Object.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace plat {

class Event;
class Pasteboard;
class Window;

namespace DragOperation {
inline constexpr uint32_t None = 0;
inline constexpr uint32_t Copy = 1;
inline constexpr uint32_t Link = 2;
inline constexpr uint32_t Generic = 4;
inline constexpr uint32_t Private = 8;
inline constexpr uint32_t Move = 16;
inline constexpr uint32_t Delete = 32;
} // namespace DragOperation

// The picture under the pointer while dragging: premultiplied ARGB in native-endian 32-bit words,
// top row first, and the place of its top-left corner in the window's base coordinates.
struct DragImage {
    size_t width = 0, height = 0, bytesPerRow = 0;
    std::vector<uint8_t> pixels;
    Point location;
};

class DragSource {
public:
    struct Request {
        Window* window = nullptr;
        Event* event = nullptr; // the mouse-down that started it
        Pasteboard* pasteboard = nullptr; // its declared types are offered
        DragImage image; // empty: the toolkit's default picture
        uint32_t operationMask = DragOperation::Copy;
        // Where the drag ended (global coordinates) and what the receiver did (None when refused).
        std::function<void(Point, uint32_t)> ended;
    };
    // False, and `ended` never runs, when no drag can start: no toolkit window, no pasteboard or
    // no types, no operation, or another drag still running.
    static bool beginDrag(Request request);
    static bool isDragging();
};

} // namespace plat
