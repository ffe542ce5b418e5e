// Serial boards for the watcher actions: the set of objects a card watches on the board's pins
// (KXArduinoWatchers) and the board itself (KXArduinoDevice). The run context runs the actions of
// the watched objects whose pin ranges are met, at once when a set is given while the board is
// connected, and again for every change of pins the board reports.
//
// Until the board client installs its factories there is no default device (the board server is
// not reached), so watcher sets are kept and nothing runs.
#pragma once

#include "deckcore/util/board/KXArduinoDevice.h"
#include "platform/runtime/Class.h"

#include <cstdint>
#include <vector>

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
