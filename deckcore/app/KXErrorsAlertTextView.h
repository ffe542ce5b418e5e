// The text view of the errors alert's list: no background of its own, and every banded entry
// (the character ranges given) drawn on a tinted band across the view, outlined in grey.
//
// A band is the bounding rectangle of the range's glyphs widened to start at x = 0 with the same
// margin on the right; it takes the enclosing view's width when that is wider. The rectangles are
// computed at the next drawing after the ranges change. Main thread only.
#pragma once

#include "platform/ui/TextView.h"

#include <vector>

namespace plat {
class Color;
}

class KXErrorsAlertTextView : public plat::TextView {
    QUOR_OBJECT(KXErrorsAlertTextView, plat::TextView)
public:
    KXErrorsAlertTextView();
    static plat::Ref<KXErrorsAlertTextView> create(plat::Rect frame);

    // Ranges past the end of the text are clipped to it when the bands are computed.
    void setHighlitedRanges(const std::vector<plat::Range>& ranges);
    const std::vector<plat::Range>& highlitedRanges() const { return highlitedRanges_; }
    // The band rectangles (computed when empty).
    const std::vector<plat::Rect>& highlightedRects();
    plat::Color* highlitedFillColor() const { return highlitedFillColor_.get(); }
    plat::Color* highlitedLineColor() const { return highlitedLineColor_.get(); }

    void drawRect(plat::Rect dirtyRect) override;

protected:
    ~KXErrorsAlertTextView() override;

private:
    void onceInit();
    void highlightedRectsCalculation();

    bool inited_ = false;
    std::vector<plat::Range> highlitedRanges_;
    std::vector<plat::Rect> highlightedRects_;
    plat::Ref<plat::Color> highlitedFillColor_;
    plat::Ref<plat::Color> highlitedLineColor_;
};
