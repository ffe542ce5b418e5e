// The transparent colour of an object's picture: one colour made to disappear, whether the effect
// is on, and how far a pixel may differ from the colour (in hue, chroma and lightness) and still
// disappear. Served by the transparent colour unit (KXTransparentColorNodeUnit) of image, movie,
// cel movie and animated-picture objects; their renderers remove the colour with the functions of
// KXBitmapColorRemoval.h.
//
//   KXVisualAttribute <- KXTransparentColorEnabledAttribute, KXTransparentColorAttribute,
//                        KXTransparentColorHueToleranceAttribute,
//                        KXTransparentColorChromaToleranceAttribute,
//                        KXTransparentColorLightnessToleranceAttribute
//   KXAttribute       <- KXTransparentColorCachedImageAttribute
//   KXAttributes      <- KXTransparentColorAttributes (the six getters and the five setters)
//
// Tolerances are fractions from 0 to 1 (the bitmap functions scale them by 255).
#pragma once

#include "deckcore/node/KXAttributes.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Image.h"

namespace plat {
class PlatformImage;
}

class KXTransparentColorEnabledAttribute : public virtual KXVisualAttribute {
public:
    QUOR_PROTOCOL_DECL()
    virtual bool isTransparentColorEnabled() const = 0;
};

class KXTransparentColorAttribute : public virtual KXVisualAttribute {
public:
    QUOR_PROTOCOL_DECL()
    // Null when there is none.
    virtual plat::Color* transparentColor() const = 0;
};

class KXTransparentColorHueToleranceAttribute : public virtual KXVisualAttribute {
public:
    QUOR_PROTOCOL_DECL()
    virtual double hueTolerance() const = 0;
};

class KXTransparentColorChromaToleranceAttribute : public virtual KXVisualAttribute {
public:
    QUOR_PROTOCOL_DECL()
    virtual double chromaTolerance() const = 0;
};

class KXTransparentColorLightnessToleranceAttribute : public virtual KXVisualAttribute {
public:
    QUOR_PROTOCOL_DECL()
    virtual double lightnessTolerance() const = 0;
};

// The picture with the colour already removed, for objects that keep one (made on first request,
// hence not const); null when there is none.
class KXTransparentColorCachedImageAttribute : public virtual KXAttribute {
public:
    QUOR_PROTOCOL_DECL()
    virtual plat::PlatformImage* cachedImage() = 0;
};

class KXTransparentColorAttributes : public virtual KXAttributes,
                                     public virtual KXTransparentColorEnabledAttribute,
                                     public virtual KXTransparentColorAttribute,
                                     public virtual KXTransparentColorHueToleranceAttribute,
                                     public virtual KXTransparentColorChromaToleranceAttribute,
                                     public virtual KXTransparentColorLightnessToleranceAttribute,
                                     public virtual KXTransparentColorCachedImageAttribute {
public:
    QUOR_PROTOCOL_DECL()
    virtual void setTransparentColorEnabled(bool enabled) = 0;
    virtual void setTransparentColor(plat::Color* color) = 0;
    virtual void setHueTolerance(double tolerance) = 0;
    virtual void setChromaTolerance(double tolerance) = 0;
    virtual void setLightnessTolerance(double tolerance) = 0;
};
