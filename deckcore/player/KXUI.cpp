/*
 * Answers UI settings from one in-memory dictionary that is loaded once from the user defaults. A
 * setter compares or converts first, then changes that copy, writes it back whole and posts its
 * notification last, so an observer that reads back gets the new value. Settings sit two levels
 * down, under the mode number as text and then the key. Mode 1 bypasses the lookup, and switching
 * to it writes nothing.
 */
#include "deckcore/player/KXUI.h"

#include "deckcore/util/coding/EXKeyValueCoding.h"
#include "deckcore/util/graphics/KXGraphics.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"

#include <limits>

QUOR_DEFINE_CLASS(KXUI, "KXUI")

namespace {

// The dictionary under `key`, or null when the entry is missing or of another kind.
const plat::Dictionary* dictionaryEntry(const plat::Dictionary& dictionary, std::string_view key)
{
    const plat::Value* value = dictionary.find(key);
    // The pointer leads into the dictionary passed in, so it holds only while that dictionary
    // lives and is not changed.
    return value && value->isDictionary() ? &value->asDictionary() : nullptr;
}

// A stored mode: an integer within 32 bits; anything else (text, reals, larger numbers) is 0.
int32_t storedMode(const plat::Dictionary& settings)
{
    const plat::Value* value = settings.find(KXUICurrentModeKey);
    if (!value || !value->isInteger() || value->isUnsignedBig()) return 0;
    const int64_t mode = value->asInt();
    // Checked before narrowing: 4294967298 (2 to the 32nd, plus 2) would otherwise turn into mode
    // 2.
    if (mode < std::numeric_limits<int32_t>::min() || mode > std::numeric_limits<int32_t>::max()) return 0;
    return int32_t(mode);
}

std::string modeKey(int32_t mode) { return std::to_string(mode); }

} // namespace

KXUI* KXUI::sharedUI()
{
    // Made once whatever the thread (a function's static), and kept as long as the process.
    static KXUI* shared = plat::adopt(new KXUI()).leak();
    return shared;
}

void KXUI::loadSettingsIfNeeded()
{
    if (loaded_) return;
    // Set even when the entry is missing or of another kind, so an empty result also counts as
    // loaded and later calls don't read the defaults again.
    loaded_ = true;
    const plat::Value stored = plat::UserDefaults::standardUserDefaults()->objectForKey(KXUIUserDefaultsEntryKey);
    settings_ = stored.isDictionary() ? stored.asDictionary() : plat::Dictionary();
    currentMode_ = storedMode(settings_);
}

void KXUI::resetForTesting()
{
    // Clears only the memory copy; what the user defaults hold stays and is read at the next use.
    settings_ = {};
    loaded_ = false;
    currentMode_ = 0;
}

void KXUI::writeSettings()
{
    plat::UserDefaults::standardUserDefaults()->setObjectForKey(plat::Value(settings_), KXUIUserDefaultsEntryKey);
}

int32_t KXUI::currentMode()
{
    loadSettingsIfNeeded();
    return currentMode_;
}

void KXUI::setCurrentMode(int32_t mode)
{
    loadSettingsIfNeeded();
    if (mode == currentMode_) return;
    currentMode_ = mode;
    // Mode 1 answers true for everything and is never the mode a later launch starts in.
    if (mode != 1) {
        // Going from mode 2 to mode 1 leaves "currentMode" at 2 in the dictionary, so a later
        // write for another setting still stores 2.
        settings_.set(KXUICurrentModeKey, plat::Value(int64_t(mode)));
        writeSettings();
    }
    plat::NotificationCenter::defaultCenter().postNotificationName(KXUIModeDidChangeNotification, this);
}

plat::Value KXUI::settingsForKey(const std::string& key) { return settingsForKeyMode(key, currentMode()); }

void KXUI::setSettingsForKey(const plat::Value& value, const std::string& key)
{
    setSettingsForKeyMode(value, key, currentMode());
}

plat::Value KXUI::settingsForKeyMode(const std::string& key, int32_t mode)
{
    loadSettingsIfNeeded();
    // Answered before the lookup, so entries stored under "1" have no say.
    if (mode == 1) return plat::Value(true);
    const plat::Dictionary* modes = dictionaryEntry(settings_, KXUIModeSettingsKey);
    const plat::Dictionary* entries = modes ? dictionaryEntry(*modes, modeKey(mode)) : nullptr;
    const plat::Value* value = entries ? entries->find(key) : nullptr;
    return value ? *value : plat::Value();
}

