/*
 * Reads a movie file's track and timing facts when it is opened, answers questions about the movie
 * from them, and makes the playing pipeline only when something first needs it. initWithURL fills
 * info_, which the track, codec and compatibility checks rest on. player() later opens the
 * pipeline from the same URL and hands it the range, loop mode and volume held here; its end and
 * error callbacks come back through weak references. A failed open is remembered with its reason
 * and not tried again. Scene movies, told by their controller type, also get an instance on demand
 * that holds their viewing angles.
 */
#include "deckcore/media/KXMovie.h"

#include "deckcore/media/KXFuzzyReals.h"
#include "deckcore/media/KXMovieRenderer.h"
#include "deckcore/media/KXMovieVisualContextRenderer.h"
#include "deckcore/media/KXVolumeCurve.h"
#include "deckcore/util/errors/KXError.h"
#include "deckcore/util/system/KXExecutableResourceProvider.h"
#include "platform/foundation/FilePath.h"
#include "platform/foundation/Timer.h"
#include "platform/media/Movie.h"
#include "platform/media/MovieInfo.h"
#include "platform/runtime/Format.h"

#include <cmath>
#include <fstream>
#include <set>

QUOR_DEFINE_CLASS(KXMovie, "KXMovie")
QUOR_DEFINE_CLASS(KXQTVRInstance, "KXQTVRInstance")

namespace {

using plat::fourCharCode;

// The order counts: framesPerSecond and trackAtIndex go through these lists from the front, so
// 'vide' is tried before 'MPEG'.
constexpr uint32_t VideoTypes[] = { fourCharCode("vide"), fourCharCode("MPEG") };
constexpr uint32_t SoundTypes[] = { fourCharCode("soun"), fourCharCode("musi") };

// Only file URLs are turned into paths. A plain path, or a URL of another scheme, comes back
// unchanged.
std::string pathOf(const std::string& url)
{
    if (url.rfind("file://", 0) == 0) return KXPathOfFileURL(url);
    return url;
}

} // namespace

// MARK: - Creation

KXMovie::KXMovie()
    : volumeCurve_(std::make_unique<KXVolumeCurve>())
{
}

KXMovie::~KXMovie()
{
    uninstallPlaybackTimer();
    if (player_) {
        if (stopFadeCall_) player_->cancelCall(stopFadeCall_);
        // The handlers are cleared before the rate goes to 0, so that stopping the pipeline cannot
        // report an end or an error for a movie that is already being destroyed.
        player_->setExtremeHandler({});
        player_->setErrorHandler({});
        player_->setRate(0);
    }
    // This also removes the frame notification observer, which is registered under this movie's
    // address and must not outlast it.
    destroyMovieRenderer();
}

plat::Ref<KXMovie> KXMovie::movieWithURL(const std::string& url, plat::Error* error)
{
    auto movie = plat::make<KXMovie>();
    return movie->initWithURL(url, error) ? movie : nullptr;
}

bool KXMovie::initWithURL(const std::string& url, plat::Error* error)
{
    // A movie is opened once: a second call is refused and leaves the facts of the first file in
    // place.
    if (info_) return false;
    // A string without "://" is taken as a path and made a file URL, so that player() and pathOf
    // later work from one form.
    const std::string location = url.find("://") == std::string::npos ? KXFileURLWithPath(url) : url;
    std::optional<plat::MovieInfo> info = plat::MovieInfo::read(pathOf(location), error);
    if (!info) return false;
    // Members are set only from here on, after the read has succeeded, so a failed call leaves the
    // movie empty and it can be tried again.
    url_ = location;
    info_ = std::make_unique<plat::MovieInfo>(std::move(*info));
    originalSize_ = info_->naturalSize;
    // The recorded volume counts from silence to full; louder or negative records are cut.
    movieVolume_ = info_->volume;
    // movieVolume_ keeps the record as read, while volume_ is cut to 0 to 1: a record of 128 gives
    // 0.5, 300 gives 1 and -20 gives 0.
    volume_ = float(std::clamp<int>(info_->volume, 0, 256)) / 256.0f;
    // The play range starts as the whole movie, counted in the movie's time scale units and not in
    // seconds.
    rangeStart_ = 0;
    rangeStop_ = info_->duration;
    updateFade();
    return true;
}

