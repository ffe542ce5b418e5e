#include "basekit/capture/QTCaptureDevice+QTECaptureDevice.h"

bool QTECaptureDeviceIsInUseByAnotherApplication(const plat::CaptureDevice* device)
{
    // The attribute observers read is the device's own answer.
    return device && device->isInUseByAnotherApplication();
}
