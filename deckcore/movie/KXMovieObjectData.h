// The stored state of a movie object: on top of the playback state of every movie-like object,
// the controller bar (what the geometry of movie objects reads), erasing when done, the picture's
// proportion, flips and rotation, the view angles of panorama movies and the part of the frame
// shown. Angles nearly equal to the held ones (5e-4 relative) are not stored.
#pragma once

#include "deckcore/movie/KXMovieObjectBaseData.h"

class KXMovieObjectData : public KXMovieObjectBaseData {
    QUOR_OBJECT(KXMovieObjectData, KXMovieObjectBaseData)
public:
    KXMovieObjectData() = default;

    bool hasController() const { return hasController_; }
    void setHasController(bool flag) { hasController_ = flag; }
    bool eraseWhenDone() const { return eraseWhenDone_; }
    void setEraseWhenDone(bool flag) { eraseWhenDone_ = flag; }
    float movieProportion() const { return movieProportion_; }
    void setMovieProportion(float proportion) { movieProportion_ = proportion; }
    bool keepWidthWhileResizing() const { return keepWidthWhileResizing_; }
    void setKeepWidthWhileResizing(bool flag) { keepWidthWhileResizing_ = flag; }
    bool isMovieFlippedHorizontal() const { return flippedHorizontal_; }
    void setMovieFlippedHorizontal(bool flag) { flippedHorizontal_ = flag; }
    bool isMovieFlippedVertical() const { return flippedVertical_; }
    void setMovieFlippedVertical(bool flag) { flippedVertical_ = flag; }
    float movieRotationAngle() const { return rotationAngle_; }
    void setMovieRotationAngle(float angle) { rotationAngle_ = angle; }
    bool isPrinting() const { return printing_; }
    void setPrinting(bool flag) { printing_ = flag; }
    float tiltAngle() const { return tiltAngle_; }
    void setTiltAngle(float angle);
    float panAngle() const { return panAngle_; }
    void setPanAngle(float angle);
    float fieldOfView() const { return fieldOfView_; }
    void setFieldOfView(float angle);
    // The part of the frame shown, relative to the whole frame.
    plat::Rect relativeMovieSourceRect() const { return relativeSourceRect_; }
    void setRelativeMovieSourceRect(plat::Rect rect) { relativeSourceRect_ = rect; }
    std::string relativeSourceRectAsString() const;
    void setRelativeSourceRectAsString(const std::string& text);

    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext* context) const override;

protected:
    ~KXMovieObjectData() override = default;

private:
    bool hasController_ = false;
    bool eraseWhenDone_ = false;
    float movieProportion_ = 1;
    bool keepWidthWhileResizing_ = true;
    bool flippedHorizontal_ = false;
    bool flippedVertical_ = false;
    float rotationAngle_ = 0;
    bool printing_ = false;
    float tiltAngle_ = 0;
    float panAngle_ = 0;
    float fieldOfView_ = 0;
    plat::Rect relativeSourceRect_ { 0, 0, 1, 1 };
};
