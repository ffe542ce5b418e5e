/*
 * Turns a decoded GStreamer sample into a frame whose pixels are read in place, without a copy.
 * The sample is referenced and its buffer mapped for reading, and both are held by a Mapping that
 * the frame then owns, so the pixel pointer lasts as long as the frame. The frame's time is worked
 * out from the sample's timestamp and segment.
 */
#include "platform/media/MovieFrameMapping.h"

namespace plat {

QUOR_DEFINE_CLASS(MovieFrame, "QuorMovieFrame")

MovieFrame::Mapping::~Mapping()
{
    // Unmapping comes first, while the sample still holds the buffer. The flag matters because a
    // failed map leaves a sample to release but no frame to unmap.
    if (mapped) gst_video_frame_unmap(&frame);
    if (sample) gst_sample_unref(sample);
}

// The bytes pointer refers to memory kept mapped by the mapping, so it must come from that same
// mapping.
MovieFrame::MovieFrame(
    std::unique_ptr<Mapping> mapping, int width, int height, size_t bytesPerRow, const uint8_t* bytes, double time)
    : mapping_(std::move(mapping))
    , width_(width)
    , height_(height)
    , bytesPerRow_(bytesPerRow)
    , bytes_(bytes)
    , time_(time)
{
}

MovieFrame::~MovieFrame() = default;

namespace media {

// Gives the frame's start in seconds of stream time. A missing buffer or timestamp yields 0, which
// callers can't tell from a real start at 0.
double sampleTime(GstSample* sample)
{
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    if (!buffer || !GST_BUFFER_PTS_IS_VALID(buffer)) return 0;
    GstClockTime pts = GST_BUFFER_PTS(buffer);
    const GstSegment* segment = gst_sample_get_segment(sample);
    if (!segment || segment->format != GST_FORMAT_TIME) return double(pts) / double(GST_SECOND);
    // A seek into the middle of a frame shows that frame with its start cut to the seek's
    // time; at a constant frame rate its own start is a frame's length before its end.
    GstVideoInfo info;
    GstCaps* caps = gst_sample_get_caps(sample);
    if (pts == segment->start && GST_BUFFER_DURATION_IS_VALID(buffer) && caps && gst_video_info_from_caps(&info, caps)
        && GST_VIDEO_INFO_FPS_N(&info) > 0 && GST_VIDEO_INFO_FPS_D(&info) > 0) {
        GstClockTime length
            = gst_util_uint64_scale(GST_SECOND, GST_VIDEO_INFO_FPS_D(&info), GST_VIDEO_INFO_FPS_N(&info));
        GstClockTime end = pts + GST_BUFFER_DURATION(buffer);
        // At 25 frames per second a frame lasts 40 ms. A seek to 1.010 s gives a start of 1.010
        // and a duration of 30 ms, so the end is 1.040 and the start becomes 1.000. The second
        // test keeps the unsigned subtraction from wrapping.
        if (GST_BUFFER_DURATION(buffer) < length && end >= length) pts = end - length;
    }
    GstClockTime streamTime = gst_segment_to_stream_time(segment, GST_FORMAT_TIME, pts);
    if (!GST_CLOCK_TIME_IS_VALID(streamTime)) {
        // Before the segment's start (the frame's own start, found above): stream time runs with
        // the running position there.
        GstClockTime atStart = gst_segment_to_stream_time(segment, GST_FORMAT_TIME, segment->start);
        // Continuing that example, with stream time 1.010 at the segment's start, 1.010 less the
        // 10 ms gap gives 1.000.
        if (GST_CLOCK_TIME_IS_VALID(atStart) && segment->start >= pts) streamTime = atStart - (segment->start - pts);
    }
    if (GST_CLOCK_TIME_IS_VALID(streamTime)) pts = streamTime;
    return double(pts) / double(GST_SECOND);
}

// Returns an empty Ref if the sample is null, lacks caps or a buffer, isn't BGRA, or can't be
// mapped.
Ref<MovieFrame> frameFromSample(GstSample* sample)
{
    if (!sample) return {};
    GstCaps* caps = gst_sample_get_caps(sample);
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    GstVideoInfo info;
    if (!caps || !buffer || !gst_video_info_from_caps(&info, caps)) return {};
    if (GST_VIDEO_INFO_FORMAT(&info) != GST_VIDEO_FORMAT_BGRA) return {};
    auto mapping = std::make_unique<MovieFrame::Mapping>();
    // Takes a reference of its own, so the caller's is untouched; on a failed map the Mapping's
    // destructor gives it back.
    mapping->sample = gst_sample_ref(sample);
    if (!gst_video_frame_map(&mapping->frame, &info, buffer, GST_MAP_READ)) return {};
    mapping->mapped = true;
    int width = GST_VIDEO_FRAME_WIDTH(&mapping->frame);
    int height = GST_VIDEO_FRAME_HEIGHT(&mapping->frame);
    // Rows may be padded, so this can exceed width * 4 and must be used to step between rows.
    auto stride = size_t(GST_VIDEO_FRAME_PLANE_STRIDE(&mapping->frame, 0));
    auto* bytes = static_cast<const uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&mapping->frame, 0));
    double time = sampleTime(sample);
    return make<MovieFrame>(std::move(mapping), width, height, stride, bytes, time);
}

} // namespace media
} // namespace plat
