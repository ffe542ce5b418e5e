/*
 * Draws tinted, outlined bands behind given character ranges and then the text over them. New
 * ranges only empty the rectangle cache and ask for a redraw; the next drawRect, or a call of
 * highlightedRects, fills the cache again from the layout manager. An empty cache stands for "not
 * computed yet".
 */
#include "deckcore/app/KXErrorsAlertTextView.h"

#include "platform/graphics/Color.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/text/LayoutManager.h"
#include "platform/text/TextStorage.h"

QUOR_DEFINE_CLASS(KXErrorsAlertTextView, "KXErrorsAlertTextView")

KXErrorsAlertTextView::KXErrorsAlertTextView() { onceInit(); }

KXErrorsAlertTextView::~KXErrorsAlertTextView() = default;

plat::Ref<KXErrorsAlertTextView> KXErrorsAlertTextView::create(plat::Rect frame)
{
    auto view = plat::make<KXErrorsAlertTextView>();
    view->initWithFrame(frame);
    view->onceInit();
    return view;
}

void KXErrorsAlertTextView::onceInit()
{
    // Both the constructor and create come through here; the flag keeps the second call from
    // resetting the colours and the cached bands.
    if (inited_) return;
    inited_ = true;
    setDrawsBackground(false);
    highlightedRects_.clear();
    highlitedFillColor_ = plat::Color::createDeviceRGB(0.929, 0.953, 0.996, 1);
    highlitedLineColor_ = plat::Color::createDeviceRGB(0.8, 0.8, 0.8, 1);
}

void KXErrorsAlertTextView::setHighlitedRanges(const std::vector<plat::Range>& ranges)
{
    if (ranges == highlitedRanges_) return;
    highlitedRanges_ = ranges;
    highlightedRects_.clear();
    setNeedsDisplay(true);
}

const std::vector<plat::Rect>& KXErrorsAlertTextView::highlightedRects()
{
    if (highlightedRects_.empty()) highlightedRectsCalculation();
    return highlightedRects_;
}

void KXErrorsAlertTextView::highlightedRectsCalculation()
{
    plat::LayoutManager* layout = layoutManager();
    plat::TextStorage* storage = textStorage();
    if (!layout || !storage) return;
    const size_t length = storage->length();
    for (const plat::Range& given : highlitedRanges_) {
        // Clipped to the text: a range past its end reaches no glyphs.
        if (given.location >= length || given.length == 0) continue;
        const plat::Range range { given.location, std::min(given.length, length - given.location) };
        const plat::Range glyphs = layout->glyphRangeForCharacterRange(range);
        plat::Rect rect = layout->boundingRectForGlyphRange(glyphs, textContainer());
        // Widened by the left margin on both sides before x goes to 0: glyphs at x = 5, 200 wide,
        // give a band from 0 to 210.
        rect.size.width += 2 * rect.origin.x;
        rect.origin.x = 0;
        highlightedRects_.push_back(rect);
    }
}

void KXErrorsAlertTextView::drawRect(plat::Rect dirtyRect)
{
    if (plat::GraphicsContext* context = plat::currentGraphicsContext()) {
        const double superWidth = superview() ? superview()->frame().size.width : 0;
        for (plat::Rect band : highlightedRects()) {
            // Only a copy of the cached rectangle is widened, so a change of the enclosing view's
            // width is picked up at the next drawing.
            if (superWidth > band.size.width) band.size.width = superWidth;
            context->saveGState();
            context->setStrokeColorWithColor(highlitedLineColor_.get());
            context->strokeRectWithWidth(band, 1);
            // The fill leaves out one point at top and bottom so that it does not cover the
            // outline's horizontal lines; a band 20 high is filled over 18.
            band.origin.y += 1;
            band.size.height -= 2;
            context->setBlendMode(plat::BlendMode::Normal);
            context->setFillColorWithColor(highlitedFillColor_.get());
            if (band.size.height > 0) context->fillRect(band);
            context->restoreGState();
        }
    }
    // Last, so that the glyphs lie over the bands.
    plat::TextView::drawRect(dirtyRect);
}
