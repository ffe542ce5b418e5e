/*
 * Lets several clients share one platform capture session over a fixed set of primary devices.
 * Starts and stops are counted, and the primary devices are held open while the count is above
 * zero. Inputs for these devices are made late, on the first start, forced connection or access to
 * inputs and outputs. Consumers hang in trees of processor nodes, one tree per output identifier,
 * whose root supplies the session's output. A process-wide table of weak references under a mutex
 * hands out the same session for the same device set.
 */
#include "basekit/capture/QTECaptureMultisession.h"

#include "basekit/capture/QTESampleProcessorNode.h"
#include "basekit/foundation/NSELazyValue.h"
#include "basekit/foundation/NSEModuleFinalizers.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Thread.h"
#include "platform/runtime/Exception.h"
#include "platform/runtime/Format.h"

#include <algorithm>
#include <map>
#include <mutex>

QUOR_DEFINE_CLASS(QTECaptureMultisession, "QTECaptureMultisession")

const char* const QTECaptureMultisessionPrimaryDeviceDidBecomeAvailableNotification
    = "QTECaptureMultisessionPrimaryDeviceDidBecomeAvailableNotification";
const char* const QTECaptureMultisessionPrimaryDeviceKey = "QTECaptureMultisessionPrimaryDeviceKey";

namespace {

using SetKey = std::vector<const plat::CaptureDevice*>;

// The shared sessions by device set. The sessions are not retained: each removes its own entry as
// it ends, and a lookup that meets a session already ending makes a new one.
struct SharedTable {
    // Guards the map. It is not recursive, so no shared session may lose its last reference while
    // it is held, as lastRelease() locks it too.
    std::mutex mutex;
    std::map<SetKey, plat::WeakRef<QTECaptureMultisession>> sessions;
};

NSELazyPointer<SharedTable> gSharedTable;

SharedTable* sharedTable(bool make)
{
    // With `make` false, null means that no shared session was ever asked for, and the callers
    // take it as an empty table.
    if (!make) return gSharedTable.peek();
    return gSharedTable.get([] {
        // If memory runs out the result is null, and the shared lookup then returns null instead
        // of throwing.
        auto* table = new (std::nothrow) SharedTable;
        if (table) NSEAddModuleFinalizer([] { delete gSharedTable.take(); });
        return table;
    });
}

SetKey keyOf(const QTECaptureMultisession::DeviceSet& devices)
{
    // Bare addresses in the set's order. As makeDeviceSet() sorts and removes doubles, equal sets
    // give equal keys whatever order the caller used.
    SetKey key;
    key.reserve(devices.size());
    for (const auto& d : devices) key.push_back(d.get());
    return key;
}

// The processor node chain of a class below `root`: its preprocessor's first. `add` makes what
// is missing.
QTESampleProcessorNode* nodeChain(
    QTESampleProcessorNode* root, const QTESampleProcessorClass* processorClass, bool add, int depth = 0)
{
    // A preprocessor naming itself, directly or not, would never end.
    if (!processorClass || depth > 32) return depth > 32 ? nullptr : root;
    // If C names B as its preprocessor and B names A, the chain becomes root, A, B, C. A null
    // class stands for the root itself.
    QTESampleProcessorNode* parent = root;
    if (const QTESampleProcessorClass* pre = processorClass->preprocessorClass()) {
        parent = nodeChain(root, pre, add, depth + 1);
        // When only looking, one missing link means the rest of the chain does not exist either.
        if (!parent) return nullptr;
    }
    return parent->nodeForSampleProcessorClass(processorClass, add);
}

void requireConsumerAndIdentifier(const QTESampleConsumer* consumer, QTESampleOutputIdentifier identifier)
{
    if (!consumer) plat::Exception::raise(plat::InvalidArgumentException, "Sample consumer may not be nil.");
    if (!identifier)
        plat::Exception::raise(plat::InvalidArgumentException, "Capture sample output identifier may not be nil.");
}

} // namespace

QTECaptureMultisession::DeviceSet QTECaptureMultisession::makeDeviceSet(
    const std::vector<plat::CaptureDevice*>& devices)
{
    std::vector<plat::CaptureDevice*> sorted;
    for (plat::CaptureDevice* d : devices) {
        // Nulls are dropped without complaint: b, null, a, b becomes a, b when a has the lower
        // address.
        if (d) sorted.push_back(d);
    }
    // std::less gives a total order over unrelated pointers, which the plain < operator does not
    // promise.
    std::sort(sorted.begin(), sorted.end(), std::less<plat::CaptureDevice*>());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    return DeviceSet(sorted.begin(), sorted.end());
}

