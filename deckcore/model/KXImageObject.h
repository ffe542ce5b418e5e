// The image object; its bodies are still the stand-in's, with what making objects from media and
// drawing a saved stack need of it: an object made from a picture's media, at the picture's size, keeping the media in
// its node data's original picture. It answers the interfaces the picture layers read (the
// picture in its rectangle, the border, the image-cache switch and its clip paths), an opacity,
// an effect of its own (KXEffectPerObjectAttributes; the effect interfaces are the card object's),
// the highlight while it is pressed in the player (KXHighlightAttributes) and, from the base
// class, a shadow, and hands out the picture visualizations. Cropping, clip
// path editing, the cached picture with the transparent colour applied and the exchange forms
// come with the image kinds, which replace this class under the same name.
//
// The picture fills the object's rectangle placed by the node data's relative image rectangle
// (the unit rectangle: all of it). The clip paths are the node data's initial ones in the unit
// square of the object. A media item whose bytes make no picture leaves the object without one:
// it draws nothing.
#pragma once

#include "deckcore/media/KXMediaObject.h"
#include "deckcore/model/KXImageObjectAttributes.h"
#include "deckcore/model/KXImageObjectData.h"
#include "deckcore/model/KXOpacityAttributes.h"
#include "deckcore/model/KXShadowedObject.h"
#include "deckcore/objects/KXHighlightAttributes.h"
#include "deckcore/objects/KXImageAttributes.h"
#include "deckcore/render/KXVisualizationLayering.h"
#include "deckcore/util/coding/KXXMLElement.h"
#include "platform/foundation/Timer.h"

// The interface the crop editor asks for, named "KXImageObjectCropVisualization" like the
// visualization class it hands out.
class KXImageObjectCropVisualizationInterface : public virtual KXVisualization {
public:
    QUOR_PROTOCOL_DECL()
};

