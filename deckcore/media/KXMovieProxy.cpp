/*
 * Stands in for a movie that can be closed while idle and opened again on demand. All changes of
 * the held movie go through setMovie, which keeps the observer and the process-wide registry in
 * step with it. Registering one proxy too many makes the others run backupMovie, which saves the
 * settings and drops the movie; movie() later reopens it from the stored path and restores them. A
 * busy counter shared by these paths blocks the dropping while a movie is being handed out or
 * used.
 */
#include "deckcore/media/KXMovieProxy.h"

#include "deckcore/media/KXMovie.h"
#include "deckcore/util/errors/KXError.h"
#include "deckcore/util/system/NSFileManager+KXExtensions.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/runtime/Format.h"
#include "platform/runtime/Invocation.h"

#include <algorithm>

QUOR_DEFINE_CLASS(KXMovieProxy, "KXMovieProxy")

namespace {

// The proxies that hold a movie; not retained (a proxy leaves the list when it lets its movie go
// and at its end). Made on first use and never freed, so that proxies ending during the
// process's exit still find it.
std::vector<KXMovieProxy*>& registeredProxies()
{
    static auto* proxies = new std::vector<KXMovieProxy*>;
    return *proxies;
}

std::string pathOfURL(const std::string& url)
{
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test. A plain path such as /a/b.mov is returned unchanged.
    if (url.rfind("file://", 0) == 0) return KXPathOfFileURL(url);
    return url;
}

// Raises a proxy's busy counter for a scope.
class BusyScope {
public:
    explicit BusyScope(uint32_t& counter)
        : counter_(counter)
    {
        ++counter_;
    }
    ~BusyScope() { --counter_; }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    // Held by reference, so the proxy must outlive the scope. It is a count rather than a flag
    // because scopes nest, as when forwardInvocation calls movie().
    uint32_t& counter_;
};

} // namespace

KXMovieProxy::KXMovieProxy() = default;

KXMovieProxy::~KXMovieProxy()
{
    // Without a movie there is neither an observer nor a registry entry to remove, since setMovie
    // drops both along with the movie.
    if (movie_) {
        plat::NotificationCenter::defaultCenter().removeObserver(this);
        unregisterMovieProxy(this);
        movie_ = nullptr;
    }
}

plat::Ref<KXMovieProxy> KXMovieProxy::movieWithURL(const std::string& url, plat::Error* error)
{
    auto proxy = plat::make<KXMovieProxy>();
    return proxy->initWithURL(url, error) ? proxy : nullptr;
}

plat::Ref<KXMovieProxy> KXMovieProxy::movieWithMovie(KXMovie* movie)
{
    auto proxy = plat::make<KXMovieProxy>();
    proxy->initWithMovie(movie);
    return proxy;
}

bool KXMovieProxy::initWithURL(const std::string& url, plat::Error* error)
{
    plat::Ref<KXMovie> movie = KXMovie::movieWithURL(url, error);
    if (!movie) return false;
    // The path comes from the opened movie, not from the argument. Having one is what lets
    // backupMovie drop the movie; on failure above, the proxy is left untouched.
    moviePath_ = pathOfURL(movie->url());
    setMovie(movie.get());
    return true;
}

// MARK: - The movie

void KXMovieProxy::setMovie(KXMovie* movie)
{
    if (movie == movie_.get()) return;
    auto& center = plat::NotificationCenter::defaultCenter();
    const bool hadMovie = movie_ != nullptr;
    if (hadMovie) center.removeObserver(this);
    movie_ = movie;
    if (movie) {
        // The empty name with the movie as object subscribes to whatever this one movie posts.
        center.addObserver(
            this, [this](const plat::Notification& notification) { repostNotification(notification); }, {}, movie);
        // Going from one movie to another keeps the existing entry and its place in the list; only
        // going from none to one registers.
        if (!hadMovie) registerMovieProxy(this);
    } else if (hadMovie) {
        unregisterMovieProxy(this);
    }
}

KXMovie* KXMovieProxy::movie()
{
    if (!movie_ && !moviePath_.empty()) {
        BusyScope busy(busy_);
        // A file that went away leaves the proxy without a movie: what is sent to it reaches
        // nothing, as messages to no object do.
        plat::Ref<KXMovie> reopened = KXMovie::movieWithURL(moviePath_);
        // If reopening failed, this call and the next do nothing. The path is kept, so a later
        // movie() tries again.
        setMovie(reopened.get());
        restoreMovieSettings();
    }
    // The counter is down again on return, so a later registration may let this movie go. Callers
    // that need it for longer should hold a Use.
    return movie_.get();
}

bool KXMovieProxy::isOpaque()
{
    if (movie_) opaque_ = movie_->isOpaque();
    return opaque_;
}

bool KXMovieProxy::isPlaying() const { return movie_ && movie_->isPlaying(); }

void KXMovieProxy::setDelegate(KXMovieDelegate* delegate)
{
    if (movie_) movie_->setDelegate(delegate);
    // A bare pointer that is handed to the movie again on reopening, so it must be cleared before
    // the delegate goes away.
    delegate_ = delegate;
}

// MARK: - Letting go

