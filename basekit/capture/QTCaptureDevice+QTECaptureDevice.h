// Capture-device extension QTCaptureDevice(QTECaptureDevice).
#pragma once

#include "platform/media/Capture.h"

// QTE_isInUseByAnotherApplication: whether another program holds the device (the device's own
// answer, published as its "inUseByAnotherApplication" attribute). A device that answers true is
// neither opened nor offered as usable by the capture code. False for null.
bool QTECaptureDeviceIsInUseByAnotherApplication(const plat::CaptureDevice* device);
