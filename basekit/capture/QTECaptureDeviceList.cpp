/*
 * Keeps shared lists of connected capture devices and mirrors each list into the menus attached to
 * it. Connect and disconnect notices mark a list out of date; the next items() call reads the
 * devices again and adjusts the per-device observers. A state change of one device instead updates
 * its menu item in place. Both paths end in a did-update notification. Menu upkeep rests on each
 * attachment's insertion index and inserted count, which together mark the stretch of the menu
 * that belongs to the list. Items are value objects that supply the titles, the enabled state and
 * the sort order through member-function selectors.
 */
#include "basekit/capture/QTECaptureDeviceList.h"

#include "basekit/capture/QTCaptureDevice+QTECaptureDevice.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/PlatformLevel.h"
#include "platform/foundation/Thread.h"
#include "platform/runtime/Format.h"
#include "platform/ui/Application.h"
#include "platform/ui/Menu.h"

#include <algorithm>
#include <map>

QUOR_DEFINE_CLASS(QTECaptureDeviceList, "QTECaptureDeviceList")

const char* const QTECaptureDeviceListDidUpdateNotification = "QTECaptureDeviceListDidUpdateNotification";
const char* const QTECaptureDeviceListUpdatedElementIndexKey = "QTECaptureDeviceListUpdatedElementIndexKey";

std::string QTECaptureDeviceListLocalizedString(const std::string& key)
{
    // The address of this static is used to find the bundle that contains this code, so the
    // strings come from there even when another program hosts it.
    static const int anchor = 0;
    plat::Bundle* bundle = plat::Bundle::bundleContainingAddress(&anchor);
    // Without a bundle the key itself is the result. The keys are readable English, so titles
    // still make sense untranslated.
    return bundle ? bundle->localizedStringForKey(key, "", "CaptureDeviceList") : key;
}

