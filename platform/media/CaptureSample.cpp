/*
 * Gives captured media one sample shape, whether the bytes come from a GStreamer buffer or from a
 * vector handed in. A Storage object owns the bytes, and the sample keeps a plain pointer and
 * length into it. wrapSample, makeVideo and makeSound build the storage first, then fill in bytes,
 * times and format details through CaptureSampleAccess. One table maps pixel formats to GStreamer
 * names in both directions, and a process-wide counter tallies pixel copies.
 */
#include "platform/media/CaptureInternal.h"

#include <cstring>
#include <gst/video/video.h>
#include <sstream>

namespace plat {

QUOR_DEFINE_CLASS(CaptureSample, "QuorCaptureSample")

bool captureSupportsPixelFormat(uint32_t pixelFormat) { return captureBitsPerPixel(pixelFormat) != 0; }

// Zero doubles as the answer for an unsupported format, which is what captureSupportsPixelFormat
// tests. A format added here also needs a row in kFormats, or it counts as supported while
// gstFormatName returns null for it.
int captureBitsPerPixel(uint32_t pixelFormat)
{
    switch (pixelFormat) {
    case CapturePixelFormat32ARGB:
    case CapturePixelFormat32BGRA:
    case CapturePixelFormat32ABGR:
    case CapturePixelFormat32RGBA:
        return 32;
    case CapturePixelFormat24RGB:
        return 24;
    // In these 4:2:2 layouts two pixels share four bytes, which averages 16 bits a pixel: a row of
    // 640 pixels takes 1280 bytes before padding.
    case CapturePixelFormat422YpCbCr8:
    case CapturePixelFormat422YpCbCr8Yuvs:
        return 16;
    default:
        return 0;
    }
}

// The bytes a sample reads: a GStreamer sample mapped for reading, or bytes of its own.
struct CaptureSample::Storage {
    GstSample* sample = nullptr;
    GstMapInfo map {};
    bool mapped = false;
    std::vector<uint8_t> bytes;

