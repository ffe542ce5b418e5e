// What the movie classes share about GStreamer itself: starting it once per process and turning
// a path into the URI its elements take. Internal to platform/media; no GStreamer header here.
#pragma once

#include <string>

namespace plat::media {

// Starts GStreamer once per process, on first use; answers whether it runs (with the reason
// in `failure` when it does not).
bool startGStreamer(std::string* failure);
// A URI stays as it is; a path becomes a file URI (empty when it cannot).
std::string uriForLocation(const std::string& location);

} // namespace plat::media
