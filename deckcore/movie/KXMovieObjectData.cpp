/*
 * Gives movie object data its keyed properties and the list of keys that are stored for it. A
 * value goes to storage under a name from that list and is reached through the property registered
 * under the same name, so the two have to agree. The playback keys come first, from the base
 * class, and the keys of the picture follow them.
 */
#include "deckcore/movie/KXMovieObjectData.h"

#include "deckcore/model/KXObjectDataSupport.h"
#include "deckcore/util/geometry/KXGeometryText.h"

QUOR_DEFINE_CLASS(KXMovieObjectData, "KXMovieObjectData", [](plat::Class& c) {
    using D = KXMovieObjectData;
    c.property("hasController", &D::hasController, &D::setHasController);
    c.property("eraseWhenDone", &D::eraseWhenDone, &D::setEraseWhenDone);
    KXAddOpacityKey(c);
    c.property("movieFlippedHorizontal", &D::isMovieFlippedHorizontal, &D::setMovieFlippedHorizontal);
    c.property("movieFlippedVertical", &D::isMovieFlippedVertical, &D::setMovieFlippedVertical);
    c.property("movieRotationAngle", &D::movieRotationAngle, &D::setMovieRotationAngle);
    c.property("tiltAngle", &D::tiltAngle, &D::setTiltAngle);
    c.property("panAngle", &D::panAngle, &D::setPanAngle);
    c.property("fieldOfView", &D::fieldOfView, &D::setFieldOfView);
    c.property("relativeSourceRectAsString", &D::relativeSourceRectAsString, &D::setRelativeSourceRectAsString);
    c.property("movieProportion", &D::movieProportion, &D::setMovieProportion);
})

void KXMovieObjectData::setTiltAngle(float angle)
{
    // The comparison is with the held angle, not with the one passed in last, so a run of tiny
    // changes still adds up until one of them is stored.
    if (!KXNearlyEqualFloats(angle, tiltAngle_)) tiltAngle_ = angle;
}

void KXMovieObjectData::setPanAngle(float angle)
{
    if (!KXNearlyEqualFloats(angle, panAngle_)) panAngle_ = angle;
}

void KXMovieObjectData::setFieldOfView(float angle)
{
    if (!KXNearlyEqualFloats(angle, fieldOfView_)) fieldOfView_ = angle;
}

std::string KXMovieObjectData::relativeSourceRectAsString() const { return KXStringFromRect(relativeSourceRect_); }

void KXMovieObjectData::setRelativeSourceRectAsString(const std::string& text)
{
    relativeSourceRect_ = KXRectFromString(text);
}

std::vector<std::string> KXMovieObjectData::keysForExtraStoringWithCodingContext(const EXCodingContext* context) const
{
    std::vector<std::string> keys = KXMovieObjectBaseData::keysForExtraStoringWithCodingContext(context);
    keys.insert(keys.end(),
        { "hasController", "eraseWhenDone", "opacity", "movieFlippedHorizontal", "movieFlippedVertical",
            "movieRotationAngle", "tiltAngle", "panAngle", "fieldOfView", "relativeSourceRectAsString" });
    // The proportion belongs to one particular movie, so style copying leaves it out, as the base
    // class does with the medium and the play range.
    if (!EXIsObjectStyleCoding(context)) keys.push_back("movieProportion");
    return keys;
}
