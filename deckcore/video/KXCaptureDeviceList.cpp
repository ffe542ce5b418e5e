/*
 * Lists the capture input devices of a set of media types and mirrors them in attached menus and
 * notifications. The list is built on first request and dropped when the set of devices may have
 * changed; refilling the menus then builds it again. A change in one listed device's state keeps
 * the list and only updates that device's menu items. Lists are shared through a table keyed by
 * media types, which holds plain pointers, so each list takes its own entry out when it is
 * destroyed.
 */
#include "deckcore/video/KXCaptureDeviceList.h"

#include "basekit/capture/QTCaptureDevice+QTECaptureDevice.h"
#include "deckcore/util/system/DeckcoreID.h"
#include "platform/foundation/Notification.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Thread.h"
#include "platform/media/Capture.h"
#include "platform/runtime/Format.h"
#include "platform/ui/Menu.h"

#include <algorithm>

const char* const KXCaptureDeviceListDidUpdateNotification = "KXCaptureDeviceListDidUpdateNotification";
const char* const KXCaptureDeviceListDidUpdateElementNotification = "KXCaptureDeviceListDidUpdateElementNotification";
const char* const KXCaptureDeviceListUpdatedElementIndexKey = "KXCaptureDeviceListUpdatedElementIndexKey";

QUOR_DEFINE_CLASS(KXCaptureDeviceList, "KXCaptureDeviceList")

namespace {

// The live lists by media types; a list leaves the table when it goes.
std::map<std::vector<std::string>, KXCaptureDeviceList*>& listTable()
{
    // Allocated once and not deleted, so the table still exists for a list that is destroyed late,
    // while the program exits.
    static auto* table = new std::map<std::vector<std::string>, KXCaptureDeviceList*>;
    return *table;
}

std::string localized(const std::string& key) { return DeckcoreID::localizedStringFromTable(key, "Deckcore"); }

bool isHeldElsewhere(const plat::CaptureDevice* device)
{
    // Only a connected device is asked about; a disconnected one counts as not held.
    return device->isConnected() && QTECaptureDeviceIsInUseByAnotherApplication(device);
}

} // namespace

plat::Ref<KXCaptureDeviceList> KXCaptureDeviceList::captureDeviceListForMediaTypes(
    const std::vector<std::string>& mediaTypes)
{
    // The table has no lock, so lookups and changes have to stay on one thread.
    QUOR_ASSERT_MAIN_THREAD("KXCaptureDeviceList");
    if (mediaTypes.empty()) return nullptr;
    auto& table = listTable();
    // The key is the vector as given: the same two types in the opposite order make a second,
    // separate list.
    auto found = table.find(mediaTypes);
    if (found != table.end()) return plat::Ref<KXCaptureDeviceList>(found->second);
    auto list = plat::make<KXCaptureDeviceList>(mediaTypes);
    // A plain pointer, so the table does not keep the list alive. It lives as long as someone
    // holds the returned reference, and the next request after that makes a new one.
    table[mediaTypes] = list.get();
    return list;
}

plat::Ref<KXCaptureDeviceList> KXCaptureDeviceList::captureDeviceListForMediaType(const std::string& mediaType)
{
    return captureDeviceListForMediaTypes({ mediaType });
}

KXCaptureDeviceList::KXCaptureDeviceList(std::vector<std::string> mediaTypes)
    : mediaTypes_(std::move(mediaTypes))
{
    auto& center = plat::NotificationCenter::defaultCenter();
    // The three closures capture a plain this, so the destructor has to remove the observer before
    // the list is gone.
    center.addObserver(
        this, [this](const plat::Notification&) { KXCaptureDeviceList_invalidateCaptureDeviceList(); },
        plat::CaptureDeviceWasConnectedNotification);
    center.addObserver(
        this,
        [this](const plat::Notification& notification) {
            // When disconnected devices are shown, a device that goes keeps its place and index
            // and only its title changes. Otherwise the list is rebuilt without it, as it also is
            // when the notification's object is no capture device.
            auto* device = plat::objectCast<plat::CaptureDevice>(notification.object());
            if (showsDisconnectedCaptureDevices_ && device)
                KXCaptureDeviceList_captureDeviceDidChangeState(device);
            else
                KXCaptureDeviceList_invalidateCaptureDeviceList();
        },
        plat::CaptureDeviceWasDisconnectedNotification);
    // The state words of listed devices: one observation for every device, filtered here.
    center.addObserver(
        this,
        [this](const plat::Notification& notification) {
            std::string attribute = notification.userInfo()[plat::CaptureDeviceChangedAttributeKey].asString();
            if (attribute != plat::CaptureDeviceInUseByAnotherApplicationAttribute
                && attribute != plat::CaptureDeviceSuspendedAttribute)
                return;
            if (auto* device = plat::objectCast<plat::CaptureDevice>(notification.object()))
                KXCaptureDeviceList_captureDeviceDidChangeState(device);
        },
        plat::CaptureDeviceAttributeDidChangeNotification);
}

