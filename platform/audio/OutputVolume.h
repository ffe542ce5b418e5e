// The volume of the default sound output (the sound server's default sink).
//
// Levels run from 0 (silent) to 1 (the device's normal full volume); they map linearly onto the
// sound server's volume scale (1 is PA_VOLUME_NORM). Above 1 the server would amplify and clip,
// so a level is clamped to 0..1 before it reaches the device.
//
// Any thread except the sound server's own; each call connects, does its work and disconnects
// (waiting a few seconds at most).
#pragma once

#include <optional>
#include <vector>

namespace plat {

// Sets every channel of the default output to `level` (clamped to 0..1). False, changing
// nothing, when `level` is NaN or infinite, or when there is no sound server or default output.
bool setDefaultOutputVolume(double level);

// The level of each channel of the default output (1 = normal full volume; may exceed 1 when
// something else amplified it); nothing when there is no sound server or default output.
std::optional<std::vector<double>> defaultOutputChannelVolumes();

} // namespace plat
