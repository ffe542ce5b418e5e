// A live list of the connected capture devices of one or more media types, shared by everybody
// who asks for the same types. The list re-reads the devices when one is connected or
// disconnected, watches every listed device's in-use and suspended state, posts
// QTECaptureDeviceListDidUpdateNotification after each change, and keeps any number of attached
// menus (the menus of pop-up buttons) filled with one item per device, titled with its name and
// state, disabled when it cannot be used, optionally sorted, optionally with a "Not Available"
// placeholder while no device exists.
//
//   auto cameras = QTECaptureDeviceList::captureDeviceListForMediaType(plat::CaptureMediaTypeVideo);
//   cameras->attachMenu(popUp->menu());
//   ...
//   QTECaptureDeviceListItem chosen = QTECaptureDeviceListItem::fromRepresentedObject(item->representedObject());
//
// A device that two of the list's media types both offer is listed (and watched) once.
//
// Main thread only; device state changes reported from other threads are handed over to it.
#pragma once

#include "platform/media/Capture.h"
#include "platform/runtime/Class.h"
#include "platform/runtime/Value.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace plat {
class Menu;
class Notification;
} // namespace plat

// "QTECaptureDeviceListDidUpdateNotification" (object: the list). Without user info after the
// devices were re-read; with the changed device's index under
// "QTECaptureDeviceListUpdatedElementIndexKey" after one device's state changed.
extern const char* const QTECaptureDeviceListDidUpdateNotification;
extern const char* const QTECaptureDeviceListUpdatedElementIndexKey;

// What a user of a list keeps as its choice: a device, a named pseudo-device (a device known only
// by name), or no device. Lists themselves hold devices only.
class QTECaptureDeviceListItem {
public:
    // No device.
    QTECaptureDeviceListItem() = default;
    QTECaptureDeviceListItem(plat::CaptureDevice* device);
    static QTECaptureDeviceListItem named(std::string name);
    // The item a menu item of an attached menu stands for (its represented object): the device,
    // or no device.
    static QTECaptureDeviceListItem fromRepresentedObject(const plat::Value& representedObject);

    bool isDevice() const { return device_ != nullptr; }
    bool isNamed() const { return isNamed_; }
    bool isNone() const { return !device_ && !isNamed_; }

    // QTE_captureDevice: the device behind the item, or null.
    plat::CaptureDevice* QTE_captureDevice() const { return device_.get(); }
    // QTE_localizedDisplayNameTitle: the bare name (no device: "Unavailable Device").
    std::optional<std::string> QTE_localizedDisplayNameTitle() const;
    // QTE_localizedDisplayNameAndStatusTitle: the name with the state, "%@ (Disconnected)",
    // "%@ (Off)", "%@ (In Use)" or the bare name (a named item: "%@ (In Use)"; no device:
    // "In Use"). None for a device without a name.
    std::optional<std::string> QTE_localizedDisplayNameAndStatusTitle() const;
    // QTE_isAvailableForUse: connected, not suspended and not in use by another application
    // (named items and no device: never).
    bool QTE_isAvailableForUse() const;
    // QTE_compare: -1, 0 or 1: devices by name, before nameless ones; no device last.
    int QTE_compare(const QTECaptureDeviceListItem& other) const;

    // The represented object of a menu item for this item: the device, or null.
    plat::Value representedObject() const;

    // Same device, same name, or both none.
    bool isEqual(const QTECaptureDeviceListItem& other) const;
    friend bool operator==(const QTECaptureDeviceListItem& a, const QTECaptureDeviceListItem& b)
    {
        return a.isEqual(b);
    }

private:
    plat::Ref<plat::CaptureDevice> device_;
    std::string name_;
    bool isNamed_ = false;
};

