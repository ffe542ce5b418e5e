// The attribute interfaces of picture objects that the image, border and clip layers read.
// Stand-ins until the image object kind comes: they declare what the layers ask of an object,
// and test objects (later the image object's node units) implement them under the same names.
//
//   KXImageAttribute, KXImageRectAttribute (model) <- KXImageAttributes (image, imageRect,
//                                                     isImageComposite)
//   KXVisualAttribute         <- KXBorderAttribute, KXBorderlessAttribute
//   KXAttributes              <- KXBorderAttributes, KXImageCacheAttributes,
//                                KXMutableClipPathsAttributes
#pragma once

#include "deckcore/model/KXEditableImageAttributes.h"
#include "deckcore/node/KXAttributes.h"
#include "platform/graphics/BezierPath.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/PlatformImage.h"

#include <vector>

class KXImageAttributes : public virtual KXAttributes,
                          public virtual KXImageAttribute,
                          public virtual KXImageRectAttribute {
public:
    QUOR_PROTOCOL_DECL()
    // Null without a picture.
    virtual plat::PlatformImage* image() = 0;
    virtual plat::Rect imageRect() = 0;
    // Whether the picture has transparent parts that must be composited over what lies under it.
    virtual bool isImageComposite() = 0;
};

// The width and colour of the border.
class KXBorderAttribute : public virtual KXVisualAttribute {
public:
    QUOR_PROTOCOL_DECL()
};

class KXBorderlessAttribute : public virtual KXVisualAttribute {
public:
    QUOR_PROTOCOL_DECL()
};

class KXBorderAttributes : public virtual KXAttributes,
                           public virtual KXBorderAttribute,
                           public virtual KXBorderlessAttribute {
public:
    QUOR_PROTOCOL_DECL()
    virtual bool isBorderless() = 0;
    virtual double borderWidth() = 0;
    // Null: no colour set (the border is not drawn).
    virtual plat::Color* borderColor() = 0;
};

// Whether the object keeps a cached picture with border and transparent colour applied (its
// border is then part of the picture).
class KXImageCacheAttributes : public virtual KXAttributes {
public:
    QUOR_PROTOCOL_DECL()
    virtual bool isEnabledCacheImage() = 0;
};

// The clip paths of a picture, in a space relative to the object (the unit square is the
// object's rectangle).
class KXMutableClipPathsAttributes : public virtual KXAttributes {
public:
    QUOR_PROTOCOL_DECL()
    // From the relative space to the object's coordinates.
    virtual plat::AffineTransform relativeToObjectAffineTransform() = 0;
    virtual std::vector<plat::Ref<plat::BezierPath>> clipPaths() = 0;
};
