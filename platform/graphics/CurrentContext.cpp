#include "platform/graphics/CurrentContext.h"

#include <vector>

namespace plat {

namespace {

struct ContextStack {
    Ref<GraphicsContext> current;
    std::vector<Ref<GraphicsContext>> saved;
};

ContextStack& stack()
{
    thread_local ContextStack s;
    return s;
}

} // namespace

GraphicsContext* currentGraphicsContext() { return stack().current.get(); }

void setCurrentGraphicsContext(GraphicsContext* context) { stack().current = context; }

void saveCurrentGraphicsState()
{
    auto& s = stack();
    if (s.current) s.current->saveGState();
    s.saved.push_back(s.current);
}

void restoreCurrentGraphicsState()
{
    auto& s = stack();
    if (s.saved.empty()) return;
    Ref<GraphicsContext> context = std::move(s.saved.back());
    s.saved.pop_back();
    s.current = context;
    if (context) context->restoreGState();
}

size_t currentGraphicsStateDepth() { return stack().saved.size(); }

} // namespace plat
