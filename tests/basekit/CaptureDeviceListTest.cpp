// The capture device list over the test camera: shared lists, attached menus with titles and
// states, the placeholder, updates after connections and state changes, finding items in sorted
// menus; and multisessions over the same devices.
#include "basekit/capture/QTECaptureDeviceList.h"
#include "basekit/capture/QTECaptureMultisession.h"
#include "basekit/capture/QTEPixelFormatProcessor.h"
#include "basekit/graphics/CVEPixelFormat.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/runtime/Exception.h"
#include "platform/ui/Menu.h"
#include "tests/support/MainLoopWaiting.h"
#include "tests/support/TestCamera.h"

#include <atomic>
#include <gtest/gtest.h>
#include <mutex>

using quortest::TestCamera;

namespace {

// Starts from the standard devices and leaves them so.
class CaptureDeviceListTest : public ::testing::Test {
protected:
    // Resetting does not by itself make the two cameras visible: the main loop has to run until
    // the device list shows them. A failed assertion here keeps the test body from running, while
    // TearDown still runs.
    void SetUp() override
    {
        ASSERT_TRUE(TestCamera::available()) << "the test camera plugin is not loaded (GST_PLUGIN_PATH)";
        TestCamera::reset();
        ASSERT_TRUE(waitForVideoDevices(2));
    }
    void TearDown() override
    {
        // Comes before the reset. Some tests register blocks under this object that hold
        // references to locals of the test body, which are gone by now, and the device changes
        // that follow could still post to them.
        plat::NotificationCenter::defaultCenter().removeObserver(this);
        TestCamera::reset();
        // The answer is dropped on purpose: two cameras not coming back in time is no failure of
        // the test just finished, and the next SetUp asserts the same count.
        waitForVideoDevices(2);
    }

    // Waits for exactly this count, so it serves for devices leaving as well as arriving. Sound
    // devices do not count.
    static bool waitForVideoDevices(size_t count)
    {
        return quortest::runMainWatching(
            [&] { return plat::CaptureDevice::inputDevices(plat::CaptureMediaTypeVideo).size() == count; });
    }

    // Searches the devices of every media type by display name and gives the first match, or an
    // empty reference when none has that name.
    static plat::Ref<plat::CaptureDevice> device(const std::string& name)
    {
        for (auto& d : plat::CaptureDevice::inputDevices()) {
            if (d->localizedDisplayName() == name) return d;
        }
        return {};
    }

    // Folds title and enabled state into one string, so a single comparison covers both: a
    // disabled "Camera" reads "Camera [off]".
    static std::vector<std::string> titlesOf(plat::Menu* menu)
    {
        std::vector<std::string> titles;
        for (const auto& item : menu->items()) titles.push_back(item->title() + (item->isEnabled() ? "" : " [off]"));
        return titles;
    }

    // The update notifications of `list`: the index they carry, or -1 for a re-read.
    void recordUpdates(QTECaptureDeviceList* list)
    {
        // Registered with this fixture as the observer, which is how TearDown finds it again, and
        // with the list as sender, so updates of other lists are not recorded. Index 0 is a real
        // element, hence -1 for a notification that carries no number.
        plat::NotificationCenter::defaultCenter().addObserver(
            this,
            [this](const plat::Notification& n) {
                const plat::Value& index = n.userInfo()[QTECaptureDeviceListUpdatedElementIndexKey];
                updates.push_back(index.isNumber() ? index.asInt() : -1);
            },
            QTECaptureDeviceListDidUpdateNotification, list);
    }

    std::vector<int64_t> updates;
};

} // namespace

