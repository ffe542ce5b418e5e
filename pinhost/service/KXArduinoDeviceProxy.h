// The device proxy: one per board device, shared by every client of that device. It keeps the
// clients' observers, relays the device's pin and status changes to them as one-way messages, and
// keeps the change time of every pin so that a setting older than the pin's last one is dropped.
#pragma once

#include "deckcore/util/board/KXArduinoDevice.h"
#include "deckcore/util/board/KXDistantArduinoInterfaces.h"
#include "platform/ipc/ObjectChannel.h"

#include <array>
#include <set>
#include <string>
#include <vector>

class Pinhost;

// A client's observer as the server holds it: the owner's unique bus name and the object's path.
// The service makes one per reference, so an observer registered twice is held once.
class KXDistantObserver : public plat::Object, public KXDistantArduinoDeviceObserver {
    QUOR_OBJECT(KXDistantObserver, plat::Object)
public:
    KXDistantObserver(plat::ObjectChannel* channel, plat::ChannelObjectReference reference);

    const plat::ChannelObjectReference& reference() const { return reference_; }
    // The unique name of the client connection that exported the observer.
    const std::string& connectionName() const { return reference_.busName; }

    void digitalPinStateDidChange(const std::optional<KXArduinoPinStates>& states) override;
    void analogPinStateDidChange(const std::optional<KXArduinoPinStates>& states) override;
    void deviceDidChangeConnectionStatus(int status) override;

protected:
    ~KXDistantObserver() override = default;

private:
    plat::Ref<plat::ObjectChannel> channel_;
    plat::ChannelObjectReference reference_;
};

class KXArduinoDeviceProxy : public plat::Object, public KXDistantArduinoDeviceInterface {
    QUOR_OBJECT(KXArduinoDeviceProxy, plat::Object)
public:
    // The only way to make one: null unless the observer's connection is valid.
    static plat::Ref<KXArduinoDeviceProxy> makeWithDeviceObserver(
        Pinhost* service, KXArduinoDevice* device, KXDistantObserver* observer, std::string objectPath);

    // False unless the observer's connection is valid.
    bool addObserver(KXDistantObserver* observer);
    bool hasObserverOnConnection(const std::string& connectionName) const;
    size_t observerCount() const { return observers_.size(); }
    KXArduinoDevice* device() const { return device_.get(); }
    const std::string& objectPath() const { return objectPath_; }

    int connectionStatus() override;
    std::optional<KXArduinoPinStates> digitalPinState() override;
    std::optional<KXArduinoPinStates> analogPinState() override;
    bool getModeValueForDigitalPin(int* mode, uint16_t* value, uint8_t pin) override;
    void setModeValueForDigitalPinWithChangeTime(int mode, uint16_t value, uint8_t pin, uint64_t time) override;
    bool getModeValueForAnalogPin(int* mode, uint16_t* value, uint8_t pin) override;
    void setModeValueForAnalogPinWithChangeTime(int mode, uint16_t value, uint8_t pin, uint64_t time) override;
    void releaseWithObserver(plat::Object* observer) override;

    // The death of a client's connection: its observers go.
    void observerConnectionDidDie(const std::string& connectionName);

    // Answers a call that arrived on the bus; calls from a connection that holds no observer of
    // this proxy are answered as by a device without a board.
    plat::ChannelArguments handleCall(
        const std::string& sender, const std::string& member, const plat::ChannelArguments& arguments);

protected:
    ~KXArduinoDeviceProxy() override;

private:
    KXArduinoDeviceProxy(Pinhost* service, std::string objectPath);
    std::optional<KXArduinoPinStates> pinStates(bool digital, const std::vector<uint8_t>& pins);
    void devicePinStateDidChange(const plat::Value& userInfo);
    void deviceDidChangeConnectionStatus();
    void distantRelease();
    std::vector<plat::Ref<KXDistantObserver>> liveObservers() const;

    Pinhost* service_;
    std::string objectPath_;
    plat::Ref<KXArduinoDevice> device_;
    std::vector<plat::Ref<KXDistantObserver>> observers_;
    std::array<uint64_t, KXArduinoDigitalPinCount> digitalPinStateTimes_ {};
    std::array<uint64_t, KXArduinoAnalogPinCount> analogPinStateTimes_ {};
};
