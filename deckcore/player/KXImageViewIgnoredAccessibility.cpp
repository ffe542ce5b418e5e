/*
 * Lets an image view draw its picture while staying out of the accessibility tree. One walk climbs
 * the superviews to the first element that is not ignored; the other descends the subviews and
 * gathers such elements. The view answers for its parent and children with these walks, starting
 * from its superview and from itself. Both hand out raw pointers, which do not keep the views
 * alive.
 */
#include "deckcore/player/KXImageViewIgnoredAccessibility.h"

#include "platform/graphics/CurrentContext.h"

QUOR_DEFINE_CLASS(KXImageViewIgnoredAccessibility, "KXImageViewIgnoredAccessibility")

plat::AccessibleElement* KXFirstUnignoredAccessibilityAncestor(plat::View* view)
{
    for (; view; view = view->superview())
        if (auto* element = dynamic_cast<plat::AccessibleElement*>(view); element && !element->accessibilityIsIgnored())
            return element;
    return nullptr;
}

std::vector<plat::AccessibleElement*> KXUnignoredAccessibilityChildren(const plat::View* view)
{
    std::vector<plat::AccessibleElement*> children;
    if (!view) return children;
    for (const plat::Ref<plat::View>& subview : view->subviews()) {
        auto* element = dynamic_cast<plat::AccessibleElement*>(subview.get());
        if (element && !element->accessibilityIsIgnored()) {
            children.push_back(element);
            continue;
        }
        // A skipped subview is replaced, at its own position, by what its subtree yields, so
        // sibling order survives.
        const std::vector<plat::AccessibleElement*> below = KXUnignoredAccessibilityChildren(subview.get());
        children.insert(children.end(), below.begin(), below.end());
    }
    return children;
}

void KXImageViewIgnoredAccessibility::setImage(plat::PlatformImage* image)
{
    image_ = image;
    setNeedsDisplay(true);
}

void KXImageViewIgnoredAccessibility::drawRect(plat::Rect)
{
    plat::GraphicsContext* context = plat::currentGraphicsContext();
    if (context && image_) image_->drawInRect(*context, bounds());
}

plat::AccessibleElement* KXImageViewIgnoredAccessibility::accessibilityParent() const
{
    return KXFirstUnignoredAccessibilityAncestor(superview());
}

std::vector<plat::AccessibleElement*> KXImageViewIgnoredAccessibility::accessibilityChildren() const
{
    return KXUnignoredAccessibilityChildren(this);
}