// Unlike movieWithURL this gives a movie even when the file cannot be read. That movie has no
// facts, only its URL and the reason for the failure, and it is marked as failed so that play()
// finds no player, logs the reason and still posts the end its starter waits for.
plat::Ref<KXMovie> KXMovie::soundWithURL(const std::string& url)
{
    plat::Error error;
    if (plat::Ref<KXMovie> movie = movieWithURL(url, &error)) return movie;
    auto movie = plat::make<KXMovie>();
    movie->url_ = url.find("://") == std::string::npos ? KXFileURLWithPath(url) : url;
    movie->playerFailed_ = true;
    movie->playerFailure_ = error.description();
    return movie;
}

plat::Movie* KXMovie::player()
{
    // One test covers three cases: an open pipeline is returned, while a movie whose open failed
    // or whose file was never read returns the empty player_. Without the failure flag each call
    // would try the file again.
    if (player_ || playerFailed_ || !info_) return player_.get();
    plat::Error error;
    player_ = plat::Movie::open(url_, &error);
    if (!player_) {
        playerFailed_ = true;
        playerFailure_ = error.description();
        return nullptr;
    }
    // The movie owns the player and the player owns these handlers, so a strong reference here
    // would keep both alive for good. Locking it inside the handler keeps the movie alive for the
    // length of the callback.
    plat::WeakRef<KXMovie> weak(this);
    player_->setExtremeHandler([weak](plat::Movie&, bool atStop) {
        if (plat::Ref<KXMovie> movie = weak.lock()) movie->playbackDidFinish(atStop);
    });
    player_->setErrorHandler([weak](plat::Movie&, const std::string& message) {
        if (plat::Ref<KXMovie> movie = weak.lock()) movie->playerFailed(message);
    });
    // The loop mode and range may have been set while there was no pipeline, when their setters
    // only store them, so they are handed over here.
    player_->setLoopMode(plat::Movie::LoopMode(loopMode_));
    player_->setRange(seconds(rangeStart_), seconds(rangeStop_));
    // The record is cut again because movieVolume_ holds it uncut: 300 plays at 1.0, 128 at 0.5
    // and a negative one at 0.
    player_->setVolume(std::max(0, int(movieVolume_)) > 256 ? 1.0 : std::max(0, int(movieVolume_)) / 256.0);
    return player_.get();
}

// MARK: - Class checks

bool KXMovie::canPlayMovie(const KXMovie& movie)
{
    // Either one is enough: a still picture passes without a duration, and a sound passes without
    // a size.
    return movie.hasAnythingVisible() || KXFuzzyGreater(float(movie.duration()), 0);
}

bool KXMovie::canPlayMovieAsVideo(const KXMovie& movie)
{
    // A GIF is judged by its samples alone, so one with a single picture is a still and not a
    // video, whatever its duration.
    if (movie.isGifMovie()) return movie.hasMultiplySamples();
    // Scenes pass before the size and duration test, which therefore does not apply to them.
    if (movie.isQTVRMovie() || movie.isPanoramaObject()) return true;
    return movie.hasAnythingVisible() && movie.hasDuration();
}

bool KXMovie::canPlayMovieAsSoundOnly(const KXMovie& movie)
{
    return !movie.hasAnythingVisible() && movie.hasDuration() && movie.hasSound();
}

bool KXMovie::canInitWithURL(const std::string& url, plat::Error* error)
{
    plat::Ref<KXMovie> movie = movieWithURL(url, error);
    // A file that opens but is of the wrong kind gives false without an error being set here; the
    // same holds for the checks that follow.
    return movie && canPlayMovie(*movie);
}