QTECaptureMultisession::QTECaptureMultisession(DeviceSet devices)
    : devices_(std::move(devices))
    , session_(plat::CaptureSession::make())
{
    // Keep the set's own rule (each device once, by address) whatever the caller handed in.
    std::vector<plat::CaptureDevice*> raw;
    for (const auto& d : devices_) raw.push_back(d.get());
    devices_ = makeDeviceSet(raw);
    // What goes wrong in the running pipeline (a device lost, a source failing) is this session's
    // runtime error for its clients, who know only the multisession.
    if (session_) {
        // The platform session is held by this object and holds the handler. A strong reference in
        // it would close a circle, and neither would ever end.
        plat::WeakRef<QTECaptureMultisession> weak(this);
        session_->setRuntimeErrorHandler([weak](plat::CaptureSession&, const plat::Error& error) {
            if (plat::Ref<QTECaptureMultisession> self = weak.lock()) self->postRuntimeError(error);
        });
    }
}

plat::Ref<QTECaptureMultisession> QTECaptureMultisession::create(const DeviceSet& devices)
{
    auto session = plat::make<QTECaptureMultisession>(devices);
    // The constructor cannot report failure, so a missing platform session is checked here and
    // turned into null.
    if (!session->session_) return {};
    return session;
}

plat::Ref<QTECaptureMultisession> QTECaptureMultisession::createWithPrimaryDevice(plat::CaptureDevice* device)
{
    if (!device) plat::Exception::raise(plat::InvalidArgumentException, "Primary capture device may not be nil.");
    return create(makeDeviceSet({ device }));
}

plat::Ref<QTECaptureMultisession> QTECaptureMultisession::sharedMultisessionForPrimaryDeviceSet(
    const DeviceSet& devices)
{
    SharedTable* table = sharedTable(true);
    if (!table) return {};
    std::vector<plat::CaptureDevice*> raw;
    for (const auto& d : devices) raw.push_back(d.get());
    // Put in standard form before the key is made, so that differently ordered sets meet in the
    // same entry.
    DeviceSet set = makeDeviceSet(raw);
    SetKey key = keyOf(set);
    // Held from the lookup to the insertion. Otherwise two threads asking for the same set could
    // each make a session.
    std::lock_guard<std::mutex> guard(table->mutex);
    auto found = table->sessions.find(key);
    if (found != table->sessions.end()) {
        // A session that is already ending does not lock. A new one is made, and its entry
        // replaces the old one below.
        if (plat::Ref<QTECaptureMultisession> session = found->second.lock()) return session;
    }
    plat::Ref<QTECaptureMultisession> session = create(set);
    if (!session) return {};
    // Set once creation has succeeded. A session without this flag has no entry in the table, and
    // lastRelease() leaves it alone.
    session->shared_ = true;
    table->sessions[key] = plat::WeakRef<QTECaptureMultisession>(session.get());
    return session;
}

plat::Ref<QTECaptureMultisession> QTECaptureMultisession::sharedMultisessionForPrimaryDevice(
    plat::CaptureDevice* device)
{
    if (!device) plat::Exception::raise(plat::InvalidArgumentException, "Primary capture device may not be nil.");
    return sharedMultisessionForPrimaryDeviceSet(makeDeviceSet({ device }));
}

std::vector<plat::Ref<QTECaptureMultisession>> QTECaptureMultisession::sharedMultisessions()
{
    // Declared before the guard, so the references collected here outlive the lock. Dropping a
    // last one under the lock would make lastRelease() wait for it forever.
    std::vector<plat::Ref<QTECaptureMultisession>> all;
    SharedTable* table = sharedTable(false);
    if (!table) return all;
    std::lock_guard<std::mutex> guard(table->mutex);
    for (auto& entry : table->sessions) {
        if (plat::Ref<QTECaptureMultisession> session = entry.second.lock()) all.push_back(std::move(session));
    }
    return all;
}

void QTECaptureMultisession::lastRelease() const
{
    if (!shared_) return;
    SharedTable* table = sharedTable(false);
    if (!table) return;
    std::lock_guard<std::mutex> guard(table->mutex);
    // A lookup that found this session under the lock has revived it: it stays shared.
    if (retainCount() != 1) return;
    auto found = table->sessions.find(keyOf(devices_));
    // The entry may already belong to a newer session for the same devices, so it goes only if it
    // still points here.
    if (found != table->sessions.end() && found->second.get() == this) table->sessions.erase(found);
}

