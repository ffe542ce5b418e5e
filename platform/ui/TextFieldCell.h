// A text cell: one text drawn in a frame of any view with a font, a colour, an alignment and a
// line-break mode, over an optional background. Tables and lists draw their rows with it; it
// needs no control of its own.
//
//   auto cell = plat::TextFieldCell::create("Fade");
//   cell->setAlignment(plat::TextAlignmentCenter);
//   cell->drawWithFrameInView({ 0, 0, 120, 18 }, view);   // into the current graphics context
//
// The text is laid out with Pango inside the frame less 2 points at each side, from the top of
// the frame in a flipped view (the bottom-up view: from the frame's top edge too), and clipped to
// the frame. Main thread only.
#pragma once

#include "platform/text/Font.h"
#include "platform/text/ParagraphStyle.h"
#include "platform/ui/Cell.h"

#include <string>

namespace plat {

class TextFieldCell : public Cell {
    QUOR_OBJECT(TextFieldCell, Cell)
public:
    static Ref<TextFieldCell> create(std::string text = {});
    // A new cell with every setting of this one; subclasses copy their own settings too.
    virtual Ref<TextFieldCell> copyCell() const;
    Ref<Cell> copyBaseCell() const override { return copyCell(); }

    const std::string& stringValue() const { return text_; }
    void setStringValue(const std::string& text) { text_ = text; }
    // A string as it is, a number by its description, anything else by its description (an
    // empty value: no text).
    virtual void setObjectValue(const Value& value);

    // Null: the system font at 13 points.
    Font* font() const { return font_.get(); }
    void setFont(Font* font) { font_ = font; }
    // The font drawn with.
    Ref<Font> effectiveFont() const;
    // Null: black.
    Color* textColor() const { return textColor_.get(); }
    void setTextColor(Color* color) { textColor_ = color; }
    // Whether the background colour fills the frame first (off by default).
    bool drawsBackground() const { return drawsBackground_; }
    void setDrawsBackground(bool flag) { drawsBackground_ = flag; }
    // TextAlignment values; natural lays out as left.
    int64_t alignment() const { return alignment_; }
    void setAlignment(int64_t alignment) { alignment_ = alignment; }
    // LineBreakMode values: word or character wrapping, clipping, or one line with an ellipsis at
    // the head, tail or middle.
    int64_t lineBreakMode() const { return lineBreakMode_; }
    void setLineBreakMode(int64_t mode) { lineBreakMode_ = mode; }
    bool wraps() const
    {
        return lineBreakMode_ == LineBreakByWordWrapping || lineBreakMode_ == LineBreakByCharWrapping;
    }
    void setWraps(bool wraps) { lineBreakMode_ = wraps ? LineBreakByWordWrapping : LineBreakByClipping; }

    // The view the cell draws in for a control that owns it (not retained), or null.
    View* controlView() const { return controlView_.get(); }
    void setControlView(View* view) { controlView_ = view; }

    // Where the text goes in the frame: 2 points in from the left and right.
    Rect titleRectForBounds(Rect bounds) const;
    // The size the text takes on one line (wrapping: at `width`), with the insets.
    Size cellSizeForWidth(double width) const;

    // The background (when drawn), then the interior.
    void drawWithFrameInView(Rect cellFrame, View* controlView) override;
    // The text in the title rectangle of the frame. Nothing for an empty or non-finite frame.
    void drawInteriorWithFrameInView(Rect cellFrame, View* controlView) override;

    static constexpr double TextInset = 2;

    TextFieldCell() = default;

protected:
    ~TextFieldCell() override = default;
    void copyTextSettingsTo(TextFieldCell& cell) const;

private:
    std::string text_;
    Ref<Font> font_;
    Ref<Color> textColor_;
    bool drawsBackground_ = false;
    int64_t alignment_ = TextAlignmentLeft;
    int64_t lineBreakMode_ = LineBreakByWordWrapping;
    WeakRef<View> controlView_;
};

} // namespace plat
