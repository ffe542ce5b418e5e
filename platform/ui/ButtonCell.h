// The cell of a button drawn without a widget: the content of a button object (its title and
// icon), measured with Pango and drawn into the current graphics context. The face behind the
// content is drawn by the caller.
//
//   auto cell = plat::ButtonCell::create();
//   cell->setTitle("Play");
//   cell->setImage(icon);
//   cell->setImagePosition(plat::ButtonCellImageLeft);
//   plat::Size size = cell->cellSize();            // title, 4 points, icon; plus the margins
//   cell->drawWithFrameInView({ 0, 0, size.width, size.height }, view);
//
// Layout: the title is one paragraph laid out unwrapped; the image keeps its size; the image
// position places them (4 points between icon and title); a bordered cell adds a bezel margin of
// 6 points left and right and 3 points top and bottom. The content is centred in the bounds.
// Coordinates are the view's (lower-left origin unless the view is flipped); the image is drawn
// upright either way. Main thread only.
#pragma once

#include "platform/text/AttributedString.h"
#include "platform/text/Font.h"
#include "platform/ui/ActionCell.h"

#include <string>

namespace plat {

// Image positions, as the button's stored values number them.
inline constexpr unsigned ButtonCellNoImage = 0;
inline constexpr unsigned ButtonCellImageOnly = 1;
inline constexpr unsigned ButtonCellImageLeft = 2;
inline constexpr unsigned ButtonCellImageRight = 3;
inline constexpr unsigned ButtonCellImageBelow = 4;
inline constexpr unsigned ButtonCellImageAbove = 5;
inline constexpr unsigned ButtonCellImageOverlaps = 6;

// The space between icon and title, and the bezel margin of a bordered cell, in points.
inline constexpr double ButtonCellIconTitleSpacing = 4;
inline constexpr double ButtonCellBezelMarginX = 6;
inline constexpr double ButtonCellBezelMarginY = 3;

class ButtonCell : public ActionCell {
    QUOR_OBJECT(ButtonCell, ActionCell)
public:
    static Ref<ButtonCell> create();
    // A new cell with every setting of this one (title, font, image, position, flags, type,
    // target and action).
    virtual Ref<ButtonCell> copyCell() const;
    Ref<Cell> copyBaseCell() const override { return copyCell(); }

    // The title: the attributed title when one is set, else the plain title in `font`. Setting
    // the plain title drops the attributed one; setting an attributed title also sets the plain
    // title to its characters. Only the first paragraph is laid out.
    const std::string& title() const { return title_; }
    void setTitle(const std::string& title);
    AttributedString* attributedTitle() const { return attributedTitle_.get(); }
    void setAttributedTitle(AttributedString* title);
    // The plain title's font; null: the default sans font at 13 points.
    Font* font() const { return font_.get(); }
    void setFont(Font* font);

    // 0–6 (ButtonCell* constants); larger values lay out as no image.
    unsigned imagePosition() const { return imagePosition_; }
    void setImagePosition(unsigned position) { imagePosition_ = position; }
    // The platform's button types; 5 (momentary change) by default.
    unsigned buttonType() const { return buttonType_; }
    void setButtonType(unsigned type) { buttonType_ = type; }

    // The size that holds the laid-out content (see the header comment); zero for an empty cell
    // that is not bordered. Non-negative and finite.
    virtual Size cellSize();
    // Where the title and the image are drawn in `bounds` (content centred in the bounds); the
    // zero rectangle for a part that is not shown.
    virtual Rect titleRectForBounds(Rect bounds);
    virtual Rect imageRectForBounds(Rect bounds);

    // The image upright, then the title through drawTitleWithFrameInView. Nothing for an empty or
    // non-finite frame.
    void drawWithFrameInView(Rect cellFrame, View* controlView) override;
    // Draws `title` in `rect` (the title rectangle of the frame): by default its one paragraph
    // laid out by Pango, unwrapped, at the rectangle's origin. Subclasses draw the title their way
    // (a button object's through its layout manager). Answers the rectangle drawn in.
    virtual Rect drawTitleWithFrameInView(AttributedString* title, Rect rect, View* controlView);

    ButtonCell() = default;

protected:
    ~ButtonCell() override = default;

private:
    // The content laid out with its lower-left corner at the origin (y up).
    struct ContentLayout {
        Size content;
        Rect title, image;
    };
    ContentLayout layoutContent() const;
    Ref<Font> titleFont() const;
    Size titleSize() const;
    Size imageSize() const;

    std::string title_;
    Ref<AttributedString> attributedTitle_;
    Ref<Font> font_;
    unsigned imagePosition_ = ButtonCellNoImage;
    unsigned buttonType_ = 5;
};

} // namespace plat
