// The live video object and the play-movie action's live-video entries, with capture off (the
// object then answers its stream interfaces itself): opacity and camera changes, starting and
// stopping, the video rectangle, the stored and exchange forms of both (older and broken ones
// among them), and runs of the action on a card of a document. Cameras and frames are in
// tests/media.
#include "deckcore/actions/KXActionExecutionContext.h"
#include "deckcore/actions/KXActionMediaPlayer.h"
#include "deckcore/actions/KXActor.h"
#include "deckcore/document/KXDocument.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/movie/KXMovieObject.h"
#include "deckcore/movie/KXMovieObjectBase.h"
#include "deckcore/movie/KXPlayMovieAction.h"
#include "deckcore/node/KXAttributeCallbackObserver.h"
#include "deckcore/node/KXAttributeNotificationCenter.h"
#include "deckcore/node/KXGeometryAttributes.h"
#include "deckcore/util/objects/KXUID.h"
#include "deckcore/util/system/KXSystem.h"
#include "deckcore/video/KXCaptureDeviceList.h"
#include "deckcore/video/KXLiveObject.h"
#include "deckcore/video/KXLiveVideoObjectVisualization.h"
#include "deckcore/video/KXLiveVideoPlaybackItem.h"
#include "deckcore/video/KXLiveVideoStreamAttributesImplementation.h"
#include "deckcore/video/KXVideoFrameProcessors.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UndoManager.h"
#include "platform/media/Capture.h"
#include "platform/runtime/AutoreleasePool.h"
#include "tests/support/AttributeAnnouncements.h"
#include "tests/support/MainLoopWaiting.h"

#include <gtest/gtest.h>
#include <limits>
#include <thread>

namespace {

// A starter that hears of the stop.
class Starter : public plat::Object, public KXPlayableObjectStarter {
    QUOR_OBJECT(Starter, plat::Object)
public:
    void quorPlayableObjectDidPlayOnce(plat::Object*, uint32_t) override { }
    // Bare pointers are enough, as they are only compared. The live object belongs to the fixture
    // and outlives a starter made inside a test.
    void quorPlayableObjectDidStop(plat::Object* playable) override { stopped.push_back(playable); }
    std::vector<plat::Object*> stopped;
};

// A frame the capture thread hands in (its drawable form does not matter here).
class NumberedFrame : public KXCapturedFrame {
    QUOR_OBJECT(NumberedFrame, KXCapturedFrame)
public:
    // The number is what tells frames of one class apart, such as the last of a burst from the
    // first.
    explicit NumberedFrame(int number)
        : number(number)
    {
    }
    plat::CaptureSample* sampleBuffer() const override { return nullptr; }
    bool isFrameProcessed() const override { return true; }
    plat::Object* frameRepresentation() override { return nullptr; }
    int number;
};

// A movie that plays until stopped or played to its end.
class LiveTestMovie : public KXMovieObject {
    QUOR_OBJECT(LiveTestMovie, KXMovieObject)
public:
    bool isQuorPlaying() override { return playing; }
    void quorStartAtRateStartupMode(plat::Object* starter, float, int32_t) override
    {
        // The rate and the startup mode are ignored. The starter is held by reference until the
        // stop, which has to tell it.
        playing = true;
        startedBy = starter;
    }
    void quorStop() override
    {
        if (!playing) return;
        // The state is cleared and the starter moved out before the call. If the starter stops the
        // movie again from inside it, the check above returns at once and nobody is told twice,
        // while the local reference keeps the starter alive.
        playing = false;
        plat::Ref<plat::Object> starter = std::move(startedBy);
        if (auto* told = plat::query<KXActionMediaPlayerMovieOwner>(starter.get()))
            told->quorPlayableObjectDidStop(this);
    }
    bool playing = false;
    plat::Ref<plat::Object> startedBy;
};

plat::Ref<KXLiveVideoPlaybackItem> loadedEntry(plat::Dictionary stored)
{
    // The class name is filled in here so that the cases need to list only the keys they are
    // about. The entry is then read through the general object reader, as from a stored document,
    // and the cast gives null for any other class.
    stored.set(EXClassNameKey, "KXLiveVideoPlaybackItem");
    return plat::objectCast<KXLiveVideoPlaybackItem>(
        objectWithExtraDictionary(plat::Object::classObject(), plat::Value(std::move(stored))));
}

// Every announcement of `attribute` on `object`, as its kinds in order.
// A stack with one card in a document, a live video object and a movie on it, and a play-movie
// action held by the card. Capture is off: nothing here opens a camera.
class LiveVideo : public ::testing::Test {
protected:
    void SetUp() override
    {
        // This level is too low for capture, as the last test of the file shows: false here, true
        // at 0x07218000.
        KXSystem::setQuickTimeVersionOverride(0x07200000);
        // Building the card is kept out of the undo stack, so that it is not offered as something
        // to undo in the tests.
        document->undoManager()->disableUndoRegistration();
        stack->addChild(card.get());
        stack->setSupport(document.get());
        // The order of these two gives the stacking order: the live object stands at index 0 and
        // the movie at 1, which the test of playing over other objects relies on.
        card->addChild(live.get());
        card->addChild(movie.get());
        card->actor()->setActions({ action });
        document->undoManager()->enableUndoRegistration();
        context->activate();
        // Only this action's finishes are counted. The observer captures the fixture and so must
        // be removed before the fixture goes.
        token = plat::NotificationCenter::defaultCenter().addObserver(
            this, [this](const plat::Notification&) { ++finishes; }, KXQuorActionDidFinishNotification, action.get());
    }
    void TearDown() override
    {
        // Removed before the player is reset, so that a finish posted during the clean-up no
        // longer reaches the counter.
        plat::NotificationCenter::defaultCenter().removeObserverToken(token);
        // The player is shared by the whole process, so a run left going by one test would carry
        // over into the next.
        KXActionMediaPlayer::sharedActionMediaPlayer()->resetForTesting();
        context->deactivate();
        // The override is static and would otherwise hold for tests outside this fixture too.
        KXSystem::setQuickTimeVersionOverride(std::nullopt);
    }

