// The movie card object: a movie shown in a rectangle of the card, with an optional controller
// bar along its bottom, its own opacity, a rotation and flips of the picture, the view angles of
// a QuickTime VR scene, and a relative source rectangle that crops the picture. The base class
// (KXMovieObjectBase) holds the media, the movie and the playback settings a card group shares.
//
// Files by concern: the model, attributes, geometry and comparison here (KXMovieObject.cpp);
// playing, the bar's refresh timer, the controller bar's delegate and the set-up before a card
// shows in KXMovieObject+Playback.cpp; the exchange element "objMovie" in
// KXMovieObject+Exchange.cpp.
//
// The controller bar can be used only while the object stands upright and unflipped (within
// 0.01 degree); a QuickTime VR movie gets the bar in its disabled form and never starts. An
// empty object is 320 × 240 and hidden. An object that had no media takes the natural size of
// the first movie it receives; later media keep the object's size.
//
// Main thread only.
#pragma once

#include "deckcore/model/KXCardObjectAttributes.h"
#include "deckcore/model/KXCelMovieObjectAttributes.h"
#include "deckcore/model/KXMovieObjectAttributes.h"
#include "deckcore/model/KXNodePrimarySetup.h"
#include "deckcore/model/KXOpacityAttributes.h"
#include "deckcore/movie/KXMovieObjectBase.h"
#include "deckcore/movie/KXMovieObjectData.h"
#include "deckcore/movie/KXMovieWithController.h"
#include "deckcore/node/KXGeometryBehaviorAttributes.h"
#include "deckcore/node/KXSizeAttributes.h"
#include "deckcore/util/coding/KXXMLElement.h"
#include "platform/foundation/Timer.h"

#include <set>

class KXAttributeNotification;
class KXCard;
class NSEProtocolSet;
struct KXMovieExportFrameStyle;
namespace plat {
class Image;
}

