// The interface of objects that composite a graphics context's drawing into an OpenGL surface
// (a view registers itself as the destination of the context it hands to Quartz-style
// drawing; see CGEContextSetDestination).
#pragma once

#include "platform/graphics/GraphicsContext.h"
#include "platform/runtime/Protocol.h"

class NSEOpenGLCGContextDestination {
public:
    QUOR_PROTOCOL_DECL()
    virtual ~NSEOpenGLCGContextDestination() = default;
    // The OpenGL context that shows what is drawn into the graphics context. Callers compare it
    // with their own (sharing, pixel format, screen) to decide whether they can draw into it.
    virtual plat::Object* destinationOpenGLContext() = 0;
    // Makes everything drawn so far through `context` visible in the OpenGL surface, makes the
    // OpenGL context current with its transform set to `context`'s current transform, and
    // answers it (null when it cannot). The caller then draws with OpenGL in the graphics
    // context's coordinates.
    virtual plat::Object* flushCGContext(plat::GraphicsContext* context) = 0;
};
