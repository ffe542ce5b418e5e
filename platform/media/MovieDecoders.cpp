// Whether a sample description can be played: its data format as the caps GStreamer's demuxers
// give such streams, and the registry's decoders (of the ranks decodebin picks from) that take
// those caps.
#include "platform/media/GStreamerSupport.h"
#include "platform/media/MovieInfo.h"

#include <gst/gst.h>
#include <string>

namespace plat {

namespace {

// One row ties a format code to the caps its stream would carry. The demuxed field is read only
// when caps is set and no decoder accepts it, so most rows leave it at its default.
struct FormatCaps {
    FourCharCode format;
    const char* caps; // nullptr: uncompressed, played without a decoder
    // What a demuxer of `caps` hands its decoder, when no decoder takes `caps` themselves.
    const char* demuxed = nullptr;
};

// Matching is on the exact four characters, so H264 and h264 need a row each, and short codes keep
// their trailing space. A code with no row is reported as unplayable. Fields such as mpegversion
// must stay in the strings: the later test asks only whether caps overlap, so a bare video/mpeg
// would also be satisfied by a decoder for another MPEG version.
constexpr FormatCaps kVideoCaps[] = {
    { fourCharCode("png "), "image/png" },
    { fourCharCode("jpeg"), "image/jpeg" },
    { fourCharCode("mjpa"), "image/jpeg" },
    { fourCharCode("mjpb"), "image/jpeg" },
    { fourCharCode("MJPG"), "image/jpeg" },
    { fourCharCode("AVDJ"), "image/jpeg" },
    // libav's GIF demuxer hands whole pictures to libav's GIF decoder under a name of their own.
    { fourCharCode("gif "), "image/gif", "image/gst-libav-gif" },
    { fourCharCode("tiff"), "image/tiff" },
    { fourCharCode("avc1"), "video/x-h264" },
    { fourCharCode("avc3"), "video/x-h264" },
    { fourCharCode("H264"), "video/x-h264" },
    { fourCharCode("h264"), "video/x-h264" },
    { fourCharCode("hvc1"), "video/x-h265" },
    { fourCharCode("hev1"), "video/x-h265" },
    { fourCharCode("mp4v"), "video/mpeg, mpegversion=(int)4, systemstream=(boolean)false" },
    { fourCharCode("XVID"), "video/mpeg, mpegversion=(int)4, systemstream=(boolean)false" },
    { fourCharCode("DIVX"), "video/mpeg, mpegversion=(int)4, systemstream=(boolean)false" },
    { fourCharCode("FMP4"), "video/mpeg, mpegversion=(int)4, systemstream=(boolean)false" },
    { fourCharCode("mp1v"), "video/mpeg, mpegversion=(int)1, systemstream=(boolean)false" },
    { fourCharCode("mp2v"), "video/mpeg, mpegversion=(int)2, systemstream=(boolean)false" },
    { fourCharCode("h263"), "video/x-h263, variant=(string)itu" },
    { fourCharCode("s263"), "video/x-h263, variant=(string)itu" },
    { fourCharCode("SVQ1"), "video/x-svq, svqversion=(int)1" },
    { fourCharCode("SVQ3"), "video/x-svq, svqversion=(int)3" },
    { fourCharCode("cvid"), "video/x-cinepak" },
    { fourCharCode("rpza"), "video/x-apple-video" },
    { fourCharCode("smc "), "video/x-smc" },
    { fourCharCode("rle "), "video/x-rle, layout=(string)quicktime" },
    { fourCharCode("dvc "), "video/x-dv, systemstream=(boolean)false" },
    { fourCharCode("dvcp"), "video/x-dv, systemstream=(boolean)false" },
    { fourCharCode("VP80"), "video/x-vp8" },
    { fourCharCode("vp09"), "video/x-vp9" },
    { fourCharCode("av01"), "video/x-av1" },
    { fourCharCode("apcn"), "video/x-prores" },
    { fourCharCode("apch"), "video/x-prores" },
    { fourCharCode("apcs"), "video/x-prores" },
    { fourCharCode("apco"), "video/x-prores" },
    { fourCharCode("ap4h"), "video/x-prores" },
    { fourCharCode("raw "), nullptr },
    { fourCharCode("2vuy"), nullptr },
    { fourCharCode("yuvs"), nullptr },
};

// Kept apart from the video rows because "raw " occurs in both tables, so the code alone doesn't
// say which medium is meant. The rows with nullptr are answered without asking GStreamer for a
// decoder.
constexpr FormatCaps kSoundCaps[] = {
    { fourCharCode("mp4a"), "audio/mpeg, mpegversion=(int)4" },
    { fourCharCode("aac "), "audio/mpeg, mpegversion=(int)4" },
    { fourCharCode(".mp3"), "audio/mpeg, mpegversion=(int)1, layer=(int)3" },
    { fourCharCode("mp3 "), "audio/mpeg, mpegversion=(int)1, layer=(int)3" },
    { fourCharCode(".mp2"), "audio/mpeg, mpegversion=(int)1, layer=(int)2" },
    { fourCharCode("alac"), "audio/x-alac" },
    { fourCharCode("ima4"), "audio/x-adpcm, layout=(string)quicktime" },
    { fourCharCode("ulaw"), "audio/x-mulaw" },
    { fourCharCode("alaw"), "audio/x-alaw" },
    { fourCharCode("samr"), "audio/AMR" },
    { fourCharCode("sawb"), "audio/AMR-WB" },
    { fourCharCode("MAC3"), "audio/x-mace, maceversion=(int)3" },
    { fourCharCode("MAC6"), "audio/x-mace, maceversion=(int)6" },
    { fourCharCode("QDM2"), "audio/x-qdm2" },
    { fourCharCode("QDMC"), "audio/x-qdmc" },
    { fourCharCode("agsm"), "audio/x-gsm" },
    { fourCharCode("fLaC"), "audio/x-flac" },
    { fourCharCode("Opus"), "audio/x-opus" },
    { fourCharCode("ac-3"), "audio/x-ac3" },
    { fourCharCode("ec-3"), "audio/x-eac3" },
    { fourCharCode("twos"), nullptr },
    { fourCharCode("sowt"), nullptr },
    { fourCharCode("raw "), nullptr },
    { fourCharCode("NONE"), nullptr },
    { fourCharCode("in24"), nullptr },
    { fourCharCode("in32"), nullptr },
    { fourCharCode("fl32"), nullptr },
    { fourCharCode("fl64"), nullptr },
    { fourCharCode("lpcm"), nullptr },
};

// Tells whether at least one factory in the list has a sink pad that accepts the caps. The list
// stays the caller's and can be tested again.
bool decodes(GList* decoders, GstCaps* caps)
{
    // The final FALSE asks for an intersection, not a subset. The tables leave out details such as
    // size or stream format, and a decoder whose template demands them would fail a subset test
    // although it could play the stream.
    GList* taking = gst_element_factory_list_filter(decoders, caps, GST_PAD_SINK, FALSE);
    const bool found = taking != nullptr;
    // The filter returns a new list holding its own references, so it is freed apart from the
    // decoders. An empty result is a null list, which this call accepts.
    gst_plugin_feature_list_free(taking);
    return found;
}

} // namespace

// Looks the code up, then asks the registry. For example, "twos" as sound is true at once, "twos"
// as video is false because that table lacks it, and "avc1" as video depends on an installed
// decoder for video/x-h264.
bool movieDecoderExists(FourCharCode dataFormat, bool isVideo)
{
    const FormatCaps* found = nullptr;
    auto look = [&](const auto& table) {
        // Entries are taken by reference because the address is kept after the loop; it points
        // into a static table and stays valid. Each code occurs once per table, so running on
        // after a match changes nothing.
        for (const FormatCaps& entry : table)
            if (entry.format == dataFormat) found = &entry;
    };
    if (isVideo)
        look(kVideoCaps);
    else
        look(kSoundCaps);
    if (!found) return false;
    // Comes before GStreamer is started, so uncompressed formats count as playable even where it
    // can't start.
    if (!found->caps) return true;
    if (!media::startGStreamer(nullptr)) return false;

    GstCaps* caps = gst_caps_from_string(found->caps);
    if (!caps) return false;
    // Still-picture decoders are classed as image, not video, so without the second flag rows such
    // as "png " or "tiff" could miss their decoders.
    const GstElementFactoryListType media = isVideo
        ? (GST_ELEMENT_FACTORY_TYPE_MEDIA_VIDEO | GST_ELEMENT_FACTORY_TYPE_MEDIA_IMAGE)
        : GST_ELEMENT_FACTORY_TYPE_MEDIA_AUDIO;
    // Marginal is the lowest rank admitted; factories ranked none are left out even if they could
    // decode the format.
    GList* decoders
        = gst_element_factory_list_get_elements(GST_ELEMENT_FACTORY_TYPE_DECODER | media, GST_RANK_MARGINAL);
    bool exists = decodes(decoders, caps);
    // In this table only "gif " gets here. If no decoder takes image/gif directly, a demuxer must
    // accept image/gif and a decoder must accept image/gst-libav-gif; either one alone is not
    // enough.
    if (!exists && found->demuxed) {
        // A demuxer takes the stream apart first, as decodebin plugs it; its source pads say
        // nothing of their caps until it runs.
        GList* demuxers = gst_element_factory_list_get_elements(GST_ELEMENT_FACTORY_TYPE_DEMUXER, GST_RANK_MARGINAL);
        GList* taking = gst_element_factory_list_filter(demuxers, caps, GST_PAD_SINK, FALSE);
        if (taking) {
            GstCaps* demuxed = gst_caps_from_string(found->demuxed);
            exists = demuxed && decodes(decoders, demuxed);
            if (demuxed) gst_caps_unref(demuxed);
        }
        gst_plugin_feature_list_free(taking);
        gst_plugin_feature_list_free(demuxers);
    }
    // Held until now because the demuxer branch tests the same decoders a second time.
    gst_plugin_feature_list_free(decoders);
    gst_caps_unref(caps);
    return exists;
}

} // namespace plat