class KXMovieObject : public KXMovieObjectBase,
                      public KXDefaultSizeSubattributes,
                      public KXMovieObjectAttributes,
                      public KXMovieWithControllerDelegate,
                      public KXCardObjectOpacity,
                      public KXEffectPerObjectAttributes,
                      public KXGeometryBehaviorSubattributes,
                      public KXMovieAttributes,
                      public KXMovieControllerAttributes,
                      public KXFramesPerSecondAttributes,
                      public virtual KXMovieObjectEraseWhenDoneAttribute,
                      public KXNodePrimarySetup {
    QUOR_OBJECT(KXMovieObject, KXMovieObjectBase)
public:
    KXMovieObject() = default;

    // A new movie object showing `media` at the movie's size; null when the media is no movie
    // (`error` says why when the file could be read).
    static plat::Ref<KXMovieObject> initWithMedia(KXNewMedia* media, plat::Error* error = nullptr);

    const plat::Class& nodeDataClass() const override { return KXMovieObjectData::classObject(); }
    KXMovieObjectData* movieObjectNodeData() { return plat::objectCast<KXMovieObjectData>(nodeData()); }
    // Size, geometry, resizing and geometry behaviour, show and hide transition, transparent
    // colour, snap options.
    plat::Dictionary defaultUnitClassNames() const override;
    // The media types the registry assigns to movie objects (worked out once).
    static const std::vector<std::string>& movieFileTypes();

    // The visualizations of movie objects come from the floor's visualization classes, which
    // register their makers when the library loads: `visual` for the plain, editor, player and
    // palette visualizations, `hitTesting` for the three hit-testing ones. Each answers a new
    // autoreleased visualization for the object and the interface asked.
    using VisualizationMaker = plat::Object* (*)(KXMovieObject* object, const plat::Protocol& interface);
    static void setVisualizationMakers(VisualizationMaker visual, VisualizationMaker hitTesting);

    // MARK: Media

    KXNewMedia* media() override { return KXMovieObjectBase::media(); }
    KXMovie* quorMovie() override { return movie(); }
    bool isQuorStartingOnClick() override { return isStartingOnClick(); }
    // Nil media, media without a file and files that hold no playable video are refused.
    bool canUseMediaError(KXNewMedia* media, plat::Error* error) override;
    // The controller bar goes with the old media (a QuickTime VR movie gets its own bar).
    void changeCurrentMediaFromToError(KXNewMedia* oldMedia, KXNewMedia* newMedia, plat::Error* error) override;
    void currentMediaWillChange() override;
    void currentMediaDidChange() override;
    void applyAttributesToMovie() override;
    void readAttributesFromMovie() override;
    std::set<std::string> mediaUIDsForOptimization();

    // MARK: Size and geometry behaviour

    // 320 × 240 while empty, else the movie's size.
    plat::Size defaultSize() const override;
    // Fits the object's default size into a card of `cardSize`: kept when it is under 90 % of
    // the card's area and fits, else scaled to the card keeping its proportion.
    void stretchIfNeededToCardSize(plat::Size cardSize);
    bool prefersResizingToScaling() const override { return true; }
    bool canBreakSizeScaleAspectRatio() const override { return false; }
    bool canScaleHorizontally() const override { return false; }
    bool canScaleVertically() const override { return false; }
    bool canFlipHorizontally() const override { return !isQTVRMovie_; }
    bool canFlipVertically() const override { return !isQTVRMovie_; }
    bool canSkew() const override { return false; }
    bool canRotate() const override { return !isQTVRMovie_; }
    bool canMoveHorizontally() const override { return true; }
    bool canMoveVertically() const override { return true; }
    bool canBeRotatable() override { return true; }
    bool canBeResizable() override { return true; }
    bool canBeDraggable() override { return true; }
    // An empty object is hidden, and cannot be shown or hidden.
    bool isHidden() override;
    bool canBeHidden() override;
    plat::Size sizeWithControllerForSizeWithoutController(plat::Size size);
    plat::Size sizeWithoutControllerForSizeWithController(plat::Size size);
    plat::Size sizeOfMovieObjectWithController();
    float movieProportion();
    void setMovieProportion(float proportion);
    // Width over height (less the bar with `hasController`); 1 when either is not positive.
    float movieProportionForSizeHasController(plat::Size size, bool hasController);
    void updateMovieProportionIfNecessaryFromSizeHasController(plat::Size size, bool hasController);
    void resizeForNewMediaIfNeeded();
    void didConnectToSupport() override;

    // MARK: The picture (KXMovieAttributes)

    // Where the picture lies: the object's bounding rectangle, less the bar's strip along its
    // bottom while the bar shows.
    plat::Rect movieRect() override;
    // The bar's strip along the bottom of the object; the zero rectangle unless the bar is on and
    // usable.
    plat::Rect movieControllerRect() override;
    KXMovieRenderer* movieRenderer() override;
    plat::Rect relativeMovieSourceRect() override;
    // Undoable "Relative Movie Source Rect Change".
    void setRelativeMovieSourceRect(plat::Rect rect);
    plat::Ref<plat::Image> quorCurrentFrameImage();
    double quorPosterTime();
    double quorFramesPerSecond() override;
    void setPrinting(bool flag);
    // The picture and the bar are drawn again.
    void notifyMovieNeedsRedraw();

    // MARK: The controller bar

    bool hasController();
    void setHasController(bool flag);
    bool quorHasController() override { return hasController(); }
    // Undoable "Change Movie Controller Visibility"; the object's size stays.
    void setQuorHasController(bool flag);
    void undoableSetHasControllerUseSuppliedSizeSize(bool flag, bool useSuppliedSize, plat::Size size);
    // Whether the bar fits the geometry now; false without a movie.
    bool quorCanUseController() override;
    void setCanUseMovieController(bool flag);
    bool checkCanUseMovieController();
    void geometryDidChanged(KXAttributeNotification* notification);
    // Made on first request with the object as its delegate; dropped at each media change.
    KXMovieWithController* movieWithController() override;
    void destroyMovieWithController();

    // MARK: Rotation and flips of the picture

    float movieRotationAngle();
    // Normalised into [0, 2π) and stored in every object sharing the node data.
    void setMovieRotationAngle(float angle);
    // The angle brought into a full turn (values fuzzily a full turn count as one).
    static float normalizedAngle(float angle);
    bool isMovieFlippedHorizontal();
    void setMovieFlippedHorizontal(bool flag);
    bool isMovieFlippedVertical();
    void setMovieFlippedVertical(bool flag);
    // Undoable toggles.
    void quorFlipHorizontal();
    void quorFlipVertical();

    // MARK: Opacity and erasing

    float opacity() { return quorOpacity(); }
    void setOpacity(float opacity) { KXCardObjectOpacity::setQuorOpacity(opacity); }
    // Undoable "Change Opacity"; held to 0…1, not a number is refused.
    void setQuorOpacity(float opacity) override;
    bool eraseWhenDone();
    void setEraseWhenDone(bool flag);
    bool quorEraseWhenDone() override { return eraseWhenDone(); }
    // Undoable "Toggle Erase When Done", registered even for the same value.
    void setQuorEraseWhenDone(bool flag);

    // MARK: QuickTime VR

    bool isQuorQTVR() override;
    bool isQuorPanoramaObject() override;
    void checkNewMovieToQTVRAndNotifyIfChanged();
    void checkNewMovieToPanoramaObjectAndNotifyIfChanged();
    float quorFieldOfView();
    float quorPanAngle();
    float quorTiltAngle();
    // The movie may constrain the view: what it reports back is stored. No undo.
    void setQuorFieldOfView(float angle);
    void setQuorPanAngle(float angle);
    void setQuorTiltAngle(float angle);
    float quorFieldOfViewMaxValue();
    float quorFieldOfViewMinValue();
    float quorPanAngleMaxValue();
    float quorPanAngleMinValue();
    float quorTiltAngleMaxValue();
    float quorTiltAngleMinValue();

    // MARK: Names, features, interfaces

    std::string recordName();
    static std::string defaultRecordName();
    bool supportsEffectPerObject() override;
    std::vector<std::string> keysForExtraLoadingWithCodingContext(const EXCodingContext* context) const override;
    plat::Object* queryNewQuorInterface(const plat::Protocol& interface) override;
    plat::Object* queryDefaultHitTester() override;
    plat::Object* queryMovieObjectHitTester() override { return queryDefaultHitTester(); }
    plat::Object* queryEditorHitTester() override;
    plat::Object* queryInteractiveHitTester() override;
    // The player's item: a new KXInteractiveMovieObject.
    plat::Object* queryInteractivePlayerItem() override;
    std::string playSelfActionType() override { return "KXPlayMovieAction"; }
    plat::Dictionary attributeToNotificationMapForCodingOperation(const std::string& operation) override;

    // MARK: Comparison

    size_t hash() const override { return 0x4d6f7669; }
    bool isEqual(const plat::Object* other) const override;
    bool isQuorEqual(KXNode* other) override;

    // MARK: Playback (KXMovieObject+Playback.cpp)

    // Mode 0 starts the movie; any other mode only prepares the picture and the bar, the caller
    // setting the time. With the bar shown, its refresh timer runs until the stop or the end.
    // A QuickTime VR movie never starts.
    void quorStartAtRateStartupMode(plat::Object* starter, float rate, int32_t startupMode) override;
    void quorStop() override;
    int32_t quorFrameCount() const { return frameCount_; }
    void resetQuorFrameCount() { frameCount_ = 0; }
    void quorAdjustRateWhilePlaying(float rate);
    // The refresh timer's tick.
    void KXMovieObject_invalidateMovie();
    // Whether the bar's refresh timer runs (for tests and the bar).
    bool hasControllerInvalidationTimer() const { return invalidationTimerForController_ != nullptr; }

    void movieDidChangeImage(KXMovie* movie) override;
    void movieDidPlayOnce(KXMovie* movie) override;
    // The end hides an object erased when done (in the player); a stop hides it only when it
    // came within a hundredth of a second of the range's end.
    void movieDidEnd(KXMovie* movie) override;
    void movieDidStop(KXMovie* movie) override;

    // KXMovieWithControllerDelegate
    bool hasControllerForMovieWithController(KXMovieWithController* controller) override;
    bool isQTVRMovieForMovieWithController(KXMovieWithController* controller) override;
    bool isPlayingForMovieWithController(KXMovieWithController* controller) override;
    double durationForMovieWithController(KXMovieWithController* controller) override;
    double currentTimeForMovieWithController(KXMovieWithController* controller) override;
    void movieWithControllerSetCurrentTime(KXMovieWithController* controller, double seconds) override;
    KXTimeRange playRangeForMovieWithController(KXMovieWithController* controller) override;
    void playForMovieWithController(KXMovieWithController* controller) override;
    void stopForMovieWithController(KXMovieWithController* controller) override;
    void temporaryStopForMovieWithController(KXMovieWithController* controller) override;
    void stepForwardWithController(KXMovieWithController* controller) override;
    void stepBackwardWithController(KXMovieWithController* controller) override;
    void setNeedsDisplayWithController(KXMovieWithController* controller) override;
    bool isEmptyForMovieWithController(KXMovieWithController*) { return isQuorEmpty(); }

    // Before the card shows: the movie stands where the card's arrive play-movie action will
    // start it; a card-group movie playing on the card being left goes on where it would be
    // after the transition, wrapped into the range.
    void performPrimarySetupOnCard(KXCard* card) override;
    // Where a card-group movie continues: `leftTime` (its time on the card left) plus the
    // transition, wrapped into `range` once past its end; a range of length 0 puts it at the
    // range's start.
    static double continuedGroupMovieTime(double leftTime, double transitionDuration, KXTimeRange range);

    // MARK: Exchange element "objMovie" (KXMovieObject+Exchange.cpp)

    static constexpr const char* kXMLElementName = "objMovie";
    const char* XMLElementName() const override { return kXMLElementName; }
    // The PNG of the first frame written for movies the tablet cannot play; registered by the
    // export when the library loads (no "firstFrameMediaRef" without one).
    using FirstFramePNGProvider = std::optional<plat::Data> (*)(KXMovieObject* object);
    static void setFirstFramePNGProvider(FirstFramePNGProvider provider);
    bool canBeStoredAsXMLElement() const override { return true; }
    // `context` is the export's (KXiPadExportContext) or none.
    void storeSharedPropertiesInXMLElementRepresentation(KXXMLElement& element, plat::Object* context) override;
    // What is missing from the element stays as it is; values that are no finite numbers are
    // not taken.
    void importSharedPropertiesFromXMLElementRepresentation(
        const KXXMLElement& element, plat::Object* context) override;

    // MARK: The tablet and web exports (KXMovieObject+Export.cpp)

    // Scenes and panoramas are what the tablet cannot show; the texts come from the "Export"
    // strings table (none when the object has nothing unsupported).
    bool hasiPadUnsupportedFunctionality() override;
    std::optional<std::vector<std::string>> iPadUnsupportedFunctionalityDescription() override;
    bool canBeExportedToHTML5DocumentType(const std::string& documentType) override;
    std::string HTML5UnsupportedFunctionalityDescription() override;
    // A keyed colour, a range other than the movie's and, for the electronic book, a volume
    // other than 1.
    plat::Value HTML5UnsupportedFeaturesForDocumentType(const std::string& documentType) override;
    bool hasUnsupportedHTML5FeaturesForDocumentType(const std::string& documentType) override;
    // PNG of the first frame as the object shows it (blank when it cannot be taken); empty
    // without a movie.
    plat::Data firstFramePNGRepresentation();
    // The movie converted for the tablet, kept in the context for the rest of the export.
    plat::Ref<KXNewMedia> newMovieMediaForExportInContext(plat::Object* context);
    // The media itself when the web target plays it, else the movie converted for it.
    plat::Ref<KXNewMedia> movieMediaForHTML5ExportWithContext(plat::Object* context);
    plat::Value HTML5DictionaryRepresentationInContext(plat::Object* context) override;
    // The sprite sheets that stand in for a movie with transparency.
    plat::Array PNGMapsInContext(plat::Object* context);
    // Dispatches the events waiting, so that the program answers during a long export step.
    static void sendEventsToApp();

    // MARK: Players of movie objects (KXMovieObject+Playback.cpp)

    // The attribute set a playing movie changes continuously: its picture and its bar.
    static plat::Ref<NSEProtocolSet> playingAttributeSet();

protected:
    ~KXMovieObject() override;
    void initUserObject() override;
    void lastRelease() const override;

private:
    void invalidateControllerTimer();
    // Ends the continuous change a start began (once, however often the object was started).
    void endPlayingChange();
    // The export's reading of the object (KXMovieObject+Export.cpp).
    KXMovieExportFrameStyle exportFrameStyle(bool forSpriteSheets);
    bool hasEnabledTransparentColorForExport();
    bool hasPlayRangeDifferentFromMovie();
    bool hasVolumeUnsupportedInDocumentType(const std::string& documentType);
    void finishPlayback(KXMovie* movie, bool reachedEnd);

    int32_t frameCount_ = 0;
    plat::Ref<KXMovieWithController> movieWithController_;
    bool canUseMovieController_ = false;
    bool isQTVRMovie_ = false;
    bool isPanoramaObject_ = false;
    bool shouldResizeForNewMedia_ = false;
    plat::Ref<plat::Timer> invalidationTimerForController_;
    bool needUpdateController_ = false;
    bool observesGeometry_ = false;
    bool playingChangeOpen_ = false;
};
