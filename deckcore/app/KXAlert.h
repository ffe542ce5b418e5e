// The system's alert: a message, an informative text, up to three buttons, a style and an
// icon. It holds what the panel shows; a KXAlertPresenter shows it.
#pragma once

#include "deckcore/app/KXAlertPresenter.h"
#include "platform/runtime/Class.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

class KXAlert : public plat::Object {
    QUOR_OBJECT(KXAlert, plat::Object)
public:
    enum : int { FirstButtonReturn = 1000, SecondButtonReturn = 1001, ThirdButtonReturn = 1002 };
    enum Style : int {
        WarningStyle = 0,
        InformationalStyle = 1,
        CriticalStyle = 2,
        MascotStyle = 3,
        ApplicationIconStyle = 5
    };
    static int defaultAlertStyle() { return ApplicationIconStyle; }

    KXAlert() = default;

    // Adds the next button; a fourth call does nothing.
    void addButtonWithTitle(const std::string& title);
    // The same with a tag, which the button then answers in place of its position's code.
    void addButtonWithTitleTag(const std::string& title, int tag);
    const std::vector<std::string>& buttonTitles() const { return buttons_; }
    // What pressing the button at `index` answers: its tag, else 1000 + index.
    int returnCodeForButtonAtIndex(size_t index) const;

    void setMessageText(std::string text) { message_ = std::move(text); }
    const std::string& messageText() const { return message_; }
    void setInformativeText(std::string text) { informative_ = std::move(text); }
    const std::string& informativeText() const { return informative_; }
    void setAlertStyle(int style) { style_ = style; }
    int alertStyle() const { return style_; }
    // The icon is an image file read by reference when the panel is drawn; empty shows the
    // style's icon.
    void setIconPath(std::string path) { iconPath_ = std::move(path); }
    const std::string& iconPath() const { return iconPath_; }

    // Runs the alert modally through the presenter; adds one button titled with the "Alerts"
    // text of "OK" when none was added. Answers the button code.
    int runModal();
    // Shows the alert as a sheet; `didEnd` receives the alert and the button code. The alert
    // keeps itself alive until then.
    void beginSheetModalForWindow(plat::Object* window, std::function<void(KXAlert&, int returnCode)> didEnd);

    // The presenter alerts go through (never null); `setPresenter` answers the previous one,
    // and null goes back to the logging presenter.
    static KXAlertPresenter* presenter();
    static KXAlertPresenter* setPresenter(KXAlertPresenter* presenter);

private:
    void addDefaultButtonIfNeeded();

    std::vector<std::string> buttons_;
    std::vector<std::optional<int>> tags_;
    std::string message_;
    std::string informative_;
    int style_ = ApplicationIconStyle;
    std::string iconPath_;
};
