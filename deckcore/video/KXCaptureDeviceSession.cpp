/*
 * Runs one shared platform capture session per set of devices and hands its frames to clients by
 * frame processor class. Activation on the main thread registers the client, builds inputs and
 * processors if needed, opens the devices and starts the session. A processor's frame is stored as
 * the last of its class, then delivered on the calling thread to the clients registered at that
 * moment. A processor without a capture output becomes a client of another class, so processors
 * form chains. Three mutexes guard the client table, the deliveries in progress and the last
 * frames; deactivation waits for a delivery running on another thread.
 */
#include "deckcore/video/KXCaptureDeviceSession.h"

#include "basekit/capture/QTCaptureDevice+QTECaptureDevice.h"
#include "deckcore/util/threads/KXThreadTimers.h"
#include "platform/foundation/Notification.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Thread.h"
#include "platform/media/Capture.h"
#include "platform/runtime/Exception.h"
#include "platform/runtime/Format.h"
#include "platform/runtime/ObjectEndHooks.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

const char* const KXCaptureDeviceSessionRuntimeErrorNotification = "KXCaptureDeviceSessionRuntimeErrorNotification";
// Holds the error in the user info of the notification above. For a forwarded platform error the
// key is set only when the platform's notification carried one.
const char* const KXCaptureDeviceSessionErrorKey = "KXCaptureDeviceSessionErrorKey";

QUOR_DEFINE_PROTOCOL(KXCaptureDeviceSessionClient, "KXCaptureDeviceSessionClient")
QUOR_DEFINE_CLASS(KXCaptureDeviceSession, "KXCaptureDeviceSession")

namespace {

using ClassPtr = const plat::Class*;
using Client = KXCaptureDeviceSessionClient;

// The process-wide table of live sessions by device set. It holds them weakly: a session leaves
// it when it goes, and a session on its way out is not handed out again.
struct SessionTable {
    struct Entry {
        plat::WeakRef<KXCaptureDeviceSession> session;
        // Identifies the owner of the entry when its weak reference no longer locks, as during the
        // session's destruction. It is compared, not dereferenced.
        const KXCaptureDeviceSession* address = nullptr;
    };
    std::mutex mutex;
    std::map<std::vector<const plat::CaptureDevice*>, Entry> sessions;
};

// Makes the key from bare device addresses, so two sets are equal only when they hold the same
// device objects in the same order. The set must come from KXCaptureDeviceSetMake, or equal sets
// could give different keys.
std::vector<const plat::CaptureDevice*> tableKey(const KXCaptureDeviceSet& set)
{
    std::vector<const plat::CaptureDevice*> key;
    for (auto& device : set) key.push_back(device.get());
    return key;
}

SessionTable& sessionTable()
{
    // Allocated once and not destroyed, so a session that goes while the process exits can still
    // take out its entry.
    static SessionTable* table = new SessionTable;
    return *table;
}

// The target of one decay timer: the timer does not keep its target, the session keeps this.
class KXCapturedFrameDecayTarget : public plat::Object {
    QUOR_OBJECT(KXCapturedFrameDecayTarget, plat::Object)
public:
    KXCapturedFrameDecayTarget(KXCaptureDeviceSession* session, ClassPtr cls, std::function<void(ClassPtr)> fire)
        : cls_(cls)
        , fire_(std::move(fire))
    {
        (void)session;
    }
    void fire()
    {
        if (fire_) fire_(cls_);
    }
    // Makes a later fire do nothing. Invalidating the timer alone would not cover a call that is
    // already on its way to the target.
    void cut() { fire_ = nullptr; }

private:
    ClassPtr cls_;
    std::function<void(ClassPtr)> fire_;
};

} // namespace

// Registers the method under the name that plat::Sel("fire") looks up when the decay timer is
// scheduled.
QUOR_DEFINE_CLASS(KXCapturedFrameDecayTarget, "KXCapturedFrameDecayTarget",
    [](plat::Class& c) { c.method("fire", &KXCapturedFrameDecayTarget::fire); })

KXCaptureDeviceSet KXCaptureDeviceSetMake(std::vector<plat::Ref<plat::CaptureDevice>> devices)
{
    // Brings a list into the one form the session table relies on: no nulls, sorted by address, no
    // duplicates. With A at a lower address than B, the list B, null, A, B becomes A, B.
    std::erase_if(devices, [](const auto& device) { return !device; });
    std::sort(devices.begin(), devices.end(), [](const auto& a, const auto& b) { return a.get() < b.get(); });
    // std::unique drops only neighbours that are equal, so this has to follow the sort.
    devices.erase(
        std::unique(devices.begin(), devices.end(), [](const auto& a, const auto& b) { return a.get() == b.get(); }),
        devices.end());
    return devices;
}

struct KXCaptureDeviceSession::Private {
    // A plain back pointer, set in the session's constructor body. The session owns this object,
    // so the pointer stays valid for as long as this object is used.
    KXCaptureDeviceSession* self;

    // Main thread only.
    bool hasOpenCaptureDevices = false;
    // Each entry stands for one open() that this session has made and must balance with one
    // close().
    std::vector<plat::Ref<plat::CaptureDevice>> openCaptureDevices;
    std::vector<plat::Ref<plat::CaptureDeviceInput>> captureDeviceInputs;
    plat::Ref<plat::CaptureSession> captureSession;
    // Counts activate() calls not yet matched by deactivate(). While it is above zero, the session
    // keeps running even without clients.
    uint32_t clientlessActivationCounter = 0;
    // What each client has asked for, including processors that are clients of another class. A
    // client's entry goes with its last class, so an empty map means that no client is left.
    std::map<Client*, std::set<ClassPtr>> clientToFrameProcessorClasses;
    // How many clients need a class. The entry is erased with the last need rather than left at
    // zero.
    std::map<ClassPtr, uint32_t> frameProcessorClassToReferenceCount;
    std::map<ClassPtr, plat::Ref<KXFrameProcessor>> frameProcessorClassToFrameProcessor;
    // Only processors fed directly by the platform session appear here. One that works on another
    // processor's frames has no entry, and its release takes the other branch.
    std::map<KXFrameProcessor*, plat::Ref<plat::CaptureOutput>> frameProcessorToCaptureOutput;
    bool observingDevices = false;
    bool observingRuntimeErrors = false;

