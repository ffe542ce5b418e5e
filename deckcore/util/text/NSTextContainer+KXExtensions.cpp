/*
 * Changes one dimension of a text container while carrying the other over from its present size,
 * and skips the setter when the change is within tolerance.
 */
#include "deckcore/util/text/NSTextContainer+KXExtensions.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Zero counts as 1, so 0 and 0.0004 compare as equal.
double magnitude(double x) { return x != 0 ? std::fabs(x) : 1; }

// At 1000 the tolerance is about 0.5, so 1000.4 counts as equal and 1001 does not.
bool aboutEqual(double a, double b) { return std::fabs(a - b) <= 0.0005 * std::max(magnitude(a), magnitude(b)); }

} // namespace

void quorResizeToContainerWidth(plat::TextContainer& container, double width)
{
    plat::Size size = container.containerSize();
    if (aboutEqual(size.width, width)) return;
    container.setContainerSize({ width, size.height });
}

void quorResizeToContainerHeight(plat::TextContainer& container, double height)
{
    plat::Size size = container.containerSize();
    if (aboutEqual(size.height, height)) return;
    container.setContainerSize({ size.width, height });
}

double quorDefaultLineFragmentPadding()
{
    static const double padding = [] {
        constexpr double largest = std::numeric_limits<float>::max();
        return plat::TextContainer::create({ largest, largest })->lineFragmentPadding();
    }();
    return padding;
}
