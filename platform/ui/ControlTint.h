// The colour of the user's control tint: what the theme paints selected items in, and what
// pictures in the player are tinted with while pressed. GTK themes name it
// "theme_selected_bg_color"; it is looked up anew on every call, so a theme change shows at once.
#pragma once

#include "platform/graphics/Color.h"

namespace plat {

// The theme's selected-background colour, opaque as the theme gives it. Without a running
// toolkit, or a theme that does not name the colour, the default theme's blue (#3584e4).
Ref<Color> currentControlTintColor();

} // namespace plat
