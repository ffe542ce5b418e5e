/*
 * Opens movies from URLs, media items or raw data, and produces new QuickTime files or bytes from
 * existing movies. Conversions write to temporary files, which are either read and removed at once
 * or tied to the movie that plays them. That tie is an object associated with the movie, so the
 * backing file lasts as long as the movie needs it.
 */
#include "basekit/foundation/NSObject+NSEAssociatedObjects.h"
#include "deckcore/media/KXMovie+KXExtensions.h"
#include "deckcore/media/KXNewMedia.h"
#include "deckcore/util/errors/KXError.h"
#include "deckcore/util/system/KXPathsProvider.h"
#include "deckcore/util/system/NSFileManager+KXExtensions.h"
#include "platform/media/MovieConversion.h"
#include "platform/media/MovieInfo.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <unistd.h>

namespace {

// The keys under which a movie keeps its media item (made from data) and its file's remover.
char kMediaKey;
// Only the addresses of these two variables serve as keys, so they must stay separate objects;
// their values are not used.
char kRemoverKey;

// Removes a file when it goes.
class FileRemover : public plat::Object {
    QUOR_OBJECT(FileRemover, plat::Object)
public:
    explicit FileRemover(std::string path)
        : path_(std::move(path))
    {
    }

protected:
    // Runs when the last reference goes. The result of the removal is ignored, so a file that is
    // already gone does no harm.
    ~FileRemover() override { ::unlink(path_.c_str()); }

private:
    std::string path_;
};

// A movie's address may be a file URL or a bare path, such as the one `KXMovieFilteredByMediaType`
// opens; a bare path is passed through unchanged.
std::string pathOfURL(const std::string& url) { return url.rfind("file://", 0) == 0 ? KXPathOfFileURL(url) : url; }

std::optional<plat::Data> fileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Reaching the end of the file is normal and only `bad` marks a read error, so an empty file
    // gives empty data, not a missing value.
    if (in.bad()) return std::nullopt;
    return plat::Data(std::move(bytes));
}

// A new empty file in the temporary folder, made atomically; empty on failure.
std::string newTemporaryFile(const std::string& prefix, const std::string& extension)
{
    std::string pattern
        = KXPathsProvider::sharedPathsProvider()->temporaryFolder() + "/" + prefix + "-XXXXXX" + extension;
    // mkstemps replaces the six X characters in place and needs the length of what follows them, 4
    // for ".mov". `pattern` then holds the real name.
    const int descriptor = ::mkstemps(pattern.data(), int(extension.size()));
    if (descriptor < 0) return {};
    ::close(descriptor);
    // The empty file stays behind to reserve the name, so the caller has to remove it.
    return pattern;
}

} // namespace

QUOR_DEFINE_CLASS(FileRemover, "KXMovieFileRemover")

plat::Ref<KXMovie> KXMovieWithQuorURL(const std::string& url, bool, plat::Error* error)
{
    // `error` is written only on failure; on success it keeps what it held.
    if (plat::Ref<KXMovie> movie = KXMovie::movieWithURL(url)) return movie;
    if (error)
        *error = KXError::cantOpenFileErrorWithFileName(std::filesystem::path(pathOfURL(url)).filename())->error();
    return {};
}

plat::Ref<KXMovie> KXMovieWithQuorMedia(KXNewMedia* media, plat::Error* error)
{
    std::optional<std::string> path = media ? media->fullPathToMediaFileCreateIfNeeded(true) : std::nullopt;
    // A null item, an item without a file and an unreadable file all end here, with an error that
    // carries no file name.
    if (!path || !quorIsFileReadableAtPath(*path)) {
        if (error) *error = KXError::cantOpenFileErrorWithFileName("")->error();
        return {};
    }
    return KXMovieWithQuorURL(KXFileURLWithPath(*path), true, error);
}

