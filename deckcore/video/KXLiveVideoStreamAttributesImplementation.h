// The stream interfaces of one live video object, where capture is available: it adopts the
// camera at the object's device index in the shared list of video (and muxed) cameras, holds
// that camera's shared capture session, activates the session while the object plays, and keeps
// the latest frame of every frame-processor class in use so that the render layers can draw it.
//
// Made on demand by the live object's interface query and held by its users (the video-stream
// render layer); the object's node knows it without retaining it, for both interfaces.
//
// Frames arrive on the capture thread at the client (below), which keeps the latest frame of each
// class under its lock and schedules at most one hand-over to the main thread at a time; the
// hand-over stores them and announces KXVideoFrameAttribute (will, then did) on the live object,
// once for however many frames came meanwhile. While active, the live object is in a continuous
// change of KXVideoFrameAttribute. Frames stay after a stop (the last picture remains) and go
// when the camera changes or their class is no longer wanted. Frames of another class (Quartz
// images, OpenGL pixel buffers) are made from the native frame when first asked for, and kept
// until the next frame of that class.
//
// The camera follows the object's device index and the device list: a change adopts the camera
// now at the index (none past the list's end), announced as a change of KXLiveVideoDeviceAttribute
// and KXVideoFrameAttribute; a change of the camera's in-use or suspended state is announced as a
// did-change of KXVideoFrameAttribute, so the placeholder redraws with its new label.
//
// Main thread only, but for the client's frame callback.
#pragma once

#include "deckcore/model/KXVideoStreamAttributes.h"
#include "deckcore/util/objects/KXWeaklyReferencedObject.h"
#include "deckcore/video/KXCaptureDeviceSession.h"

#include <map>
#include <mutex>
#include <thread>

class KXAttributeNotification;
class KXCaptureDeviceList;
class KXLiveObject;
class KXLiveVideoStreamAttributesImplementation;
namespace plat {
class CaptureDevice;
class Notification;
}

// What the session calls on its capture thread: keeps the latest pending frame per class and
// hands them to the main thread.
class KXLiveVideoStreamAttributesImplementation_KXCaptureDeviceSessionClient : public plat::Object,
                                                                               public KXCaptureDeviceSessionClient {
    QUOR_OBJECT(KXLiveVideoStreamAttributesImplementation_KXCaptureDeviceSessionClient, plat::Object)
public:
    explicit KXLiveVideoStreamAttributesImplementation_KXCaptureDeviceSessionClient(
        KXLiveVideoStreamAttributesImplementation* implementation);

    void captureDeviceSessionDidReceiveFrameFromFrameProcessorOfClass(
        KXCaptureDeviceSession* session, KXCapturedFrame* frame, const plat::Class& frameProcessorClass) override;
    // Main thread: the pending frames go to the implementation.
    void receivePendingFrames();
    // The implementation is gone or let go of the client: hand-overs still queued do nothing.
    void invalidate();

protected:
    ~KXLiveVideoStreamAttributesImplementation_KXCaptureDeviceSessionClient() override = default;

private:
    KXLiveVideoStreamAttributesImplementation* implementation_; // not retained; main thread only
    std::map<const plat::Class*, plat::Ref<KXCapturedFrame>> pendingFrames_;
    std::thread::id mainThread_;
    std::mutex pendingFramesLock_;
};

class KXLiveVideoStreamAttributesImplementation : public KXWeaklyReferencedObject,
                                                  public virtual KXVideoStreamAttributes,
                                                  public virtual KXLiveVideoAttributes {
    QUOR_OBJECT(KXLiveVideoStreamAttributesImplementation, KXWeaklyReferencedObject)
public:
    // Null where capture is unavailable or without a device list.
    static plat::Ref<KXLiveVideoStreamAttributesImplementation> initWithLiveVideoObject(KXLiveObject* object);

    static constexpr double frameDecayInterval = 10.0;

    KXLiveObject* liveVideoObject() const { return liveVideoObject_.get(); }
    plat::Object* quorObject() override;
    KXAttributeObserving* attributeObservingController() override;

    plat::Object* liveVideoDevice() override;
    bool isPlayingVideo() override;
    plat::Rect videoRect() override;
    void addVideoFrameProcessorClass(const plat::Class& cls) override;
    void removeVideoFrameProcessorClass(const plat::Class& cls) override;
    // The latest frame of a registered class, derived from its preprocessing class's frame when
    // none is kept yet.
    plat::Object* videoFrameForVideoFrameProcessorClass(const plat::Class& cls) override;

    // What the camera's client and the tests see.
    uint32_t captureDeviceActivationCounter() const { return activationCounter_; }
    KXCaptureDeviceSession* captureDeviceSession() const { return session_.get(); }
    // The identifier of the decay wish: the implementation's whole address.
    std::string clientIdentifier() const;

    // MARK: Frames from the client (main thread)

    void KXLiveVideoStreamAttributesImplementation_receiveFrameFromFrameProcessorOfClass(
        KXCapturedFrame* frame, const plat::Class& cls);
    bool KXLiveVideoStreamAttributesImplementation_preReceiveFrames();
    void KXLiveVideoStreamAttributesImplementation_receiveFrames(
        const std::map<const plat::Class*, plat::Ref<KXCapturedFrame>>& frames);
    void KXLiveVideoStreamAttributesImplementation_postReceiveFrames();

    // MARK: Observers

    void KXLiveVideoStreamAttributesImplementation_liveVideoObjectDidChangePlayingVideoState(
        KXAttributeNotification* notification);
    void KXLiveVideoStreamAttributesImplementation_liveVideoObjectDidChangeQuorDeviceIndex(
        KXAttributeNotification* notification);
    void KXLiveVideoStreamAttributesImplementation_captureDeviceListDidUpdate(plat::Notification* notification);
    void KXLiveVideoStreamAttributesImplementation_captureDeviceAttributeDidChange(plat::Notification* notification);

    explicit KXLiveVideoStreamAttributesImplementation(KXLiveObject* object, plat::Ref<KXCaptureDeviceList> list);

protected:
    ~KXLiveVideoStreamAttributesImplementation() override;
    // The last release of an active implementation deactivates it first.
    void lastRelease() const override;

private:
    void adoptVideoDevicePostingNotifications(bool post);
    void activateCaptureDeviceWithContinuousChangeNotification(bool notify);
    void deactivateCaptureDeviceWithContinuousChangeNotification(bool notify);
    void activateCaptureDeviceWithFrameProcessorClass(const plat::Class& cls);
    KXCaptureDeviceSession* obtainCaptureDeviceSession();
    void releaseCaptureDeviceSession();
    void setFrameForFrameProcessorClass(KXCapturedFrame* frame, const plat::Class& cls);
    void observeCaptureDevice(bool start);

    plat::Ref<KXLiveObject> liveVideoObject_;
    plat::Ref<KXCaptureDeviceList> captureDeviceList_;
    plat::Ref<plat::CaptureDevice> captureDevice_;
    plat::Ref<KXCaptureDeviceSession> session_;
    plat::Ref<KXLiveVideoStreamAttributesImplementation_KXCaptureDeviceSessionClient> client_;
    uint32_t activationCounter_ = 0;
    std::map<const plat::Class*, uint32_t> frameProcessorClassToReferenceCountMap_;
    std::map<const plat::Class*, plat::Ref<KXCapturedFrame>> frameProcessorClassToCapturedFrameMap_;
    bool observing_ = false;
};
