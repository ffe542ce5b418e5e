/*
 * Brings the frames of a live object's camera into that object's video-frame attribute. The
 * capture session calls the client; frames from another thread are parked, one per processor
 * class, and carried to the main thread, where the implementation stores them between a
 * will-change and a did-change. The camera follows the object's device index and the device list,
 * and it is activated only when the object plays. activationCounter_ counts activated processor
 * classes, with 0 meaning idle, and decides when a continuous change begins and ends. Only the
 * parked frames have a lock, so all other state belongs to the main thread.
 */
#include "deckcore/video/KXLiveVideoStreamAttributesImplementation.h"

#include "deckcore/node/KXAttributeNotification.h"
#include "deckcore/node/KXGeometryAttributes.h"
#include "deckcore/util/system/KXSystem.h"
#include "deckcore/video/KXCaptureDeviceList.h"
#include "deckcore/video/KXLiveObject.h"
#include "deckcore/video/KXVideoFrameProcessors.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Thread.h"
#include "platform/media/Capture.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/runtime/Exception.h"

#include <algorithm>

QUOR_DEFINE_CLASS(KXLiveVideoStreamAttributesImplementation_KXCaptureDeviceSessionClient,
    "KXLiveVideoStreamAttributesImplementation_KXCaptureDeviceSessionClient",
    [](plat::Class& c) { c.adopt(KXCaptureDeviceSessionClient::protocol()); })

QUOR_DEFINE_CLASS(
    KXLiveVideoStreamAttributesImplementation, "KXLiveVideoStreamAttributesImplementation", [](plat::Class& c) {
        using I = KXLiveVideoStreamAttributesImplementation;
        c.adopt(KXVideoStreamAttributes::protocol());
        c.adopt(KXLiveVideoAttributes::protocol());
        // Both method names have to match the selectors made below letter for letter, since the
        // live object calls its observers by selector.
        c.method("KXLiveVideoStreamAttributesImplementation_liveVideoObjectDidChangePlayingVideoState:",
            &I::KXLiveVideoStreamAttributesImplementation_liveVideoObjectDidChangePlayingVideoState);
        c.method("KXLiveVideoStreamAttributesImplementation_liveVideoObjectDidChangeQuorDeviceIndex:",
            &I::KXLiveVideoStreamAttributesImplementation_liveVideoObjectDidChangeQuorDeviceIndex);
    })

namespace {

constexpr float kStreamAttributesObserverPriority = 0.25f;

const plat::Sel& playingStateSelector()
{
    // Made on first use and then shared, so that the constructor and the destructor name the same
    // selector when they add and remove the observer.
    static const plat::Sel sel("KXLiveVideoStreamAttributesImplementation_liveVideoObjectDidChangePlayingVideoState:");
    return sel;
}

const plat::Sel& deviceIndexSelector()
{
    static const plat::Sel sel("KXLiveVideoStreamAttributesImplementation_liveVideoObjectDidChangeQuorDeviceIndex:");
    return sel;
}

// The list every live video object maps its index through: video, then muxed cameras.
const std::vector<std::string>& cameraMediaTypes()
{
    // An index is read as a position in the list made from these types, so a different order could
    // make the same index mean another camera.
    static const std::vector<std::string> types { plat::CaptureMediaTypeVideo, plat::CaptureMediaTypeMuxed };
    return types;
}

plat::Ref<NSEProtocolSet> deviceAndFrameAttributes()
{
    // A change of camera also changes which frame is current, so both attributes are announced
    // together as one change.
    return plat::make<NSEProtocolSet>(
        NSEProtocolList { &KXLiveVideoDeviceAttribute::protocol(), &KXVideoFrameAttribute::protocol() });
}

} // namespace

// MARK: - The client

KXLiveVideoStreamAttributesImplementation_KXCaptureDeviceSessionClient::
    KXLiveVideoStreamAttributesImplementation_KXCaptureDeviceSessionClient(
        KXLiveVideoStreamAttributesImplementation* implementation)
    : implementation_(implementation)
    , mainThread_(std::this_thread::get_id())
{
}

