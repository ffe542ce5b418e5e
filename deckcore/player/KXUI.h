// KXUI: the process-wide store of the settings that depend on the current UI mode (which panels
// and toolbars show, full screen, no title bar, whether the desktop is covered behind the
// presentation) and of the graphics that cover the desktop. Everything lives in one dictionary of
// the user defaults, "KXUISettings":
//
//   "currentMode"      number: the current mode (mode 1 is never stored)
//   "modeSettings"     dictionary: mode number as text ("%d") -> dictionary of settings
//   "coverDesktopData" dictionary: the stored form of the cover graphics (one for all modes)
//
// The settings are read once, on first use, and written back whole at each change; changes that
// others make to the defaults afterwards are not seen. The current mode is set by an authoring
// program; nothing in this system changes it. Mode 1 answers true for every setting.
//
// Notifications (object: the shared KXUI). A mode change and a setting change share one name,
// so an observer of either hears both; a setting change carries the mode whose setting changed
// (KXUIModeModeIDKey) and the setting's key (KXUIModeModeSettingsKeyKey).
//
// Stored values are read tolerantly: a "KXUISettings", "modeSettings" or mode entry that is not a
// dictionary counts as absent; "currentMode" counts only as an integer in the 32-bit range (0
// otherwise); the cover graphics are made only for a class name that names a KXGraphics class.
//
// Main thread only, except making the shared instance.
#pragma once

#include "platform/runtime/Class.h"
#include "platform/runtime/Value.h"

#include <cstdint>
#include <string>

class KXGraphics;

inline constexpr const char* KXUIUserDefaultsEntryKey = "KXUISettings";
inline constexpr const char* KXUICurrentModeKey = "currentMode";
inline constexpr const char* KXUIModeSettingsKey = "modeSettings";
inline constexpr const char* KXUIModeCoverDesktopBackgroundKey = "coverDesktopData";

inline constexpr const char* KXUIModeIsCardIndexShown = "isCardIndexShown";
inline constexpr const char* KXUIModeIsToolbarShown = "isToolbarShown";
inline constexpr const char* KXUIModeIsBottomToolbarShown = "isBottomToolbarShown";
inline constexpr const char* KXUIModeIsCoverDesktopEnabled = "isCoverDesktopEnabled";
inline constexpr const char* KXUIModeIsFullScreenEnabled = "isModeFullScreenEnabled";
inline constexpr const char* KXUIModeIsTitlebarDisabled = "isTitlebarDisabled";

inline constexpr const char* KXUIModeModeIDKey = "KXUIModeModeIDKey";
inline constexpr const char* KXUIModeModeSettingsKeyKey = "KXUIModeModeSettingsKeyKey";

inline constexpr const char* KXUIModeDidChangeNotification = "KXUIModeDidChangeNotification";
// The same string as the mode notification (see above).
inline constexpr const char* KXUIModeSettingsDidChangeNotification = "KXUIModeDidChangeNotification";
inline constexpr const char* KXUICoverDesktopBackgroundDidChangeNotification
    = "KXUICoverDesktopBackgroundDidChangeNotification";

class KXUI : public plat::Object {
    QUOR_OBJECT(KXUI, plat::Object)
public:
    // The one instance, made on the first call (from any thread) and kept for the process.
    static KXUI* sharedUI();

    // Reads "KXUISettings" when it has not been read yet.
    void loadSettingsIfNeeded();

    int32_t currentMode();
    // Nothing for the current mode. Otherwise the mode changes; unless it is 1 it is stored and
    // the settings written; then KXUIModeDidChangeNotification (mode 1 too).
    void setCurrentMode(int32_t mode);

    // The setting in the current mode.
    plat::Value settingsForKey(const std::string& key);
    void setSettingsForKey(const plat::Value& value, const std::string& key);
    // True for every key in mode 1; else the stored value, null when any level is missing.
    plat::Value settingsForKeyMode(const std::string& key, int32_t mode);
    // Nothing when the setting already answers an equal value; else stored, written, and
    // KXUIModeSettingsDidChangeNotification posted.
    void setSettingsForKeyMode(const plat::Value& value, const std::string& key, int32_t mode);

    // A new graphics value made from "coverDesktopData" at each call, or null.
    plat::Ref<KXGraphics> backgroundGraphics();
    // The graphics' stored form under "coverDesktopData", written, and
    // KXUICoverDesktopBackgroundDidChangeNotification; nothing for graphics without one.
    void setBackgroundGraphics(KXGraphics* graphics);
    // KXUI holds no background attributes of its own.
    plat::Value backgroundAttributes() const { return {}; }

    // "KXUISettings" -> "currentMode" -> "modeSettings" -> mode -> "isCardIndexShown" of a
    // defaults dictionary (the registered defaults); NO when any level is missing.
    static bool isCardIndexOpenedInApplicationDefaults(const plat::Dictionary& defaults);

    // The settings as loaded (empty before the first load).
    const plat::Dictionary& settings() const { return settings_; }

    // Tests: forget the loaded settings and the mode, so the next use reads the defaults again.
    void resetForTesting();

private:
    KXUI() = default;
    ~KXUI() override = default;

    void writeSettings();

    plat::Dictionary settings_;
    bool loaded_ = false;
    int32_t currentMode_ = 0;
};
