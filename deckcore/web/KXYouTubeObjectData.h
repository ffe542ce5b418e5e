// The stored state of a video-service object: the video's identifier on the service, its links
// (the video, its player page, its author), title, author, duration, player size and a poster
// picture (the latest snapshot of the embed page, stored as TIFF). Everything is empty or zero
// at creation.
#pragma once

#include "deckcore/model/KXShadowedObjectData.h"
#include "deckcore/util/system/KXURL.h"
#include "platform/graphics/PlatformImage.h"

#include <optional>

class KXYouTubeObjectData : public KXShadowedObjectData {
    QUOR_OBJECT(KXYouTubeObjectData, KXShadowedObjectData)
public:
    KXYouTubeObjectData() = default;

    const std::string& youTubeMovieID() const { return youTubeMovieID_; }
    void setYouTubeMovieID(const std::string& identifier) { youTubeMovieID_ = identifier; }
    KXURL* youTubeMovieURL() const { return youTubeMovieURL_.get(); }
    void setYouTubeMovieURL(KXURL* url) { youTubeMovieURL_ = url; }
    KXURL* youTubeMovieWatchURL() const { return youTubeMovieWatchURL_.get(); }
    void setYouTubeMovieWatchURL(KXURL* url) { youTubeMovieWatchURL_ = url; }
    const std::string& youTubeMovieTitle() const { return youTubeMovieTitle_; }
    void setYouTubeMovieTitle(const std::string& title) { youTubeMovieTitle_ = title; }
    const std::string& youTubeMovieAuthor() const { return youTubeMovieAuthor_; }
    void setYouTubeMovieAuthor(const std::string& author) { youTubeMovieAuthor_ = author; }
    KXURL* youTubeMovieAuthorURL() const { return youTubeMovieAuthorURL_.get(); }
    void setYouTubeMovieAuthorURL(KXURL* url) { youTubeMovieAuthorURL_ = url; }
    double youTubeMovieDuration() const { return youTubeMovieDuration_; }
    void setYouTubeMovieDuration(double duration) { youTubeMovieDuration_ = duration; }
    // Width and height as 32-bit floats.
    plat::Size youTubeMovieSize() const { return youTubeMovieSize_; }
    void setYouTubeMovieSize(plat::Size size) { youTubeMovieSize_ = { float(size.width), float(size.height) }; }
    plat::PlatformImage* youTubeMovieImage() const { return youTubeMovieImage_.get(); }
    void setYouTubeMovieImage(plat::PlatformImage* image) { youTubeMovieImage_ = image; }

    // "{w, h}".
    std::string youTubeMovieSizeAsString() const;
    void setYouTubeMovieSizeAsString(const std::string& text);
    // The poster as TIFF; none without one.
    std::optional<plat::Data> youTubeMovieImageData() const;
    // Bytes that make no picture clear the poster.
    void setYouTubeMovieImageData(const plat::Data& data);

    // The superclass's keys, then "youTubeMovieID", "youTubeMovieURL", "youTubeMovieWatchURL",
    // "youTubeMovieTitle", "youTubeMovieAuthor", "youTubeMovieAuthorURL", "youTubeMovieDuration",
    // "youTubeMovieSizeAsString", "youTubeMovieImageData".
    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext* context) const override;

protected:
    ~KXYouTubeObjectData() override = default;

private:
    std::string youTubeMovieID_;
    plat::Ref<KXURL> youTubeMovieURL_;
    plat::Ref<KXURL> youTubeMovieWatchURL_;
    std::string youTubeMovieTitle_;
    std::string youTubeMovieAuthor_;
    plat::Ref<KXURL> youTubeMovieAuthorURL_;
    double youTubeMovieDuration_ = 0;
    plat::Size youTubeMovieSize_;
    plat::Ref<plat::PlatformImage> youTubeMovieImage_;
};
