/*
 * Chooses the way to invalidate by the view's run-time type, so subclasses of the Quartz-OpenGL
 * view take the surface path too.
 */
#include "deckcore/render/KXQuartzOpenGLView.h"
#include "deckcore/render/KXRegion.h"
#include "deckcore/render/NSView+KXRegionDisplay.h"

void setNeedsQuorDisplayInRegion(plat::View& view, const KXRegion& region)
{
    if (auto* surfaces = dynamic_cast<KXQuartzOpenGLView*>(&view)) {
        surfaces->setNeedsQuorDisplayInRegion(region);
        return;
    }
    // Without an approximation nothing is marked.
    std::optional<std::vector<plat::Rect>> rects = region.rectApproximation();
    if (!rects) return;
    for (const plat::Rect& r : *rects) view.setNeedsDisplayInRect(r);
}
