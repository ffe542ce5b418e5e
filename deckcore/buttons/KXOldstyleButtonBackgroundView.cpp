/*
 * Draws a button face by calling the tinted view's border and fill renderers several times with
 * shifted or inset rectangles when the default look is on; otherwise the inherited drawing does
 * the work.
 */
#include "deckcore/buttons/KXOldstyleButtonBackgroundView.h"

#include "platform/graphics/Geometry.h"

QUOR_DEFINE_CLASS(KXOldstyleButtonBackgroundView, "KXOldstyleButtonBackgroundView")

plat::Ref<KXOldstyleButtonBackgroundView> KXOldstyleButtonBackgroundView::create(plat::Rect frame)
{
    auto view = plat::make<KXOldstyleButtonBackgroundView>();
    view->setFrame(frame);
    return view;
}

void KXOldstyleButtonBackgroundView::drawRect(plat::Rect dirtyRect)
{
    const plat::Rect b = bounds();
    if (!rendersAsDefaultButton_) {
        KXTintedView::drawRect(dirtyRect);
        return;
    }
    const double x = b.origin.x, y = b.origin.y, w = b.size.width, h = b.size.height;
    if (borderStyle() == PlainBorderStyle) {
        // The face leaves a strip of 2 at the right and the bottom, where the two shifted borders
        // form a shadow.
        renderBorderWithBoundsInvalidRect({ x, y + 1, w - 1, h }, dirtyRect);
        renderBorderWithBoundsInvalidRect({ x + 1, y, w - 1, h }, dirtyRect);
        // Drawn after the two borders, so the fill covers their inner parts. For bounds of 100 by
        // 24 at the origin the face spans x 0 to 98 and y 2 to 24.
        renderFillWithBoundsInvalidRect({ x, y + 2, w - 2, h - 2 }, dirtyRect);
        renderBorderWithBoundsInvalidRect({ x, y + 2, w - 2, h - 2 }, dirtyRect);
        return;
    }
    // A thick outer ring and a thin inner one.
    const double thickness = borderThickness();
    const double radius = cornerRadius();
    setBorderThickness(3.0);
    setCornerRadius(radius);
    renderFillWithBoundsInvalidRect(plat::rectInset(b, -0.5, -0.5), dirtyRect);
    renderBorderWithBoundsInvalidRect(plat::rectInset(b, -0.5, -0.5), dirtyRect);
    setBorderThickness(1.0);
    renderBorderWithBoundsInvalidRect(plat::rectInset(b, 4.5, 4.5), dirtyRect);
    // Thickness is state of the view, borrowed for the two rings, so the value read above is put
    // back.
    setBorderThickness(thickness);
}
