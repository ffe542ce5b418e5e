// The editable bitmap of a card's background, as the painting tools and the card's own
// background operations see it. The card answers it itself until the image kinds bring the
// editable-image node unit (which will answer it for the card under the same name).
//
// An edit brackets a change of the image:
//
//   auto* editable = plat::query<KXEditableImageAttributes>(card);
//   plat::Object* image = editable->queryImageWithRequiredProtocols({ &BTCocoaMutableImage::protocol() });
//   editable->beginEditImageInRect(image, rect);   // the state before is kept for undo
//   ... draw into the image ...
//   editable->endEditImage();                      // the image becomes the background
#pragma once

#include "deckcore/node/KXAttribute.h"
#include "platform/runtime/Geometry.h"

#include <initializer_list>

class KXImageAttribute : public virtual KXAttribute {
public:
    QUOR_PROTOCOL_DECL()
};

class KXEditableImageAttributes : public virtual KXAttribute {
public:
    QUOR_PROTOCOL_DECL()
    // An image or a media UID is present.
    virtual bool hasImage() = 0;
    // The current image when it adopts every interface listed, else a bitmap made from it that
    // does; null when none can be made.
    virtual plat::Object* queryImageWithRequiredProtocols(std::initializer_list<const plat::Protocol*> required) = 0;
    // Opens a change of `image` (the current image or one made from it) in `rect`, image
    // coordinates; edits do not nest.
    virtual void beginEditImageInRect(plat::Object* image, const plat::Rect& rect) = 0;
    // The same over the whole image.
    virtual void beginEditImage(plat::Object* image) = 0;
    // The edited image becomes the current one (one undoable step when the owner has an undo
    // manager); did-change of KXImageAttribute is announced.
    virtual void endEditImage() = 0;
    // Where the image lies on its owner: at the origin, the owner's size.
    virtual plat::Rect imageRect() = 0;
};
