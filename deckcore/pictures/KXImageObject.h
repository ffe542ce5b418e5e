// The image object: a card object that shows one picture. It keeps the picture as media (the
// original image and, once an effect or crop is baked in, the effected one), places it in its frame
// by the relative image rectangle, clips it by the "Border Unit"'s clip and crop paths, draws a
// border along the visible outline, and answers opacity, an effect of its own, the transparent
// colour and a highlight while pressed in the player.
//
// Units: geometry, geometry behaviour, size, resizing behaviour, transition, "Border Unit" (clip
// paths), transparent colour, snap options. Changes of the border, the highlight support, the
// picture, the effected picture, the image rectangle and the initial clip paths are undoable steps
// announced will-then-did; the same value again is none. The cached rendering is in +Cache.cpp,
// the exchange forms in +Exchange.cpp.
//
// Coordinates: object (the frame), relative (the frame's unit square, y downwards) and
// image-relative (the image rectangle's unit square). Main thread only.
#pragma once

#include "deckcore/media/KXMediaObject.h"
#include "deckcore/model/KXHighlightAttributes.h"
#include "deckcore/model/KXImageAttributes.h"
#include "deckcore/model/KXImageObjectAttributes.h"
#include "deckcore/model/KXOpacityAttributes.h"
#include "deckcore/model/KXShadowedObject.h"
#include "deckcore/node/KXGeometryBehaviorAttributes.h"
#include "deckcore/node/KXTransparentColorAttributes.h"
#include "deckcore/pictures/KXImageObjectData.h"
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
                      public KXGeometryBehaviorSubattributes,
                      public KXResizingBehaviorSubattributes,
                      public KXCardObjectOpacity,
                      public KXImageObjectAttributes,
                      public KXEffectPerObjectAttributes,
                      public KXMediaObject,
                      public KXGraphicsDelegate,
                      public KXImageAttributes,
                      public KXBorderAttributes,
                      public KXImageCacheAttributes,
                      public KXHighlightAttributes,
                      public KXTransparentColorCachedImageAttribute {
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
    // Undoable "Insert Image": the current look is baked first, the effected picture dropped, the
    // object fitted to its card (mode 4) and renamed after the picture.
    void setMedia(KXNewMedia* media);
    // The same without an undo step of its own (also run when the media's file changes).
    void KXImageObject_setMedia(KXNewMedia* media);
    KXUID* mediaUID();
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
    // 320 × 240 without a picture, else the original picture's size.
    plat::Size defaultSize();

    // MARK: Effected picture, image rectangle and initial clip paths (no undo of their own)
    void setEffectedMediaRefreshName(KXNewMedia* media, bool refreshName);
    void setImageObject(KXImage* image);
    void setRelativeImageRect(plat::Rect rect) { setRelativeImageRectUpdateClipPaths(rect, true); }
    void setImageRect(plat::Rect rect) { setImageRectUpdateClipPaths(rect, true); }
    // Undoable; the clip paths stay where they are.
    void setRelativeImageRectWithoutClipPathsUpdate(plat::Rect rect);
    // Image-relative; undoable.
    std::vector<plat::Ref<plat::Path>> initialClipPaths();
    void setInitialClipPaths(std::vector<plat::Ref<plat::Path>> paths);
    void setCanRestoreToInitialClipPaths(bool flag);
    // Relative-coordinate paths in the image rectangle's unit square; empty for none.
    std::vector<plat::Ref<plat::Path>> convetPathsFromObjectRelatedToImageRelatedCoordinates(
        const std::vector<plat::Ref<plat::BezierPath>>& paths);
    // Without clip paths, the outline of the visible picture becomes one.
    void setupBorderPathIfNeeded();
    bool isBordered();
    // The media whose UIDs a media optimiser would look at.
    std::vector<plat::Ref<KXUID>> mediaUIDsForOptimization();
    std::vector<std::string> nameBaseTemplates() override;

    // The card object's opacity change, as the undo step "Change Opacity".
    void setQuorOpacity(float opacity) override;

    // MARK: Behaviour flags: everything but skewing.
    bool canBreakSizeAspectRatio() const override { return true; }
    bool canResizeHorizontally() const override { return true; }
    bool canResizeVertically() const override { return true; }
    bool prefersResizingToScaling() const override { return true; }
    bool canBreakSizeScaleAspectRatio() const override { return true; }
    bool canScaleHorizontally() const override { return true; }
    bool canScaleVertically() const override { return true; }
    bool canFlipHorizontally() const override { return true; }
    bool canFlipVertically() const override { return true; }
    bool canSkew() const override { return false; }
    bool canRotate() const override { return true; }
    bool canMoveHorizontally() const override { return true; }
    bool canMoveVertically() const override { return true; }

    // MARK: Equality, loading, storing, connection
    bool isQuorEqual(KXNode* other) override;
    void didConnectToSupport() override;
    // For the length of its writing the cache is off (the look traced is the picture's own, and
    // the image rectangle the stored one) and the node data holds the outline of the visible
    // picture as the older "relativeBorderPath", for readers of the older format; both are undone
    // after.
    plat::Value extraDictionaryRepresentationWithCodingContext(const EXCodingContext* context) const override;
    // Sets the traced outline (y flipped into relative coordinates) as the node data's
    // "relativeBorderPath".
    void createOldFormatRelativeBorderPath();

    // MARK: Effect
    // A change from one effect to another first bakes the current look (old effect and crop) into
    // the effected picture, so the new effect applies on top of it.
    void setQuorEffectNameSettings(const std::string& name, std::optional<plat::Dictionary> settings) override;

    // MARK: Attribute observers (registered on the object itself) and the media's notification
    void imageGeometryDidChange(KXAttributeNotification* notification);
    void imageTransparentAttributeDidChange(KXAttributeNotification* notification);
    void effectAttributeDidChange(KXAttributeNotification* notification);

    // MARK: Cached rendering (+Cache.cpp)
    void setEnabledCacheImage(bool flag) override;
    void setEnabledCacheImageForAllGroupObjectsSetUpUndoManager(bool flag, bool setUpUndoManager) override;
    void forceRecacheIfNeededForGroupObjectsOnly(bool groupObjectsOnly) override;
    bool needDisableBorderForCropping() override;
    // `setEnabledCacheImage` with the number's truth (the form a delayed perform sends).
    void setEnabledCacheImageNumber(const plat::Value& number);
    // KXTransparentColorCachedImageAttribute: the cached rendering while it is in use, else the
    // picture with the transparent colour removed (made on first request; null while the colour
    // is off or unset).
    plat::PlatformImage* cachedImage() override;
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
    // rebuild is scheduled. The object watches its size for this while its cache is in use.
    void scheduleCachedImageRefreshAfterResize();
    void setNeedRefreshCacheIfSizeChanged(bool flag) { needRefreshCacheIfSizeChanged_ = flag; }
    // Once loading has settled (1 s later) a bordered object switches its cache on.
    void scheduleCacheImageEnablingAfterLoading();
    // The outline (border) setters with the cache kept in step (KXMutableOutlineAttributes).
    void setQuorOutlineEnabled(bool flag);
    void setQuorOutlineWidth(float width);
    void setQuorOutlineColor(plat::Color* color);

    // The web export shows the picture as it is drawn.
    bool canBeExportedToHTML5DocumentType(const std::string&) override { return true; }
    bool shouldBeExportedAsImage() override { return true; }

    // MARK: Exchange XML (+Exchange.cpp): "originalMediaRef", "pathArrayMediaRef" (two or more
    // clip paths; one media item per distinct path data in an export) and "imageSettings".
    // `context` is the export's or the import's (see KXiPadExportContext, KXExchangeImportContext).
    bool canBeStoredAsXMLElement() const override { return true; }
    void storeLocalPropertiesInXMLElementRepresentation(KXXMLElement& element, plat::Object* context) override;
    void importLocalPropertiesFromXMLElementRepresentation(const KXXMLElement& element, plat::Object* context) override;
    // The clip paths (relative coordinates) of a "pathArray" media item's bytes: a keyed archive
    // of their binary records under "clipPaths". Read as hostile: nothing (an empty list) for bytes
    // that are no such archive, an entry that is not data, more than `MaxPathArrayCount` paths
    // or more than `MaxPathArrayRecordBytes` of records in all (an entry shared by reference counts
    // each time); empty paths are left out, and coordinates that are not finite numbers read as 0
    // (as in every path record).
    static constexpr size_t MaxPathArrayCount = 4096;
    static constexpr size_t MaxPathArrayRecordBytes = size_t(16) << 20;
    static std::vector<plat::Ref<plat::BezierPath>> clipPathsWithPathArrayData(const plat::Data& data);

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
    ~KXImageObject() override;
    void didInitializeNode() override;
    void didLoadExtraDictionaryRepresentation(const EXCodingContext* context) override;
    // Stops observing its media and itself and cancels its delayed performs.
    void lastRelease() const override;

private:
    // The picture last handed out, kept alive for the caller of image().
    plat::Ref<plat::PlatformImage> picture_;
    bool highlightedInInteractiveMode_ = false;
    bool canBeOptimized_ = true;
    bool shouldResizeForNewImage_ = false;
    bool observesItself_ = false;

    void observeMedia(KXNewMedia* media);
    void convertAdvanceReleaseFormatClipPathsIfNeeded();
    void convertOldFormatBorderPathIfNeeded();
    void dropOldFormatBorderPath();
    // Notified around `change` with an undo step named `undoName` that runs `undo`.
    void undoableChange(const plat::Protocol& attribute, const char* undoName, std::function<void()> undo,
        const std::function<void()>& change);
    plat::Ref<KXNewMedia> observedMedia_;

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
