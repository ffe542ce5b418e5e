#include "deckcore/media/KXMovie.h"

#include "platform/foundation/RunLoop.h"
#include "platform/media/SoundPlayer.h"
#include "platform/runtime/Format.h"

QUOR_DEFINE_CLASS(KXMovie, "KXMovie")
QUOR_DEFINE_CLASS(KXQTVRInstance, "KXQTVRInstance")

namespace {

plat::Error cannotOpen(const std::string& url)
{
    plat::Error error(plat::CocoaErrorDomain, plat::FileReadUnknownError, "The movie layer is not available.");
    error.userInfo.set(plat::URLErrorKey, plat::Value(url));
    return error;
}

KXMovie::Opener& opener()
{
    static KXMovie::Opener installed;
    return installed;
}

} // namespace

void KXMovie::setStandInOpener(Opener installed) { opener() = std::move(installed); }

plat::Ref<KXMovie> KXMovie::initWithURLError(const std::string& url, plat::Error* error)
{
    if (opener())
        if (plat::Ref<KXMovie> movie = opener()(url)) return movie;
    plat::setError(error, cannotOpen(url));
    return nullptr;
}

bool KXMovie::canInitAsVideoWithURLError(const std::string& url, plat::Error* error)
{
    if (plat::Ref<KXMovie> movie = initWithURLError(url, error)) return !movie->isSound();
    return false;
}

bool KXMovie::hasProtectedMovieTrackAtMovieWithURLError(const std::string& url, plat::Error* error)
{
    plat::setError(error, cannotOpen(url));
    return false;
}

plat::Ref<KXMovie> KXMovie::soundWithURL(const std::string& url)
{
    auto movie = plat::make<KXMovie>();
    movie->isSound_ = true;
    movie->location_ = url;
    return movie;
}

KXMovie::KXMovie() = default;

KXMovie::~KXMovie()
{
    // Only reached when no sound plays (a playing movie keeps itself alive).
    if (player_) player_->setEndHandler({});
}

// MARK: Playing

void KXMovie::play()
{
    if (isPlaying()) return;
    // Kept until the report has run, so that whoever listens hears the end.
    keepAlive_ = this;
    if (location_.empty()) {
        plat::RunLoop::main()->performBlock([self = plat::Ref<KXMovie>(this)] { self->soundEnded(nullptr, 0); });
        return;
    }
    if (player_) player_->setEndHandler({});
    player_ = plat::make<plat::SoundPlayer>(location_);
    player_->setVolume(volume_);
    plat::WeakRef<KXMovie> weak(this);
    player_->setEndHandler(
        [weak](plat::SoundPlayer& player, plat::SoundPlayer::Ending ending, const std::string& failure) {
            if (ending == plat::SoundPlayer::Ending::Failed)
                plat::log(plat::format("The sound %@ cannot be played: %@", { player.location(), failure }));
            if (plat::Ref<KXMovie> movie = weak.lock()) movie->soundEnded(&player, int(ending));
        });
    plat::Error error;
    if (!player_->play(&error)) {
        plat::log(plat::format("The sound %@ cannot be played: %@", { location_, error.description() }));
        plat::RunLoop::main()->performBlock([self = plat::Ref<KXMovie>(this), player = player_] {
            self->soundEnded(player.get(), int(plat::SoundPlayer::Ending::Failed));
        });
    }
}

void KXMovie::stop()
{
    if (!player_ || !player_->isPlaying() || player_->isFadingOut()) return;
    const double fade = fadeOutStopTime_;
    fadeOutStopTime_ = 0;
    if (fade > 0)
        player_->stopWithFadeOut(fade);
    else
        player_->stop();
}

void KXMovie::setVolume(double volume)
{
    volume_ = volume;
    if (player_ && player_->isPlaying()) player_->setVolume(volume);
}

bool KXMovie::isPlaying() const { return player_ && player_->isPlaying(); }
bool KXMovie::isFadingOut() const { return player_ && player_->isFadingOut(); }
double KXMovie::currentTime() const { return player_ ? player_->currentTime() : 0; }
double KXMovie::appliedVolume() const { return player_ ? player_->appliedVolume() : volume_; }

std::string KXMovie::setDefaultAudioSink(std::string elementName)
{
    return plat::SoundPlayer::setDefaultAudioSink(std::move(elementName));
}

void KXMovie::soundEnded(plat::SoundPlayer* player, int ending)
{
    // A report of an earlier play, overtaken by a new one, is not this play's end.
    if (player && player != player_.get()) return;
    plat::Ref<KXMovie> alive = std::move(keepAlive_);
    if (KXMovieDelegate* listener = delegate_) {
        if (ending == int(plat::SoundPlayer::Ending::Stopped))
            listener->movieDidStop(this);
        else
            listener->movieDidEnd(this);
    }
}

// MARK: - Panoramas

void KXQTVRInstance::setImagingCompleteProcedure(ImagingCompleteProcedure procedure, void* refCon, uint32_t flags)
{
    procedure_ = procedure;
    refCon_ = procedure ? refCon : nullptr;
    flags_ = procedure ? flags : 0;
}

int32_t KXQTVRInstance::callImagingCompleteProcedure()
{
    if (!procedure_) return 0;
    plat::Ref<KXQTVRInstance> keep(this);
    return procedure_(this, refCon_);
}

KXQTVRInstance* KXMovie::QTVRInstance()
{
    if (!isPanoramaObject_ && !isQTVRMovie_) return nullptr;
    if (!qtvrInstance_) qtvrInstance_ = plat::make<KXQTVRInstance>();
    return qtvrInstance_.get();
}

plat::Ref<KXMovie> KXMovie::createQTVRMovie()
{
    KXQTVRInstance* instance = QTVRInstance();
    if (!instance) return nullptr;
    auto movie = plat::make<KXMovie>();
    movie->naturalSize_ = naturalSize_;
    movie->isInteractiveMovie_ = isInteractiveMovie_;
    movie->isPanoramaObject_ = isPanoramaObject_;
    movie->isQTVRMovie_ = true;
    KXQTVRInstance* copy = movie->QTVRInstance();
    copy->setPanAngle(instance->panAngle());
    copy->setTiltAngle(instance->tiltAngle());
    copy->setFieldOfView(instance->fieldOfView());
    return movie;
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
    if (KXQTVRInstance* instance = QTVRInstance()) instance->setTiltAngle(angle);
}

void KXMovie::setPanAngle(float angle)
{
    if (KXQTVRInstance* instance = QTVRInstance()) instance->setPanAngle(angle);
}

void KXMovie::setFieldOfView(float angle)
{
    if (KXQTVRInstance* instance = QTVRInstance()) instance->setFieldOfView(angle);
}

void KXMovie::activateMovieRenderer()
{
    ++rendererActivations_;
    isMovieRendererActive_ = true;
}

void KXMovie::deactivateMovieRenderer()
{
    ++rendererDeactivations_;
    isMovieRendererActive_ = false;
}
