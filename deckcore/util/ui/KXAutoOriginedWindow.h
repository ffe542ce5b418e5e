// Windows and panels whose frame, when it is read back from the user's preferences, is kept on
// the main screen: a frame saved on a monitor that is gone, or partly off the screen, comes back
// 20 points inside the screen's edge, with its size. Frames set otherwise are never moved.
// Main thread only.
#pragma once

#include "platform/ui/Window.h"

class KXAutoOriginedWindow : public plat::Window {
    QUOR_OBJECT(KXAutoOriginedWindow, plat::Window)
public:
    // Null when the toolkit is not running.
    static plat::Ref<KXAutoOriginedWindow> create(plat::Rect contentRect, uint64_t styleMask);

    // The frame moved onto the main screen's frame (unchanged without a screen).
    static plat::Rect onscreenFrameUsingFrame(plat::Rect frame);
    // The same against a given screen frame.
    static plat::Rect onscreenFrameUsingFrameInScreenFrame(plat::Rect frame, plat::Rect screenFrame);
    static constexpr double ScreenMargin = 20;

    bool setFrameFromString(const std::string& string) override;
    bool setFrameUsingName(const std::string& name) override;
    void setFrame(plat::Rect frame, bool display) override;
    bool isReadingFrameFromPreferences() const { return readingFrameFromPreferences_; }

    KXAutoOriginedWindow() = default;

protected:
    ~KXAutoOriginedWindow() override = default;

private:
    bool readingFrameFromPreferences_ = false;
};

// A panel (a utility window: excluded from the Windows menu) with the same frame rule.
class KXAutoOriginedPanel : public plat::Window {
    QUOR_OBJECT(KXAutoOriginedPanel, plat::Window)
public:
    static plat::Ref<KXAutoOriginedPanel> create(plat::Rect contentRect, uint64_t styleMask);

    bool setFrameFromString(const std::string& string) override;
    bool setFrameUsingName(const std::string& name) override;
    void setFrame(plat::Rect frame, bool display) override;
    bool isExcludedFromWindowsMenu() const override { return true; }
    bool isReadingFrameFromPreferences() const { return readingFrameFromPreferences_; }

    KXAutoOriginedPanel() = default;

protected:
    ~KXAutoOriginedPanel() override = default;

private:
    bool readingFrameFromPreferences_ = false;
};
