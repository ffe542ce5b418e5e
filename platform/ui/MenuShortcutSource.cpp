/*
 * Keeps one process-wide list of key equivalents behind four static calls that each check for the
 * main thread, so the list has no lock. Modifiers are masked the same way when stored and when
 * looked up, so flags outside the mask cannot spoil a match.
 */
#include "platform/ui/MenuShortcutSource.h"

#include "platform/foundation/Thread.h"
#include "platform/ui/Event.h"

#include <algorithm>

namespace plat {

namespace {

std::vector<MenuShortcut>& list()
{
    static std::vector<MenuShortcut> shortcuts;
    return shortcuts;
}

} // namespace

bool MenuShortcutSource::addShortcut(const std::string& key, uint64_t modifiers)
{
    QUOR_ASSERT_MAIN_THREAD("MenuShortcutSource::addShortcut");
    if (key.empty()) return false;
    // Control together with Command passes, and is then stored without its Control bit.
    if ((modifiers & EventModifier::Control) && !(modifiers & EventModifier::Command)) return false;
    MenuShortcut shortcut { key, modifiers & kComparedModifiers };
    auto& shortcuts = list();
    // Adding "n" with the same modifiers twice leaves one entry, and both calls answer true.
    if (std::find(shortcuts.begin(), shortcuts.end(), shortcut) == shortcuts.end()) shortcuts.push_back(shortcut);
    return true;
}

void MenuShortcutSource::removeAllShortcuts()
{
    QUOR_ASSERT_MAIN_THREAD("MenuShortcutSource::removeAllShortcuts");
    list().clear();
}

std::vector<MenuShortcut> MenuShortcutSource::shortcuts()
{
    QUOR_ASSERT_MAIN_THREAD("MenuShortcutSource::shortcuts");
    return list();
}

bool MenuShortcutSource::isShortcut(const std::string& characters, uint64_t modifierFlags)
{
    QUOR_ASSERT_MAIN_THREAD("MenuShortcutSource::isShortcut");
    if (characters.empty()) return false;
    const uint64_t modifiers = modifierFlags & kComparedModifiers;
    const auto& shortcuts = list();
    // Keys compare exactly: "N" does not match a listed "n".
    return std::any_of(shortcuts.begin(), shortcuts.end(),
        [&](const MenuShortcut& s) { return s.key == characters && s.modifiers == modifiers; });
}

} // namespace plat
