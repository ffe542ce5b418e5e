// Stand-ins for the vector layer's path and line endings, with the least the vector objects
// need: an owner (the data, not retained) through which they find their object, whether the path
// is a closed shape, the stroke colour (the line width is the path's own), and a stored form of
// their own ("isQuorShape", the path under "path" and, when there is one, "strokeColor"; an
// ending its "endingStyle"). The vector layer replaces these files under the same names.
#pragma once

#include "deckcore/util/coding/EXKeyValueCoding.h"
#include "platform/graphics/BezierPath.h"
#include "platform/graphics/Color.h"

class KXNode;
class KXVectorGraphics;
class KXVectorGraphicsLineEnding;

class KXVectorGraphicsOwner {
public:
    virtual ~KXVectorGraphicsOwner() = default;
    virtual KXNode* quorObjectForVectorGraphics(KXVectorGraphics* graphics) = 0;
};

class KXVectorGraphicsLineEndingOwner {
public:
    virtual ~KXVectorGraphicsLineEndingOwner() = default;
    virtual KXNode* quorObjectForLineEnding(KXVectorGraphicsLineEnding* ending) = 0;
};

class KXVectorGraphics : public plat::Object, public EXKeyValueCoding {
    QUOR_OBJECT(KXVectorGraphics, plat::Object)
public:
    KXVectorGraphics() = default;

    KXVectorGraphicsOwner* owner() const { return owner_; }
    void setOwner(KXVectorGraphicsOwner* owner) { owner_ = owner; }
    KXNode* ownerObject() { return owner_ ? owner_->quorObjectForVectorGraphics(this) : nullptr; }

    bool isQuorShape() const { return shape_; }
    void setIsQuorShape(bool flag) { shape_ = flag; }
    plat::BezierPath* path() const { return path_.get(); }
    void setPath(plat::BezierPath* path) { path_ = path; }
    // Null: no stroke.
    plat::Color* strokeColor() const { return strokeColor_.get(); }
    void setStrokeColor(plat::Color* color) { strokeColor_ = color; }

    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext*) const override
    {
        if (!strokeColor_) return { "isQuorShape", "path" };
        return { "isQuorShape", "path", "strokeColor" };
    }
    // Every key a stored path may hold: a path being read has no stroke colour yet.
    std::vector<std::string> keysForExtraLoadingWithCodingContext(const EXCodingContext*) const override
    {
        return { "isQuorShape", "path", "strokeColor" };
    }

protected:
    ~KXVectorGraphics() override = default;

private:
    KXVectorGraphicsOwner* owner_ = nullptr;
    bool shape_ = false;
    plat::Ref<plat::BezierPath> path_;
    plat::Ref<plat::Color> strokeColor_;
};

class KXVectorGraphicsLineEnding : public plat::Object, public EXKeyValueCoding {
    QUOR_OBJECT(KXVectorGraphicsLineEnding, plat::Object)
public:
    KXVectorGraphicsLineEnding() = default;

    KXVectorGraphicsLineEndingOwner* owner() const { return owner_; }
    void setOwner(KXVectorGraphicsLineEndingOwner* owner) { owner_ = owner; }
    KXNode* ownerObject() { return owner_ ? owner_->quorObjectForLineEnding(this) : nullptr; }

    int64_t endingStyle() const { return style_; }
    void setEndingStyle(int64_t style) { style_ = style; }

    // The ending's outline with its tip at `point`, reaching back along `angle` (radians, the
    // direction into the line), scaled by `additionalScale` and mirrored across that direction
    // when `inverse`; null for style 0 (no ending). The stand-in knows two arrows 6 × 6 points at
    // scale 1: style 1 outlined, any other style filled.
    plat::Ref<plat::BezierPath> pathAtPointAngleAdditionalScaleIsInverse(
        plat::Point point, double angle, double additionalScale, bool inverse) const;
    bool isFilled() const { return style_ != 0 && style_ != 1; }

    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext*) const override
    {
        return { "endingStyle" };
    }

protected:
    ~KXVectorGraphicsLineEnding() override = default;

private:
    KXVectorGraphicsLineEndingOwner* owner_ = nullptr;
    int64_t style_ = 0;
};