namespace {

// The key doubles as the format: untranslated, "%@ (Off)" with the name "Cam" gives "Cam (Off)".
std::string localizedFormat(const char* key, const std::string& name)
{
    return plat::format(QTECaptureDeviceListLocalizedString(key), { name });
}

int compareStrings(const std::string& a, const std::string& b)
{
    // compare() may return any negative or positive number. The binary search in
    // indexOfItemInAttachedMenu() accepts exactly -1, 0 and 1, so the result is reduced to those.
    int c = a.compare(b);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

// Process-wide: the shared lists by media-type array (not retained: each list leaves as it
// ends), and how many living lists watch each media type, for the refresh when the application
// becomes active. Main thread only.
struct SharedLists {
    // An entry may already be dead when it is looked up, so readers must lock() it and be ready
    // for null.
    std::map<std::vector<std::string>, plat::WeakRef<QTECaptureDeviceList>> lists;
    // Counts are per type, not per array: living lists for {a} and {a, b} give a = 2 and b = 1. An
    // entry is erased when it reaches zero, so an empty map means nobody is watching.
    std::map<std::string, size_t> mediaTypeCounts;
    bool observingActivation = false;
};

SharedLists& sharedLists()
{
    // Allocated once and never freed, so a list that ends during program exit still finds the
    // table.
    static SharedLists* lists = new SharedLists;
    return *lists;
}

// Both the counting up in captureDeviceListForMediaTypes() and the counting down in the destructor
// ask this, so the counts stay balanced.
bool usesActivationRefresh() { return plat::kPlatformAppKitVersionNumber >= 1038; }

// Opening a closed device and closing it again makes it tell its state afresh (a camera another
// program took meanwhile answers busy); the changes reach the lists as state notifications.
void applicationDidBecomeActive()
{
    const auto& counts = sharedLists().mediaTypeCounts;
    for (const auto& device : plat::CaptureDevice::inputDevices()) {
        // A device is worth the refresh if at least one watched type applies to it.
        bool watched = std::any_of(counts.begin(), counts.end(),
            [&](const auto& entry) { return entry.second > 0 && device->hasMediaType(entry.first); });
        // Open devices are skipped, so the open and close below leave each device as it was found.
        if (!watched || device->isOpen()) continue;
        // A refused open is not an error here, so no error object is passed; there is then nothing
        // to close.
        if (device->open(nullptr)) device->close();
    }
}

} // namespace

// MARK: Items

QTECaptureDeviceListItem::QTECaptureDeviceListItem(plat::CaptureDevice* device)
    : device_(device)
{
}

// The flag, not the text, makes an item named, so an item with an empty name still differs from no
// device.
QTECaptureDeviceListItem QTECaptureDeviceListItem::named(std::string name)
{
    QTECaptureDeviceListItem item;
    item.name_ = std::move(name);
    item.isNamed_ = true;
    return item;
}

QTECaptureDeviceListItem QTECaptureDeviceListItem::fromRepresentedObject(const plat::Value& representedObject)
{
    // An object that is not a capture device falls through and ends as no device.
    if (representedObject.isObject()) {
        if (auto* device = plat::objectCast<plat::CaptureDevice>(representedObject.asObject()))
            return QTECaptureDeviceListItem(device);
    }
    // representedObject() gives null for named items, so a string arrives here only from a value
    // somebody else made.
    if (representedObject.isString()) return named(representedObject.asString());
    return {};
}

std::optional<std::string> QTECaptureDeviceListItem::QTE_localizedDisplayNameTitle() const
{
    if (device_) {
        std::string name = device_->localizedDisplayName();
        // A device without a name has no title. Menus take that as a sign to leave the device out.
        if (name.empty()) return std::nullopt;
        return name;
    }
    if (isNamed_) return name_;
    return QTECaptureDeviceListLocalizedString("Unavailable Device");
}

std::optional<std::string> QTECaptureDeviceListItem::QTE_localizedDisplayNameAndStatusTitle() const
{
    if (device_) {
        std::string name = device_->localizedDisplayName();
        if (name.empty()) return std::nullopt;
        // The first state that applies wins: a device both suspended and in use is shown as
        // "(Off)", and a disconnected one as "(Disconnected)" whatever else it reports.
        if (!device_->isConnected()) return localizedFormat("%@ (Disconnected)", name);
        if (device_->isSuspended()) return localizedFormat("%@ (Off)", name);
        if (QTECaptureDeviceIsInUseByAnotherApplication(device_.get())) return localizedFormat("%@ (In Use)", name);
        return name;
    }
    // Nothing is known of a named pseudo-device but its name, so it is shown as busy, in line with
    // QTE_isAvailableForUse() answering false.
    if (isNamed_) return localizedFormat("%@ (In Use)", name_);
    return QTECaptureDeviceListLocalizedString("In Use");
}

bool QTECaptureDeviceListItem::QTE_isAvailableForUse() const
{
    // These are the same three states the status title tests, so a device titled with its bare
    // name is one that counts as available.
    return device_ && device_->isConnected() && !device_->isSuspended()
        && !QTECaptureDeviceIsInUseByAnotherApplication(device_.get());
}

int QTECaptureDeviceListItem::QTE_compare(const QTECaptureDeviceListItem& other) const
{
    // No device sorts after everything else, and two such items are equal. The sort needs this to
    // agree in both directions, hence the mirrored test on the next line.
    if (isNone()) return other.isNone() ? 0 : 1;
    if (other.isNone()) return -1;
    std::optional<std::string> b = other.QTE_localizedDisplayNameTitle();
    // A named item precedes a nameless device. Seen from the other side, the nameless device has
    // no title of its own and gets 1 further down.
    if (isNamed_) return b ? compareStrings(name_, *b) : -1;
    std::optional<std::string> a = QTE_localizedDisplayNameTitle();
    if (!b) return a ? -1 : 0;
    if (!a) return 1;
    return compareStrings(*a, *b);
}

plat::Value QTECaptureDeviceListItem::representedObject() const
{
    // Named items give null, so the name does not survive a round trip through
    // fromRepresentedObject().
    if (device_) return plat::Value(device_.get());
    return {};
}

bool QTECaptureDeviceListItem::isEqual(const QTECaptureDeviceListItem& other) const
{
    // If either side has a device, the devices alone decide. A device called "Cam" and a named
    // item "Cam" are therefore different, although QTE_compare() puts them level.
    if (device_ || other.device_) return device_ == other.device_;
    if (isNamed_ || other.isNamed_) return isNamed_ == other.isNamed_ && name_ == other.name_;
    return true;
}

// MARK: Lists

struct QTECaptureDeviceList::MenuAttachment {
    // Held strongly: an attached menu lives at least until it is detached or the list ends.
    plat::Ref<plat::Menu> menu;
    QTECaptureDeviceListTitleSelector titleSelector = nullptr;
    QTECaptureDeviceListEnabledSelector enabledSelector = nullptr;
    QTECaptureDeviceListSortingSelector sortingSelector = nullptr;
    // Never negative once stored, because attachMenu() turns -1 into 0 and refuses other negative
    // values.
    int64_t insertionIndex = 0;
    // How many menu items from insertionIndex on belong to the list, the placeholder included.
    // With index 2 and count 3 these are menu items 2, 3 and 4. Whoever adds or removes one of
    // them must keep the count in step, or foreign items get overwritten or removed.
    uint64_t insertedCount = 0;
    bool showsNoCaptureDeviceItem = false;
};

plat::Ref<QTECaptureDeviceList> QTECaptureDeviceList::captureDeviceListForMediaTypes(
    const std::vector<std::string>& mediaTypes)
{
    if (mediaTypes.empty()) return {};
    QUOR_ASSERT_MAIN_THREAD("QTECaptureDeviceList");
    SharedLists& shared = sharedLists();
    // The whole array is the key, so {a, b} and {b, a} lead to two separate lists.
    if (auto found = shared.lists.find(mediaTypes); found != shared.lists.end()) {
        // A dead entry gives null here; a new list is then made and takes over the entry below.
        if (plat::Ref<QTECaptureDeviceList> list = found->second.lock()) return list;
    }
    auto list = plat::make<QTECaptureDeviceList>(mediaTypes);
    if (usesActivationRefresh()) {
        // The activation observer exists once for the whole process: the first watching list
        // registers it, and the last one to end removes it.
        bool wasEmpty = std::none_of(shared.mediaTypeCounts.begin(), shared.mediaTypeCounts.end(),
            [](const auto& entry) { return entry.second > 0; });
        if (wasEmpty && !shared.observingActivation) {
            shared.observingActivation = true;
            plat::NotificationCenter::defaultCenter().addObserver(
                &shared, [](const plat::Notification&) { applicationDidBecomeActive(); },
                plat::ApplicationDidBecomeActiveNotification);
        }
        // A type named twice in the array counts twice. The destructor walks the same array, so
        // {a, a} goes up to 2 and later back through 1 to 0.
        for (const std::string& type : mediaTypes) ++shared.mediaTypeCounts[type];
    }
    shared.lists[mediaTypes] = plat::WeakRef<QTECaptureDeviceList>(list.get());
    return list;
}

plat::Ref<QTECaptureDeviceList> QTECaptureDeviceList::captureDeviceListForMediaType(const std::string& mediaType)
{
    if (mediaType.empty()) return {};
    return captureDeviceListForMediaTypes({ mediaType });
}

QTECaptureDeviceList::QTECaptureDeviceList(std::vector<std::string> mediaTypes)
    : mediaTypes_(std::move(mediaTypes))
{
    auto& center = plat::NotificationCenter::defaultCenter();
    // The closure holds a bare pointer to the list, which is sound because the destructor removes
    // every observer registered under it. Until the first items() call the list is not valid, and
    // these notices do nothing.
    auto changed = [this](const plat::Notification&) { deviceWasConnectedOrDisconnected(); };
    center.addObserver(this, changed, plat::CaptureDeviceWasConnectedNotification);
    center.addObserver(this, changed, plat::CaptureDeviceWasDisconnectedNotification);
}

QTECaptureDeviceList::~QTECaptureDeviceList()
{
    SharedLists& shared = sharedLists();
    if (usesActivationRefresh()) {
        for (const std::string& type : mediaTypes_) {
            auto found = shared.mediaTypeCounts.find(type);
            if (found != shared.mediaTypeCounts.end() && found->second > 0 && --found->second == 0)
                shared.mediaTypeCounts.erase(found);
        }
        if (shared.mediaTypeCounts.empty() && shared.observingActivation) {
            shared.observingActivation = false;
            plat::NotificationCenter::defaultCenter().removeObserver(&shared);
        }
    }
    // An entry that still locks belongs to a newer list made for the same types and has to stay.
    if (auto found = shared.lists.find(mediaTypes_); found != shared.lists.end() && !found->second.lock())
        shared.lists.erase(found);
    // The connect and disconnect observers and every device's state observer.
    plat::NotificationCenter::defaultCenter().removeObserver(this);
}

void QTECaptureDeviceList::observeDevice(plat::CaptureDevice* device)
{
    // The weak reference serves changes reported off the main thread: the list may be gone by the
    // time the main thread gets to them.
    plat::WeakRef<QTECaptureDeviceList> weak(this);
    // The observer keeps its device alive. The bare pointers used as keys in indexMap_ thus stay
    // valid after invalidate() has emptied items_.
    plat::Ref<plat::CaptureDevice> kept(device);
    plat::NotificationCenter::defaultCenter().addObserver(
        this,
        [this, weak, kept](const plat::Notification& n) {
            const plat::Value& attribute = n.userInfo()[plat::CaptureDeviceChangedAttributeKey];
            if (!attribute.isString()) return;
            const std::string& name = attribute.asString();
            // These two attributes feed the title and the enabled state. Connection changes arrive
            // through the notices registered in the constructor.
            if (name != plat::CaptureDeviceInUseByAnotherApplicationAttribute
                && name != plat::CaptureDeviceSuspendedAttribute)
                return;
            if (plat::Thread::isMainThread()) {
                deviceDidChangeState(kept.get());
                return;
            }
            plat::Thread::performOnMainThread(
                [weak, kept] {
                    if (plat::Ref<QTECaptureDeviceList> list = weak.lock()) list->deviceDidChangeState(kept.get());
                },
                false);
        },
        plat::CaptureDeviceAttributeDidChangeNotification, device);
}

void QTECaptureDeviceList::unobserveDevice(plat::CaptureDevice* device)
{
    plat::NotificationCenter::defaultCenter().removeObserver(
        this, plat::CaptureDeviceAttributeDidChangeNotification, device);
}

const std::vector<plat::Ref<plat::CaptureDevice>>& QTECaptureDeviceList::items()
{
    // A valid list is returned as it stands, so repeated calls cost nothing. The reference stays
    // good until the next connect or disconnect.
    if (isValid_) return items_;
    // The old index map doubles as the record of which devices are being observed. With A and B
    // observed before and B and C present now, C gains an observer, B keeps its own, and A is left
    // over and loses its observer below.
    auto observed = std::move(indexMap_);
    indexMap_.clear();
    items_.clear();
    std::vector<plat::Ref<plat::CaptureDevice>> keepObserved;
    for (const std::string& type : mediaTypes_) {
        for (const auto& device : plat::CaptureDevice::inputDevices(type)) {
            if (!device->isConnected()) continue;
            // A device that two of the list's types offer is listed, and watched, once.
            if (indexMap_.count(device.get())) continue;
            // erase() returns 0 for a device not observed so far. For one already observed it
            // takes the device off the leftovers, so its observer is neither doubled nor removed.
            if (observed.erase(device.get()) == 0) observeDevice(device.get());
            // Must precede the push_back, while the size still equals the new device's index.
            indexMap_[device.get()] = items_.size();
            items_.push_back(device);
        }
    }
    for (const auto& entry : observed) unobserveDevice(const_cast<plat::CaptureDevice*>(entry.first));
    isValid_ = true;
    return items_;
}

plat::CaptureDevice* QTECaptureDeviceList::itemAtIndex(size_t index)
{
    const auto& all = items();
    return index < all.size() ? all[index].get() : nullptr;
}

size_t QTECaptureDeviceList::indexOfItem(const QTECaptureDeviceListItem& item)
{
    // Calling items() first also brings indexMap_ up to date, which the lookup below relies on.
    if (items().empty() || !item.isDevice()) return NotFound;
    auto found = indexMap_.find(item.QTE_captureDevice());
    return found == indexMap_.end() ? NotFound : found->second;
}

bool QTECaptureDeviceList::containsItem(const QTECaptureDeviceListItem& item)
{
    const auto& all = items();
    if (all.empty()) return false;
    if (item.isDevice()) return indexMap_.count(item.QTE_captureDevice()) != 0;
    // Other items count as listed when a sorted order holds a device that sorts the same.
    if (sortedItems_.empty()) return false;
    // Sorted orders appear once a menu with a sorting selector has been filled, and the first one
    // cached supplies the comparison. With QTE_compare, a named item "Cam" counts as listed if a
    // device is called "Cam".
    QTECaptureDeviceListSortingSelector sorting = sortedItems_.front().first;
    return std::any_of(all.begin(), all.end(),
        [&](const auto& device) { return (item.*sorting)(QTECaptureDeviceListItem(device.get())) == 0; });
}

void QTECaptureDeviceList::invalidate()
{
    // indexMap_ is left alone on purpose: items() needs it to tell which devices already have an
    // observer.
    items_.clear();
    sortedItems_.clear();
    isValid_ = false;
}

void QTECaptureDeviceList::deviceWasConnectedOrDisconnected()
{
    // Read again lazily: notifications while the list is already out of date change nothing.
    if (!isValid_) return;
    // Observers of the notification may drop the last outside reference to the list; this one
    // carries it to the end of the method.
    plat::Ref<QTECaptureDeviceList> self(this);
    invalidate();
    // Filling a menu calls items(), which makes the list valid again. Without attached menus it
    // stays out of date until a client calls items(), and until then further connects post
    // nothing.
    for (auto& attachment : attachedMenus_) populateMenuAttachment(*attachment);
    plat::NotificationCenter::defaultCenter().postNotificationName(QTECaptureDeviceListDidUpdateNotification, this);
}

void QTECaptureDeviceList::deviceDidChangeState(plat::CaptureDevice* device)
{
    if (!isValid_) return;
    auto found = indexMap_.find(device);
    // A change handed over from another thread can arrive after its device has left the list.
    if (found == indexMap_.end()) return;
    size_t index = found->second;
    plat::Ref<QTECaptureDeviceList> self(this);
    QTECaptureDeviceListItem item(device);
    for (auto& attachment : attachedMenus_) {
        int64_t menuIndex = indexOfItemInAttachedMenu(item, attachment->menu.get());
        // The device has no menu item yet, for instance because it had no title when the menu was
        // filled, so the menu is filled again.
        if (menuIndex < 0) {
            populateMenuAttachment(*attachment);
            continue;
        }
        plat::MenuItem* menuItem = attachment->menu->itemAtIndex(size_t(menuIndex));
        if (!menuItem) continue;
        std::optional<std::string> title = (item.*(attachment->titleSelector))();
        // A device that lost its title gives up its menu item. The count shrinks with it, so the
        // list's stretch does not reach into the item that follows.
        if (!title) {
            attachment->menu->removeItem(menuItem);
            if (attachment->insertedCount > 0) --attachment->insertedCount;
            continue;
        }
        menuItem->setTitle(*title);
        // Without an enabled selector every device can be chosen.
        menuItem->setEnabled(attachment->enabledSelector ? (item.*(attachment->enabledSelector))() : true);
    }
    plat::Dictionary info;
    info.set(QTECaptureDeviceListUpdatedElementIndexKey, plat::Value(uint64_t(index)));
    plat::NotificationCenter::defaultCenter().postNotificationName(
        QTECaptureDeviceListDidUpdateNotification, this, plat::Value(std::move(info)));
}

// MARK: Menus

QTECaptureDeviceList::MenuAttachment* QTECaptureDeviceList::attachmentFor(const plat::Menu* menu)
{
    // The record found is owned by attachedMenus_; attaching the menu again or detaching it ends
    // the pointer's life.
    for (auto& attachment : attachedMenus_) {
        if (attachment->menu.get() == menu) return attachment.get();
    }
    return nullptr;
}

void QTECaptureDeviceList::attachMenu(plat::Menu* menu)
{
    attachMenu(menu, -1, &QTECaptureDeviceListItem::QTE_localizedDisplayNameAndStatusTitle,
        &QTECaptureDeviceListItem::QTE_isAvailableForUse, nullptr, true);
}

void QTECaptureDeviceList::attachMenu(plat::Menu* menu, int64_t insertionIndex, QTECaptureDeviceListTitleSelector title,
    QTECaptureDeviceListEnabledSelector enabled, QTECaptureDeviceListSortingSelector sorting,
    bool showNoCaptureDeviceItem)
{
    if (!menu || !title) return;
    // Emptied from the end. The list then owns the menu from index 0, and the stored index is a
    // real position.
    if (insertionIndex == -1) {
        while (menu->numberOfItems() > 0) menu->removeItem(menu->itemAtIndex(menu->numberOfItems() - 1));
        insertionIndex = 0;
    }
    // Other negative indexes are refused with the menu untouched.
    if (insertionIndex < 0) return;
    auto attachment = std::make_unique<MenuAttachment>();
    attachment->menu = menu;
    attachment->titleSelector = title;
    attachment->enabledSelector = enabled;
    attachment->sortingSelector = sorting;
    attachment->insertionIndex = insertionIndex;
    attachment->showsNoCaptureDeviceItem = showNoCaptureDeviceItem;
    // Taken before the record is moved into the vector. The move hands over ownership, not the
    // record itself, so the address stays good.
    MenuAttachment* stored = attachment.get();
    // Attaching again replaces the record (its items stay; the new record starts counting anew).
    auto existing = std::find_if(
        attachedMenus_.begin(), attachedMenus_.end(), [&](const auto& a) { return a->menu.get() == menu; });
    if (existing != attachedMenus_.end()) {
        *existing = std::move(attachment);
    } else {
        attachedMenus_.push_back(std::move(attachment));
    }
    // With automatic enabling on, the menu would work out the enabled states itself and override
    // those set here.
    menu->setAutoenablesItems(false);
    populateMenuAttachment(*stored);
}

void QTECaptureDeviceList::detachMenu(plat::Menu* menu)
{
    attachedMenus_.erase(std::remove_if(attachedMenus_.begin(), attachedMenus_.end(),
                             [&](const auto& a) { return a->menu.get() == menu; }),
        attachedMenus_.end());
}

const std::vector<size_t>& QTECaptureDeviceList::sortedOrder(QTECaptureDeviceListSortingSelector sorting)
{
    // Cached per selector until invalidate(), so menus sorted the same way share one order.
    for (const auto& entry : sortedItems_) {
        if (entry.first == sorting) return entry.second;
    }
    std::vector<size_t> order(items_.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Stable, so devices that sort the same keep their list order. Devices named C, A and B give
    // the order 1, 2, 0.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return (QTECaptureDeviceListItem(items_[a].get()).*sorting)(QTECaptureDeviceListItem(items_[b].get())) < 0;
    });
    sortedItems_.emplace_back(sorting, std::move(order));
    return sortedItems_.back().second;
}

