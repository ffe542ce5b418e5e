// The movie wrapper: every movie and sound of the system opens as a KXMovie.
//
// A movie is two things of the platform layer: the facts of its file (plat::MovieInfo: tracks,
// sample descriptions, brands, the recorded time scale and volume, the controller type), read
// when the movie is made, and a playing pipeline (plat::Movie), opened the first time something
// plays, moves or draws the movie. Opening never follows a data reference to another file: a
// movie whose media moved opens, and the missing media simply do not play.
//
// Times at the interface are seconds; inside, the movie keeps its positions as time values of
// its time scale (the file's, 600 for containers that record none), so ranges, fades and ends
// fall on the same grid as the file's. Volumes are 0 to 1 and kept in 8.8 fixed point.
//
// Reports: the delegate and the notifications below, on the main run loop; the ends of the play
// range come from the pipeline's bus. A playing movie keeps itself alive until it stops, so
// whoever started it hears of its end. Main thread only.
#pragma once

#include "deckcore/util/geometry/KXTimeRange.h"
#include "platform/foundation/Error.h"
#include "platform/runtime/Class.h"
#include "platform/runtime/Geometry.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class KXMovie;
class KXMovieRenderer;
class KXMovieVisualContextRenderer;
class KXQTVRInstance;
class KXVolumeCurve;
namespace plat {
class Image;
class Movie;
class Timer;
struct MovieInfo;
struct MovieTrack;
} // namespace plat

// Posted with the movie as object.
inline constexpr const char* KXMovieDidStartNotification = "KXMovieDidStartNotification";
inline constexpr const char* KXMovieDidStopNotification = "KXMovieDidStopNotification";
inline constexpr const char* KXMovieDidEndNotification = "KXMovieDidEndNotification";
inline constexpr const char* KXMovieDidPlayOnceNotification = "KXMovieDidPlayOnceNotification";
inline constexpr const char* KXMovieImageDidChangeNotification = "KXMovieImageDidChangeNotification";
inline constexpr const char* KXMovieRateDidChangeNotification = "KXMovieRateDidChangeNotification";
// The user-info key of the new rate (a float number) in a rate change.
inline constexpr const char* KXMovieRateDidChangeNotificationParameter = "KXMovieRateDidChangeNotificationParameter";
// Keys of the localized formats of the missing-codec errors (codec, file name).
inline constexpr const char* KXMovieVideoDecompressorError = "KXMovieVideoDecompressorError";
inline constexpr const char* KXMovieSoundDecompressorError = "KXMovieSoundDecompressorError";

// What a movie tells the one who listens to it (not retained by the movie). Every report has an
// empty default.
class KXMovieDelegate {
public:
    virtual ~KXMovieDelegate() = default;
    virtual void movieDidChangeImage(KXMovie*) { }
    // Reached an end of its play range without looping (or could not be played at all).
    virtual void movieDidEnd(KXMovie*) { }
    // Reached an end of its play range while looping.
    virtual void movieDidPlayOnce(KXMovie*) { }
    // A playing movie was stopped (after its stop fade-out, when it had one).
    virtual void movieDidStop(KXMovie*) { }
};

// The scene view of a QuickTime VR or panorama movie: where the viewer looks (pan and tilt),
// how wide (field of view), in which angular units, and the procedure told each time a new image
// has been drawn. No player shows such scenes here: the instance keeps the values it is given,
// and its limits are 0.
class KXQTVRInstance : public plat::Object {
    QUOR_OBJECT(KXQTVRInstance, plat::Object)
public:
    // Told with the instance and the reference given with it; answers an error code (0: none).
    using ImagingCompleteProcedure = int32_t (*)(KXQTVRInstance* instance, void* refCon);

    KXQTVRInstance() = default;

    float panAngle() const { return panAngle_; }
    void setPanAngle(float angle) { panAngle_ = angle; }
    float tiltAngle() const { return tiltAngle_; }
    void setTiltAngle(float angle) { tiltAngle_ = angle; }
    float fieldOfView() const { return fieldOfView_; }
    void setFieldOfView(float angle) { fieldOfView_ = angle; }
    uint32_t angularUnits() const { return angularUnits_; }
    void setAngularUnits(uint32_t units) { angularUnits_ = units; }

