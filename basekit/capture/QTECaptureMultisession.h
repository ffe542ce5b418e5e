// A capture session that several independent clients share: one per set of primary devices.
// Every client asking for an equal set gets the same session; the session opens, adds and closes
// the devices' inputs itself. Clients do not attach outputs: they register sample consumers
// (QTESampleConsumer.h) for an output identifier and an optional processor class, and the
// session keeps one delivery tree per identifier that shares outputs and processors among them.
//
//   auto session = QTECaptureMultisession::sharedMultisessionForPrimaryDevice(camera);
//   session->addSampleConsumer(preview, nullptr, QTESampleOutputIdentifier::decompressedVideo(), {}, &error);
//   session->startRunning();     // counted: the pipeline runs from the first start...
//   ...
//   session->stopRunning();      // ...to the matching last stop
//   session->removeSampleConsumer(preview, nullptr, QTESampleOutputIdentifier::decompressedVideo(), false);
//
// The session watches its primary devices and posts
// QTECaptureMultisessionPrimaryDeviceDidBecomeAvailableNotification when a closed one becomes
// usable. Device trouble while running is posted as plat::CaptureSessionRuntimeErrorNotification
// with the multisession as object; the session goes on with its other devices.
//
// Adding and removing consumers, starting and stopping: one thread at a time per session (the
// main thread, since devices are opened there). Samples reach consumers on delivery threads.
#pragma once

#include "basekit/capture/QTESampleConsumer.h"
#include "platform/foundation/Error.h"
#include "platform/media/Capture.h"

#include <unordered_map>
#include <vector>

// "QTECaptureMultisessionPrimaryDeviceDidBecomeAvailableNotification" (object: the session).
extern const char* const QTECaptureMultisessionPrimaryDeviceDidBecomeAvailableNotification;
// "QTECaptureMultisessionPrimaryDeviceKey": its user-info key, the device.
extern const char* const QTECaptureMultisessionPrimaryDeviceKey;

class QTESampleProcessorNode;

class QTECaptureMultisession : public plat::Object {
    QUOR_OBJECT(QTECaptureMultisession, plat::Object)
public:
    // A set of devices: each device once, ordered by address (so equal sets compare equal).
    using DeviceSet = std::vector<plat::Ref<plat::CaptureDevice>>;
    static DeviceSet makeDeviceSet(const std::vector<plat::CaptureDevice*>& devices);

    // The shared session for an equal set, made on first request; null when it cannot be made.
    static plat::Ref<QTECaptureMultisession> sharedMultisessionForPrimaryDeviceSet(const DeviceSet& devices);
    // The same for the set of that one device (raises for null).
    static plat::Ref<QTECaptureMultisession> sharedMultisessionForPrimaryDevice(plat::CaptureDevice* device);
    // Every shared session alive.
    static std::vector<plat::Ref<QTECaptureMultisession>> sharedMultisessions();

    // initWithPrimaryDeviceSet: / initWithPrimaryDevice: (raises for null) / init (no device).
    // A session made this way is not shared.
    static plat::Ref<QTECaptureMultisession> create(const DeviceSet& devices);
    static plat::Ref<QTECaptureMultisession> createWithPrimaryDevice(plat::CaptureDevice* device);
    const DeviceSet& primaryDeviceSet() const { return devices_; }

    // addSampleConsumer:processorClass:outputIdentifier:options:error: — true when the consumer
    // is registered. `processorClass` null: the samples as captured. Raises for a null consumer
    // or identifier.
    bool addSampleConsumer(QTESampleConsumer* consumer, const QTESampleProcessorClass* processorClass,
        QTESampleOutputIdentifier identifier, const plat::Dictionary& options, plat::Error* error = nullptr);
    // removeSampleConsumer:processorClass:outputIdentifier:finishProcessing: — true when the
    // consumer is gone (or was never registered there), false while its removal waits for the
    // samples captured so far (the consumer then gets them and its finish notice).
    bool removeSampleConsumer(QTESampleConsumer* consumer, const QTESampleProcessorClass* processorClass,
        QTESampleOutputIdentifier identifier, bool finishProcessing);
    // The capture output serving the identifier, or null. Raises for a null identifier.
    plat::CaptureOutput* sampleOutputForIdentifier(QTESampleOutputIdentifier identifier) const;

    // Counted: the platform session runs from the first start to the matching last stop. A stop
    // without a start raises "Capture multisession is already stopped.".
    void startRunning();
    void stopRunning();
    bool isRunning() const { return session_ && session_->isRunning(); }
    uint64_t runningCount() const { return runningCounter_; }

    // As the platform session's, after giving the primary devices their inputs.
    bool addInput(plat::CaptureDeviceInput* input, plat::Error* error = nullptr);
    std::vector<plat::Ref<plat::CaptureDeviceInput>> inputs();
    bool addOutput(plat::CaptureOutput* output, plat::Error* error = nullptr);
    std::vector<plat::Ref<plat::CaptureOutput>> outputs();
    void removeOutput(plat::CaptureOutput* output);

    // Makes sure the primary devices (or one of them, which must be primary: raises otherwise)
    // have inputs and, while running, are open.
    void forceConnectAllPrimaryDevices();
    void forceConnectPrimaryDevice(plat::CaptureDevice* device);

    // The platform session underneath.
    plat::CaptureSession* captureSession() const { return session_.get(); }
    // The root node of an identifier (tests and the delivery tree).
    QTESampleProcessorNode* rootNodeForOutputIdentifier(QTESampleOutputIdentifier identifier) const;
    // Drops the root node of the identifier (the delivery tree, when its last consumer went).
    void QTECaptureMultisession_removeRootSampleProcessorNodeForOutputIdentifier(QTESampleOutputIdentifier identifier);

    std::string description() const override;

    explicit QTECaptureMultisession(DeviceSet devices);

protected:
    ~QTECaptureMultisession() override;
    void lastRelease() const override;

private:
    void addPrimaryCaptureDeviceInputsForRunning(bool running);
    void addInputForPrimaryCaptureDeviceIfNeeded(plat::CaptureDevice* device, bool running);
    void addInputForPrimaryCaptureDevice(plat::CaptureDevice* device, bool running);
    void makePrimaryInputsIfNeeded();
    void postRuntimeError(const plat::Error& error);
    void primaryDeviceDidChange(plat::CaptureDevice* device);
    bool isPrimary(const plat::CaptureDevice* device) const;

    uint64_t runningCounter_ = 0;
    DeviceSet devices_;
    // Made on first need: the input of each primary device that has one.
    bool hasPrimaryInputs_ = false;
    std::unordered_map<const plat::CaptureDevice*, plat::Ref<plat::CaptureDeviceInput>> primaryInputs_;
    // The devices this session opened (each open matched by one close).
    std::vector<plat::CaptureDevice*> openedDevices_;
    std::unordered_map<uintptr_t, plat::Ref<QTESampleProcessorNode>> outputs_;
    plat::Ref<plat::CaptureSession> session_;
    bool observing_ = false;
    bool shared_ = false;
};
