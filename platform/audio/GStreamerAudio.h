// What the sound layer's files share about GStreamer: starting it once per process. Internal to
// platform/audio; no GStreamer header here.
#pragma once

namespace plat::audio {

// Starts GStreamer on first use; answers whether it runs.
bool startGStreamer();

} // namespace plat::audio
