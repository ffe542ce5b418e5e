/*
 * Looks for media files that a movie refers to but that cannot be read, and builds a
 * self-contained copy once each of them has been located. The entry points for a URL and for bytes
 * open a movie and hand it to verifyMovie, which lists the broken references, resolves them one by
 * one into found_, and passes that map to flattened. movie_, options_ and found_ are set only for
 * the length of that call, so the helpers depend on being run inside it. The status window wraps
 * the resolving and flattening, and its outcome never changes the result.
 */
#include "deckcore/document/KXMovieVerifier.h"

#include "deckcore/media/KXMovie+KXExtensions.h"
#include "deckcore/media/KXMovie.h"
#include "deckcore/util/errors/KXError.h"
#include "deckcore/util/objects/KXUID.h"
#include "deckcore/util/system/KXExecutableResourceProvider.h"
#include "deckcore/util/system/KXPathsProvider.h"
#include "deckcore/util/system/NSFileManager+KXExtensions.h"
#include "deckcore/util/text/NSString+KXExtensions.h"
#include "platform/foundation/Timer.h" // ProgressIndicator keeps its pulse timer
#include "platform/media/MovieConversion.h"
#include "platform/media/MovieInfo.h"
#include "platform/ui/Application.h"
#include "platform/ui/Label.h"
#include "platform/ui/ProgressIndicator.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

QUOR_DEFINE_CLASS(KXMovieVerifier, "KXMovieVerifier")

namespace {

std::string pathOfURL(const std::string& url) { return url.rfind("file://", 0) == 0 ? KXPathOfFileURL(url) : url; }

// A file whose media can be read: a regular file (no device or pipe, whose reading could block
// for good) that this process may read.
bool isReadableMediaFile(const std::string& path)
{
    // A zero byte inside the string would end the path early for stat, which would then test
    // another file than the one named.
    if (path.empty() || path.size() > KXMovieVerifier::MaxAliasPathLength || path.find('\0') != std::string::npos)
        return false;
    struct stat status;
    // stat follows symbolic links, so a link to a regular file is accepted.
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && quorIsFileReadableAtPath(path);
}

// Both numbers count from 1, so 0 is refused before the subtraction could wrap. Track 2 with
// mediaIndex 1 gives tracks[1].dataReferences[0]. The pointer leads into the movie's info and is
// not the caller's to free.
const plat::MovieDataReference* referenceAt(const KXMovie* movie, const KXBrokenMovieDataReference& at)
{
    const plat::MovieInfo* info = movie ? movie->info() : nullptr;
    if (!info || at.track < 1 || at.track > info->tracks.size()) return nullptr;
    const plat::MovieTrack& track = info->tracks[at.track - 1];
    if (at.mediaIndex < 1 || at.mediaIndex > track.dataReferences.size()) return nullptr;
    return &track.dataReferences[at.mediaIndex - 1];
}

bool isAlias(const plat::MovieDataReference& reference)
{
    // A self reference means the media are in the movie's own file, so there is no other file to
    // look for.
    return reference.type == plat::fourCharCode("alis") && !reference.selfReference;
}

} // namespace

KXMovieVerifier::KXMovieVerifier() = default;

KXMovieVerifier::~KXMovieVerifier()
{
    // Ends a modal session that is still open. Without a session it returns early, which is why
    // the window is ordered out separately below.
    hideStatusWindow();
    if (statusWindow_) statusWindow_->orderOut();
}

std::string KXMovieVerifier::verifyMovieAtURL(const std::string& url, uint32_t options, plat::Error* error)
{
    if (url.empty()) return {};
    const std::string path = pathOfURL(url);
    if (path.empty() || !quorIsFileReadableAtPath(path)) return {};
    // Opening never follows a reference, nor asks anyone where a missing file went.
    plat::Ref<KXMovie> movie = KXMovie::movieWithURL(url, error);
    if (!movie) return {};
    plat::Ref<KXMovie> verified = verifyMovie(movie.get(), options, error);
    if (!verified) return {};
    // verifyMovie answers the very same object when nothing was broken, so comparing pointers
    // tells that case from a flattened copy.
    return verified.get() == movie.get() ? url : verified->url();
}

