// A view that draws a set of card objects on its own, outside any card view, through the
// renderers of one visualization interface; its class operations make images of objects from a
// throw-away view of the receiving class (flattening objects into a picture or a card's
// background, printing). Subclasses name the interface: the base draws only its background.
//
//   plat::Point origin;
//   auto image = KXUserObjectInPlayerPreviewView::previewImageForObjectsRenderingOrigin(objects, &origin);
//
// The view is flipped, as the card's user space is. Main thread only.
#pragma once

#include "deckcore/node/KXNode.h"
#include "deckcore/render/KXRenderer.h"
#include "deckcore/render/KXView.h"
#include "platform/graphics/PlatformImage.h"

class KXAttributeNotification;

class KXUserObjectPreviewView : public KXView {
    QUOR_OBJECT(KXUserObjectPreviewView, KXView)
public:
    static plat::Ref<KXUserObjectPreviewView> create(plat::Rect frame);

    bool isFlipped() const override { return true; }
    bool isOpaque() const override { return opaque_; }
    void setOpaque(bool opaque);

    // MARK: The objects (drawing order: later ones over earlier ones)
    void addUserObject(plat::Object* object);
    void removeAllUserObjects();
    const std::vector<plat::Ref<plat::Object>>& userObjects() const { return userObjects_; }
    const std::vector<plat::Ref<KXGenericRenderer>>& renderers() const { return renderers_; }
    // The renderer that draws `object` for views of this class; none here.
    virtual plat::Ref<KXGenericRenderer> retrieveRendererFromObject(plat::Object* object) const;

    // MARK: Layout
    // White when none was set.
    plat::Color* backgroundColor() const { return backgroundColor_.get(); }
    void setBackgroundColor(plat::Color* color);
    bool isScaleToFit() const { return scaleToFit_; }
    void setScaleToFit(bool flag);
    bool shouldPreserveOrigins() const { return preserveOrigins_; }
    void setShouldPreserveOrigins(bool flag) { preserveOrigins_ = flag; }
    bool shouldBeCentered() const { return centered_; }
    void setShouldBeCentered(bool flag) { centered_ = flag; }

    // MARK: Drawing
    void drawQuartzRect(plat::Rect rect) override;
    // Every renderer, placed by its object's transform, the objects' bounding rectangle moved to
    // the view's origin (unless origins are preserved), stretched to the view when scaling to fit.
    void drawQuorRenderersInRect(plat::Rect rect);
    // The union of the renderers' bounding regions in card coordinates; zero without renderers.
    plat::Rect renderersBoundingRect() const;
    // Per object, its frame's origin minus `point` (two floats each), or nothing without objects.
    std::optional<std::vector<float>> offsetsFromPoint(plat::Point point) const;

    // MARK: Images
    // The objects drawn into an image of the whole-number rectangle around what they paint, by
    // `view` (its background becomes clear); `origin` receives that rectangle's origin. Null when
    // nothing is painted.
    static plat::Ref<plat::PlatformImage> previewImageWithViewForObjects(
        KXUserObjectPreviewView* view, const KXNode::NodeArray& objects, plat::Point* origin);

    // The observer's selector.
    void visualAttributeDidChange(KXAttributeNotification* notification);

    KXUserObjectPreviewView();

protected:
    ~KXUserObjectPreviewView() override;

private:
    void updateRenderers();

    std::vector<plat::Ref<plat::Object>> userObjects_;
    std::vector<plat::Ref<KXGenericRenderer>> renderers_;
    plat::Ref<plat::Color> backgroundColor_;
    bool opaque_ = false, scaleToFit_ = false, preserveOrigins_ = false, centered_ = false;
};
