// A view that draws a set of card objects on its own, outside any card view, through the
// renderers of one visualization interface; its class operations make images of objects from a
// throw-away view of the receiving class (drag and pasteboard images, flattening objects into a
// picture or a card's background, object thumbnails). Subclasses name the interface: the base
// draws only its background.
//
//   plat::Point origin;
//   auto image = KXUserObjectInPlayerPreviewView::previewImageForObjectsRenderingOrigin(objects, &origin);
//   auto thumb = KXUserObjectPreviewView::thumbnailPreviewImageWithMaxSize<KXUserObjectInEditorPreviewView>(
//       { 180, 180 }, object);
//
// C++ has no class receivers, so the makers are static templates over the class whose view they
// make (`Self::create`): the class decides the renderers. Images are never larger than 32 768
// points a side (a larger preview answers null and is logged).
//
// The view is flipped, as the card's user space is. Main thread only.
#pragma once

#include "deckcore/node/KXNode.h"
#include "deckcore/render/KXRenderer.h"
#include "deckcore/render/KXView.h"
#include "platform/graphics/PlatformImage.h"

#include <optional>

class KXAttributeNotification;

class KXUserObjectPreviewView : public KXView {
    QUOR_OBJECT(KXUserObjectPreviewView, KXView)
public:
    static plat::Ref<KXUserObjectPreviewView> create(plat::Rect frame);

    // The largest side, in points, of an image the makers draw.
    static constexpr double LargestImageSide = 32768;

    bool isFlipped() const override { return true; }
    bool isOpaque() const override { return opaque_; }
    void setOpaque(bool opaque);

    // MARK: The objects (drawing order: later ones over earlier ones)
    // Appends the object, observes its visual attributes (redisplaying on each change) and
    // rebuilds the renderers.
    void addUserObject(plat::Object* object);
    void removeAllUserObjects();
    const std::vector<plat::Ref<plat::Object>>& userObjects() const { return userObjects_; }
    // The list itself; a caller that changes it rebuilds the renderers (quorUpdateVisualObjectCount)
    // and keeps the observation in step itself.
    std::vector<plat::Ref<plat::Object>>& mutableUserObjects() { return userObjects_; }
    const std::vector<plat::Ref<KXGenericRenderer>>& renderers() const { return renderers_; }
    // Rebuilds the renderers: per object in order, the one retrieveRendererFromObject gives;
    // objects without one are skipped.
    void quorUpdateVisualObjectCount();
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
    // The makers size the view through this, so a subclass that chooses its own size (the card
    // preview) is asked as well.
    virtual void setFrameSize(plat::Size size) { KXView::setFrameSize(size); }

    // MARK: Drawing
    // The background colour, then the renderers.
    void drawQuartzRect(plat::Rect rect) override;
    // Every renderer, placed by its object's transform, the objects' bounding rectangle moved to
    // the view's origin (unless origins are preserved), stretched to the view when scaling to fit.
    void drawQuorRenderersInRect(plat::Rect rect);
    // The union of the renderers' bounding regions in card coordinates; zero without renderers.
    plat::Rect renderersBoundingRect() const;
    // Per object in list order, its frame's origin minus `point` as two native-endian 32-bit
    // floats (horizontal, then vertical; (0, 0) for an object without geometry); nothing without
    // objects.
    std::optional<plat::Data> offsetsFromPoint(plat::Point point) const;

    // MARK: Images
    // The image maker: `view`'s background becomes clear, the objects are added (one as it is;
    // several in the given order when `sorted`, else in weight order without the unweighted
    // ones), the view takes the size of the whole-number rectangle around what they paint and is
    // drawn whole into an image: always a plain bitmap detached from the view, which is what
    // `bitmap` asks for (the callers that name it keep their meaning).
    // `origin` receives that rectangle's origin, also when it is empty. Null when nothing is
    // painted or the rectangle is too large.
    static plat::Ref<plat::PlatformImage> previewImageWithViewForObjects(
        KXUserObjectPreviewView* view, const KXNode::NodeArray& objects, bool sorted, bool bitmap, plat::Point* origin);
    // The short form the flattening and the player's drag use: unsorted, a plain bitmap.
    static plat::Ref<plat::PlatformImage> previewImageWithViewForObjects(
        KXUserObjectPreviewView* view, const KXNode::NodeArray& objects, plat::Point* origin)
    {
        return previewImageWithViewForObjects(view, objects, false, true, origin);
    }

