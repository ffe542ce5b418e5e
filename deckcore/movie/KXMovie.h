// The movie wrapper, as little of it as the media library asks for until the movie layer lands:
// a stand-in that opens no file. It answers every question about a file as a movie layer would
// for a file it cannot open, so media are told apart by their pictures and types alone (no file
// counts as a movie or a sound yet). The movie layer replaces this file with the real wrapper;
// the operations below are the ones the media library calls, with the same meaning.
#pragma once

#include "platform/foundation/Error.h"
#include "platform/runtime/Class.h"

#include <string>

class KXMovie : public plat::Object {
    QUOR_OBJECT(KXMovie, plat::Object)
public:
    // The movie of a file URL, opened without resolving references to other files; null (with
    // `error` set) when it cannot be opened, which is always so in this stand-in.
    static plat::Ref<KXMovie> initWithURLError(const std::string& url, plat::Error* error = nullptr);
    // Whether the file opens without resolving references and can play as video.
    static bool canInitAsVideoWithURLError(const std::string& url, plat::Error* error = nullptr);
    // Whether the file opens and has a protected (rights-managed) track.
    static bool hasProtectedMovieTrackAtMovieWithURLError(const std::string& url, plat::Error* error = nullptr);

    // Sound and no video.
    bool isSound() const { return false; }
    bool isAnimatedGifMovie() const { return false; }
    bool isMovieSelfContained() const { return true; }

    KXMovie() = default;

protected:
    ~KXMovie() override = default;
};
