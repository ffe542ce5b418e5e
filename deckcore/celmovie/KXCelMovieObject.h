// A cel movie: a card object that shows a sequence of still pictures (frames, media items of the
// document's library by UID) one after another at a fixed rate, looped or once. Everything
// particular to the movie lives in its KXCelMovieNodeUnit (role "KXCelMovieObjectRole"); the rest
// of the system sees it through KXCelMovieAttributesImplementation (playable, frame rate, image)
// and draws it through KXCelMovieObjectVisualization (one image layer).
//
// Units: geometry, geometry behaviour, size, resizing behaviour, "Transition Unit" (show/hide),
// the cel unit and the transparent colour. Frame time lengths count 1/600 s
// (KXDefaultCelMovieScaling); 0 means 12 frames a second. The exchange element "objCelMovie" and
// the web dictionary are in KXCelMovieObject+Exchange.cpp. Main thread only.
#pragma once

#include "deckcore/model/KXConcreteCardObject.h"
#include "deckcore/node/KXGeometryBehaviorAttributes.h"
#include "deckcore/node/KXSizeAttributes.h"
#include "deckcore/util/coding/KXXMLElement.h"
#include "platform/graphics/PlatformImage.h"
#include "platform/runtime/Geometry.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

inline constexpr const char* KXCelMovieObjectRole = "KXCelMovieObjectRole";
inline constexpr const char* KXCelMovieObjectSizeRole = "Size Unit";
inline constexpr double KXDefaultCelMovieScaling = 600.0;

class KXCelMovieNodeUnit;
class KXNewMedia;
class KXUID;

class KXCelMovieObject : public KXConcreteCardObject,
                         public KXDefaultSizeSubattributes,
                         public KXGeometryBehaviorSubattributes {
    QUOR_OBJECT(KXCelMovieObject, KXConcreteCardObject)
public:
    KXCelMovieObject() = default;

    // Null for fewer than two frames or a frame size with a zero side. `precachedFrames` (or
    // empty) are the frames' pictures, registered with the shared frame cache.
    static plat::Ref<KXCelMovieObject> initWithFramesMediaPrecachedFramesFrameTimeLengthFrameSize(
        const std::vector<plat::Ref<KXUID>>& framesMedia,
        const std::vector<plat::Ref<plat::PlatformImage>>& precachedFrames, int64_t frameTimeLength,
        plat::Size frameSize);
    // With `cacheFrames`, the pictures are decoded from the media first (all or none).
    static plat::Ref<KXCelMovieObject> initWithFramesMediaFrameTimeLengthFrameSize(
        const std::vector<plat::Ref<KXUID>>& framesMedia, int64_t frameTimeLength, plat::Size frameSize,
        bool cacheFrames = true);

    // New media items for the pictures (registered with the shared accessor), their UIDs in order.
    static std::vector<plat::Ref<KXUID>> framesMediaWithImages(
        const std::vector<plat::Ref<plat::PlatformImage>>& images);
    // Whether `path` is one picture of a numbered sequence of at least two readable regular files:
    // the format ("%" of the path doubled, the number as "%0<k>d"), the first number and the count.
    struct FrameSequence {
        std::string frameFormat;
        int32_t firstFrame = -1;
        uint32_t framesCount = 0;
    };
    static bool isCelAnimationCanBeCreatedAtPath(const std::string& path, FrameSequence* sequence);

    plat::Dictionary defaultUnitClassNames() const override;
    // The unit under KXCelMovieObjectRole, or null.
    KXCelMovieNodeUnit* celMovieUnit() const;

    // The cel unit's default frame size (zero without the unit).
    plat::Size defaultSize() const override;

    // MARK: Geometry behaviour
    bool prefersResizingToScaling() const override { return true; }
    bool canBreakSizeScaleAspectRatio() const override { return false; }
    bool canScaleHorizontally() const override { return true; }
    bool canScaleVertically() const override { return true; }
    bool canFlipHorizontally() const override { return true; }
    bool canFlipVertically() const override { return true; }
    bool canSkew() const override { return false; }
    bool canRotate() const override { return true; }
    bool canMoveHorizontally() const override { return true; }
    bool canMoveVertically() const override { return true; }

    // MARK: Hit testing and visualizations
    plat::Object* queryDefaultHitTester() override;
    plat::Object* queryInteractiveHitTester() override;
    plat::Object* queryEditorHitTester() override;
    plat::Object* queryImageObjectHitTester() override { return queryDefaultHitTester(); }
    plat::Object* queryNewQuorInterface(const plat::Protocol& interface) override;

    // MARK: Exchange XML and web export (KXCelMovieObject+Exchange.cpp)
    const char* XMLElementName() const override { return "objCelMovie"; }
    bool canBeStoredAsXMLElement() const override { return true; }
    bool canBeExportedToHTML5DocumentType(const std::string&) override { return true; }
    // Adds "fps", "defaultFrameSize", "frameSize" and one "mediaRef" per frame found (only for
    // "objCelMovie"); `context` is the export's.
    void storeLocalPropertiesInXMLElementRepresentation(KXXMLElement& element, plat::Object* context) override;
    void importLocalPropertiesFromXMLElementRepresentation(const KXXMLElement& element, plat::Object* context) override;
    // "type" "imageSequence", "frames", "fps", "xSize", "ySize"; `context` answers
    // KXHTML5ExportContext.
    plat::Value HTML5DictionaryRepresentationInContext(plat::Object* context) override;
    // The item's picture with the object's transparent colour removed (the picture itself when
    // nothing can be removed).
    plat::Ref<plat::PlatformImage> applyTransparentColorToImageWithMedia(KXNewMedia* media);

protected:
    ~KXCelMovieObject() override = default;
    void initUserObject() override;
};
