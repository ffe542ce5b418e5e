// The default board: whichever board is plugged in. It watches every USB serial port, lets a
// serial-port device probe each new one, adopts the first board that completes the handshake and
// passes pin calls and pin changes through to it. Until then it keeps the clients' settings in a
// plain cache device, which the adopted board takes over; while no board is connected it reports
// the most advanced failure among the probed ports.
#pragma once

#include "deckcore/util/board/KXArduinoCacheDevice.h"

#include <deque>
#include <vector>

namespace plat {
class SerialPortMonitor;
}
class KXArduinoConcreteDevice;

class KXArduinoMetaDevice : public KXArduinoDevice {
    QUOR_OBJECT(KXArduinoMetaDevice, KXArduinoDevice)
public:
    // The one instance, made when none lives (the caller holds it); null when monitoring cannot
    // be set up.
    static plat::Ref<KXArduinoMetaDevice> defaultDevice();

    int connectionStatus() const override;
    bool getModeValueForDigitalPin(int* mode, uint16_t* value, uint8_t pin) const override;
    void setModeValueForDigitalPin(int mode, uint16_t value, uint8_t pin) override;
    bool getModeValueForAnalogPin(int* mode, uint16_t* value, uint8_t pin) const override;
    void setModeValueForAnalogPin(int mode, uint16_t value, uint8_t pin) override;

    // The current device (for tests): the adopted board, the placeholder cache, or none.
    KXArduinoDevice* currentDevice() const { return device_.get(); }

protected:
    KXArduinoMetaDevice() = default;
    ~KXArduinoMetaDevice() override;

private:
    KXArduinoCacheDevice* device();
    bool monitorNewConnections();
    void stopMonitoring();
    void portArrived(uint32_t service);
    void createDevicesListPostDisconnectIfNeeded(bool quiet);
    void adopt(KXArduinoConcreteDevice* device);
    void cleanupTemporaryDevices();
    void watchStatus(KXArduinoDevice* device);
    void unwatchStatus(KXArduinoDevice* device);
    void watchPins(KXArduinoDevice* device);
    void unwatchPins(KXArduinoDevice* device);
    void arduinoDeviceDidChangeStatus(KXArduinoConcreteDevice* device);
    void arduinoDevicePinsStateDidChange(const plat::Value& userInfo);
    void postStatusIfChanged();
    bool isTemporary(KXArduinoConcreteDevice* device) const;

    plat::Ref<KXArduinoCacheDevice> device_;
    std::vector<plat::Ref<KXArduinoConcreteDevice>> potentialDevices_;
    plat::Ref<plat::SerialPortMonitor> notificationPort_;
    // Ports that arrived and are not scanned yet, oldest first.
    std::deque<uint32_t> matchedServices_;
    plat::Ref<KXArduinoConcreteDevice> bestConnectionStatusDevice_;
    std::vector<plat::Ref<KXArduinoConcreteDevice>> unsupportedDevices_;
    int cachedConnectionStatus_ = KXArduinoStatusNoDevice;
};