    template <class Self>
    static plat::Ref<plat::PlatformImage> previewImageForObjects(
        const KXNode::NodeArray& objects, bool sorted, bool bitmap, plat::Point* origin)
    {
        plat::Ref<Self> view = Self::create({});
        return previewImageWithViewForObjects(view.get(), objects, sorted, bitmap, origin);
    }
    template <class Self> static plat::Ref<plat::PlatformImage> previewImageForObject(KXNode* object)
    {
        if (!object) return nullptr;
        return previewImageForObjects<Self>({ plat::Ref<KXNode>(object) }, true, true, nullptr);
    }
    template <class Self> static plat::Ref<plat::PlatformImage> previewImageForObjects(const KXNode::NodeArray& objects)
    {
        return previewImageForObjects<Self>(objects, false, true, nullptr);
    }
    template <class Self>
    static plat::Ref<plat::PlatformImage> previewImageForSortedObjects(const KXNode::NodeArray& objects)
    {
        return previewImageForObjects<Self>(objects, true, true, nullptr);
    }
    template <class Self>
    static plat::Ref<plat::PlatformImage> previewImageForObjectsRenderingOrigin(
        const KXNode::NodeArray& objects, plat::Point* origin)
    {
        return previewImageForObjects<Self>(objects, false, true, origin);
    }
    // The preview of the sorted objects composited at half opacity onto a clear image of its
    // size, as a plain bitmap.
    template <class Self>
    static plat::Ref<plat::PlatformImage> dragPreviewImageForSortedObjects(const KXNode::NodeArray& objects)
    {
        return dragImageOfPreview(previewImageForObjects<Self>(objects, true, false, nullptr).get());
    }
    // The object's preview, scaled down (never up, the proportions kept) to fit `maxSize`.
    template <class Self>
    static plat::Ref<plat::PlatformImage> thumbnailPreviewImageWithMaxSize(plat::Size maxSize, KXNode* object)
    {
        if (!object) return nullptr;
        return thumbnailOfPreview(
            previewImageForObjects<Self>({ plat::Ref<KXNode>(object) }, true, false, nullptr).get(), maxSize);
    }
    // A clear canvas of `size` with the object's preview scaled down into the canvas less
    // `inset` on each side, centred on whole points.
    template <class Self>
    static plat::Ref<plat::PlatformImage> thumbnailPreviewImageOfSizeForObjectBorderInset(
        plat::Size size, KXNode* object, plat::Size inset)
    {
        if (!object) return nullptr;
        return thumbnailOfPreviewOfSize(
            previewImageForObjects<Self>({ plat::Ref<KXNode>(object) }, true, false, nullptr).get(), size, inset);
    }
    // The objects that answer an order weight, in weight order (the card's stacking order).
    static KXNode::NodeArray objectEnumeratorForSortedObjectsInArray(const KXNode::NodeArray& objects);
    // The size of the object's preview image and, when asked, the image's offset from the
    // object's frame (x from the left, y from the top). Zero without a renderer (the offset then
    // untouched) or without geometry (the offset zero).
    template <class Self>
    static plat::Size sizeOfPreviewImageForObject(plat::Object* object, plat::Point* offsetFromObjectBounds = nullptr)
    {
        plat::Ref<Self> view = Self::create({});
        return view->sizeOfPreviewImageForObjectWithRenderer(object, offsetFromObjectBounds);
    }

    // The observer's selector.
    void visualAttributeDidChange(KXAttributeNotification* notification);

    KXUserObjectPreviewView();

protected:
    ~KXUserObjectPreviewView() override;

private:
    static plat::Ref<plat::PlatformImage> dragImageOfPreview(plat::PlatformImage* preview);
    static plat::Ref<plat::PlatformImage> thumbnailOfPreview(plat::PlatformImage* preview, plat::Size maxSize);
    static plat::Ref<plat::PlatformImage> thumbnailOfPreviewOfSize(
        plat::PlatformImage* preview, plat::Size size, plat::Size inset);
    plat::Size sizeOfPreviewImageForObjectWithRenderer(plat::Object* object, plat::Point* offset) const;

    std::vector<plat::Ref<plat::Object>> userObjects_;
    std::vector<plat::Ref<KXGenericRenderer>> renderers_;
    plat::Ref<plat::Color> backgroundColor_;
    bool opaque_ = false, scaleToFit_ = false, preserveOrigins_ = false, centered_ = false;
};