QTECaptureMultisession::~QTECaptureMultisession()
{
    // The trees leave the session: their outputs stop sending to nodes that may outlive it.
    auto roots = std::move(outputs_);
    // The trees were moved to a local map first, so a root that removes itself from outputs_
    // meanwhile does not disturb this loop.
    for (auto& entry : roots) entry.second->invalidate();
    roots.clear();
    // The device observers hold a bare pointer to this object and must go before it does.
    if (observing_) plat::NotificationCenter::defaultCenter().removeObserver(this);
    if (session_ && session_->isRunning()) session_->stopRunning();
    // The session is stopped first, so no device is closed under a running session.
    for (plat::CaptureDevice* device : openedDevices_) device->close();
    openedDevices_.clear();
    primaryInputs_.clear();
}

bool QTECaptureMultisession::isPrimary(const plat::CaptureDevice* device) const
{
    return std::any_of(devices_.begin(), devices_.end(), [&](const auto& d) { return d.get() == device; });
}

// MARK: Primary device inputs

void QTECaptureMultisession::postRuntimeError(const plat::Error& error)
{
    plat::Dictionary info;
    // Clients receive the platform's own runtime-error notification, but with the multisession as
    // its object.
    info.set(plat::CaptureSessionErrorKey, plat::Value(plat::CaptureError::make(error)));
    plat::NotificationCenter::defaultCenter().postNotificationName(
        plat::CaptureSessionRuntimeErrorNotification, this, plat::Value(std::move(info)));
}

void QTECaptureMultisession::addPrimaryCaptureDeviceInputsForRunning(bool running)
{
    // Set before any input is made and kept even if some fail. Later calls then go device by
    // device instead of starting over.
    hasPrimaryInputs_ = true;
    for (const auto& device : devices_) addInputForPrimaryCaptureDevice(device.get(), running);
    // Observing begins once and lasts until the destructor, across any number of starts and stops.
    if (!observing_) {
        observing_ = true;
        auto& center = plat::NotificationCenter::defaultCenter();
        for (const auto& device : devices_) {
            plat::CaptureDevice* d = device.get();
            center.addObserver(
                this,
                [this, d](const plat::Notification& n) {
                    const plat::Value& attribute = n.userInfo()[plat::CaptureDeviceChangedAttributeKey];
                    if (!attribute.isString()) return;
                    const std::string& name = attribute.asString();
                    // Either attribute can turn a device from unusable into usable;
                    // primaryDeviceDidChange() decides whether it did.
                    if (name == plat::CaptureDeviceInUseByAnotherApplicationAttribute
                        || name == plat::CaptureDeviceConnectedAttribute)
                        primaryDeviceDidChange(d);
                },
                plat::CaptureDeviceAttributeDidChangeNotification, d);
        }
    }
}

void QTECaptureMultisession::addInputForPrimaryCaptureDevice(plat::CaptureDevice* device, bool running)
{
    plat::Error error;
    // The device is opened before its input is made. Each failure after this point closes it
    // again, so no device stays open without an entry in openedDevices_.
    if (!device->open(&error)) {
        // Errors are posted for a running session only. Before that the device is passed over
        // quietly, and startRunning() tries to open it again.
        if (running) postRuntimeError(error);
        return;
    }
    plat::Ref<plat::CaptureDeviceInput> input = plat::CaptureDeviceInput::make(device);
    if (!input) {
        device->close();
        return;
    }
    if (!session_->addInput(input.get(), &error)) {
        device->close();
        if (running) postRuntimeError(error);
        return;
    }
    // Recorded after the session has accepted the input, so an entry means that no second input is
    // needed.
    primaryInputs_[device] = input;
    if (running) {
        openedDevices_.push_back(device);
    } else {
        // Opened again when the session starts.
        device->close();
    }
}

void QTECaptureMultisession::addInputForPrimaryCaptureDeviceIfNeeded(plat::CaptureDevice* device, bool running)
{
    // A device without an input gets the whole treatment. One with an input but closed is merely
    // opened, and only if the session is running.
    if (!primaryInputs_.count(device)) {
        addInputForPrimaryCaptureDevice(device, running);
        return;
    }
    bool open = std::find(openedDevices_.begin(), openedDevices_.end(), device) != openedDevices_.end();
    if (open || !running) return;
    plat::Error error;
    if (device->open(&error)) {
        openedDevices_.push_back(device);
    } else {
        postRuntimeError(error);
    }
}

void QTECaptureMultisession::makePrimaryInputsIfNeeded()
{
    // The flag keeps this to one pass, and a set without devices has nothing to prepare. Passing
    // false means the devices are closed again right after their inputs are made.
    if (!hasPrimaryInputs_ && !devices_.empty()) addPrimaryCaptureDeviceInputsForRunning(false);
}

