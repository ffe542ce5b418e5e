// An ordered list of the capture devices of one or more media types, with a title for each, that
// fills pop-up menus and keeps them and its observers up to date as devices come, go, get busy or
// are switched off. Lists are shared: every request for equal media types answers the same live
// list. The live video object maps its stored device index through the video list; the camera
// placeholder asks it whether any camera exists.
//
//   plat::Ref<KXCaptureDeviceList> list =
//   KXCaptureDeviceList::captureDeviceListForMediaType(plat::CaptureMediaTypeVideo); list->attachMenu(popUp->menu());
//   // filled now and refilled on every change plat::CaptureDevice* camera = list->captureDeviceAtIndex(index);
//
// The device monitor lists every camera the system knows, busy or not, so a list holds devices
// only: a busy camera is listed with the state word "In Use". A device of several listed media
// types appears once, at its first position.
//
// Notifications (main thread): KXCaptureDeviceListDidUpdateNotification (object: the list) when
// the list was rebuilt and indices may have changed; KXCaptureDeviceListDidUpdateElementNotification
// (object: the list; user info {KXCaptureDeviceListUpdatedElementIndexKey: the index}) when one
// entry's state, and so its title, changed. Main thread only.
#pragma once

#include "platform/runtime/Class.h"
#include "platform/runtime/Object.h"

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace plat {
class CaptureDevice;
class Menu;
class MenuItem;
}

extern const char* const KXCaptureDeviceListDidUpdateNotification;
extern const char* const KXCaptureDeviceListDidUpdateElementNotification;
extern const char* const KXCaptureDeviceListUpdatedElementIndexKey;

class KXCaptureDeviceList : public plat::Object {
    QUOR_OBJECT(KXCaptureDeviceList, plat::Object)
public:
    // The shared list for these media types (compared as arrays, order included); null for no
    // types.
    static plat::Ref<KXCaptureDeviceList> captureDeviceListForMediaTypes(const std::vector<std::string>& mediaTypes);
    static plat::Ref<KXCaptureDeviceList> captureDeviceListForMediaType(const std::string& mediaType);

    const std::vector<std::string>& mediaTypes() const { return mediaTypes_; }

    // The number of entries (the list is built when needed).
    size_t captureDeviceCount();
    // Null past the end.
    plat::CaptureDevice* captureDeviceAtIndex(size_t index);
    // The index of a listed device.
    std::optional<size_t> indexOfCaptureDevice(const plat::CaptureDevice* device);
    std::string localizedDisplayNameForCaptureDeviceAtIndex(size_t index);
    // The device's name, with its state when it has one: "%@ (%@)" of the name and "In Use" or
    // "Off" (or "Disconnected" for a list that keeps disconnected devices); empty past the end.
    std::string localizedTitleForCaptureDeviceAtIndex(size_t index);

    // Attachments are counted; the first fills the menu. A detached menu keeps its items.
    void attachMenu(plat::Menu* menu);
    void detachMenu(plat::Menu* menu);

    // Whether disconnected devices stay listed (titled "Disconnected"); off for every list the
    // system makes.
    bool showsDisconnectedCaptureDevices() const { return showsDisconnectedCaptureDevices_; }
    void setShowsDisconnectedCaptureDevices(bool flag);

    explicit KXCaptureDeviceList(std::vector<std::string> mediaTypes);

protected:
    ~KXCaptureDeviceList() override;

private:
    const std::vector<plat::Ref<plat::CaptureDevice>>& KXCaptureDeviceList_captureDeviceList();
    void KXCaptureDeviceList_invalidateCaptureDeviceList();
    void KXCaptureDeviceList_populateAttachedMenu(plat::Menu* menu);
    void KXCaptureDeviceList_captureDeviceDidChangeState(plat::CaptureDevice* device);
    void KXCaptureDeviceList_updateItemAtIndex(size_t index, plat::Menu* menu);

    std::vector<std::string> mediaTypes_;
    std::optional<std::vector<plat::Ref<plat::CaptureDevice>>> captureDeviceList_;
    std::map<const plat::CaptureDevice*, size_t> captureDeviceToIndexMap_;
    // Attached menus and how often each is attached (menus are retained while attached).
    std::vector<std::pair<plat::Ref<plat::Menu>, size_t>> attachedMenus_;
    bool showsDisconnectedCaptureDevices_ = false;
};
