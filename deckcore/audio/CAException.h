// The audio library's failure: a failing sound-layer call raises it with that call's status. It is
// the system's standard exception (name "CAException", the status in the reason and in the user
// info under "status"), so the places that catch around callbacks catch it too.
#pragma once

#include "platform/runtime/Exception.h"

#include <cstdint>

class CAException : public plat::Exception {
public:
    explicit CAException(int32_t status);
    int32_t GetError() const { return status_; }

    // Raises when `status` is not 0.
    static void ThrowIfError(int32_t status)
    {
        if (status != 0) throw CAException(status);
    }

private:
    int32_t status_;
};
