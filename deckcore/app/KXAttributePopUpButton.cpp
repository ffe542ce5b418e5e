/*
 * Runs the mixed state on two flags: hasMultipleValues_ tells that the mode is on, emptyItemShown_
 * whether the blank item is in the menu at this moment. Entering the mode adds the blank item and
 * the observers; the observed notices take the item out, put it back, or end the mode once an
 * action is sent. Code that needs a real selection calls plat::PopUpButton directly, because the
 * overrides here only mark items while the mode is on.
 */
#include "deckcore/app/KXAttributePopUpButton.h"

#include "deckcore/node/KXMultipleUIValue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Menu.h"

QUOR_DEFINE_CLASS(KXAttributePopUpButton, "KXAttributePopUpButton")

KXAttributePopUpButton::~KXAttributePopUpButton() { stopObserving(); }

void KXAttributePopUpButton::stopObserving() { plat::NotificationCenter::defaultCenter().removeObserver(this); }

void KXAttributePopUpButton::setHasMultipleValues(bool flag)
{
    // Repeating the current value must do nothing, otherwise the observers would be added a second
    // time.
    if (flag == hasMultipleValues_) return;
    // Keeps the button alive to the end of the method, even if a call below drops the last other
    // reference.
    plat::Ref<KXAttributePopUpButton> keep(this);
    plat::NotificationCenter& center = plat::NotificationCenter::defaultCenter();
    if (flag) {
        hasMultipleValues_ = true;
        setUpEmptyItem();
        // The menu notices are tied to the menu object held now, so replacing the menu has to end
        // this registration.
        center.addObserver(
            this, [this](const plat::Notification& n) { menuWillSendAction(n); }, plat::MenuWillSendActionNotification,
            menu());
        center.addObserver(
            this, [this](const plat::Notification& n) { popUpButtonDidEndTrackingMenu(n); },
            plat::MenuDidEndTrackingNotification, menu());
        center.addObserver(
            this, [this](const plat::Notification& n) { popUpButtonWillShowMenu(n); },
            plat::PopUpButtonWillPopUpNotification, this);
        return;
    }
    hasMultipleValues_ = false;
    // The blank item goes before the title is synchronized, so that the title comes from a real
    // item. The loop then wipes the mixed marks collected during the mode, leaving only the
    // selected item on.
    removeEmptyItem();
    synchronizeTitleAndSelectedItem();
    plat::MenuItem* selected = selectedItem();
    for (const plat::Ref<plat::MenuItem>& item : itemArray())
        item->setState(item.get() == selected ? plat::MenuItem::OnState : plat::MenuItem::OffState);
    stopObserving();
}

void KXAttributePopUpButton::setUpEmptyItem()
{
    if (emptyItemShown_) return;
    plat::MenuItem* first = itemAtIndex(0);
    // The first item's state is read before the menu changes and written back afterwards, so a
    // mark it carries survives the adding and selecting of the blank item.
    const int firstState = first ? first->state() : plat::MenuItem::OffState;
    auto empty = plat::make<plat::MenuItem>(std::string(), plat::Sel(), std::string());
    menu()->addItem(empty.get());
    emptyItemShown_ = true;
    plat::PopUpButton::selectItem(empty.get());
    if (first) first->setState(firstState);
}

void KXAttributePopUpButton::removeEmptyItem()
{
    if (!emptyItemShown_) return;
    emptyItemShown_ = false;
    plat::MenuItem* first = itemAtIndex(0);
    const int firstState = first ? first->state() : plat::MenuItem::OffState;
    // Takes out whatever item is last, so nothing may be appended behind the blank item while it
    // is shown.
    if (plat::MenuItem* last = lastItem()) menu()->removeItem(last);
    if (first && first->menu() == menu()) first->setState(firstState);
}

void KXAttributePopUpButton::popUpButtonWillShowMenu(const plat::Notification&)
{
    if (hasMultipleValues_) removeEmptyItem();
}

void KXAttributePopUpButton::popUpButtonDidEndTrackingMenu(const plat::Notification&)
{
    // Works in either order with menuWillSendAction: if the mode has already ended, nothing is
    // added, and if it has not, the item added here is removed when it ends.
    if (hasMultipleValues_) setUpEmptyItem();
}

void KXAttributePopUpButton::menuWillSendAction(const plat::Notification& notification)
{
    // The chosen item was only marked (selection is held while the state is mixed): leaving the
    // mixed state selects it for real.
    plat::Ref<plat::MenuItem> chosen;
    if (const plat::Value* item
        = notification.userInfo().isDictionary() ? notification.userInfo().asDictionary().find("MenuItem") : nullptr)
        chosen = plat::objectCast<plat::MenuItem>(item->asObject());
    // The mode ends even when the notice names no item; the selection is then the one left by the
    // synchronizing. A named item is selected only if it still belongs to this menu.
    setHasMultipleValues(false);
    if (chosen && chosen->menu() == menu()) plat::PopUpButton::selectItem(chosen.get());
}

void KXAttributePopUpButton::selectItemAtIndex(long index)
{
    if (!hasMultipleValues_) {
        plat::PopUpButton::selectItemAtIndex(index);
        return;
    }
    // Calls add up in the mixed state: selecting 0 and then 2 leaves both items marked and neither
    // selected.
    if (plat::MenuItem* item = itemAtIndex(index)) item->setState(KXMultipleUIValue::multipleUIValue()->stateValue());
}

void KXAttributePopUpButton::selectItem(plat::MenuItem* item)
{
    if (!hasMultipleValues_) {
        plat::PopUpButton::selectItem(item);
        return;
    }
    selectItemAtIndex(indexOfItem(item));
}

bool KXAttributePopUpButton::selectItemWithTag(int tag)
{
    const long index = indexOfItemWithTag(tag);
    if (index < 0) return false;
    // Goes through the override, so a tag also only marks its item while the state is mixed. An
    // unknown tag changes nothing.
    selectItemAtIndex(index);
    return true;
}

void KXAttributePopUpButton::setMenu(plat::Menu* menu)
{
    // The new menu starts outside the mixed state; a caller that still wants it must set it again.
    stopObserving();
    hasMultipleValues_ = false;
    emptyItemShown_ = false;
    plat::PopUpButton::setMenu(menu);
}
