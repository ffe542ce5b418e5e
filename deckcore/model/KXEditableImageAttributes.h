// The editable bitmap of a node (a card's painted background), as the painting tools and the
// card's own background operations see it. A node answers these interfaces through its
// editable-image unit (KXEditableImageNodeUnit, the card's role "Editable Background").
//
// An edit brackets a change of the image:
//
//   auto* editable = plat::query<KXEditableImageAttributes>(card);
//   plat::Object* image = editable->queryImageWithRequiredProtocols({ &BTCocoaMutableImage::protocol() });
//   editable->beginEditImageInRect(image, rect);   // what `rect` held is kept for undo
//   ... draw into the image ...
//   editable->endEditImage();                      // the image is the node's picture
//
// A brush stroke made of many such edits is bracketed by `beginEditImageContinuously` and
// `endEditImageContinuously`, so that it undoes as one step.
#pragma once

#include "deckcore/node/KXAttributes.h"
#include "platform/runtime/Geometry.h"

#include <initializer_list>

class KXNewMedia;

// The user-info key of an editable image's change notifications: the changed rectangle, in
// picture coordinates (a rectangle value), so that renderers redraw only that part.
inline constexpr const char* KXChangedImageRectKey = "KXChangedImageRect";

class KXImageAttribute : public virtual KXAttribute {
public:
    QUOR_PROTOCOL_DECL()
};

// Where the picture lies on its node (a visual attribute: the image layers redraw on it).
class KXImageRectAttribute : public virtual KXVisualAttribute {
public:
    QUOR_PROTOCOL_DECL()
};

// What a node that holds an editable image tells about where the image lies on it.
class KXImageRectSubattributes {
public:
    QUOR_PROTOCOL_DECL()
    virtual ~KXImageRectSubattributes() = default;
    virtual plat::Rect imageRect() = 0;
};

class KXEditableImageAttributes : public virtual KXAttributes,
                                  public virtual KXImageAttribute,
                                  public virtual KXImageRectAttribute {
public:
    QUOR_PROTOCOL_DECL()
    // An image or a media UID is present.
    virtual bool hasImage() = 0;
    // The current image when it adopts every interface listed, else a new image made from it
    // that does (hand it to `beginEditImageInRect`, which makes it the picture); null when none
    // can be made.
    virtual plat::Object* queryImageWithRequiredProtocols(std::initializer_list<const plat::Protocol*> required) = 0;
    virtual void beginEditImageContinuously() = 0;
    virtual void endEditImageContinuously() = 0;
    // The same as `beginEditImageInRect` over the whole image.
    virtual void beginEditImage(plat::Object* image) = 0;
    // Opens a change of `image` (the current image, edited in place, or one that replaces it) in
    // `rect`, image coordinates; edits do not nest.
    virtual void beginEditImageInRect(plat::Object* image, const plat::Rect& rect) = 0;
    // Announces did-change of KXImageAttribute with the changed rectangle.
    virtual void endEditImage() = 0;
    // Where the image lies on its owner.
    virtual plat::Rect imageRect() = 0;
};

// The picture of an editable image as a media item (how it is stored).
class KXEditableImageMediaAttributes : public virtual KXAttributes {
public:
    QUOR_PROTOCOL_DECL()
    // Made from the picture on demand; null for no picture, a placeholder or during an edit.
    virtual KXNewMedia* editableImageMedia() = 0;
    // Replaces the media; the picture is read from it on next use. No undo, no announcement.
    virtual void setEditableImageMedia(KXNewMedia* media) = 0;
};
