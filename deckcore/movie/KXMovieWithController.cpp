#include "deckcore/movie/KXMovieWithController.h"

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
