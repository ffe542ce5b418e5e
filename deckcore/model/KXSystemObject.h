// The base of card objects that show a platform view: the view is made from a template on first
// request and kept by a view manager, which also hands out live duplicates that the player embeds
// and keeps them in step with the model. A system object is resized, never scaled.
//
// This form answers what the text-view object and the renderer ask of the base: the live view,
// the placeholder view (none here), duplicates, and the geometry answers. The system-control
// kinds (buttons, box, image well, text field) keep their own objects until they move onto it.
#pragma once

#include "deckcore/model/KXConcreteCardObject.h"
#include "deckcore/node/KXAttributes.h"
#include "deckcore/node/KXGeometryBehaviorAttributes.h"

// The view that draws the object; announced when anything shown in it changes.
class KXSystemViewAttribute : public virtual KXVisualAttribute {
public:
    QUOR_PROTOCOL_DECL()
    // The live view (made on first request; null when none can be made).
    virtual plat::Object* quorSystemView() = 0;
    // A view to draw instead of the live one, or null.
    virtual plat::Object* placeholderSystemView() = 0;
};

// What the renderer requires of a system object.
class KXSystemObjectAttributes : public virtual KXAttributes, public virtual KXSystemViewAttribute {
public:
    QUOR_PROTOCOL_DECL()
};

class KXSystemObject : public KXConcreteCardObject,
                       public virtual KXSystemObjectAttributes,
                       public virtual KXGeometryBehaviorSubattributes {
    QUOR_OBJECT(KXSystemObject, KXConcreteCardObject)
public:
    KXSystemObject() = default;

    plat::Dictionary defaultUnitClassNames() const override;

    // MARK: Views
    // The node data's manager's view (system-object data), else null.
    plat::Object* quorSystemView() override;
    plat::Object* placeholderSystemView() override { return nullptr; }
    // A new duplicate of the live view, kept in step with it until it is handed back (null when
    // none can be made).
    virtual plat::Ref<plat::Object> addDuplicateQuorSystemView();
    virtual void removeDuplicateQuorSystemView(plat::Object* duplicate);
    // The hook in which kinds link their attributes to KXSystemViewAttribute.
    virtual void didCreateSystemView() { }

    // MARK: Geometry behaviour (resized, never scaled)
    bool prefersResizingToScaling() const override { return true; }
    bool canBreakSizeScaleAspectRatio() const override { return false; }
    bool canScaleHorizontally() const override { return false; }
    bool canScaleVertically() const override { return false; }
    bool canFlipHorizontally() const override { return true; }
    bool canFlipVertically() const override { return true; }
    bool canSkew() const override { return false; }
    bool canRotate() const override { return true; }
    bool canMoveHorizontally() const override { return true; }
    bool canMoveVertically() const override { return true; }

protected:
    ~KXSystemObject() override = default;
};
