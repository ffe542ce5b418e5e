// The key equivalents of the application's menus, as views that take keys themselves need them:
// a view that runs its own key handling first (the interactive card views) must still leave a
// key to the menus when a menu item has it. The application shell fills the list once, when it
// builds its menus; menus changed later are not seen unless it fills the list again.
//
//   plat::MenuShortcutSource::addShortcut("n", plat::EventModifier::Command);
//   if (plat::MenuShortcutSource::isShortcut(event->characters(), event->modifierFlags())) ...
//
// Only the modifiers a key equivalent is told by are kept and compared (kComparedModifiers: Shift,
// Option, Command, numeric pad, Help, function); Control and Caps Lock are not. An accelerator
// that holds Control without Command is left out: the toolkit's own accelerator handling takes it
// before any view sees the key, and with Control masked away it would match the plain key.
//
// Process-wide; main thread only. Tests that fill it clear it again (removeAllShortcuts).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace plat {

struct MenuShortcut {
    // The key equivalent's characters, as key events carry them (Shift applied, Control and
    // Option not).
    std::string key;
    // Masked with MenuShortcutSource::kComparedModifiers.
    uint64_t modifiers = 0;

    bool operator==(const MenuShortcut&) const = default;
};

class MenuShortcutSource {
public:
    static constexpr uint64_t kComparedModifiers = 0xFA0000;

    // Adds the key equivalent of one menu item. Answers false, adding nothing, for an empty key
    // or a Control accelerator without Command; a shortcut already listed is not added twice.
    static bool addShortcut(const std::string& key, uint64_t modifiers);
    static void removeAllShortcuts();
    static std::vector<MenuShortcut> shortcuts();

    // Whether a key with these characters and modifier flags is a menu item's key equivalent.
    static bool isShortcut(const std::string& characters, uint64_t modifierFlags);
};

} // namespace plat
