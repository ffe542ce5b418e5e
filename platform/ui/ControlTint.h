// The colour of the user's control tint: what the theme paints selected items in, and what
// pictures in the player are tinted with while pressed. GTK themes name it
// "theme_selected_bg_color"; it is looked up anew on every call, so a theme change shows at once.
//
// Button faces are tinted by a control tint number, as the platform's controls know them:
// `ControlTintBlue` (1), the default, and `ControlTintGraphite` (6). Linux has no user setting for
// it: the tint is always 1 unless a test sets another (setControlTintForTesting, usually through
// the scoped helper tests/support/ControlTintOverride.h), and
// each number maps to a colour of the theme (colorForControlTint). Every change of the current
// tint posts ControlTintDidChangeNotification, as the user's setting does where one exists.
#pragma once

#include "platform/graphics/Color.h"

namespace plat {

// The theme's selected-background colour, opaque as the theme gives it. Without a running
// toolkit, or a theme that does not name the colour, the default theme's blue (#3584e4).
Ref<Color> currentControlTintColor();

using ControlTint = unsigned;
inline constexpr ControlTint ControlTintDefault = 0;
inline constexpr ControlTint ControlTintBlue = 1;
inline constexpr ControlTint ControlTintGraphite = 6;
inline constexpr ControlTint ControlTintClear = 7;

// Posted (object: the application, null before there is one) after the current tint changed.
inline constexpr const char* ControlTintDidChangeNotification = "NSControlTintDidChangeNotification";

// The tint the button faces use: 1 (blue), or what a test set. Main thread only.
ControlTint currentControlTint();
// Sets the tint that currentControlTint answers; 0 goes back to the default (1). Answers the
// setting it replaced (0 when none). For tests only, which restore it (the scoped helper does).
// Posts ControlTintDidChangeNotification when the tint currentControlTint answers changed.
ControlTint setControlTintForTesting(ControlTint tint);

// The colour of a tint, read from the theme on every call (no cache): 1 (and 0) the theme's
// "theme_selected_bg_color", 6 its "theme_unfocused_selected_bg_color", from a style context on
// the default screen. Without a running toolkit, or a theme that does not name the colour, the
// default theme's values (#3584e4 for 1, #919191 for 6). Any other number answers as 1. Opaque.
Ref<Color> colorForControlTint(ControlTint tint);

} // namespace plat