    // A null procedure removes the installed one.
    void setImagingCompleteProcedure(ImagingCompleteProcedure procedure, void* refCon, uint32_t flags);
    ImagingCompleteProcedure imagingCompleteProcedure() const { return procedure_; }
    void* imagingCompleteRefCon() const { return refCon_; }
    uint32_t imagingCompleteFlags() const { return flags_; }
    // Calls the installed procedure as a drawn image would; 0 when none is installed.
    int32_t callImagingCompleteProcedure();

protected:
    ~KXQTVRInstance() override = default;

private:
    float panAngle_ = 0;
    float tiltAngle_ = 0;
    float fieldOfView_ = 0;
    uint32_t angularUnits_ = 0;
    ImagingCompleteProcedure procedure_ = nullptr;
    void* refCon_ = nullptr;
    uint32_t flags_ = 0;
};

class KXMovie : public plat::Object {
    QUOR_OBJECT(KXMovie, plat::Object)
public:
    enum LoopMode : int32_t { NoLoop = 0, Loop = 1, BackAndForth = 2 };

    // MARK: Creation and class checks

    // The movie of a file URL (or path), opened without resolving references to other files;
    // null with `error` set when the file holds no movie.
    static plat::Ref<KXMovie> movieWithURL(const std::string& url, plat::Error* error = nullptr);
    // Opens the file into a movie made without one (what movieWithURL does); false with `error`
    // set when the file holds no movie. Once only.
    bool initWithURL(const std::string& url, plat::Error* error = nullptr);
    static plat::Ref<KXMovie> initWithURLError(const std::string& url, plat::Error* error = nullptr)
    {
        return movieWithURL(url, error);
    }
    // A sound of a file URL (or path) for the sound actions: the movie of the file, or, when the
    // file holds none, a movie that logs why and reports its end at once when played.
    static plat::Ref<KXMovie> soundWithURL(const std::string& url);

    static bool canInitWithURL(const std::string& url, plat::Error* error = nullptr);
    static bool canInitAsVideoWithURL(const std::string& url, plat::Error* error = nullptr);
    static bool canInitAsSoundOnlyWithURL(const std::string& url, plat::Error* error = nullptr);
    static bool hasProtectedMovieTrackAtMovieWithURL(const std::string& url, plat::Error* error = nullptr);
    static bool canInitAsVideoWithURLError(const std::string& url, plat::Error* error = nullptr)
    {
        return canInitAsVideoWithURL(url, error);
    }
    static bool hasProtectedMovieTrackAtMovieWithURLError(const std::string& url, plat::Error* error = nullptr)
    {
        return hasProtectedMovieTrackAtMovieWithURL(url, error);
    }
    // The checks over an opened movie.
    static bool canPlayMovie(const KXMovie& movie);
    static bool canPlayMovieAsVideo(const KXMovie& movie);
    static bool canPlayMovieAsSoundOnly(const KXMovie& movie);

    // The file URL the movie was opened from.
    const std::string& url() const { return url_; }
    // The file's facts; null for a sound whose file holds no movie.
    const plat::MovieInfo* info() const { return info_.get(); }
    // The playing pipeline, opened on first use; null when the file cannot be played.
    plat::Movie* player();
    // Not retained.
    KXMovieDelegate* delegate() const { return delegate_; }
    void setDelegate(KXMovieDelegate* delegate) { delegate_ = delegate; }
    // The picture size at opening, and now (the same: movies are not resized here).
    plat::Size originalSize() const { return originalSize_; }
    plat::Size size() const { return originalSize_; }
    plat::Size naturalSize() const { return originalSize_; }

    // MARK: Facts