    // The clients lock: a reader-writer lock that prefers writers, over the clients of each class.
    std::mutex clientsMutex;
    std::condition_variable clientsCondition;
    uint32_t clientsReadAccessCount = 0;
    bool isClientsWriteAccessPending = false;
    // The same relation as clientToFrameProcessorClasses seen from the class, kept apart because
    // frames are delivered off it under the clients lock, while the other map belongs to the main
    // thread. Both must change together.
    std::map<ClassPtr, std::vector<Client*>> frameProcessorClassToClients;

    // Deliveries in progress: client to the classes being delivered to it and on which thread.
    std::mutex clientsNotificationMutex;
    std::condition_variable clientsNotificationCondition;
    // An entry is made before the callback and removed after it. The thread id lets a deactivation
    // tell its own thread's delivery from another's.
    std::map<Client*, std::map<ClassPtr, std::thread::id>> clientBeingNotifiedToFrameProcessorClasses;

    // The last frames and their decay.
    mutable std::mutex capturedFramesMutex;
    // A last frame can outlive its processor: it stays here until the decay timer fires or the
    // decay interval becomes 0.
    std::map<ClassPtr, plat::Ref<KXCapturedFrame>> frameProcessorClassToCapturedFrame;
    struct DecayTimer {
        plat::Ref<plat::Timer> timer;
        plat::Ref<KXCapturedFrameDecayTarget> target;
    };
    std::map<ClassPtr, DecayTimer> frameProcessorClassToCapturedFrameDecayTimer;
    // Normally the largest value asked for by the identifiers below. With 0, a frame is dropped as
    // soon as its class is no longer needed.
    double capturedFrameDecayInterval = 0;
    std::map<std::string, double> clientIdentifierToCapturedFrameDecayInterval;

    // MARK: The clients lock

    void beginRead()
    {
        // A reader holds a count, not the mutex, so several threads can read at once. New readers
        // wait while a writer is pending, or a steady stream of frames could keep the writer out
        // for good.
        std::unique_lock lock(clientsMutex);
        clientsCondition.wait(lock, [&] { return !isClientsWriteAccessPending; });
        ++clientsReadAccessCount;
    }
    void endRead()
    {
        std::lock_guard lock(clientsMutex);
        // Only the last reader to leave can let a writer go on, so the others need not wake
        // anyone.
        if (--clientsReadAccessCount == 0) clientsCondition.notify_all();
    }
    template <class Change> void write(Change&& change)
    {
        // Takes its turn among writers, raises the flag to hold back new readers, then waits for
        // the current ones to leave. A thread that has called beginRead must call endRead before
        // it writes, or it would wait for itself.
        std::unique_lock lock(clientsMutex);
        clientsCondition.wait(lock, [&] { return !isClientsWriteAccessPending; });
        isClientsWriteAccessPending = true;
        clientsCondition.wait(lock, [&] { return clientsReadAccessCount == 0; });
        // The flag drops before the change runs, but the mutex stays held until the change is
        // done, so no reader gets in between. For the same reason the change must not call
        // anything that takes clientsMutex again.
        isClientsWriteAccessPending = false;
        change();
        clientsCondition.notify_all();
    }

    // Does not wait for a pending writer.
    bool isClientActive(Client* client, ClassPtr cls)
    {
        std::lock_guard lock(clientsMutex);
        auto found = frameProcessorClassToClients.find(cls);
        return found != frameProcessorClassToClients.end()
            && std::find(found->second.begin(), found->second.end(), client) != found->second.end();
    }
    bool isClientActive(Client* client)
    {
        std::lock_guard lock(clientsMutex);
        for (auto& [cls, clients] : frameProcessorClassToClients)
            if (std::find(clients.begin(), clients.end(), client) != clients.end()) return true;
        return false;
    }

    // With clientsNotificationMutex held.
    bool isClientBeingNotifiedOnAnotherThread(Client* client, ClassPtr cls)
    {
        auto found = clientBeingNotifiedToFrameProcessorClasses.find(client);
        if (found == clientBeingNotifiedToFrameProcessorClasses.end() || found->second.empty()) return false;
        auto here = std::this_thread::get_id();
        if (cls) {
            auto entry = found->second.find(cls);
            // With a class given, a delivery on the calling thread is no reason to wait. A client
            // that deactivates the class from inside its own callback would otherwise wait for
            // that callback to end.
            return entry != found->second.end() && entry->second != here;
        }
        if (found->second.size() >= 2) return true;
        return found->second.begin()->second != here;
    }

    // MARK: Errors

    void postError(const plat::Error& error)
    {
        plat::Dictionary info;
        // The platform error is wrapped in an object, since the user info carries it as a value.
        // The notification's object is this session, so observers can tell sessions apart.
        info.set(KXCaptureDeviceSessionErrorKey, plat::Value(plat::CaptureError::make(error).get()));
        plat::NotificationCenter::defaultCenter().postNotificationName(
            KXCaptureDeviceSessionRuntimeErrorNotification, self, plat::Value(std::move(info)));
    }

    // MARK: Devices

