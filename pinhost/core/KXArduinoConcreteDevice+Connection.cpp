// The port and the line: following the port's presence, opening and configuring the line,
// clearing stale input, starting and ending the handshake, reading, reconnecting.
#include "pinhost/core/KXArduinoConcreteDevice.h"
#include "pinhost/core/KXArduinoThreadInfo.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Timer.h"
#include "platform/runtime/Format.h"
#include "platform/serial/SerialLine.h"
#include "platform/serial/SerialPorts.h"

#include <cerrno>
#include <unistd.h>

namespace {
constexpr double kConnectDeadline = 30; // seconds from the version query to the end of the handshake
constexpr double kReopenInterval = 10; // seconds between tries of a busy port

plat::Ref<plat::Timer> scheduleTimer(double after, double interval, plat::Timer::Callback callback)
{
    plat::Ref<plat::Timer> timer = plat::Timer::make(
        plat::Date { plat::Clock::now().sinceReferenceDate + after }, interval, std::move(callback));
    plat::RunLoop::main()->addTimer(timer.get(), plat::CommonRunLoopModes);
    return timer;
}
}

bool KXArduinoConcreteDevice::initialize()
{
    monitor_ = plat::SerialPortMonitor::make(
        [this](const plat::SerialPortInfo& port) { portArrived(port.service, port.path); },
        [this](const std::string& path) { portRemoved(path); });
    if (!monitor_) return false;
    if (!beginObserveClientStateChanges()) return false;
    connectionStatus_ = KXArduinoStatusSearching;
    if (serialBSDClient_) openSerialPort();
    return true;
}

bool KXArduinoConcreteDevice::beginObserveClientStateChanges(bool matchPresentPort)
{
    if (serialBSDClient_) {
        // Present: its removal is what is watched now.
        awaitingArrival_ = false;
        return true;
    }
    awaitingArrival_ = true;
    // A port that is there already counts as arrived.
    if (matchPresentPort && plat::SerialPorts::isPresent(serialPortName_))
        portNameMatchedOnSerialPort(plat::SerialPorts::serviceForPath(serialPortName_));
    return true;
}

void KXArduinoConcreteDevice::portArrived(uint32_t service, const std::string& path)
{
    if (path != serialPortName_ || !awaitingArrival_) return;
    plat::Ref<KXArduinoConcreteDevice> keep(this);
    portNameMatchedOnSerialPort(service);
}

void KXArduinoConcreteDevice::portRemoved(const std::string& path)
{
    if (path != serialPortName_ || !serialBSDClient_) return;
    plat::Ref<KXArduinoConcreteDevice> keep(this);
    becomeDisconnected();
}

void KXArduinoConcreteDevice::portNameMatchedOnSerialPort(uint32_t service)
{
    awaitingArrival_ = false;
    serialBSDClient_ = service;
    beginObserveClientStateChanges();
    connectionStatus_ = KXArduinoStatusSearching;
    didFoundDevice_ = false;
    digitalPinReporting_ = 0;
    // Open once the system has finished registering the port.
    plat::Ref<KXArduinoConcreteDevice> self(this);
    if (!KXArduinoLaunchThread(
            this, [] { return KXArduinoIOKitWait(); }, [self](bool failed) { self->openSerialPortOrCancel(failed); }))
        openSerialPortOrCancel(true);
}

void KXArduinoConcreteDevice::openSerialPortOrCancel(bool cancel)
{
    // The port went away during the wait.
    if (!serialBSDClient_) return;
    if (!cancel) {
        openSerialPort();
        return;
    }
    serialBSDClient_ = 0;
    connectionStatus_ = KXArduinoStatusNoDevice;
    // Only a new arrival starts again: matching the present port at once would wait again, and
    // a wait that cannot start would come straight back here.
    beginObserveClientStateChanges(false);
}

void KXArduinoConcreteDevice::openSerialPort()
{
    if (serialFileDescriptor_ >= 0 || connectionStatus_ == KXArduinoStatusConnected) {
        cancelReopenTimer();
        return;
    }
    plat::SerialOpenResult opened = plat::SerialLine::open(serialPortName_, baudRate_);
    serialFileDescriptor_ = opened.descriptor;
    if (opened.descriptor < 0 && opened.busy) {
        if (!reopenTimer_)
            reopenTimer_ = scheduleTimer(kReopenInterval, kReopenInterval, [this](plat::Timer*) {
                plat::Ref<KXArduinoConcreteDevice> keep(this);
                openSerialPort();
            });
    } else {
        cancelReopenTimer();
    }
    if (serialFileDescriptor_ >= 0) {
        const int descriptor = serialFileDescriptor_;
        plat::Ref<KXArduinoConcreteDevice> self(this);
        if (!KXArduinoLaunchThread(
                this, [descriptor] { return KXArduinoPreventGarbage(descriptor); },
                [self](bool failed) { self->initPortHandleOrCancel(failed); })) {
            connectionStatus_ = KXArduinoStatusNoDevice;
            notifyConnectionStatusDidChange();
        }
        return;
    }
    // While a busy port is retried the status stays as it was, and nothing is posted.
    if (!reopenTimer_) {
        connectionStatus_ = KXArduinoStatusNoDevice;
        notifyConnectionStatusDidChange();
    }
}

void KXArduinoConcreteDevice::initPortHandleOrCancel(bool cancel)
{
    // The state moved on while the line was cleared.
    if (connectionStatus_ != KXArduinoStatusSearching || serialFileDescriptor_ < 0 || portHandle_) return;
    if (!cancel) {
        initPortHandle();
        return;
    }
    connectionStatus_ = KXArduinoStatusNoDevice;
    notifyConnectionStatusDidChange();
}

