// A text cell for table rows that shows an icon beside its text (a second icon for highlighted
// rows), or a thin separator line in place of text. A table's data source hands it either a plain
// value (the text) or an array carrying the text and the icons together:
//
//   cell->setObjectValue(plat::Value::array({ "Sounds", selectedIcon, icon }));  // icon on the left
//   cell->setObjectValue(plat::Value::array({ "Sounds", icon }));                // position kept
//   cell->setObjectValue("Sounds");                                              // no icon
//
// Positions: 0 text only (no icon drawn), 1 icon on the left, 2 icon on the right, 3 a separator
// line across the middle of the row (no text). Icons are shared with copies. Main thread only.
#pragma once

#include "platform/graphics/PlatformImage.h"
#include "platform/runtime/Value.h"
#include "platform/ui/TextFieldCell.h"

class KXImageTextTableCell : public plat::TextFieldCell {
    QUOR_OBJECT(KXImageTextTableCell, plat::TextFieldCell)
public:
    enum Position : int32_t { TextOnly = 0, IconLeft = 1, IconRight = 2, Separator = 3 };

    static plat::Ref<KXImageTextTableCell> initTextCell(std::string text = {});
    // Empty text; the image becomes the icon.
    static plat::Ref<KXImageTextTableCell> initImageCell(plat::PlatformImage* image);
    plat::Ref<plat::TextFieldCell> copyCell() const override;

    plat::PlatformImage* icon() const { return icon_.get(); }
    void setIcon(plat::PlatformImage* icon) { icon_ = icon; }
    plat::PlatformImage* highlightedIcon() const { return highlightedIcon_.get(); }
    void setHighlightedIcon(plat::PlatformImage* icon) { highlightedIcon_ = icon; }
    bool hasHighlightedIcon() const { return highlightedIcon_ != nullptr; }
    int32_t imageTextPosition() const { return position_; }
    void setImageTextPosition(int32_t position) { position_ = position; }
    // Above 0: the height of the text rectangle, placed a little below the row's middle.
    float textHeight() const { return textHeight_; }
    void setTextHeight(float height) { textHeight_ = height; }

    // Clears the highlighted icon, then: [text, highlighted icon, icon] puts the icon on the left;
    // [text, icon] keeps the position; any other array gives its first object as text (an empty
    // array: no text) and no icon; any other value is the text, with no icon.
    void setObjectValue(const plat::Value& value) override;

    // Where the text goes for a frame once the icon has its room (the frame for positions 0 and 3).
    plat::Rect textRectForFrame(plat::Rect frame) const;
    // Where the icon is drawn for a frame in a flipped view; the null rectangle when none is.
    plat::Rect iconRectForFrame(plat::Rect frame) const;
    void drawInteriorWithFrameInView(plat::Rect cellFrame, plat::View* controlView) override;

    // The text attributes the cell draws with ("NSFont", "NSColor", "NSBackgroundColor",
    // "NSParagraphStyle"). A null cell, or a highlighted cell whose view holds the keyboard,
    // gives white text.
    static plat::Dictionary defaultAttributesForCell(const plat::Cell* cell);

    KXImageTextTableCell() = default;

protected:
    ~KXImageTextTableCell() override = default;

private:
    plat::PlatformImage* currentIcon() const;

    int32_t position_ = TextOnly;
    float textHeight_ = 0;
    plat::Ref<plat::PlatformImage> highlightedIcon_;
    plat::Ref<plat::PlatformImage> icon_;
};
