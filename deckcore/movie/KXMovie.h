// The movie wrapper, as little of it as the media library asks for until the movie layer lands:
// a stand-in that opens no file by itself. It answers every question about a file as a movie
// layer would for a file it cannot open, so media are told apart by their pictures and types
// alone (no file counts as a movie or a sound), unless an opener is installed (tests): then the
// movie the opener makes for a URL is what the file holds. The movie layer replaces this file
// with the real wrapper; the operations below are the ones the media library calls, with the
// same meaning.
#pragma once

#include "platform/foundation/Error.h"
#include "platform/runtime/Class.h"
#include "platform/runtime/Geometry.h"

#include <functional>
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

    // What a file URL holds, in place of the movie layer; null: nothing opens.
    using Opener = std::function<plat::Ref<KXMovie>(const std::string& url)>;
    static void setStandInOpener(Opener opener);

    // Sound and no video.
    bool isSound() const { return isSound_; }
    void setSound(bool flag) { isSound_ = flag; }
    // The size of the movie's frames (none for a sound).
    plat::Size naturalSize() const { return naturalSize_; }
    void setNaturalSize(plat::Size size) { naturalSize_ = size; }
    bool isAnimatedGifMovie() const { return false; }
    bool isMovieSelfContained() const { return true; }

    KXMovie() = default;

protected:
    ~KXMovie() override = default;

private:
    plat::Size naturalSize_;
    bool isSound_ = false;
};
