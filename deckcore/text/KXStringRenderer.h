// Measures, fits and draws a plain string in one font, alignment and colour outside any view
// (the editor's transition grid labels its cells with one). One storage, layout manager and
// container (10000 × 10000, padding 2) are kept and reused: the text is laid out again only when
// another string comes in, so measuring and then drawing one string costs one layout.
//
//   auto renderer = KXStringRenderer::create();
//   renderer->setFont(font);
//   renderer->setContainerWidth(88);
//   auto label = renderer->stringByFittingStringToSizeBoundingRect(name, { 88, 16 }, &rect);
//   if (label) renderer->drawStringAtPointWithColor(*label, rect.origin, color);
//
// Fitting shortens a string that does not fit a box and ends it with "…" (U+2026); cuts fall
// between whole characters. Main thread only.
#pragma once

#include "platform/graphics/Color.h"
#include "platform/runtime/Geometry.h"
#include "platform/text/Font.h"
#include "platform/text/LayoutManager.h"
#include "platform/text/TextContainer.h"
#include "platform/text/TextStorage.h"

#include <optional>
#include <string>

// The geometry both renderers answer in: the whole-number rectangle around a rectangle (an empty
// one: the zero rectangle), and whether a measured rectangle lies inside a box (an empty
// rectangle lies inside any box; an empty box holds only itself).
plat::Rect KXStringRendererIntegralRect(plat::Rect rect);
bool KXStringRendererRectLiesInside(plat::Rect rect, plat::Rect box);
// The width a renderer's container takes: not finite or negative reads as 0.
double KXStringRendererUsableWidth(double width);

// The cut both renderers make when their laid-out text does not fit `box`: the text after the
// lines that fit becomes "…", then whole characters before it go until the text fits; when even
// that does not fit, glyphs go from the end, the marker first. Answers the character range of
// the storage that remains when it fits and is not 0 wide, else nothing; `lastMeasure` gets the
// last rectangle measured.
std::optional<plat::Range> KXStringRendererCutToFit(plat::TextStorage& storage, plat::LayoutManager& manager,
    plat::TextContainer& container, plat::Rect box, plat::Rect* lastMeasure);

class KXStringRenderer : public plat::Object {
    QUOR_OBJECT(KXStringRenderer, plat::Object)
public:
    // The text starts as " " in the system font at the system font size, left aligned.
    KXStringRenderer();
    static plat::Ref<KXStringRenderer> create();
    // One shared renderer, made on first use and kept while someone holds it.
    static plat::Ref<KXStringRenderer> sharedRenderer();

    // A different font object is set on the whole text (null removes it).
    void setFont(plat::Font* font);
    plat::Font* font() const { return font_.get(); }
    // A different alignment (plat::TextAlignment) is set on the whole text.
    void setAlignment(int64_t alignment);
    int64_t alignment() const { return alignment_; }
    // A different width: the container becomes width × 10000. Not finite or negative: 0.
    void setContainerWidth(double width);
    double containerWidth() const { return width_; }
    void setHyphenationFactor(float factor);

    // The string laid out (absent: as the empty string, which lays out as " "): the whole-number
    // rectangle around its glyphs.
    plat::Rect boundingRectOfString(const std::optional<std::string>& string);
    // The string laid out and drawn at `point` into the current context in `color` (a different
    // colour object is set on the whole text; null removes it).
    void drawStringAtPointWithColor(const std::optional<std::string>& string, plat::Point point, plat::Color* color);
    // The string when it fits `size` (its bounding rectangle inside the box and not 0 wide),
    // else its longest start that fits with "…" after it, else nothing (a box narrower than
    // "…"). `boundingRect` receives the last rectangle measured.
    std::optional<std::string> stringByFittingStringToSizeBoundingRect(
        const std::optional<std::string>& string, plat::Size size, plat::Rect* boundingRect = nullptr);

    plat::TextStorage* textStorage() const { return textStorage_.get(); }
    plat::LayoutManager* layoutManager() const { return layoutManager_.get(); }
    plat::TextContainer* textContainer() const { return tc_.get(); }

private:
    plat::Range prepareLayoutManagerForString(const std::optional<std::string>& string);

    plat::Ref<plat::TextStorage> textStorage_;
    plat::Ref<plat::LayoutManager> layoutManager_;
    plat::Ref<plat::TextContainer> tc_;
    // The string laid out (the last prepared, or the last fitting result); nothing at first.
    std::optional<std::string> string_;
    plat::Ref<plat::Font> font_;
    plat::Ref<plat::Color> color_;
    int64_t alignment_ = 0;
    double width_ = 0;
};