    // The buffer belongs to the sample, so it must be unmapped before the sample's reference is
    // dropped. The two tests are separate because a failed map leaves a sample to release but
    // nothing to unmap.
    ~Storage()
    {
        if (mapped) gst_buffer_unmap(gst_sample_get_buffer(sample), &map);
        if (sample) gst_sample_unref(sample);
    }
};

struct CaptureSampleAccess {
    static Ref<CaptureSample> make(std::string type, std::unique_ptr<CaptureSample::Storage> storage)
    {
        return adopt(new CaptureSample(std::move(type), std::move(storage)));
    }
    static CaptureSample::Storage& storage(CaptureSample& s) { return *s.storage_; }
    static void setBytes(CaptureSample& s, const uint8_t* bytes, size_t length)
    {
        s.bytes_ = bytes;
        s.length_ = length;
    }
    static void setTimes(CaptureSample& s, uint64_t host, uint64_t presentation, uint64_t duration)
    {
        s.hostTime_ = host;
        s.presentationTime_ = presentation;
        s.duration_ = duration;
    }
    static void setPicture(CaptureSample& s, uint32_t format, int width, int height, size_t bytesPerRow)
    {
        s.pixelFormat_ = format;
        s.width_ = width;
        s.height_ = height;
        s.bytesPerRow_ = bytesPerRow;
    }
    static void setSound(CaptureSample& s, int rate, int channels)
    {
        s.sampleRate_ = rate;
        s.channelCount_ = channels;
    }
};

CaptureSample::CaptureSample(std::string mediaType, std::unique_ptr<Storage> storage)
    : mediaType_(std::move(mediaType))
    , storage_(std::move(storage))
{
}

CaptureSample::~CaptureSample() = default;

// A frame is one float per channel, so 3840 bytes in two channels make 3840 / (4 * 2) = 480
// frames. The test on the channel count avoids a division by zero.
size_t CaptureSample::frameCount() const
{
    return channelCount_ > 0 ? length_ / (sizeof(float) * size_t(channelCount_)) : 0;
}

// Lowers the count without going below zero, even with several threads calling. A failed exchange
// reloads count with the current value, so the loop tests for zero again before it retries.
void CaptureSample::decrementSampleUseCount() const
{
    int count = useCount_.load();
    while (count > 0 && !useCount_.compare_exchange_weak(count, count - 1)) { }
}

Ref<CaptureSample> CaptureSample::makeVideo(uint32_t pixelFormat, int width, int height, size_t bytesPerRow,
    std::vector<uint8_t> bytes, uint64_t hostTime, uint64_t presentationTime)
{
    auto storage = std::make_unique<Storage>();
    storage->bytes = std::move(bytes);
    auto sample = CaptureSampleAccess::make(CaptureMediaTypeVideo, std::move(storage));
    // The vector is reached through the sample because the local storage pointer was moved from.
    // The sample keeps a raw pointer into it, so it must not be resized afterwards.
    auto& kept = CaptureSampleAccess::storage(*sample).bytes;
    CaptureSampleAccess::setBytes(*sample, kept.data(), kept.size());
    CaptureSampleAccess::setTimes(*sample, hostTime, presentationTime, 0);
    CaptureSampleAccess::setPicture(*sample, pixelFormat, width, height, bytesPerRow);
    return sample;
}

Ref<CaptureSample> CaptureSample::makeSound(
    int sampleRate, int channelCount, std::vector<float> samples, uint64_t hostTime, uint64_t presentationTime)
{
    auto storage = std::make_unique<Storage>();
    storage->bytes.resize(samples.size() * sizeof(float));
    if (!samples.empty()) std::memcpy(storage->bytes.data(), samples.data(), storage->bytes.size());
    auto sample = CaptureSampleAccess::make(CaptureMediaTypeSound, std::move(storage));
    auto& kept = CaptureSampleAccess::storage(*sample).bytes;
    CaptureSampleAccess::setBytes(*sample, kept.data(), kept.size());
    CaptureSampleAccess::setTimes(*sample, hostTime, presentationTime, 0);
    CaptureSampleAccess::setSound(*sample, sampleRate, channelCount);
    return sample;
}

std::string CaptureSample::description() const
{
    std::ostringstream text;
    text << "<CaptureSample " << mediaType_ << " host time " << hostTime_;
    if (mediaType_ == CaptureMediaTypeVideo) text << ", " << width_ << " x " << height_;
    text << ", " << length_ << " bytes>";
    return text.str();
}

namespace {
std::atomic<uint64_t> gPixelCopies { 0 };

struct FormatName {
    uint32_t format;
    const char* name;
};
// The names must match GStreamer's spelling exactly, since the lookup by name compares whole
// strings.
constexpr FormatName kFormats[] = {
    { CapturePixelFormat32BGRA, "BGRA" },
    { CapturePixelFormat32ARGB, "ARGB" },
    { CapturePixelFormat32ABGR, "ABGR" },
    { CapturePixelFormat32RGBA, "RGBA" },
    { CapturePixelFormat24RGB, "RGB" },
    { CapturePixelFormat422YpCbCr8, "UYVY" },
    { CapturePixelFormat422YpCbCr8Yuvs, "YUY2" },
};
} // namespace

uint64_t CaptureStatistics::pixelCopies() { return gPixelCopies.load(); }
void CaptureStatistics::notePixelCopy(uint64_t count) { gPixelCopies += count; }
void CaptureStatistics::resetPixelCopies() { gPixelCopies = 0; }

namespace capture {

const char* gstFormatName(uint32_t pixelFormat)
{
    for (const auto& f : kFormats)
        if (f.format == pixelFormat) return f.name;
    return nullptr;
}

uint32_t pixelFormatForGstName(const char* name)
{
    if (!name) return 0;
    for (const auto& f : kFormats)
        if (std::strcmp(f.name, name) == 0) return f.format;
    return 0;
}

Ref<CaptureSample> wrapSample(GstSample* sample, GstClockTime baseTime, const std::string& mediaType)
{
    GstBuffer* buffer = sample ? gst_sample_get_buffer(sample) : nullptr;
    GstCaps* caps = sample ? gst_sample_get_caps(sample) : nullptr;
    if (!buffer || !caps) return {};
    auto storage = std::make_unique<CaptureSample::Storage>();
    // Several memories are joined into one by mapping: the one copy on this way.
    if (gst_buffer_n_memory(buffer) > 1) CaptureStatistics::notePixelCopy();
    // This reference keeps the buffer alive after the caller lets go of its own. It is stored
    // before mapping so that the early return on a failed map releases it through the Storage
    // destructor.
    storage->sample = gst_sample_ref(sample);
    if (!gst_buffer_map(buffer, &storage->map, GST_MAP_READ)) return {};
    storage->mapped = true;
    const uint8_t* bytes = storage->map.data;
    size_t length = storage->map.size;
    auto result = CaptureSampleAccess::make(mediaType, std::move(storage));
    CaptureSampleAccess::setBytes(*result, bytes, length);

    uint64_t host = 0, presentation = 0;
    if (GST_BUFFER_PTS_IS_VALID(buffer)) {
        const GstSegment* segment = gst_sample_get_segment(sample);
        guint64 running = segment && segment->format == GST_FORMAT_TIME
            ? gst_segment_to_running_time(segment, GST_FORMAT_TIME, GST_BUFFER_PTS(buffer))
            : GST_BUFFER_PTS(buffer);
        // Running time is none when the timestamp lies outside the segment, and both times then
        // stay 0. Otherwise a base of 5,000,000,000 ns and a running time of 40,000,000 ns give
        // the host time 5,040,000,000.
        if (running != GST_CLOCK_TIME_NONE) {
            presentation = running;
            if (GST_CLOCK_TIME_IS_VALID(baseTime)) host = baseTime + running;
        }
    }
    uint64_t duration = GST_BUFFER_DURATION_IS_VALID(buffer) ? GST_BUFFER_DURATION(buffer) : 0;
    CaptureSampleAccess::setTimes(*result, host, presentation, duration);

    if (mediaType == CaptureMediaTypeVideo) {
        GstVideoInfo info;
        if (gst_video_info_from_caps(&info, caps)) {
            size_t stride = size_t(GST_VIDEO_INFO_PLANE_STRIDE(&info, 0));
            // The caps give the default stride, but a producer may lay rows out differently and
            // say so in the video meta, which therefore wins. For RGB at width 638 the default is
            // 1914 bytes rounded up to 1916.
            if (GstVideoMeta* meta = gst_buffer_get_video_meta(buffer)) stride = size_t(meta->stride[0]);
            CaptureSampleAccess::setPicture(*result,
                pixelFormatForGstName(gst_video_format_to_string(GST_VIDEO_INFO_FORMAT(&info))),
                GST_VIDEO_INFO_WIDTH(&info), GST_VIDEO_INFO_HEIGHT(&info), stride);
        }
    } else {
        const GstStructure* s = gst_caps_get_structure(caps, 0);
        // Fields absent from the caps leave these at 0, and frameCount then reports no frames.
        int rate = 0, channels = 0;
        gst_structure_get_int(s, "rate", &rate);
        gst_structure_get_int(s, "channels", &channels);
        CaptureSampleAccess::setSound(*result, rate, channels);
    }
    return result;
}

} // namespace capture

} // namespace plat