class KXImageObject : public KXShadowedObject,
                      public KXCardObjectOpacity,
                      public KXImageObjectAttributes,
                      public KXEffectPerObjectAttributes,
                      public KXMediaObject,
                      public KXGraphicsDelegate,
                      public KXImageAttributes,
                      public KXBorderAttributes,
                      public KXImageCacheAttributes,
                      public KXHighlightAttributes {
    QUOR_OBJECT(KXImageObject, KXShadowedObject)
public:
    KXImageObject() = default;

    // A new image object of `media` (its class defaults, the picture's size); null when the media
    // holds no picture. Its frame is set through KXMutableGeometryAttributes (size, then the
    // transform placing it), its opacity through KXCardObjectOpacity, its shadow through the
    // KXShadowedObject setters.
    static plat::Ref<KXImageObject> initWithMedia(KXNewMedia* media, plat::Error* error = nullptr);

    const plat::Class& nodeDataClass() const override { return KXImageObjectData::classObject(); }
    // A size and a place on the card.
    plat::Dictionary defaultUnitClassNames() const override;
    KXImageObjectData* imageObjectData() { return plat::objectCast<KXImageObjectData>(nodeData()); }
    KXNewMedia* media() override;
    // The base's media and the media of the original and the effected picture, so that a saved
    // package carries the pictures.
    std::vector<plat::Ref<KXUID>> ownedMediaUIDs() override;

    // KXMediaObject: refuses media without a picture (no error: another class may show it).
    [[nodiscard]] bool initWithMediaError(KXNewMedia* media, plat::Error* error) override;
    // KXImageObjectAttributes (the picture and the cache switch are those below)
    bool hasQuorImage() override;
    plat::Rect relativeImageRect() override;
    // Media types a picture is made from: "'BMP '", "'SGI '", "'ICO '", "'CUR '" and the image
    // types of the platform's decoders.
    static bool canCreateImageFromMedia(KXNewMedia* media);
    // Undoable "Insert Image" (a picture of another media type is refused).
    void setMedia(KXNewMedia* media);
    KXImage* quorImageObject() override;
    void setQuorImageObject(KXImage* image) override;
    KXNewMedia* quorEffectedMedia() override;
    void setQuorEffectedMediaRefreshName(KXNewMedia* media, bool refreshName) override;
    void setupInitialClipPaths() override;
    bool canRestoreToInitialClipPaths() override;
    void setCurrentClipPathsAreInitial(bool flag) override;
    void dropInitialClipPaths() override;
    void setRelativeImageRectUpdateClipPaths(plat::Rect rect, bool updateClipPaths) override;
    void setImageRectUpdateClipPaths(plat::Rect rect, bool updateClipPaths) override;
    void resizeWithMode(int32_t mode) override;
    void setShouldUseCurrentMediaAsLegacyCroppedImageMedia(bool flag) override;
    bool canBeOptimized() override { return canBeOptimized_; }
    void setCanBeOptimized(bool flag) override { canBeOptimized_ = flag; }
    // 320 × 240 without a picture, else the picture's size.
    plat::Size defaultSize();

    // MARK: Cached rendering (+Cache.cpp)
    void setEnabledCacheImage(bool flag) override;
    void setEnabledCacheImageForAllGroupObjectsSetUpUndoManager(bool flag, bool setUpUndoManager) override;
    void forceRecacheIfNeededForGroupObjectsOnly(bool groupObjectsOnly) override;
    bool needDisableBorderForCropping() override;
    // `setEnabledCacheImage` with the number's truth (the form a delayed perform sends).
    void setEnabledCacheImageNumber(const plat::Value& number);
    // The cached rendering while it is in use, else the picture with the transparent colour
    // removed (made on first request; null while the colour is off or unset).
    plat::PlatformImage* cachedImage();
    // Rebuilds the cached rendering when it is in use; drops the transparent-colour picture too
    // when asked. Renderers hear of it as a change of KXMediaAttribute.
    void refreshCachedImageIncludingTransparentCache(bool includingTransparentCache);
    void refreshCachedImageAfterResize() { refreshCachedImageIncludingTransparentCache(false); }
    // Builds the cached rendering of a bordered object (nothing for a borderless one, a border
    // width of 0, or a rounded size with a side of 0, not finite or over 32768: the border is
    // then drawn live).
    void KXImageObject_createCachedImageWithBorderAndTransparentColor();
    // The cached rendering, shared by the objects of a card group (null while not in use).
    plat::PlatformImage* cachedImageWithAppliedBorderAndTransparentColor() const
    {
        return cachedImageWithAppliedBorderAndTransparentColor_.get();
    }
    // How long the last build took (0: never built), and how many builds this object made.
    double timeForRecache() const { return timeForRecache_; }
    uint64_t cachedImageBuildCount() const { return cachedImageBuildCount_; }
    // After a size change (outside a continuous one): the cache is rebuilt 0.05 s later, one
    // rebuild for a run of changes. Between the begin and the end of a continuous change no
    // rebuild is scheduled. The object calls it itself while its cache is in use.
    void scheduleCachedImageRefreshAfterResize();
    void setNeedRefreshCacheIfSizeChanged(bool flag) { needRefreshCacheIfSizeChanged_ = flag; }
    // Once loading has settled (1 s later) a bordered object switches its cache on.
    void scheduleCacheImageEnablingAfterLoading();
    // The outline (border) setters with the cache kept in step (KXMutableOutlineAttributes).
    void setQuorOutlineEnabled(bool flag);
    void setQuorOutlineWidth(float width);
    void setQuorOutlineColor(plat::Color* color);

    // MARK: Exchange XML (+Exchange.cpp): "originalMediaRef", "pathArrayMediaRef" (two or more
    // clip paths; one media item per distinct path data in an export) and "imageSettings".
    // `context` is the export's or the import's (see KXiPadExportContext, KXExchangeImportContext).
    bool canBeStoredAsXMLElement() const { return true; }
    void storeLocalPropertiesInXMLElementRepresentation(KXXMLElement& element, plat::Object* context);
    void importLocalPropertiesFromXMLElementRepresentation(const KXXMLElement& element, plat::Object* context);

    // KXGraphicsDelegate (through the node data, for its pictures): a new picture is announced
    // as a change of KXImageAttribute.
    void quorVisualAttributesChanged(KXGraphics* graphics) override;
    plat::UndoManager* undoManagerForGraphics(KXGraphics*) override { return undoManager(); }

    // MARK: Border (announced as a change of KXBorderAttribute / KXBorderlessAttribute, each an
    // undoable step; the same value again is neither)

    void setBordered(bool flag);
    void setBorderWidth(float width);
    void setBorderColor(plat::Color* color);

    // MARK: What the picture layers read

    // KXImageAttributes: the current picture (null when its bytes make none), in the object's
    // rectangle placed by the relative image rectangle.
    plat::PlatformImage* image() override;
    plat::Rect imageRect() override;
    bool isImageComposite() override;
    // KXBorderAttributes
    bool isBorderless() override;
    double borderWidth() override;
    plat::Color* borderColor() override;
    // KXImageCacheAttributes
    bool isEnabledCacheImage() override { return isEnableCache_; }
    // The "Border Unit"'s clip paths (null for an object made without it).
    KXMutableClipPathsAttributes* clipPathsAttributes();

    // MARK: Highlight

    // KXHighlightAttributes: the stored flag, and the highlight of a press in the player (never
    // stored, never undone; announced as a temporary change of KXInteractiveHighlightAttribute).
    bool canBeHighlighted() override;
    bool isHighlightedInInteractiveMode() override { return highlightedInInteractiveMode_; }
    void setHighlightedInInteractiveMode(bool flag) override;
    // Announced as a change of KXHighlightSupportAttribute, an undoable step; the same value
    // again is neither.
    void setCanBeHighlighted(bool flag);

    // Pixel testers: of the hit-testing visualization, its player variant in the player and its
    // editor variant in the editor.
    plat::Object* queryDefaultHitTester() override;
    plat::Object* queryInteractiveHitTester() override;
    plat::Object* queryEditorHitTester() override;
    plat::Object* queryImageObjectHitTester() override { return queryDefaultHitTester(); }
    // The player's item: a new KXInteractiveGraphicObject per request.
    plat::Object* queryInteractivePlayerItem() override;
    // The picture visualizations for the plain, editor, palette, player, hit-testing and crop
    // interfaces.
    plat::Object* queryNewQuorInterface(const plat::Protocol& interface) override;
    plat::Dictionary attributeToNotificationMapForCodingOperation(const std::string& operation) override;

protected:
    ~KXImageObject() override = default;

private:
    // The picture last handed out, kept alive for the caller of image().
    plat::Ref<plat::PlatformImage> picture_;
    bool highlightedInInteractiveMode_ = false;
    bool canBeOptimized_ = true;

    // Cached rendering (+Cache.cpp).
    std::vector<plat::Ref<KXImageObject>> cacheGroupMembers();
    // While the cache is in use the object watches its size, to rebuild after a change.
    void KXImageObject_updateCacheSizeObservation();
    plat::Ref<plat::PlatformImage> cachedImageWithAppliedTransparentColor_;
    plat::Ref<plat::PlatformImage> cachedImageWithAppliedBorderAndTransparentColor_;
    bool isEnableCache_ = false;
    bool needRefreshCacheIfSizeChanged_ = true;
    double timeForRecache_ = 0;
    uint64_t cachedImageBuildCount_ = 0;
    plat::Ref<plat::Timer> cacheRefreshTimer_;
    plat::Ref<plat::Timer> cacheEnablingTimer_;
    plat::Ref<plat::Object> cacheSizeObserver_;
};

// `picture` with the pixels near `color` made transparent (within the hue, chroma and lightness
// tolerances, 0…1), as premultiplied pixels at the picture's pixel size; the picture itself when
// it has no pixels, there is no colour or anything fails.
plat::Ref<plat::PlatformImage> KXImageCopyRemovingColor(plat::Color* color, plat::PlatformImage* picture,
    double hueTolerance, double chromaTolerance, double lightnessTolerance);
