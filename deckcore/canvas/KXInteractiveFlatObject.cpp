#include "deckcore/canvas/KXInteractiveFlatObject.h"

#include "deckcore/canvas/KXCanvasLayer.h"
#include "deckcore/canvas/KXCanvasLayerContext.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/node/KXSizeAttributes.h"
#include "deckcore/render/KXView.h"
#include "platform/graphics/Geometry.h"

QUOR_DEFINE_CLASS(KXInteractiveFlatObject, "KXInteractiveFlatObject")

plat::Size KXInteractiveFlatObject::flatSize()
{
    plat::Object* object = node();
    if (!object) return {};
    if (auto* size = plat::query<KXSizeAttributes>(object)) return size->size();
    // A stack has no size of its own: it covers the card (640 x 480 while the size is unset).
    if (auto* stack = plat::objectCast<KXStack>(object)) return stack->quorCardSize();
    return {};
}

bool KXInteractiveFlatObject::hitTestPointInCanvasLayer(plat::Point point, KXCanvasSublayer* layer)
{
    const plat::Rect rect(plat::Point(), flatSize());
    if (plat::rectIsEmpty(rect) || !plat::rectIsFinite(rect)) return false;
    KXCanvasLayerContext* context = layer ? layer->context() : nullptr;
    auto* view = plat::objectCast<KXView>(context ? context->renderingView() : nullptr);
    // Views that know no user space (none in the player) see the rectangle as it is.
    const plat::Rect inView = view ? view->viewBoundingRectForUserRect(rect) : rect;
    return plat::rectContainsPoint(inView, point);
}
