// Calls to Pinhost's objects: bytes as the body of each call, in the D-Bus serialization of the
// member's declared argument types (what reaches a handler once the bus library has checked the
// types), from a client that holds the default device's proxy or from a stranger. Every body is
// answered or refused with the exception a client receives, and the board's pins stay in range.
//
// The first byte picks the caller, the second the member; the rest is the body.
#include "deckcore/util/board/KXArduinoCacheDevice.h"
#include "deckcore/util/board/wire/KXPinhostWire.h"
#include "fuzz/FuzzSupport.h"
#include "pinhost/service/Pinhost.h"
#include "platform/ipc/ObjectChannel.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/runtime/Exception.h"

#include <cstdlib>

namespace {

struct Member {
    bool root;
    const char* name;
    const char* signature;
};

const Member kMembers[] = {
    { true, "retainDefaultDeviceWithObserver", "((so))" },
    { true, "retainDeviceWithSerialPortNameObserver", "(s(so))" },
    { false, "connectionStatus", "()" },
    { false, "digitalPinState", "()" },
    { false, "analogPinState", "()" },
    { false, "getModeValueForDigitalPin", "(iqy)" },
    { false, "setModeValueForDigitalPinWithChangeTime", "(iqyt)" },
    { false, "getModeValueForAnalogPin", "(iqy)" },
    { false, "setModeValueForAnalogPinWithChangeTime", "(iqyt)" },
    { false, "releaseWithObserver", "((so))" },
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) return 0;
    plat::AutoreleasePool pool;
    plat::Ref<KXArduinoCacheDevice> board = plat::make<KXArduinoCacheDevice>();
    KXArduinoDeviceFactories factories;
    factories.defaultDevice = [board]() -> plat::Ref<KXArduinoDevice> { return board; };
    KXArduinoDevice::setFactories(factories);

    const std::string client = ":1.1";
    const std::string sender = data[0] % 2 ? client : std::string(":1.2");
    const Member& member = kMembers[data[1] % std::size(kMembers)];
    std::optional<plat::ChannelArguments> arguments
        = plat::decodeChannelArguments(std::span<const uint8_t>(data + 2, size - 2), member.signature);
    if (!arguments) std::abort(); // every body decodes for the declared types

    {
        plat::Ref<Pinhost> root = plat::make<Pinhost>(nullptr, [] {});
        plat::ChannelArguments held = root->handleCall(
            client, "retainDefaultDeviceWithObserver", { plat::ChannelObjectReference { client, "/observer/1" } });
        KXArduinoDeviceProxy* proxy = root->proxyForPath(std::get<plat::ChannelObjectReference>(held.at(1)).objectPath);
        if (!proxy) std::abort();
        plat::Ref<KXArduinoDeviceProxy> keep(proxy);
        try {
            if (member.root)
                root->handleCall(sender, member.name, *arguments);
            else
                proxy->handleCall(sender, member.name, *arguments);
        } catch (const plat::Exception&) {
            // Refused: the client receives it as an error reply.
        }
        // Whatever was asked, the board's pins hold modes and values the model allows.
        for (uint8_t pin : KXArduinoDevice::allDigitalPins()) {
            int mode = 0;
            uint16_t value = 0;
            if (board->getModeValueForDigitalPin(&mode, &value, pin)
                && !KXArduinoDigitalPinIsConfigurableWithModeAndValue(pin, mode, value))
                std::abort();
        }
        for (uint8_t pin : KXArduinoDevice::allAnalogPins()) {
            int mode = 0;
            uint16_t value = 0;
            if (board->getModeValueForAnalogPin(&mode, &value, pin)
                && !KXArduinoAnalogPinIsConfigurableWithModeAndValue(pin, mode, value))
                std::abort();
        }
        // The connections go, and with them every proxy: the root goes with an empty map.
        const std::string path = std::get<plat::ChannelObjectReference>(held.at(1)).objectPath;
        for (const std::string& connection : { client, std::string(":1.2") })
            if (KXArduinoDeviceProxy* p = root->proxyForPath(path)) p->observerConnectionDidDie(connection);
    }
    KXArduinoDevice::setFactories({});
    return 0;
}
