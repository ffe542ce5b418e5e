#include "deckcore/movie/KXMovieWithController.h"

#include "platform/graphics/CurrentContext.h"
#include "platform/ui/View.h"

#include <algorithm>
#include <cmath>

QUOR_DEFINE_CLASS(KXMovieWithController, "KXMovieWithController")

namespace {
// The bar's three buttons are square pictures as high as the bar.
constexpr float kButtonWidth = KXMovieWithController::kControllerHeight;

float minControllerWidth()
{
    const float width = std::trunc(3 * kButtonWidth + 2 * KXMovieWithController::kControllerHeight);
    return width - std::fmod(width, 2.0f);
}
} // namespace

plat::Size KXMovieWithController::minControllerSize()
{
    if (minControllerSize_.width == 0 && minControllerSize_.height == 0)
        minControllerSize_ = { minControllerWidth(), kControllerHeight };
    return minControllerSize_;
}

namespace {

// The bar's strip next to the movie's frame: below it, which is above in a flipped view.
plat::Rect controllerRectForMovieFrame(plat::Rect movieFrame, bool isFlipped)
{
    const float height = KXMovieWithController::kControllerHeight;
    const double y = isFlipped ? movieFrame.origin.y + movieFrame.size.height : movieFrame.origin.y - height;
    return plat::Rect(movieFrame.origin.x, y, movieFrame.size.width, height);
}

} // namespace

int KXMovieWithController::hitTestPointInViewInMovieFrame(plat::Point point, plat::View* view, plat::Rect movieFrame)
{
    if (plat::rectContainsPoint(movieFrame, point)) return HitMovie;
    const bool flipped = view && view->isFlipped();
    if (controllerVisible_ && plat::rectContainsPoint(controllerRectForMovieFrame(movieFrame, flipped), point))
        return HitController;
    return HitNothing;
}

plat::Rect KXMovieWithController::movieFrameForMovieAreaIsFlipped(plat::Rect area, bool isFlipped)
{
    if (!controllerVisible_) return area;
    const double bar = std::min<double>(kControllerHeight, std::max<double>(area.size.height, 0));
    plat::Rect frame = area;
    frame.size.height -= bar;
    if (!isFlipped) frame.origin.y += bar;
    return frame;
}

bool KXMovieWithController::handleMouseDownInControllerInViewInMovieFrame(plat::Event*, plat::View*, plat::Rect)
{
    if (!controllerVisible_) return false;
    ++controllerPresses_;
    return true;
}

void KXMovieWithController::drawController(plat::Rect rect)
{
    plat::GraphicsContext* context = plat::currentGraphicsContext();
    if (!context || !(rect.size.width > 0) || !(rect.size.height > 0)) return;
    context->saveGState();
    context->setRGBFillColor(0.86, 0.86, 0.86, 1);
    context->fillRect(rect);
    // The play button: a dark triangle in a square as high as the bar.
    const double side = std::min(rect.size.height, rect.size.width);
    const double inset = side / 4;
    const plat::Point origin = rect.origin;
    context->setRGBFillColor(0.2, 0.2, 0.2, 1);
    context->beginPath();
    context->moveToPoint({ origin.x + inset, origin.y + inset });
    context->addLineToPoint({ origin.x + side - inset, origin.y + side / 2 });
    context->addLineToPoint({ origin.x + inset, origin.y + side - inset });
    context->closePath();
    context->fillPath();
    context->restoreGState();
}
