// The page-setup dialog: paper, orientation and margins of print settings, through the toolkit's
// page-setup dialog.
//
// Settings are the print settings' dictionary keys ("NSPaperName", "NSPaperSizeWidth",
// "NSPaperSizeHeight" in points, "NSOrientation" 0 portrait or 1 landscape, "NSLeftMargin",
// "NSRightMargin", "NSTopMargin", "NSBottomMargin"); other keys pass through unchanged. OK puts
// the user's paper, orientation and margins into the settings; Cancel leaves them as they were.
//
// A sheet is transient for its window and modal to it; the completion hears OK (1) or Cancel (0)
// from the run loop. One run at a time. Without a display there is no dialog: Cancel on the next
// turn.
//
// Main thread only.
#pragma once

#include "platform/runtime/Class.h"
#include "platform/runtime/Value.h"

#include <functional>
#include <memory>

namespace plat {

class Window;

class PageLayout : public Object {
    QUOR_OBJECT(PageLayout, Object)
public:
    enum : int { CancelButton = 0, OKButton = 1 };

    static Ref<PageLayout> pageLayout();
    PageLayout();

    void setPrintSettings(const Dictionary& settings) { settings_ = settings; }
    const Dictionary& printSettings() const { return settings_; }

    void beginSheetModalForWindow(Window* window, std::function<void(int)> completion);
    bool isRunning() const { return run_ != nullptr; }

protected:
    ~PageLayout() override;

private:
    struct Run;
    friend struct PageLayoutToolkit;
    void finish(int response);

    Dictionary settings_;
    std::unique_ptr<Run> run_;
};

} // namespace plat