TEST_F(CaptureDeviceListTest, ListsAreSharedPerArrayOfMediaTypes)
{
    auto video = QTECaptureDeviceList::captureDeviceListForMediaType(plat::CaptureMediaTypeVideo);
    ASSERT_TRUE(video);
    // Asking for one type and asking for an array holding just that type lead to the same list
    // object.
    EXPECT_EQ(QTECaptureDeviceList::captureDeviceListForMediaTypes({ plat::CaptureMediaTypeVideo }).get(), video.get());
    // The order of the types is part of what identifies a list. Both lists are held while they are
    // compared, so different addresses do mean two objects.
    auto both = QTECaptureDeviceList::captureDeviceListForMediaTypes(
        { plat::CaptureMediaTypeVideo, plat::CaptureMediaTypeSound });
    auto reversed = QTECaptureDeviceList::captureDeviceListForMediaTypes(
        { plat::CaptureMediaTypeSound, plat::CaptureMediaTypeVideo });
    EXPECT_NE(both.get(), reversed.get());
    // The two cameras, and one more device that the sound type adds.
    EXPECT_EQ(both->count(), 3u);
    EXPECT_FALSE(QTECaptureDeviceList::captureDeviceListForMediaTypes({}));

    // A device that two of the list's types both offer is listed once.
    auto twice = QTECaptureDeviceList::captureDeviceListForMediaTypes(
        { plat::CaptureMediaTypeVideo, plat::CaptureMediaTypeVideo });
    // Two, not four: the second pass over the video type finds both cameras already listed.
    EXPECT_EQ(twice->count(), 2u);
    EXPECT_EQ(twice->indexOfItem(device(TestCamera::CameraB).get()), 1u);
    // Looking up goes by device, not by name. An item that merely has camera A's name is not
    // found, although camera A is in the list.
    EXPECT_EQ(twice->indexOfItem(QTECaptureDeviceListItem::named("Test Camera A")), QTECaptureDeviceList::NotFound);
}

TEST_F(CaptureDeviceListTest, AMenuShowsTheDevicesTheirStatesAndThePlaceholder)
{
    auto list = QTECaptureDeviceList::captureDeviceListForMediaType(plat::CaptureMediaTypeVideo);
    auto menu = plat::make<plat::Menu>();
    menu->addItem(plat::make<plat::MenuItem>("stale", plat::Sel(), "").get());
    // Attached with the menu alone, the list takes over the whole menu: the "stale" item is gone
    // afterwards.
    list->attachMenu(menu.get());
    EXPECT_EQ(titlesOf(menu.get()), (std::vector<std::string> { "Test Camera A", "Test Camera B" }));
    // The list sets the enabled state of its items itself. A menu that enables items automatically
    // would decide it instead.
    EXPECT_FALSE(menu->autoenablesItems());
    // Recording starts after attaching, so the updates hold just what the device changes below
    // bring about.
    recordUpdates(list.get());

    // Another program takes camera A: its item says so, disabled, and the update names its index.
    TestCamera::setInUse(TestCamera::CameraA, true);
    ASSERT_TRUE(quortest::runMainWatching([&] { return !updates.empty(); }));
    EXPECT_EQ(titlesOf(menu.get()), (std::vector<std::string> { "Test Camera A (In Use) [off]", "Test Camera B" }));
    // Comparing the whole vector also shows that one state change posts one update. The expected
    // index is asked of the list rather than written as a number.
    EXPECT_EQ(updates, (std::vector<int64_t> { int64_t(list->indexOfItem(device(TestCamera::CameraA).get())) }));
    // A fresh item made from the device gives the same answer, so the state comes from the device
    // and not from the item kept in the list.
    EXPECT_FALSE(QTECaptureDeviceListItem(device(TestCamera::CameraA).get()).QTE_isAvailableForUse());

    // Switched off: "(Off)".
    updates.clear();
    TestCamera::setSuspended(TestCamera::CameraB, true);
    // Relies on the clear above: the entry left from camera A would end this wait before camera
    // B's change had arrived.
    ASSERT_TRUE(quortest::runMainWatching([&] { return !updates.empty(); }));
    EXPECT_EQ(titlesOf(menu.get()),
        (std::vector<std::string> { "Test Camera A (In Use) [off]", "Test Camera B (Off) [off]" }));

    // Unplugged: the menu is refilled at once, one update without an index.
    updates.clear();
    TestCamera::remove(TestCamera::CameraB);
    ASSERT_TRUE(quortest::runMainWatching([&] { return !updates.empty(); }));
    EXPECT_EQ(titlesOf(menu.get()), (std::vector<std::string> { "Test Camera A (In Use) [off]" }));
    EXPECT_EQ(updates, (std::vector<int64_t> { -1 }));

    // No camera at all: one disabled "Not Available" standing for nothing, in the old item's place.
    plat::MenuItem* first = menu->itemAtIndex(0);
    TestCamera::remove(TestCamera::CameraA);
    // The updates were not cleared this time. They still hold the -1 of camera B's removal, so
    // camera A's makes two. The size alone would not show that the list is empty, hence both
    // conditions.
    ASSERT_TRUE(quortest::runMainWatching([&] { return list->count() == 0 && updates.size() == 2; }));
    EXPECT_EQ(titlesOf(menu.get()), (std::vector<std::string> { "Not Available [off]" }));
    EXPECT_EQ(menu->itemAtIndex(0), first);
    EXPECT_TRUE(menu->itemAtIndex(0)->representedObject().isNull());
    // The placeholder is no entry of the list: searching for an empty item gives -1, not the
    // placeholder's index 0, though both stand for nothing.
    EXPECT_EQ(list->indexOfItemInAttachedMenu(QTECaptureDeviceListItem(), menu.get()), -1);
}