    // Gives an entry ready to run: bound to the object, enabled and added to the action. Tests of
    // stored forms that must not touch the action make theirs without this helper.
    plat::Ref<KXLiveVideoPlaybackItem> entryFor(KXLiveObject* object)
    {
        plat::Ref<KXLiveVideoPlaybackItem> item
            = KXLiveVideoPlaybackItem::initWithLiveObjectPlayMovieAction(object, action.get());
        item->setEnabled(true);
        action->addLiveVideo(item.get());
        return item;
    }

    // Declared first and so emptied last, after the document and the other members have let go of
    // their objects.
    plat::AutoreleasePool pool;
    plat::Ref<KXDocument> document = plat::make<KXDocument>();
    plat::Ref<KXStack> stack = KXUserObject::defaultObject<KXStack>();
    plat::Ref<KXCard> card = KXUserObject::defaultObject<KXCard>();
    plat::Ref<KXLiveObject> live = KXUserObject::defaultObject<KXLiveObject>();
    plat::Ref<LiveTestMovie> movie = KXUserObject::defaultObject<LiveTestMovie>();
    plat::Ref<KXPlayMovieAction> action = plat::make<KXPlayMovieAction>();
    plat::Ref<KXActionExecutionContext> context = KXActionExecutionContext::initWithDocument(document.get());
    plat::NotificationCenter::Token token = 0;
    int finishes = 0;
};

} // namespace

QUOR_DEFINE_CLASS(Starter, "LiveVideoTestStarter", [](plat::Class& c) { c.adopt(KXPlayableObjectStarter::protocol()); })
QUOR_DEFINE_CLASS(NumberedFrame, "LiveVideoTestFrame")
QUOR_DEFINE_CLASS(LiveTestMovie, "LiveVideoTestMovie",
    [](plat::Class& c) { c.setFactory([]() -> plat::Object* { return new LiveTestMovie(); }); })

