// The general pasteboard on the desktop's clipboard (X11's CLIPBOARD selection through GTK):
// what Pasteboard.cpp asks of it. Main thread only; without a display (or off the main thread)
// `serves` is false and the pasteboard stays inside the process.
#pragma once

#include "platform/runtime/Value.h"

#include <optional>
#include <string>
#include <vector>

namespace plat {

class Pasteboard;

struct DesktopClipboard {
    // Whether `board` is the general pasteboard, on the main thread, with an X display.
    static bool serves(const Pasteboard* board);
    // Brings `board` up to date with the desktop: offers a pending declaration (taking the
    // clipboard), and notices when another program took it or changed its contents.
    static void sync(Pasteboard& board);
    // Another program's contents: its types mapped to ours, and the data of one of them.
    static std::vector<std::string> foreignTypes();
    static std::optional<Data> foreignData(const std::string& type);
    static std::optional<std::string> foreignString();
    // Tells `board` that the desktop holds other contents now (DesktopClipboard is its friend).
    static void tookContents(Pasteboard& board);
    static void changedOnDesktop(Pasteboard& board);
    static void setLimits(size_t maxBytes, double seconds);
};

} // namespace plat
