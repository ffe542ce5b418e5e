/*
 * Creates save panel accessory views on demand from a table of builder functions keyed by view
 * name. accessoryView() finds the builder for the controller's name, runs it with the controller
 * as owner and keeps the view. The default builder also hands its check box to the owner, and the
 * default controller reads and sets its choice through that button, so the view has to be built
 * before a choice can be stored.
 */
#include "deckcore/app/KXSavePanelAccessoryViewController.h"

#include "platform/ui/Button.h"
#include "platform/ui/Toolkit.h"
#include "platform/ui/View.h"

#include <algorithm>
#include <map>

QUOR_DEFINE_CLASS(KXSavePanelAccessoryViewController, "KXSavePanelAccessoryViewController")
QUOR_DEFINE_CLASS(KXDefaultSavePanelAccessoryViewController, "KXDefaultSavePanelAccessoryViewController")

namespace {

// The default accessory: the check box, a margin around it.
constexpr double kMargin = 12;
constexpr double kDefaultSwitchWidth = 160, kDefaultSwitchHeight = 18;

plat::Ref<plat::View> buildDefaultSaveAccessoryView(KXSavePanelAccessoryViewController& owner)
{
    auto button = plat::make<plat::Button>(plat::Button::Type::Switch);
    button->setTitle("Use as Home Stack");
    button->setFrame(plat::Rect(0, 0, kDefaultSwitchWidth, kDefaultSwitchHeight));
    // The theme's measures exist only with a display.
    if (plat::toolkitIsRunning()) button->sizeToFit();
    // Read after any sizeToFit(), so the container follows the button's real size. Without a
    // display the button stays 160 x 18 and the view becomes 240 x 30: 160 + 24 is below the
    // minimum width of 240, and 18 + 12 gives the height.
    const plat::Size size = button->frame().size;
    button->setFrameOrigin(plat::Point(kMargin, kMargin / 2));
    plat::Ref<plat::View> view
        = plat::View::create(plat::Rect(0, 0, std::max(size.width + 2 * kMargin, 240.0), size.height + kMargin));
    view->addSubview(button.get());
    // A plain KXSavePanelAccessoryViewController created with the default name also gets this
    // view, but it has no outlet to connect.
    if (auto* controller = plat::objectCast<KXDefaultSavePanelAccessoryViewController>(&owner))
        controller->setChangeHomeStackURLSwitch(button.get());
    return view;
}

std::map<std::string, KXSavePanelAccessoryViewController::ViewBuilder>& builders()
{
    static std::map<std::string, KXSavePanelAccessoryViewController::ViewBuilder> table {
        { KXDefaultSaveAccessoryViewName, buildDefaultSaveAccessoryView },
    };
    return table;
}

} // namespace

void KXSavePanelAccessoryViewController::registerViewBuilder(const std::string& nibName, ViewBuilder builder)
{
    // An empty builder removes the name, the default one included. Views already built stay with
    // their controllers.
    if (builder)
        builders()[nibName] = std::move(builder);
    else
        builders().erase(nibName);
}

plat::Ref<KXSavePanelAccessoryViewController> KXSavePanelAccessoryViewController::initWithNibName(
    const std::string& nibName)
{
    return plat::make<KXSavePanelAccessoryViewController>(nibName);
}

KXSavePanelAccessoryViewController::KXSavePanelAccessoryViewController(std::string nibName)
    : nibName_(std::move(nibName))
{
}

KXSavePanelAccessoryViewController::~KXSavePanelAccessoryViewController() = default;

plat::View* KXSavePanelAccessoryViewController::accessoryView()
{
    // Only a view that was really built is kept: after an unknown name or a builder that returned
    // null, the next call looks the name up again.
    if (!accessoryView_) {
        auto found = builders().find(nibName_);
        if (found != builders().end()) {
            // A copy: the builder may register others.
            ViewBuilder builder = found->second;
            accessoryView_ = builder(*this);
        }
    }
    return accessoryView_.get();
}

KXDefaultSavePanelAccessoryViewController::KXDefaultSavePanelAccessoryViewController()
    : KXSavePanelAccessoryViewController(KXDefaultSaveAccessoryViewName)
{
}

KXDefaultSavePanelAccessoryViewController::~KXDefaultSavePanelAccessoryViewController() = default;

void KXDefaultSavePanelAccessoryViewController::setChangeHomeStackURLSwitch(plat::Button* button)
{
    changeHomeStackURLSwitch_ = button;
}

bool KXDefaultSavePanelAccessoryViewController::shouldChangeHomeStackURL() const
{
    return changeHomeStackURLSwitch_ && changeHomeStackURLSwitch_->state() == plat::Button::OnState;
}

void KXDefaultSavePanelAccessoryViewController::setShouldChangeHomeStackURL(bool flag)
{
    // Called for its side effect: the default builder fills changeHomeStackURLSwitch_. If no
    // switch gets connected, the flag is dropped.
    accessoryView();
    if (changeHomeStackURLSwitch_)
        changeHomeStackURLSwitch_->setState(flag ? plat::Button::OnState : plat::Button::OffState);
}