void KXLiveVideoStreamAttributesImplementation_KXCaptureDeviceSessionClient::
    captureDeviceSessionDidReceiveFrameFromFrameProcessorOfClass(
        KXCaptureDeviceSession*, KXCapturedFrame* frame, const plat::Class& frameProcessorClass)
{
    // Frames may arrive on a capture thread, where no outer pool can be counted on to drain.
    plat::AutoreleasePool pool;
    if (!frame) return;
    // On the main thread the frame is stored and announced at once, without parking. The
    // comparison is with the thread that made the client, so clients have to be made on the main
    // thread.
    if (std::this_thread::get_id() == mainThread_) {
        if (implementation_)
            implementation_->KXLiveVideoStreamAttributesImplementation_receiveFrameFromFrameProcessorOfClass(
                frame, frameProcessorClass);
        return;
    }
    bool wasEmpty;
    {
        std::lock_guard lock(pendingFramesLock_);
        // Read before the insertion, as it decides who queues the hand-over. Three frames of one
        // class that arrive before the main thread gets to run leave one entry, the latest, and
        // one hand-over, queued by the first.
        wasEmpty = pendingFrames_.empty();
        pendingFrames_[&frameProcessorClass] = frame;
    }
    // One hand-over at a time: later frames replace earlier ones of their class until it runs.
    if (wasEmpty) {
        // The implementation may drop its client before the block runs; this reference keeps the
        // client alive until then.
        plat::Ref<KXLiveVideoStreamAttributesImplementation_KXCaptureDeviceSessionClient> keep(this);
        plat::Thread::performOnMainThread([keep] { keep->receivePendingFrames(); }, false);
    }
}

void KXLiveVideoStreamAttributesImplementation_KXCaptureDeviceSessionClient::receivePendingFrames()
{
    // Held for the whole delivery, because observers of the frame may release the implementation
    // in the middle of it.
    plat::Ref<KXLiveVideoStreamAttributesImplementation> implementation(implementation_);
    if (!implementation || !implementation->KXLiveVideoStreamAttributesImplementation_preReceiveFrames()) {
        std::lock_guard lock(pendingFramesLock_);
        // Emptying the map matters even though the frames are not used: with entries left in it,
        // wasEmpty would stay false and no later frame would queue a hand-over.
        pendingFrames_.clear();
        return;
    }
    std::map<const plat::Class*, plat::Ref<KXCapturedFrame>> frames;
    {
        std::lock_guard lock(pendingFramesLock_);
        // Taken after the will-change, so frames that arrived in the meantime are included. The
        // map is left empty, and the next frame queues a new hand-over.
        frames.swap(pendingFrames_);
    }
    // Stored outside the lock: the announcement runs observers, which may draw.
    implementation->KXLiveVideoStreamAttributesImplementation_receiveFrames(frames);
    implementation->KXLiveVideoStreamAttributesImplementation_postReceiveFrames();
}

// The pointer back is not retained, so the implementation must call this before it goes or gives
// the client up. A hand-over still queued then finds null and discards its frames.
void KXLiveVideoStreamAttributesImplementation_KXCaptureDeviceSessionClient::invalidate() { implementation_ = nullptr; }

// MARK: - Making and disposal

plat::Ref<KXLiveVideoStreamAttributesImplementation> KXLiveVideoStreamAttributesImplementation::initWithLiveVideoObject(
    KXLiveObject* object)
{
    // Null comes back without an object, on a system that cannot capture, and, below, when no
    // device list is to be had.
    if (!object || !KXSystem::sharedSystem()->isQTKitCapturingAvailable()) return nullptr;
    plat::Ref<KXCaptureDeviceList> list = KXCaptureDeviceList::captureDeviceListForMediaTypes(cameraMediaTypes());
    if (!list) return nullptr;
    return plat::make<KXLiveVideoStreamAttributesImplementation>(object, std::move(list));
}