TEST_F(CaptureDeviceListTest, ItemsAreFoundInSortedMenusAndInsertedRangesStayContiguous)
{
    // Added in the order D, C, so that the sorted menu below cannot come out right by order of
    // arrival.
    for (const char* name : { "Camera D", "Camera C" }) {
        quortest::TestCameraDevice extra;
        extra.name = name;
        TestCamera::add(extra);
    }
    ASSERT_TRUE(waitForVideoDevices(4));
    auto list = QTECaptureDeviceList::captureDeviceListForMediaType(plat::CaptureMediaTypeVideo);
    auto menu = plat::make<plat::Menu>();
    for (const char* title : { "before", "after" })
        menu->addItem(plat::make<plat::MenuItem>(title, plat::Sel(), "").get());
    // Inserts at index 1 and leaves the items already in the menu alone, unlike attaching with the
    // menu as the sole argument. Titles come from the given member function and the order from the
    // comparison.
    list->attachMenu(menu.get(), 1, &QTECaptureDeviceListItem::QTE_localizedDisplayNameTitle, nullptr,
        &QTECaptureDeviceListItem::QTE_compare, false);
    EXPECT_EQ(titlesOf(menu.get()),
        (std::vector<std::string> { "before", "Camera C", "Camera D", "Test Camera A", "Test Camera B", "after" }));
    // The index given is one into the whole menu, foreign items included: "before" is at 0, so
    // Camera C is at 1 and Test Camera B at 4.
    for (const auto& d : list->items())
        EXPECT_EQ(menu->itemAtIndex(size_t(list->indexOfItemInAttachedMenu(d.get(), menu.get())))->title(),
            d->localizedDisplayName());
    // "Camera E" would sort between Camera D and Test Camera A. The search must answer -1 there
    // and not the neighbour it ends at.
    EXPECT_EQ(list->indexOfItemInAttachedMenu(QTECaptureDeviceListItem::named("Camera E"), menu.get()), -1);
    auto other = plat::make<plat::Menu>();
    // A menu the list was not attached to also gives -1, even for a device that the list holds.
    EXPECT_EQ(list->indexOfItemInAttachedMenu(list->itemAtIndex(0), other.get()), -1);

    // Detached, the menu keeps its items and is no longer found in.
    list->detachMenu(menu.get());
    // Two foreign items and four cameras: detaching removes nothing from the menu.
    EXPECT_EQ(menu->numberOfItems(), 6u);
    EXPECT_EQ(list->indexOfItemInAttachedMenu(list->itemAtIndex(0), menu.get()), -1);
}

