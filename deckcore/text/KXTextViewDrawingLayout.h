// The text of a text-view object laid out without a live view: a text storage, a KXLayoutManager
// and a text container as wide as the live text view's container would be. A rotatable text draws
// from it until something needs the live view (editing, selecting, scrolling); making the scroll
// view, the text view with its typing attributes and the scrollers costs more than the drawing.
//
//   auto layout = KXTextViewDrawingLayout::create(text, containerWidth);
//   layout->layoutManager()->drawGlyphsForGlyphRange(range, layout->textContainerOrigin());
#pragma once

#include "platform/graphics/Geometry.h"
#include "platform/runtime/Object.h"
#include "platform/text/AttributedString.h"

namespace plat {
class LayoutManager;
class TextContainer;
class TextStorage;
} // namespace plat

class KXTextViewDrawingLayout : public plat::Object {
    QUOR_OBJECT(KXTextViewDrawingLayout, plat::Object)
public:
    // `containerWidth` is the width the live text view gives its container (its own width less
    // twice its inset); lines are laid out lazily, when first drawn or measured.
    static plat::Ref<KXTextViewDrawingLayout> create(const plat::AttributedString& text, double containerWidth);

    plat::LayoutManager* layoutManager() const;
    plat::TextContainer* textContainer() const;
    plat::TextStorage* textStorage() const { return storage_.get(); }
    double containerWidth() const { return containerWidth_; }
    // Where the container sits in the text view: a fresh view has no inset.
    plat::Point textContainerOrigin() const { return {}; }

    KXTextViewDrawingLayout() = default;

protected:
    ~KXTextViewDrawingLayout() override;

private:
    plat::Ref<plat::TextStorage> storage_;
    plat::Ref<plat::LayoutManager> manager_;
    plat::Ref<plat::TextContainer> container_;
    double containerWidth_ = 0;
};