void KXUI::setSettingsForKeyMode(const plat::Value& value, const std::string& key, int32_t mode)
{
    // This call also loads the settings, which the lines below rely on.
    if (settingsForKeyMode(key, mode) == value) return;
    const plat::Dictionary* storedModes = dictionaryEntry(settings_, KXUIModeSettingsKey);
    // The nested levels are copied, changed and put back from the inside out. Setting
    // "isToolbarShown" in mode 2 copies "modeSettings", copies its entry "2", sets the key there,
    // then stores "2" and "modeSettings" again, so other modes and keys survive. A level that is
    // missing or not a dictionary starts empty.
    plat::Dictionary modes = storedModes ? *storedModes : plat::Dictionary();
    const plat::Dictionary* storedEntries = dictionaryEntry(modes, modeKey(mode));
    // Must come before modes.set below, since storedEntries points into modes.
    plat::Dictionary entries = storedEntries ? *storedEntries : plat::Dictionary();
    entries.set(key, value);
    modes.set(modeKey(mode), plat::Value(std::move(entries)));
    settings_.set(KXUIModeSettingsKey, plat::Value(std::move(modes)));
    writeSettings();
    // The notice names the mode whose setting changed (every caller changes the current one).
    plat::Dictionary info;
    info.set(KXUIModeModeIDKey, plat::Value(int64_t(mode)));
    info.set(KXUIModeModeSettingsKeyKey, plat::Value(key));
    plat::NotificationCenter::defaultCenter().postNotificationName(
        KXUIModeSettingsDidChangeNotification, this, plat::Value(std::move(info)));
}

plat::Ref<KXGraphics> KXUI::backgroundGraphics()
{
    loadSettingsIfNeeded();
    const plat::Dictionary* stored = dictionaryEntry(settings_, KXUIModeCoverDesktopBackgroundKey);
    if (!stored) return nullptr;
    // Only graphics are made from the stored form: the class is checked before anything is made.
    const plat::Value* name = stored->find(EXClassNameKey);
    if (!name || !name->isString()) return nullptr;
    const plat::Class* cls = plat::Class::named(name->asString());
    if (!cls || !cls->isSubclassOf(KXGraphics::classObject())) return nullptr;
    // The cast gives null when what was made is not a KXGraphics, so callers must be ready for
    // null even with a stored entry.
    return plat::objectCast<KXGraphics>(objectWithExtraDictionary(KXGraphics::classObject(), plat::Value(*stored)));
}

void KXUI::setBackgroundGraphics(KXGraphics* graphics)
{
    loadSettingsIfNeeded();
    // Null does not clear the stored graphics; it leaves them in place.
    if (!graphics) return;
    plat::Value stored = extraDictionaryRepresentation(graphics);
    if (!stored.isDictionary()) return;
    settings_.set(KXUIModeCoverDesktopBackgroundKey, std::move(stored));
    writeSettings();
    plat::NotificationCenter::defaultCenter().postNotificationName(
        KXUICoverDesktopBackgroundDidChangeNotification, this);
}

// Works on the dictionary passed in alone and neither loads nor changes the shared instance's
// settings.
bool KXUI::isCardIndexOpenedInApplicationDefaults(const plat::Dictionary& defaults)
{
    const plat::Dictionary* settings = dictionaryEntry(defaults, KXUIUserDefaultsEntryKey);
    if (!settings) return false;
    const plat::Dictionary* modes = dictionaryEntry(*settings, KXUIModeSettingsKey);
    // The mode comes from the same dictionary, not from currentMode(). Without a usable
    // "currentMode" it is 0, so the entry "0" is looked up.
    const plat::Dictionary* entries = modes ? dictionaryEntry(*modes, modeKey(storedMode(*settings))) : nullptr;
    const plat::Value* shown = entries ? entries->find(KXUIModeIsCardIndexShown) : nullptr;
    if (!shown) return false;
    // A stored text such as "YES" is not a number and counts as not shown.
    return shown->isNumber() && shown->asBool();
}
