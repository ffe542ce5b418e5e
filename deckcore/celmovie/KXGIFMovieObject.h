// An animated-picture movie: a cel movie made from one animated GIF of the media library, whose
// frames are the images inside that picture. Its unit (KXGIFMovieNodeUnit, role
// "KXGIFMovieObjectRole", in place of the cel unit) makes up one frame identifier per image and
// decodes frames from the picture through an image source; playback, attributes and
// visualization are the cel movie's. A still picture (one image) makes none. Exchange element
// "objGIFMovie"; the web export writes every frame as a new PNG item. Main thread only.
#pragma once

#include "deckcore/celmovie/KXCelMovieObject.h"
#include "deckcore/media/KXMediaObject.h"

inline constexpr const char* KXGIFMovieObjectRole = "KXGIFMovieObjectRole";
inline constexpr const char* KXGIFMovieObjectSizeRole = "Size Unit";

namespace plat {
class BezierPath;
class ImageSource;
}

class KXGIFMovieNodeUnit;
class KXNewMedia;
class KXUID;

class KXGIFMovieObject : public KXCelMovieObject, public KXMediaObject {
    QUOR_OBJECT(KXGIFMovieObject, KXCelMovieObject)
public:
    KXGIFMovieObject() = default;

    // Null for media without data, data that is no picture, a still picture or a picture without
    // pixel sizes (and above the decoded-pixel bound).
    static plat::Ref<KXGIFMovieObject> initWithMedia(KXNewMedia* media);
    [[nodiscard]] bool initWithMediaError(KXNewMedia* media, plat::Error* error) override;

    // The picture's UID, cropping path and frame size set on the units; `source` (or null: made
    // when first needed) is the picture's image source. False without a UID or the movie's unit.
    bool initWithFramesMediaCroppingPathFrameSizePrecachedSource(
        KXUID* uid, plat::BezierPath* croppingPath, plat::Size frameSize, plat::ImageSource* source);

    plat::Dictionary defaultUnitClassNames() const override;
    // The unit under KXGIFMovieObjectRole, or null.
    KXGIFMovieNodeUnit* gifMovieUnit() const;
    plat::Size defaultSize() const override;

    const char* XMLElementName() const override { return "objGIFMovie"; }
    void storeLocalPropertiesInXMLElementRepresentation(KXXMLElement& element, plat::Object* context) override;
    void importLocalPropertiesFromXMLElementRepresentation(const KXXMLElement& element, plat::Object* context) override;
    plat::Value HTML5DictionaryRepresentationInContext(plat::Object* context) override;

protected:
    ~KXGIFMovieObject() override = default;
};
