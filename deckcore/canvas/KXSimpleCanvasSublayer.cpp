/*
 * Answers questions about context, represented object and running state by asking the parent,
 * which may pass them further up. The parent is a plain pointer that the leaf does not own.
 * Without one, the leaf has no context or object and counts as not running.
 */
#include "deckcore/canvas/KXSimpleCanvasSublayer.h"

#include "deckcore/canvas/KXCanvasLayerContext.h"
#include "deckcore/model/KXCursor.h"

#include <cstdio>

QUOR_DEFINE_CLASS(KXSimpleCanvasSublayer, "KXSimpleCanvasSublayer")

KXCanvasLayerContext* KXSimpleCanvasSublayer::context() const { return parent_ ? parent_->context() : nullptr; }

plat::Object* KXSimpleCanvasSublayer::representedObject() const
{
    return parent_ ? parent_->representedObject() : nullptr;
}

bool KXSimpleCanvasSublayer::isRunning() const { return parent_ && parent_->isRunning(); }

bool KXSimpleCanvasSublayer::isRunningInWindow() const { return parent_ && parent_->isRunningInWindow(); }

plat::View* KXSimpleCanvasSublayer::renderingView() const
{
    // Either the parent or its context may be missing, and both cases give null.
    KXCanvasLayerContext* c = context();
    return c ? c->renderingView() : nullptr;
}

KXCanvasSublayer*
KXSimpleCanvasSublayer::hitTestNextInteractiveItemAfterItemAtPointInsideViewClickCountModifierFlagsHitTestInfo(
    plat::Object*, plat::Point, bool, uint32_t, uint32_t, KXCanvasHitTestInfo*)
{
    // Reports the call on stderr with the runtime class name and carries on, so callers must
    // accept null.
    std::fprintf(stderr,
        "-[%s hitTestNextInteractiveItemAfterItem:atPoint:insideView:clickCount:modifierFlags:"
        "hitTestInfo:]: unrecognized selector sent to instance %p\n",
        className().c_str(), static_cast<const void*>(this));
    return nullptr;
}

plat::Ref<KXCursor> KXSimpleCanvasSublayer::cursorForPointInsideViewModifierFlagsHitTestInfoEvent(
    plat::Point, bool, uint32_t, plat::Object*, plat::Event*)
{
    // Null means this leaf offers no cursor of its own.
    return nullptr;
}
