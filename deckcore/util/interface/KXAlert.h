// The system's alert: a message, an informative text, up to three buttons, a style and an
// icon, and optionally a bottom text, a custom view, a "do not show again" check box and a help
// button. It holds what the panel shows; a KXAlertPresenter shows it.
//
// Unless a test installs a presenter of its own, alerts run as the system's alert panel
// (KXAlertPanel.cpp): a titled panel laid out to fit its texts, run application-modally or as a
// sheet, reporting the button pressed as 1000, 1001 and 1002 (or the button's tag). Without a
// display the alert is logged and answered with its first button at once.
//
// Main thread only.
#pragma once

#include "deckcore/util/interface/KXAlertPresenter.h"
#include "platform/graphics/PlatformImage.h"
#include "platform/runtime/Class.h"
#include "platform/runtime/Invocation.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace plat {
class Button;
class View;
class Window;
} // namespace plat
class KXAlert;
class KXAlertView;

// What an alert asks its delegate (not retained; every operation has a default).
class KXAlertDelegate {
public:
    // The help button was pressed.
    virtual void quorAlertShowHelp(KXAlert*) { }

protected:
    ~KXAlertDelegate() = default;
};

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

    KXAlert();

    // A new alert with both texts and the buttons titled in order, up to the first empty title.
    static plat::Ref<KXAlert> alertWithMessageText(const std::string& message, const std::string& defaultButton,
        const std::string& alternateButton, const std::string& otherButton, const std::string& informativeText);

    // MARK: Buttons
    // Adds the next button; a fourth call does nothing.
    void addButtonWithTitle(const std::string& title);
    // The same with a tag, which the button then answers in place of its position's code.
    void addButtonWithTitleTag(const std::string& title, int tag);
    const std::vector<std::string>& buttonTitles() const { return buttons_; }
    // What pressing the button at `index` answers: its tag, else 1000 + index.
    int returnCodeForButtonAtIndex(size_t index) const;
    // The panel's first, second, third and help buttons (makes the panel).
    std::vector<plat::Button*> buttons();

    // MARK: Texts and extras
    void setMessageText(std::string text);
    const std::string& messageText() const { return message_; }
    void setInformativeText(std::string text);
    const std::string& informativeText() const { return informative_; }
    // A second informative text below the custom view; empty removes it.
    void setBottomInformativeText(std::string text);
    const std::string& bottomInformativeText() const { return bottomInformative_; }
    // A view shown between the informative and the bottom text (retained); null removes it.
    void setCustomView(plat::View* view);
    plat::View* customView() const;
    // A check box that stores under this defaults key whether the alert should not show again;
    // empty removes it.
    void setDoNotShowAgainPreferenceKey(const std::string& key);
    std::string doNotShowAgainPreferenceKey() const;
    void setAlertStyle(int style);
    int alertStyle() const { return style_; }
    // The icon is an image file read when the panel is made; empty shows the style's icon.
    void setIconPath(std::string path);
    const std::string& iconPath() const { return iconPath_; }
    // The icon the panel shows (null: none).
    void setIcon(plat::PlatformImage* icon);
    plat::PlatformImage* icon() const;
    void setShowsHelp(bool flag);
    bool showsHelp() const;
    void setHelpAnchor(std::string anchor) { helpAnchor_ = std::move(anchor); }
    const std::string& anchor() const { return helpAnchor_; }
    void setDelegate(KXAlertDelegate* delegate) { delegate_ = delegate; }
    KXAlertDelegate* delegate() const { return delegate_; }
    // While false the buttons do not close the panel (nor does closeWithCode).
    void setCanClose(bool flag) { canClose_ = flag; }
    bool canClose() const { return canClose_; }

    // MARK: Running
    // Runs the alert modally through the presenter; adds one button titled with the "Alerts"
    // text of "OK" when none was added. Answers the button code.
    int runModal();
    // Shows the alert as a sheet; `didEnd` receives the alert and the button code. The alert
    // keeps itself alive until then.
    void beginSheetModalForWindow(plat::Object* window, std::function<void(KXAlert&, int returnCode)> didEnd);
    // The same, ending with `didEndSelector` sent to `delegate` (retained until then) with the
    // alert, the code and `contextInfo`, when the delegate has a method of that name.
    void beginSheetModalForWindowModalDelegateDidEndSelectorContextInfo(
        plat::Object* window, plat::Object* delegate, const plat::Sel& didEndSelector, plat::Value contextInfo);

    // MARK: Closing (the panel's)
    // Ends the modal run or the sheet with `code`; nothing while there is no panel or canClose is
    // false.
    void closeWithCode(int code);
    void close() { closeWithCode(FirstButtonReturn); }
    // The panel (made on first use); null without a display.
    plat::Window* window();
    // Whether the panel is running modally or as a sheet.
    bool isRunningModal() const { return modal_; }
    bool isRunningAsSheet() const { return sheet_; }
    virtual void firstButtonPressed(plat::Object* sender);
    virtual void secondButtonPressed(plat::Object* sender);
    virtual void thirdButtonPressed(plat::Object* sender);
    virtual void help(plat::Object* sender);
    // The width of the panel's second button as made, the least width of any button.
    double minButtonWidth() const { return minButtonWidth_; }
    // The view that stacks the texts (null until the panel is made).
    KXAlertView* alertView() const;

    // MARK: Icons (from "KXAlertIcons.plist" of the core's resources)
    static plat::Ref<plat::PlatformImage> iconForAlertStyle(int style);
    // The image named under `key` in the icon list; null when the list or the file is missing.
    static plat::Ref<plat::PlatformImage> iconForKey(const std::string& key);
    static plat::PlatformImage* warningIcon();
    static plat::PlatformImage* informationalIcon();
    static plat::PlatformImage* criticalIcon();
    // The image of the data default "KXAlertMascotImage", else the icon list's mascot.
    static plat::Ref<plat::PlatformImage> mascotIcon();
    static plat::Ref<plat::PlatformImage> applicationIcon();

    // The presenter alerts go through (never null); `setPresenter` answers the previous one,
    // and null goes back to the panel (or, without a display, the log).
    static KXAlertPresenter* presenter();
    static KXAlertPresenter* setPresenter(KXAlertPresenter* presenter);

protected:
    ~KXAlert() override;

private:
    friend class KXAlertPanelPresenter;
    struct Panel;

    void addDefaultButtonIfNeeded();
    // Makes the panel once, when a display runs; answers whether there is one.
    bool loadPanel();
    void setupButton(size_t index);
    // Places the buttons and widens the panel when they need more room.
    void layout();
    void closeWindow();
    int runPanelModal();
    void beginPanelSheet(plat::Window* window, std::function<void(int)> didEnd);

    std::vector<std::string> buttons_;
    std::vector<std::optional<int>> tags_;
    std::string message_;
    std::string informative_;
    std::string bottomInformative_;
    std::string doNotShowAgainKey_;
    plat::Ref<plat::View> customView_;
    int style_ = ApplicationIconStyle;
    std::string iconPath_;
    plat::Ref<plat::PlatformImage> icon_;
    bool iconSet_ = false;
    bool showsHelp_ = false;
    std::string helpAnchor_;
    KXAlertDelegate* delegate_ = nullptr;
    bool canClose_ = true;
    bool modal_ = false;
    bool sheet_ = false;
    double minButtonWidth_ = 82;
    std::unique_ptr<Panel> panel_;
    std::function<void(int)> sheetDidEnd_;
    plat::Ref<KXAlert> sheetKeepAlive_;
};