TEST_F(CaptureDeviceListTest, ItemsNameTheirStateAndSortDevicesBeforeNamesAndNothing)
{
    QTECaptureDeviceListItem camera(device(TestCamera::CameraA).get());
    QTECaptureDeviceListItem named = QTECaptureDeviceListItem::named("Old Camera");
    QTECaptureDeviceListItem none;
    // A name with no device behind it counts as taken. The empty item has no name to show, so its
    // title is the state alone.
    EXPECT_EQ(named.QTE_localizedDisplayNameAndStatusTitle(), "Old Camera (In Use)");
    EXPECT_EQ(none.QTE_localizedDisplayNameTitle(), "Unavailable Device");
    EXPECT_EQ(none.QTE_localizedDisplayNameAndStatusTitle(), "In Use");
    EXPECT_TRUE(camera.QTE_isAvailableForUse());
    EXPECT_FALSE(named.QTE_isAvailableForUse());
    EXPECT_FALSE(none.QTE_isAvailableForUse());
    // The empty item sorts after the others and equal to another empty one. Between a device and a
    // bare name the display names decide, so having a device gives no precedence.
    EXPECT_EQ(camera.QTE_compare(none), -1);
    EXPECT_EQ(none.QTE_compare(camera), 1);
    EXPECT_EQ(none.QTE_compare(QTECaptureDeviceListItem()), 0);
    EXPECT_EQ(named.QTE_compare(camera), -1); // "Old Camera" < "Test Camera A"
    EXPECT_EQ(camera.QTE_compare(named), 1);
    // This round trip is what lets a chosen menu item be turned back into a list item. A null
    // object, as the placeholder has, becomes the empty item.
    EXPECT_EQ(QTECaptureDeviceListItem::fromRepresentedObject(camera.representedObject()), camera);
    EXPECT_TRUE(QTECaptureDeviceListItem::fromRepresentedObject({}).isNone());
}

TEST_F(CaptureDeviceListTest, MultisessionsShareDevicesOpenThemWhileRunningAndTellWhenOneComesFree)
{
    plat::Ref<plat::CaptureDevice> a = device(TestCamera::CameraA);
    plat::Ref<plat::CaptureDevice> b = device(TestCamera::CameraB);
    ASSERT_TRUE(a && b);
    auto session = QTECaptureMultisession::sharedMultisessionForPrimaryDeviceSet(
        QTECaptureMultisession::makeDeviceSet({ a.get(), b.get() }));
    // Asked for with the devices in another order and one of them twice, it is still the same set,
    // and so the same session while that one is held.
    EXPECT_EQ(QTECaptureMultisession::sharedMultisessionForPrimaryDeviceSet(
                  QTECaptureMultisession::makeDeviceSet({ b.get(), a.get(), a.get() }))
                  .get(),
        session.get());
    // Camera A alone is a different set, although the first session has it among its devices.
    EXPECT_NE(QTECaptureMultisession::sharedMultisessionForPrimaryDevice(a.get()).get(), session.get());

    // Inputs are made closed; running opens the devices, the last stop closes them.
    EXPECT_EQ(session->inputs().size(), 2u);
    EXPECT_FALSE(a->isOpen());
    session->startRunning();
    EXPECT_TRUE(a->isOpen());
    EXPECT_TRUE(b->isOpen());
    session->stopRunning();
    // Starts are counted, and this stop matches the single start above.
    EXPECT_FALSE(a->isOpen());

    try {
        auto alone = QTECaptureMultisession::sharedMultisessionForPrimaryDevice(a.get());
        // The session was made for camera A alone, so camera B is not one of its primary devices
        // and the call must raise.
        alone->forceConnectPrimaryDevice(b.get());
        ADD_FAILURE() << "no exception";
    } catch (const plat::Exception& e) {
        // Just this part of the reason is compared; the text around it is left open.
        EXPECT_NE(e.reason().find("is not primary for capture multisession"), std::string::npos);
    }

    // A primary device another program lets go of: the session says it is available.
    std::vector<plat::Ref<plat::Object>> available;
    plat::NotificationCenter::defaultCenter().addObserver(
        this,
        [&](const plat::Notification& n) {
            available.push_back(n.userInfo()[QTECaptureMultisessionPrimaryDeviceKey].asObject());
        },
        QTECaptureMultisessionPrimaryDeviceDidBecomeAvailableNotification, session.get());
    TestCamera::setInUse(TestCamera::CameraA, true);
    // The device must be seen in use before it is released. With both changes made in a row, the
    // main loop might never see the first, and there would be no release to tell of.
    ASSERT_TRUE(quortest::runMainWatching([&] { return a->isInUseByAnotherApplication(); }));
    TestCamera::setInUse(TestCamera::CameraA, false);
    ASSERT_TRUE(quortest::runMainWatching([&] { return !available.empty(); }));
    EXPECT_EQ(available.front().get(), a.get());
}

