// What the manager keeps of its channel. Internal to deckcore/speech.
#pragma once

#include "deckcore/speech/VLMSpeechManager.h"
#include "platform/foundation/Timer.h"
#include "platform/speech/SpeechChannel.h"

#include <cstdint>

struct VLMSpeechManager::Private {
    // Null until a channel is made.
    plat::Ref<plat::SpeechChannel> channel;
    // The voice the channel was last given.
    plat::SpeechVoiceSpec voiceSpec;
    // Turns queued objects into bytes while another one speaks; null when nothing is pending.
    plat::Ref<plat::Timer> processingTimer;
    // Counts resets, so work queued on the run loop for an earlier state does nothing.
    uint64_t generation = 0;
};
