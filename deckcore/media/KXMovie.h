// The movie wrapper. Pictures are still the stand-in's: no file opens as a movie by itself, and
// every question about a file is answered as for a file that cannot be opened, so media are told
// apart by their pictures and types alone (no file counts as a movie or a sound) unless an opener
// is installed (tests): then the movie the opener makes for a URL is what the file holds.
//
// Sounds are real: a movie made for a sound file (`soundWithURL`) plays it through
// plat::SoundPlayer. `play` starts it; `stop` ends it, fading out first when a fade-out time was
// given; the delegate hears `movieDidEnd` when the sound played to its end (or could not be
// played at all: a file that is missing or not a sound logs one line and ends), and
// `movieDidStop` when it was stopped. Reports come on the main run loop, never inside `play` or
// `stop`, and a playing movie keeps itself alive until its report has run, so whoever started it
// hears of its end. Main thread only.
#pragma once

#include "platform/foundation/Error.h"
#include "platform/runtime/Class.h"
#include "platform/runtime/Geometry.h"

#include <functional>
#include <string>

class KXMovie;
class KXQTVRInstance;
namespace plat {
class SoundPlayer;
}

// What a movie tells the one who listens to it (not retained by the movie). Every report has an
// empty default.
class KXMovieDelegate {
public:
    virtual ~KXMovieDelegate() = default;
    virtual void movieDidChangeImage(KXMovie*) { }
    // Played to its end (or could not be played).
    virtual void movieDidEnd(KXMovie*) { }
    virtual void movieDidPlayOnce(KXMovie*) { }
    // Stopped by `stop` (after its fade-out, when it had one).
    virtual void movieDidStop(KXMovie*) { }
};

// The panorama side of a movie: where the viewer looks (pan and tilt, degrees) and how wide
// (field of view, degrees), and the procedure told each time a new image has been drawn. The
// platform has no panorama player: the instance only holds the angles, and nothing calls the
// procedure but `callImagingCompleteProcedure` (tests).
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
    ImagingCompleteProcedure procedure_ = nullptr;
    void* refCon_ = nullptr;
    uint32_t flags_ = 0;
};

class KXMovie : public plat::Object {
    QUOR_OBJECT(KXMovie, plat::Object)
public:
    // The movie of a file URL, opened without resolving references to other files; null (with
    // `error` set) when it cannot be opened, which is always so without an installed opener.
    static plat::Ref<KXMovie> initWithURLError(const std::string& url, plat::Error* error = nullptr);
    // Whether the file opens without resolving references and can play as video.
    static bool canInitAsVideoWithURLError(const std::string& url, plat::Error* error = nullptr);
    // Whether the file opens and has a protected (rights-managed) track.
    static bool hasProtectedMovieTrackAtMovieWithURLError(const std::string& url, plat::Error* error = nullptr);

    // What a file URL holds, in place of the movie layer; null: nothing opens.
    using Opener = std::function<plat::Ref<KXMovie>(const std::string& url)>;
    static void setStandInOpener(Opener opener);

    // A sound of a file URL (or path), not looked at until it plays: a file that turns out not to
    // be a sound ends at once when played.
    static plat::Ref<KXMovie> soundWithURL(const std::string& url);

    // Sound and no video.
    bool isSound() const { return isSound_; }
    void setSound(bool flag) { isSound_ = flag; }
    // The size of the movie's frames (none for a sound).
    plat::Size naturalSize() const { return naturalSize_; }
    void setNaturalSize(plat::Size size) { naturalSize_ = size; }
    bool isAnimatedGifMovie() const { return false; }
    bool isMovieSelfContained() const { return true; }

    // MARK: Playing (sounds)

    // The file the sound plays; empty for a movie that plays nothing.
    const std::string& soundLocation() const { return location_; }
    // Not retained.
    KXMovieDelegate* delegate() const { return delegate_; }
    void setDelegate(KXMovieDelegate* delegate) { delegate_ = delegate; }

