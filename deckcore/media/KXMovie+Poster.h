// A movie's poster picture, read from its file by a frame grabber of its own: no renderer, no
// playing pipeline, so a movie opened only for its poster (a thumbnail) starts neither.
#pragma once

#include "deckcore/media/KXMovie.h"
#include "platform/graphics/Image.h"

// The frame at the movie's poster time; null for a movie without pictures or when no frame
// decodes. Main thread only, as the movie is.
plat::Ref<plat::Image> KXMoviePosterImage(const KXMovie& movie);