KXLiveVideoStreamAttributesImplementation::KXLiveVideoStreamAttributesImplementation(
    KXLiveObject* object, plat::Ref<KXCaptureDeviceList> list)
    : liveVideoObject_(object)
    , captureDeviceList_(std::move(list))
{
    // Nothing is posted, as the object has not been given this implementation yet. No processor
    // class is registered either, so even for a playing object this only picks the camera;
    // activation waits for the last line.
    adoptVideoDevicePostingNotifications(false);
    object->associateImplementationWithInterface(this, KXVideoStreamAttributes::protocol());
    object->associateImplementationWithInterface(this, KXLiveVideoAttributes::protocol());
    object->addObserverSelectorOfChangesOfAttributeWithPriority(this, playingStateSelector(),
        KXActualDidAttributeChanges, &KXPlayingVideoStateAttribute::protocol(), kStreamAttributesObserverPriority);
    object->addObserverSelectorOfChangesOfAttributeWithPriority(this, deviceIndexSelector(),
        KXActualDidAttributeChanges, &KXLiveObjectDeviceIndexAttribute::protocol(), kStreamAttributesObserverPriority);
    // The block holds a plain pointer to the implementation, which is why the destructor must
    // remove the observer.
    plat::NotificationCenter::defaultCenter().addObserver(
        this,
        [this](const plat::Notification& notification) {
            KXLiveVideoStreamAttributesImplementation_captureDeviceListDidUpdate(
                const_cast<plat::Notification*>(&notification));
        },
        KXCaptureDeviceListDidUpdateNotification, captureDeviceList_.get());
    // Registered before the activation below, which does nothing while there are no classes. This
    // count is never given back here, so native frames stay wanted unless a caller removes the
    // class.
    addVideoFrameProcessorClass(KXNativeVideoFrameProcessor::classObject());
    if (object->isQuorPlaying()) activateCaptureDeviceWithContinuousChangeNotification(true);
}

void KXLiveVideoStreamAttributesImplementation::lastRelease() const
{
    // The continuous change ends while the implementation is still whole (a reference taken and
    // given back meanwhile leaves the count at 1).
    auto* self = const_cast<KXLiveVideoStreamAttributesImplementation*>(this);
    // Ends the continuous change that activation began on the live object. The destructor stops
    // the client but does not end that change, so it has to happen here.
    if (activationCounter_ != 0) self->deactivateCaptureDeviceWithContinuousChangeNotification(true);
    KXWeaklyReferencedObject::lastRelease();
}

KXLiveVideoStreamAttributesImplementation::~KXLiveVideoStreamAttributesImplementation()
{
    if (client_) {
        // The session is told first and the client cut off second, so a frame delivered in between
        // still finds a valid implementation.
        if (session_) session_->deactivateForClient(client_.get());
        client_->invalidate();
        client_ = nullptr;
    }
    if (captureDevice_) {
        if (session_) releaseCaptureDeviceSession();
        // Needs captureDevice_ still set, because the observer is removed for that particular
        // device; the field is cleared only afterwards.
        observeCaptureDevice(false);
        captureDevice_ = nullptr;
    }
    plat::NotificationCenter::defaultCenter().removeObserver(this);
    frameProcessorClassToReferenceCountMap_.clear();
    frameProcessorClassToCapturedFrameMap_.clear();
    if (liveVideoObject_) {
        // The live object is told to let go of both the implementation and the two observations,
        // since it would otherwise go on calling an object that no longer exists.
        liveVideoObject_->rejectImplementation(this);
        liveVideoObject_->removeObserverSelectorOfChangesOfAttribute(
            this, playingStateSelector(), KXActualDidAttributeChanges, &KXPlayingVideoStateAttribute::protocol());
        liveVideoObject_->removeObserverSelectorOfChangesOfAttribute(
            this, deviceIndexSelector(), KXActualDidAttributeChanges, &KXLiveObjectDeviceIndexAttribute::protocol());
    }
}