void KXMovieProxy::backupMovie()
{
    if (busy_ > 0) return;
    // Makes a nested backupMovie on this proxy return at the check above while the movie is being
    // let go.
    BusyScope busy(busy_);
    if (movie_ && !movie_->isPlaying() && !moviePath_.empty() && quorIsFileReadableAtPath(moviePath_)) {
        // Must precede setMovie(nullptr), which saves nothing itself and leaves no movie to read
        // from.
        saveMovieSettings();
        // Keeps the proxy alive while it unregisters, whoever held it last.
        plat::Ref<KXMovieProxy> self(this);
        setMovie(nullptr);
    }
}

void KXMovieProxy::saveMovieSettings()
{
    if (!movie_) return;
    delegate_ = movie_->delegate();
    // Saved but not put back by restoreMovieSettings: it only serves isOpaque() while no movie is
    // held.
    opaque_ = movie_->isOpaque();
    playRange_ = movie_->playRange();
    soundFadeOutTime_ = movie_->soundFadeOutTime();
    soundFadeInTime_ = movie_->soundFadeInTime();
    playCount_ = movie_->playCount();
    volume_ = movie_->volume();
    currentTime_ = movie_->currentTime();
    angularUnits_ = movie_->angularUnits();
    tiltAngle_ = movie_->tiltAngle();
    panAngle_ = movie_->panAngle();
    fieldOfView_ = movie_->fieldOfView();
}

void KXMovieProxy::restoreMovieSettings()
{
    if (!movie_) return;
    movie_->setDelegate(delegate_);
    movie_->setPlayRange(playRange_);
    movie_->setSoundFadeOutTime(soundFadeOutTime_);
    movie_->setSoundFadeInTime(soundFadeInTime_);
    movie_->setPlayCount(playCount_);
    movie_->setVolume(volume_);
    movie_->setCurrentTime(currentTime_);
    // The units go back before the three angles, which were read while those units were in force.
    movie_->setAngularUnits(angularUnits_);
    movie_->setTiltAngle(tiltAngle_);
    movie_->setPanAngle(panAngle_);
    movie_->setFieldOfView(fieldOfView_);
}

KXMovieProxy::Use::Use(KXMovieProxy* proxy)
    : proxy_(proxy)
{
    ++proxy_->busy_;
    // The reference of its own keeps the movie alive even if setMovie swaps the proxy's movie
    // during the use.
    movieRef_ = proxy_->movie();
    movie_ = movieRef_.get();
}

// The body runs before the members are released, so the proxy is still alive here.
KXMovieProxy::Use::~Use() { --proxy_->busy_; }

// MARK: - Messages by name

bool KXMovieProxy::respondsToSelector(const plat::Sel& sel) const
{
    return isa().respondsTo(sel) || KXMovie::classObject().respondsTo(sel);
}

const plat::MethodSignature* KXMovieProxy::methodSignatureForSelector(const plat::Sel& sel) const
{
    // Methods of KXMovie itself are answered from the class, without opening a file.
    if (const plat::Class::Method* method = KXMovie::classObject().method(sel)) return &method->signature;
    // Answering for a movie kind of its own reopens the movie.
    auto* self = const_cast<KXMovieProxy*>(this);
    BusyScope busy(self->busy_);
    KXMovie* movie = self->movie();
    return movie ? movie->methodSignatureForSelector(sel) : nullptr;
}

void KXMovieProxy::forwardInvocation(plat::Invocation& invocation)
{
    BusyScope busy(busy_);
    plat::Ref<KXMovie> movie(this->movie());
    if (movie) invocation.invokeWithTarget(movie.get());
}

// MARK: - Notifications

void KXMovieProxy::repostNotification(const plat::Notification& notification)
{
    // An observer may drop the last outside reference to the proxy while the notification is being
    // delivered.
    plat::Ref<KXMovieProxy> self(this);
    plat::NotificationCenter::defaultCenter().postNotificationName(notification.name(), this, notification.userInfo());
}

// MARK: - The registry

std::vector<plat::Ref<KXMovieProxy>> KXMovieProxy::movieProxies()
{
    const auto& proxies = registeredProxies();
    // A copy with strong references, so registerMovieProxy can loop over it while backupMovie
    // removes entries from the registry.
    return { proxies.begin(), proxies.end() };
}

bool KXMovieProxy::isRegisteredMovieProxy(const plat::Object* object)
{
    const auto& proxies = registeredProxies();
    return object && std::find(proxies.begin(), proxies.end(), object) != proxies.end();
}

void KXMovieProxy::registerMovieProxy(KXMovieProxy* proxy)
{
    if (!proxy || isRegisteredMovieProxy(proxy)) return;
    // With 10 registered, the eleventh joins without a sweep; with 11, the twelfth triggers one.
    // The sweep runs before the new proxy is added, so it cannot close that one. Playing or busy
    // proxies stay, so the list may grow past the limit.
    if (registeredProxies().size() > kMaximumOpenMovies)
        for (const auto& registered : movieProxies()) registered->backupMovie();
    registeredProxies().push_back(proxy);
}

void KXMovieProxy::unregisterMovieProxy(KXMovieProxy* proxy)
{
    auto& proxies = registeredProxies();
    // Removing a proxy that is not listed changes nothing, and the others keep their order.
    proxies.erase(std::remove(proxies.begin(), proxies.end(), proxy), proxies.end());
}

std::string KXMovieProxy::description() const
{
    // Reads movie_ directly, so describing a proxy never reopens its movie.
    return plat::format("<KXMovieProxy path:%@ movie:%@>", { moviePath_, std::string(movie_ ? "open" : "let go") });
}