namespace {

// MARK: The object

TEST_F(LiveVideo, OpacityChangesOnlyBeyondTheFuzzyTolerance)
{
    struct Case {
        float stored, set;
        bool changes;
    };
    // The first two cases lie on either side of that tolerance: 0.0004 is below 0.0005 and 0.001
    // above. The third differs by only 0.00001, and the last by 0.1.
    const Case cases[] = {
        { 0, 0.0004f, false }, // the tolerance at 0 is 0.0005 × 1
        { 0, 0.001f, true },
        { 0.5f, 0.50001f, false },
        { 1, 0.9f, true },
    };
    plat::UndoManager* undo = document->undoManager();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.stored << " → " << c.set);
        // Sets the starting value. The undo stack is emptied and the announcements are listened to
        // only after it, so that whatever this call causes is not counted for the change under
        // test.
        live->setOpacity(c.stored);
        undo->removeAllActions();
        AttributeAnnouncements opacity(live.get(), KXOpacityAttribute::protocol());
        live->setQuorOpacity(c.set);
        EXPECT_EQ(live->opacity(), c.changes ? c.set : c.stored);
        // A change is announced as a pair, before and after; a value within the tolerance gives
        // neither of them and no undo step.
        EXPECT_EQ(opacity.kinds.size(), c.changes ? 2u : 0u);
        EXPECT_EQ(undo->canUndo(), c.changes);
        if (c.changes) {
            undo->undo();
            // Compared exactly: undo has to bring back the stored value itself, not one merely
            // within the tolerance.
            EXPECT_EQ(live->opacity(), c.stored);
        }
    }
}

TEST_F(LiveVideo, StartsAndStopsAreAnnouncedAndAStopAlwaysPostsBothNotifications)
{
    std::vector<std::string> posted;
    auto note = [&](const plat::Notification& n) { posted.push_back(n.name()); };
    plat::NotificationCenter& center = plat::NotificationCenter::defaultCenter();
    // Limited to this object, so stops of other playable objects do not enter the list.
    center.addObserver(this, note, KXPlayableObjectWillStopNotification, live.get());
    center.addObserver(this, note, KXPlayableObjectDidStopNotification, live.get());
    AttributeAnnouncements playing(live.get(), KXPlayingVideoStateAttribute::protocol());

    // Never started: the stop is posted and announced all the same.
    live->quorStop();
    EXPECT_EQ(posted,
        (std::vector<std::string> { KXPlayableObjectWillStopNotification, KXPlayableObjectDidStopNotification }));
    // Playing is announced with the temporary kinds, unlike the camera index further down, which
    // is announced with the plain ones.
    EXPECT_EQ(
        playing.kinds, (std::vector<uint32_t> { KXAttributeWillChangeTemporarily, KXAttributeDidChangeTemporarily }));

    auto starter = plat::make<Starter>();
    // The stop above has already left its pair here. Cleared, the count of 2 below stands for the
    // two starts together.
    playing.kinds.clear();
    live->quorStart(starter.get());
    live->quorStart(starter.get());
    EXPECT_TRUE(live->isQuorPlaying());
    EXPECT_TRUE(live->isPlayingVideo());
    EXPECT_EQ(playing.kinds.size(), 2u) << "the second start with the same starter announces nothing";
    EXPECT_TRUE(starter->stopped.empty());

    live->quorStop();
    EXPECT_FALSE(live->isQuorPlaying());
    // Told once although it started the object twice, since the second start with the same starter
    // changed nothing.
    EXPECT_EQ(starter->stopped, (std::vector<plat::Object*> { live.get() }));
    // Two from the stop without a start and two from this one.
    EXPECT_EQ(posted.size(), 4u);
    // The observers write to `posted`, a local of this test, and must be gone before it is.
    center.removeObserver(this);

    // Without capture the object answers its stream interfaces itself, with no camera and no frame.
    EXPECT_EQ(live->queryQuorInterface(KXVideoStreamAttributes::protocol()), live.get());
    EXPECT_EQ(live->liveVideoDevice(), nullptr);
    EXPECT_EQ(live->quorPlayRange().length, 0.0);
}

TEST_F(LiveVideo, AResizeAnnouncesTheVideoRect)
{
    auto* geometry = plat::query<KXMutableGeometryAttributes>(live.get());
    ASSERT_TRUE(geometry);
    AttributeAnnouncements rect(live.get(), KXVideoRectAttribute::protocol());
    // Set through the geometry interface and not on the video rectangle, which follows from the
    // size and has to be announced along with it.
    geometry->setSize({ 200, 100 });
    EXPECT_FALSE(rect.kinds.empty());
    EXPECT_EQ(live->videoRect().size, (plat::Size { 200, 100 }));
}

