/*
 * Draws a platform cell into the current graphics context through a plain view that carries the
 * cell and its frame. The caller sets both before calling drawRect, and neither setter marks the
 * view for display, while a change of the flipped state does. The image-cell view reuses the base
 * drawing and differs only when the cell leaves no room for its image.
 */
#include "deckcore/render/KXVisualizationAuxiliaryViews.h"

#include "platform/graphics/Geometry.h"

QUOR_DEFINE_CLASS(KXVisualizationAuxiliaryView, "KXVisualizationAuxiliaryView")
QUOR_DEFINE_CLASS(KXCellVisualizationView, "KXCellVisualizationView")
QUOR_DEFINE_CLASS(KXImageCellVisualizationView, "KXImageCellVisualizationView")

namespace {

template <class V> plat::Ref<V> makeView(plat::Rect frame)
{
    auto view = plat::make<V>();
    view->setFrame(frame);
    return view;
}

} // namespace

plat::Ref<KXVisualizationAuxiliaryView> KXVisualizationAuxiliaryView::create(plat::Rect frame)
{
    return makeView<KXVisualizationAuxiliaryView>(frame);
}

void KXVisualizationAuxiliaryView::setQuorFlipped(bool flipped)
{
    quorFlipped_ = flipped;
    setNeedsDisplay(true);
}

plat::Ref<KXCellVisualizationView> KXCellVisualizationView::create(plat::Rect frame)
{
    return makeView<KXCellVisualizationView>(frame);
}

void KXCellVisualizationView::setCell(plat::Cell* cell)
{
    if (cell != cell_.get()) cell_ = cell;
}

void KXCellVisualizationView::drawRect(plat::Rect)
{
    if (plat::rectIsEmpty(cellFrame_) || !cell_) return;
    cell_->drawWithFrameInView(cellFrame_, this);
}

plat::Ref<KXImageCellVisualizationView> KXImageCellVisualizationView::create(plat::Rect frame)
{
    return makeView<KXImageCellVisualizationView>(frame);
}

void KXImageCellVisualizationView::drawRect(plat::Rect dirtyRect)
{
    plat::Cell* drawn = cell();
    if (plat::rectIsEmpty(cellFrame()) || !drawn) return;
    // The cell's own drawing rectangle decides, not the frame: a cell that insets 3 points on each
    // side has no room left in a frame 6 points wide.
    if (!plat::rectIsEmpty(drawn->drawingRectForBounds(cellFrame()))) {
        KXCellVisualizationView::drawRect(dirtyRect);
        return;
    }
    // No room for the image: the cell draws without it and gets it back, so that it shows again
    // once the frame grows.
    plat::Ref<plat::Cell> keep(drawn);
    // This reference keeps the image alive while the cell is without it, so that there is
    // something to put back.
    plat::Ref<plat::PlatformImage> image(drawn->image());
    drawn->setImage(nullptr);
    KXCellVisualizationView::drawRect(dirtyRect);
    drawn->setImage(image.get());
}
