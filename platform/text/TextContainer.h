// The region text is laid out in: a size (lines fill it top-down; text that does not fit goes on
// to the layout manager's next container) and the padding at each line fragment's ends.
#pragma once

#include "platform/runtime/Class.h"
#include "platform/runtime/Geometry.h"

namespace plat {

class LayoutManager;

class TextContainer : public Object {
    QUOR_OBJECT(TextContainer, Object)
public:
    // Components are clamped to [0, 10⁷]; NaN reads as 0.
    explicit TextContainer(Size size = { 1e7, 1e7 });
    static Ref<TextContainer> create(Size size = { 1e7, 1e7 });

    Size containerSize() const { return size_; }
    void setContainerSize(Size size);
    // 5 by default; not finite or negative: 0.
    double lineFragmentPadding() const { return padding_; }
    void setLineFragmentPadding(double padding);
    // Kept for callers that size a container with a view; there is no view here.
    bool widthTracksTextView() const { return widthTracksTextView_; }
    void setWidthTracksTextView(bool flag) { widthTracksTextView_ = flag; }
    bool heightTracksTextView() const { return heightTracksTextView_; }
    void setHeightTracksTextView(bool flag) { heightTracksTextView_ = flag; }

    // Not retained: the layout manager retains its containers.
    LayoutManager* layoutManager() const { return layoutManager_; }
    void setLayoutManager(LayoutManager* manager) { layoutManager_ = manager; }

private:
    Size size_;
    double padding_ = 5;
    bool widthTracksTextView_ = false;
    bool heightTracksTextView_ = false;
    LayoutManager* layoutManager_ = nullptr;
};

} // namespace plat
