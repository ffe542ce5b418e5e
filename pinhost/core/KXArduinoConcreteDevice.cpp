/*
 * Creates the devices, keeps at most one registered per port name and passes their bytes to the
 * line. Both lookups return the live device if there is one; otherwise they build one for a USB
 * serial port, register it and then call initialize(), which watches the port and opens it if
 * present. The registry holds plain pointers, so the destructor has to remove its entry. Detached
 * devices stay out of the registry and have no line, so their writes reach only the observer.
 */
#include "pinhost/core/KXArduinoConcreteDevice.h"

#include "pinhost/core/KXArduinoMetaDevice.h"
#include "platform/foundation/Timer.h"
#include "platform/runtime/Format.h"
#include "platform/serial/SerialLine.h"
#include "platform/serial/SerialPorts.h"

#include <map>
#include <unistd.h>

QUOR_DEFINE_CLASS(KXArduinoConcreteDevice, "KXArduinoConcreteDevice")

namespace {
// Live devices by port name; the map holds no reference (a device takes itself out when it goes).
std::map<std::string, KXArduinoConcreteDevice*>& registry()
{
    // Never freed, so a device destroyed late in process exit still finds a valid map.
    static auto* devices = new std::map<std::string, KXArduinoConcreteDevice*>();
    return *devices;
}

constexpr uint32_t kDefaultBaudRate = 57600;
}

plat::Ref<KXArduinoConcreteDevice> KXArduinoConcreteDevice::deviceWithSerialPortName(const std::string& portName)
{
    auto found = registry().find(portName);
    if (found != registry().end()) return plat::Ref<KXArduinoConcreteDevice>(found->second);
    // Only USB modem and USB serial ports are served.
    if (!plat::SerialPorts::isUSBSerialPort(portName)) return nullptr;
    // An absent port still gets a device: service 0 makes it wait for the port to arrive.
    const uint32_t service = plat::SerialPorts::isPresent(portName) ? plat::SerialPorts::serviceForPath(portName) : 0;
    plat::Ref<KXArduinoConcreteDevice> device
        = plat::adopt(new KXArduinoConcreteDevice(service, portName, kDefaultBaudRate));
    // Registered before initialize(), so a lookup made during it finds this device. If it fails,
    // releasing the reference runs the destructor, which removes the entry.
    registry()[portName] = device.get();
    if (!device->initialize()) return nullptr;
    return device;
}

// Never creates a device and hands out a plain pointer; a caller that keeps it must take a
// reference.
KXArduinoConcreteDevice* KXArduinoConcreteDevice::liveDeviceForPortName(const std::string& portName)
{
    auto found = registry().find(portName);
    return found == registry().end() ? nullptr : found->second;
}

plat::Ref<KXArduinoConcreteDevice> KXArduinoConcreteDevice::deviceWithSerialPort(uint32_t service)
{
    if (service == 0) {
        plat::log("Device serviceClient can't be 0");
        return nullptr;
    }
    // The registry is keyed by path, so the service is translated first and both lookups share one
    // device.
    std::optional<std::string> name = plat::SerialPorts::pathForService(service);
    if (!name) return nullptr;
    auto found = registry().find(*name);
    if (found != registry().end()) return plat::Ref<KXArduinoConcreteDevice>(found->second);
    if (!plat::SerialPorts::isUSBSerialPort(*name)) return nullptr;
    plat::Ref<KXArduinoConcreteDevice> device
        = plat::adopt(new KXArduinoConcreteDevice(service, *name, kDefaultBaudRate));
    registry()[*name] = device.get();
    if (!device->initialize()) return nullptr;
    return device;
}

KXArduinoConcreteDevice::KXArduinoConcreteDevice(uint32_t service, std::string name, uint32_t baudRate)
    : baudRate_(baudRate ? baudRate : kDefaultBaudRate)
    , serialBSDClient_(service)
    , serialPortName_(std::move(name))
{
}

KXArduinoConcreteDevice::KXArduinoConcreteDevice(DetachedTag)
    : detached_(true)
{
}

plat::Ref<KXArduinoConcreteDevice> KXArduinoConcreteDevice::makeDetached(int status)
{
    plat::Ref<KXArduinoConcreteDevice> device = plat::adopt(new KXArduinoConcreteDevice(DetachedTag {}));
    device->connectionStatus_ = status;
    return device;
}

KXArduinoConcreteDevice::~KXArduinoConcreteDevice()
{
    // Timer, descriptor and monitor callbacks hold a plain this, so all are stopped before the
    // members go.
    cancelFinishTimer();
    cancelReopenTimer();
    closePort();
    monitor_ = nullptr;
    if (!detached_) {
        auto found = registry().find(serialPortName_);
        if (found != registry().end() && found->second == this) registry().erase(found);
    }
}

ssize_t KXArduinoConcreteDevice::writeBytes(const uint8_t* bytes, size_t length)
{
    // The observer sees the bytes even if the write then fails.
    if (writeObserver_) writeObserver_(bytes, length);
    // Claims full success, so writeMessage() does not try to reconnect a device without a line.
    if (detached_) return ssize_t(length);
    if (serialFileDescriptor_ < 0) return -1;
    return ::write(serialFileDescriptor_, bytes, length);
}

void KXArduinoInstallPinhostDeviceFactories()
{
    KXArduinoDeviceFactories factories;
    factories.defaultDevice = []() -> plat::Ref<KXArduinoDevice> { return KXArduinoMetaDevice::defaultDevice(); };
    factories.deviceWithSerialPortName = [](const std::string& name) -> plat::Ref<KXArduinoDevice> {
        return KXArduinoConcreteDevice::deviceWithSerialPortName(name);
    };
    factories.deviceWithSerialPort = [](uint32_t service) -> plat::Ref<KXArduinoDevice> {
        return KXArduinoConcreteDevice::deviceWithSerialPort(service);
    };
    KXArduinoDevice::setFactories(std::move(factories));
}
