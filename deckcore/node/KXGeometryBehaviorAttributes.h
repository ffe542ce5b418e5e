// The behaviour attributes of card objects: what an object may do when it is edited (resize,
// scale, flip, skew, rotate, move) and the user's two preferences (keep the size's aspect ratio
// when resizing, keep the scale's aspect ratio when scaling). The preferences are stored in the
// resizing and geometry behaviour units; the capabilities come from the object's class through
// the subattribute interfaces, and are all granted when the class answers none.
//
//   KXAttribute <- KXGeometryBehaviorAttribute <- KXSizeAspectRatioMaintainingPreferenceAttribute,
//                                                 KXSizeScaleAspectRatioMaintainingPreferenceAttribute
//   KXAttributes <- KXResizingBehaviorAttributes <- KXMutableResizingBehaviorAttributes
//                                                <- KXStandalone(Mutable)ResizingBehaviorAttributes
//                                                <- KXGeometryBehaviorAttributes
//                                                   <- KXMutableGeometryBehaviorAttributes
#pragma once

#include "deckcore/node/KXAttributes.h"

class KXGeometryBehaviorAttribute : public virtual KXAttribute {
public:
    QUOR_PROTOCOL_DECL()
};
class KXSizeAspectRatioMaintainingPreferenceAttribute : public virtual KXGeometryBehaviorAttribute {
public:
    QUOR_PROTOCOL_DECL()
    virtual bool prefersToMaintainSizeAspectRatio() const = 0;
};
class KXSizeScaleAspectRatioMaintainingPreferenceAttribute : public virtual KXGeometryBehaviorAttribute {
public:
    QUOR_PROTOCOL_DECL()
    virtual bool prefersToMaintainSizeScaleAspectRatio() const = 0;
};

class KXResizingBehaviorAttributes : public virtual KXAttributes,
                                     public virtual KXSizeAspectRatioMaintainingPreferenceAttribute {
public:
    QUOR_PROTOCOL_DECL()
    virtual bool canBreakSizeAspectRatio() const = 0;
    virtual bool canResizeHorizontally() const = 0;
    virtual bool canResizeVertically() const = 0;
};

// Answered by model classes that restrict resizing.
class KXResizingBehaviorSubattributes : public virtual KXAttributes {
public:
    QUOR_PROTOCOL_DECL()
    virtual bool canBreakSizeAspectRatio() const = 0;
    virtual bool canResizeHorizontally() const = 0;
    virtual bool canResizeVertically() const = 0;
};

class KXMutableResizingBehaviorAttributes : public virtual KXResizingBehaviorAttributes {
public:
    QUOR_PROTOCOL_DECL()
    virtual void setPrefersToMaintainSizeAspectRatio(bool prefers) = 0;
};
class KXStandaloneResizingBehaviorAttributes : public virtual KXResizingBehaviorAttributes {
public:
    QUOR_PROTOCOL_DECL()
};
class KXStandaloneMutableResizingBehaviorAttributes : public virtual KXStandaloneResizingBehaviorAttributes,
                                                      public virtual KXMutableResizingBehaviorAttributes {
public:
    QUOR_PROTOCOL_DECL()
};

// The ten capabilities beyond resizing, shared by the attribute group and the subattributes.
#define KX_GEOMETRY_BEHAVIOR_CAPABILITIES                                                                              \
    virtual bool prefersResizingToScaling() const = 0;                                                                 \
    virtual bool canBreakSizeScaleAspectRatio() const = 0;                                                             \
    virtual bool canScaleHorizontally() const = 0;                                                                     \
    virtual bool canScaleVertically() const = 0;                                                                       \
    virtual bool canFlipHorizontally() const = 0;                                                                      \
    virtual bool canFlipVertically() const = 0;                                                                        \
    virtual bool canSkew() const = 0;                                                                                  \
    virtual bool canRotate() const = 0;                                                                                \
    virtual bool canMoveHorizontally() const = 0;                                                                      \
    virtual bool canMoveVertically() const = 0;

class KXGeometryBehaviorAttributes : public virtual KXResizingBehaviorAttributes,
                                     public virtual KXSizeScaleAspectRatioMaintainingPreferenceAttribute {
public:
    QUOR_PROTOCOL_DECL()
    KX_GEOMETRY_BEHAVIOR_CAPABILITIES
};

// Answered by model classes to restrict or change the geometry behaviour.
class KXGeometryBehaviorSubattributes : public virtual KXAttributes {
public:
    QUOR_PROTOCOL_DECL()
    KX_GEOMETRY_BEHAVIOR_CAPABILITIES
};

#undef KX_GEOMETRY_BEHAVIOR_CAPABILITIES

class KXMutableGeometryBehaviorAttributes : public virtual KXGeometryBehaviorAttributes,
                                            public virtual KXMutableResizingBehaviorAttributes {
public:
    QUOR_PROTOCOL_DECL()
    virtual void setPrefersToMaintainSizeScaleAspectRatio(bool prefers) = 0;
};
