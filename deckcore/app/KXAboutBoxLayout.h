// Where the about window's parts lie, in points with the origin at the content's bottom left:
// shared by the window's controller, which builds it, and the tests that find its parts on the
// screen. Constants only, so that a test may include it without linking the core.
#pragma once

namespace aboutbox {

inline constexpr double kWindowWidth = 380, kWindowHeight = 320;

// The buttons that choose a pane, left to right across the top: one for each pane that has
// something to show (none when only the first pane has).
inline constexpr double kButtonLeft = 20, kButtonStep = 115, kButtonWidth = 110, kButtonHeight = 28;
inline constexpr double kButtonBottom = kWindowHeight - 40;

// The panes fill the content below the buttons; the authors' and credits' text in theirs.
inline constexpr double kPaneHeight = kWindowHeight - 50;
inline constexpr double kTextLeft = 20, kTextBottom = 10, kTextWidth = kWindowWidth - 40,
                        kTextHeight = kPaneHeight - 80;

} // namespace aboutbox
