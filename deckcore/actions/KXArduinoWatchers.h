// Serial boards for the watcher actions: the set of objects a card watches on the board's pins
// (KXArduinoWatchers) and the board itself (KXArduinoDevice). The run context runs the actions of
// the watched objects whose pin ranges are met, at once when a set is given while the board is
// connected, and again for every change of pins the board reports.
//
// Double until the board client comes: there is no default device (the board server is not
// reached), so watcher sets are kept and nothing runs. The client installs its device with
// `setDefaultDevice`.
#pragma once

#include "platform/runtime/Class.h"

#include <cstdint>
#include <vector>

inline constexpr const char* KXArduinoDevicePinStateDidChangeNotification
    = "KXArduinoDevicePinStateDidChangeNotification";
// User-info keys of the notification: arrays of the pin numbers that changed.
inline constexpr const char* KXArduinoDeviceNotificationInfoDigitalPins = "digitalPins";
inline constexpr const char* KXArduinoDeviceNotificationInfoAnalogPins = "analogPins";

// A card's watcher set.
class KXArduinoWatchers : public plat::Object {
    QUOR_OBJECT(KXArduinoWatchers, plat::Object)
public:
    // The watched objects whose digital and analog ranges are all met now.
    virtual std::vector<plat::Ref<plat::Object>> triggeringWatchers() { return {}; }
    // The watched objects that watch the pin and whose ranges are met.
    virtual std::vector<plat::Ref<plat::Object>> triggeringWatchersForDigitalPin(uint8_t) { return {}; }
    virtual std::vector<plat::Ref<plat::Object>> triggeringWatchersForAnalogPin(uint8_t) { return {}; }

    KXArduinoWatchers() = default;

protected:
    ~KXArduinoWatchers() override = default;
};

class KXArduinoDevice : public plat::Object {
    QUOR_OBJECT(KXArduinoDevice, plat::Object)
public:
    enum : int { ConnectedStatus = 6 };

    // The board server's default device; null while none is installed.
    static KXArduinoDevice* defaultDevice();
    static void setDefaultDevice(KXArduinoDevice* device);

    virtual int connectionStatus() const { return status_; }
    void setConnectionStatus(int status) { status_ = status; }

    KXArduinoDevice() = default;

protected:
    ~KXArduinoDevice() override = default;

private:
    int status_ = 0;
};
