/*
 * Supplies the class definition that goes with the header's QUOR_OBJECT declaration.
 */
#include "deckcore/audio/KXAudioDevice.h"

QUOR_DEFINE_CLASS(KXAudioDevice, "KXAudioDevice")
