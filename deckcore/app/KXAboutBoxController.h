// The program's about window: the product name with a registered-trademark sign, the version and
// build, the copyright line, the authors and credits texts, and a link to the maker's web site.
// Everything comes from the main bundle (Info.plist, the "Authors" and "Credits" RTF resources,
// the "Localizable" strings); a subclass may give other sources.
//
//   KXAboutBoxController::sharedInstance()->showWindow(nullptr);
//
// The window ("AboutBox") is built in code: three panes chosen by buttons across the top (the
// name, version, copyright and link; the authors; the credits), each headed by the name and
// version; a pane without text has no button (KXAboutBoxLayout.h says where the parts lie). The
// window is a panel: it never becomes main, so it carries no menu bar, and Escape, the close
// command and the close button close it, handing the keyboard back to the main window. The
// shared controller is made on first use and kept for the process. Main thread only.
#pragma once

#include "deckcore/app/KXLinkButton.h"
#include "platform/text/AttributedString.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextView.h"
#include "platform/ui/WindowController.h"

#include <optional>
#include <string>

class KXAboutBoxController : public plat::WindowController {
    QUOR_OBJECT(KXAboutBoxController, plat::WindowController)
public:
    static KXAboutBoxController* sharedInstance();
    KXAboutBoxController() = default;

    // MARK: Sources
    // The window's title: "About %@" of the "Localizable" table (itself when the table lacks it)
    // over appName; the empty text without a name.
    virtual std::optional<std::string> windowTitle() const;
    // Info.plist "CFBundleName".
    virtual std::optional<std::string> appName() const;
    // The name (with the release name after a blank, when Info.plist has a non-empty
    // "KXReleaseSpecificVersionName") in bold 14, the sign "® " in bold 11 raised 5 points in
    // place of its first blank (appended when there is none), centred. Null without a name.
    virtual plat::Ref<plat::AttributedString> applicationNameRegistered() const;
    // "Version%@%@" of the "Localizable" table applied to the short version and the build.
    virtual std::optional<std::string> versionString() const;
    // Info.plist "NSHumanReadableCopyright".
    virtual std::optional<std::string> copyright() const;
    // The main bundle's "Authors.rtf" and "Credits.rtf".
    virtual std::optional<plat::Data> authorsRTF() const;
    virtual std::optional<plat::Data> creditsRTF() const;

    // The link button's action: opens its title as a web site, when the title is a host name.
    void linkButtonPressed(plat::Object* sender);
    // The address the link opens for a title: "http://" and the title when the title is a plain
    // host name (letters, digits, hyphens and dots, optionally a port), else nothing.
    static std::optional<std::string> linkAddressForTitle(const std::string& title);

    // The window's parts (after the window is loaded).
    plat::TextView* aboutApplicationName() const { return names_[0].get(); }
    plat::Label* aboutBuildVersion() const { return versions_[0].get(); }
    plat::TextView* macVersionApplicationName() const { return names_[1].get(); }
    plat::Label* macVersionBuildVersion() const { return versions_[1].get(); }
    plat::TextView* creditsApplicationName() const { return names_[2].get(); }
    plat::Label* creditsBuildVersion() const { return versions_[2].get(); }
    plat::TextView* authors() const { return authors_.get(); }
    plat::Label* copyRight() const { return copyright_.get(); }
    plat::TextView* credits() const { return credits_.get(); }
    KXLinkButton* linkButton() const { return linkButton_.get(); }
    // The button that shows pane 0 (about), 1 (authors) or 2 (credits).
    plat::Button* paneButton(long index) const { return index >= 0 && index < 3 ? paneButtons_[index].get() : nullptr; }
    // Shows pane 0 (about), 1 (authors) or 2 (credits).
    void showPane(long index);
    long shownPane() const { return shownPane_; }

    // The site's host that the window's link shows.
    static constexpr const char* LinkTitle = "www.quorvane.com";
    static constexpr const char* WindowName = "AboutBox";

protected:
    ~KXAboutBoxController() override = default;
    void loadWindow() override;
    void windowDidLoad() override;

private:
    void paneButtonPressed(plat::Object* sender);
    // Whether the pane has something to show: the first always, the others their text.
    bool paneHasText(long index) const;
    // Buttons for the panes that have text, side by side from the left; none when only the
    // first pane has.
    void layOutPaneButtons();

    plat::Ref<plat::TextView> names_[3];
    plat::Ref<plat::Label> versions_[3];
    plat::Ref<plat::TextView> authors_;
    plat::Ref<plat::Label> copyright_;
    plat::Ref<plat::TextView> credits_;
    plat::Ref<KXLinkButton> linkButton_;
    plat::Ref<plat::View> panes_[3];
    plat::Ref<plat::Button> paneButtons_[3];
    long shownPane_ = 0;
};
