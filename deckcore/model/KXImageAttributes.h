// The attribute interfaces of picture objects that the image, border and clip layers read: the
// image object answers them (its clip paths through the "Border Unit", KXMutableClipPathsNodeUnit),
// test objects too.
//
//   KXImageAttribute, KXImageRectAttribute (model) <- KXImageAttributes (image, imageRect,
//                                                     isImageComposite)
//   KXVisualAttribute         <- KXBorderAttribute, KXBorderlessAttribute, KXClipPathsAttribute
//   KXAttributes              <- KXBorderAttributes, KXImageCacheAttributes,
//                                KXMutableClipPathsAttributes (+ KXClipPathsAttribute)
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

// Announced for every change of an object's clip or crop paths.
class KXClipPathsAttribute : public virtual KXVisualAttribute {
public:
    QUOR_PROTOCOL_DECL()
    // Every clip path, then every crop path, in relative coordinates.
    virtual std::vector<plat::Ref<plat::BezierPath>> clipPaths() = 0;
};

// The clip and crop paths of an object, in coordinates relative to it: the unit square of its
// frame, y growing downwards. The object is drawn (and hit) clipped to the intersection of its
// frame and every path; the border is stroked along each. The first `initialClipPathsCount` clip
// paths are the initial ones; crop paths are the outlines of crops made with a changed frame.
//
// Every change is undoable and announced as a change of KXClipPathsAttribute; a list holds no
// empty path and no two equal ones (adding such a path does nothing). Object coordinates become
// relative ones through the inverse of `relativeToObjectAffineTransform` (used uninverted when a
// side of the size is 0).
class KXMutableClipPathsAttributes : public virtual KXAttributes, public virtual KXClipPathsAttribute {
public:
    QUOR_PROTOCOL_DECL()
    // `transform` (null: none) applies to a copy of the path before it is added.
    virtual void addRelativeCropPathTransform(plat::BezierPath* path, const plat::AffineTransform* transform) = 0;
    virtual void addObjectCropPathTransform(plat::BezierPath* path, const plat::AffineTransform* transform) = 0;
    virtual void addRelativeClipPath(plat::BezierPath* path) = 0;
    virtual void addRelativeClipPathTransform(plat::BezierPath* path, const plat::AffineTransform* transform) = 0;
    virtual void addObjectClipPath(plat::BezierPath* path) = 0;
    virtual void addObjectClipPathTransform(plat::BezierPath* path, const plat::AffineTransform* transform) = 0;
    // Both lists, clip paths first (one undo step each).
    virtual void applyPathsAffineTransform(const plat::AffineTransform& transform) = 0;
    // Back to the initial clip paths (crop paths stay); nothing when there are no others.
    virtual void removeNonInitialClipPaths() = 0;
    virtual void removeAllClipPaths() = 0;
    // Every clip and crop path becomes an initial clip path.
    virtual void setAllClipPathsAsInitial() = 0;
    // (width, 0, 0, height, 0, 0) of the object's size.
    virtual plat::AffineTransform relativeToObjectAffineTransform() = 0;
};
