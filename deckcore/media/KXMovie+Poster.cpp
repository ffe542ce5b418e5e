/*
 * Decodes the one frame at a movie's poster time straight from its file and wraps a copy of the
 * pixels as an sRGB image, giving null as soon as a step yields nothing usable.
 */
#include "deckcore/media/KXMovie+Poster.h"
#include "platform/graphics/BitmapInfo.h"
#include "platform/graphics/ColorSpace.h"
#include "platform/graphics/DataProvider.h"
#include "platform/media/Movie.h"

plat::Ref<plat::Image> KXMoviePosterImage(const KXMovie& movie)
{
    if (!movie.hasVideo()) return nullptr;
    plat::Ref<plat::MovieFrameGrabber> grabber = plat::MovieFrameGrabber::open(movie.url());
    plat::Ref<plat::MovieFrame> frame = grabber ? grabber->frameAt(movie.posterTime()) : nullptr;
    if (!frame || frame->width() <= 0 || frame->height() <= 0 || !frame->bytes()) return nullptr;
    // The frame's bytes are B, G, R, A with straight alpha: a little-endian word, alpha first.
    const size_t size = frame->bytesPerRow() * size_t(frame->height());
    // The pixels are copied because the frame is released when this returns, while the image lives
    // on.
    return plat::Image::create(size_t(frame->width()), size_t(frame->height()), 8, 32, frame->bytesPerRow(),
        plat::ColorSpace::sRGB(), uint32_t(plat::ImageAlphaInfo::First) | plat::BitmapInfo::ByteOrder32Little,
        plat::DataProvider::createWithCopyOfBytes(frame->bytes(), size));
}