void QTECaptureMultisession::primaryDeviceDidChange(plat::CaptureDevice* device)
{
    bool open = std::find(openedDevices_.begin(), openedDevices_.end(), device) != openedDevices_.end();
    // A device this session already holds open is no news. For the others, being both connected
    // and free is what makes them available.
    if (open || !device->isConnected() || device->isInUseByAnotherApplication()) return;
    plat::Dictionary info;
    info.set(QTECaptureMultisessionPrimaryDeviceKey, plat::Value(device));
    plat::NotificationCenter::defaultCenter().postNotificationName(
        QTECaptureMultisessionPrimaryDeviceDidBecomeAvailableNotification, this, plat::Value(std::move(info)));
}

void QTECaptureMultisession::forceConnectAllPrimaryDevices()
{
    if (devices_.empty()) return;
    bool running = isRunning();
    // The first call makes the inputs for the whole set and starts observing; later calls make up
    // for whatever is missing.
    if (!hasPrimaryInputs_) {
        addPrimaryCaptureDeviceInputsForRunning(running);
        return;
    }
    for (const auto& device : devices_) addInputForPrimaryCaptureDeviceIfNeeded(device.get(), running);
}

void QTECaptureMultisession::forceConnectPrimaryDevice(plat::CaptureDevice* device)
{
    if (!device) plat::Exception::raise(plat::InvalidArgumentException, "Primary capture device may not be nil.");
    if (!isPrimary(device))
        plat::Exception::raise(plat::InvalidArgumentException,
            plat::format("Capture device %@ is not primary for capture multisession %@.", { device, this }));
    if (!hasPrimaryInputs_) {
        // Connects the whole set, not just the device asked for, since no inputs exist yet.
        addPrimaryCaptureDeviceInputsForRunning(isRunning());
        return;
    }
    addInputForPrimaryCaptureDeviceIfNeeded(device, isRunning());
}

// MARK: Running

void QTECaptureMultisession::startRunning()
{
    // Only the step from 0 to 1 starts anything. After two starts the first stop leaves the
    // session running, and the second one ends it.
    if (++runningCounter_ != 1) return;
    if (!devices_.empty()) {
        if (hasPrimaryInputs_) {
            for (const auto& device : devices_) {
                plat::CaptureDevice* d = device.get();
                // A device forced open earlier is not opened twice, so the closing loop in
                // stopRunning() closes it once.
                if (std::find(openedDevices_.begin(), openedDevices_.end(), d) != openedDevices_.end()) continue;
                plat::Error error;
                if (d->open(&error)) {
                    openedDevices_.push_back(d);
                } else {
                    // One device that cannot be opened does not hold up the others; the session
                    // starts without it.
                    postRuntimeError(error);
                }
            }
        } else {
            addPrimaryCaptureDeviceInputsForRunning(true);
        }
    }
    // Comes after the devices have been opened, so the session starts with its sources ready.
    session_->startRunning();
}

void QTECaptureMultisession::stopRunning()
{
    // Tested before counting down, so an extra stop raises an exception and leaves the counter at
    // zero.
    if (runningCounter_ == 0)
        plat::Exception::raise(plat::InvalidArgumentException, "Capture multisession is already stopped.");
    if (--runningCounter_ != 0) return;
    // The inputs stay in the session; the next start just opens the devices again.
    session_->stopRunning();
    for (plat::CaptureDevice* device : openedDevices_) device->close();
    openedDevices_.clear();
}

// MARK: Inputs and outputs

bool QTECaptureMultisession::addInput(plat::CaptureDeviceInput* input, plat::Error* error)
{
    // Puts the primary devices' inputs in place before the caller's own.
    makePrimaryInputsIfNeeded();
    return session_->addInput(input, error);
}

std::vector<plat::Ref<plat::CaptureDeviceInput>> QTECaptureMultisession::inputs()
{
    // Asking for the inputs can therefore open and close the primary devices for a moment.
    makePrimaryInputsIfNeeded();
    return session_->inputs();
}

bool QTECaptureMultisession::addOutput(plat::CaptureOutput* output, plat::Error* error)
{
    makePrimaryInputsIfNeeded();
    return session_->addOutput(output, error);
}

std::vector<plat::Ref<plat::CaptureOutput>> QTECaptureMultisession::outputs()
{
    makePrimaryInputsIfNeeded();
    return session_->outputs();
}

