// The current graphics context: the context that drawing "into the current context" uses (the
// platform's focus), with the stack that saves and restores it.
//
//   plat::saveCurrentGraphicsState();           // remembers the current context and its state
//   plat::setCurrentGraphicsContext(context);   // drawing of image representations goes here
//   ...
//   plat::restoreCurrentGraphicsState();        // the previous context again, its state restored
//
// The current context and its stack belong to the calling thread, as each thread of the original
// had its own: a drawing made on a worker thread never lands in the main thread's context. Both
// retain their contexts, so a context made current stays alive until it is replaced or popped.
#pragma once

#include "platform/graphics/GraphicsContext.h"

namespace plat {

// The thread's current context, or null (borrowed).
GraphicsContext* currentGraphicsContext();
// Makes `context` (or none) current without touching the stack; the current context is then
// taken as not flipped.
void setCurrentGraphicsContext(GraphicsContext* context);
// Whether the current context's user space has y growing downwards (a flipped view draws), so
// that text and images drawn "upright" can turn themselves over. Saved and restored with the
// current context.
bool currentGraphicsContextIsFlipped();
void setCurrentGraphicsContextFlipped(bool flipped);
// Pushes the current context and saves its graphics state.
void saveCurrentGraphicsState();
// Pops the context that the matching save pushed, makes it current again and restores its
// graphics state; a restore without a save does nothing.
void restoreCurrentGraphicsState();
// How many saves are open on this thread.
size_t currentGraphicsStateDepth();

// Saves the current state and makes `context` current for the scope's life.
class CurrentGraphicsContextScope {
public:
    explicit CurrentGraphicsContextScope(GraphicsContext* context)
    {
        saveCurrentGraphicsState();
        setCurrentGraphicsContext(context);
    }
    ~CurrentGraphicsContextScope() { restoreCurrentGraphicsState(); }
    CurrentGraphicsContextScope(const CurrentGraphicsContextScope&) = delete;
    CurrentGraphicsContextScope& operator=(const CurrentGraphicsContextScope&) = delete;
};

} // namespace plat
