// A chooser of transition effects: a three-column radio matrix of thumbnail cells
// (KXTransitionGridCell), filled from a data source. Selecting a cell plays a live preview of its
// effect over the thumbnail: one transition view, kept by the grid, is laid on the cell's image
// rectangle and runs the effect from the data source's start image to its end image. A double
// click reports the effect to the delegate.
//
//   auto grid = plat::make<KXTransitionsGrid>(plat::Rect(0, 0, 270, 170));
//   grid->setDataSource(chooser);            // fills the cells
//   grid->setGridDelegate(chooser);          // selection changes and double clicks
//   grid->setTransitionDuration(1.0);        // 0: selecting plays no preview
//
// The preview plays at most once at a time: any new selection or click stops it, and when it
// ends the transition view leaves the grid. Main thread only.
#pragma once

#include "deckcore/app/KXTransitionGridCell.h"
#include "deckcore/effects/KXTransitionView.h"
#include "platform/ui/Matrix.h"

#include <string>

class KXTransitionEffect;
class KXTransitionsGrid;

// What the grid asks for its cells and previews (not retained).
class KXTransitionsGridDataSource {
public:
    virtual long transitionEffectCountInTransitionsGrid(KXTransitionsGrid* grid) = 0;
    // The effect at `index`; the display name and thumbnail may be left unset.
    virtual plat::Ref<KXTransitionEffect> transitionEffectAtIndex(
        std::string* displayName, plat::Ref<plat::PlatformImage>* thumbnail, long index, KXTransitionsGrid* grid)
        = 0;
    // The preview's first and last image (any image object a transition view takes).
    virtual plat::Object* startImageForTransitionEffect(KXTransitionEffect* effect, KXTransitionsGrid* grid) = 0;
    virtual plat::Object* endImageForTransitionEffect(KXTransitionEffect* effect, KXTransitionsGrid* grid) = 0;

    virtual ~KXTransitionsGridDataSource() = default;
};

// Told of selections and double clicks (not retained); both do nothing by default.
class KXTransitionsGridDelegate {
public:
    virtual void selectionDidChangeInTransitionsGrid(KXTransitionsGrid*) { }
    virtual void doubleClickOnTransitionEffect(KXTransitionEffect*, KXTransitionsGrid*) { }

    virtual ~KXTransitionsGridDelegate() = default;
};

class KXTransitionsGrid : public plat::Matrix, public KXTransitionViewDataSource, public KXTransitionViewDelegate {
    QUOR_OBJECT(KXTransitionsGrid, plat::Matrix)
public:
    explicit KXTransitionsGrid(plat::Rect frame = {});

    plat::Ref<plat::Cell> makeCellAtRowColumn(long row, long column) override;
    bool acceptsFirstResponder() const override { return true; }

    KXTransitionsGridDataSource* dataSource() const { return dataSource_; }
    // A different source is kept and the cells are loaded from it.
    void setDataSource(KXTransitionsGridDataSource* dataSource);
    KXTransitionsGridDelegate* gridDelegate() const { return delegate_; }
    void setGridDelegate(KXTransitionsGridDelegate* delegate) { delegate_ = delegate; }
    void reloadData();

    KXTransitionEffect* selectedTransitionEffect() const;
    // Null selects the first cell; otherwise the first cell holding an equal effect (none: the
    // selection stays).
    void setSelectedTransitionEffect(KXTransitionEffect* effect);

    void selectCellAtRow(long row, long column) override;
    void mouseDown(plat::Event* event) override;

    // Made on first use: zero frame, OpenGL surface, images scaled to fit, the grid as its data
    // source and delegate.
    KXTransitionView* transitionView();
    void setTransitionDuration(double seconds);
    // 0 without a transition view.
    double transitionDuration() const;
    void setTransitionStartImage(plat::Object* image);
    void setTransitionEndImage(plat::Object* image);
    void invalidateTransitionStartImage();
    void invalidateTransitionEndImage();
    // A playing preview disappears at once.
    void stopPlayingIfNeeded();

    plat::Object* startImageForTransitionView(KXTransitionView* view) override;
    plat::Object* endImageForTransitionView(KXTransitionView* view) override;
    void transitionViewDidFinishTransition(KXTransitionView* view) override;
    void transitionViewDidStopTransition(KXTransitionView* view) override;

    // The background, the white frame with its shadow, then the cells.
    void drawRect(plat::Rect dirtyRect) override;

    static constexpr long Columns = 3;
    static constexpr double CellWidth = 88, CellHeight = 84;
    static constexpr double HorizontalSpacing = 3, VerticalSpacing = 1;
    // The grid's background: hue 0.605, saturation 0.21, brightness 0.5.
    static plat::Ref<plat::Color> backgroundColor();

protected:
    ~KXTransitionsGrid() override;

private:
    void transitionDidEnd();
    // Starts the preview on the cell when it may have one.
    void startPreview(long row, long column);
    static KXTransitionEffect* effectOf(const plat::Cell* cell);
    KXTransitionGridCell* gridCellAt(long row, long column) const;

    KXTransitionsGridDataSource* dataSource_ = nullptr;
    KXTransitionsGridDelegate* delegate_ = nullptr;
    plat::Ref<KXTransitionView> transitionView_;
    // While the plain matrix tracks a press, selections are only the matrix's own.
    bool tracking_ = false;
};
