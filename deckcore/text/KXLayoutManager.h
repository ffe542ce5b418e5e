// The layout manager that draws styled text the platform's run drawing cannot paint: gradient
// text colours, outlines following the stroke attributes, and outlined or gradient underlines.
// It lays out as its base; every run of glyphs the base would show goes instead through
// Basekit's glyph drawing (CGEContextShowGlyphsWithAdvances), configured by context attachments
// that are set only when a value changes (KXLayoutManager_KXGlyphDrawingInfo). Underlines the
// base can draw are left to it.
//
//   auto manager = KXLayoutManager::create();
//   ...storage->addLayoutManager(manager.get()) and a container...
//   manager->drawGlyphsForGlyphRange(range, origin);   // into the current context
//
// Stroke widths are percentages of the point size (the text attributes' convention): below
// −0.001 fill and stroke outside the glyph, above 0.001 stroke only, else fill only.
#pragma once

#include "platform/graphics/Color.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/runtime/Value.h"
#include "platform/text/LayoutManager.h"

namespace plat {
class BezierPath;
class Font;
class TextContainer;
} // namespace plat

// The attachment key under which the drawing info of one glyph-drawing call is attached.
inline constexpr const char* KXLayoutManager_KXGlyphDrawingInfoKey = "KXLayoutManager_KXGlyphDrawingInfo";

// The drawing state last attached to one graphics context, so attachments are set only when a
// value changes. It is itself attached to the context, so it lives only as long as the
// attachments of one drawGlyphsForGlyphRange call.
class KXLayoutManager_KXGlyphDrawingInfo : public plat::Object {
    QUOR_OBJECT(KXLayoutManager_KXGlyphDrawingInfo, plat::Object)
public:
    KXLayoutManager_KXGlyphDrawingInfo() = default;

    // The info attached to the context, else a new one attached to it. Null for a null context.
    static KXLayoutManager_KXGlyphDrawingInfo* glyphDrawingInfoForContext(plat::GraphicsContext* context);

    void attachFontToContext(plat::Font* font, plat::GraphicsContext* context);
    // 0 fill, 1 stroke, 2 fill and stroke.
    void attachTextDrawingModeToContext(int32_t mode, plat::GraphicsContext* context);
    // 2: the stroke lies outside the glyph shape.
    void attachTextStrokingModeToContext(int32_t mode, plat::GraphicsContext* context);
    void attachLineWidthToContext(float width, plat::GraphicsContext* context);
    // Attaches the extended colours of the fill and stroke colours that differ (by identity)
    // from the cached ones; a null colour is cached and leaves the earlier attachment. A colour
    // without a plain colour (a gradient, a pattern) also gets colour bounds: the used rectangle
    // of the glyph's container, as wide as the container, attached once per container.
    void attachFillColorStrokeColorColorBoundsForTextContainerForGlyphAtIndexAtLayoutManagerToContext(
        plat::Color* fillColor, plat::Color* strokeColor, size_t glyphIndex, plat::LayoutManager* layoutManager,
        plat::GraphicsContext* context);

    plat::Font* font() const { return font_.get(); }
    int32_t textDrawingMode() const { return textDrawingMode_; }
    int32_t textStrokingMode() const { return textStrokingMode_; }
    float lineWidth() const { return lineWidth_; }
    plat::Color* fillColor() const { return fillColor_.get(); }
    plat::Color* strokeColor() const { return strokeColor_.get(); }
    plat::TextContainer* textContainer() const { return textContainer_.get(); }

private:
    bool attachColor(plat::Color* color, const char* key, plat::GraphicsContext* context);

    plat::Ref<plat::Font> font_;
    int32_t textDrawingMode_ = -1;
    int32_t textStrokingMode_ = 0;
    float lineWidth_ = 0;
    plat::Ref<plat::Color> fillColor_;
    plat::Ref<plat::Color> strokeColor_;
    plat::Ref<plat::TextContainer> textContainer_;
};

