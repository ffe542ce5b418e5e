/*
 * Starts GStreamer at most once per process and gives every later caller the first attempt's
 * result.
 */
#include "platform/audio/GStreamerAudio.h"

#include <gst/gst.h>
#include <mutex>

namespace plat::audio {

bool startGStreamer()
{
    static std::once_flag once;
    static bool started = false;
    std::call_once(once, [] { started = gst_init_check(nullptr, nullptr, nullptr); });
    return started;
}

} // namespace plat::audio
