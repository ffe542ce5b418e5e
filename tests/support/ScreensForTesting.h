// For the scope of the object, Screen::screens() answers screens of the given frames (the first
// is the main screen); the display's monitors again afterwards. `set` changes the list meanwhile
// (an empty list: every screen gone). Each change posts the screen-parameters notice. Main thread.
//
//   ScreensForTesting screens({ plat::Rect(0, 0, 800, 600), plat::Rect(800, 0, 1600, 1200) });
#pragma once

#include "platform/ui/Screen.h"

#include <vector>

class ScreensForTesting {
public:
    explicit ScreensForTesting(std::vector<plat::Rect> frames) { set(std::move(frames)); }
    ~ScreensForTesting() { plat::Screen::setScreensForTesting(std::nullopt); }
    ScreensForTesting(const ScreensForTesting&) = delete;
    ScreensForTesting& operator=(const ScreensForTesting&) = delete;

    void set(std::vector<plat::Rect> frames) { plat::Screen::setScreensForTesting(std::move(frames)); }
};