// The operations of an item a menu attachment uses, named as the item's own (selectors).
using QTECaptureDeviceListTitleSelector = std::optional<std::string> (QTECaptureDeviceListItem::*)() const;
using QTECaptureDeviceListEnabledSelector = bool (QTECaptureDeviceListItem::*)() const;
using QTECaptureDeviceListSortingSelector = int (QTECaptureDeviceListItem::*)(const QTECaptureDeviceListItem&) const;

class QTECaptureDeviceList : public plat::Object {
    QUOR_OBJECT(QTECaptureDeviceList, plat::Object)
public:
    static constexpr size_t NotFound = ~size_t(0);

    // captureDeviceListForMediaTypes: — the shared list for exactly that array (order counts),
    // null for an empty array.
    static plat::Ref<QTECaptureDeviceList> captureDeviceListForMediaTypes(const std::vector<std::string>& mediaTypes);
    // captureDeviceListForMediaType: — the same for one type (null for an empty string).
    static plat::Ref<QTECaptureDeviceList> captureDeviceListForMediaType(const std::string& mediaType);

    const std::vector<std::string>& mediaTypes() const { return mediaTypes_; }
    // The listed devices, brought up to date first.
    const std::vector<plat::Ref<plat::CaptureDevice>>& items();
    size_t count() { return items().size(); }
    plat::CaptureDevice* itemAtIndex(size_t index);
    // The index of the item's device, or NotFound (also for named items and no device).
    size_t indexOfItem(const QTECaptureDeviceListItem& item);
    bool containsItem(const QTECaptureDeviceListItem& item);

    // attachMenu: — replaces the whole menu, titles with the name and state, enables available
    // devices, list order, with the placeholder.
    void attachMenu(plat::Menu* menu);
    // attachMenu:withInsertionIndex:titleSelector:enabledSelector:sortingSelector:showNoCaptureDeviceItem:
    // `insertionIndex` -1 replaces the whole menu; otherwise the list's items are kept contiguous
    // from that index. `enabled` and `sorting` may be null. Attaching again replaces the record.
    void attachMenu(plat::Menu* menu, int64_t insertionIndex, QTECaptureDeviceListTitleSelector title,
        QTECaptureDeviceListEnabledSelector enabled, QTECaptureDeviceListSortingSelector sorting,
        bool showNoCaptureDeviceItem);
    // Forgets the menu; its items stay as they are.
    void detachMenu(plat::Menu* menu);
    // indexOfItem:inAttachedMenu: — the menu index of the item's menu item, or -1.
    int64_t indexOfItemInAttachedMenu(const QTECaptureDeviceListItem& item, plat::Menu* menu);

    std::string description() const override;

    explicit QTECaptureDeviceList(std::vector<std::string> mediaTypes);

protected:
    ~QTECaptureDeviceList() override;

private:
    struct MenuAttachment;
    void invalidate();
    void deviceWasConnectedOrDisconnected();
    void deviceDidChangeState(plat::CaptureDevice* device);
    void populateMenuAttachment(MenuAttachment& attachment);
    const std::vector<size_t>& sortedOrder(QTECaptureDeviceListSortingSelector sorting);
    MenuAttachment* attachmentFor(const plat::Menu* menu);
    void observeDevice(plat::CaptureDevice* device);
    void unobserveDevice(plat::CaptureDevice* device);

    const std::vector<std::string> mediaTypes_;
    std::vector<plat::Ref<plat::CaptureDevice>> items_;
    std::unordered_map<const plat::CaptureDevice*, size_t> indexMap_;
    // Sorted collections: per sorting selector, the item indices in ascending order.
    std::vector<std::pair<QTECaptureDeviceListSortingSelector, std::vector<size_t>>> sortedItems_;
    std::vector<std::unique_ptr<MenuAttachment>> attachedMenus_;
    bool isValid_ = false;
};

// The extension QTCaptureDevice(QTECaptureDeviceList) for what the list needs of devices:
// localized titles from the strings table "CaptureDeviceList" of Basekit's bundle (a missing
// translation gives the key).
std::string QTECaptureDeviceListLocalizedString(const std::string& key);
