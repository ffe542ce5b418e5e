/*
 * Keeps a current context, its flipped flag and a stack of saved pairs for each thread, so calls
 * on one thread do not disturb another.
 */
#include "platform/graphics/CurrentContext.h"

#include <vector>

namespace plat {

namespace {

struct ContextStack {
    Ref<GraphicsContext> current;
    bool flipped = false;
    std::vector<std::pair<Ref<GraphicsContext>, bool>> saved;
};

ContextStack& stack()
{
    thread_local ContextStack s;
    return s;
}

} // namespace

GraphicsContext* currentGraphicsContext() { return stack().current.get(); }

void setCurrentGraphicsContext(GraphicsContext* context)
{
    stack().current = context;
    stack().flipped = false;
}

bool currentGraphicsContextIsFlipped() { return stack().flipped; }

void setCurrentGraphicsContextFlipped(bool flipped) { stack().flipped = flipped; }

void saveCurrentGraphicsState()
{
    auto& s = stack();
    if (s.current) s.current->saveGState();
    // Pushed even when no context is current, so that each save has an entry for its restore to
    // pop.
    s.saved.emplace_back(s.current, s.flipped);
}

void restoreCurrentGraphicsState()
{
    auto& s = stack();
    if (s.saved.empty()) return;
    // Takes over the saved reference before the entry is popped, then restores state on the
    // context that was saved.
    Ref<GraphicsContext> context = std::move(s.saved.back().first);
    s.flipped = s.saved.back().second;
    s.saved.pop_back();
    s.current = context;
    if (context) context->restoreGState();
}

size_t currentGraphicsStateDepth() { return stack().saved.size(); }

} // namespace plat
