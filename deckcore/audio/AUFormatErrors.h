// How the format half of the audio library raises a status: as CAException, the library's one
// exception (from the device side); internal to deckcore/audio.
#pragma once

#include "platform/audio/AudioFormats.h"

#if __has_include("deckcore/audio/CAException.h")
#include "deckcore/audio/CAException.h"
[[noreturn]] inline void AURaiseStatus(plat::OSStatus status) { throw CAException(status); }
#else
#include <stdexcept>
// Until the device side's exception lands: a status carried the same way.
struct AUStatusError : std::runtime_error {
    explicit AUStatusError(plat::OSStatus s)
        : std::runtime_error("audio status")
        , status(s)
    {
    }
    plat::OSStatus GetError() const { return status; }
    plat::OSStatus status;
};
using CAException = AUStatusError;
[[noreturn]] inline void AURaiseStatus(plat::OSStatus status) { throw AUStatusError(status); }
#endif
