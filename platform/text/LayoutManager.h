// Lays the text of a TextStorage out into TextContainers and draws it: glyphs, line fragments and
// used rectangles, as the text objects, editing and measuring ask for them.
//
//   auto storage = plat::TextStorage::create(u"Hello", attributes);
//   auto manager = plat::LayoutManager::create();
//   auto container = plat::TextContainer::create({ 400, 1e7 });
//   manager->addTextContainer(container);
//   storage->addLayoutManager(manager.get());
//   plat::Rect used = manager->usedRectForTextContainer(container.get());
//
// Each paragraph (ending after "\n", "\r", "\r\n" or U+2029) is laid out by one PangoLayout made
// with that paragraph's style (its first character's): Pango itemises, shapes, falls back between
// fonts and breaks lines; on top of it come paragraph spacing, line-height limits, line-fragment
// padding and relayout of only the paragraphs an edit touches. Layout is lazy and goes only as far
// as a query needs. A manager stays on one thread (the main one in the system).
//
// Geometry is in the container's space, y down from its top. Drawing goes into the current
// context (CurrentContext.h) in a flipped user space (y down); every run of glyphs ends in the
// virtual showPackedGlyphs, so subclasses draw runs their own way (Basekit's glyph drawing).
#pragma once

#include "platform/graphics/Color.h"
#include "platform/runtime/Class.h"
#include "platform/runtime/Geometry.h"
#include "platform/text/GraphicsFont.h"

#include <memory>
#include <span>
#include <vector>

namespace plat {

class Font;
class TextContainer;
class TextStorage;

class LayoutManager : public Object {
    QUOR_OBJECT(LayoutManager, Object)
public:
    LayoutManager();
    static Ref<LayoutManager> create();
    ~LayoutManager() override;

    // The glyph of a paragraph's end ("\n", "\r\n", U+2029): no ink, no width; never drawn.
    static constexpr Glyph ControlGlyph = 0xFFFF;

    // Not retained: the storage retains its layout managers (TextStorage::addLayoutManager sets
    // it).
    TextStorage* textStorage() const { return textStorage_; }
    void setTextStorage(TextStorage* storage);

    // Retained, in order; lines fill the first while they fit, then the next.
    const std::vector<Ref<TextContainer>>& textContainers() const { return containers_; }
    void addTextContainer(Ref<TextContainer> container);
    void removeTextContainerAtIndex(size_t index);
    // Tells the manager that a container's size or padding changed: its layout and that of
    // the containers after it is made again.
    void textContainerChangedGeometry(TextContainer* container);

    // 0 (no hyphenation) to 1; a paragraph style's own factor wins when above 0.
    float hyphenationFactor() const { return hyphenationFactor_; }
    void setHyphenationFactor(float factor);

    // From the storage: what an edit changed (TextStorageEditActions), the range the change now
    // covers and the change in length.
    virtual void textStorageEdited(TextStorage* storage, unsigned mask, Range newCharacterRange, ptrdiff_t delta);
    void invalidateLayout();
    void ensureLayoutForTextContainer(TextContainer* container);

    // MARK: Glyphs and characters
    size_t numberOfGlyphs();
    Glyph glyphAtIndex(size_t glyphIndex);
    // Copies the glyphs of the range; answers how many.
    size_t getGlyphs(Range glyphRange, Glyph* glyphs);
    Range glyphRangeForCharacterRange(Range characterRange, Range* actualCharacterRange = nullptr);
    Range characterRangeForGlyphRange(Range glyphRange, Range* actualGlyphRange = nullptr);
    size_t characterIndexForGlyphAtIndex(size_t glyphIndex);
    // The font the glyph was laid out in (a fallback face where the run's font lacked the
    // character).
    Font* fontOfGlyphAtIndex(size_t glyphIndex);

    // MARK: Lines and containers
    Range glyphRangeForTextContainer(TextContainer* container);
    // Null for glyphs no container holds.
    TextContainer* textContainerForGlyphAtIndex(size_t glyphIndex, Range* effectiveGlyphRange = nullptr);
    Rect lineFragmentRectForGlyphAtIndex(size_t glyphIndex, Range* effectiveGlyphRange = nullptr);
    Rect lineFragmentUsedRectForGlyphAtIndex(size_t glyphIndex, Range* effectiveGlyphRange = nullptr);
    // The glyph's place in its line fragment: x from the fragment's left, y its baseline.
    Point locationForGlyphAtIndex(size_t glyphIndex);
    Rect boundingRectForGlyphRange(Range glyphRange, TextContainer* container);
    Range glyphRangeForBoundingRect(Rect rect, TextContainer* container);
    Rect usedRectForTextContainer(TextContainer* container);
    size_t glyphIndexForPoint(Point point, TextContainer* container, double* fractionOfDistanceThroughGlyph = nullptr);
    size_t characterIndexForPoint(
        Point point, TextContainer* container, double* fractionOfDistanceBetweenInsertionPoints = nullptr);
    size_t numberOfLineFragments();

    // MARK: Drawing
    void drawBackgroundForGlyphRange(Range glyphRange, Point origin);
    void drawGlyphsForGlyphRange(Range glyphRange, Point origin);
    // One run of glyphs sharing font and drawing attributes, at `point` (the first glyph's
    // baseline origin in user space), each glyph's advance given. The base shows the run with
    // `color` as fill colour through the plain glyph call.
    virtual void showPackedGlyphs(std::span<const Glyph> glyphs, std::span<const Size> advances, Range glyphRange,
        Point point, Font* font, Color* color, Size printingAdjustment);
    // A stretch of one line with one underline (strikethrough) style, from its leftmost to its
    // rightmost glyph edge; the base fills a rectangle at the font's underline (strikethrough)
    // position and thickness, in the underline colour else the foreground one.
    virtual void drawUnderlineForGlyphRange(Range glyphRange, int64_t underlineType, double baselineOffset,
        Rect lineFragmentRect, Range lineFragmentGlyphRange, Point containerOrigin);
    virtual void drawStrikethroughForGlyphRange(Range glyphRange, int64_t strikethroughType, double baselineOffset,
        Rect lineFragmentRect, Range lineFragmentGlyphRange, Point containerOrigin);

    // For tests: how many PangoLayouts this manager has built.
    uint64_t layoutsBuiltForTesting() const;

    struct Layout;

private:
    Layout& layout();
    bool stackNextParagraph();
    void stackAll();
    void restackFrom(size_t paragraph);
    void splitParagraphs();
    int indexOfContainer(const TextContainer* container) const;
    struct GlyphPlace;
    bool placeOfGlyph(size_t glyphIndex, GlyphPlace& place);
    Rect fragmentRectOf(const GlyphPlace& place) const;
    void drawDecorations(Range glyphRange, Point origin, bool strikethrough);
    void fillDecorationForGlyphRange(Range glyphRange, int64_t type, double baselineOffset, Rect lineFragmentRect,
        Point containerOrigin, bool strikethrough);

    TextStorage* textStorage_ = nullptr;
    std::vector<Ref<TextContainer>> containers_;
    float hyphenationFactor_ = 0;
    std::unique_ptr<Layout> layout_;
};

} // namespace plat
