// Movie headers written again: a cover picture added (iTunes and QuickTime metadata) and the
// alias references of the tracks pointed at other files, over any bytes as the header's payload.
// What is written must read back through our atom reader with the tracks the input had, and a
// rewritten reference must name the file given for it.
#include "fuzz/FuzzSupport.h"
#include "platform/media/MovieHeaders.h"
#include "platform/media/QuickTimeAtoms.h"

#include <map>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::span<const uint8_t> payload(data, size);
    // The input is the payload of a 'moov' atom; the reader sees it as a whole file's header.
    const size_t atomSize = size + 8;
    std::vector<uint8_t> original { uint8_t(atomSize >> 24), uint8_t(atomSize >> 16), uint8_t(atomSize >> 8),
        uint8_t(atomSize) };
    original.insert(original.end(), { 'm', 'o', 'o', 'v' });
    original.insert(original.end(), payload.begin(), payload.end());
    plat::MovieInfo before;
    plat::quicktime::readQuickTimeAtoms(original, before);
    if (plat::movieheaders::holdsCompressedHeader(payload)) return 0;

    static const uint8_t png[] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n' };
    for (bool iTunes : { true, false }) {
        const std::vector<uint8_t> written = plat::movieheaders::withCoverPicture(payload, png, iTunes);
        plat::MovieInfo after;
        if (!plat::quicktime::readQuickTimeAtoms(written, after)) fuzz::fail("a header with a cover does not read");
        if (after.tracks.size() != before.tracks.size()) fuzz::fail("a cover changed the tracks");
    }

    std::map<std::string, std::string> paths;
    for (const plat::MovieTrack& track : before.tracks)
        for (const plat::MovieDataReference& reference : track.dataReferences)
            if (!reference.path.empty()) paths[reference.path] = "/media/found.mov";
    plat::movieheaders::ReferenceRewrite rewrite;
    std::optional<std::vector<uint8_t>> written = plat::movieheaders::withReferencesTo(payload, paths, rewrite);
    if (!written) return 0;
    plat::MovieInfo after;
    if (!plat::quicktime::readQuickTimeAtoms(*written, after)) fuzz::fail("a header with new references does not read");
    if (after.tracks.size() != before.tracks.size()) fuzz::fail("new references changed the tracks");
    for (const plat::MovieTrack& track : after.tracks)
        for (const plat::MovieDataReference& reference : track.dataReferences)
            if (!reference.selfReference && reference.path != "/media/found.mov")
                fuzz::failTexts("a reference names another file", reference.path, "/media/found.mov");
    return 0;
}