bool KXMovie::canInitAsVideoWithURL(const std::string& url, plat::Error* error)
{
    plat::Ref<KXMovie> movie = movieWithURL(url, error);
    return movie && canPlayMovieAsVideo(*movie);
}

bool KXMovie::canInitAsSoundOnlyWithURL(const std::string& url, plat::Error* error)
{
    plat::Ref<KXMovie> movie = movieWithURL(url, error);
    return movie && canPlayMovieAsSoundOnly(*movie);
}

bool KXMovie::hasProtectedMovieTrackAtMovieWithURL(const std::string& url, plat::Error* error)
{
    plat::Ref<KXMovie> movie = movieWithURL(url, error);
    return movie && movie->hasProtectedMovieTrack();
}

// MARK: - Tracks

uint32_t KXMovie::totalTrackCount() const { return info_ ? uint32_t(info_->tracks.size()) : 0; }

uint32_t KXMovie::trackCountOfType(uint32_t mediaType) const { return trackCountOfTypes(&mediaType, 1); }

uint32_t KXMovie::trackCountOfTypes(const uint32_t* types, uint32_t count) const
{
    if (!info_) return 0;
    uint32_t found = 0;
    for (const plat::MovieTrack& track : info_->tracks)
        if (std::find(types, types + count, track.mediaType) != types + count) ++found;
    return found;
}

// The types are tried in order and the index counts afresh within each, so index 0 is the first
// track of the first listed type that occurs. The pointer leads into info_ and is valid only as
// long as the movie is.
const plat::MovieTrack* KXMovie::trackAtIndex(uint32_t index, const uint32_t* types, uint32_t count) const
{
    if (!info_) return nullptr;
    for (uint32_t t = 0; t < count; ++t) {
        uint32_t seen = 0;
        for (const plat::MovieTrack& track : info_->tracks)
            if (track.mediaType == types[t] && seen++ == index) return &track;
    }
    return nullptr;
}

uint32_t KXMovie::mediaSampleDescriptionsCountForTrack(const plat::MovieTrack* track)
{
    return track ? uint32_t(track->sampleDescriptions.size()) : 0;
}

uint32_t KXMovie::mediaSampleDataFormatForTrack(const plat::MovieTrack* track, uint32_t descriptionIndex)
{
    // A missing track or an index past the last description gives 0 and not an error.
    if (!track || descriptionIndex >= track->sampleDescriptions.size()) return 0;
    return track->sampleDescriptions[descriptionIndex].dataFormat;
}

// MARK: - Facts

bool KXMovie::hasVideo() const { return trackCountOfTypes(VideoTypes, 2) > 0; }
bool KXMovie::hasSound() const { return trackCountOfTypes(SoundTypes, 2) > 0; }

bool KXMovie::isFlash() const
{
    // Without the test for no tracks, the loop would have nothing to refuse and an empty movie
    // would count as Flash.
    if (!info_ || info_->tracks.empty()) return false;
    for (const plat::MovieTrack& track : info_->tracks)
        if (track.mediaType != fourCharCode("flsh")) return false;
    return true;
}

bool KXMovie::hasMultiplySamples() const
{
    if (!info_) return false;
    // Samples are added up over the enabled visual tracks, so two tracks of one sample each make 2
    // and the answer is true.
    uint64_t samples = 0;
    for (const plat::MovieTrack& track : info_->tracks)
        if (track.enabled && track.visual) samples += track.sampleCount;
    return samples > 1;
}

bool KXMovie::isGifMovie() const
{
    if (!info_) return false;
    for (const plat::MovieTrack& track : info_->tracks) {
        // Disabled tracks and tracks without pictures have no say; one 'gif ' description in the
        // others is enough.
        if (!track.enabled || !track.visual) continue;
        for (const plat::MovieSampleDescription& d : track.sampleDescriptions)
            if (d.dataFormat == fourCharCode("gif ")) return true;
    }
    return false;
}