// MARK: - Answers

plat::Object* KXLiveVideoStreamAttributesImplementation::quorObject() { return liveVideoObject_.get(); }

// Observers register with the live object itself, which is also where this class announces its
// changes.
KXAttributeObserving* KXLiveVideoStreamAttributesImplementation::attributeObservingController()
{
    return liveVideoObject_->attributeObservingController();
}

plat::Object* KXLiveVideoStreamAttributesImplementation::liveVideoDevice() { return captureDevice_.get(); }

bool KXLiveVideoStreamAttributesImplementation::isPlayingVideo() { return liveVideoObject_->isQuorPlaying(); }

plat::Rect KXLiveVideoStreamAttributesImplementation::videoRect() { return liveVideoObject_->videoRect(); }

std::string KXLiveVideoStreamAttributesImplementation::clientIdentifier() const
{
    // Made from this object's address, so it stays the same for its whole life, and the decay
    // interval set under it can be removed under it.
    return KXCaptureDeviceSession::clientIdentifierForAddress(this);
}

// MARK: - The camera

void KXLiveVideoStreamAttributesImplementation::observeCaptureDevice(bool start)
{
    plat::NotificationCenter& center = plat::NotificationCenter::defaultCenter();
    if (!start) {
        // Stopping refers to the current captureDevice_, so it must be done before the field
        // changes. The flag makes repeated starts and stops harmless.
        if (observing_)
            center.removeObserver(this, plat::CaptureDeviceAttributeDidChangeNotification, captureDevice_.get());
        observing_ = false;
        return;
    }
    if (observing_ || !captureDevice_) return;
    center.addObserver(
        this,
        [this](const plat::Notification& notification) {
            KXLiveVideoStreamAttributesImplementation_captureDeviceAttributeDidChange(
                const_cast<plat::Notification*>(&notification));
        },
        plat::CaptureDeviceAttributeDidChangeNotification, captureDevice_.get());
    observing_ = true;
}

// Switches to the camera the index now stands for, taking the old one down completely before the
// new one starts. With posting on, observers see one change around the whole switch.
void KXLiveVideoStreamAttributesImplementation::adoptVideoDevicePostingNotifications(bool post)
{
    const uint32_t index = liveVideoObject_->quorDeviceIndex();
    // An index past the end means no camera: with two cameras, index 2 gives null. The object
    // keeps its index, so a camera that appears later at that position is picked up.
    plat::CaptureDevice* wanted
        = index < captureDeviceList_->captureDeviceCount() ? captureDeviceList_->captureDeviceAtIndex(index) : nullptr;
    // A list update that leaves the same camera at this index ends here, without an announcement
    // or a restart.
    if (wanted == captureDevice_.get()) return;
    plat::Ref<KXLiveVideoStreamAttributesImplementation> keep(this);
    plat::Ref<KXLiveObject> object = liveVideoObject_;
    plat::Ref<NSEProtocolSet> attributes = post ? deviceAndFrameAttributes() : nullptr;
    if (post) object->notifyChangeOfAttributeSetWithUserInfo(KXAttributeWillChange, attributes.get());
    // Remembered because deactivation resets the counter. If it was above 0, a continuous change
    // is already open, and the switch carries it over: deactivation does not end it and activation
    // does not begin a second one.
    const uint32_t counter = activationCounter_;
    if (captureDevice_) {
        observeCaptureDevice(false);
        if (activationCounter_ != 0) deactivateCaptureDeviceWithContinuousChangeNotification(false);
        // The session belongs to the old camera. obtainCaptureDeviceSession fetches one only when
        // none is held, so keeping this would leave the new camera without its own.
        if (session_) releaseCaptureDeviceSession();
        // Pictures of the old camera must not be answered for the new one.
        frameProcessorClassToCapturedFrameMap_.clear();
        captureDevice_ = nullptr;
    }
    captureDevice_ = wanted;
    if (captureDevice_) {
        observeCaptureDevice(true);
        if (object->isQuorPlaying()) activateCaptureDeviceWithContinuousChangeNotification(counter == 0);
    }
    // The open change ends here if nothing runs any more. With a counter of 1 before and a camera
    // that disappeared, activationCounter_ is now 0 and this is the only call that closes it.
    if (counter != 0 && activationCounter_ == 0)
        object->endContinuousChangeOfAttribute(&KXVideoFrameAttribute::protocol());
    if (post) object->notifyChangeOfAttributeSetWithUserInfo(KXAttributeDidChange, attributes.get());
}