// What one run of characters needs for its underline: its colours, whether it is filled and
// outlined, and the point size the line's height and outline width follow.
class KXTextUnderlineRenderingInfo : public plat::Object {
    QUOR_OBJECT(KXTextUnderlineRenderingInfo, plat::Object)
public:
    KXTextUnderlineRenderingInfo() = default;
    // From a run's attribute dictionary: outline colour the stroke colour (else the gradient's
    // start colour, else the foreground colour, black when absent), underline colour the
    // underline colour (else the foreground colour).
    KXTextUnderlineRenderingInfo(const plat::Dictionary& attributes, plat::Range characterRange);
    static plat::Ref<KXTextUnderlineRenderingInfo> create(
        const plat::Dictionary& attributes, plat::Range characterRange);

    // One range ends exactly where the other begins.
    bool isAdjacent(const KXTextUnderlineRenderingInfo& other) const;
    // Adjacent and equal: this info's range grows to both; true.
    bool joinInfo(const KXTextUnderlineRenderingInfo& other);
    // False for a gradient underline colour; else true without an outline, or when the underline
    // is filled in the outline's colour.
    bool shouldUseSystemImplementationForRendering() const;

    // Equal underline needs (the ranges are not compared).
    bool isEqual(const plat::Object* other) const override;
    size_t hash() const override;

    plat::Range characterRange() const { return characterRange_; }
    void setCharacterRange(plat::Range range) { characterRange_ = range; }
    plat::Color* outlineColor() const { return outlineColor_.get(); }
    plat::Color* underlineColor() const { return underlineColor_.get(); }
    float outlineWidth() const { return outlineWidth_; }
    float fontPointSize() const { return fontPointSize_; }
    bool shouldDrawOutline() const { return shouldDrawOutline_; }
    bool shouldDrawUnderline() const { return shouldDrawUnderline_; }
    bool outlineColorSameAsForegroundColor() const { return outlineColorSameAsForegroundColor_; }

private:
    plat::Ref<plat::Color> outlineColor_;
    plat::Ref<plat::Color> underlineColor_;
    float fontPointSize_ = 0;
    float outlineWidth_ = 0;
    plat::Range characterRange_;
    bool shouldDrawOutline_ = false;
    bool shouldDrawUnderline_ = true;
    bool outlineColorSameAsForegroundColor_ = false;
};

class KXLayoutManager : public plat::LayoutManager {
    QUOR_OBJECT(KXLayoutManager, plat::LayoutManager)
public:
    KXLayoutManager() = default;
    static plat::Ref<KXLayoutManager> create();

    // The base's drawing between a save and a restore of the current context's attachments, so
    // everything attached while the runs are shown (the drawing info too) is dropped afterwards.
    void drawGlyphsForGlyphRange(plat::Range glyphRange, plat::Point origin);

    // One run through Basekit's glyph drawing at the advances given (one size per glyph).
    // Faces with colour glyphs (and the face named "AppleColorEmoji") go to the base; a face
    // named "GB18030Bitmap" gets the attachments and the platform's plain glyph call.
    void showPackedGlyphs(std::span<const plat::Glyph> glyphs, std::span<const plat::Size> advances,
        plat::Range glyphRange, plat::Point point, plat::Font* font, plat::Color* color,
        plat::Size printingAdjustment) override;

    // Joins the underline needs of the stretch's runs; what the base can draw goes to it, the
    // rest (outlines in another colour, gradients) is drawn here.
    void drawUnderlineForGlyphRange(plat::Range glyphRange, int64_t underlineType, double baselineOffset,
        plat::Rect lineFragmentRect, plat::Range lineFragmentGlyphRange, plat::Point containerOrigin) override;

    // Fills (a colour, or the gradient across the container) and outlines one underline.
    virtual void quorDrawUnderlineForGlyphRange(plat::Range glyphRange, int64_t underlineType, double baselineOffset,
        plat::Rect lineFragmentRect, plat::Range lineFragmentGlyphRange, plat::Point containerOrigin,
        KXTextUnderlineRenderingInfo* info);
    // The underline's rectangle: from the range's leftmost to its rightmost glyph edge (right to
    // left too), 0.06 × the point size high, just below the baseline.
    plat::Ref<plat::BezierPath> underlineBezierPathForGlyphRange(plat::Range glyphRange, int64_t underlineType,
        double baselineOffset, plat::Rect lineFragmentRect, plat::Range lineFragmentGlyphRange,
        plat::Point containerOrigin, plat::TextContainer* textContainer, KXTextUnderlineRenderingInfo* info);
};