bool KXMovie::isMIDI() const
{
    // Exactly one sound track is required, which also ensures that trackAtIndex finds one, so the
    // pointer below is used without a null test.
    if (!isSound() || trackCountOfTypes(SoundTypes, 2) != 1) return false;
    const plat::MovieTrack* track = trackAtIndex(0, SoundTypes, 2);
    for (const plat::MovieSampleDescription& d : track->sampleDescriptions)
        if (d.dataFormat == fourCharCode("musi")) return true;
    return false;
}

bool KXMovie::hasAnythingVisible() const
{
    return KXFuzzyGreater(float(originalSize_.width), 0) && KXFuzzyGreater(float(originalSize_.height), 0);
}

// About a hundredth of a second is the least that counts as a duration here, while canPlayMovie
// accepts anything above zero.
bool KXMovie::hasDuration() const { return KXFuzzyAtLeast(float(duration()), 0.01f); }

// Judged from the recorded formats without decoding a frame: 32-bit video can carry alpha and a
// GIF can have transparent pixels, so one such description is enough to say no. A movie without
// 'vide' tracks counts as opaque. The renderers are created with this answer.
bool KXMovie::isOpaque() const
{
    if (!info_) return false;
    for (const plat::MovieTrack& track : info_->tracks) {
        if (track.mediaType != fourCharCode("vide")) continue;
        for (const plat::MovieSampleDescription& d : track.sampleDescriptions)
            if (d.depth == 32 || d.dataFormat == fourCharCode("gif ")) return false;
    }
    return true;
}

bool KXMovie::isMovieSelfContained() const
{
    // No facts, no tracks or no references all count as self-contained; a single reference to
    // another file is enough to deny it.
    if (!info_) return true;
    for (const plat::MovieTrack& track : info_->tracks)
        for (const plat::MovieDataReference& reference : track.dataReferences)
            if (!reference.selfReference) return false;
    return true;
}

bool KXMovie::hasProtectedMovieTrack() const
{
    if (!info_) return false;
    // Only enabled 'soun' tracks are asked, so protection on a track of another type does not show
    // here.
    for (const plat::MovieTrack& track : info_->tracks)
        if (track.enabled && track.mediaType == fourCharCode("soun") && track.isProtected) return true;
    return false;
}

uint32_t KXMovie::movieControllerType() const { return info_ ? info_->controllerType : fourCharCode("????"); }

int32_t KXMovie::numberOfFramesForMediaType(uint32_t mediaType) const
{
    if (!info_ || isQTVRMovie() || isPanoramaObject()) return 0;
    // Every sample start of the type's tracks is one interesting time; samples of two tracks that
    // start together count once.
    std::set<int64_t> times;
    // Tracks without recorded sample times offer only a count. The largest such count competes
    // with the number of distinct times and is not added to it: times 0, 20, 40 and 0, 40, 60 make
    // 4, and a further untimed track of 10 samples makes the result 10.
    uint64_t uncounted = 0;
    for (const plat::MovieTrack& track : info_->tracks) {
        if (track.mediaType != mediaType) continue;
        if (track.sampleTimes.empty())
            uncounted = std::max(uncounted, track.sampleCount);
        else
            times.insert(track.sampleTimes.begin(), track.sampleTimes.end());
    }
    return int32_t(std::min<uint64_t>(std::max<uint64_t>(times.size(), uncounted), INT32_MAX));
}

int32_t KXMovie::framesPerSecond() const
{
    if (!info_) return 0;
    // 'MPEG' tracks are considered only when there are no 'vide' tracks or these give a rate of 0.
    for (uint32_t type : VideoTypes) {
        bool hasTrack = false;
        for (const plat::MovieTrack& track : info_->tracks)
            if (track.mediaType == type) hasTrack = true;
        if (!hasTrack) continue;
        const int64_t frames = numberOfFramesForMediaType(type);
        // A movie without duration has no rate.
        if (info_->duration <= 0) continue;
        // Whole-number division cuts the fraction: 299 frames at time scale 600 over a duration of
        // 6000 give 179400 / 6000, so 29. Multiplying comes first, since 600 / 6000 alone would
        // already be 0. A rate below 1 becomes 0 and the next type is tried.
        const int64_t rate = int64_t(info_->timeScale) * frames / info_->duration;
        if (rate > 0) return int32_t(std::min<int64_t>(rate, INT32_MAX));
    }
    return 0;
}

