// Synthesis in worker processes. Internal to platform/speech.
//
// espeak-ng keeps part of its generator's state in function statics that nothing resets (the
// pitch flutter's place, the gain control), so a process that has spoken one text speaks the next
// differently from a fresh one. Each text is therefore synthesised by a process of its own,
// forked from a single-threaded worker process that has initialised espeak-ng and never speaks:
// every text is spoken exactly as espeak-ng speaks it alone, and a stop kills that process at
// once, even while espeak-ng is still reading a long word.
//
// The worker is this same executable started again with QUOR_SPEECH_WORKER naming its control
// socket: a constructor of this library serves requests there before main runs, so it never
// starts the program's threads (forking a threaded process is not safe).
#pragma once

#include "platform/speech/SpeechEngine.h"

namespace plat::speech {

// Engine thread: speaks `job` through a worker process, handing its samples and word marks to
// job.samples as they come; whether the text was synthesised to its end (not stopped, no failure).
bool synthesizeInWorker(SynthesisJob& job);

} // namespace plat::speech