    bool isOpenDevice(plat::CaptureDevice* device) const
    {
        return std::any_of(openCaptureDevices.begin(), openCaptureDevices.end(),
            [&](const auto& open) { return open.get() == device; });
    }
    void addOpenDevice(plat::CaptureDevice* device)
    {
        // Takes over an open the caller has just made. If the device is already listed, it now has
        // two opens from this session, and closing one brings it back to the one the list stands
        // for.
        if (!isOpenDevice(device))
            openCaptureDevices.emplace_back(device);
        else
            device->close(); // the set holds one open per device
    }
    void removeOpenDevice(plat::CaptureDevice* device)
    {
        auto found = std::find_if(openCaptureDevices.begin(), openCaptureDevices.end(),
            [&](const auto& open) { return open.get() == device; });
        if (found == openCaptureDevices.end()) return;
        // Keeps the device while its list entry is erased. The entry goes before the close, so
        // anything the close sets off already finds the device unlisted.
        plat::Ref<plat::CaptureDevice> removed = *found;
        openCaptureDevices.erase(found);
        if (removed->isOpen()) removed->close();
    }
    void closeOpenDevices()
    {
        // The list is emptied before the first close, so code reached from a close does not see
        // devices that are about to be closed.
        auto devices = std::move(openCaptureDevices);
        openCaptureDevices.clear();
        for (auto& device : devices)
            if (device->isOpen()) device->close();
    }

    void observeDevices(bool observe)
    {
        auto& center = plat::NotificationCenter::defaultCenter();
        // Repeated calls with the same value change nothing, which keeps a second activation from
        // registering the observers twice.
        if (observe == observingDevices) return;
        observingDevices = observe;
        if (!observe) {
            // Takes away the observers of all devices at once, since they share this object as
            // their observer and no device is named.
            center.removeObserver(this, plat::CaptureDeviceAttributeDidChangeNotification);
            return;
        }
        // Registers one observer per input device, so changes of devices outside the session do
        // not arrive here.
        for (auto& input : captureDeviceInputs) {
            plat::CaptureDevice* device = input->device();
            center.addObserver(
                this,
                [this](const plat::Notification& notification) {
                    // Only use by another application and connection can decide whether the device
                    // can be held open; changes of other attributes are ignored.
                    std::string attribute = notification.userInfo()[plat::CaptureDeviceChangedAttributeKey].asString();
                    if (attribute != plat::CaptureDeviceInUseByAnotherApplicationAttribute
                        && attribute != plat::CaptureDeviceConnectedAttribute)
                        return;
                    if (auto* device = plat::objectCast<plat::CaptureDevice>(notification.object())) {
                        // Opening or an error notification below can lead a listener to drop the
                        // last outside reference; this one keeps the session until the handler
                        // ends.
                        plat::Ref<KXCaptureDeviceSession> keep(self);
                        captureDeviceDidChangeState(device);
                    }
                },
                plat::CaptureDeviceAttributeDidChangeNotification, device);
        }
    }

    void captureDeviceDidChangeState(plat::CaptureDevice* device)
    {
        // While the session is stopped there is nothing to regain: the next activation opens the
        // devices itself.
        if (!captureSession || !captureSession->isRunning()) return;
        const auto& set = self->captureDeviceSet_;
        if (std::none_of(set.begin(), set.end(), [&](const auto& member) { return member.get() == device; })) return;
        // An unplugged device loses its open here. When it comes back, the next change finds it
        // connected and unlisted, and it is opened again below.
        if (!device->isConnected()) {
            removeOpenDevice(device);
            return;
        }
        // A device held by another application is left alone until a later change reports it free.
        // One that is already listed needs no second open.
        if (QTECaptureDeviceIsInUseByAnotherApplication(device) || isOpenDevice(device)) return;
        plat::Error error;
        if (device->open(&error)) {
            openCaptureDevices.emplace_back(device);
            // The pipeline takes the device back in.
            captureSession->rebuild();
        } else {
            postError(error);
        }
    }

    // MARK: The platform session

    bool addInputForCaptureDevice(plat::CaptureDevice* device, bool remainOpen)
    {
        // The device is opened before its input is made and added. Each failure after this point
        // closes it again, so a failed call leaves no open behind.
        plat::Error error;
        if (!device->open(&error)) {
            postError(error);
            return false;
        }
        plat::Ref<plat::CaptureDeviceInput> input = plat::CaptureDeviceInput::make(device);
        if (!input) {
            device->close();
            return false;
        }
        if (!captureSession->addInput(input.get(), &error)) {
            device->close();
            postError(error);
            return false;
        }
        captureDeviceInputs.push_back(input);
        // For a running session the open is kept and recorded. For a session that was merely asked
        // for, it was needed just to add the input and is given back.
        if (remainOpen)
            addOpenDevice(device);
        else if (device->isOpen())
            device->close();
        return true;
    }