KXCaptureDeviceList::~KXCaptureDeviceList()
{
    auto& table = listTable();
    auto found = table.find(mediaTypes_);
    // Erases the entry only if it is this list's own, so a list that was not entered in the table
    // cannot remove another one with the same types.
    if (found != table.end() && found->second == this) table.erase(found);
    plat::NotificationCenter::defaultCenter().removeObserver(this);
}

// The reference points into the stored optional, so it must not be kept past the next
// invalidation, which destroys the vector.
const std::vector<plat::Ref<plat::CaptureDevice>>& KXCaptureDeviceList::KXCaptureDeviceList_captureDeviceList()
{
    // The optional tells "not built" from "built and empty", so with no devices present the system
    // is not queried again on each call.
    if (captureDeviceList_) return *captureDeviceList_;
    captureDeviceList_.emplace();
    captureDeviceToIndexMap_.clear();
    // Each device once, at its first position: a device of two listed types is not listed (nor
    // observed) twice.
    for (const std::string& mediaType : mediaTypes_) {
        for (auto& device : plat::CaptureDevice::inputDevices(mediaType)) {
            if (captureDeviceToIndexMap_.count(device.get())) continue;
            if (!device->isConnected() && !showsDisconnectedCaptureDevices_) continue;
            // The size before the push is the index the device is about to get: with two devices
            // listed, the third maps to 2.
            captureDeviceToIndexMap_[device.get()] = captureDeviceList_->size();
            captureDeviceList_->push_back(device);
        }
    }
    return *captureDeviceList_;
}

size_t KXCaptureDeviceList::captureDeviceCount() { return KXCaptureDeviceList_captureDeviceList().size(); }

plat::CaptureDevice* KXCaptureDeviceList::captureDeviceAtIndex(size_t index)
{
    const auto& list = KXCaptureDeviceList_captureDeviceList();
    return index < list.size() ? list[index].get() : nullptr;
}

std::optional<size_t> KXCaptureDeviceList::indexOfCaptureDevice(const plat::CaptureDevice* device)
{
    // Called for its effect: after an invalidation the index map is empty until the list is built
    // again.
    KXCaptureDeviceList_captureDeviceList();
    auto found = captureDeviceToIndexMap_.find(device);
    if (found == captureDeviceToIndexMap_.end()) return std::nullopt;
    return found->second;
}

std::string KXCaptureDeviceList::localizedDisplayNameForCaptureDeviceAtIndex(size_t index)
{
    plat::CaptureDevice* device = captureDeviceAtIndex(index);
    return device ? device->localizedDisplayName() : std::string();
}

std::string KXCaptureDeviceList::localizedTitleForCaptureDeviceAtIndex(size_t index)
{
    plat::CaptureDevice* device = captureDeviceAtIndex(index);
    if (!device) return {};
    std::string state;
    // In use is tested before suspended, so a device that is both reads as in use. A device named
    // "Cam" held by another program becomes "Cam (In Use)", with the state word localized; without
    // a state the name stands alone.
    if (device->isConnected()) {
        if (QTECaptureDeviceIsInUseByAnotherApplication(device))
            state = "In Use";
        else if (device->isSuspended())
            state = "Off";
    } else if (showsDisconnectedCaptureDevices_) {
        state = "Disconnected";
    }
    std::string name = device->localizedDisplayName();
    if (state.empty()) return name;
    return plat::format("%@ (%@)", { plat::Value(name), plat::Value(localized(state)) });
}

void KXCaptureDeviceList::attachMenu(plat::Menu* menu)
{
    if (!menu) return;
    // Attachments are counted for each menu: one attached twice has to be detached twice before
    // the list lets go of it. Only the first attachment fills it.
    for (auto& [attached, count] : attachedMenus_)
        if (attached.get() == menu) {
            ++count;
            return;
        }
    attachedMenus_.emplace_back(plat::Ref<plat::Menu>(menu), 1);
    KXCaptureDeviceList_populateAttachedMenu(menu);
}

void KXCaptureDeviceList::detachMenu(plat::Menu* menu)
{
    for (auto entry = attachedMenus_.begin(); entry != attachedMenus_.end(); ++entry)
        if (entry->first.get() == menu) {
            // Erasing invalidates the iterator, so the loop must be left right afterwards. The
            // items stay in the menu, which merely stops being updated.
            if (--entry->second == 0) attachedMenus_.erase(entry);
            return;
        }
}