void KXArduinoConcreteDevice::initPortHandle()
{
    if (connectionStatus_ != KXArduinoStatusSearching || serialFileDescriptor_ < 0 || portHandle_ || finishTimer_)
        return;
    portHandle_ = plat::DescriptorWatch::make(serialFileDescriptor_, [this](bool hungUp) { newDataAvailable(hungUp); });
    static const uint8_t versionQuery = 0xF9;
    if (!portHandle_ || writeBytes(&versionQuery, 1) != 1) {
        connectionStatus_ = KXArduinoStatusNoDevice;
        closePort();
        notifyConnectionStatusDidChange();
        return;
    }
    portHandle_->waitForData();
    // The first firing ends the handshake.
    finishTimer_ = scheduleTimer(kConnectDeadline, 1, [this](plat::Timer*) {
        plat::Ref<KXArduinoConcreteDevice> keep(this);
        finishConnect();
    });
}

void KXArduinoConcreteDevice::newDataAvailable(bool hungUp)
{
    plat::Ref<KXArduinoConcreteDevice> keep(this);
    if (serialFileDescriptor_ < 0) return;
    // A line that hangs up is a port that went away.
    if (hungUp) {
        becomeDisconnected();
        return;
    }
    uint8_t buffer[4096];
    const ssize_t got = ::read(serialFileDescriptor_, buffer, sizeof buffer);
    if (got < 0 && errno != EAGAIN && errno != EINTR) {
        becomeDisconnected();
        return;
    }
    if (got <= 0) {
        if (portHandle_) portHandle_->waitForData();
        return;
    }
    const int before = connectionStatus_;
    for (ssize_t i = 0; i < got; ++i) {
        if (processData(buffer[i])) continue;
        if (connectionStatus_ == KXArduinoStatusConnected)
            reconnectDevice();
        else
            finishConnect();
        return;
    }
    if (before == KXArduinoStatusSearching && connectionStatus_ != KXArduinoStatusSearching)
        finishConnect();
    else if (portHandle_)
        portHandle_->waitForData();
}

void KXArduinoConcreteDevice::finishConnect()
{
    if (serialFileDescriptor_ < 0 || !portHandle_) return;
    cancelFinishTimer();
    if (connectionStatus_ == KXArduinoStatusConnected) {
        sendSamplingInterval(200);
        // The write may have failed and reconnected.
        if (connectionStatus_ != KXArduinoStatusConnected) return;
        if (portHandle_) portHandle_->waitForData();
        notifyConnectionStatusDidChange();
        return;
    }
    if (didFoundDevice_)
        connectionStatus_ = KXArduinoStatusUnsupportedFirmware;
    else if (connectionStatus_ == KXArduinoStatusSearching)
        connectionStatus_ = KXArduinoStatusNoResponse;
    closePort();
    notifyConnectionStatusDidChange();
}

void KXArduinoConcreteDevice::reconnectDevice()
{
    if (detached_) {
        // A recording port: the connection starts over without a line.
        resetParser();
        connectionStatus_ = KXArduinoStatusSearching;
        return;
    }
    plat::Ref<KXArduinoConcreteDevice> keep(this);
    cancelFinishTimer();
    cancelReopenTimer();
    closePort();
    const int before = connectionStatus_;
    connectionStatus_ = KXArduinoStatusSearching;
    resetParser();
    openSerialPort();
    if (connectionStatus_ != before && connectionStatus_ != KXArduinoStatusNoDevice) notifyConnectionStatusDidChange();
}

void KXArduinoConcreteDevice::becomeDisconnected()
{
    plat::Ref<KXArduinoConcreteDevice> keep(this);
    cancelFinishTimer();
    cancelReopenTimer();
    closePort();
    serialBSDClient_ = 0;
    resetParser();
    const int before = connectionStatus_;
    connectionStatus_ = KXArduinoStatusNoDevice;
    beginObserveClientStateChanges();
    if (connectionStatus_ != before) notifyConnectionStatusDidChange();
}

void KXArduinoConcreteDevice::resetParser()
{
    messageLength_ = 0;
    waitForData_ = 0;
    executeMultiByteCommand_ = 0;
    firstAnalogPin_ = 0;
    analogMappingInvalid_ = false;
    didFoundDevice_ = false;
    // A board that was reset reports nothing until asked again, so the next handshake switches
    // every wanted port on afresh.
    digitalPinReporting_ = 0;
    reportsThisConnection_ = 0;
}

void KXArduinoConcreteDevice::closePort()
{
    if (portHandle_) {
        portHandle_->invalidate();
        portHandle_ = nullptr;
    }
    if (serialFileDescriptor_ >= 0) plat::SerialLine::close(serialFileDescriptor_);
    serialFileDescriptor_ = -1;
}

void KXArduinoConcreteDevice::cancelFinishTimer()
{
    if (finishTimer_) finishTimer_->invalidate();
    finishTimer_ = nullptr;
}

void KXArduinoConcreteDevice::cancelReopenTimer()
{
    if (reopenTimer_) reopenTimer_->invalidate();
    reopenTimer_ = nullptr;
}

void KXArduinoConcreteDevice::notifyConnectionStatusDidChange()
{
    plat::NotificationCenter::defaultCenter().postNotificationName(
        KXArduinoDeviceConnectionStatusDidChangeNotification, this);
}
