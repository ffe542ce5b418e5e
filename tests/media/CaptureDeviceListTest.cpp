// The core's device list and the camera placeholder over the test camera: menus with and without
// cameras, busy and switched-off cameras, a device listed under two types once, entries updated in
// place, and the placeholder's label for each state of the camera.
#include "deckcore/util/system/DeckcoreID.h"
#include "deckcore/video/KXCaptureDeviceList.h"
#include "deckcore/video/KXVideoCaptureDevicePlaceholderRenderer.h"
#include "platform/foundation/Notification.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/graphics/PlatformImage.h"
#include "platform/media/Capture.h"
#include "platform/ui/Menu.h"
#include "tests/support/MainLoopWaiting.h"
#include "tests/support/TestCamera.h"

#include <gtest/gtest.h>

namespace {

using quortest::TestCamera;

plat::Ref<plat::CaptureDevice> camera(const std::string& name)
{
    for (auto& device : plat::CaptureDevice::inputDevices())
        if (device->localizedDisplayName() == name) return device;
    return nullptr;
}

// Waits for a state the device monitor or the streaming thread brings, looking every few
// milliseconds (a frame arriving on the streaming thread does not wake the main loop).
bool waitFor(const std::function<bool()>& done) { return quortest::runMainWatching(done); }

struct MenuTitle {
    std::string title;
    bool enabled;
    bool operator==(const MenuTitle&) const = default;
};

std::vector<MenuTitle> titles(plat::Menu* menu)
{
    std::vector<MenuTitle> result;
    for (auto& item : menu->items()) result.push_back({ item->title(), item->isEnabled() });
    return result;
}

class CaptureDeviceListTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(TestCamera::available());
        TestCamera::reset();
        ASSERT_TRUE(waitFor([] { return camera(TestCamera::CameraA) && camera(TestCamera::CameraB); }));
    }
    void TearDown() override
    {
        TestCamera::reset();
        waitFor([] { return camera(TestCamera::CameraA) && camera(TestCamera::CameraB); });
    }
};

} // namespace

TEST_F(CaptureDeviceListTest, MenusFollowTheCamerasAndTheirStates)
{
    auto list = KXCaptureDeviceList::captureDeviceListForMediaType(plat::CaptureMediaTypeVideo);
    EXPECT_EQ(list.get(), KXCaptureDeviceList::captureDeviceListForMediaTypes({ plat::CaptureMediaTypeVideo }).get());
    auto menu = plat::make<plat::Menu>();
    list->attachMenu(menu.get());
    EXPECT_EQ(
        titles(menu.get()), (std::vector<MenuTitle> { { TestCamera::CameraA, true }, { TestCamera::CameraB, true } }));
    ASSERT_EQ(list->captureDeviceAtIndex(0), camera(TestCamera::CameraA).get());
    EXPECT_EQ(menu->itemAtIndex(0)->representedObject().asObject(), camera(TestCamera::CameraA).get());

    // A busy camera: its item changes in place, disabled, and the element notice names its index.
    std::vector<uint64_t> updated;
    int rebuilt = 0;
    auto& center = plat::NotificationCenter::defaultCenter();
    center.addObserver(
        &updated,
        [&](const plat::Notification& n) {
            updated.push_back(uint64_t(n.userInfo()[KXCaptureDeviceListUpdatedElementIndexKey].asInt()));
        },
        KXCaptureDeviceListDidUpdateElementNotification, list.get());
    center.addObserver(
        &updated, [&](const plat::Notification&) { ++rebuilt; }, KXCaptureDeviceListDidUpdateNotification, list.get());
    TestCamera::setInUse(TestCamera::CameraB, true);
    ASSERT_TRUE(waitFor([&] { return !updated.empty(); }));
    EXPECT_EQ(updated, std::vector<uint64_t> { 1 });
    EXPECT_EQ(titles(menu.get())[1], (MenuTitle { std::string(TestCamera::CameraB) + " (In Use)", false }));

    // Switched off: "Off".
    TestCamera::setInUse(TestCamera::CameraB, false);
    TestCamera::setSuspended(TestCamera::CameraA, true);
    ASSERT_TRUE(waitFor(
        [&] { return list->localizedTitleForCaptureDeviceAtIndex(0) == std::string(TestCamera::CameraA) + " (Off)"; }));

    // Unplugged: the list is rebuilt and the menu refilled.
    TestCamera::remove(TestCamera::CameraA);
    ASSERT_TRUE(waitFor([&] { return rebuilt > 0 && list->captureDeviceCount() == 1; }));
    EXPECT_EQ(titles(menu.get()), (std::vector<MenuTitle> { { TestCamera::CameraB, true } }));

    // No camera at all: one disabled "Not Available".
    TestCamera::remove(TestCamera::CameraB);
    ASSERT_TRUE(waitFor([&] { return list->captureDeviceCount() == 0; }));
    EXPECT_EQ(titles(menu.get()), (std::vector<MenuTitle> { { "Not Available", false } }));
    center.removeObserver(&updated);
    list->detachMenu(menu.get());
}

