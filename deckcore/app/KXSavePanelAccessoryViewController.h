// Accessory views of save panels. A controller names its view ("nib name"); the view is built in
// code by the builder registered under that name, with the controller as owner, the first time
// it is asked for. The builder connects the controller's outlets.
//
// KXDefaultSavePanelAccessoryViewController is the accessory of the document's save panel:
// "DefaultSaveAccessoryView", one check box "Use as Home Stack" that makes the saved stack the
// home stack.
//
// Main thread only.
#pragma once

#include "platform/runtime/Class.h"

#include <functional>
#include <string>

namespace plat {
class Button;
class View;
} // namespace plat

inline constexpr const char* KXDefaultSaveAccessoryViewName = "DefaultSaveAccessoryView";

class KXSavePanelAccessoryViewController : public plat::Object {
    QUOR_OBJECT(KXSavePanelAccessoryViewController, plat::Object)
public:
    // Builds the view of a name for its owner; null when it cannot.
    using ViewBuilder = std::function<plat::Ref<plat::View>(KXSavePanelAccessoryViewController& owner)>;
    // A later registration under the same name replaces the earlier one.
    static void registerViewBuilder(const std::string& nibName, ViewBuilder builder);

    static plat::Ref<KXSavePanelAccessoryViewController> initWithNibName(const std::string& nibName);
    explicit KXSavePanelAccessoryViewController(std::string nibName);

    const std::string& nibName() const { return nibName_; }
    // The view, built on first use; null when no builder knows the name (asked again later).
    plat::View* accessoryView();

protected:
    ~KXSavePanelAccessoryViewController() override;

private:
    std::string nibName_;
    plat::Ref<plat::View> accessoryView_;
};

class KXDefaultSavePanelAccessoryViewController : public KXSavePanelAccessoryViewController {
    QUOR_OBJECT(KXDefaultSavePanelAccessoryViewController, KXSavePanelAccessoryViewController)
public:
    KXDefaultSavePanelAccessoryViewController();

    // Whether the check box is on (off while the view is not built).
    bool shouldChangeHomeStackURL() const;
    // Builds the view when needed, then turns the check box on or off.
    void setShouldChangeHomeStackURL(bool flag);
    plat::Button* changeHomeStackURLSwitch() const { return changeHomeStackURLSwitch_.get(); }
    void setChangeHomeStackURLSwitch(plat::Button* button);

protected:
    ~KXDefaultSavePanelAccessoryViewController() override;

private:
    plat::Ref<plat::Button> changeHomeStackURLSwitch_;
};
