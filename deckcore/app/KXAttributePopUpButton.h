// A pop-up button that can show that the objects of a multiple selection hold different values
// of its attribute. In that mixed state it shows an empty title (an empty item at the end,
// selected), programmatic selection marks the item with the mixed state instead of selecting
// it, opening the menu hides the empty item and closing it without a choice brings it back.
// Choosing an item ends the mixed state with that item selected.
//
// Main thread only.
#pragma once

#include "platform/foundation/Notification.h"
#include "platform/ui/PopUpButton.h"

class KXAttributePopUpButton : public plat::PopUpButton {
    QUOR_OBJECT(KXAttributePopUpButton, plat::PopUpButton)
public:
    explicit KXAttributePopUpButton(bool pullsDown = false)
        : plat::PopUpButton(pullsDown)
    {
    }

    bool hasMultipleValues() const { return hasMultipleValues_; }
    void setHasMultipleValues(bool flag);

    void selectItemAtIndex(long index) override;
    void selectItem(plat::MenuItem* item) override;
    bool selectItemWithTag(int tag) override;
    // Stops observing the old menu first.
    void setMenu(plat::Menu* menu) override;

    // The notices the button observes while in the mixed state.
    void popUpButtonWillShowMenu(const plat::Notification& notification);
    void popUpButtonDidEndTrackingMenu(const plat::Notification& notification);
    void menuWillSendAction(const plat::Notification& notification);

protected:
    ~KXAttributePopUpButton() override;

private:
    void setUpEmptyItem();
    void removeEmptyItem();
    void stopObserving();

    bool hasMultipleValues_ = false;
    // Whether the empty item is in the menu now (it is taken out while the menu is open).
    bool emptyItemShown_ = false;
};