    plat::CaptureSession* captureSessionForActivation(bool remainOpen)
    {
        // Builds the platform session with all devices or not at all: the first input that fails
        // ends the loop and everything is undone. Returns null then, and a later call starts
        // afresh.
        captureDeviceInputs.clear();
        captureSession = plat::CaptureSession::make();
        bool ok = captureSession != nullptr;
        if (ok)
            for (auto& device : self->captureDeviceSet_)
                if (!(ok = addInputForCaptureDevice(device.get(), remainOpen))) break;
        if (ok) {
            observingRuntimeErrors = true;
            // Passes platform errors on under this class's own notification with this session as
            // the object, so listeners need not know the platform session behind it.
            plat::NotificationCenter::defaultCenter().addObserver(
                this,
                [this](const plat::Notification& notification) {
                    plat::Ref<KXCaptureDeviceSession> keep(self);
                    plat::Dictionary info;
                    if (const plat::Value* error
                        = notification.userInfo().asDictionary().find(plat::CaptureSessionErrorKey))
                        info.set(KXCaptureDeviceSessionErrorKey, *error);
                    plat::NotificationCenter::defaultCenter().postNotificationName(
                        KXCaptureDeviceSessionRuntimeErrorNotification, self, plat::Value(std::move(info)));
                },
                plat::CaptureSessionRuntimeErrorNotification, captureSession.get());
            // Clients may have registered before there was a platform session. Their processors
            // are made now, because creating an output needs the inputs.
            addFrameProcessors();
        } else {
            // Without remainOpen the devices that were added have been closed one by one already,
            // so there is nothing in the list to close.
            if (remainOpen) closeOpenDevices();
            if (captureSession)
                for (auto& input : captureDeviceInputs) captureSession->removeInput(input.get());
            captureDeviceInputs.clear();
            captureSession = nullptr;
        }
        return captureSession.get();
    }

    void activateCapture()
    {
        hasOpenCaptureDevices = true;
        bool openedJustNow = false;
        if (!captureSession) {
            // On failure the client stays registered although nothing runs. Since captureSession
            // is still null, the next activation tries to build it again.
            if (!captureSessionForActivation(true)) return;
            openedJustNow = true;
        }
        if (captureSession->isRunning()) return;
        for (auto& input : captureDeviceInputs) {
            plat::CaptureDevice* device = input->device();
            // A platform session that already existed was stopped or was built by
            // captureSession(), and in both cases its devices were closed, so they are opened
            // here. A session built just above has them open.
            if (!openedJustNow) {
                plat::Error error;
                if (device->open(&error))
                    addOpenDevice(device);
                else
                    postError(error);
            }
        }
        // Observers are in place before the start, so a device change that comes once the session
        // runs is not missed.
        observeDevices(true);
        captureSession->startRunning();
    }

    void stopRunning()
    {
        // The platform session stops before its devices are closed. Inputs, outputs and processors
        // are kept, so the next activation only has to open the devices and start.
        if (captureSession) captureSession->stopRunning();
        closeOpenDevices();
        observeDevices(false);
    }

    // MARK: Clients and processors

    bool addClientForFrameProcessorClass(Client* client, ClassPtr cls)
    {
        write([&] {
            auto& clients = frameProcessorClassToClients[cls];
            // Clients are kept in order of registration, which is also the order of delivery. The
            // check keeps a client from getting the same frame twice.
            if (std::find(clients.begin(), clients.end(), client) == clients.end()) clients.push_back(client);
        });
        return true;
    }

    bool addClientWithFrameProcessorClass(Client* client, ClassPtr cls)
    {
        auto& classes = clientToFrameProcessorClasses[client];
        if (!addClientForFrameProcessorClass(client, cls)) return false;
        // One need per client and class: a repeated activation counts nothing more.
        if (classes.insert(cls).second) ++frameProcessorClassToReferenceCount[cls];
        return true;
    }

    void addFrameProcessors()
    {
        // Works on a copy because adding a processor can enter its preprocessing class into the
        // counted map. Such a class gets its processor through the nested call.
        std::vector<ClassPtr> classes;
        for (auto& [cls, count] : frameProcessorClassToReferenceCount) classes.push_back(cls);
        for (ClassPtr cls : classes) addFrameProcessorOfClass(cls);
    }

    void addFrameProcessorOfClass(ClassPtr cls)
    {
        if (frameProcessorClassToFrameProcessor.count(cls)) return;
        plat::Ref<KXFrameProcessor> processor = plat::objectCast<KXFrameProcessor>(cls->make());
        if (!processor) return;
        processor->setDelegate(self);
        // Entered before its source is set up, so a chain that leads back to this class stops at
        // the check above instead of recursing without end.
        frameProcessorClassToFrameProcessor[cls] = processor;
        // A processor either gets its own output on the platform session or returns none and lives
        // on another processor's frames. In the second case the steps below enter it as a client
        // of its preprocessing class.
        if (plat::Ref<plat::CaptureOutput> output
            = processor->createCaptureOutputForCaptureInputs(captureDeviceInputs)) {
            plat::Error error;
            if (captureSession && captureSession->addOutput(output.get(), &error))
                frameProcessorToCaptureOutput[processor.get()] = output;
            else
                postError(error);
            return;
        }
        auto* asClient = dynamic_cast<Client*>(processor.get());
        ClassPtr preprocessing = processor->preprocessingFrameProcessorClass();
        // A processor with neither an output nor a source could not produce a frame, so it is
        // taken out again.
        if (!asClient || !preprocessing || !addClientWithFrameProcessorClass(asClient, preprocessing)) {
            processor->setDelegate(nullptr);
            frameProcessorClassToFrameProcessor.erase(cls);
            return;
        }
        plat::Ref<KXCapturedFrame> lastFrame;
        {
            std::lock_guard lock(capturedFramesMutex);
            // The preprocessing class is needed again, so a frame of it that was decaying is kept.
            cancelDecayTimer(preprocessing);
            auto found = frameProcessorClassToCapturedFrame.find(preprocessing);
            if (found != frameProcessorClassToCapturedFrame.end()) lastFrame = found->second;
        }
        // Gives the new processor the last known frame at once instead of leaving it idle until
        // the next one. This happens after capturedFramesMutex is released, because a frame it
        // puts out in turn is stored under that same mutex.
        if (lastFrame) deliver(asClient, lastFrame.get(), preprocessing);
        // Goes on down the chain until a class has its own output or already has a processor. If P
        // works on frames of Q, a client of P gives P a count of 1, and P gives Q a count of 1.
        addFrameProcessorOfClass(preprocessing);
    }

