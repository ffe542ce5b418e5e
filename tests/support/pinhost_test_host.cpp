// Pinhost's service over a board that the test drives: the default device is a caching device
// that records what the service sends it, and a control object on the bus lets the test play the
// board (pins it reports, its connection status) and read the record.
//
//   pinhost_test_host            serves like Pinhost
//
// Control object: path "/org/quorvane/test/Board", interface "org.quorvane.test.Board":
//   report(b digital, i mode, q value, y pin)   the board reports a pin (posted as a change)
//   setStatus(i status)                         the board's connection status changes
//   record() -> s                               what the service sent, "d13m1 d13v1 a2m2 ..." in order
#include "deckcore/util/board/KXArduinoCacheDevice.h"
#include "pinhost/service/PinhostMain.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ipc/ObjectChannel.h"
#include "platform/runtime/Format.h"

#include <string>

namespace {

class RecordingBoard : public KXArduinoCacheDevice {
public:
    int connectionStatus() const override { return status; }
    void sendModeForDigitalPin(int mode, uint8_t pin) override
    {
        record += "d" + std::to_string(pin) + "m" + std::to_string(mode) + " ";
        KXArduinoCacheDevice::sendModeForDigitalPin(mode, pin);
    }
    void sendValueForDigitalPin(uint16_t value, uint8_t pin) override
    {
        record += "d" + std::to_string(pin) + "v" + std::to_string(value) + " ";
        KXArduinoCacheDevice::sendValueForDigitalPin(value, pin);
    }
    void sendModeForAnalogPin(int mode, uint8_t pin) override
    {
        record += "a" + std::to_string(pin) + "m" + std::to_string(mode) + " ";
        KXArduinoCacheDevice::sendModeForAnalogPin(mode, pin);
    }
    void sendValueForAnalogPin(uint16_t value, uint8_t pin) override
    {
        record += "a" + std::to_string(pin) + "v" + std::to_string(value) + " ";
        KXArduinoCacheDevice::sendValueForAnalogPin(value, pin);
    }

    // What the board itself reports: the pin's mode and value as they are, and one notice.
    void report(bool digital, int mode, uint16_t value, uint8_t pin)
    {
        if (digital ? !KXArduinoDigitalPinIsConfigurable(pin) : !KXArduinoAnalogPinIsConfigurable(pin)) return;
        if (digital) {
            digitalPinModes_[pin - 2] = int8_t(mode);
            digitalPinValues_[pin - 2] = value;
            postPinStateDidChange(KXArduinoPinSet(1) << pin, 0);
        } else {
            analogPinModes_[pin] = int8_t(mode);
            analogPinValues_[pin] = value;
            postPinStateDidChange(0, KXArduinoPinSet(1) << pin);
        }
    }

    int status = KXArduinoStatusConnected;
    std::string record;
};

const char* kControl = R"xml(<node>
  <interface name="org.quorvane.test.Board">
    <method name="report">
      <arg type="b" direction="in"/><arg type="i" direction="in"/><arg type="q" direction="in"/>
      <arg type="y" direction="in"/>
    </method>
    <method name="setStatus"><arg type="i" direction="in"/></method>
    <method name="record"><arg type="s" direction="out"/></method>
  </interface>
</node>)xml";

} // namespace

int main(int argc, char** argv)
{
    plat::Ref<RecordingBoard> board = plat::make<RecordingBoard>();
    KXArduinoDeviceFactories factories;
    factories.defaultDevice = [board]() -> plat::Ref<KXArduinoDevice> { return board; };
    factories.deviceWithSerialPortName = [board](const std::string& name) -> plat::Ref<KXArduinoDevice> {
        return name == "/dev/ttyACM0" ? board : nullptr;
    };
    KXArduinoDevice::setFactories(factories);
    if (plat::ObjectChannel* channel = plat::ObjectChannel::sessionChannel()) {
        RecordingBoard* raw = board.get();
        channel->exportObject("/org/quorvane/test/Board", kControl,
            [raw](const std::string&, const std::string& member,
                const plat::ChannelArguments& a) -> plat::ChannelArguments {
                if (member == "record") return { raw->record };
                if (member == "setStatus") {
                    raw->status = std::get<int32_t>(a[0]);
                    plat::NotificationCenter::defaultCenter().postNotificationName(
                        KXArduinoDeviceConnectionStatusDidChangeNotification, raw);
                    return {};
                }
                raw->report(
                    std::get<bool>(a[0]), std::get<int32_t>(a[1]), std::get<uint16_t>(a[2]), std::get<uint8_t>(a[3]));
                return {};
            });
    }
    const int status = PinhostMain(argc, argv);
    KXArduinoDevice::setFactories({});
    return status;
}