plat::Ref<KXMovie> KXMovieVerifier::verifyMovieWithData(const plat::Data& data, uint32_t options, plat::Error* error)
{
    if (data.empty()) return {};
    plat::Ref<KXMovie> movie = KXMovieWithQuorData(data, "mov");
    if (!movie) {
        if (error) *error = KXError::cantOpenFileErrorWithFileName("")->error();
        return {};
    }
    // The bytes were written to a temporary file: its folder says nothing of where the media are.
    hasFolder_ = false;
    plat::Ref<KXMovie> verified = verifyMovie(movie.get(), options, error);
    // Restored so that a later verification on this object tries relative paths again.
    hasFolder_ = true;
    return verified;
}

plat::Ref<KXMovie> KXMovieVerifier::verifyMovie(KXMovie* movie, uint32_t options, plat::Error* error)
{
    if (!movie) return {};
    // movie_ is a raw pointer, so this reference keeps the movie alive through the whole run. It
    // is also the answer when nothing is broken.
    plat::Ref<KXMovie> kept(movie);
    movie_ = movie;
    options_ = options;
    // Paths found for an earlier movie must not reach this movie's copy.
    found_.clear();
    plat::Ref<KXMovie> answer;
    const std::vector<KXBrokenMovieDataReference> broken = brokenMediaDataRefsAttributesInMovie();
    if (broken.empty()) {
        answer = kept;
    } else {
        showStatusWindow();
        // All or nothing: one reference that stays lost skips the flattening and leaves the answer
        // null. The error is handed to flattened only, so a lost reference does not set it.
        if (tryToResolveBrokenDataRefs(broken)) answer = flattened(error);
        hideStatusWindow();
    }
    movie_ = nullptr;
    options_ = 0;
    found_.clear();
    return answer;
}

std::vector<KXBrokenMovieDataReference> KXMovieVerifier::brokenMediaDataRefsAttributesInMovie() const
{
    std::vector<KXBrokenMovieDataReference> broken;
    const plat::MovieInfo* info = movie_ ? movie_->info() : nullptr;
    if (!info) return broken;
    for (size_t t = 0; t < info->tracks.size(); ++t) {
        const std::vector<plat::MovieDataReference>& references = info->tracks[t].dataReferences;
        // The bound keeps i + 1 within 16 bits: the last i is 65534, stored as 65535. One step
        // further would be stored as 0, which referenceAt refuses.
        for (size_t i = 0; i < references.size() && i < UINT16_MAX; ++i) {
            const plat::MovieDataReference& reference = references[i];
            // Aliases without a path cannot be checked and are passed over, as unreadable ones are.
            if (!isAlias(reference) || reference.path.empty()) continue;
            if (!isReadableMediaFile(reference.path)) broken.push_back({ uint32_t(t + 1), uint16_t(i + 1) });
        }
    }
    return broken;
}

bool KXMovieVerifier::tryToResolveBrokenDataRefs(const std::vector<KXBrokenMovieDataReference>& references)
{
    if (!movie_) return true;
    // Stops at the first failure. Entries already put in found_ are then unused, and verifyMovie
    // clears them.
    for (const KXBrokenMovieDataReference& reference : references)
        if (!resolveBrokenMediaDataRefWithAttributes(&reference)) return false;
    return true;
}

std::optional<std::string> KXMovieVerifier::find(const std::string& recordedPath, const std::string& relativePath) const
{
    namespace fs = std::filesystem;
    // First the path relative to the movie's file: "../" climbs from the movie's folder, at most
    // to the root (a path that climbs further stays there), and the result must name a file.
    if (hasFolder_ && !relativePath.empty() && relativePath.size() <= MaxAliasPathLength
        && relativePath.front() != '/') {
        // For a movie at /a/b/m.mov and the relative path "../c/s.mov", the folder is /a/b and the
        // candidate becomes /a/c/s.mov. The ".." parts are removed from the text alone, without
        // looking at links on disk.
        const fs::path folder = fs::path(pathOfURL(movie_->url())).parent_path();
        const fs::path candidate = (folder / relativePath).lexically_normal();
        // A relative candidate would be looked up from the process's working directory, so only an
        // absolute one counts.
        if (candidate.is_absolute() && isReadableMediaFile(candidate.string())) return candidate.string();
    }
    // The same test failed when the broken list was made, so within a verification this succeeds
    // only if the file has become readable since.
    if (isReadableMediaFile(recordedPath)) return recordedPath;
    return std::nullopt;
}

