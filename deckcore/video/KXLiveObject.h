// The live video object: a camera's picture on a card. It is a playable object without time:
// playing means the camera delivers pictures; after a stop the last picture stays, and an object
// that has had no picture yet shows its camera's placeholder. The object stores only its camera
// (an index in the shared list of video cameras) and its opacity; everything that touches the
// camera is done by a stream implementation made per object on demand
// (KXLiveVideoStreamAttributesImplementation), and everything that draws by its visualization and
// render layers (KXLiveVideoObjectVisualization.h).
//
// Playing is holding a starter: the play-movie action's live-video entries start the object with
// themselves as starter and stop it. A start is announced as a temporary change (kinds 4 and 8)
// of KXPlayingVideoStateAttribute; a stop posts "KXPlayableObjectWillStopNotification" and
// "KXPlayableObjectDidStopNotification" around the same announcements, even when the object was
// not playing, and tells the starter (KXPlayableObjectStarter) that it stopped.
//
// Stored in the node data (KXLiveObjectData): "deviceIndex" and "opacity"; the object also reads
// both from its own dictionary. Exchange XML: the element "objLiveVideo".
//
// Main thread only.
#pragma once

#include "deckcore/model/KXCardObjectAttributes.h"
#include "deckcore/model/KXLiveObjectAttributes.h"
#include "deckcore/model/KXLiveObjectData.h"
#include "deckcore/model/KXOpacityAttributes.h"
#include "deckcore/model/KXShadowedObject.h"
#include "deckcore/model/KXVideoStreamAttributes.h"
#include "deckcore/node/KXGeometryBehaviorAttributes.h"
#include "deckcore/node/KXSizeAttributes.h"
#include "deckcore/util/coding/KXXMLElement.h"

class KXLiveObject : public KXShadowedObject,
                     public KXDefaultSizeSubattributes,
                     public virtual KXLiveObjectAttributes,
                     public KXCardObjectOpacity,
                     public KXEffectPerObjectAttributes,
                     public KXGeometryBehaviorSubattributes,
                     public virtual KXVideoStreamAttributes,
                     public virtual KXLiveVideoAttributes {
    QUOR_OBJECT(KXLiveObject, KXShadowedObject)
public:
    KXLiveObject() = default;

    const plat::Class& nodeDataClass() const override { return KXLiveObjectData::classObject(); }
    KXLiveObjectData* liveObjectNodeData() { return plat::objectCast<KXLiveObjectData>(nodeData()); }
    // Size, geometry, resizing and geometry behaviour, show and hide transition.
    plat::Dictionary defaultUnitClassNames() const override;

    // MARK: Size and geometry behaviour

    plat::Size defaultSize() const override { return { 320, 240 }; }
    bool prefersResizingToScaling() const override { return true; }
    bool canBreakSizeScaleAspectRatio() const override { return false; }
    bool canScaleHorizontally() const override { return false; }
    bool canScaleVertically() const override { return false; }
    bool canFlipHorizontally() const override { return true; }
    bool canFlipVertically() const override { return true; }
    bool canSkew() const override { return false; }
    bool canRotate() const override { return true; }
    bool canMoveHorizontally() const override { return true; }
    bool canMoveVertically() const override { return true; }
    // Never dragged, resized or rotated in the player.
    bool canBeRotatable() override { return false; }
    bool canBeResizable() override { return false; }
    bool canBeDraggable() override { return false; }

    // MARK: Playing (KXExtendedPlayableObjectAttributes)

    // Holds `starter` (announced as a temporary change of the playing state); nothing for the
    // starter held. Starting with none ends playing without the stop notifications.
    void quorStart(plat::Object* starter) override;
    void quorStartStartupMode(plat::Object* starter, int32_t) override { quorStart(starter); }
    void quorStartAtRateStartupMode(plat::Object* starter, float, int32_t) override { quorStart(starter); }
    void quorStop() override;
    bool isQuorPlaying() override { return starter_ != nullptr; }
    plat::Object* quorStarter() override { return starter_.get(); }
    // No time: 0 everywhere, an empty range at 0, and setters and steps that do nothing.
    double quorDuration() override { return 0; }
    double quorStartTime() override { return 0; }
    double quorCurrentTime() override { return 0; }
    KXTimeRange quorPlayRange() override { return { 0, quorDuration() }; }
    void setQuorStartTime(double) override { }
    void setQuorPlayRange(KXTimeRange) override { }
    void setQuorCurrentTime(double) override { }
    void quorStepBack() override { }
    void quorStepForward() override { }
    uint32_t quorPlayCount() override { return 0; }
    void setQuorPlayCount(uint32_t) override { }
    std::string quorPlayableObjectName() override;
    KXUID* quorPlayableObjectUID() override;
    std::string playSelfActionType() override { return "KXPlayMovieAction"; }

    // MARK: Camera and opacity

    uint32_t deviceIndex();
    // Plain: no undo, no announcement.
    void setDeviceIndex(uint32_t index);
    uint32_t quorDeviceIndex() override { return deviceIndex(); }
    // Undoable "Change Camera Index", announced as KXLiveObjectDeviceIndexAttribute.
    void setQuorDeviceIndex(uint32_t index) override;
    float opacity() { return quorOpacity(); }
    // Plain: no undo, no announcement.
    void setOpacity(float opacity);
    // Undoable "Change Opacity" unless fuzzily equal to the stored opacity.
    void setQuorOpacity(float opacity) override;

    // MARK: The stream interfaces, as the object answers them where capture is unavailable

    plat::Rect videoRect() override;
    bool isPlayingVideo() override { return isQuorPlaying(); }
    void addVideoFrameProcessorClass(const plat::Class&) override { }
    void removeVideoFrameProcessorClass(const plat::Class&) override { }
    plat::Object* videoFrameForVideoFrameProcessorClass(const plat::Class&) override { return nullptr; }
    plat::Object* liveVideoDevice() override { return nullptr; }

    // MARK: Interfaces, items, storing

    // The four visualizations (KXLiveVideoObjectVisualization); the stream interfaces (a new
    // KXLiveVideoStreamAttributesImplementation where capture is available, else the object).
    plat::Object* queryNewQuorInterface(const plat::Protocol& interface) override;
    plat::Object* queryCameraObjectHitTester() override { return queryDefaultHitTester(); }
    // A new KXInteractiveLiveObject.
    plat::Object* queryInteractivePlayerItem() override;
    // A playing object stops first.
    void willDisconnectFromDocument() override;
    // Also "opacity" and "deviceIndex" of the object's own dictionary.
    std::vector<std::string> keysForExtraLoadingWithCodingContext(const EXCodingContext* context) const override;
    plat::Dictionary attributeToNotificationMapForCodingOperation(const std::string& operation) override;

    static constexpr const char* kXMLElementName = "objLiveVideo";
    const char* XMLElementName() const override { return kXMLElementName; }
    // Written by the card object's framework: no part of its own.
    bool canBeStoredAsXMLElement() const override { return true; }
    std::string HTML5UnsupportedFunctionalityDescription() override;

protected:
    ~KXLiveObject() override = default;
    void initUserObject() override;

private:
    void announcePlayingState(uint32_t change);

    plat::Ref<plat::Object> starter_;
};
