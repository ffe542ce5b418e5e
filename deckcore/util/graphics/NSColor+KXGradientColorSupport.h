// Gradient colours among colours: a gradient colour is a colour subclass that holds a gradient
// (registered as "KXGradientColor"); the colour values that accept gradients ask here.
#pragma once

#include "platform/graphics/Color.h"

// The colour itself when it is a gradient colour (of the class registered as
// "KXGradientColor" or a subclass), otherwise null.
plat::Color* quorGradientColor(plat::Color* color);
