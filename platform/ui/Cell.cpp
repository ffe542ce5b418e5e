/*
 * Draws a background, a border and an image into the current graphics context, and copies the
 * settings that cells share. drawWithFrameInView paints the face and then calls the virtual
 * drawInteriorWithFrameInView, which asks the virtual drawingRectForBounds where the image goes,
 * so a subclass can replace either step alone.
 */
#include "platform/ui/Cell.h"

#include "platform/graphics/CurrentContext.h"
#include "platform/graphics/Geometry.h"
#include "platform/ui/View.h"

namespace plat {

QUOR_DEFINE_CLASS(Cell, "NSCell", [](Class& c) { c.setFactory([]() -> Object* { return new Cell(); }); })

Ref<Cell> Cell::create() { return make<Cell>(); }

Rect Cell::drawingRectForBounds(Rect bounds) const
{
    if (!rectIsFinite(bounds)) return rectNull();
    Rect standard = rectStandardize(bounds);
    // The inset is the width of the border line: bounds of 32 x 32 leave 30 x 30 at (1, 1).
    return bordered_ ? rectInset(standard, 1, 1) : standard;
}

void Cell::drawWithFrameInView(Rect cellFrame, View* controlView)
{
    GraphicsContext* context = currentGraphicsContext();
    if (!context || !rectIsFinite(cellFrame) || rectIsEmpty(cellFrame)) return;
    Rect frame = rectStandardize(cellFrame);
    context->saveGState();
    if (backgroundColor_) {
        context->setFillColorWithColor(backgroundColor_.get());
        context->fillRect(frame);
    }
    if (bordered_) {
        context->setRGBStrokeColor(0, 0, 0, 1);
        // A stroke is centred on its path, so half a point of inset keeps the one-point line
        // wholly inside the frame.
        context->strokeRectWithWidth(rectInset(frame, 0.5, 0.5), 1);
    }
    // Restored before the interior is drawn, so the colours set here do not reach it.
    context->restoreGState();
    drawInteriorWithFrameInView(frame, controlView);
}

void Cell::drawInteriorWithFrameInView(Rect cellFrame, View* controlView)
{
    GraphicsContext* context = currentGraphicsContext();
    Rect rect = drawingRectForBounds(cellFrame);
    if (!context || !image_ || rectIsEmpty(rect)) return;
    context->saveGState();
    // Images draw with their first row at the top of the rectangle in unflipped space; a flipped
    // view turns the rectangle over first so that they stay upright.
    if (controlView && controlView->isFlipped()) {
        context->translateCTM(0, rect.origin.y * 2 + rect.size.height);
        context->scaleCTM(1, -1);
    }
    image_->drawInRect(*context, rect);
    context->restoreGState();
}

Ref<Cell> Cell::copyBaseCell() const
{
    // Makes a plain Cell; a subclass has to override this to copy as its own class.
    Ref<Cell> cell = create();
    copyBaseSettingsTo(*cell);
    return cell;
}

void Cell::copyBaseSettingsTo(Cell& cell) const
{
    // The image goes through the virtual setter, so a subclass's override runs on the copy. The
    // other settings are written directly, without calling setState or setHighlighted.
    cell.setImage(image_.get());
    cell.backgroundColor_ = backgroundColor_;
    cell.bordered_ = bordered_;
    cell.state_ = state_;
    cell.tag_ = tag_;
    cell.enabled_ = enabled_;
    cell.highlighted_ = highlighted_;
    cell.represented_ = represented_;
}

} // namespace plat