// Passes when sound is 'mp4a' at no more than 44100 Hz and there is at most one 'vide' track, in
// 'avc1' alone. Disabled tracks are judged too, and tracks of other types are ignored.
bool KXMovie::isCompatibleWithIPad() const
{
    if (!info_) return false;
    uint32_t videoTracks = 0;
    for (const plat::MovieTrack& track : info_->tracks) {
        if (std::find(std::begin(SoundTypes), std::end(SoundTypes), track.mediaType) != std::end(SoundTypes)) {
            // This return is also what makes front() valid further down.
            if (track.sampleDescriptions.empty()) return false;
            for (const plat::MovieSampleDescription& d : track.sampleDescriptions)
                if (d.dataFormat != fourCharCode("mp4a")) return false;
            if (track.sampleDescriptions.front().sampleRate > 44100) return false;
        }
        if (track.mediaType == fourCharCode("vide")) {
            if (++videoTracks > 1) return false;
            for (const plat::MovieSampleDescription& d : track.sampleDescriptions)
                if (d.dataFormat != fourCharCode("avc1")) return false;
        }
    }
    return true;
}

// Reads the file's leading 'ftyp' box itself, since the brands are not taken from info_. The major
// brand is tried first and then the compatible ones; a file that cannot be opened or does not
// begin with that box gives false.
bool KXMovie::isCompatibleWithIBooksAuthor() const
{
    const std::string path = pathOf(url_);
    if (path.empty()) return false;
    std::ifstream stream(path, std::ios::binary);
    if (!stream) return false;
    auto readWord = [&stream](uint32_t& word) {
        uint8_t bytes[4];
        if (!stream.read(reinterpret_cast<char*>(bytes), 4)) return false;
        // The words are stored with the high byte first and are put together byte by byte, so the
        // result does not depend on the machine's own byte order.
        word = (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) | bytes[3];
        return true;
    };
    const bool video = hasVideo();
    auto accepted = [video](uint32_t brand) {
        if (brand == fourCharCode("M4V ") || brand == fourCharCode("M4VH") || brand == fourCharCode("M4VP"))
            return true;
        // The audio brand is accepted only for a movie without video tracks.
        return brand == fourCharCode("M4A ") && !video;
    };
    uint32_t size = 0, type = 0, brand = 0, minor = 0;
    // Size, type and major brand take 12 bytes, so a smaller box cannot hold them.
    if (!readWord(size) || size < 12 || !readWord(type) || type != fourCharCode("ftyp") || !readWord(brand))
        return false;
    if (accepted(brand)) return true;
    // After the minor version, 16 bytes are used up; at least 20 are needed for one compatible
    // brand to follow.
    if (size < 20 || !readWord(minor)) return false;
    // A box of 28 bytes has (28 - 16) / 4 = 3 compatible brands. A size larger than the file does
    // no harm to the loop, which ends when a read fails.
    for (uint32_t n = (size - 16) / 4; n > 0; --n) {
        if (!readWord(brand)) return false;
        if (accepted(brand)) return true;
    }
    return false;
}

// MARK: - Codec checks

bool KXMovie::isExistComponentForTrack(bool video, const plat::MovieTrack& track, uint32_t* missing)
{
    // Stops at the first format without a decoder and hands it back in missing. A track without
    // descriptions passes and leaves missing as the caller set it.
    for (const plat::MovieSampleDescription& d : track.sampleDescriptions) {
        if (!plat::movieDecoderExists(d.dataFormat, video)) {
            if (missing) *missing = d.dataFormat;
            return false;
        }
        if (missing) *missing = 0;
    }
    return true;
}