    // One delivery to one client, outside every lock but the bookkeeping of deliveries.
    void deliver(Client* client, KXCapturedFrame* frame, ClassPtr cls)
    {
        {
            std::lock_guard lock(clientsNotificationMutex);
            // The frame path has already made this entry and it stays as it is. A delivery from
            // addFrameProcessorOfClass has none yet and gets it here.
            clientBeingNotifiedToFrameProcessorClasses[client].try_emplace(cls, std::this_thread::get_id());
        }
        try {
            client->captureDeviceSessionDidReceiveFrameFromFrameProcessorOfClass(self, frame, *cls);
        } catch (const plat::Exception& exception) {
            plat::log("Exception was raised while notifying a capture device session client. Ignored.");
            plat::log("(" + exception.name() + ": " + exception.reason() + ")");
        } catch (const std::exception& exception) {
            plat::log("Exception was raised while notifying a capture device session client. Ignored.");
            plat::log(std::string("(") + exception.what() + ")");
        }
        {
            std::lock_guard lock(clientsNotificationMutex);
            auto found = clientBeingNotifiedToFrameProcessorClasses.find(client);
            // Only the class goes. The client's map stays, perhaps empty, and is dropped when the
            // client is deactivated.
            if (found != clientBeingNotifiedToFrameProcessorClasses.end()) found->second.erase(cls);
        }
        clientsNotificationCondition.notify_all();
    }

    // With capturedFramesMutex held.
    void cancelDecayTimer(ClassPtr cls)
    {
        auto found = frameProcessorClassToCapturedFrameDecayTimer.find(cls);
        if (found == frameProcessorClassToCapturedFrameDecayTimer.end()) return;
        // Cutting the target stops a fire that is already on its way; invalidating the timer stops
        // those to come.
        found->second.target->cut();
        found->second.timer->invalidate();
        frameProcessorClassToCapturedFrameDecayTimer.erase(found);
    }

    void capturedFrameDecayTimerFired(ClassPtr cls)
    {
        std::lock_guard lock(capturedFramesMutex);
        auto found = frameProcessorClassToCapturedFrameDecayTimer.find(cls);
        // No entry means that the decay was cancelled in the meantime, so the frame must stay.
        if (found == frameProcessorClassToCapturedFrameDecayTimer.end()) return;
        frameProcessorClassToCapturedFrameDecayTimer.erase(found);
        frameProcessorClassToCapturedFrame.erase(cls);
    }

    void releaseFrameProcessorClassForClient(ClassPtr cls, Client* client)
    {
        // The client leaves the delivery table first. Once the write returns, no new delivery of
        // this class to it can be recorded, so finishDeactivation has only those already under way
        // to wait for.
        write([&] {
            auto found = frameProcessorClassToClients.find(cls);
            if (found == frameProcessorClassToClients.end()) return;
            std::erase(found->second, client);
            if (found->second.empty()) frameProcessorClassToClients.erase(found);
        });
        auto count = frameProcessorClassToReferenceCount.find(cls);
        if (count == frameProcessorClassToReferenceCount.end()) return;
        // Other clients still need the class, so its processor and last frame stay. With two
        // clients the count goes from 2 to 1 and nothing else happens.
        if (count->second > 1) {
            --count->second;
            return;
        }
        // The last need of the class: its frame starts to decay, its processor goes.
        {
            std::lock_guard lock(capturedFramesMutex);
            if (frameProcessorClassToCapturedFrame.count(cls)) {
                if (capturedFrameDecayInterval != 0) {
                    cancelDecayTimer(cls);
                    // The callback holds the session weakly, so a pending decay does not keep it
                    // alive. If the session is gone when the timer fires, nothing happens.
                    auto target = plat::make<KXCapturedFrameDecayTarget>(
                        self, cls, [weak = plat::WeakRef<KXCaptureDeviceSession>(self)](ClassPtr decayed) {
                            if (auto session = weak.lock()) session->d_->capturedFrameDecayTimerFired(decayed);
                        });
                    plat::Timer* timer
                        = KXThreadTimers::quorScheduledThreadTimerWithIntervalMainThreadTargetSelectorRepeats(
                            capturedFrameDecayInterval, target.get(), plat::Sel("fire"), false);
                    if (timer)
                        frameProcessorClassToCapturedFrameDecayTimer[cls] = { plat::Ref<plat::Timer>(timer), target };
                } else {
                    frameProcessorClassToCapturedFrame.erase(cls);
                }
            }
        }
        auto processorEntry = frameProcessorClassToFrameProcessor.find(cls);
        if (processorEntry != frameProcessorClassToFrameProcessor.end()) {
            // Holds the processor while the map entry that may be its last owner is erased below.
            plat::Ref<KXFrameProcessor> processor = processorEntry->second;
            auto output = frameProcessorToCaptureOutput.find(processor.get());
            if (output != frameProcessorToCaptureOutput.end()) {
                // The output leaves the platform session before the processor gives it up, so no
                // further frames are sent to an output without a processor.
                if (captureSession) captureSession->removeOutput(output->second.get());
                processor->abandonCaptureOutput(output->second.get());
                frameProcessorToCaptureOutput.erase(output);
            } else if (auto* asClient = dynamic_cast<Client*>(processor.get())) {
                // A processor without an output gives up its own need of its preprocessing class.
                // That may bring this method back for the next class, so a whole chain is taken
                // down from the client's end to its source.
                self->deactivateForClient(asClient);
            }
            processor->setDelegate(nullptr);
            frameProcessorClassToFrameProcessor.erase(cls);
            // The processor may be the caller's caller: it lives to the end of this turn.
            processor->retain();
            processor->autorelease();
        }
        frameProcessorClassToReferenceCount.erase(cls);
    }