plat::Ref<KXMovie> KXMovieWithQuorData(const plat::Data& data, const std::string& type)
{
    // When no movie can be made, the item is simply let go at the end of this function.
    plat::Ref<KXNewMedia> media = KXNewMedia::initWithDataNameType(data, std::nullopt, type);
    plat::Ref<KXMovie> movie = KXMovieWithQuorMedia(media.get());
    // The media item's file is removed with the item: the movie reads it for as long as it lives.
    if (movie)
        NSESetAssociatedObjectForKeyWithPolicy(
            movie.get(), media.get(), &kMediaKey, CFEAssociationPolicyRetainNonatomic);
    return movie;
}

std::optional<plat::Data> KXMovieQuorDataRepresentation(KXMovie* movie)
{
    if (!movie || !movie->info()) return std::nullopt;
    const std::string path = pathOfURL(movie->url());
    const plat::MovieInfo& info = *movie->info();
    // A self-contained QuickTime file already is the wanted form, so its bytes are read without a
    // conversion.
    if (info.isQuickTimeFile && movie->isMovieSelfContained()) return fileBytes(path);
    // Flattened into a temporary file, read, and the file removed again.
    std::map<std::string, std::string> references;
    // Collects the outside files the tracks refer to, each path mapped to itself. The map folds
    // repeats, so two tracks using one file give one entry.
    for (const plat::MovieTrack& track : info.tracks)
        for (const plat::MovieDataReference& reference : track.dataReferences)
            if (!reference.selfReference && !reference.path.empty()) references[reference.path] = reference.path;
    const std::string flattened = newTemporaryFile("KXMovieData", ".mov");
    if (flattened.empty()) return std::nullopt;
    // A self-contained movie in another format only needs copying into a QuickTime file; one with
    // outside references has their data brought in.
    const int32_t status = movie->isMovieSelfContained()
        ? plat::MovieConversion::copyToQuickTime(path, flattened)
        : plat::MovieConversion::flattenReferenceMovie(path, references, flattened);
    // Read before the file is removed below; a nonzero status means the conversion failed and its
    // output is not read.
    std::optional<plat::Data> bytes = status == 0 ? fileBytes(flattened) : std::nullopt;
    ::unlink(flattened.c_str());
    return bytes;
}

uint32_t KXMovieMaxVideoFrameCount(const KXMovie& movie)
{
    // The largest video track counts, not the sum: tracks of 300 and 250 samples give 300. Without
    // movie information the answer is 0.
    uint64_t most = 0;
    if (const plat::MovieInfo* info = movie.info())
        for (const plat::MovieTrack& track : info->tracks)
            if (track.mediaType == plat::fourCharCode("vide")) most = std::max(most, track.sampleCount);
    // Sample counts have 64 bits, so a larger one is held at the maximum instead of wrapping to a
    // small number.
    return uint32_t(std::min<uint64_t>(most, UINT32_MAX));
}

plat::Ref<KXMovie> KXMovieFilteredByMediaType(KXMovie* movie, uint32_t mediaType)
{
    // Only video and sound can be asked for; other types are turned away before a temporary file
    // exists.
    if (!movie || (mediaType != plat::fourCharCode("vide") && mediaType != plat::fourCharCode("soun"))) return {};
    const std::string copy = newTemporaryFile("KXMovieTracks", ".mov");
    if (copy.empty()) return {};
    if (plat::MovieConversion::copyToQuickTime(pathOfURL(movie->url()), copy, {}, nullptr, mediaType) != 0) {
        ::unlink(copy.c_str());
        return {};
    }
    plat::Ref<KXMovie> filtered = KXMovie::movieWithURL(copy);
    if (!filtered) {
        ::unlink(copy.c_str());
        return {};
    }
    // From here the movie is responsible for the copy; the failure exits above had to remove it
    // themselves.
    KXMovieRemoveFileWhenDone(filtered.get(), copy);
    return filtered;
}

void KXMovieRemoveFileWhenDone(KXMovie* movie, const std::string& path)
{
    if (!movie || path.empty()) return;
    auto remover = plat::adopt(new FileRemover(path));
    // The association keeps the remover after the local reference ends, so the file goes when the
    // movie does.
    NSESetAssociatedObjectForKeyWithPolicy(movie, remover.get(), &kRemoverKey, CFEAssociationPolicyRetainNonatomic);
}
