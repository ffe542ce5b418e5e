// How Pinhost and its clients meet on the session bus: the registered name, the start notice, the
// object paths and the three interfaces as the bus sees them, and the pin states in their
// travelling form.
//
// Pinhost owns the bus name alone and exports its root object; each device proxy it hands out is
// exported at a path of its own and travels, like every observer a client passes, as the owner's
// unique bus name and that path. The introspection XML below is the declaration the bus library
// checks every incoming call against, so a call of other types never reaches a handler.
#pragma once

#include "deckcore/util/board/KXArduinoPinStateChange.h"
#include "platform/ipc/ObjectChannel.h"

#include <optional>
#include <string>

// The name the board server registers (exported by Deckcore; the same private value in Pinhost).
inline constexpr const char* PinhostConnectionName = "com.velmora.quorvane.pinhost-1339";
// Posted on the distributed centre, no object, once the name is registered.
inline constexpr const char* PinhostDidStartNotification = "PinhostDidStartNotification";

namespace KXPinhostWire {

inline constexpr const char* rootPath = "/com/velmora/quorvane/Pinhost";
inline constexpr const char* devicePathPrefix = "/com/velmora/quorvane/Pinhost/device";
inline constexpr const char* observerPathPrefix = "/com/velmora/quorvane/PinhostClient/observer";

inline constexpr const char* pinhostInterface = "com.velmora.quorvane.Pinhost";
inline constexpr const char* deviceInterface = "com.velmora.quorvane.KXDistantArduinoDevice";
inline constexpr const char* observerInterface = "com.velmora.quorvane.KXDistantArduinoDeviceObserver";

const std::string& pinhostIntrospection();
const std::string& deviceIntrospection();
const std::string& observerIntrospection();

// Seconds a client waits for the server's answer.
inline constexpr double replyTimeout = 5;

// Pin states with their presence: a snapshot or relay of no pin travels as (false, {}).
plat::ChannelPinStates toChannel(const std::optional<KXArduinoPinStates>& states);
// Entries whose mode does not fit the model's 8 bits are dropped.
std::optional<KXArduinoPinStates> fromChannel(bool present, const plat::ChannelPinStates& states);

} // namespace KXPinhostWire
