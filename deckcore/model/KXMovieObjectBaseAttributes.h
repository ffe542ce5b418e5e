// What every card object that plays a movie answers beyond the playable and starting interfaces
// (KXExtendedPlayableObjectAttributes.h): its volume, whether it has media at all, and the
// attribute markers its undoable setters announce. Movie objects (deckcore/movie/KXMovieObjectBase.h)
// answer all of it.
//
//   KXAttribute       <- KXMovieObjectBaseVolumeAttribute, KXPlayableObjectPlayRangeAttribute,
//                        KXPlayableObjectStartTimeAttribute, KXExtendedPlayableObjectPlayCountAttribute,
//                        KXMovieObjectQTVRMovieAttributes
//   KXVisualAttribute <- KXMovieObjectBaseIsEmptyAttribute, KXMovieObjectBaseMovieAttribute,
//                        KXRelativeMovieSourceRectAttribute
#pragma once

#include "deckcore/model/KXExtendedPlayableObjectAttributes.h"
#include "deckcore/model/KXMovieObjectAttributes.h"
#include "deckcore/node/KXMediaUIDAttribute.h"
#include "platform/foundation/Error.h"

#include <string>

#define KX_MOVIE_OBJECT_ATTRIBUTE(Name, Base)                                                                          \
    class Name : public virtual Base {                                                                                 \
    public:                                                                                                            \
        QUOR_PROTOCOL_DECL()                                                                                           \
    };
KX_MOVIE_OBJECT_ATTRIBUTE(KXPlayableObjectPlayRangeAttribute, KXAttribute)
KX_MOVIE_OBJECT_ATTRIBUTE(KXPlayableObjectStartTimeAttribute, KXAttribute)
KX_MOVIE_OBJECT_ATTRIBUTE(KXExtendedPlayableObjectPlayCountAttribute, KXAttribute)
KX_MOVIE_OBJECT_ATTRIBUTE(KXMovieObjectBaseVolumeAttribute, KXAttribute)
KX_MOVIE_OBJECT_ATTRIBUTE(KXMovieObjectBaseIsEmptyAttribute, KXVisualAttribute)
KX_MOVIE_OBJECT_ATTRIBUTE(KXMovieObjectBaseMovieAttribute, KXVisualAttribute)
// The part of the frame shown changed.
KX_MOVIE_OBJECT_ATTRIBUTE(KXRelativeMovieSourceRectAttribute, KXVisualAttribute)
// Whether the movie is a QuickTime VR scene or panorama changed.
KX_MOVIE_OBJECT_ATTRIBUTE(KXMovieObjectQTVRMovieAttributes, KXAttribute)
#undef KX_MOVIE_OBJECT_ATTRIBUTE

// The movie-object base as others see it: the playable interface, the starting settings, the
// media, the volume and whether the object is empty.
class KXMovieObjectBaseAttributes : public virtual KXExtendedPlayableObjectAttributes,
                                    public virtual KXStartingPlayableObjectAttributes,
                                    public virtual KXMediaUIDAttribute {
public:
    QUOR_PROTOCOL_DECL()
    // No media.
    virtual bool isQuorEmpty() = 0;
    // 1 is full volume.
    virtual float quorVolume() = 0;
    // Undoable "Change Movie Volume"; a volume fuzzily equal to the stored one registers nothing
    // and only gives a drifted movie the stored volume back.
    virtual void setQuorVolume(float volume) = 0;
    // The media of a movie file (undoable "Insert Movie"); the range becomes the new movie's
    // own. False (with `error` set when the file is no movie) when the file cannot be shown.
    virtual bool setQuorMovieWithPath(const std::string& path, plat::Error* error = nullptr) = 0;
};
