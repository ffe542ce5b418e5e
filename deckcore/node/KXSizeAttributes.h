// The size attributes of cards and card objects, served by the size unit (KXSizeNodeUnit).
//
//   KXGeometryAttribute <- KXSizeAttribute <- KXWidthAttribute, KXHeightAttribute
//   KXAttributes <- KXSizeAttributes (width, height, size, defaultSize)
//                   <- KXMutableSizeAttributes (setSize)
//                   <- KXStandaloneSizeAttributes <- KXStandaloneMutableSizeAttributes
//
// The standalone groups name the size that the size unit itself serves, as distinct from larger
// groups (the geometry attributes) that adopt the size attributes too: a larger group's
// implementation asks the node for the standalone interface so that it never finds itself.
// Sizes are stored as 32-bit floats in card coordinates; they travel as plat::Size.
#pragma once

#include "deckcore/node/KXAttributes.h"
#include "platform/runtime/Geometry.h"

class KXSizeAttribute : public virtual KXGeometryAttribute {
public:
    QUOR_PROTOCOL_DECL()
};

class KXWidthAttribute : public virtual KXSizeAttribute {
public:
    QUOR_PROTOCOL_DECL()
    virtual double width() const = 0;
};

class KXHeightAttribute : public virtual KXSizeAttribute {
public:
    QUOR_PROTOCOL_DECL()
    virtual double height() const = 0;
};

class KXSizeAttributes : public virtual KXAttributes,
                         public virtual KXWidthAttribute,
                         public virtual KXHeightAttribute {
public:
    QUOR_PROTOCOL_DECL()
    virtual plat::Size defaultSize() const = 0;
    virtual plat::Size size() const = 0;
};

class KXMutableSizeAttributes : public virtual KXSizeAttributes {
public:
    QUOR_PROTOCOL_DECL()
    virtual void setSize(plat::Size size) = 0;
};

class KXStandaloneSizeAttributes : public virtual KXSizeAttributes {
public:
    QUOR_PROTOCOL_DECL()
};

class KXStandaloneMutableSizeAttributes : public virtual KXStandaloneSizeAttributes,
                                          public virtual KXMutableSizeAttributes {
public:
    QUOR_PROTOCOL_DECL()
};

// Adopted by every unit that stores a size.
class KXSizeNodeStorage {
public:
    QUOR_PROTOCOL_DECL()
    virtual ~KXSizeNodeStorage() = default;
    virtual plat::Size size() const = 0;
    virtual void setSize(plat::Size size) = 0;
};

// Answered by model objects that have a natural size.
class KXDefaultSizeSubattributes : public virtual KXAttributes {
public:
    QUOR_PROTOCOL_DECL()
    virtual plat::Size defaultSize() const = 0;
};

// Answered by hosts whose sizes are whole numbers (cards).
class KXSizeAdditionalAttributes {
public:
    QUOR_PROTOCOL_DECL()
    virtual ~KXSizeAdditionalAttributes() = default;
    virtual bool isIntegralSize() const = 0;
};

// Each dimension rounded to the nearest whole number, halves away from zero.
plat::Size KXIntegralSize(plat::Size size);