    // Starts the sound from its beginning. Nothing while it plays; a movie without a sound file
    // reports its end at once (on the run loop).
    void play();
    // Ends the sound: over the fade-out time given by `setSoundFadeOutStopTime` when it is above
    // 0 (the time is used up by this stop), otherwise at once. A stop while a fade-out runs does
    // nothing more; nothing when not playing.
    void stop();
    void setSoundFadeOutStopTime(double seconds) { fadeOutStopTime_ = seconds; }
    double soundFadeOutStopTime() const { return fadeOutStopTime_; }
    // Linear, 1 as recorded; applied now and to later plays.
    void setVolume(double volume);
    double volume() const { return volume_; }

    bool isPlaying() const;
    bool isFadingOut() const;
    // The position in seconds of the sound playing or last played (the pipeline's time).
    double currentTime() const;
    // The volume the sound's pipeline applied last (it follows a fade-out).
    double appliedVolume() const;

    // The audio output of sounds started from now on, by element name (empty: the system's
    // output); answers the previous one. Tests render into "fakesink", which keeps real time.
    static std::string setDefaultAudioSink(std::string elementName);

    // MARK: Interactive movies
    //
    // Without a panorama player no movie is interactive unless marked so: the flags are set by
    // whoever makes the movie (tests, until the movie layer reads them from the file).

    // Played in a real movie view while its item is active (a panorama is not, unless marked).
    bool isInteractiveMovie() const { return isInteractiveMovie_; }
    void setInteractiveMovie(bool flag) { isInteractiveMovie_ = flag; }
    bool isPanoramaObject() const { return isPanoramaObject_; }
    void setPanoramaObject(bool flag) { isPanoramaObject_ = flag; }
    bool isQTVRMovie() const { return isQTVRMovie_; }
    void setQTVRMovie(bool flag) { isQTVRMovie_ = flag; }
    // A separate movie of the same panorama, looking where this one looks; null for a movie
    // that is neither a panorama nor a QuickTime VR movie.
    plat::Ref<KXMovie> createQTVRMovie();
    // The panorama instance of a panorama or QuickTime VR movie (made on first use), else null.
    KXQTVRInstance* QTVRInstance();
    static KXQTVRInstance* QTVRInstanceForMovie(KXMovie* movie);
    // The angles of a movie's panorama instance; 0 without one.
    static float tiltAngleForMovie(KXMovie* movie);
    static float panAngleForMovie(KXMovie* movie);
    static float fieldOfViewForMovie(KXMovie* movie);
    // Each does nothing for a movie without a panorama instance.
    void setTiltAngle(float angle);
    void setPanAngle(float angle);
    void setFieldOfView(float angle);

    // Whether the movie draws itself into its card: off between deactivateMovieRenderer and the
    // next activateMovieRenderer (while a real view shows it). Each call is counted (tests).
    void activateMovieRenderer();
    void deactivateMovieRenderer();
    bool isMovieRendererActive() const { return isMovieRendererActive_; }
    int movieRendererActivations() const { return rendererActivations_; }
    int movieRendererDeactivations() const { return rendererDeactivations_; }

    KXMovie();

protected:
    ~KXMovie() override;

private:
    // The sound player of one play has ended; tells the delegate.
    void soundEnded(plat::SoundPlayer* player, int ending);

    plat::Size naturalSize_;
    bool isSound_ = false;
    std::string location_;
    KXMovieDelegate* delegate_ = nullptr;
    double fadeOutStopTime_ = 0;
    double volume_ = 1;
    plat::Ref<plat::SoundPlayer> player_;
    plat::Ref<KXMovie> keepAlive_;
    bool isInteractiveMovie_ = false;
    bool isPanoramaObject_ = false;
    bool isQTVRMovie_ = false;
    plat::Ref<KXQTVRInstance> qtvrInstance_;
    bool isMovieRendererActive_ = true;
    int rendererActivations_ = 0;
    int rendererDeactivations_ = 0;
};
