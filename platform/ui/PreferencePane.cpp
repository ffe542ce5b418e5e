/*
 * Supplies the pane's defaults and turns a delayed answer about leaving it into a notification.
 */
#include "platform/ui/PreferencePane.h"

#include "platform/foundation/NotificationCenter.h"

namespace plat {

QUOR_DEFINE_CLASS(PreferencePane, "NSPreferencePane")

PreferencePane::PreferencePane(Bundle* bundle)
    : bundle_(bundle)
{
}

PreferencePane::~PreferencePane() = default;

View* PreferencePane::loadMainView() { return nullptr; }

void PreferencePane::replyToShouldUnselect(bool shouldUnselect)
{
    // Observers may release the pane while the notice is being posted, so it is held until that
    // ends.
    Ref<PreferencePane> keep(this);
    NotificationCenter::defaultCenter().postNotificationName(
        shouldUnselect ? PreferencePaneDoUnselectNotification : PreferencePaneCancelUnselectNotification, this);
}

} // namespace plat