namespace {

bool existsDecompressor(const KXMovie& movie, bool video, plat::Error* error)
{
    const uint32_t* types = video ? VideoTypes : SoundTypes;
    for (uint32_t index = 0;; ++index) {
        const plat::MovieTrack* track = movie.trackAtIndex(index, types, 2);
        if (!track) return true;
        uint32_t missing = 0;
        if (KXMovie::isExistComponentForTrack(video, *track, &missing)) continue;
        if (error) {
            // The program's strings table words it; the English text stands in where it has none.
            const std::string format = KXExecutableResourceProvider::sharedInstance()->localizedStringForKeyValueTable(
                video ? KXMovieVideoDecompressorError : KXMovieSoundDecompressorError,
                video ? "The video codec \u201c%@\u201d needed by the movie \u201c%@\u201d is not installed."
                      : "The sound codec \u201c%@\u201d needed by the movie \u201c%@\u201d is not installed.",
                "");
            // The arguments follow the order of the two placeholders in the English text: the
            // codec's four characters, then the file's name without its folders.
            const std::string description = plat::format(format,
                { plat::Value(KXMovie::osTypeToString(missing)),
                    plat::Value(plat::filepath::lastComponent(pathOf(movie.url()))) });
            *error = KXMovie::errorForCode(video ? 20514 : 20515, &description);
        }
        return false;
    }
}

} // namespace

bool KXMovie::existsVideoDecompressor(plat::Error* error) const { return existsDecompressor(*this, true, error); }
bool KXMovie::existsSoundDecompressor(plat::Error* error) const { return existsDecompressor(*this, false, error); }

bool KXMovie::checkExistingForCodecs(plat::Error* error) const
{
    // Video is asked first and a failure there skips the sound check, so when both codecs are
    // missing the error speaks of the video one.
    return existsVideoDecompressor(error) && existsSoundDecompressor(error);
}

std::string KXMovie::osTypeToString(uint32_t code) { return plat::fourCharCodeString(code); }

plat::Error KXMovie::errorForCode(int64_t code, const std::string* description)
{
    // The code picks the domain: 20514 is above 9999 and goes to the program's own, while 260
    // would go to Cocoa's.
    plat::Error error(code > 9999 ? KXSpecificErrorDomain : plat::CocoaErrorDomain, code);
    if (description) error.userInfo.set(plat::LocalizedDescriptionKey, plat::Value(*description));
    return error;
}

// MARK: - Scenes

bool KXMovie::isQTVRMovie() const
{
    // These types and those of isPanoramaObject do not overlap, so code that means any scene has
    // to ask both.
    const uint32_t type = movieControllerType();
    return type == fourCharCode("qtvr") || type == fourCharCode("obje") || type == fourCharCode("stna");
}

bool KXMovie::isPanoramaObject() const
{
    const uint32_t type = movieControllerType();
    return type == fourCharCode("pano") || type == fourCharCode("STpn");
}

void KXQTVRInstance::setImagingCompleteProcedure(ImagingCompleteProcedure procedure, void* refCon, uint32_t flags)
{
    procedure_ = procedure;
    // Clearing the procedure clears its context and flags as well, so no pointer to the caller's
    // data stays behind.
    refCon_ = procedure ? refCon : nullptr;
    flags_ = procedure ? flags : 0;
}

int32_t KXQTVRInstance::callImagingCompleteProcedure()
{
    if (!procedure_) return 0;
    // The procedure may let go of the last other reference to this instance; holding one here
    // keeps it alive until the call returns.
    plat::Ref<KXQTVRInstance> keep(this);
    return procedure_(this, refCon_);
}

KXQTVRInstance* KXMovie::QTVRInstance()
{
    // Null for a movie that is no scene. The angle getters turn that into 0 and the setters into
    // doing nothing.
    if (!isQTVRMovie() && !isPanoramaObject()) return nullptr;
    if (!qtvrInstance_) qtvrInstance_ = plat::make<KXQTVRInstance>();
    return qtvrInstance_.get();
}

KXQTVRInstance* KXMovie::QTVRInstanceForMovie(KXMovie* movie) { return movie ? movie->QTVRInstance() : nullptr; }

