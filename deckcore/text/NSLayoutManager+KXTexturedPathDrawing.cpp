#include "deckcore/text/NSLayoutManager+KXTexturedPathDrawing.h"
#include "platform/text/LayoutManager.h"

plat::Ref<plat::BezierPath> quorPathForGlyphRange(plat::LayoutManager&, plat::Range, plat::Point) { return nullptr; }
plat::Ref<plat::BezierPath> quorRenderingPathWithGlyphRange(plat::LayoutManager&, plat::Range, plat::Point origin)
{
    auto path = plat::BezierPath::bezierPath();
    path->moveToPoint(origin);
    return path;
}