    bool hasVideo() const;
    bool hasSound() const;
    // Sound and no video.
    bool isSound() const { return hasSound() && !hasVideo(); }
    bool isFlash() const;
    bool isGifMovie() const;
    bool isAnimatedGifMovie() const { return isGifMovie() && hasMultiplySamples(); }
    bool isMIDI() const;
    bool hasAnythingVisible() const;
    bool hasDuration() const;
    bool isOpaque() const;
    // Wired sprites, Flash and scenes need a player of their own, which this platform lacks: no
    // movie is interactive here (a movie kind of a player that has one answers for itself).
    virtual bool isInteractiveMovie() const { return false; }
    bool isMovieSelfContained() const;
    bool hasMultiplySamples() const;
    bool hasProtectedMovieTrack() const;
    bool isCompatibleWithIPad() const;
    bool isCompatibleWithIBooksAuthor() const;
    uint32_t totalTrackCount() const;
    uint32_t trackCountOfType(uint32_t mediaType) const;
    uint32_t trackCountOfTypes(const uint32_t* types, uint32_t count) const;
    // The index-th track (from 0) of the first of `types` that has one; null when none has.
    const plat::MovieTrack* trackAtIndex(uint32_t index, const uint32_t* types, uint32_t count) const;
    static uint32_t mediaSampleDescriptionsCountForTrack(const plat::MovieTrack* track);
    static uint32_t mediaSampleDataFormatForTrack(const plat::MovieTrack* track, uint32_t descriptionIndex);
    int32_t numberOfFramesForMediaType(uint32_t mediaType) const;
    int32_t framesPerSecond() const;
    // The controller type of the movie's user data ('????' without one).
    uint32_t movieControllerType() const;

    // MARK: Codec checks

    // Whether every sample description of the track has a decoder of the kind; the first format
    // without one goes to `missing`.
    static bool isExistComponentForTrack(bool video, const plat::MovieTrack& track, uint32_t* missing);
    bool existsVideoDecompressor(plat::Error* error = nullptr) const;
    bool existsSoundDecompressor(plat::Error* error = nullptr) const;
    bool checkExistingForCodecs(plat::Error* error = nullptr) const;
    static std::string osTypeToString(uint32_t code);
    static plat::Error errorForCode(int64_t code, const std::string* description);

    // MARK: Playing

    // Starts the movie at its rate 1, from the range's start when it stands at the range's end.
    void play();
    // Stops: over the stop fade-out time when one is set, else at once. Nothing while a stop
    // fade-out runs.
    void stop();
    bool isPlaying() const;
    // A stop fade-out is under way.
    bool isFadingOut() const { return stopFadeCall_ != 0; }
    float rate() const;
    void setRate(float rate);
    void adjustCurrentTimeForSetRate(float rate);
    void stepForward() { makeStepWithRate(1); }
    void stepBack() { makeStepWithRate(-1); }
    void makeStepWithRate(int32_t count);
    void gotoBeginning();
    void gotoEnd();

    double currentTime() const;
    void setCurrentTime(double seconds);
    double duration() const;
    double posterTime() const { return 0; }
    KXTimeRange playRange() const;
    void setPlayRange(KXTimeRange range);

    int32_t loopMode() const;
    void setLoopMode(int32_t mode);
    uint32_t playCount() const { return playCount_; }
    // 1 plays once; any other count loops, 0 without end.
    void setPlayCount(uint32_t count);

    // MARK: Volume and fades

    float volume() const { return volume_; }
    void setVolume(float volume) { setVolumeUpdateFade(volume, true); }
    void setVolumeUpdateFade(float volume, bool updateFade);
    double soundFadeInTime() const { return soundFadeInTime_; }
    void setSoundFadeInTime(double seconds) { soundFadeInTime_ = seconds; }
    double soundFadeOutTime() const { return soundFadeOutTime_; }
    void setSoundFadeOutTime(double seconds) { soundFadeOutTime_ = seconds; }
    double soundFadeOutStopTime() const { return soundFadeOutStopTime_; }
    void setSoundFadeOutStopTime(double seconds) { soundFadeOutStopTime_ = seconds; }
    // Rebuilds the fade ranges of the volume curve for the play range.
    void updateFade();
    const KXVolumeCurve& volumeCurve() const { return *volumeCurve_; }
    // The 0.05-second timer that applies the fades (null while none runs).
    plat::Timer* playbackTimer() const { return playbackTimer_.get(); }
    // The volume the audio output applied last (it follows the fades).
    double appliedVolume() const;

    // The audio output of movies opened from now on, by element name (empty: the system's
    // output); answers the previous one. Tests render into "fakesink", which keeps real time.
    static std::string setDefaultAudioSink(std::string elementName);

    // MARK: Scenes (QuickTime VR and panoramas)

