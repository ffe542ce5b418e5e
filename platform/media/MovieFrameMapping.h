// A movie frame's hold on its GStreamer sample, shared by the playing movie and the frame
// grabber. Internal to platform/media: it is the one place besides the sources that includes
// GStreamer's headers, and no public header includes it.
#pragma once

#include "platform/media/Movie.h"

#include <gst/gst.h>
#include <gst/video/video.h>

namespace plat {

struct MovieFrame::Mapping {
    GstSample* sample = nullptr;
    GstVideoFrame frame {};
    bool mapped = false;
    ~Mapping();
};

namespace media {

// A frame over a BGRA sample, mapped (not copied); null when the sample holds no such picture.
Ref<MovieFrame> frameFromSample(GstSample* sample);
// The sample's presentation time in the movie (stream time), seconds.
double sampleTime(GstSample* sample);

} // namespace media
} // namespace plat