void QTECaptureMultisession::removeOutput(plat::CaptureOutput* output)
{
    if (!output) return;
    if (plat::Thread::isMainThread()) {
        session_->removeOutput(output);
        return;
    }
    // A tree that ends on a delivery thread (a consumer leaving from its finish notice) hands
    // the platform session, which belongs to the main thread, its change there.
    plat::Ref<plat::CaptureSession> session = session_;
    // The block keeps the session and the output themselves, not the multisession, which may be
    // gone when it runs.
    plat::Ref<plat::CaptureOutput> kept(output);
    plat::Thread::performOnMainThread([session, kept] { session->removeOutput(kept.get()); }, false);
}

// MARK: Consumers

bool QTECaptureMultisession::addSampleConsumer(QTESampleConsumer* consumer,
    const QTESampleProcessorClass* processorClass, QTESampleOutputIdentifier identifier,
    const plat::Dictionary& options, plat::Error* error)
{
    requireConsumerAndIdentifier(consumer, identifier);
    plat::Ref<QTESampleProcessorNode> root;
    bool madeRoot = false;
    // Consumers of the same output identifier share one root, and with it one capture output.
    if (auto found = outputs_.find(identifier.bits()); found != outputs_.end()) {
        root = found->second;
    } else {
        root = QTESampleProcessorNode::make(this, identifier, nullptr, nullptr);
        if (!root) return false;
        // Entered before the output and the consumer are added. Any failure from here on goes
        // through dropUnusedRoot.
        outputs_.emplace(identifier.bits(), root);
        madeRoot = true;
    }
    // A root made here that ends up serving nobody leaves again.
    auto dropUnusedRoot = [&] {
        // A root found in the map is never dropped here, even without consumers, as it belongs to
        // an earlier call.
        if (madeRoot && root->consumerCount() == 0) {
            root->invalidate();
            outputs_.erase(identifier.bits());
        }
    };
    if (!addOutput(root->captureOutput(), error)) {
        dropUnusedRoot();
        return false;
    }
    QTESampleProcessorNode* node = nodeChain(root.get(), processorClass, true);
    // With a null processor class the node is the root, and the consumer is attached directly to
    // it.
    if (!node || !node->addConsumer(consumer, options)) {
        dropUnusedRoot();
        return false;
    }
    return true;
}

bool QTECaptureMultisession::removeSampleConsumer(QTESampleConsumer* consumer,
    const QTESampleProcessorClass* processorClass, QTESampleOutputIdentifier identifier, bool finishProcessing)
{
    requireConsumerAndIdentifier(consumer, identifier);
    auto found = outputs_.find(identifier.bits());
    // A consumer that cannot be there counts as removed, so calling this again does no harm.
    if (found == outputs_.end()) return true;
    // A reference of its own: the removal may lead to the root being erased from outputs_, and the
    // node in use must outlive that.
    plat::Ref<QTESampleProcessorNode> root = found->second;
    // Passing false looks the chain up without building nodes just to find them empty.
    QTESampleProcessorNode* node = nodeChain(root.get(), processorClass, false);
    if (!node) return true;
    return node->removeConsumer(consumer, finishProcessing);
}

plat::CaptureOutput* QTECaptureMultisession::sampleOutputForIdentifier(QTESampleOutputIdentifier identifier) const
{
    if (!identifier)
        plat::Exception::raise(plat::InvalidArgumentException, "Capture sample output identifier may not be nil.");
    QTESampleProcessorNode* root = rootNodeForOutputIdentifier(identifier);
    // Null while no tree exists for the identifier; asking does not create one.
    return root ? root->captureOutput() : nullptr;
}

QTESampleProcessorNode* QTECaptureMultisession::rootNodeForOutputIdentifier(QTESampleOutputIdentifier identifier) const
{
    auto found = outputs_.find(identifier.bits());
    return found == outputs_.end() ? nullptr : found->second.get();
}

void QTECaptureMultisession::QTECaptureMultisession_removeRootSampleProcessorNodeForOutputIdentifier(
    QTESampleOutputIdentifier identifier)
{
    // Drops the reference held here. An identifier without a root is ignored, which covers a tree
    // already taken out by dropUnusedRoot or the destructor.
    outputs_.erase(identifier.bits());
}

std::string QTECaptureMultisession::description() const
{
    std::string names;
    for (const auto& d : devices_) {
        if (!names.empty()) names += ", ";
        names += d->localizedDisplayName();
    }
    // "running" shows the number of starts not yet matched by a stop, not a yes or no.
    return plat::format("<QTECaptureMultisession: 0x%llx>{devices: (%s), running: %llu}",
        { static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(this)), names,
            static_cast<unsigned long long>(runningCounter_) });
}
