// Small views that let visualizations draw platform views and cells where no window shows them.
//
// KXVisualizationAuxiliaryView is a transparent view whose flipped state the caller sets: the
// view-caching extensions make it the content view of their off-screen caching windows, so that
// a real view placed in it draws into an image in the orientation the caller asks for.
// KXCellVisualizationView draws one cell in a given frame (the content-cell layer of the system
// controls draws its cell through it); KXImageCellVisualizationView does the same for image
// cells, leaving the image out when the cell has no room to draw it.
//
//   auto view = KXCellVisualizationView::create({ 0, 0, 80, 20 });
//   view->setCell(cell);
//   view->setCellFrame({ 0, 0, 80, 20 });
//   view->drawRect(view->bounds());   // into the current graphics context
#pragma once

#include "platform/ui/Cell.h"
#include "platform/ui/View.h"

class KXVisualizationAuxiliaryView : public plat::View {
    QUOR_OBJECT(KXVisualizationAuxiliaryView, plat::View)
public:
    static plat::Ref<KXVisualizationAuxiliaryView> create(plat::Rect frame);

    bool isFlipped() const override { return quorFlipped_; }
    bool isOpaque() const override { return false; }
    // Marks the whole view for display.
    void setQuorFlipped(bool flipped);

    KXVisualizationAuxiliaryView() = default;

protected:
    ~KXVisualizationAuxiliaryView() override = default;

private:
    bool quorFlipped_ = false;
};

class KXCellVisualizationView : public KXVisualizationAuxiliaryView {
    QUOR_OBJECT(KXCellVisualizationView, KXVisualizationAuxiliaryView)
public:
    static plat::Ref<KXCellVisualizationView> create(plat::Rect frame);

    plat::Cell* cell() const { return cell_.get(); }
    // Retained.
    void setCell(plat::Cell* cell);
    plat::Rect cellFrame() const { return cellFrame_; }
    // Stored without a redisplay.
    void setCellFrame(plat::Rect frame) { cellFrame_ = frame; }

    // Nothing for an empty cell frame, whatever the dirty rectangle; otherwise the cell draws
    // itself in the cell frame.
    void drawRect(plat::Rect dirtyRect) override;

    KXCellVisualizationView() = default;

protected:
    ~KXCellVisualizationView() override = default;

private:
    plat::Ref<plat::Cell> cell_;
    plat::Rect cellFrame_;
};

class KXImageCellVisualizationView : public KXCellVisualizationView {
    QUOR_OBJECT(KXImageCellVisualizationView, KXCellVisualizationView)
public:
    static plat::Ref<KXImageCellVisualizationView> create(plat::Rect frame);

    // As the cell view; when the cell's drawing rectangle for the frame is empty, the cell draws
    // its frame and background without its image, which it has back afterwards.
    void drawRect(plat::Rect dirtyRect) override;

    KXImageCellVisualizationView() = default;

protected:
    ~KXImageCellVisualizationView() override = default;
};
