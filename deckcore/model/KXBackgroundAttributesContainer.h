// The behaviour that every holder of background graphics shares: changing the graphics as one
// undoable step ("Change Filling"), making graphics of the kind a caller asks for, drawing, and a
// cached thumbnail. The holder keeps its graphics and thumbnail itself and lends the container a
// few primitives (KXBackgroundAttributesContainerPrimitives); the container keeps no state.
//
// A holder derives from KXBackgroundAttributesContainer and implements the primitives. A node
// forwards the two that it already has under the same names:
//
//   class KXCard : public KXNode, public KXBackgroundAttributesContainer {
//       void notifyChangeOfAttributeWithUserInfo(uint32_t change, const plat::Protocol* attribute,
//           const plat::Value& userInfo) override
//       { KXNode::notifyChangeOfAttributeWithUserInfo(change, attribute, userInfo); }
//       plat::UndoManager* undoManager() override { return KXNode::undoManager(); }
//       void setQuorBackgroundGraphicsCopyObject(KXGraphics* g, bool copy) override
//       { setBackgroundGraphicsCopyObject(g, copy); }
//       ...
//   };
//
// and adopts KXMutableBackgroundAttributes and KXGraphicsDelegate in its class record, so that
// the interface query finds them. The holder must be a plat::Object: undo registrations name
// it as their target.
//
// Callers that reach a holder by name (a plat::Object they cannot type) go through
// KXBackgroundAttributesContainerOf, which refuses other objects with the platform's
// unrecognized-selector error, as every operation of the container does for a receiver without
// the primitives.
//
// Main thread only.
#pragma once

#include "deckcore/model/KXBackgroundAttributes.h"
#include "deckcore/util/graphics/KXGraphicsDelegate.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/PlatformImage.h"
#include "platform/runtime/Value.h"

namespace plat {
class UndoManager;
}

class KXBackgroundAttributesContainerPrimitives : public virtual KXMutableBackgroundAttributes {
public:
    QUOR_PROTOCOL_DECL()

    // Stores new graphics without undo or notification. The holder owns them and tells the old
    // and the new graphics that they leave or enter its document, where it has one.
    virtual void KXBackgroundAttributesContainerPrimitives_setBackgroundGraphics(KXGraphics* graphics) = 0;
    // The cached thumbnail, or null.
    virtual plat::PlatformImage* backgroundThumbnail() const = 0;
    virtual void setBackgroundThumbnail(plat::PlatformImage* thumbnail) = 0;
    // The attribute notification of the node model (1 will change, 2 did change).
    virtual void notifyChangeOfAttributeWithUserInfo(
        uint32_t change, const plat::Protocol* attribute, const plat::Value& userInfo)
        = 0;
    // The holder's public setter; the holders of this system forward it to
    // setBackgroundGraphicsCopyObject. Undo calls it.
    virtual void setQuorBackgroundGraphicsCopyObject(KXGraphics* graphics, bool copyObject) = 0;
    // Draws the background's part inside `roi` of the whole `bounds`.
    virtual void quorDrawBackgroundInROIOfBounds(
        plat::GraphicsContext& context, const plat::Rect& roi, const plat::Rect& bounds)
        = 0;
    // The undo manager of the holder's document, or null.
    virtual plat::UndoManager* undoManager() = 0;
};

class KXBackgroundAttributesContainer : public virtual KXBackgroundAttributesContainerPrimitives,
                                        public virtual KXGraphicsDelegate {
public:
    // The undoable change. Graphics equal to the current ones (by their own equality) change
    // nothing. Otherwise the inverse is registered ("Change Filling"), will-change and
    // did-change of the graphics attribute frame the change, and with `copyObject` a copy owned
    // by the holder is installed (the caller's graphics stay as they are); without it the
    // graphics are installed as given and keep their owner. Without an undo manager the change
    // is made and announced all the same.
    void setBackgroundGraphicsCopyObject(KXGraphics* graphics, bool copyObject);
    void setBackgroundGraphics(KXGraphics* graphics) override { setBackgroundGraphicsCopyObject(graphics, false); }
    KXGraphics* currentBackground() const { return backgroundGraphics(); }
    void setCurrentBackground(KXGraphics* graphics) { setBackgroundGraphics(graphics); }

    // The current graphics when they answer the interface; else new graphics of the kind it
    // names, owned by the holder and installed as an undoable change: a colour for the colour
    // interface, a desktop-cover picture for its interface, a plain picture for the image
    // interfaces (in that order, so the desktop-cover interface, which adopts the image ones,
    // gets its own kind). Null, and no change, for any other interface.
    KXGraphics* queryBackgroundGraphicsInterface(const plat::Protocol* graphicsInterface) override;

    // The graphics fill their part of the bounds; nothing without graphics.
    void quorDrawBackgroundInROIOfBounds(
        plat::GraphicsContext& context, const plat::Rect& roi, const plat::Rect& bounds) override;

    // The cached thumbnail when its size is exactly `size`; otherwise the background drawn into a
    // new image of that size (the whole image as both region and bounds), which becomes the
    // cached one. Sizes beyond 16384 points a side, or below one point, give an image of that
    // size with nothing drawn.
    plat::Ref<plat::PlatformImage> quorBackgroundThumbnailForSize(plat::Size size);

    // KXGraphicsDelegate: the graphics look different now: did-change of the graphics
    // attribute, and the thumbnail is dropped.
    void quorVisualAttributesChanged(KXGraphics* graphics) override;
    plat::UndoManager* undoManagerForGraphics(KXGraphics* graphics) override { return undoManager(); }

protected:
    // The holder as an object (the owner of graphics it makes, the target of undo).
    plat::Object* backgroundHolderObject();
    // The body of a holder's primitives setter: `graphics` replace those in `slot`, the old ones
    // losing their owner (and leaving the document when `inDocument`), the new ones owned by the
    // holder (and entering it). False, with nothing done, for the graphics already there.
    bool storeBackgroundGraphics(plat::Ref<KXGraphics>& slot, KXGraphics* graphics, bool inDocument);
};

// The container of `object`; for an object without the primitives raises
// plat::InvalidArgumentException ("-[Class operation]: unrecognized selector sent to instance").
KXBackgroundAttributesContainer* KXBackgroundAttributesContainerOf(plat::Object* object, const char* operation);
