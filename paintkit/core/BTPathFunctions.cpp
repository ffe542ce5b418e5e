/*
 * Makes altered copies of a path: one stretched to fill a rectangle, one with its right-angled
 * corners cut. The corner cutting feeds the source elements in order to a small state machine that
 * writes one corner late, because a corner can be judged only once the segment after it is known.
 * Between calls it remembers the last point reached and how far back along the incoming segment a
 * cut would begin. A close or finishOpenSubpath then writes the parts held back.
 */
#include "paintkit/core/BTPathFunctions.h"

#include "basekit/graphics/CGEPathUtilities.h"

#include <cmath>

plat::Ref<plat::MutablePath> BTCGPathCreateMutableCopyInscribedInRect(const plat::Path* path, const plat::Rect& rect)
{
    if (!path) return nullptr;
    auto result = plat::MutablePath::create();
    plat::Rect box = path->isEmpty() ? plat::rectNull() : CGEPathGetPathBoundingBox(path);
    if (!plat::rectIsEmpty(box)) {
        double sx = rect.size.width / box.size.width, sy = rect.size.height / box.size.height;
        // Scales about the origin, then moves the box's corner onto the rectangle's. A box from x
        // = 10 to 15 fitted to a rectangle from 0 to 10 gives sx = 2 and an x offset of -20, so 10
        // goes to 0 and 15 to 10.
        plat::AffineTransform t { sx, 0, 0, sy, rect.origin.x - box.origin.x * sx, rect.origin.y - box.origin.y * sy };
        result->addPath(*path, &t);
    } else {
        result->addRect(rect);
    }
    return result;
}

namespace {

constexpr double Tolerance = 0.01;
constexpr double Cut = 0.5;

// The walk over the source path; see BTCGPathCreateMutableCopyWithSmoothedCorners.
class CornerSmoother {
public:
    explicit CornerSmoother(plat::MutablePath& out)
        : out_(out)
    {
    }

    void moveTo(plat::Point q)
    {
        finishOpenSubpath();
        start_ = q;
        current_ = q;
        hasFirst_ = false;
        cutX_ = cutY_ = 0;
    }

    void lineTo(plat::Point p)
    {
        if (std::fabs(p.x - current_.x) <= Tolerance) {
            // f points back from p along this segment, so current_.y - f lies half a unit past the
            // corner. Going right to (4, 0) and then up writes (3.5, 0) and (4, 0.5). A segment of
            // no length gets 0, which counts as no direction to cut.
            double f = p.y > current_.y ? -Cut : (p.y < current_.y ? Cut : 0);
            if (!hasFirst_)
                setFirst(p);
            else if (cutX_ == 0)
                emit(current_);
            else {
                emit(plat::Point(current_.x + cutX_, current_.y + cutY_));
                out_.addLineToPoint(plat::Point(current_.x, current_.y - f));
            }
            cutX_ = 0;
            cutY_ = f;
        } else if (std::fabs(p.y - current_.y) <= Tolerance) {
            double f = p.x > current_.x ? -Cut : (p.x < current_.x ? Cut : 0);
            if (!hasFirst_)
                setFirst(p);
            else if (cutY_ == 0)
                emit(current_);
            else {
                emit(plat::Point(current_.x + cutX_, current_.y + cutY_));
                out_.addLineToPoint(plat::Point(current_.x - f, current_.y));
            }
            cutX_ = f;
            cutY_ = 0;
        } else {
            if (!hasFirst_)
                setFirst(p);
            else
                emit(current_);
            cutX_ = cutY_ = 0;
        }
        current_ = p;
    }

    void quadTo(plat::Point c, plat::Point end)
    {
        emit(current_);
        out_.addQuadCurveToPoint(c, end);
        afterCurve(end);
    }

    void curveTo(plat::Point c1, plat::Point c2, plat::Point end)
    {
        emit(current_);
        out_.addCurveToPoint(c1, c2, end);
        afterCurve(end);
    }

    void close()
    {
        if (current_.x != start_.x || current_.y != start_.y) lineTo(start_);
        // The corner at the start is cut by going on to the first point reached.
        if (hasFirst_) lineTo(first_);
        if (open_) out_.closeSubpath();
        // A segment that follows without a move starts from the closed subpath's start.
        current_ = start_;
        hasFirst_ = false;
        cutX_ = cutY_ = 0;
        open_ = false;
    }

    // A subpath left open is finished as a following move would finish it, so its last segment
    // and the part before its first emitted point are kept.
    void finishOpenSubpath()
    {
        if (!open_) return;
        // For an open path (0, 0), (4, 0), (4, 4) the output so far begins at (3.5, 0); the piece
        // from (0, 0) to there is added as a subpath of its own.
        out_.addLineToPoint(current_);
        out_.moveToPoint(start_);
        out_.addLineToPoint(emitStart_);
        open_ = false;
    }

private:
    void afterCurve(plat::Point end)
    {
        current_ = end;
        cutX_ = cutY_ = 0;
        // The curve's emit has already started the output at start_, so closing has to return
        // there and not to a later point.
        if (!hasFirst_) setFirst(start_);
    }

    void setFirst(plat::Point p)
    {
        first_ = p;
        hasFirst_ = true;
    }

    void emit(plat::Point q)
    {
        if (open_) {
            plat::Point at = out_.currentPoint();
            // On steps one unit long the end of one cut is the start of the next, so the repeated
            // point is dropped.
            if (std::fabs(at.x - q.x) > Tolerance || std::fabs(at.y - q.y) > Tolerance) out_.addLineToPoint(q);
        } else {
            out_.moveToPoint(q);
            emitStart_ = q;
            open_ = true;
        }
    }

    plat::MutablePath& out_;
    plat::Point emitStart_, start_, current_;
    // The first point reached in the subpath, with a flag rather than as an optional: GCC 12 at
    // -O2 and above falsely reports the optional's point as maybe read uninitialised where close()
    // goes on to it.
    plat::Point first_;
    bool hasFirst_ = false;
    double cutX_ = 0, cutY_ = 0;
    bool open_ = false;
};

} // namespace

plat::Ref<plat::MutablePath> BTCGPathCreateMutableCopyWithSmoothedCorners(const plat::Path* path)
{
    if (!path) return nullptr;
    auto result = plat::MutablePath::create();
    CornerSmoother smoother(*result);
    for (const plat::PathElement& e : path->elements()) {
        switch (e.type) {
        case plat::PathElementType::MoveToPoint:
            smoother.moveTo(e.points[0]);
            break;
        case plat::PathElementType::AddLineToPoint:
            smoother.lineTo(e.points[0]);
            break;
        case plat::PathElementType::AddQuadCurveToPoint:
            smoother.quadTo(e.points[0], e.points[1]);
            break;
        case plat::PathElementType::AddCurveToPoint:
            smoother.curveTo(e.points[0], e.points[1], e.points[2]);
            break;
        case plat::PathElementType::CloseSubpath:
            smoother.close();
            break;
        }
    }
    // The last subpath has no move after it to finish it.
    smoother.finishOpenSubpath();
    return result;
}

plat::Ref<plat::Path> BTCGPathCreateCopyWithSmoothedCorners(const plat::Path* path)
{
    auto mutablePath = BTCGPathCreateMutableCopyWithSmoothedCorners(path);
    return mutablePath ? mutablePath->copy() : nullptr;
}
