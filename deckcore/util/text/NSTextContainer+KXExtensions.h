// Resizing a text container in one dimension, and the padding a new container has, which text
// measuring takes off the width it is given.
#pragma once

#include "platform/text/TextContainer.h"

// Sets the container's width, keeping its height, unless the present width is about `width`
// (within 0.0005 of the larger magnitude, magnitudes below 1 counting as 1).
void quorResizeToContainerWidth(plat::TextContainer& container, double width);
// The same for the height, keeping the width.
void quorResizeToContainerHeight(plat::TextContainer& container, double height);
// The line-fragment padding of a newly made container, found once.
double quorDefaultLineFragmentPadding();