TEST_F(LiveVideo, TheCameraIndexIsUndoableAndStoredIndicesAreHeldToTheRange)
{
    plat::UndoManager* undo = document->undoManager();
    undo->removeAllActions();
    // Index 0 is what a default object already has, so setting it must leave nothing to undo.
    live->setQuorDeviceIndex(0);
    EXPECT_FALSE(undo->canUndo()) << "the stored index";
    // Listening starts after the call above, so only the change from 0 to 2 is recorded.
    AttributeAnnouncements index(live.get(), KXLiveObjectDeviceIndexAttribute::protocol());
    live->setQuorDeviceIndex(2);
    EXPECT_EQ(index.kinds, (std::vector<uint32_t> { KXAttributeWillChange, KXAttributeDidChange }));
    undo->undo();
    EXPECT_EQ(live->quorDeviceIndex(), 0u);

    struct Case {
        const char* name;
        plat::Value stored;
        uint32_t index;
    };
    // −1 is held to 0 and 1e12 to 4294967295, the largest 32-bit value; converting either without
    // a check would be undefined in C++. NaN needs a case of its own, as it compares false with
    // both ends of the range.
    const Case cases[] = {
        { "whole", plat::Value(3), 3 },
        { "negative", plat::Value(-1), 0 },
        { "too large", plat::Value(1e12), UINT32_MAX },
        { "not a number", plat::Value(std::numeric_limits<double>::quiet_NaN()), 0 },
        { "text", plat::Value("two"), 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An older object keeps both in its own dictionary, without node data.
        plat::Dictionary stored { { EXClassNameKey, "KXLiveObject" }, { "deviceIndex", c.stored }, { "opacity", 0.5 } };
        // Read by class name through the general reader, so a bad index must not cost the object:
        // it still loads, and with its opacity.
        auto read = plat::objectCast<KXLiveObject>(
            objectWithExtraDictionary(plat::Object::classObject(), plat::Value(std::move(stored))));
        ASSERT_TRUE(read);
        EXPECT_EQ(read->deviceIndex(), c.index);
        EXPECT_EQ(read->opacity(), 0.5f);
    }
}

// MARK: The stream implementation

// The implementation made directly (capture being off here), with the shared list of cameras.
plat::Ref<KXLiveVideoStreamAttributesImplementation> streamOf(KXLiveObject* object)
{
    // The caller must hold the result for as long as it wants the stream to answer for the object.
    // Making it is enough for the object to find it, as the next test asserts.
    return plat::make<KXLiveVideoStreamAttributesImplementation>(object,
        KXCaptureDeviceList::captureDeviceListForMediaTypes(
            { plat::CaptureMediaTypeVideo, plat::CaptureMediaTypeMuxed }));
}

TEST_F(LiveVideo, ABurstOfFramesIsHandedOverOnceAndTheLatestFrameOfEachClassKept)
{
    // No camera of the shared list: a camera's state changing meanwhile (another test's, handed
    // to the main loop late) would redraw the placeholder with an announcement of its own.
    live->setQuorDeviceIndex(1000);
    plat::Ref<KXLiveVideoStreamAttributesImplementation> stream = streamOf(live.get());
    ASSERT_EQ(live->queryQuorInterface(KXVideoStreamAttributes::protocol()), stream.get()) << "known to the node";
    // The client stands between the capture thread and the stream: frames go in through it, and it
    // can be cut off by itself.
    auto client = plat::make<KXLiveVideoStreamAttributesImplementation_KXCaptureDeviceSessionClient>(stream.get());
    AttributeAnnouncements frames(live.get(), KXVideoFrameAttribute::protocol());
    // The main loop does not run while this thread works, so the five frames gather before any
    // hand-over to the main thread can take place.
    std::thread capture([&] {
        for (int i = 1; i <= 5; ++i)
            client->captureDeviceSessionDidReceiveFrameFromFrameProcessorOfClass(
                nullptr, plat::make<NumberedFrame>(i).get(), KXNativeVideoFrameProcessor::classObject());
    });
    // Joined before the loop runs. Were it still sending, a second hand-over could start and the
    // single pair expected below would not be certain.
    capture.join();
    ASSERT_TRUE(quortest::runMainUntil([&] { return frames.kinds.size() >= 2; }));
    // The wait ends at the first pair, so one more pass lets a surplus hand-over show itself
    // before the exact comparison.
    EXPECT_TRUE(quortest::runMainPass());
    EXPECT_EQ(frames.kinds, (std::vector<uint32_t> { KXAttributeWillChange, KXAttributeDidChange }));
    auto* latest = plat::objectCast<NumberedFrame>(
        stream->videoFrameForVideoFrameProcessorClass(KXNativeVideoFrameProcessor::classObject()));
    ASSERT_TRUE(latest);
    EXPECT_EQ(latest->number, 5);

    // A class registered twice and removed once keeps its frames; removed again it drops them.
    const plat::Class& quartz = KXQuartzVideoFrameProcessor::classObject();
    EXPECT_EQ(stream->videoFrameForVideoFrameProcessorClass(quartz), nullptr) << "not registered";
    // Added twice to show that registrations are counted: the first removal goes from 2 to 1 and
    // keeps the frame, the second reaches 0 and drops it.
    stream->addVideoFrameProcessorClass(quartz);
    stream->addVideoFrameProcessorClass(quartz);
    auto nine = plat::make<NumberedFrame>(9);
    // Called on the main thread, so the frame can be read on the next line without running the
    // loop.
    client->captureDeviceSessionDidReceiveFrameFromFrameProcessorOfClass(nullptr, nine.get(), quartz);
    ASSERT_EQ(stream->videoFrameForVideoFrameProcessorClass(quartz), nine.get())
        << "handed over at once on the main thread";
    stream->removeVideoFrameProcessorClass(quartz);
    EXPECT_EQ(stream->videoFrameForVideoFrameProcessorClass(quartz), nine.get());
    stream->removeVideoFrameProcessorClass(quartz);
    EXPECT_EQ(stream->videoFrameForVideoFrameProcessorClass(quartz), nullptr);
    stream->addVideoFrameProcessorClass(quartz);
    // The native frame, number 5, has outlived the dropping of the Quartz frames, as they are kept
    // by class.
    EXPECT_EQ(stream->videoFrameForVideoFrameProcessorClass(KXNativeVideoFrameProcessor::classObject()), latest);
    plat::Object* derived = stream->videoFrameForVideoFrameProcessorClass(quartz);
    // `nine` is still held by the test, so a new frame cannot have been given its address and the
    // comparison really tells the two apart.
    EXPECT_TRUE(derived && derived != nine.get()) << "made anew from the native frame";

    // A hand-over still queued for a client let go does nothing.
    client->invalidate();
    frames.kinds.clear();
    std::thread late([&] {
        client->captureDeviceSessionDidReceiveFrameFromFrameProcessorOfClass(
            nullptr, plat::make<NumberedFrame>(6).get(), KXNativeVideoFrameProcessor::classObject());
    });
    late.join();
    // A queued hand-over would run in this pass. Without it the empty list would prove nothing.
    EXPECT_TRUE(quortest::runMainPass());
    EXPECT_TRUE(frames.kinds.empty());
}

TEST_F(LiveVideo, ThePictureStaysAfterTheActionStops)
{
    plat::Ref<KXLiveVideoStreamAttributesImplementation> stream = streamOf(live.get());
    // Made before the run starts, so this one layer sees the stream without a frame, with one, and
    // after the stop.
    plat::Ref<KXGenericVideoStreamObjectRenderLayer> layer = KXGenericVideoStreamObjectRenderLayer::make(
        live.get(), KXGenericLiveVideoPlaceholderRenderLayer::make(live.get()).get());
    ASSERT_TRUE(layer);
    EXPECT_FALSE(layer->hasVideoFrame()) << "the placeholder until a frame comes";
    entryFor(live.get());
    action->startInContext(context.get());
    ASSERT_TRUE(live->isQuorPlaying());
    auto client = plat::make<KXLiveVideoStreamAttributesImplementation_KXCaptureDeviceSessionClient>(stream.get());
    // The frame's drawable form is null, so the layer must go by the presence of a frame and not
    // by whether it can be drawn.
    client->captureDeviceSessionDidReceiveFrameFromFrameProcessorOfClass(
        nullptr, plat::make<NumberedFrame>(1).get(), KXQuartzVideoFrameProcessor::classObject());
    EXPECT_TRUE(layer->hasVideoFrame());
    // This ends the playing but takes no frame away, and the layer keeps showing the video for as
    // long as the stream holds one.
    action->stop(nullptr);
    EXPECT_FALSE(live->isQuorPlaying());
    EXPECT_TRUE(layer->hasVideoFrame()) << "the last picture stays";
    EXPECT_EQ(layer->renderSublayerAtIndex(0), layer->videoStreamRenderLayer());
}

TEST_F(LiveVideo, TheDecayWishIsKeptUnderTheWholeAddress)
{
    plat::Ref<KXLiveVideoStreamAttributesImplementation> stream = streamOf(live.get());
    const std::string identifier = stream->clientIdentifier();
    // Asserted first because the next line cuts off these two characters and reads the rest as
    // hexadecimal.
    ASSERT_EQ(identifier.rfind("0x", 0), 0u);
    // For an address such as 0x7f0012345678 the lower 32 bits are only 0x12345678, which another
    // stream 4 GiB away would share.
    EXPECT_EQ(std::stoull(identifier.substr(2), nullptr, 16), reinterpret_cast<uintptr_t>(stream.get()))
        << "every bit of the address, not the lower 32";
    // No camera at an index past the list: none adopted, and a start activates nothing.
    live->setQuorDeviceIndex(4000);
    EXPECT_EQ(stream->liveVideoDevice(), nullptr);
    // The object serves as its own starter, since a start needs one and nothing here looks at who
    // is told of the stop.
    live->quorStart(live.get());
    // The object plays all the same; the counter shows only that no camera was switched on for it.
    EXPECT_EQ(stream->captureDeviceActivationCounter(), 0u);
    live->quorStop();
}

// MARK: The entry's stored and exchange forms

TEST_F(LiveVideo, EntriesStoreTheirVersionAndOlderFormsAreAdjusted)
{
    plat::Ref<KXLiveVideoPlaybackItem> onCard = entryFor(live.get());
    onCard->setPlayOverObjects(true);
    plat::Dictionary written = extraDictionaryRepresentation(onCard.get()).asDictionary();
    EXPECT_EQ(written["liveVideoPlaybackItemVersion"], plat::Value(646.0));
    EXPECT_FALSE(written.contains("liveObject")) << "an object on a card is kept by UID only";
    plat::Ref<KXLiveVideoPlaybackItem> reread = loadedEntry(written);
    ASSERT_TRUE(reread);
    EXPECT_TRUE(reread->isEnabled());
    EXPECT_TRUE(reread->playOverObjects());
    // The UIDs are compared by value, since the entry read back has a UID object of its own.
    EXPECT_TRUE(KXSameUID(reread->liveObjectUIDForSaving(), live->quorUID()));

    // An object on no card lives in the entry and is stored whole.
    auto loose = KXUserObject::defaultObject<KXLiveObject>();
    // Made by hand and not through entryFor, so the action's list keeps just the entry on the
    // card.
    plat::Ref<KXLiveVideoPlaybackItem> inEntry
        = KXLiveVideoPlaybackItem::initWithLiveObjectPlayMovieAction(loose.get(), action.get());
    EXPECT_EQ(inEntry->liveObjectUIDForSaving(), nullptr);
    plat::Ref<KXLiveVideoPlaybackItem> copied = plat::objectCast<KXLiveVideoPlaybackItem>(inEntry->copyObject());
    // A copy must bring the object along, because no card could supply it from a UID. The UID
    // inside stays the same.
    ASSERT_TRUE(copied && copied->storedLiveObject());
    EXPECT_TRUE(KXSameUID(copied->storedLiveObject()->quorUID(), loose->quorUID()));

    const plat::Value uid = extraDictionaryRepresentation(KXUID::UID().get());
    struct Case {
        const char* name;
        plat::Dictionary stored;
        bool enabled;
        bool hasUID;
    };
    // Without a version `isEnabled` counts, and with 646 it is `enabled`; an entry that has
    // neither is enabled. A UID or an object that cannot be read costs only that part, and the
    // entry still loads.
    const Case cases[] = {
        { "isEnabled NO without a version", { { "isEnabled", false } }, false, false },
        { "nothing at all", {}, true, false },
        { "version 0 is an older form", { { "liveVideoPlaybackItemVersion", 0.0 } }, true, false },
        { "a version that is no number", { { "liveVideoPlaybackItemVersion", "646" } }, true, false },
        { "current, disabled", { { "liveVideoPlaybackItemVersion", 646.0 }, { "enabled", false } }, false, false },
        { "older UID key", { { "liveObjectUID", uid }, { "liveVideoDeviceIndex", 3 } }, true, true },
        { "a UID that is no UID", { { "liveObjectUIDForSaving", "someone" }, { "enabled", true } }, true, false },
        { "a live object of another class",
            { { "liveObject", plat::Dictionary { { EXClassNameKey, "KXCard" } } }, { "enabled", true } }, true, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        plat::Ref<KXLiveVideoPlaybackItem> item = loadedEntry(c.stored);
        ASSERT_TRUE(item);
        EXPECT_EQ(item->isEnabled(), c.enabled);
        EXPECT_EQ(item->liveObjectUIDForSaving() != nullptr, c.hasUID);
        EXPECT_EQ(item->storedLiveObject(), nullptr);
        // Whatever was read is written in the current form, which reads back the same.
        plat::Value again = extraDictionaryRepresentation(item.get());
        EXPECT_EQ(again["liveVideoPlaybackItemVersion"], plat::Value(646.0));
        // Written, read and written again, the two writings must match. This catches a value that
        // is adjusted a second time although it is already in the current form.
        EXPECT_EQ(extraDictionaryRepresentation(loadedEntry(again.asDictionary()).get()), again);
    }
    // An older entry that held its object whole under "temporaryLiveObject".
    plat::Ref<KXLiveVideoPlaybackItem> older
        = loadedEntry({ { "temporaryLiveObject", extraDictionaryRepresentation(loose.get()) } });
    ASSERT_TRUE(older && older->storedLiveObject());
    EXPECT_TRUE(KXSameUID(older->storedLiveObject()->quorUID(), loose->quorUID()));
}

TEST_F(LiveVideo, TheExchangeElementsOfEntriesAndOfObjectsLivingInTheAction)
{
    entryFor(live.get())->setPlayOverObjects(true);
    auto loose = KXUserObject::defaultObject<KXLiveObject>();
    entryFor(loose.get());
    KXXMLElement element = action->XMLElementRepresentationInContext(nullptr);
    // Only the loose object gets an element of its own. The one on the card is named by its UID in
    // the settings and would otherwise be written twice.
    ASSERT_EQ(element.children.size(), 3u) << "two settings, then the live object living in the action";
    const KXXMLElement& settings = element.children[0];
    EXPECT_EQ(settings.name, "liveVideoSettings");
    ASSERT_EQ(settings.attributes.size(), 2u);
    EXPECT_EQ(settings.attributes[0].first, "objectUID");
    EXPECT_EQ(settings.attributes[0].second, live->quorUID()->stringValue());
    EXPECT_EQ(settings.attributes[1], (std::pair<std::string, std::string> { "playOverObjects", "1" }));
    // The second entry is the loose object's, whose setting was not touched, so a false value is
    // written out as "0" and not left off.
    EXPECT_EQ(*element.children[1].attribute("playOverObjects"), "0");
    EXPECT_EQ(element.children[2].name, "objLiveVideo");
}

// MARK: The action

TEST_F(LiveVideo, PlayableLiveObjectsJoinTheActionOnce)
{
    EXPECT_FALSE(action->isValid());
    action->addPlayableObject(live.get());
    // Adding the object again must find the entry there is; a second one would give the action two
    // entries for the same object.
    action->addPlayableObject(live.get());
    ASSERT_EQ(action->liveVideos().size(), 1u);
    EXPECT_TRUE(action->isValid());
    ASSERT_EQ(action->quorSelectedUIDs().size(), 1u);
    EXPECT_TRUE(KXSameUID(action->quorSelectedUIDs()[0].get(), live->quorUID()));
    EXPECT_EQ(live->playSelfActionType(), "KXPlayMovieAction");

    action->removePlayableObject(live.get());
    EXPECT_TRUE(action->liveVideos().empty());
}

TEST_F(LiveVideo, LiveVideoPlaysUntilTheActionStopsItOverTheOtherObjectsWhenAsked)
{
    plat::Ref<KXLiveVideoPlaybackItem> item = entryFor(live.get());
    item->setPlayOverObjects(true);
    plat::Ref<KXMoviePlaybackItem> movieEntry
        = KXMoviePlaybackItem::initWithMovieObjectPlayMovieAction(movie.get(), action.get());
    movieEntry->setEnabled(true);
    action->addMovie(movieEntry.get());
    // Checked before the run, so that the 1 and the later 0 are known to be a move and a return.
    ASSERT_EQ(live->quorIndex(), 0u);

    action->startInContext(context.get());
    EXPECT_TRUE(live->isQuorPlaying());
    EXPECT_EQ(live->quorStarter(), item.get()) << "the entry is the starter";
    EXPECT_EQ(live->quorIndex(), 1u) << "over the movie while it plays";
    // Fatal if false, because stopping a movie that is not playing returns at once and the check
    // after it would then pass without showing anything.
    ASSERT_TRUE(movie->playing);

    // The movie tells its starter of this stop, which is how the action learns that one of its two
    // objects has ended.
    movie->quorStop();
    EXPECT_EQ(finishes, 0) << "live video keeps the run going when the movie ends";
    action->stop(nullptr);
    // Exactly one: the movie's end posted nothing, and the stop posts a single finish for the
    // whole run.
    EXPECT_EQ(finishes, 1);
    EXPECT_FALSE(live->isQuorPlaying());
    EXPECT_EQ(live->quorIndex(), 0u) << "back where it stood";
    EXPECT_TRUE(action->currentlyPlayingLiveVideos().empty());
}

TEST_F(LiveVideo, AnObjectTakenOffItsCardPlaysAsATemporaryCopyAndAnUnknownUIDPlaysNothing)
{
    plat::Ref<KXLiveVideoPlaybackItem> item = entryFor(live.get());
    // While the object is on a card its UID leads to the object itself. The copy further down is
    // made only because that no longer holds.
    ASSERT_EQ(item->liveObjectForCard(nullptr), live.get());
    // The fixture's own reference keeps the object alive, so it can still be compared with what is
    // played.
    live->removeFromQuorParent();

    action->startInContext(context.get());
    KXLiveObject* played = item->playableLiveObject();
    ASSERT_TRUE(played);
    // The original stays off the card and idle; what plays is another object put on the same card
    // for the run.
    EXPECT_NE(played, live.get());
    EXPECT_TRUE(played->isTemporary());
    EXPECT_EQ(played->quorParent(), card.get());
    EXPECT_TRUE(played->isQuorPlaying());
    action->stop(nullptr);
    EXPECT_FALSE(played->isQuorPlaying());

    // An entry whose UID names nothing starts nothing; the run ends at the stop.
    plat::Ref<KXLiveVideoPlaybackItem> unknown = loadedEntry(
        { { "liveObjectUIDForSaving", extraDictionaryRepresentation(KXUID::UID().get()) }, { "enabled", true } });
    // Replaces the list, so the entry of the first half plays no part in the second run.
    action->setLiveVideos({ unknown });
    // The stop of the first run has been counted already.
    finishes = 0;
    action->startInContext(context.get());
    EXPECT_EQ(unknown->playableLiveObject(), nullptr);
    // Having nothing to play does not end the run by itself; the finish comes only with the stop
    // below.
    EXPECT_EQ(finishes, 0);
    action->stop(nullptr);
    EXPECT_EQ(finishes, 1);
}

} // namespace

// Capture needs both the QuickTime level and the capture elements (which the test camera's
// plugin path and GStreamer's own plugins give here).
TEST(KXSystemCapture, CapturingNeedsTheQuickTimeLevelAndTheCaptureElements)
{
    KXSystem* system = KXSystem::sharedSystem();
    // This test is outside the fixture and so sets the level itself. The two values lie below and
    // at a level where capture is available, with the capture elements the same in both.
    KXSystem::setQuickTimeVersionOverride(0x07200000);
    EXPECT_FALSE(system->isQTKitCapturingAvailable());
    KXSystem::setQuickTimeVersionOverride(0x07218000);
    EXPECT_TRUE(system->isQTKitCapturingAvailable());
    // Takes the override away for the tests that follow, and the last check then asks for the
    // level the system reports by itself.
    KXSystem::setQuickTimeVersionOverride(std::nullopt);
    EXPECT_TRUE(system->isQTKitCapturingAvailable());
}