    // Steps 2 to 4 of a deactivation: stop when no one is left, wait for a delivery to the
    // client on another thread, and drop its empty bookkeeping.
    void finishDeactivation(Client* client, ClassPtr cls, bool hasClassesLeft)
    {
        // Processors in a chain count as clients too, so the session stops once the last chain has
        // been released. A nested deactivation may have stopped it already, which the isRunning
        // check allows for.
        if (clientlessActivationCounter == 0 && clientToFrameProcessorClasses.empty() && captureSession
            && captureSession->isRunning())
            stopRunning();
        std::unique_lock lock(clientsNotificationMutex);
        // When this returns after the wait, the client can go, as no other thread is still inside
        // its callback. The main thread is blocked meanwhile, so such a callback must not wait for
        // the main thread.
        while (isClientBeingNotifiedOnAnotherThread(client, cls)) {
            clientsNotificationCondition.wait(lock);
            // Unlocked before the client table is asked, so that clientsMutex and
            // clientsNotificationMutex are not held together.
            lock.unlock();
            // The client was activated again during the wait: its deliveries are wanted now, and
            // its bookkeeping must stay.
            if (cls ? isClientActive(client, cls) : isClientActive(client)) return;
            lock.lock();
        }
        auto found = clientBeingNotifiedToFrameProcessorClasses.find(client);
        // When only one of several classes was given up, the client's map is kept for the
        // deliveries of the others.
        if (found != clientBeingNotifiedToFrameProcessorClasses.end() && found->second.empty()
            && (!hasClassesLeft || !cls))
            clientBeingNotifiedToFrameProcessorClasses.erase(found);
    }

    void setCapturedFrameDecayInterval(double interval)
    {
        {
            std::lock_guard lock(capturedFramesMutex);
            if (interval != 0) {
                // Frames that are already decaying get the new interval as if it had applied from
                // the start. Going from 2 to 5 seconds moves a fire date of 100 to 103.
                double shift = interval - capturedFrameDecayInterval;
                for (auto& [cls, decay] : frameProcessorClassToCapturedFrameDecayTimer)
                    if (decay.timer->isValid())
                        decay.timer->setFireDate(plat::Date { decay.timer->fireDate().sinceReferenceDate + shift });
            } else {
                // With no interval left, frames that are decaying go at once, along with their
                // timers. Frames of classes still in use have no timer and stay.
                for (auto& [cls, decay] : frameProcessorClassToCapturedFrameDecayTimer) {
                    decay.target->cut();
                    decay.timer->invalidate();
                    frameProcessorClassToCapturedFrame.erase(cls);
                }
                frameProcessorClassToCapturedFrameDecayTimer.clear();
            }
        }
        capturedFrameDecayInterval = interval;
    }
};

// MARK: - Shared sessions

plat::Ref<KXCaptureDeviceSession> KXCaptureDeviceSession::captureDeviceSessionForDevice(plat::CaptureDevice* device)
{
    if (!device) return nullptr;
    return captureDeviceSessionForDeviceSet({ plat::Ref<plat::CaptureDevice>(device) });
}

plat::Ref<KXCaptureDeviceSession> KXCaptureDeviceSession::captureDeviceSessionForDeviceSet(
    const KXCaptureDeviceSet& devices)
{
    // Normalised before the lookup, so the order of the devices, repeats and nulls make no
    // difference to which session is found.
    KXCaptureDeviceSet set = KXCaptureDeviceSetMake(devices);
    auto& table = sessionTable();
    {
        std::lock_guard lock(table.mutex);
        auto found = table.sessions.find(tableKey(set));
        // An entry can outlast its session for a moment. Its weak reference then gives null, and
        // the new session made below replaces the entry.
        if (found != table.sessions.end())
            if (auto session = found->second.session.lock()) return session;
    }
    auto session = plat::make<KXCaptureDeviceSession>(set);
    std::lock_guard lock(table.mutex);
    table.sessions[tableKey(set)] = { plat::WeakRef<KXCaptureDeviceSession>(session.get()), session.get() };
    return session;
}

// The sessions are returned with strong references, so those listed stay alive while the caller
// uses them. Ones already on their way out are skipped.
std::vector<plat::Ref<KXCaptureDeviceSession>> KXCaptureDeviceSession::existingCaptureDeviceSessions()
{
    std::vector<plat::Ref<KXCaptureDeviceSession>> sessions;
    auto& table = sessionTable();
    std::lock_guard lock(table.mutex);
    for (auto& [set, entry] : table.sessions)
        if (auto session = entry.session.lock()) sessions.push_back(session);
    return sessions;
}

std::string KXCaptureDeviceSession::clientIdentifierForAddress(const void* client)
{
    // Room for "0x", the 16 hexadecimal digits of a 64-bit address and the final zero. Nothing is
    // padded: address 31 gives "0x1f".
    char text[2 + 16 + 1];
    std::snprintf(text, sizeof text, "0x%" PRIxPTR, reinterpret_cast<uintptr_t>(client));
    return text;
}

// MARK: - Life

KXCaptureDeviceSession::KXCaptureDeviceSession(KXCaptureDeviceSet devices)
    : d_(std::make_unique<Private>())
    , captureDeviceSet_(KXCaptureDeviceSetMake(std::move(devices)))
{
    d_->self = this;
}