TEST_F(CaptureDeviceListTest, ADeviceOfTwoListedTypesIsListedOnceAndTheCastingDeviceHasNoItem)
{
    auto list = KXCaptureDeviceList::captureDeviceListForMediaTypes(
        { plat::CaptureMediaTypeVideo, plat::CaptureMediaTypeMuxed, plat::CaptureMediaTypeVideo });
    EXPECT_EQ(list->captureDeviceCount(), 2u);
    EXPECT_NE(list.get(), KXCaptureDeviceList::captureDeviceListForMediaType(plat::CaptureMediaTypeVideo).get());

    // The system's own casting device (its name is the text of "KXDeviceName") gets no item; the
    // items of the others still follow their devices.
    quortest::TestCameraDevice casting;
    casting.name = DeckcoreID::localizedStringFromTable("KXDeviceName", "Deckcore");
    TestCamera::add(casting);
    auto video = KXCaptureDeviceList::captureDeviceListForMediaType(plat::CaptureMediaTypeVideo);
    ASSERT_TRUE(waitFor([&] { return video->captureDeviceCount() == 3; }));
    auto menu = plat::make<plat::Menu>();
    video->attachMenu(menu.get());
    EXPECT_EQ(menu->numberOfItems(), 2u);
    TestCamera::setInUse(TestCamera::CameraB, true);
    ASSERT_TRUE(waitFor([&] {
        for (auto& item : menu->items())
            if (item->title() == std::string(TestCamera::CameraB) + " (In Use)") return true;
        return false;
    }));
    video->detachMenu(menu.get());
}

TEST_F(CaptureDeviceListTest, ThePlaceholderNamesTheCamerasState)
{
    auto labelOf = [](plat::CaptureDevice* device) {
        std::string label;
        plat::Ref<plat::PlatformImage> icon;
        KXVideoCaptureDevicePlaceholderRenderer::placeholderRendererForVideoCaptureDevice(device)
            ->KXVideoCaptureDevicePlaceholderRenderer_getPlaceholderLabelIcon(&label, &icon);
        EXPECT_TRUE(icon) << label;
        return label;
    };
    auto cameraA = camera(TestCamera::CameraA);
    EXPECT_EQ(KXVideoCaptureDevicePlaceholderRenderer::placeholderRendererForVideoCaptureDevice(cameraA.get()).get(),
        KXVideoCaptureDevicePlaceholderRenderer::placeholderRendererForVideoCaptureDevice(cameraA.get()).get());
    EXPECT_FALSE(KXVideoCaptureDevicePlaceholderRenderer::placeholderRendererForVideoCaptureDevice(
        camera(TestCamera::Microphone).get()));
    EXPECT_EQ(labelOf(cameraA.get()), "Live Video");
    EXPECT_EQ(labelOf(nullptr), "Live Video");
    TestCamera::setInUse(TestCamera::CameraA, true);
    ASSERT_TRUE(waitFor([&] { return cameraA->isInUseByAnotherApplication(); }));
    EXPECT_EQ(labelOf(cameraA.get()), "Camera is In Use");
    TestCamera::setInUse(TestCamera::CameraA, false);
    TestCamera::setSuspended(TestCamera::CameraA, true);
    ASSERT_TRUE(waitFor([&] { return cameraA->isSuspended(); }));
    EXPECT_EQ(labelOf(cameraA.get()), "Camera Off");
    TestCamera::offer({});
    ASSERT_TRUE(waitFor([&] { return plat::CaptureDevice::inputDevices().empty(); }));
    EXPECT_EQ(labelOf(cameraA.get()), "Camera Off") << "unplugged";
    EXPECT_EQ(labelOf(nullptr), "No Camera");
}
