#include "platform/media/GStreamerSupport.h"

#include <gst/gst.h>
#include <mutex>

namespace plat::media {

bool startGStreamer(std::string* failure)
{
    static std::once_flag once;
    static bool started = false;
    static std::string why;
    std::call_once(once, [] {
        GError* error = nullptr;
        started = gst_init_check(nullptr, nullptr, &error);
        if (!started) why = error ? error->message : "GStreamer could not be started";
        if (error) g_error_free(error);
        // AIFF files stay with FFmpeg's demuxer, the reader they were played and tested with.
        // GStreamer's own AIFF parser, which the "bad" plugin set brings with the parsers movies
        // need and which would otherwise come first, now and then failed to start a sound
        // ("Internal data stream error") on a loaded machine.
        if (started)
            if (GstPluginFeature* parser = gst_registry_lookup_feature(gst_registry_get(), "aiffparse")) {
                gst_plugin_feature_set_rank(parser, GST_RANK_NONE);
                gst_object_unref(parser);
            }
    });
    if (!started && failure) *failure = why;
    return started;
}

std::string uriForLocation(const std::string& location)
{
    if (gst_uri_is_valid(location.c_str())) return location;
    GError* error = nullptr;
    gchar* uri = gst_filename_to_uri(location.c_str(), &error);
    if (error) g_error_free(error);
    if (!uri) return {};
    std::string answer(uri);
    g_free(uri);
    return answer;
}

} // namespace plat::media
