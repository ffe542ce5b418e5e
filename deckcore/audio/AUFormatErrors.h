// How the format half of the audio library raises a status: as CAException, the library's one
// exception; internal to deckcore/audio.
#pragma once

#include "deckcore/audio/CAException.h"
#include "platform/audio/AudioFormats.h"

[[noreturn]] inline void AURaiseStatus(plat::OSStatus status) { throw CAException(status); }