void KXLiveVideoStreamAttributesImplementation::KXLiveVideoStreamAttributesImplementation_captureDeviceListDidUpdate(
    plat::Notification*)
{
    // When a camera is added or removed the positions can shift, so an unchanged index may now
    // stand for another device.
    adoptVideoDevicePostingNotifications(true);
}

void KXLiveVideoStreamAttributesImplementation::
    KXLiveVideoStreamAttributesImplementation_liveVideoObjectDidChangeQuorDeviceIndex(KXAttributeNotification*)
{
    adoptVideoDevicePostingNotifications(true);
}

void KXLiveVideoStreamAttributesImplementation::
    KXLiveVideoStreamAttributesImplementation_captureDeviceAttributeDidChange(plat::Notification* notification)
{
    if (!notification || !notification->userInfo().isDictionary()) return;
    const plat::Value* name = notification->userInfo().asDictionary().find(plat::CaptureDeviceChangedAttributeKey);
    if (!name || !name->isString()) return;
    const std::string& attribute = name->asString();
    // These two attributes alone affect what is shown in place of a picture; changes of others are
    // ignored.
    if (attribute != plat::CaptureDeviceInUseByAnotherApplicationAttribute
        && attribute != plat::CaptureDeviceSuspendedAttribute)
        return;
    // Posted on the main run loop already; the placeholder redraws with the camera's new state.
    plat::Ref<plat::CaptureDevice> device(plat::objectCast<plat::CaptureDevice>(notification->object()));
    // A notification from a camera that has since been exchanged is passed over.
    if (!device || device != captureDevice_) return;
    liveVideoObject_->notifyChangeOfAttributeWithUserInfo(KXAttributeDidChange, &KXVideoFrameAttribute::protocol());
}

// MARK: - Activation

KXCaptureDeviceSession* KXLiveVideoStreamAttributesImplementation::obtainCaptureDeviceSession()
{
    if (!session_ && captureDevice_) {
        session_ = KXCaptureDeviceSession::captureDeviceSessionForDevice(captureDevice_.get());
        // Registered once per session obtained, and taken back in releaseCaptureDeviceSession
        // under the same identifier.
        if (session_) session_->setFrameDecayIntervalForClientIdentifier(frameDecayInterval, clientIdentifier());
    }
    return session_.get();
}

void KXLiveVideoStreamAttributesImplementation::releaseCaptureDeviceSession()
{
    if (!session_) return;
    // Done while the session is still held; dropping the reference alone would leave this client's
    // interval registered with it.
    session_->removeFrameDecayIntervalForClientIdentifier(clientIdentifier());
    session_ = nullptr;
}

void KXLiveVideoStreamAttributesImplementation::activateCaptureDeviceWithFrameProcessorClass(const plat::Class& cls)
{
    // Callers make sure that both the session and the client exist. The counter goes up first, so
    // a frame that arrives during the call already finds the implementation active.
    ++activationCounter_;
    session_->activateForClientWithFrameProcessorClass(client_.get(), cls);
}

