// QuickTime and MPEG-4 atoms through our own reader, and the same bytes as an alias record (the
// form of 'alis' data references): any bytes are read within the reader's budgets or refused,
// and the facts keep their promises (a time scale, sample times in order and each once,
// references no larger than the file).
#include "fuzz/FuzzSupport.h"
#include "platform/media/AliasRecord.h"
#include "platform/media/QuickTimeAtoms.h"

#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::span<const uint8_t> bytes(data, size);

    const plat::quicktime::AliasPaths paths = plat::quicktime::readAliasRecord(bytes);
    if (!paths.relativePath.empty() && paths.relativePath.front() == '/')
        fuzz::fail("a relative path begins at the root");
    if (!paths.path.empty() && paths.path.front() != '/') fuzz::fail("an absolute path is not absolute");

    plat::MovieInfo info;
    if (!plat::quicktime::readQuickTimeAtoms(bytes, info)) {
        if (plat::quicktime::looksLikeQuickTimeFile(bytes)) fuzz::fail("a file that looks like a movie is refused");
        return 0;
    }
    if (info.timeScale == 0) fuzz::fail("a movie without a time scale");
    if (info.fileTypeBoxSize > size || info.compatibleBrands.size() * 4 > size)
        fuzz::fail("the file type box is larger than the file");
    if (info.tracks.size() > plat::quicktime::kMaxTracks) fuzz::fail("more tracks than the budget");
    uint64_t times = 0;
    for (const plat::MovieTrack& track : info.tracks) {
        times += track.sampleTimes.size();
        if (track.sampleTimes.size() > plat::quicktime::kMaxSampleTimesPerTrack)
            fuzz::fail("a track keeps more sample times than the budget");
        if (!std::is_sorted(track.sampleTimes.begin(), track.sampleTimes.end())
            || std::adjacent_find(track.sampleTimes.begin(), track.sampleTimes.end()) != track.sampleTimes.end())
            fuzz::fail("sample times are not in order, each once");
        if (track.sampleDescriptions.size() * 16 > size) fuzz::fail("more descriptions than the bytes hold");
        for (const plat::MovieDataReference& reference : track.dataReferences)
            if (reference.data.size() > size) fuzz::fail("a data reference is larger than the file");
        if (plat::quicktime::isVisualMediaType(track.mediaType) && !track.visual)
            fuzz::fail("a visual media type makes no visual track");
    }
    if (times > plat::quicktime::kMaxSampleTimes) fuzz::fail("more sample times than the budget");
    if (!(info.naturalSize.width >= 0 && info.naturalSize.height >= 0)) fuzz::fail("a negative natural size");
    return 0;
}
