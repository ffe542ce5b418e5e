/*
 * Keeps a box's title, border and type and draws them from the current fields and bounds each
 * time. The setters drop a value that is unchanged or out of range, so only a real change asks for
 * a redraw. Drawing hinges on titleRect: it is empty when showsTitle says no, and otherwise gives
 * both the gap in the border and the place of the text.
 */
#include "platform/ui/Box.h"

#include "platform/graphics/CurrentContext.h"
#include "platform/graphics/Geometry.h"
#include "platform/text/Font.h"
#include "platform/text/TextLayout.h"

#include <algorithm>
#include <cmath>

namespace plat {

QUOR_DEFINE_CLASS(Box, "NSBox", [](Class& c) { c.setFactory([]() -> Object* { return new Box(); }); })

namespace {

// The inset is kept free on both sides of the title: a box 200 wide leaves 184 for it.
constexpr double TitleFontSize = 11;
constexpr double TitleInset = 8;

// Measuring in titleRect and drawing in drawRect both take the font from here, so the gap in the
// border fits the text.
Ref<Font> titleFont() { return Font::createWithName("DejaVuSans", TitleFontSize); }

} // namespace

Ref<Box> Box::create(Rect frame)
{
    auto box = make<Box>();
    box->setFrame(frame);
    return box;
}

void Box::setTitle(const std::string& title)
{
    if (title == title_) return;
    title_ = title;
    setNeedsDisplay(true);
}

void Box::setTitlePosition(int position)
{
    if (position < 0 || position > 6 || position == titlePosition_) return;
    titlePosition_ = position;
    setNeedsDisplay(true);
}

void Box::setBorderType(int type)
{
    // The range test relies on NoBorder and Groove being the lowest and highest constants.
    if (type < BorderType::NoBorder || type > BorderType::Groove || type == borderType_) return;
    borderType_ = type;
    setNeedsDisplay(true);
}

void Box::setBoxType(int type)
{
    if (type < BoxType::Primary || type > BoxType::OldStyle || type == boxType_) return;
    boxType_ = type;
    setNeedsDisplay(true);
}

bool Box::showsTitle() const
{
    return titlePosition_ != TitlePosition::NoTitle && boxType_ != BoxType::Separator && boxType_ != BoxType::OldStyle
        && !title_.empty();
}

Rect Box::titleRect() const
{
    if (!showsTitle()) return Rect();
    Ref<Font> font = titleFont();
    Size size = sizeOfTextLaidOut(title_, *font, 0, false);
    Rect b = bounds();
    // A box narrower than both insets gets width 0, not a negative one.
    double width = std::min(size.width, std::max(0.0, b.size.width - 2 * TitleInset));
    // Views here have their origin at the lower left: the top is the bounds' maximum y.
    bool top = titlePosition_ <= 3;
    // With bounds 100 high and text 14 high, a top title starts at y 86 and a bottom title at 0.
    double y = top ? b.maxY() - size.height : b.minY();
    return Rect(b.minX() + TitleInset, y, width, size.height);
}

void Box::drawRect(Rect)
{
    GraphicsContext* context = currentGraphicsContext();
    if (!context) return;
    Rect b = bounds();
    if (b.size.width <= 0 || b.size.height <= 0) return;
    Rect title = titleRect();
    context->saveGState();
    if (boxType_ == BoxType::Separator) {
        // The half puts the line on the middle of a pixel row: height 5 gives 2 + 0.5 = 2.5.
        double y = b.minY() + std::floor(b.size.height / 2) + 0.5;
        context->setRGBStrokeColor(0.55, 0.55, 0.55, 1);
        Point line[] = { Point(b.minX(), y), Point(b.maxX(), y) };
        context->strokeLineSegments(line);
        context->restoreGState();
        return;
    }
    // The border runs through the middle of the title's line, and is broken behind the title.
    Rect frame = b;
    if (!title.isEmpty()) {
        // A title 14 high gives 7: a top title lowers the frame's upper edge by 7, a bottom title
        // raises the lower edge by 7 and leaves the upper one in place.
        double half = std::floor(title.size.height / 2);
        if (titlePosition_ <= 3)
            frame.size.height -= half;
        else {
            frame.origin.y += half;
            frame.size.height -= half;
        }
    }
    if (!title.isEmpty()) {
        // Clip the title's rectangle (with a little room) out of the border.
        context->addRect(b);
        context->addRect(rectInset(title, -2, 0));
        // Under the even-odd rule the title's area lies in both rectangles, counts twice and so
        // falls outside the clip.
        context->eoClip();
    }
    switch (borderType_) {
    case BorderType::Line:
        context->setRGBStrokeColor(0, 0, 0, 1);
        context->strokeRectWithWidth(rectInset(frame, 0.5, 0.5), 1);
        break;
    case BorderType::Bezel:
        context->setRGBStrokeColor(0.45, 0.45, 0.45, 1);
        context->strokeRectWithWidth(rectInset(frame, 0.5, 0.5), 1);
        break;
    case BorderType::Groove:
        // A dark line with a light one inside, offset down and right.
        context->setRGBStrokeColor(1, 1, 1, 1);
        // For a 100 by 50 frame at the origin the light line spans x 1.5 to 99.5 and y 0.5 to
        // 48.5, the dark one x 0.5 to 98.5 and y 1.5 to 49.5. The dark line is stroked last and
        // wins where they cross.
        context->strokeRectWithWidth(
            Rect(frame.minX() + 1.5, frame.minY() + 0.5, frame.size.width - 2, frame.size.height - 2), 1);
        context->setRGBStrokeColor(0.6, 0.6, 0.6, 1);
        context->strokeRectWithWidth(
            Rect(frame.minX() + 0.5, frame.minY() + 1.5, frame.size.width - 2, frame.size.height - 2), 1);
        break;
    default:
        break;
    }
    // The clip must be undone before the title is drawn, as it shuts out the very area the text
    // goes to.
    context->restoreGState();
    if (!title.isEmpty()) drawTextLaidOut(*context, title_, *titleFont(), title);
}

} // namespace plat
