/*
 * Converts between a movie's picture area and its frame, which adds the controller bar at the
 * bottom; the two conversions undo each other.
 */
#include "deckcore/movie/KXControllerCell.h"

QUOR_DEFINE_CLASS(KXControllerCell, "KXControllerCell")

KXControllerCell::~KXControllerCell() { delegate_ = nullptr; }

void KXControllerCell::handleMouseDownInRectOfView(plat::Event*, plat::Rect, plat::View*) { }

plat::Rect KXControllerCell::movieFrameForMovieAreaIsFlipped(plat::Rect area, bool isFlipped) const
{
    const double bar = controllerHeight();
    plat::Rect frame = area;
    frame.size.height += bar;
    // With a bar of 16, an unflipped area at y 100 and 200 high gives a frame at y 84 and 216
    // high.
    if (!isFlipped) frame.origin.y -= bar;
    return frame;
}

plat::Rect KXControllerCell::movieAreaForMovieFrameIsFlipped(plat::Rect frame, bool isFlipped) const
{
    const double bar = controllerHeight();
    plat::Rect area = frame;
    area.size.height -= bar;
    if (!isFlipped) area.origin.y += bar;
    return area;
}

plat::Rect KXControllerCell::controllerAreaForMovieFrameIsFlipped(plat::Rect frame, bool isFlipped) const
{
    const double bar = controllerHeight();
    // For a frame at y 84 and 216 high with a bar of 16, the bar starts at 284 when flipped and at
    // 84 when not.
    const double y = isFlipped ? frame.origin.y + frame.size.height - bar : frame.origin.y;
    return plat::Rect(frame.origin.x, y, frame.size.width, bar);
}
