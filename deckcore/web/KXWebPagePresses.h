// How the in-place items of web content (web elements, video-service objects) hand the card's
// presses to the live page placed over the card: the event's point in the page, the press on the
// run loop's next pass (outside the canvas's tracking), its release a hundredth of a second
// after the release, each with the event's button and click count.
//
// Main thread only.
#pragma once

#include "platform/runtime/Geometry.h"

namespace plat {
class Event;
class View;
class WebView;
} // namespace plat

// The point of `event` in a page placed at `frame` of `hostView`, counted from the page's top
// left corner downwards. False without a host view or an event.
bool KXWebPagePointOfEvent(plat::View* hostView, const plat::Rect& frame, plat::Event* event, plat::Point& point);

void KXSendMouseDownToWebPage(plat::WebView* page, plat::Point point, plat::Event* event);
void KXSendMouseUpToWebPage(plat::WebView* page, plat::Point point, plat::Event* event);