KXCaptureDeviceSession::~KXCaptureDeviceSession()
{
    auto& center = plat::NotificationCenter::defaultCenter();
    // Comes first, because the observer blocks make strong references to the session, which must
    // not happen once it is being destroyed.
    center.removeObserver(d_.get());
    if (d_->captureSession) {
        if (d_->captureSession->isRunning()) d_->captureSession->stopRunning();
        for (auto& input : d_->captureDeviceInputs) d_->captureSession->removeInput(input.get());
    }
    for (auto& [cls, processor] : d_->frameProcessorClassToFrameProcessor) {
        auto output = d_->frameProcessorToCaptureOutput.find(processor.get());
        if (output != d_->frameProcessorToCaptureOutput.end()) {
            if (d_->captureSession) d_->captureSession->removeOutput(output->second.get());
            processor->abandonCaptureOutput(output->second.get());
        }
        // A processor may be held elsewhere and outlive the session, so it must not keep a pointer
        // to it.
        processor->setDelegate(nullptr);
    }
    d_->closeOpenDevices();
    {
        auto& table = sessionTable();
        std::lock_guard lock(table.mutex);
        auto found = table.sessions.find(tableKey(captureDeviceSet_));
        // Only this session's entry: a new session of the set may have taken its place.
        if (found != table.sessions.end() && found->second.address == this) table.sessions.erase(found);
    }
    std::lock_guard lock(d_->capturedFramesMutex);
    for (auto& [cls, decay] : d_->frameProcessorClassToCapturedFrameDecayTimer) {
        // A target may still be called after the session's data is gone; once cut, it has nothing
        // left to run.
        decay.target->cut();
        decay.timer->invalidate();
    }
}

// MARK: - The session

double KXCaptureDeviceSession::frameDecayInterval() const { return d_->capturedFrameDecayInterval; }

plat::CaptureSession* KXCaptureDeviceSession::captureSession()
{
    // Builds the session on first use without starting it or keeping the devices open. The result
    // is null when a device could not be added, and the next call tries again.
    if (!d_->captureSession) d_->captureSessionForActivation(false);
    return d_->captureSession.get();
}

bool KXCaptureDeviceSession::isRunning() const { return d_->captureSession && d_->captureSession->isRunning(); }

void KXCaptureDeviceSession::activateForClientWithFrameProcessorClass(
    KXCaptureDeviceSessionClient* client, const plat::Class& cls)
{
    // Listeners to its errors may let go of the session meanwhile.
    plat::Ref<KXCaptureDeviceSession> keep(this);
    QUOR_ASSERT_MAIN_THREAD("KXCaptureDeviceSession");
    if (!client) return;
    {
        std::lock_guard lock(d_->capturedFramesMutex);
        // The class is needed again, so its last frame must not vanish under the new client.
        d_->cancelDecayTimer(&cls);
    }
    // With a platform session in place the processor is added now. Without one, activateCapture
    // builds the session and makes processors for all counted classes, this one included.
    if (d_->captureSession) d_->addFrameProcessorOfClass(&cls);
    // The client is registered before the start, so it can receive the very first frame.
    if (d_->addClientWithFrameProcessorClass(client, &cls)) d_->activateCapture();
}

void KXCaptureDeviceSession::deactivateForClientWithFrameProcessorClass(
    KXCaptureDeviceSessionClient* client, const plat::Class& cls)
{
    // Listeners to its errors may let go of the session meanwhile.
    plat::Ref<KXCaptureDeviceSession> keep(this);
    QUOR_ASSERT_MAIN_THREAD("KXCaptureDeviceSession");
    bool hasClassesLeft = false;
    auto found = d_->clientToFrameProcessorClasses.find(client);
    if (found != d_->clientToFrameProcessorClasses.end()) {
        // Only a class the client activated is released: another client's need of it stays.
        bool had = found->second.erase(&cls) > 0;
        hasClassesLeft = !found->second.empty();
        // Erased before the release, so that the check for remaining clients, also in a nested
        // deactivation, no longer counts this one.
        if (!hasClassesLeft) d_->clientToFrameProcessorClasses.erase(found);
        if (had) d_->releaseFrameProcessorClassForClient(&cls, client);
    }
    // Reached even when the client did not have the class, so a caller can rely on the wait for a
    // running delivery either way.
    d_->finishDeactivation(client, &cls, hasClassesLeft);
}

void KXCaptureDeviceSession::deactivateForClient(KXCaptureDeviceSessionClient* client)
{
    // Listeners to its errors may let go of the session meanwhile.
    plat::Ref<KXCaptureDeviceSession> keep(this);
    QUOR_ASSERT_MAIN_THREAD("KXCaptureDeviceSession");
    auto found = d_->clientToFrameProcessorClasses.find(client);
    if (found != d_->clientToFrameProcessorClasses.end()) {
        // The classes are moved out and the client's entry erased before any release, since
        // releasing a class can deactivate chained processors and change the same map.
        std::set<ClassPtr> classes = std::move(found->second);
        d_->clientToFrameProcessorClasses.erase(found);
        for (ClassPtr cls : classes) d_->releaseFrameProcessorClassForClient(cls, client);
    }
    d_->finishDeactivation(client, nullptr, false);
}

void KXCaptureDeviceSession::activate()
{
    // Listeners to its errors may let go of the session meanwhile.
    plat::Ref<KXCaptureDeviceSession> keep(this);
    QUOR_ASSERT_MAIN_THREAD("KXCaptureDeviceSession");
    ++d_->clientlessActivationCounter;
    d_->activateCapture();
}

void KXCaptureDeviceSession::deactivate()
{
    // Listeners to its errors may let go of the session meanwhile.
    plat::Ref<KXCaptureDeviceSession> keep(this);
    QUOR_ASSERT_MAIN_THREAD("KXCaptureDeviceSession");
    // A surplus call is ignored. Counting down from 0 would wrap the unsigned counter to its
    // largest value and keep the session running.
    if (d_->clientlessActivationCounter == 0) return;
    if (--d_->clientlessActivationCounter == 0 && d_->clientToFrameProcessorClasses.empty() && isRunning())
        d_->stopRunning();
}

