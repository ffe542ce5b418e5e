#include "deckcore/app/KXTransitionsGrid.h"

#include "deckcore/model/KXTransitionEffect.h"
#include "deckcore/util/system/KXExecutableResourceProvider.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/graphics/Geometry.h"
#include "platform/ui/Event.h"

#include <cmath>

QUOR_DEFINE_CLASS(KXTransitionsGrid, "KXTransitionsGrid", [](plat::Class&) {})

namespace {

// A colour given by hue, saturation and brightness (each 0–1).
plat::Ref<plat::Color> colorWithHSB(double hue, double saturation, double brightness, double alpha)
{
    const double h = std::fmod(hue, 1.0) * 6;
    const int sector = int(std::floor(h)) % 6;
    const double f = h - std::floor(h);
    const double v = brightness, p = v * (1 - saturation), q = v * (1 - saturation * f),
                 t = v * (1 - saturation * (1 - f));
    const double rgb[6][3] = { { v, t, p }, { q, v, p }, { p, v, t }, { p, q, v }, { t, p, v }, { v, p, q } };
    return plat::Color::createSRGB(rgb[sector][0], rgb[sector][1], rgb[sector][2], alpha);
}

std::string toolTipFor(const KXTransitionEffect* effect)
{
    const std::string key = effect && effect->isSlow() ? "KXSlowTransitionToolTip" : "Select a transition effect.";
    return KXExecutableResourceProvider::sharedInstance()->localizedStringForKeyValueTable(key, key, "TransitionNames");
}

} // namespace

KXTransitionsGrid::KXTransitionsGrid(plat::Rect frame)
    : plat::Matrix(frame, plat::Matrix::Mode::Radio, 0, Columns)
{
}

KXTransitionsGrid::~KXTransitionsGrid()
{
    if (transitionView_) {
        transitionView_->setDelegate(nullptr);
        transitionView_->setDataSource(nullptr);
    }
}

plat::Ref<plat::Color> KXTransitionsGrid::backgroundColor() { return colorWithHSB(0.605, 0.21, 0.5, 1); }

plat::Ref<plat::Cell> KXTransitionsGrid::makeCellAtRowColumn(long, long) { return KXTransitionGridCell::create(); }

KXTransitionEffect* KXTransitionsGrid::effectOf(const plat::Cell* cell)
{
    return cell ? cell->representedObject().asObject<KXTransitionEffect>() : nullptr;
}

KXTransitionGridCell* KXTransitionsGrid::gridCellAt(long row, long column) const
{
    return plat::objectCast<KXTransitionGridCell>(cellAtRowColumn(row, column));
}

void KXTransitionsGrid::setDataSource(KXTransitionsGridDataSource* dataSource)
{
    if (dataSource == dataSource_) return;
    dataSource_ = dataSource;
    reloadData();
}

void KXTransitionsGrid::reloadData()
{
    if (!dataSource_) return;
    stopPlayingIfNeeded();
    while (numberOfRows() > 0) removeRow(numberOfRows() - 1);
    const long count = std::max(0L, dataSource_->transitionEffectCountInTransitionsGrid(this));
    for (long index = 0; index < count; ++index) {
        std::string name;
        plat::Ref<plat::PlatformImage> thumbnail;
        plat::Ref<KXTransitionEffect> effect = dataSource_->transitionEffectAtIndex(&name, &thumbnail, index, this);
        if (index >= numberOfRows() * Columns) addRow();
        KXTransitionGridCell* cell = gridCellAt(index / Columns, index % Columns);
        if (!cell) continue;
        if (!name.empty()) cell->setTitle(name);
        if (thumbnail) cell->setImage(thumbnail.get());
        cell->setRepresentedObject(plat::Value(effect));
        cell->setToolTip(toolTipFor(effect.get()));
    }
    setCellSize(plat::Size(CellWidth, CellHeight));
    setIntercellSpacing(plat::Size(HorizontalSpacing, VerticalSpacing));
    sizeToCells();
    setNeedsDisplay(true);
}

KXTransitionEffect* KXTransitionsGrid::selectedTransitionEffect() const { return effectOf(selectedCell()); }

void KXTransitionsGrid::setSelectedTransitionEffect(KXTransitionEffect* effect)
{
    if (!effect) {
        selectCellAtRow(0, 0);
        return;
    }
    for (long row = 0; row < numberOfRows(); ++row)
        for (long column = 0; column < numberOfColumns(); ++column) {
            KXTransitionEffect* held = effectOf(cellAtRowColumn(row, column));
            if (held && held->isEqual(effect)) {
                selectCellAtRow(row, column);
                return;
            }
        }
}

void KXTransitionsGrid::selectCellAtRow(long row, long column)
{
    if (tracking_) {
        plat::Matrix::selectCellAtRow(row, column);
        return;
    }
    if (row == selectedRow() && column == selectedColumn() && selectedCell()) return;
    plat::Matrix::selectCellAtRow(row, column);
    KXTransitionGridCell* cell = gridCellAt(row, column);
    if (cell && !cell->isEmpty() && delegate_) delegate_->selectionDidChangeInTransitionsGrid(this);
    stopPlayingIfNeeded();
    startPreview(row, column);
}