void KXCaptureDeviceList::setShowsDisconnectedCaptureDevices(bool flag)
{
    // An unchanged flag would otherwise cost every attached menu a refill and send observers a
    // needless notification.
    if (flag == showsDisconnectedCaptureDevices_) return;
    showsDisconnectedCaptureDevices_ = flag;
    KXCaptureDeviceList_invalidateCaptureDeviceList();
}

void KXCaptureDeviceList::KXCaptureDeviceList_populateAttachedMenu(plat::Menu* menu)
{
    while (menu->numberOfItems() > 0) menu->removeItem(menu->itemAtIndex(menu->numberOfItems() - 1));
    const auto& list = KXCaptureDeviceList_captureDeviceList();
    if (list.empty()) {
        auto item = plat::make<plat::MenuItem>(localized("Not Available"), plat::Sel(), "");
        item->setEnabled(false);
        menu->addItem(item.get());
        return;
    }
    const std::string castingDeviceName = localized("KXDeviceName");
    for (size_t index = 0; index < list.size(); ++index) {
        std::string title = localizedTitleForCaptureDeviceAtIndex(index);
        if (title.empty()) title = localized("Generic Webcam");
        // The device is skipped in the menu but keeps its index: with A, the casting device and B
        // listed, the menu shows A and B while B stays at index 2.
        if (title == castingDeviceName) continue;
        auto item = plat::make<plat::MenuItem>(title, plat::Sel(), "");
        // The item carries its device, which is how KXCaptureDeviceList_updateItemAtIndex finds it
        // later.
        item->setRepresentedObject(plat::Value(list[index].get()));
        // A camera another program holds cannot be chosen.
        item->setEnabled(!isHeldElsewhere(list[index].get()));
        menu->addItem(item.get());
    }
}

void KXCaptureDeviceList::KXCaptureDeviceList_updateItemAtIndex(size_t index, plat::Menu* menu)
{
    // Items are found by the device they stand for: an entry without an item (the casting
    // device) shifts the items after it.
    plat::CaptureDevice* device = captureDeviceAtIndex(index);
    // A device that was skipped when the menu was filled matches no item, and the menu stays as it
    // is.
    for (auto& item : menu->items())
        if (item->representedObject().asObject() == device) {
            std::string title = localizedTitleForCaptureDeviceAtIndex(index);
            item->setTitle(title.empty() ? localized("Generic Webcam") : title);
            item->setEnabled(!isHeldElsewhere(device));
            return;
        }
}

void KXCaptureDeviceList::KXCaptureDeviceList_captureDeviceDidChangeState(plat::CaptureDevice* device)
{
    // With no list built there is nothing to correct, since the next build and the titles made
    // from it read the current state.
    if (!captureDeviceList_) return;
    auto found = captureDeviceToIndexMap_.find(device);
    // Notifications arrive for devices of other media types too; those are not in the map and end
    // here.
    if (found == captureDeviceToIndexMap_.end()) return;
    size_t index = found->second;
    plat::Ref<KXCaptureDeviceList> keep(this);
    // The menus come before the notification, so observers find the titles already up to date.
    for (auto& [menu, count] : attachedMenus_) KXCaptureDeviceList_updateItemAtIndex(index, menu.get());
    plat::Dictionary info;
    info.set(KXCaptureDeviceListUpdatedElementIndexKey, plat::Value(uint64_t(index)));
    plat::NotificationCenter::defaultCenter().postNotificationName(
        KXCaptureDeviceListDidUpdateElementNotification, this, plat::Value(std::move(info)));
}

void KXCaptureDeviceList::KXCaptureDeviceList_invalidateCaptureDeviceList()
{
    plat::Ref<KXCaptureDeviceList> keep(this);
    // The list and the map go together; a map left behind would give indexes into a list that no
    // longer exists.
    captureDeviceList_.reset();
    captureDeviceToIndexMap_.clear();
    // A copy, because a menu attached or detached during the refill would change attachedMenus_
    // under the loop. The copied references also keep the menus alive until it ends.
    auto menus = attachedMenus_;
    // The first menu refilled rebuilds the list and the others reuse it. With no menu attached it
    // stays unbuilt until someone asks for it.
    for (auto& [menu, count] : menus) KXCaptureDeviceList_populateAttachedMenu(menu.get());
    plat::NotificationCenter::defaultCenter().postNotificationName(KXCaptureDeviceListDidUpdateNotification, this);
}
