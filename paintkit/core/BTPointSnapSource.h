// Snap requests a tool hands to its host's layout-guiding context (BTLayoutGuidingContext.h):
// a point that should land on a guide, a grid or a device pixel centre, with the bounds and the
// line it must stay within. The context decides what it snaps to; these only carry the question.
//
// A point-to-point source adds the transform from the snapped point to the point the tool really
// guides (a corner of a selection follows the pointer at a fixed offset, say), so that the
// context can measure the distance where the user sees it.
//
// Bounds are doubles; ±infinity leaves a coordinate free. A line of CGELineUndefined means none.
#pragma once

#include "basekit/graphics/CGEPathUtilities.h"
#include "platform/runtime/Class.h"
#include "platform/runtime/Geometry.h"
#include "platform/runtime/Value.h"

// Option key of point sources: a boolean, the point is to become the centre of a device pixel.
inline constexpr const char* BTPointSnapSourceOptionSnapAsDevicePixelCenter
    = "BTPointSnapSourceOptionSnapAsDevicePixelCenter";

// The interfaces the sources adopt (marker descriptors: the C++ classes carry the operations).
const plat::Protocol& BTPointSnapSourceProtocol();
const plat::Protocol& BTPointToPointReflectingProtocol();

class BTPointSnapSource : public plat::Object {
    QUOR_OBJECT(BTPointSnapSource, plat::Object)
public:
    BTPointSnapSource() = default;
    // `options` is null or a dictionary; anything else makes no source.
    static plat::Ref<BTPointSnapSource> create(plat::Point point, double minXBound, double maxXBound, double minYBound,
        double maxYBound, CGELine trajectoryLine, const plat::Value& options);

    plat::Point point() const { return point_; }
    double minXBound() const { return minXBound_; }
    double maxXBound() const { return maxXBound_; }
    double minYBound() const { return minYBound_; }
    double maxYBound() const { return maxYBound_; }
    CGELine trajectoryLine() const { return trajectoryLine_; }
    const plat::Value& options() const { return options_; }

    std::string description() const override;

protected:
    [[nodiscard]] bool initWithPoint(plat::Point point, double minXBound, double maxXBound, double minYBound,
        double maxYBound, CGELine trajectoryLine, const plat::Value& options);
    // The members inside the braces of the description.
    virtual std::string describeMembers() const;

private:
    plat::Point point_;
    double minXBound_ = 0, maxXBound_ = 0, minYBound_ = 0, maxYBound_ = 0;
    CGELine trajectoryLine_ = CGELineUndefined;
    plat::Value options_;
};

class BTPointToPointSnapSource : public BTPointSnapSource {
    QUOR_OBJECT(BTPointToPointSnapSource, BTPointSnapSource)
public:
    BTPointToPointSnapSource() = default;
    static plat::Ref<BTPointToPointSnapSource> source(plat::Point point, double minXBound, double maxXBound,
        double minYBound, double maxYBound, CGELine trajectoryLine, const plat::Value& options,
        const plat::AffineTransform& reflectingTransform = {});

    const plat::AffineTransform& reflectingTransform() const { return reflectingTransform_; }
    plat::Point reflectedPointForPoint(plat::Point point) const;

protected:
    std::string describeMembers() const override;

private:
    plat::AffineTransform reflectingTransform_;
};

// (a·x + c·y + tx, b·x + d·y + ty): shared by the snapping code.
inline plat::Point BTApplyTransform(const plat::AffineTransform& t, plat::Point p)
{
    return { t.a * p.x + t.c * p.y + t.tx, t.b * p.x + t.d * p.y + t.ty };
}