// Has to be entered with the counter at 0, because it adds one for each registered class: two
// classes bring it to 2. Every caller checks this or deactivates first.
void KXLiveVideoStreamAttributesImplementation::activateCaptureDeviceWithContinuousChangeNotification(bool notify)
{
    if (frameProcessorClassToReferenceCountMap_.empty()) return;
    // Deactivation invalidates and drops the client, so each activation after one makes a new
    // client.
    if (!client_) client_ = plat::make<KXLiveVideoStreamAttributesImplementation_KXCaptureDeviceSessionClient>(this);
    if (!obtainCaptureDeviceSession()) return;
    // A copy: activating a class may hand a frame in at once.
    const auto classes = frameProcessorClassToReferenceCountMap_;
    for (const auto& [cls, count] : classes) activateCaptureDeviceWithFrameProcessorClass(*cls);
    // The caller passes false when a continuous change from before is still open, so that a begin
    // is not counted twice.
    if (notify && activationCounter_ != 0)
        liveVideoObject_->beginContinuousChangeOfAttribute(&KXVideoFrameAttribute::protocol());
}

void KXLiveVideoStreamAttributesImplementation::deactivateCaptureDeviceWithContinuousChangeNotification(bool notify)
{
    // Ends all classes in one step, whatever the count. The session and the stored frames are
    // kept, so the last picture can still be asked for and a restart uses the same session.
    activationCounter_ = 0;
    if (client_) {
        if (session_) session_->deactivateForClient(client_.get());
        // A hand-over already queued for the main thread may outlive this call; after the
        // invalidation it finds no implementation and stores nothing.
        client_->invalidate();
        client_ = nullptr;
    }
    if (notify) liveVideoObject_->endContinuousChangeOfAttribute(&KXVideoFrameAttribute::protocol());
}

void KXLiveVideoStreamAttributesImplementation::
    KXLiveVideoStreamAttributesImplementation_liveVideoObjectDidChangePlayingVideoState(KXAttributeNotification*)
{
    const bool playing = liveVideoObject_->isQuorPlaying();
    // Compared with the counter, so a repeated notification of the same state changes nothing. If
    // the start failed for want of a camera, the counter is still 0 and the next one tries again.
    if (playing && activationCounter_ == 0)
        activateCaptureDeviceWithContinuousChangeNotification(true);
    else if (!playing && activationCounter_ != 0)
        deactivateCaptureDeviceWithContinuousChangeNotification(true);
}

// MARK: - Frame-processor classes

void KXLiveVideoStreamAttributesImplementation::addVideoFrameProcessorClass(const plat::Class& cls)
{
    // A class not yet in the map starts at 0, so the first add sees 0 and leaves 1; a second add
    // only raises the count. Each add needs its own remove.
    const bool isNew = frameProcessorClassToReferenceCountMap_[&cls]++ == 0;
    // While idle the class is just registered, and the next activation includes it.
    if (isNew && activationCounter_ != 0 && session_ && client_) activateCaptureDeviceWithFrameProcessorClass(cls);
}

void KXLiveVideoStreamAttributesImplementation::removeVideoFrameProcessorClass(const plat::Class& cls)
{
    auto at = frameProcessorClassToReferenceCountMap_.find(&cls);
    if (at == frameProcessorClassToReferenceCountMap_.end()) return;
    // Other users still want the class, so its activation and its stored frame stay.
    if (at->second > 1) {
        --at->second;
        return;
    }
    frameProcessorClassToReferenceCountMap_.erase(at);
    if (activationCounter_ != 0) {
        // Undoes the one activation counted for this class, so the counter keeps matching the
        // classes that are active.
        --activationCounter_;
        if (session_ && client_) session_->deactivateForClientWithFrameProcessorClass(client_.get(), cls);
    }
    // No more frames will come for this class, so its last one must not linger and be answered if
    // the class is added again.
    frameProcessorClassToCapturedFrameMap_.erase(&cls);
}

