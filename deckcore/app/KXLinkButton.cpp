/*
 * Draws a centred, underlined title and keeps the pointing hand up while the mouse is over the
 * button. Entering pushes the cursor and leaving pops it, with cursorPushed_ pairing each push
 * with one pop. Leaving the window or being destroyed also pops, since no exit event may come
 * then. The tracking rectangle that brings the mouse events is renewed on each move to a window
 * and whenever resetCursorRects is called.
 */
#include "deckcore/app/KXLinkButton.h"

#include "platform/graphics/CurrentContext.h"
#include "platform/graphics/Geometry.h"
#include "platform/ui/Cursor.h"
#include "platform/ui/TextFieldCell.h"

#include <cmath>

QUOR_DEFINE_CLASS(KXLinkButton, "KXLinkButton",
    [](plat::Class& c) { c.setFactory([]() -> plat::Object* { return new KXLinkButton(); }); })

KXLinkButton::KXLinkButton()
    : plat::Button(plat::Button::Type::Push)
{
}

KXLinkButton::~KXLinkButton()
{
    if (cursorPushed_) plat::Cursor::pop();
}

void KXLinkButton::setLinkColors(plat::Color* color, plat::Color* pressedColor)
{
    // Either colour may be null. drawRect does not put one in place of the other: it leaves the
    // cell's own text colour and draws the underline black.
    color_ = color;
    pressedColor_ = pressedColor;
    setNeedsDisplay(true);
}

plat::Rect KXLinkButton::cursorRect() const { return bounds(); }

void KXLinkButton::resetCursorRects()
{
    // Zero stands for no rectangle. The old one goes first, so repeated calls do not pile up
    // rectangles; outside a window none is added.
    if (trackingTag_) removeTrackingRect(trackingTag_);
    trackingTag_ = 0;
    if (window()) trackingTag_ = addTrackingRect(cursorRect(), this, plat::Value(), false);
}

void KXLinkButton::viewDidMoveToWindow()
{
    plat::Button::viewDidMoveToWindow();
    if (!window() && cursorPushed_) {
        plat::Cursor::pop();
        cursorPushed_ = false;
    }
    // The tag is forgotten before the reset, so resetCursorRects makes no removal call with it and
    // only adds a rectangle for the new window.
    trackingTag_ = 0;
    resetCursorRects();
}

void KXLinkButton::mouseEntered(plat::Event*)
{
    if (cursorPushed_) return;
    plat::Cursor::pointingHandCursor()->push();
    cursorPushed_ = true;
}

void KXLinkButton::mouseExited(plat::Event*)
{
    if (!cursorPushed_) return;
    plat::Cursor::pop();
    cursorPushed_ = false;
}

void KXLinkButton::drawRect(plat::Rect)
{
    plat::GraphicsContext* context = plat::currentGraphicsContext();
    if (!context || title().empty()) return;
    auto cell = plat::TextFieldCell::create(title());
    cell->setFont(font());
    cell->setAlignment(plat::TextAlignmentCenter);
    cell->setWraps(false);
    plat::Color* color = isHighlighted() ? pressedColor_.get() : color_.get();
    if (color) cell->setTextColor(color);
    const plat::Rect box = bounds();
    const plat::Size size = cell->cellSizeForWidth(box.size.width);
    // Rounded down to a whole point: a box 30 high with text 17 high gives 6.
    const double top = std::floor((box.size.height - size.height) / 2);
    cell->drawInteriorWithFrameInView(plat::Rect(box.origin.x, box.origin.y + top, box.size.width, size.height), this);
    // The underline: one point below the text, as wide as the text.
    const double textWidth = std::min(size.width - 2 * plat::TextFieldCell::TextInset, box.size.width);
    const double left = box.origin.x + std::floor((box.size.width - textWidth) / 2);
    // The half point centres the 1 point line on a whole row: with top 6 and height 17, y is 22.5
    // and the line covers 22 to 23.
    const double y = box.origin.y + top + size.height - 0.5;
    context->saveGState();
    if (color)
        context->setStrokeColorWithColor(color);
    else
        context->setRGBStrokeColor(0, 0, 0, 1);
    context->setLineWidth(1);
    context->beginPath();
    context->moveToPoint({ left, y });
    context->addLineToPoint({ left + textWidth, y });
    context->strokePath();
    context->restoreGState();
}
