/*
 * Gives a video object's stored values named keys and converts those that need another form for
 * storage. The key table pairs each name with a getter and a setter, and the storing list at the
 * end names the same keys, so the two have to stay in step. The size travels as text and the
 * poster as encoded bytes, each through its own pair of conversion methods. Text, duration and
 * poster values of the wrong kind are replaced with an empty or zero value on the way in.
 */
#include "deckcore/web/KXYouTubeObjectData.h"

#include "deckcore/util/geometry/KXGeometryText.h"
#include "platform/graphics/BitmapImageRep.h"
#include "platform/graphics/GraphicsContext.h"

#include <cmath>

namespace {

std::string storedString(const plat::Value& value) { return value.isString() ? value.asString() : std::string(); }

} // namespace

QUOR_DEFINE_CLASS(KXYouTubeObjectData, "KXYouTubeObjectData", [](plat::Class& c) {
    using D = KXYouTubeObjectData;
    c.key<D>(
        "youTubeMovieID", [](const D& d) { return d.youTubeMovieID(); },
        [](D& d, const plat::Value& v) { d.setYouTubeMovieID(storedString(v)); });
    c.property("youTubeMovieURL", &D::youTubeMovieURL, &D::setYouTubeMovieURL);
    c.property("youTubeMovieWatchURL", &D::youTubeMovieWatchURL, &D::setYouTubeMovieWatchURL);
    c.key<D>(
        "youTubeMovieTitle", [](const D& d) { return d.youTubeMovieTitle(); },
        [](D& d, const plat::Value& v) { d.setYouTubeMovieTitle(storedString(v)); });
    c.key<D>(
        "youTubeMovieAuthor", [](const D& d) { return d.youTubeMovieAuthor(); },
        [](D& d, const plat::Value& v) { d.setYouTubeMovieAuthor(storedString(v)); });
    c.property("youTubeMovieAuthorURL", &D::youTubeMovieAuthorURL, &D::setYouTubeMovieAuthorURL);
    c.key<D>(
        "youTubeMovieDuration", [](const D& d) { return d.youTubeMovieDuration(); },
        [](D& d, const plat::Value& v) {
            // A value that is no number, a NaN or an infinity is stored as 0; a finite number,
            // even a negative one, passes unchanged.
            const double duration = v.isNumber() ? v.asDouble() : 0;
            d.setYouTubeMovieDuration(std::isfinite(duration) ? duration : 0);
        });
    c.key<D>(
        "youTubeMovieSizeAsString", [](const D& d) { return d.youTubeMovieSizeAsString(); },
        [](D& d, const plat::Value& v) { d.setYouTubeMovieSizeAsString(storedString(v)); });
    c.key<D>(
        "youTubeMovieImageData",
        [](const D& d) {
            // Without a poster the key yields an empty value, not data of zero length.
            std::optional<plat::Data> data = d.youTubeMovieImageData();
            return data ? plat::Value(std::move(*data)) : plat::Value();
        },
        [](D& d, const plat::Value& v) {
            // Anything but data clears the poster, so a value of another kind does not leave the
            // old picture in place.
            if (v.isData())
                d.setYouTubeMovieImageData(v.asData());
            else
                d.setYouTubeMovieImage(nullptr);
        });
})

std::string KXYouTubeObjectData::youTubeMovieSizeAsString() const { return KXStringFromSize(youTubeMovieSize_); }

void KXYouTubeObjectData::setYouTubeMovieSizeAsString(const std::string& text)
{
    // Going through the size setter narrows both sides to 32-bit floats, as for a size set
    // directly: 425 and 355 stay exact, while 0.1 is rounded.
    setYouTubeMovieSize(KXSizeFromString(text));
}

std::optional<plat::Data> KXYouTubeObjectData::youTubeMovieImageData() const
{
    if (!youTubeMovieImage_) return std::nullopt;
    // A picture whose best representation is already a bitmap is encoded from it directly, without
    // being drawn again.
    plat::Ref<plat::BitmapImageRep> bitmap(
        plat::objectCast<plat::BitmapImageRep>(youTubeMovieImage_->bestRepresentation()));
    if (!bitmap) {
        // Drawn once into a bitmap of the image's size.
        plat::Ref<plat::PlatformImage> flat = plat::PlatformImage::create(youTubeMovieImage_->size());
        // Without focus there is nothing to draw into, so the poster counts as absent; after a
        // successful lock, the unlock below has to be reached.
        if (!flat->lockFocus()) return std::nullopt;
        if (plat::GraphicsContext* context = flat->focusContext())
            youTubeMovieImage_->drawInRect(*context, { {}, flat->size() });
        flat->unlockFocus();
        bitmap = plat::objectCast<plat::BitmapImageRep>(flat->bestRepresentation());
    }
    if (!bitmap) return std::nullopt;
    plat::Data data = bitmap->representationUsingType(plat::BitmapImageFileType::TIFF);
    // An encoding that produced no bytes is reported as no poster, so callers get either nothing
    // or data with content.
    if (data.empty()) return std::nullopt;
    return data;
}

void KXYouTubeObjectData::setYouTubeMovieImageData(const plat::Data& data)
{
    plat::Error error;
    // The old poster is replaced whatever the outcome; empty data skips the decoder.
    youTubeMovieImage_ = data.empty() ? nullptr : plat::PlatformImage::createWithData(data, &error);
}

std::vector<std::string> KXYouTubeObjectData::keysForExtraStoringWithCodingContext(const EXCodingContext* context) const
{
    std::vector<std::string> keys = KXShadowedObjectData::keysForExtraStoringWithCodingContext(context);
    // A new stored value needs its name here as well as in the key table above.
    keys.insert(keys.end(),
        { "youTubeMovieID", "youTubeMovieURL", "youTubeMovieWatchURL", "youTubeMovieTitle", "youTubeMovieAuthor",
            "youTubeMovieAuthorURL", "youTubeMovieDuration", "youTubeMovieSizeAsString", "youTubeMovieImageData" });
    return keys;
}
