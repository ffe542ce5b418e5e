// The drop shadow of an object as attributes: the switch, the offset (also seen as an angle and
// a distance), the blur radius and the opacity of the shadow's colour. Each is announced as a
// change of its own attribute, all of which are shadow attributes (and visual).
#pragma once

#include "deckcore/node/KXAttributes.h"
#include "platform/runtime/Geometry.h"

class KXShadow;

class KXShadowAttribute : public virtual KXVisualAttribute {
public:
    QUOR_PROTOCOL_DECL()
};
class KXShadowOffsetAttribute : public virtual KXShadowAttribute {
public:
    QUOR_PROTOCOL_DECL()
};
class KXShadowEnabledAttribute : public virtual KXShadowAttribute {
public:
    QUOR_PROTOCOL_DECL()
};
class KXShadowBlurRadiusAttribute : public virtual KXShadowAttribute {
public:
    QUOR_PROTOCOL_DECL()
};
class KXShadowOpacityAttribute : public virtual KXShadowAttribute {
public:
    QUOR_PROTOCOL_DECL()
};

class KXShadowAttributes : public virtual KXAttributes,
                           public virtual KXShadowOffsetAttribute,
                           public virtual KXShadowEnabledAttribute,
                           public virtual KXShadowBlurRadiusAttribute,
                           public virtual KXShadowOpacityAttribute {
public:
    QUOR_PROTOCOL_DECL()
    // Whether the holder has shadows that differ (styled text can); an object has one.
    virtual bool hasMultipleShadowStyles() = 0;
    virtual KXShadow* quorShadow() = 0;
    virtual plat::Size quorShadowOffset() = 0;
    virtual float quorHorizontalShadowOffset() = 0;
    virtual float quorVerticalShadowOffset() = 0;
    // atan2(−height, width) of the offset, in radians.
    virtual float quorShadowAngle() = 0;
    virtual float quorShadowDistance() = 0;
    virtual bool isQuorShadowEnabled() = 0;
    virtual float quorShadowBlurRadius() = 0;
    // The alpha of the shadow's colour; 0 without a colour.
    virtual float quorShadowOpacity() = 0;
};

class KXMutableShadowAttributes : public virtual KXShadowAttributes {
public:
    QUOR_PROTOCOL_DECL()
    virtual void setQuorShadowEnabled(bool enabled) = 0;
    virtual void setQuorShadowOffset(plat::Size offset) = 0;
    virtual void setQuorHorizontalShadowOffset(float width) = 0;
    virtual void setQuorVerticalShadowOffset(float height) = 0;
    virtual void setQuorShadowAngle(float angle) = 0;
    virtual void setQuorShadowDistance(float distance) = 0;
    virtual void setQuorShadowBlurRadius(float radius) = 0;
    virtual void setQuorShadowOpacity(float opacity) = 0;
};