TEST_F(CaptureDeviceListTest, LiveFramesReachConsumersAsPixelBuffersOverTheCamerasOwnBytes)
{
    // Writes down, from the delivery thread, the frames it gets.
    class FrameCounter final : public plat::Object, public QTESampleConsumer {
    public:
        void captureMultisessionDidOutputSample(QTECaptureMultisession*, plat::Object* sample,
            QTESampleOutputIdentifier, const QTESampleProcessorClass*, plat::CaptureSample* buffer,
            plat::CaptureConnection* connection) override
        {
            std::lock_guard<std::mutex> guard(lock);
            // Anything that is not a pixel buffer with a connection leaves without being counted,
            // so a wrong kind of sample shows as the wait for three frames failing.
            auto* frame = plat::objectCast<CVEPixelBuffer>(sample);
            if (!frame || !connection) return;
            ++frames;
            width = frame->width();
            height = frame->height();
            format = frame->pixelFormatType();
            // Equal addresses mean that the frame lies over the sample's bytes and is no copy. The
            // value is that of the latest frame.
            overSample = frame->baseAddress() == buffer->bytes();
            // Once false it stays false: host times 5, 7, 7 fail at the third frame, and a later 9
            // does not repair it. The first frame is compared with 0.
            increasing = increasing && buffer->hostTime() > lastHostTime;
            lastHostTime = buffer->hostTime();
        }
        void captureMultisessionDidFinishProcessingSamples(
            QTECaptureMultisession*, QTESampleOutputIdentifier, const QTESampleProcessorClass*) override
        {
        }
        // Called on the main thread while frames arrive on another, so it takes the same lock as
        // the delivery.
        size_t count()
        {
            std::lock_guard<std::mutex> guard(lock);
            return frames;
        }
        std::mutex lock;
        size_t frames = 0, width = 0, height = 0;
        uint32_t format = 0;
        bool overSample = false, increasing = true;
        uint64_t lastHostTime = 0;
    };
    plat::Ref<plat::CaptureDevice> a = device(TestCamera::CameraA);
    ASSERT_TRUE(a);
    auto session = QTECaptureMultisession::sharedMultisessionForPrimaryDevice(a.get());
    auto raw = plat::make<FrameCounter>();
    auto processed = plat::make<FrameCounter>();
    const QTESampleOutputIdentifier video = QTESampleOutputIdentifier::decompressedVideo();
    plat::Error error;
    // Without a processor class the consumer gets the output's frames directly. The second
    // consumer gets the same output's frames through the pixel format processor.
    ASSERT_TRUE(session->addSampleConsumer(raw.get(), nullptr, video, {}, &error)) << error.description();
    // A wish the camera's frames already meet: the frame itself, unconverted.
    plat::Dictionary wantsBGRA { { QTESampleConsumerOptionsPixelFormatTypesKey, int64_t(CVEPixelFormatType32BGRA) } };
    ASSERT_TRUE(session->addSampleConsumer(
        processed.get(), QTEPixelFormatProcessor::sampleProcessorClass(), video, wantsBGRA, &error));
    // The output is there as soon as a consumer is registered, before anything runs. It goes again
    // with the last consumer, as checked after the removals.
    EXPECT_TRUE(session->sampleOutputForIdentifier(video));
    session->startRunning();
    // Three frames each, so that the check for increasing host times has at least two pairs of
    // neighbours to compare.
    EXPECT_TRUE(quortest::runMainWatching([&] { return raw->count() >= 3 && processed->count() >= 3; }));
    // Stopped before the removals: one without finish answers false for a consumer that is being
    // served at that moment.
    session->stopRunning();
    EXPECT_TRUE(session->removeSampleConsumer(raw.get(), nullptr, video, false));
    EXPECT_TRUE(
        session->removeSampleConsumer(processed.get(), QTEPixelFormatProcessor::sampleProcessorClass(), video, false));
    EXPECT_FALSE(session->sampleOutputForIdentifier(video));
    std::lock_guard<std::mutex> guard(raw->lock);
    EXPECT_EQ(raw->width, 320u);
    EXPECT_EQ(raw->height, 240u);
    EXPECT_EQ(raw->format, CVEPixelFormatType32BGRA);
    EXPECT_TRUE(raw->overSample);
    EXPECT_TRUE(raw->increasing);
    EXPECT_EQ(processed->format, CVEPixelFormatType32BGRA);
}

