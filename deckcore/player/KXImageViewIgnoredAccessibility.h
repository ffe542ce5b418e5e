// An image view of a document window that assistive technologies pass over: it is ignored (no
// ATK object of its own), and it hands its place to its neighbours: asked for its parent, a hit
// or the focus it answers the first accessible view above it; asked for its children, the
// accessible views below it (looking through ignored ones).
//
// Main thread only.
#pragma once

#include "platform/graphics/PlatformImage.h"
#include "platform/ui/Accessibility.h"
#include "platform/ui/View.h"

class KXImageViewIgnoredAccessibility : public plat::View, public plat::AccessibleElement {
    QUOR_OBJECT(KXImageViewIgnoredAccessibility, plat::View)
public:
    KXImageViewIgnoredAccessibility() = default;

    plat::PlatformImage* image() const { return image_.get(); }
    void setImage(plat::PlatformImage* image);
    // The image over the bounds.
    void drawRect(plat::Rect dirtyRect) override;

    bool accessibilityIsIgnored() const override { return true; }
    bool accessibilityIsAttributeSettable(const std::string&) const { return false; }
    plat::AccessibleElement* accessibilityParent() const override;
    std::vector<plat::AccessibleElement*> accessibilityChildren() const override;
    plat::AccessibleElement* accessibilityHitTest(plat::Point) const { return accessibilityParent(); }
    plat::AccessibleElement* accessibilityFocusedUIElement() const { return accessibilityParent(); }

protected:
    ~KXImageViewIgnoredAccessibility() override = default;

private:
    plat::Ref<plat::PlatformImage> image_;
};

// The first view from `view` upwards that assistive technologies see, or null.
plat::AccessibleElement* KXFirstUnignoredAccessibilityAncestor(plat::View* view);
// The views below `view` that assistive technologies see, looking through ignored ones.
std::vector<plat::AccessibleElement*> KXUnignoredAccessibilityChildren(const plat::View* view);
