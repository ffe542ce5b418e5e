// The one place where the core talks to the platform's capture machinery.
//
// A session stands for one set of capture devices (as a rule one camera) and is shared by all who
// show that set: live video objects, capture views, quick capture. Each user is a *client* that
// asks for frames of one or more frame processor classes (KXFrameProcessor.h). The session makes
// and drops processors on demand, counts which clients need each class, starts capturing when the
// first client arrives and stops when the last leaves, hands every frame to the clients of its
// class on the capture thread, and keeps the last frame of a class for a while after its last
// client went (frame decay), so that a client coming back at once has a picture.
//
//   plat::Ref<KXCaptureDeviceSession> session = KXCaptureDeviceSession::captureDeviceSessionForDevice(camera);
//   session->setFrameDecayIntervalForClientIdentifier(10, KXCaptureDeviceSession::clientIdentifierForAddress(this));
//   session->activateForClientWithFrameProcessorClass(this, KXNativeOpenGLVideoFrameProcessor::classObject());
//   ...
//   session->deactivateForClient(this);   // returns once no delivery to this client runs elsewhere
//
// Errors of the capture machinery (a device that cannot be opened, an input or output the
// capture session refuses, its runtime errors) are posted as
// KXCaptureDeviceSessionRuntimeErrorNotification, synchronously on the thread that noticed them.
//
// Threads: the class operations, activation, deactivation, the decay settings and the device
// follow-up run on the main thread; frames are delivered on the capture thread with no lock of
// the session held while a client runs. A client must not wait for the main thread from its
// callback while the main thread deactivates it.
#pragma once

#include "deckcore/video/KXFrameProcessor.h"
#include "platform/foundation/Timer.h"
#include "platform/runtime/Class.h"
#include "platform/runtime/Object.h"
#include "platform/runtime/Protocol.h"

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace plat {
class CaptureDevice;
class CaptureDeviceInput;
class CaptureOutput;
class CaptureSession;
class Notification;
}

class KXCaptureDeviceSession;

// Posted with the session as object; user info {KXCaptureDeviceSessionErrorKey: the error as a
// dictionary (plat::Error::toValue)}.
extern const char* const KXCaptureDeviceSessionRuntimeErrorNotification;
extern const char* const KXCaptureDeviceSessionErrorKey;

// What a user of a session adopts.
class KXCaptureDeviceSessionClient {
public:
    QUOR_PROTOCOL_DECL()
    virtual ~KXCaptureDeviceSessionClient() = default;
    // A frame of `frameProcessorClass`, on the thread that delivers it (normally the capture
    // thread). The frame is valid for the call; retain it to keep it.
    virtual void captureDeviceSessionDidReceiveFrameFromFrameProcessorOfClass(
        KXCaptureDeviceSession* session, KXCapturedFrame* frame, const plat::Class& frameProcessorClass)
        = 0;
};

// A set of devices, by identity: sorted by address, without repeats (KXCaptureDeviceSetMake).
using KXCaptureDeviceSet = std::vector<plat::Ref<plat::CaptureDevice>>;
KXCaptureDeviceSet KXCaptureDeviceSetMake(std::vector<plat::Ref<plat::CaptureDevice>> devices);

class KXCaptureDeviceSession : public plat::Object, public KXFrameProcessorDelegate {
    QUOR_OBJECT(KXCaptureDeviceSession, plat::Object)
public:
    // MARK: Shared sessions (main thread)

    // The session of the one-device set of `device`; null for no device.
    static plat::Ref<KXCaptureDeviceSession> captureDeviceSessionForDevice(plat::CaptureDevice* device);
    // The live session of an equal set, else a new one registered for it. Callers keep the
    // session by holding the reference; the table does not.
    static plat::Ref<KXCaptureDeviceSession> captureDeviceSessionForDeviceSet(const KXCaptureDeviceSet& devices);
    static std::vector<plat::Ref<KXCaptureDeviceSession>> existingCaptureDeviceSessions();

    // The identifier a client registers its decay wish under: the client's whole address in
    // hexadecimal ("0x7f..."), so two clients never share one.
    static std::string clientIdentifierForAddress(const void* client);

    // MARK: The session

    const KXCaptureDeviceSet& captureDeviceSet() const { return captureDeviceSet_; }
    double frameDecayInterval() const;
    // The platform session, made without keeping the devices open when there is none yet; null
    // when it cannot be made.
    plat::CaptureSession* captureSession();
    // Whether the platform session runs (for tests and the views).
    bool isRunning() const;

    // The client starts receiving frames of the class; capture starts when needed. A client needs
    // a class once, however often it activates it.
    void activateForClientWithFrameProcessorClass(KXCaptureDeviceSessionClient* client, const plat::Class& cls);
    // The client stops receiving frames of the class; returns only when no delivery of that class
    // to that client runs on another thread. A class the client never activated is left alone.
    void deactivateForClientWithFrameProcessorClass(KXCaptureDeviceSessionClient* client, const plat::Class& cls);
    // The same for every class of the client.
    void deactivateForClient(KXCaptureDeviceSessionClient* client);
    // Capture without a client; nested.
    void activate();
    void deactivate();

    // Decay wishes per client: the session keeps the largest.
    void setFrameDecayIntervalForClientIdentifier(double seconds, const std::string& identifier);
    void removeFrameDecayIntervalForClientIdentifier(const std::string& identifier);
    // 0 for an identifier without a wish.
    double frameDecayIntervalForClientIdentifier(const std::string& identifier) const;

    // The last frame of the class, or null. Any thread.
    plat::Ref<KXCapturedFrame> frameForFrameProcessorClass(const plat::Class& cls) const;

    // KXFrameProcessorDelegate: how processors hand frames in (capture thread).
    void frameProcessorDidOutputFrame(KXFrameProcessor* processor, KXCapturedFrame* frame) override;

    // For tests: the processor of a class, null when none is made.
    KXFrameProcessor* frameProcessorOfClass(const plat::Class& cls) const;
    // For tests: how many needs of the class are counted.
    uint32_t referenceCountOfFrameProcessorClass(const plat::Class& cls) const;

    std::string description() const override;

    explicit KXCaptureDeviceSession(KXCaptureDeviceSet devices);

protected:
    ~KXCaptureDeviceSession() override;

private:
    struct Private;
    std::unique_ptr<Private> d_;
    const KXCaptureDeviceSet captureDeviceSet_;
    friend struct Private;
};
