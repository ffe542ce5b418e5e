#pragma once

// Posted (no object, by the application) before and after a modal window loop; the main window
// takes its Command-H away during one.
inline constexpr const char* KXWillRunModalWindowNotification = "KXWillRunModalWindowNotification";
inline constexpr const char* KXDidEndModalWindowNotification = "KXDidEndModalWindowNotification";
