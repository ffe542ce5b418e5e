#include "pinhost/core/KXArduinoConcreteDevice.h"
#include "pinhost/service/PinhostMain.h"
#include "platform/foundation/EmbeddedBundleInfo.h"

// Pinhost lives in the core's resources, a folder whose Info.plist is the core's: its own bundle
// information travels in the executable.
QUOR_EMBED_BUNDLE_INFO("com.velmora.quorvane.pinhost", "Pinhost")

int main(int argc, char** argv)
{
    // The devices that own the serial ports answer the service's requests.
    KXArduinoInstallPinhostDeviceFactories();
    return PinhostMain(argc, argv);
}