void KXTransitionsGrid::startPreview(long row, long column)
{
    KXTransitionGridCell* cell = gridCellAt(row, column);
    if (!cell || cell->isEmpty() || !(transitionDuration() > 0)) return;
    const plat::Rect place = cell->imageRectForBounds(cellFrameAtRowColumn(row, column));
    // A thumbnail without area leaves nowhere to play.
    if (plat::rectIsNull(place) || !plat::rectIsFinite(place)) return;
    KXTransitionView* view = transitionView();
    view->setFrame(place);
    view->setTransitionEffect(effectOf(cell));
    addSubview(view);
    if (!view->startTransition()) transitionDidEnd();
}

void KXTransitionsGrid::mouseDown(plat::Event* event)
{
    if (!event) return;
    plat::Ref<KXTransitionsGrid> keep(this);
    const long previousRow = selectedRow(), previousColumn = selectedColumn();
    plat::Ref<plat::Cell> previous(selectedCell());
    tracking_ = true;
    plat::Matrix::mouseDown(event);
    tracking_ = false;
    long row = -1, column = -1;
    const plat::Point point = convertPointFromView(event->locationInWindow(), nullptr);
    if (!getRowColumnForPoint(&row, &column, point)) return;
    auto* hit = gridCellAt(row, column);
    if (!hit) return;
    if (hit != previous.get() && !hit->isEmpty() && delegate_) delegate_->selectionDidChangeInTransitionsGrid(this);
    if (hit->isEmpty()) {
        // An empty cell cannot stay selected: the previous selection returns.
        tracking_ = true;
        plat::Matrix::selectCellAtRow(previousRow, previousColumn);
        tracking_ = false;
    }
    if (event->clickCount() == 1) {
        stopPlayingIfNeeded();
        startPreview(row, column);
    } else if (delegate_) {
        delegate_->doubleClickOnTransitionEffect(effectOf(hit), this);
    }
}

KXTransitionView* KXTransitionsGrid::transitionView()
{
    if (!transitionView_) {
        transitionView_ = KXTransitionView::initWithFrame(plat::Rect());
        transitionView_->enableOpenGLSurface();
        transitionView_->setScalesImagesToFit(true);
        transitionView_->setDataSource(this);
        transitionView_->setDelegate(this);
    }
    return transitionView_.get();
}

void KXTransitionsGrid::setTransitionDuration(double seconds) { transitionView()->setTransitionDuration(seconds); }

double KXTransitionsGrid::transitionDuration() const
{
    return transitionView_ ? transitionView_->transitionDuration() : 0;
}

void KXTransitionsGrid::setTransitionStartImage(plat::Object* image) { transitionView()->setStartImage(image); }

void KXTransitionsGrid::setTransitionEndImage(plat::Object* image) { transitionView()->setEndImage(image); }

void KXTransitionsGrid::invalidateTransitionStartImage() { transitionView()->invalidateStartImage(); }

void KXTransitionsGrid::invalidateTransitionEndImage() { transitionView()->invalidateEndImage(); }

void KXTransitionsGrid::stopPlayingIfNeeded()
{
    if (!transitionView_ || !transitionView_->isTransitionPlaying()) return;
    transitionView_->stopTransition();
    transitionDidEnd();
}

void KXTransitionsGrid::transitionDidEnd()
{
    if (!transitionView_) return;
    plat::Ref<KXTransitionView> view = transitionView_;
    view->removeFromSuperview();
    view->setTransitionEffect(nullptr);
}

plat::Object* KXTransitionsGrid::startImageForTransitionView(KXTransitionView*)
{
    KXTransitionEffect* effect = selectedTransitionEffect();
    return dataSource_ && effect ? dataSource_->startImageForTransitionEffect(effect, this) : nullptr;
}

plat::Object* KXTransitionsGrid::endImageForTransitionView(KXTransitionView*)
{
    KXTransitionEffect* effect = selectedTransitionEffect();
    return dataSource_ && effect ? dataSource_->endImageForTransitionEffect(effect, this) : nullptr;
}

void KXTransitionsGrid::transitionViewDidFinishTransition(KXTransitionView* view)
{
    if (view == transitionView_.get()) transitionDidEnd();
}

void KXTransitionsGrid::transitionViewDidStopTransition(KXTransitionView* view)
{
    if (view == transitionView_.get()) transitionDidEnd();
}

void KXTransitionsGrid::drawRect(plat::Rect dirtyRect)
{
    plat::GraphicsContext* context = plat::currentGraphicsContext();
    if (context) {
        context->saveGState();
        context->setFillColorWithColor(backgroundColor().get());
        context->fillRect(dirtyRect);
        context->restoreGState();
        context->saveGState();
        context->setShadowWithColor(plat::Size(2, -2), 5, plat::Color::black().get());
        context->setRGBStrokeColor(1, 1, 1, 1);
        context->strokeRectWithWidth(plat::rectInset(bounds(), -2.5, -2.5), 3);
        context->restoreGState();
    }
    plat::Matrix::drawRect(dirtyRect);
}
