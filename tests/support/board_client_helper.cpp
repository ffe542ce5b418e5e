// A second client process of Pinhost for the board service tests: it holds the default device
// (launching nothing: the test's server is running) and lets the test drive it over the bus.
//
//   board_client_helper NAME     owns "org.quorvane.test.NAME" once its device is connected
//
// Control object: path "/org/quorvane/test/Client", interface "org.quorvane.test.Client":
//   set(b digital, i mode, q value, y pin)   sets a pin through the device (an error reply when refused)
//   heard() -> s                             each pin-state notice so far: "d13=1/1@time ..." entries
//   status() -> i                            the device's connection status
//   pins() -> s                              every known pin: "d13=1/1 a0=2/600 ..."
//   release()                                lets go of the device and ends
#include "deckcore/library/KXDistantArduinoDevice.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Timer.h"
#include "platform/ipc/ObjectChannel.h"

#include <string>

namespace {
// Keeps one device alive in a run loop and turns what happens to it into text that a test can
// fetch. Pin notices are appended to a string in main, and calls arriving over the bus read that
// string, query the device or set a pin. Both handlers capture main's locals by reference, so they
// are taken down before main returns. The control object is exported before the bus name is
// claimed, so a test that waits for the name finds the object already there.
const char* kControl = R"xml(<node>
  <interface name="org.quorvane.test.Client">
    <method name="set">
      <arg type="b" direction="in"/><arg type="i" direction="in"/><arg type="q" direction="in"/>
      <arg type="y" direction="in"/>
    </method>
    <method name="heard"><arg type="s" direction="out"/></method>
    <method name="status"><arg type="i" direction="out"/></method>
    <method name="pins"><arg type="s" direction="out"/></method>
    <method name="release"/>
  </interface>
</node>)xml";
}

int main(int argc, char** argv)
{
    // The exit status tells how far the start came: 2 without a name, 3 without a session channel,
    // 4 when the cast gives no device.
    if (argc < 2) return 2;
    plat::ObjectChannel* channel = plat::ObjectChannel::sessionChannel();
    if (!channel) return 3;
    plat::Ref<KXDistantArduinoDevice> device
        = plat::objectCast<KXDistantArduinoDevice>(KXArduinoDevice::defaultDevice());
    if (!device) return 4;
    std::string heard;
    // The address of heard doubles as the observer's identity, and the same address is passed to
    // removeObserver at the end.
    plat::NotificationCenter::defaultCenter().addObserver(
        &heard,
        [&](const plat::Notification& notification) {
            for (bool digital : { true, false }) {
                const plat::Value list = notification.userInfo()[digital ? "digitalPins" : "analogPins"];
                if (!list.isArray()) continue;
                for (const plat::Value& pin : list.asArray()) {
                    int mode = 0;
                    uint16_t value = 0;
                    // Only the pin numbers are taken from the notice. Mode and value are read from
                    // the device below, so an entry shows the state at the time the notice is
                    // handled.
                    const uint8_t p = uint8_t(pin.asInt());
                    if (digital)
                        device->getModeValueForDigitalPin(&mode, &value, p);
                    else
                        device->getModeValueForAnalogPin(&mode, &value, p);
                    const uint64_t time = digital ? device->digitalPinStateTime(p) : device->analogPinStateTime(p);
                    heard += std::string(digital ? "d" : "a") + std::to_string(p) + "=" + std::to_string(mode) + "/"
                        + std::to_string(value) + "@" + std::to_string(time) + " ";
                }
            }
        },
        KXArduinoDevicePinStateDidChangeNotification, device.get());
    bool done = false;
    // The handler tests for four member names and takes any other call as "set", so a method added
    // to kControl needs its own branch before that point.
    channel->exportObject("/org/quorvane/test/Client", kControl,
        [&](const std::string&, const std::string& member, const plat::ChannelArguments& a) -> plat::ChannelArguments {
            if (member == "heard") return { heard };
            if (member == "status") return { int32_t(device ? device->connectionStatus() : -1) };
            if (member == "pins") {
                std::string known;
                for (bool digital : { true, false })
                    for (uint8_t pin : digital ? KXArduinoDevice::allDigitalPins() : KXArduinoDevice::allAnalogPins()) {
                        int mode = 0;
                        uint16_t value = 0;
                        // A pin whose getter returns false is left out of the answer.
                        if (digital ? device->getModeValueForDigitalPin(&mode, &value, pin)
                                    : device->getModeValueForAnalogPin(&mode, &value, pin))
                            known += std::string(digital ? "d" : "a") + std::to_string(pin) + "=" + std::to_string(mode)
                                + "/" + std::to_string(value) + " ";
                    }
                return { known };
            }
            // The flag is set before the loop is stopped, so that the while condition in main ends
            // the program once runInMode returns.
            if (member == "release") {
                done = true;
                plat::RunLoop::main()->stop();
                return {};
            }
            // The types asked of std::get must match the signature b, i, q, y in kControl, since
            // std::get throws on any other type.
            if (std::get<bool>(a[0]))
                device->setModeValueForDigitalPin(
                    std::get<int32_t>(a[1]), std::get<uint16_t>(a[2]), std::get<uint8_t>(a[3]));
            else
                device->setModeValueForAnalogPin(
                    std::get<int32_t>(a[1]), std::get<uint16_t>(a[2]), std::get<uint8_t>(a[3]));
            return {};
        });
    plat::Ref<plat::Timer> keepAlive = plat::Timer::make(plat::RunLoop::distantFuture(), 1e9, [](plat::Timer*) {});
    plat::RunLoop::main()->addTimer(keepAlive.get(), plat::DefaultRunLoopMode);
    bool named = false;
    while (!done) {
        // Until the name is owned, each pass waits at most 0.05 seconds, so the connection is
        // polled and a failed claim is tried again. After that the wait is practically endless.
        if (!named && device->isConnectedToPinhost()) {
            named = channel->ownNameAlone(std::string("org.quorvane.test.") + argv[1]);
        }
        plat::RunLoop::main()->runInMode(plat::DefaultRunLoopMode, named ? 1e9 : 0.05, true);
    }
    // The observer and the exported object go first because their handlers use the device, which
    // is let go next. The flush follows, so that messages still queued leave before the process
    // ends.
    plat::NotificationCenter::defaultCenter().removeObserver(&heard);
    channel->unexportObject("/org/quorvane/test/Client");
    device = nullptr;
    channel->flush();
    keepAlive->invalidate();
    return 0;
}