plat::Object* KXLiveVideoStreamAttributesImplementation::videoFrameForVideoFrameProcessorClass(const plat::Class& cls)
{
    // This holds for the recursion below too: a derived frame is only to be had while the class it
    // is made from is registered as well.
    if (!frameProcessorClassToReferenceCountMap_.contains(&cls)) return nullptr;
    if (auto at = frameProcessorClassToCapturedFrameMap_.find(&cls); at != frameProcessorClassToCapturedFrameMap_.end())
        return at->second.get();
    // Derived on demand from the frame of the class it is made from.
    plat::Ref<KXFrameProcessor> processor = plat::objectCast<KXFrameProcessor>(cls.make());
    const plat::Class* source = processor ? processor->preprocessingFrameProcessorClass() : nullptr;
    // A class that named itself as its source would make the call below repeat without end.
    if (!source || source == &cls) return nullptr;
    // Walks down to a class with a stored frame and derives on the way back. If C is made from B
    // and B from A, asking for C finds A's frame, makes B's and then C's, and stores both.
    auto* preprocessed = plat::objectCast<KXCapturedFrame>(videoFrameForVideoFrameProcessorClass(*source));
    if (!preprocessed) return nullptr;
    plat::Ref<KXCapturedFrame> derived = processor->outputFrameForPreprocessedFrame(preprocessed);
    if (!derived) return nullptr;
    // Stored so that the next request finds it, and also so that it has an owner: the plain
    // pointer returned is good only until this entry is replaced or erased.
    frameProcessorClassToCapturedFrameMap_[&cls] = derived;
    return derived.get();
}

// MARK: - Frames

void KXLiveVideoStreamAttributesImplementation::setFrameForFrameProcessorClass(
    KXCapturedFrame* frame, const plat::Class& cls)
{
    frameProcessorClassToCapturedFrameMap_[&cls] = frame;
}

void KXLiveVideoStreamAttributesImplementation::
    KXLiveVideoStreamAttributesImplementation_receiveFrameFromFrameProcessorOfClass(
        KXCapturedFrame* frame, const plat::Class& cls)
{
    // Held because observers of either announcement may release this implementation, and its
    // reference to the object with it.
    plat::Ref<KXLiveObject> object = liveVideoObject_;
    object->notifyChangeOfAttributeWithUserInfo(KXAttributeWillChange, &KXVideoFrameAttribute::protocol());
    setFrameForFrameProcessorClass(frame, cls);
    object->notifyChangeOfAttributeWithUserInfo(KXAttributeDidChange, &KXVideoFrameAttribute::protocol());
}

bool KXLiveVideoStreamAttributesImplementation::KXLiveVideoStreamAttributesImplementation_preReceiveFrames()
{
    // Opens the change for the whole batch. Answering true commits the caller to the matching
    // postReceiveFrames; otherwise observers would be left inside an unfinished change.
    liveVideoObject_->notifyChangeOfAttributeWithUserInfo(KXAttributeWillChange, &KXVideoFrameAttribute::protocol());
    return true;
}

void KXLiveVideoStreamAttributesImplementation::KXLiveVideoStreamAttributesImplementation_receiveFrames(
    const std::map<const plat::Class*, plat::Ref<KXCapturedFrame>>& frames)
{
    // A class may have been removed while its frame was waiting for the main thread. Such a frame
    // is dropped, since storing it would leave an entry that no later removal clears.
    for (const auto& [cls, frame] : frames)
        if (frameProcessorClassToReferenceCountMap_.contains(cls)) setFrameForFrameProcessorClass(frame.get(), *cls);
}

void KXLiveVideoStreamAttributesImplementation::KXLiveVideoStreamAttributesImplementation_postReceiveFrames()
{
    // Sent once per batch, so frames of several classes that arrive together cause a single round
    // of observers.
    liveVideoObject_->notifyChangeOfAttributeWithUserInfo(KXAttributeDidChange, &KXVideoFrameAttribute::protocol());
}
