// Drawing the editing grid of a stack over a card.
#pragma once

#include "platform/runtime/Geometry.h"

class KXGridSettings;
class KXView;

// Draws the grid of `settings` over the card rectangle `rect` (card points) in the current
// graphics context, in the settings' colour with one-pixel lines: lines (mark style 3) on pixel
// centres, dots (1) of 2 x 2 or crosses (2) of 9 x 9 pixels at the crossings, cut to `rect`.
// `view` is the view being drawn (its view space is the context's), or null to draw card points
// as they are. Nothing is drawn for other mark styles, for a spacing that is not usable
// (KXIsUsableGridSpacing) or finer than a device pixel, or for more than 100000 lines in one
// direction.
void KXRenderGrid(KXGridSettings* settings, const KXView* view, plat::Rect rect);
