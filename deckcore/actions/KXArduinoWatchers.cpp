#include "deckcore/actions/KXArduinoWatchers.h"

QUOR_DEFINE_CLASS(KXArduinoWatchers, "KXArduinoWatchers")
QUOR_DEFINE_CLASS(KXArduinoDevice, "KXArduinoDevice")

namespace {
plat::Ref<KXArduinoDevice>& installedDevice()
{
    static plat::Ref<KXArduinoDevice> device;
    return device;
}
}

KXArduinoDevice* KXArduinoDevice::defaultDevice() { return installedDevice().get(); }

void KXArduinoDevice::setDefaultDevice(KXArduinoDevice* device) { installedDevice() = device; }
