#pragma once

// Posted when continuous spell checking of text views is turned on or off; the text views and
// the main window's menu follow it.
inline constexpr const char* KXTextViewContinuousSpellCheckingNotification
    = "KXTextViewContinuousSpellCheckingNotification";