// MARK: - Decay

void KXCaptureDeviceSession::setFrameDecayIntervalForClientIdentifier(double seconds, const std::string& identifier)
{
    d_->clientIdentifierToCapturedFrameDecayInterval[identifier] = seconds;
    // The session uses the largest interval, so a new value takes effect only when it exceeds the
    // current one. After 2 for one identifier and 5 for another, 5 applies to both.
    if (seconds > d_->capturedFrameDecayInterval) d_->setCapturedFrameDecayInterval(seconds);
}

void KXCaptureDeviceSession::removeFrameDecayIntervalForClientIdentifier(const std::string& identifier)
{
    auto found = d_->clientIdentifierToCapturedFrameDecayInterval.find(identifier);
    if (found == d_->clientIdentifierToCapturedFrameDecayInterval.end()) return;
    double removed = found->second;
    d_->clientIdentifierToCapturedFrameDecayInterval.erase(found);
    // Only the value in force can change the result. With 2 and 5 stored, removing the 2 leaves 5,
    // while removing the 5 brings the interval down to 2.
    if (removed != d_->capturedFrameDecayInterval) return;
    double largest = 0;
    for (auto& [id, value] : d_->clientIdentifierToCapturedFrameDecayInterval) largest = std::max(largest, value);
    if (largest != d_->capturedFrameDecayInterval) d_->setCapturedFrameDecayInterval(largest);
}

double KXCaptureDeviceSession::frameDecayIntervalForClientIdentifier(const std::string& identifier) const
{
    // An identifier without an interval gives 0, the same as one that stored 0.
    auto found = d_->clientIdentifierToCapturedFrameDecayInterval.find(identifier);
    return found == d_->clientIdentifierToCapturedFrameDecayInterval.end() ? 0 : found->second;
}

// MARK: - Frames

plat::Ref<KXCapturedFrame> KXCaptureDeviceSession::frameForFrameProcessorClass(const plat::Class& cls) const
{
    // Gives the last frame of the class, also while it decays after the last client has left; null
    // when none is stored. The reference returned keeps the frame past a later decay.
    std::lock_guard lock(d_->capturedFramesMutex);
    auto found = d_->frameProcessorClassToCapturedFrame.find(&cls);
    return found == d_->frameProcessorClassToCapturedFrame.end() ? nullptr : found->second;
}

void KXCaptureDeviceSession::frameProcessorDidOutputFrame(KXFrameProcessor* processor, KXCapturedFrame* frame)
{
    if (!processor || !frame) return;
    // Frames are filed under the processor's runtime class, the key that clients name when they
    // activate.
    ClassPtr cls = &processor->isa();
    {
        std::lock_guard lock(d_->capturedFramesMutex);
        d_->frameProcessorClassToCapturedFrame[cls] = frame;
    }
    // The clients of the moment, on the stack for the common few.
    std::vector<Client*> clients;
    clients.reserve(4);
    // The list is copied so that the callbacks run without the read. A client that activates or
    // deactivates from its callback needs the write, which would otherwise wait for this very
    // read.
    d_->beginRead();
    if (auto found = d_->frameProcessorClassToClients.find(cls); found != d_->frameProcessorClassToClients.end())
        clients = found->second;
    d_->endRead();
    for (Client* client : clients) {
        // Looked up again for each client, since an earlier callback may have changed the table.
        // If A's callback deactivates B, B is still in the copy but no longer in the table, and is
        // passed over.
        d_->beginRead();
        bool stillThere = false;
        if (auto found = d_->frameProcessorClassToClients.find(cls); found != d_->frameProcessorClassToClients.end())
            stillThere = std::find(found->second.begin(), found->second.end(), client) != found->second.end();
        if (stillThere) {
            // Recorded while the read is held, so a deactivation that follows waits for this one.
            std::lock_guard lock(d_->clientsNotificationMutex);
            d_->clientBeingNotifiedToFrameProcessorClasses[client].try_emplace(cls, std::this_thread::get_id());
        }
        // Released before the callback, but after the delivery is recorded. A write that gets in
        // from here on removes the client, and its deactivation then finds the record and waits.
        d_->endRead();
        if (stillThere) d_->deliver(client, frame, cls);
    }
}

KXFrameProcessor* KXCaptureDeviceSession::frameProcessorOfClass(const plat::Class& cls) const
{
    // Null for a class without a processor, which includes one that clients have asked for while
    // no platform session could be built. The session keeps ownership of the result.
    auto found = d_->frameProcessorClassToFrameProcessor.find(&cls);
    return found == d_->frameProcessorClassToFrameProcessor.end() ? nullptr : found->second.get();
}

uint32_t KXCaptureDeviceSession::referenceCountOfFrameProcessorClass(const plat::Class& cls) const
{
    auto found = d_->frameProcessorClassToReferenceCount.find(&cls);
    return found == d_->frameProcessorClassToReferenceCount.end() ? 0 : found->second;
}

std::string KXCaptureDeviceSession::description() const
{
    // For two devices named A and B the text reads like <KXCaptureDeviceSession 0x1f>{devices: (A,
    // B)}, with the devices in the order of the normalised set.
    std::string text = "<KXCaptureDeviceSession " + clientIdentifierForAddress(this) + ">{devices: (";
    for (size_t i = 0; i < captureDeviceSet_.size(); ++i)
        text += (i ? ", " : "") + captureDeviceSet_[i]->localizedDisplayName();
    return text + ")}";
}
