// KXBackgroundViewRenderer: holds one graphics value (a colour, a picture or the desktop-cover
// picture) and draws it behind a presentation. It is a background-attributes container, so the
// background code that serves cards and objects sets, queries and draws its graphics
// ("Change Filling", kinds 1 and 2 of the graphics attribute), and it is stored as a property
// list under "backgroundGraphics".
//
// The renderer owns its graphics (their owner while it holds them) and answers no undo manager:
// changes of a renderer's graphics register no undo. A visual change of the graphics marks the
// background view (not retained) for redisplay. Attribute observers register with the shared
// attribute centre with the renderer as the observed object.
//
// Main thread only.
#pragma once

#include "deckcore/model/KXBackgroundAttributesContainer.h"
#include "deckcore/node/KXForwardingAttributeObserving.h"
#include "deckcore/util/coding/EXKeyValueCoding.h"
#include "deckcore/util/graphics/KXGraphics.h"
#include "deckcore/util/objects/KXObject.h"

namespace plat {
class View;
}

class KXBackgroundViewRenderer : public KXObject,
                                 public EXKeyValueCoding,
                                 public KXForwardingAttributeObserving,
                                 public virtual KXBackgroundAttributesContainer {
    QUOR_OBJECT(KXBackgroundViewRenderer, KXObject)
public:
    KXBackgroundViewRenderer() = default;
    // A renderer for `view` (not retained; null for none).
    explicit KXBackgroundViewRenderer(plat::View* view);

    plat::View* backgroundView() const;
    void setBackgroundView(plat::View* view);
    // Set by the background window controller; not retained.
    plat::Object* delegate() const { return delegate_.get(); }
    void setDelegate(plat::Object* delegate) { delegate_ = delegate; }

    // MARK: Background attributes
    KXGraphics* backgroundGraphics() const override { return backgroundGraphics_.get(); }
    // The view's bounds; the zero rectangle without a view.
    plat::Rect backgroundBounds() const override;
    KXAttributeObserving* attributeObservingController() override { return this; }

    // MARK: Container primitives
    // Nothing for the graphics held now; else the old graphics lose their owner, the new ones
    // are owned by the renderer, and the thumbnail is dropped.
    void KXBackgroundAttributesContainerPrimitives_setBackgroundGraphics(KXGraphics* graphics) override;
    plat::PlatformImage* backgroundThumbnail() const override { return backgroundThumbnail_.get(); }
    void setBackgroundThumbnail(plat::PlatformImage* thumbnail) override { backgroundThumbnail_ = thumbnail; }
    // To the shared attribute centre, with the renderer as object.
    void notifyChangeOfAttributeWithUserInfo(
        uint32_t change, const plat::Protocol* attribute, const plat::Value& userInfo) override;
    void setQuorBackgroundGraphicsCopyObject(KXGraphics* graphics, bool copyObject) override
    {
        setBackgroundGraphicsCopyObject(graphics, copyObject);
    }
    plat::UndoManager* undoManager() override { return nullptr; }

    // MARK: Graphics delegate
    // The background view is marked for redisplay.
    void quorVisualAttributesChanged(KXGraphics* graphics) override;
    plat::UndoManager* undoManagerForGraphics(KXGraphics*) override { return nullptr; }

    // MARK: Storing
    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext*) const override
    {
        return { "backgroundGraphics" };
    }
    const plat::Class* extraClassWithFixedStoringKeys() const override { return &classObject(); }

protected:
    ~KXBackgroundViewRenderer() override;
    plat::Object* attributeObservedObject() override { return this; }

private:
    plat::Ref<plat::PlatformImage> backgroundThumbnail_;
    plat::Ref<KXGraphics> backgroundGraphics_;
    plat::WeakRef<plat::View> backgroundView_;
    plat::WeakRef<plat::Object> delegate_;
};