float KXMovie::tiltAngleForMovie(KXMovie* movie)
{
    KXQTVRInstance* instance = QTVRInstanceForMovie(movie);
    return instance ? instance->tiltAngle() : 0;
}

float KXMovie::panAngleForMovie(KXMovie* movie)
{
    KXQTVRInstance* instance = QTVRInstanceForMovie(movie);
    return instance ? instance->panAngle() : 0;
}

float KXMovie::fieldOfViewForMovie(KXMovie* movie)
{
    KXQTVRInstance* instance = QTVRInstanceForMovie(movie);
    return instance ? instance->fieldOfView() : 0;
}

void KXMovie::setTiltAngle(float angle)
{
    KXQTVRInstance* instance = QTVRInstance();
    if (!instance) return;
    instance->setTiltAngle(angle);
    redraw();
    // The movie's time has not moved and there may be no renderer yet, so the change of picture is
    // announced here directly. Pan and field of view do the same.
    notifyNewImageAvailable();
}

void KXMovie::setPanAngle(float angle)
{
    KXQTVRInstance* instance = QTVRInstance();
    if (!instance) return;
    instance->setPanAngle(angle);
    redraw();
    notifyNewImageAvailable();
}

void KXMovie::setFieldOfView(float angle)
{
    KXQTVRInstance* instance = QTVRInstance();
    if (!instance) return;
    instance->setFieldOfView(angle);
    redraw();
    notifyNewImageAvailable();
}

uint32_t KXMovie::angularUnits()
{
    KXQTVRInstance* instance = QTVRInstance();
    return instance ? instance->angularUnits() : 0;
}

void KXMovie::setAngularUnits(uint32_t units)
{
    if (KXQTVRInstance* instance = QTVRInstance()) instance->setAngularUnits(units);
}

void KXMovie::QTVRConstraintsForType(int, float* minValue, float* maxValue)
{
    if (!QTVRInstance()) return;
    if (minValue) *minValue = 0;
    if (maxValue) *maxValue = 0;
}

namespace {
float limit(KXMovie& movie, int type, bool maximum)
{
    // Both start at 0 because QTVRConstraintsForType leaves them untouched for a movie that is no
    // scene.
    float low = 0, high = 0;
    movie.QTVRConstraintsForType(type, &low, &high);
    return maximum ? high : low;
}
} // namespace

// The second argument selects the angle: 0 for pan, 1 for tilt and 2 for field of view.
float KXMovie::minPanAngle() { return limit(*this, 0, false); }
float KXMovie::maxPanAngle() { return limit(*this, 0, true); }
float KXMovie::minTiltAngle() { return limit(*this, 1, false); }
float KXMovie::maxTiltAngle() { return limit(*this, 1, true); }
float KXMovie::minFieldOfView() { return limit(*this, 2, false); }
float KXMovie::maxFieldOfView() { return limit(*this, 2, true); }

plat::Ref<KXMovie> KXMovie::createQTVRMovie()
{
    if (!isQTVRMovie() && !isPanoramaObject()) return nullptr;
    // The copy is opened afresh from the URL, so it is null when the file can no longer be read.
    // Only the three angles are carried over, not the play range, loop mode or volume.
    plat::Ref<KXMovie> copy = movieWithURL(url_);
    if (copy) setQTVRParametersToMovie(copy.get());
    return copy;
}

void KXMovie::setQTVRParametersToMovie(KXMovie* movie)
{
    KXQTVRInstance* instance = QTVRInstanceForMovie(movie);
    if (!instance) return;
    // An angle that already matches is not set again. Writing to the instance directly leaves out
    // the redraw and the notification that the movie's own setters add.
    if (instance->tiltAngle() != tiltAngle()) instance->setTiltAngle(tiltAngle());
    if (instance->panAngle() != panAngle()) instance->setPanAngle(panAngle());
    if (instance->fieldOfView() != fieldOfView()) instance->setFieldOfView(fieldOfView());
}
