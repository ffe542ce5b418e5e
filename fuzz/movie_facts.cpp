// Every fact of a movie file through MovieInfo::readBytes: our atom reader for QuickTime and
// MPEG-4 files (with libavformat filling sound descriptions), libavformat's demuxers over memory
// for anything else. A file is read or refused with an error; facts read keep their promises.
#include "fuzz/FuzzSupport.h"
#include "platform/media/MovieInfo.h"

#include <algorithm>
#include <cmath>

extern "C" {
#include <libavutil/log.h>
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Damaged streams make libavformat's demuxers and decoders talk; the checks below judge.
    av_log_set_level(AV_LOG_QUIET);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    plat::Error error;
    std::optional<plat::MovieInfo> info = plat::MovieInfo::readBytes({ data, size }, &error);
    if (!info) {
        if (error.description().empty()) fuzz::fail("a refusal says nothing");
        return 0;
    }
    if (info->timeScale == 0) fuzz::fail("a movie without a time scale");
    if (!info->isQuickTimeFile) {
        if (info->timeScale != 600) fuzz::fail("a file of another container counts in other units than 600ths");
        if (info->tracks.empty()) fuzz::fail("a file of another container is read without a track");
    }
    if (!(std::isfinite(info->naturalSize.width) && std::isfinite(info->naturalSize.height)
            && info->naturalSize.width >= 0 && info->naturalSize.height >= 0))
        fuzz::fail("a natural size that is no size");
    for (const plat::MovieTrack& track : info->tracks) {
        if (!info->isQuickTimeFile
            && (track.mediaType != plat::fourCharCode("vide") && track.mediaType != plat::fourCharCode("soun")))
            fuzz::fail("a stream is neither pictures nor sound");
        if (!std::is_sorted(track.sampleTimes.begin(), track.sampleTimes.end())
            || std::adjacent_find(track.sampleTimes.begin(), track.sampleTimes.end()) != track.sampleTimes.end())
            fuzz::fail("sample times are not in order, each once");
        for (const plat::MovieSampleDescription& description : track.sampleDescriptions)
            if (!std::isfinite(description.sampleRate) || description.sampleRate < 0 || description.channels < 0
                || description.width < 0 || description.height < 0 || description.depth < 0)
                fuzz::fail("a sample description holds an impossible value");
    }
    return 0;
}
