// Opening movies from media items and data, and turning a movie back into data: what scripts and
// movie objects do with the platform's movies, over KXMovie (the one movie class here).
//
//   plat::Error error;
//   plat::Ref<KXMovie> movie = KXMovieWithQuorMedia(media, &error);
//   std::optional<plat::Data> bytes = KXMovieQuorDataRepresentation(movie.get());
#pragma once

#include "deckcore/media/KXMovie.h"
#include "platform/runtime/Value.h"

#include <optional>
#include <string>

class KXNewMedia;

// The movie of a file URL (or path). Movies are always read by reference here (the file stays
// where it is), so `byReference` changes nothing. Null, with the error that the file cannot be
// added to a card (its display name), when the file holds no movie.
plat::Ref<KXMovie> KXMovieWithQuorURL(const std::string& url, bool byReference, plat::Error* error = nullptr);
// The movie of a media item's file, written out first when the item has only bytes. Null, with
// the cannot-open error of an empty name, when the item has no readable file.
plat::Ref<KXMovie> KXMovieWithQuorMedia(KXNewMedia* media, plat::Error* error = nullptr);
// The movie of bytes (of the media type `type`, such as "public.movie"), through a media item
// that the movie keeps, so that its file lasts as long as the movie.
plat::Ref<KXMovie> KXMovieWithQuorData(const plat::Data& data, const std::string& type);

// The movie as one self-contained QuickTime file's bytes: the file itself when it is one, else
// its streams copied into one (a reference movie with the media gathered from the files its
// references name). Nothing when that fails.
std::optional<plat::Data> KXMovieQuorDataRepresentation(KXMovie* movie);
// The largest sample count of the movie's 'vide' tracks; 0 without such tracks.
uint32_t KXMovieMaxVideoFrameCount(const KXMovie& movie);
// A new movie of the tracks of one media type ('vide' or 'soun') alone, copied into a temporary
// file that goes with the new movie; null for other types or when nothing of the type can be
// copied. The movie's own file is left as it is (movies are not edited in place here).
plat::Ref<KXMovie> KXMovieFilteredByMediaType(KXMovie* movie, uint32_t mediaType);

// Removes the file at `path` when the movie goes: for movies over temporary files made for them.
void KXMovieRemoveFileWhenDone(KXMovie* movie, const std::string& path);