void QTECaptureDeviceList::populateMenuAttachment(MenuAttachment& attachment)
{
    plat::Menu* menu = attachment.menu.get();
    // The old count tells how many menu items can be reused, while the new one grows from zero as
    // titles are placed. Going from 4 devices to 3 retitles three items and removes one.
    uint64_t previous = attachment.insertedCount;
    attachment.insertedCount = 0;
    const auto& all = items();
    // The list's items lie from the insertion index on; a menu that shrank meanwhile takes them
    // at its end.
    auto place = [&](uint64_t offset) {
        // With insertion index 5 and only 3 items in the menu, the first new item goes in at 3.
        return std::min<size_t>(size_t(attachment.insertionIndex) + size_t(offset), menu->numberOfItems());
    };
    auto itemAt = [&](uint64_t offset) -> plat::MenuItem* {
        size_t index = size_t(attachment.insertionIndex) + size_t(offset);
        return index < menu->numberOfItems() ? menu->itemAtIndex(index) : nullptr;
    };
    auto putTitle = [&](const std::string& title) -> plat::MenuItem* {
        // Reuse stops at the old count, since what lies beyond belongs to somebody else.
        plat::MenuItem* reused = attachment.insertedCount < previous ? itemAt(attachment.insertedCount) : nullptr;
        if (reused) {
            reused->setTitle(title);
            return reused;
        }
        auto fresh = plat::make<plat::MenuItem>(title, plat::Sel(), "");
        menu->insertItemAtIndex(fresh.get(), place(attachment.insertedCount));
        return fresh.get();
    };

    if (!all.empty()) {
        std::vector<size_t> order;
        if (attachment.sortingSelector) {
            // Copied, because the reference returned points into a cache that invalidate()
            // empties.
            order = sortedOrder(attachment.sortingSelector);
        } else {
            for (size_t i = 0; i < all.size(); ++i) order.push_back(i);
        }
        for (size_t i : order) {
            QTECaptureDeviceListItem item(all[i].get());
            std::optional<std::string> title = (item.*(attachment.titleSelector))();
            // Skipped devices do not count, so the list's items stay without gaps.
            if (!title) continue;
            plat::MenuItem* menuItem = putTitle(*title);
            ++attachment.insertedCount;
            menuItem->setRepresentedObject(item.representedObject());
            menuItem->setEnabled(attachment.enabledSelector ? (item.*(attachment.enabledSelector))() : true);
        }
    } else if (attachment.showsNoCaptureDeviceItem) {
        plat::MenuItem* menuItem = putTitle(QTECaptureDeviceListLocalizedString("Not Available"));
        // A reused item may still carry a device. It has to be cleared, or a search would take the
        // placeholder for that device.
        menuItem->setRepresentedObject({});
        menuItem->setEnabled(false);
        // The placeholder counts as the list's own, so the next filling reuses it for the first
        // device.
        attachment.insertedCount = 1;
    }
    for (uint64_t surplus = attachment.insertedCount; surplus < previous; ++surplus) {
        // The offset stays the same because each removal moves the next item up. With 5 items
        // before and 3 now, offset 3 is removed twice.
        if (plat::MenuItem* extra = itemAt(attachment.insertedCount)) menu->removeItem(extra);
    }
}