    bool isQTVRMovie() const;
    bool isPanoramaObject() const;
    // The scene instance of a QuickTime VR or panorama movie (made on first use), else null.
    KXQTVRInstance* QTVRInstance();
    static KXQTVRInstance* QTVRInstanceForMovie(KXMovie* movie);
    static float tiltAngleForMovie(KXMovie* movie);
    static float panAngleForMovie(KXMovie* movie);
    static float fieldOfViewForMovie(KXMovie* movie);
    float tiltAngle() { return tiltAngleForMovie(this); }
    float panAngle() { return panAngleForMovie(this); }
    float fieldOfView() { return fieldOfViewForMovie(this); }
    // Each does nothing for a movie without a scene instance; otherwise sets, redraws and
    // announces a new image.
    void setTiltAngle(float angle);
    void setPanAngle(float angle);
    void setFieldOfView(float angle);
    uint32_t angularUnits();
    void setAngularUnits(uint32_t units);
    // Limits of the view: 0 here (no scene player reports any).
    void QTVRConstraintsForType(int type, float* minValue, float* maxValue);
    float minFieldOfView();
    float maxFieldOfView();
    float minPanAngle();
    float maxPanAngle();
    float minTiltAngle();
    float maxTiltAngle();
    void showDefaultView() { }
    // A separate movie of the same scene, looking where this one looks; null for a movie that is
    // neither a QuickTime VR movie nor a panorama.
    plat::Ref<KXMovie> createQTVRMovie();
    void setQTVRParametersToMovie(KXMovie* movie);

    // MARK: Renderer and images

    // The frame renderer, made on first demand; null when the movie shows nothing.
    KXMovieRenderer* movieRenderer();
    void makeSureWeHaveMovieRendererIfPossible() { movieRenderer(); }
    // The renderer as made (its base), null while none is.
    KXMovieVisualContextRenderer* visualContextRenderer() const { return renderer_.get(); }
    bool hasMovieRenderer() const { return renderer_ != nullptr; }
    void destroyMovieRenderer();
    void invalidateRenderer();
    // Hand the movie to a platform movie view and take it back; they nest.
    void deactivateMovieRenderer();
    void activateMovieRenderer();
    uint32_t movieRendererDeactivateCounter() const { return deactivations_; }
    bool isMovieRendererActive() const { return deactivations_ == 0; }
    void redraw();
    // The current frame as an image; null without a renderer or a frame.
    plat::Ref<plat::Image> currentFrameImage();
    plat::Ref<plat::Image> posterFrameImage();

    KXMovie();

protected:
    ~KXMovie() override;

private:
    // MARK: Internals (KXMovie+Playback.cpp, KXMovie+Fades.cpp)
    int64_t timeScale() const;
    int64_t timeValue(double seconds) const; // rounded to the nearest value
    double seconds(int64_t value) const;
    int64_t currentTimeValue() const;
    void stopAtOnce();
    void playbackDidFinish(bool atStop);
    void startSoundFadeOut();
    void installPlaybackTimer();
    void uninstallPlaybackTimer();
    void correctPlayback();
    void notifyNewImageAvailable();
    void reportCannotPlay(const std::string& why);
    void playerFailed(const std::string& message);
    void keepAliveWhilePlaying();

    std::string url_;
    std::unique_ptr<plat::MovieInfo> info_;
    plat::Ref<plat::Movie> player_;
    bool playerFailed_ = false;
    std::string playerFailure_;
    KXMovieDelegate* delegate_ = nullptr;
    plat::Size originalSize_;
    plat::Ref<KXMovieVisualContextRenderer> renderer_;
    uint32_t deactivations_ = 0;
    std::unique_ptr<KXVolumeCurve> volumeCurve_;
    int16_t movieVolume_ = 256; // the pipeline's volume in 8.8 fixed point, as recorded at first
    float volume_ = 1;
    float initialVolume_ = 1;
    double soundFadeInTime_ = 0;
    double soundFadeOutTime_ = 0;
    double soundFadeOutStopTime_ = 0;
    plat::Ref<plat::Timer> playbackTimer_;
    unsigned stopFadeCall_ = 0;
    uint32_t playCount_ = 1;
    uint32_t currentPlayCount_ = 0;
    int32_t previousLoopMode_ = NoLoop;
    int32_t loopMode_ = NoLoop;
    int64_t rangeStart_ = 0; // time values
    int64_t rangeStop_ = 0;
    std::optional<double> startTime_; // the start of the play range last set
    plat::Ref<KXQTVRInstance> qtvrInstance_;
    plat::Ref<KXMovie> keepAlive_;
};
