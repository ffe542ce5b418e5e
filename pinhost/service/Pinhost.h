// Pinhost's root object: it hands out the proxy of a board device to each client that asks, with
// the client's observer registered on it, keeps the device-to-proxy map and the clients'
// connections, and stops the run loop when the last proxy goes.
#pragma once

#include "deckcore/util/board/KXDistantArduinoInterfaces.h"
#include "pinhost/service/KXArduinoDeviceProxy.h"
#include "platform/ipc/ObjectChannel.h"

#include <functional>
#include <map>
#include <string>

class Pinhost : public plat::Object, public PinhostInterface {
    QUOR_OBJECT(Pinhost, plat::Object)
public:
    // `stop` ends the program's run; called when the map empties. Without a channel nothing is
    // offered on the bus and no connection is watched (the handlers can still be driven).
    Pinhost(plat::ObjectChannel* channel, std::function<void()> stop);

    // Exports the root object on the channel.
    bool publish(plat::Error* error = nullptr);

    plat::Ref<plat::Object> retainDefaultDeviceWithObserver(plat::Object* observer) override;
    plat::Ref<plat::Object> retainDeviceWithSerialPortNameObserver(
        const std::string& portName, plat::Object* observer) override;
    plat::Ref<KXArduinoDeviceProxy> Pinhost_retainDeviceWithObserver(KXArduinoDevice* device, plat::Object* observer);

    // The observer proxy of a reference (one per reference), made when `make` and missing.
    plat::Ref<KXDistantObserver> observerForReference(const plat::ChannelObjectReference& reference, bool make = true);
    // Whether a client connection is still there: seen, and not vanished since.
    bool isConnectionValid(const std::string& connectionName) const;
    // Starts watching a client connection's death (once per connection).
    void watchConnection(const std::string& connectionName);

    plat::ObjectChannel* channel() const { return channel_.get(); }
    size_t proxyCount() const { return map_.size(); }
    KXArduinoDeviceProxy* proxyForPath(const std::string& objectPath) const;

    // Called by a proxy that has no observer left: it leaves the map; the last one ends the run.
    void proxyDidRelease(KXArduinoDeviceProxy* proxy);

    plat::ChannelArguments handleCall(
        const std::string& sender, const std::string& member, const plat::ChannelArguments& arguments);

protected:
    ~Pinhost() override;

private:
    void connectionDidDie(const std::string& connectionName);

    plat::Ref<plat::ObjectChannel> channel_;
    std::function<void()> stop_;
    std::map<KXArduinoDevice*, plat::Ref<KXArduinoDeviceProxy>> map_;
    std::map<plat::ChannelObjectReference, plat::Ref<KXDistantObserver>> observers_;
    std::map<std::string, unsigned> watchedConnections_;
    std::set<std::string> deadConnections_;
    unsigned nextProxyNumber_ = 1;
};