int64_t QTECaptureDeviceList::indexOfItemInAttachedMenu(const QTECaptureDeviceListItem& item, plat::Menu* menu)
{
    if (items().empty()) return -1;
    MenuAttachment* attachment = attachmentFor(menu);
    if (!attachment || attachment->insertedCount == 0) return -1;
    int64_t n = int64_t(attachment->insertedCount);
    int64_t first = attachment->insertionIndex;
    // With insertion index 2 and 5 items, the search covers menu indexes 2 to 6.
    int64_t last = first + n - 1;
    auto rep = [&](int64_t k) -> QTECaptureDeviceListItem {
        plat::MenuItem* menuItem = k >= 0 && size_t(k) < menu->numberOfItems() ? menu->itemAtIndex(size_t(k)) : nullptr;
        return menuItem ? QTECaptureDeviceListItem::fromRepresentedObject(menuItem->representedObject())
                        : QTECaptureDeviceListItem();
    };
    // Kept apart from rep(), which turns a missing or empty represented object into no device.
    // Without this test a search for no device would match the placeholder.
    auto repIsNil = [&](int64_t k) {
        plat::MenuItem* menuItem = k >= 0 && size_t(k) < menu->numberOfItems() ? menu->itemAtIndex(size_t(k)) : nullptr;
        return !menuItem || menuItem->representedObject().isNull();
    };
    if (n == 1) return !repIsNil(first) && item.isEqual(rep(first)) ? first : -1;
    QTECaptureDeviceListSortingSelector sorting = attachment->sortingSelector;
    // Without a sort order, or with three items at most, each item is simply compared in turn.
    if (!sorting || n <= 3) {
        for (int64_t k = first; k <= last; ++k) {
            if (!repIsNil(k) && item.isEqual(rep(k))) return k;
        }
        return -1;
    }
    int64_t low = first, high = last;
    // For menu indexes 2 to 6 the search starts at 4. A result of 1 moves low to 5 and the probe
    // to 6; a result of -1 there moves high to 5, and the probe ends at 5.
    int64_t probe = first + n / 2;
    for (;;) {
        int result = (item.*sorting)(rep(probe));
        if (result == 0) break;
        if (result == -1) {
            high = probe - 1;
        } else if (result == 1) {
            low = probe + 1;
        } else {
            // Any other result gives no direction to go on in, so the search gives up instead of
            // looping.
            plat::logFormat(
                "Capture device list sorting selector did return invalid comparison result %i.", { result });
            return -1;
        }
        if (low > high) return -1;
        probe = low + (high - low + 1) / 2;
    }
    // Sorting level does not mean being the same device: two cameras may share a name. The
    // neighbours on both sides are searched for as long as they sort level.
    if (item.isEqual(rep(probe))) return probe;
    // Neighbours that sort the same: below, then above.
    for (int64_t k = probe - 1; k >= first; --k) {
        QTECaptureDeviceListItem other = rep(k);
        if ((item.*sorting)(other) != 0) break;
        if (item.isEqual(other)) return k;
    }
    for (int64_t k = probe + 1; k <= last; ++k) {
        QTECaptureDeviceListItem other = rep(k);
        if ((item.*sorting)(other) != 0) break;
        if (item.isEqual(other)) return k;
    }
    return -1;
}

std::string QTECaptureDeviceList::description() const
{
    std::string types;
    for (const auto& t : mediaTypes_) {
        if (!types.empty()) types += ", ";
        types += t;
    }
    // Counts the devices as last read, without refreshing, so a list that is out of date shows 0.
    return plat::format("<QTECaptureDeviceList: 0x%llx>{media types: (%s), devices: %lu}",
        { static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(this)), types,
            static_cast<unsigned long>(items_.size()) });
}
