// Measures, fits and draws an attributed string that brings its own attributes, outside any
// view (the picture-show action draws texts into slide images with the shared one). One
// storage, layout manager and container (10000 × 10000, padding 2) are kept and reused: the text
// is laid out again only when another string comes in, or the same mutable string has changed
// since it was laid out.
//
// Fitting shortens a text that does not fit a box and ends it with "…" (U+2026) in the
// attributes of the character before it; cuts fall between whole characters. Main thread only.
#pragma once

#include "platform/runtime/Geometry.h"
#include "platform/text/AttributedString.h"
#include "platform/text/LayoutManager.h"
#include "platform/text/TextContainer.h"
#include "platform/text/TextStorage.h"

class KXAttributedStringRenderer : public plat::Object {
    QUOR_OBJECT(KXAttributedStringRenderer, plat::Object)
public:
    // The text starts as " " in the system font at the small system font size.
    KXAttributedStringRenderer();
    static plat::Ref<KXAttributedStringRenderer> create();
    // One shared renderer, made on first use and kept while someone holds it.
    static plat::Ref<KXAttributedStringRenderer> sharedRenderer();

    // A different width: the container becomes width × 10000. Not finite or negative: 0.
    void setContainerWidth(double width);
    double containerWidth() const { return width_; }
    void setHyphenationFactor(float factor);

    // Null measures and draws as the empty string (one space in the text's last attributes).
    plat::Rect boundingRectOfAttributedString(const plat::AttributedString* string);
    void drawAttributedStringAtPoint(const plat::AttributedString* string, plat::Point point);
    // The string itself when it fits `size`, else the attributed substring of its longest start
    // that fits with "…" after it, else null. `boundingRect` receives the last rectangle measured.
    plat::Ref<const plat::AttributedString> attributedStringByFittingAttributedStringToSizeBoundingRect(
        const plat::AttributedString* string, plat::Size size, plat::Rect* boundingRect = nullptr);

    plat::TextStorage* textStorage() const { return textStorage_.get(); }
    plat::LayoutManager* layoutManager() const { return layoutManager_.get(); }
    plat::TextContainer* textContainer() const { return tc_.get(); }

private:
    plat::Range prepareLayoutManagerForAttributedString(const plat::AttributedString* string);

    plat::Ref<plat::TextStorage> textStorage_;
    plat::Ref<plat::LayoutManager> layoutManager_;
    plat::Ref<plat::TextContainer> tc_;
    // The string laid out and its change count then, so a mutable string edited since is laid
    // out again.
    plat::Ref<const plat::AttributedString> attrString_;
    uint64_t attrStringChangeCount_ = 0;
    double width_ = 0;
};