bool KXMovieVerifier::resolveBrokenMediaDataRefWithAttributes(const KXBrokenMovieDataReference* at)
{
    if (!at || !movie_ || movie_->url().empty()) return false;
    const plat::MovieDataReference* reference = referenceAt(movie_, *at);
    if (!reference || !isAlias(*reference) || reference->path.empty()) return false;
    std::optional<std::string> file = find(reference->path, reference->relativePath);
    if (!file) return false;
    // Keyed by the recorded path, so several references to one file share a single entry.
    found_[reference->path] = *file;
    return true;
}

plat::Ref<KXMovie> KXMovieVerifier::flattened(plat::Error* error)
{
    // Every alias goes into the copy: those found again and those that were never lost.
    std::map<std::string, std::string> files = found_;
    // info() needs no check here: verifyMovie gets this far only with broken references, and those
    // are listed only from a movie that has info.
    for (const plat::MovieTrack& track : movie_->info()->tracks)
        for (const plat::MovieDataReference& reference : track.dataReferences)
            if (isAlias(reference) && !reference.path.empty() && !files.count(reference.path)
                && isReadableMediaFile(reference.path))
                files[reference.path] = reference.path;
    const std::string folder = KXPathsProvider::sharedPathsProvider()->temporaryFolder();
    const std::string destination = extraCreateUniqueFilenameExtension(folder + "/" + quorUIDString(), "mov");
    plat::Error failure;
    const int32_t status
        = plat::MovieConversion::flattenReferenceMovie(pathOfURL(movie_->url()), files, destination, &failure);
    // The failure is collected locally, so the caller's error is written here only when the status
    // is not 0.
    if (status != 0) {
        plat::setError(error, failure);
        return {};
    }
    plat::Ref<KXMovie> copy = KXMovie::movieWithURL(destination, error);
    // A copy that cannot be opened is deleted. A good one stays on disk, since the returned movie
    // was opened from it.
    if (!copy) ::unlink(destination.c_str());
    return copy;
}

// MARK: Status window

bool KXMovieVerifier::loadNibIfNeeded()
{
    // The window is built once and then reused. After a failed attempt statusWindow_ stays null,
    // so the next call builds the parts again.
    if (statusWindow_) return true;
    if (!plat::Application::sharedIfMade()) return false;
    constexpr double width = 360, height = 84;
    auto content = plat::make<plat::View>();
    content->setFrame({ 0, 0, width, height });
    statusMessageTextField_ = plat::make<plat::Label>();
    statusMessageTextField_->setFrame({ 20, 48, width - 40, 18 });
    statusMessageTextField_->setText(KXAlertsText("Verifying movie..."));
    progressIndicator_ = plat::make<plat::ProgressIndicator>();
    progressIndicator_->setFrame({ 20, 20, width - 40, 16 });
    progressIndicator_->setIndeterminate(true);
    content->addSubview(statusMessageTextField_.get());
    content->addSubview(progressIndicator_.get());
    // Without a display no window can be made: the verification goes on without one.
    statusWindow_ = plat::Window::create({ 0, 0, width, height }, plat::WindowStyle::Titled);
    if (!statusWindow_) return false;
    statusWindow_->setContentView(content.get());
    return true;
}

bool KXMovieVerifier::showStatusWindow()
{
    // The option is tested first, so a run without UI does not even create the window.
    if ((options_ & KXMovieVerifierNoUI) || !loadNibIfNeeded()) return false;
    plat::Application* application = plat::Application::sharedIfMade();
    if (!application) return false;
    progressIndicator_->startAnimation();
    plat::Application::ModalSession session = application->beginModalSessionForWindow(statusWindow_.get());
    if (!session) return false;
    ++shows_;
    // One pass of the session puts the window to work without blocking. The session is kept only
    // if it may continue; otherwise it is ended here, and hideStatusWindow finds nothing to end.
    if (application->runModalSession(session) == plat::Application::RunContinuesResponse) {
        session_ = session;
        return true;
    }
    application->endModalSession(session);
    statusWindow_->orderOut();
    return false;
}

void KXMovieVerifier::hideStatusWindow()
{
    // Without a kept session there is nothing to undo, so this may follow a show that failed or
    // did not happen.
    if (!statusWindow_ || !session_) return;
    progressIndicator_->stopAnimation();
    if (plat::Application* application = plat::Application::sharedIfMade())
        application->endModalSession(static_cast<plat::Application::ModalSession>(session_));
    // Cleared so that a second call, such as the one from the destructor, does not end the session
    // twice.
    session_ = nullptr;
    statusWindow_->orderOut();
}
