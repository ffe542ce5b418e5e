// A label: a text that is shown, not edited, in the theme's label colour, with a font, an
// alignment and wrapping at the label's width. Laid out and drawn with Pango.
//
// Main thread only.
#pragma once

#include "platform/ui/View.h"

#include <string>

namespace plat {

class Color;
class Font;

class Label : public View {
    QUOR_OBJECT(Label, View)
public:
    enum class Alignment { Left, Center, Right };

    Label();
    explicit Label(std::string text);

    const std::string& text() const { return text_; }
    void setText(const std::string& text);
    // The theme's font when null.
    Font* font() const { return font_.get(); }
    void setFont(Font* font);
    // The theme's label colour when null.
    Color* textColor() const { return color_.get(); }
    void setTextColor(Color* color);
    // The colour the text is drawn in: the label's own, else the theme's label colour (black
    // without a running toolkit).
    Ref<Color> effectiveTextColor() const;
    Alignment alignment() const { return alignment_; }
    void setAlignment(Alignment alignment);
    // Whether lines wrap at the label's width (yes by default); else one line, cut at the end.
    bool wraps() const { return wraps_; }
    void setWraps(bool wraps);

    // The size the text takes laid out at `width` (wrapping) or on one line (not wrapping).
    Size sizeForWidth(double width) const;
    void sizeToFit();

    void drawRect(Rect dirtyRect) override;
    bool isFlipped() const override { return true; }

protected:
    ~Label() override;

private:
    std::string text_;
    Ref<Font> font_;
    Ref<Color> color_;
    Alignment alignment_ = Alignment::Left;
    bool wraps_ = true;
};

} // namespace plat
