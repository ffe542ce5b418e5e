// A movie that may be closed while nobody plays it: a stack with many movie objects would
// otherwise keep every one of their pipelines and decoders open.
//
// The proxy owns a KXMovie opened from a file and hands it out through `movie()`. The process
// keeps a list of the proxies that hold a movie; when more than ten do and another one loads its
// movie, every idle proxy saves its movie's settings and lets the movie go. The next `movie()`
// of such a proxy opens the file again and puts the settings back (the delegate and the current
// time among them), so whoever holds the proxy never notices.
//
// Kept open: a playing movie, a proxy made over a movie without a path, a proxy whose file can
// no longer be read (it could not come back), and a proxy busy handing out or talking to its
// movie (the busy counter, raised by `movie()`, by `Use` and by messages sent by name).
//
// Every notification of the movie is posted again with the proxy as object (same name, same user
// info), so observers of a proxy hear its movie whichever movie object it holds at the time.
//
// `isOpaque`, `isPlaying` and `setDelegate` are answered without reopening a let-go movie.
// Main thread only.
#pragma once

#include "deckcore/util/geometry/KXTimeRange.h"
#include "platform/foundation/Error.h"
#include "platform/runtime/Class.h"

#include <cstdint>
#include <string>
#include <vector>

class KXMovie;
class KXMovieDelegate;
namespace plat {
class Notification;
}

class KXMovieProxy : public plat::Object {
    QUOR_OBJECT(KXMovieProxy, plat::Object)
public:
    // How many registered proxies may hold a movie before the idle ones are let go.
    static constexpr size_t kMaximumOpenMovies = 10;

    KXMovieProxy();

    // A proxy over the movie of a file URL (or path), which it may let go and reopen; null with
    // `error` set when the file holds no movie.
    static plat::Ref<KXMovieProxy> movieWithURL(const std::string& url, plat::Error* error = nullptr);
    // A proxy over a movie opened elsewhere: without a path, it never lets the movie go.
    static plat::Ref<KXMovieProxy> movieWithMovie(KXMovie* movie);
    // What movieWithURL does, on a proxy made empty; false (the proxy stays empty) when the file
    // holds no movie.
    bool initWithURL(const std::string& url, plat::Error* error = nullptr);
    void initWithMovie(KXMovie* movie) { setMovie(movie); }

    // The path the movie is reopened from; empty for a proxy made over a movie.
    const std::string& moviePath() const { return moviePath_; }

    // The movie, reopened first (with the saved settings) when it was let go; null when the
    // file could not be opened again.
    KXMovie* movie();
    // The movie as held now, never reopened: null while let go.
    KXMovie* loadedMovie() const { return movie_.get(); }
    // Swaps the movie: observes the new one, and registers the proxy when it had none before (or
    // unregisters it when left without one).
    void setMovie(KXMovie* movie);

    // The movie's opacity, remembered for when it is let go.
    bool isOpaque();
    // False while the movie is let go.
    bool isPlaying() const;
    // Passed to the movie when there is one, and always kept for the next reopening.
    void setDelegate(KXMovieDelegate* delegate);
    KXMovieDelegate* delegate() const { return delegate_; }

    // Lets the movie go when nothing keeps it (see above).
    void backupMovie();
    void saveMovieSettings();
    void restoreMovieSettings();

    // A busy proxy is never let go.
    bool isBusy() const { return busy_ > 0; }

    // The movie with the proxy kept busy for as long as this lives: `if (auto m = proxy->use())
    // m->play();`. Converts to false when the movie could not be reopened.
    class Use {
    public:
        explicit Use(KXMovieProxy* proxy);
        ~Use();
        Use(const Use&) = delete;
        Use& operator=(const Use&) = delete;
        KXMovie* get() const { return movie_; }
        KXMovie* operator->() const { return movie_; }
        explicit operator bool() const { return movie_ != nullptr; }

    private:
        plat::Ref<KXMovieProxy> proxy_;
        plat::Ref<KXMovie> movieRef_;
        KXMovie* movie_;
    };
    Use use() { return Use(this); }

    // Messages sent by name go to the movie (reopened first), with the proxy busy meanwhile;
    // they reach nothing when the movie cannot be reopened.
    bool respondsToSelector(const plat::Sel& sel) const override;
    const plat::MethodSignature* methodSignatureForSelector(const plat::Sel& sel) const override;
    void forwardInvocation(plat::Invocation& invocation) override;

    // The registered proxies (those holding a movie), in the order they registered.
    static std::vector<plat::Ref<KXMovieProxy>> movieProxies();
    static bool isRegisteredMovieProxy(const plat::Object* object);
    // With more than kMaximumOpenMovies registered, lets every idle one go first.
    static void registerMovieProxy(KXMovieProxy* proxy);
    static void unregisterMovieProxy(KXMovieProxy* proxy);

    std::string description() const override;

protected:
    ~KXMovieProxy() override;

private:
    void repostNotification(const plat::Notification& notification);

    std::string moviePath_;
    plat::Ref<KXMovie> movie_;
    KXMovieDelegate* delegate_ = nullptr;
    bool opaque_ = false;
    KXTimeRange playRange_;
    double soundFadeOutTime_ = 0;
    double soundFadeInTime_ = 0;
    uint32_t playCount_ = 1;
    float volume_ = 1;
    double currentTime_ = 0;
    uint32_t angularUnits_ = 0;
    float tiltAngle_ = 0;
    float panAngle_ = 0;
    float fieldOfView_ = 0;
    uint32_t busy_ = 0;
};
