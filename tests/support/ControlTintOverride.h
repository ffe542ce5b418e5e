// For the scope of the object, the control tint that button faces use is `tint` (1 blue, 6
// graphite); the default again afterwards. Main thread only.
#pragma once

#include "platform/ui/ControlTint.h"

class ControlTintOverride {
public:
    explicit ControlTintOverride(plat::ControlTint tint)
        : previous_(plat::setControlTintForTesting(tint))
    {
    }
    ~ControlTintOverride() { plat::setControlTintForTesting(previous_); }
    ControlTintOverride(const ControlTintOverride&) = delete;
    ControlTintOverride& operator=(const ControlTintOverride&) = delete;

private:
    plat::ControlTint previous_;
};