TEST_F(CaptureDeviceListTest, ACameraUnpluggedWhileRunningIsTheMultisessionsRuntimeError)
{
    class Sink final : public plat::Object, public QTESampleConsumer {
    public:
        void captureMultisessionDidOutputSample(QTECaptureMultisession*, plat::Object*, QTESampleOutputIdentifier,
            const QTESampleProcessorClass*, plat::CaptureSample*, plat::CaptureConnection*) override
        {
            ++frames;
        }
        void captureMultisessionDidFinishProcessingSamples(
            QTECaptureMultisession*, QTESampleOutputIdentifier, const QTESampleProcessorClass*) override
        {
        }
        // Atomic because the delivery adds to it while the main thread reads it in the wait below.
        std::atomic<int> frames { 0 };
    };
    auto session = QTECaptureMultisession::sharedMultisessionForPrimaryDevice(device(TestCamera::CameraA).get());
    auto sink = plat::make<Sink>();
    const QTESampleOutputIdentifier video = QTESampleOutputIdentifier::decompressedVideo();
    ASSERT_TRUE(session->addSampleConsumer(sink.get(), nullptr, video, {}));
    int errors = 0;
    // The multisession itself is the sender, so an error of another session would not be counted.
    plat::NotificationCenter::defaultCenter().addObserver(
        this, [&](const plat::Notification&) { ++errors; }, plat::CaptureSessionRuntimeErrorNotification,
        session.get());
    session->startRunning();
    // A frame has to arrive first, so that the camera is pulled from a capture under way and not
    // from one still starting.
    ASSERT_TRUE(quortest::runMainWatching([&] { return sink->frames > 0; }));
    TestCamera::remove(TestCamera::CameraA);
    // At least one error is asked for; how many notifications one unplugging causes is left open.
    EXPECT_TRUE(quortest::runMainWatching([&] { return errors > 0; }));
    // The error does not use up the start: the session still counts as running, and this stop
    // balances it. A stop without a matching start would raise.
    session->stopRunning();
    // The consumer can be removed as usual although its camera is gone.
    EXPECT_TRUE(session->removeSampleConsumer(sink.get(), nullptr, video, false));
}
