#include "paintkit/paint/BTBrushTool.h"
#include "platform/ui/Cursor.h"

plat::Cursor* BTBrushTool::willDrawCursor() { return willDrawCursor_.get(plat::Cursor::crosshairCursor()); }
void BTBrushTool::setWillDrawCursor(plat::Cursor* cursor) { willDrawCursor_.set(cursor); }
plat::Cursor* BTBrushTool::doDrawCursor() { return doDrawCursor_.get(plat::Cursor::crosshairCursor()); }
void BTBrushTool::setDoDrawCursor(plat::Cursor* cursor) { doDrawCursor_.set(cursor); }
plat::Cursor* BTBrushTool::willAlternateDrawCursor()
{
    return willAlternateDrawCursor_.get(plat::Cursor::crosshairCursor());
}
void BTBrushTool::setWillAlternateDrawCursor(plat::Cursor* cursor) { willAlternateDrawCursor_.set(cursor); }
plat::Cursor* BTBrushTool::doAlternateDrawCursor()
{
    return doAlternateDrawCursor_.get(plat::Cursor::crosshairCursor());
}
void BTBrushTool::setDoAlternateDrawCursor(plat::Cursor* cursor) { doAlternateDrawCursor_.set(cursor); }
plat::Cursor* BTBrushTool::pickColorCursor() { return pickColorCursor_.get(plat::Cursor::crosshairCursor()); }
void BTBrushTool::setPickColorCursor(plat::Cursor* cursor) { pickColorCursor_.set(cursor); }

void BTBrushTool::setWillDrawCursorShapeContour(plat::Path* contour) { willDrawCursorShapeContour_ = contour; }
void BTBrushTool::setDoDrawCursorShapeContour(plat::Path* contour) { doDrawCursorShapeContour_ = contour; }

plat::Cursor* BTBrushTool::BTBrushTool_willDrawShapeContourCursor(plat::Cursor* source)
{
    return source ? source : willDrawCursor();
}
plat::Cursor* BTBrushTool::BTBrushTool_willAlternateDrawShapeContourCursor(plat::Cursor* source)
{
    return source ? source : willAlternateDrawCursor();
}
plat::Cursor* BTBrushTool::BTBrushTool_doDrawShapeContourCursor(plat::Cursor* source)
{
    return source ? source : doDrawCursor();
}
plat::Cursor* BTBrushTool::BTBrushTool_doAlternateDrawShapeContourCursor(plat::Cursor* source)
{
    return source ? source : doAlternateDrawCursor();
}

plat::Ref<plat::Cursor> BTBrushTool::BTBrushTool_cursorWithShapeContourShapeContourPrototypeBoundsSourceCursorSize(
    plat::Path*, const plat::Rect&, plat::Cursor* source, plat::Size)
{
    return source;
}

plat::Ref<plat::Cursor> BTBrushTool::cursorForPointModifierFlags(const plat::Point&, uint64_t modifierFlags)
{
    if (!isDrawing_ && BTModifierOptionIsActive(colorPickingOption_, modifierFlags)) return pickColorCursor();
    return willDrawCursor();
}
