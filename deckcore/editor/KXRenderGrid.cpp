/*
 * Draws a grid's dots, crosses or lines over a rectangle in the current graphics context. The
 * rectangle and grid positions are in user space, but marks are converted to view space and
 * aligned there to whole or half units, with the context's transform adjusted so that view
 * coordinates can be drawn directly. Before changing the context, the function gives up on
 * unusable settings, spacing too fine to see and too many marks.
 */
#include "deckcore/editor/KXRenderGrid.h"

#include "deckcore/model/KXGridSettings.h"
#include "deckcore/render/KXView.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/GraphicsContext.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// The limit handed to the grid for columns and for rows separately; dots and crosses are also
// limited by their product below.
constexpr size_t kMostLines = 100000;
constexpr double kCrossArm = 4;

// An end beyond an edge (with the 0.0005 tolerance) is brought back to the edge.
double clampToEdges(double value, double low, double high)
{
    const double tolerance = 0.0005;
    if (value < low - tolerance) return low;
    if (value > high + tolerance) return high;
    return value;
}

} // namespace

void KXRenderGrid(KXGridSettings* settings, const KXView* view, plat::Rect rect)
{
    plat::GraphicsContext* context = plat::currentGraphicsContext();
    if (!settings || !context) return;
    // Makes width and height non-negative, so the origin is the low corner that the ranges below
    // start from.
    rect = plat::rectStandardize(rect);
    if (!std::isfinite(rect.origin.x) || !std::isfinite(rect.origin.y) || !std::isfinite(rect.size.width)
        || !std::isfinite(rect.size.height))
        return;
    const int32_t style = settings->markStyle();
    if (style < KXGridSettings::MarkStyleDots || style > KXGridSettings::MarkStyleLines) return;
    const plat::Size spacing = settings->layoutGrid()->gridSpacing();
    if (!KXIsUsableGridSpacing(spacing)) return;

    auto toView
        = [view](plat::Point point) { return view ? view->convertPointFromUserSpaceToViewSpace(point) : point; };
    const plat::AffineTransform viewToUser
        = view ? view->viewSpaceToUserSpaceCGAffineTransform() : plat::transformIdentity();
    // One spacing in device pixels, along each direction: finer than a pixel draws nothing.
    const plat::AffineTransform viewToDevice = plat::transformConcat(viewToUser, context->getCTM());
    auto deviceLength = [&](plat::Point a, plat::Point b) {
        // Transforms the step as a size, so translation drops out and only scale and rotation
        // count. A spacing of 10 at a total scale of 0.05 measures 0.5 pixel, and nothing is
        // drawn.
        const plat::Size step
            = plat::sizeApplyTransform({ toView(b).x - toView(a).x, toView(b).y - toView(a).y }, viewToDevice);
        return std::hypot(step.width, step.height);
    };
    const plat::Point origin = rect.origin;
    // Written as a negated comparison so that a NaN length also returns.
    if (!(deviceLength(origin, { origin.x + spacing.width, origin.y }) >= 1)
        || !(deviceLength(origin, { origin.x, origin.y + spacing.height }) >= 1))
        return;

    const std::vector<double> columns
        = settings->columnsBetween(rect.origin.x, rect.origin.x + rect.size.width, kMostLines);
    const std::vector<double> rows = settings->rowsBetween(rect.origin.y, rect.origin.y + rect.size.height, kMostLines);
    if (columns.empty() && rows.empty()) return;
    // Dots and crosses cost one mark per crossing, so the product counts: 2000 columns by 1000
    // rows make 2,000,000, above the limit of 1,000,000. It is taken in double to avoid integer
    // overflow.
    if (style != KXGridSettings::MarkStyleLines
        && double(columns.size()) * double(rows.size()) > double(kMostLines) * 10)
        return;

    context->saveGState();
    // From here on path coordinates are view units: this transform takes them back to user space,
    // and the existing one takes them to the device. The surrounding save and restore confine it
    // to this function.
    if (view) context->concatCTM(viewToUser);
    context->setStrokeColorWithColor(settings->gridColor());
    context->setLineWidth(1);
    context->beginPath();
    const double minX = rect.origin.x, maxX = rect.origin.x + rect.size.width;
    const double minY = rect.origin.y, maxY = rect.origin.y + rect.size.height;
    if (style == KXGridSettings::MarkStyleLines) {
        for (double x : columns) {
            const plat::Point from = toView({ x, minY }), to = toView({ x, maxY });
            // The half unit centres the one-unit stroke between whole view coordinates: x at 12.3
            // becomes 12.5 and covers 12 to 13. The ends of the line aren't rounded.
            const double line = std::floor(from.x) + 0.5;
            context->moveToPoint({ line, from.y });
            context->addLineToPoint({ line, to.y });
        }
        for (double y : rows) {
            const plat::Point from = toView({ minX, y }), to = toView({ maxX, y });
            const double line = std::floor(from.y) + 0.5;
            context->moveToPoint({ from.x, line });
            context->addLineToPoint({ to.x, line });
        }
    } else {
        const plat::Point low = toView({ minX, minY }), high = toView({ maxX, maxY });
        // The conversion to view space may flip an axis, so the corners are sorted again before
        // they serve as limits.
        const double left = std::min(low.x, high.x), right = std::max(low.x, high.x);
        const double bottom = std::min(low.y, high.y), top = std::max(low.y, high.y);
        for (double x : columns) {
            for (double y : rows) {
                const plat::Point at = toView({ x, y });
                const double j = std::floor(at.x), q = std::floor(at.y);
                if (style == KXGridSettings::MarkStyleDots) {
                    // A circle of diameter 2 around the rounded-down point; at 12.3 the box runs
                    // from 11 to 13. It is outlined by the final stroke, not filled.
                    context->addEllipseInRect({ j - 1, q - 1, 2, 2 });
                    continue;
                }
                // Arms reach 4 view units each way but stop at the rectangle's edges: with left at
                // 10 and j at 12, the start moves from 8 to 10 while the far end stays at 16.
                context->moveToPoint({ clampToEdges(j - kCrossArm, left, right), q });
                context->addLineToPoint({ clampToEdges(j + kCrossArm, left, right), q });
                context->moveToPoint({ j, clampToEdges(q - kCrossArm, bottom, top) });
                context->addLineToPoint({ j, clampToEdges(q + kCrossArm, bottom, top) });
            }
        }
    }
    // All marks were gathered in one path, so a single stroke draws the whole grid.
    context->strokePath();
    context->restoreGState();
}
