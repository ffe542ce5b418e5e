// One live-video entry of a play-movie action: the live video object it plays (an object of the
// stack, kept by UID and found when needed, or one that lives only in the entry and is stored
// whole with it) and whether the video plays over the other objects of the card. Started, the
// entry finds the object for the action's card (the object itself, its group twin on that card, or
// a temporary copy), puts it on the card when it is not there, places it and starts it with itself
// as the starter; the video runs until the action stops it (`stopPlaying`), which puts the object
// back where it stood.
//
// Stored form: "enabled", "liveObjectUIDForSaving", "liveObject" (only an object that lives in the
// entry), "playOverObjects", "liveVideoPlaybackItemVersion" (646). A dictionary without the
// version, or with one below 646, is of an older form and is adjusted before it loads: no
// "enabled" and no "isEnabled" means enabled, "isEnabled" alone is read as "enabled";
// "temporaryLiveObject" and "liveObjectUID" become the object and its UID; the camera index it
// may carry belongs to the live object and is dropped. Exchange XML: "liveVideoSettings" with the
// attributes "objectUID" and "playOverObjects".
//
// Main thread only.
#pragma once

#include "deckcore/movie/KXLiveVideoPlaybackAttributes.h"
#include "deckcore/node/KXForwardingAttributeObserving.h"
#include "deckcore/util/coding/EXKeyValueCoding.h"
#include "deckcore/util/objects/KXObject.h"
#include "deckcore/video/KXLiveObject.h"

class KXLiveVideoPlaybackItem : public KXObject,
                                public EXKeyValueCoding,
                                public KXForwardingAttributeObserving,
                                public virtual KXLiveVideoPlaybackAttributes {
    QUOR_OBJECT(KXLiveVideoPlaybackItem, KXObject)
public:
    // Disabled, not over the objects, no object and no action.
    KXLiveVideoPlaybackItem() = default;

    static constexpr double liveVideoPlaybackItemVersion = 646;

    // Null without either argument. An object on a card is kept by UID too. Not enabled: callers
    // enable it.
    static plat::Ref<KXLiveVideoPlaybackItem> initWithLiveObjectPlayMovieAction(
        KXLiveObject* liveObject, KXPlaybackItemSupport* action);
    // A copy through the stored form, belonging to no action.
    plat::Ref<plat::Object> copyObject() const override;

    // MARK: KXLiveVideoPlaybackAttributes

    bool isEnabled() override { return enabled_; }
    void setEnabled(bool flag) override;
    KXUID* objectUID() override { return liveObjectUID(); }
    bool isTemporary() override;
    plat::Size size() override;
    void setSize(plat::Size size) override;
    plat::AffineTransform affineTransform() override;
    void setAffineTransform(const plat::AffineTransform& transform) override;
    KXPlaybackItemSupport* playbackItemSupport() override { return support_; }
    void setPlaybackItemSupport(KXPlaybackItemSupport* support) override;
    void didConnectToDocument() override { }
    void willDisconnectFromDocument() override { }

    KXUID* liveObjectUID() override;
    KXLiveObject* liveObjectForCard(KXCard* card) override;
    uint32_t liveVideoDeviceIndex() override;
    void setLiveVideoDeviceIndex(uint32_t index) override;
    std::string liveVideoName() override;
    void setLiveVideoName(const std::string& name) override;
    bool playOverObjects() override { return playOverObjects_; }
    void setPlayOverObjects(bool flag) override;
    void playInActionExecutionContext(KXActionExecutionContext* context) override;
    void stopPlaying() override;

    bool canBeStoredAsXMLElement() override { return true; }
    static const char* XMLElementName() { return "liveVideoSettings"; }
    KXXMLElement XMLElementRepresentationInContext(plat::Object* context) override;
    std::optional<KXXMLElement> parentlessLiveObjectXMLElementInContext(plat::Object* context) override;

    // MARK: The objects

    // The live object found (by UID in the action's stack when it is on no card).
    KXLiveObject* resolvedLiveObject();
    // What the stored form keeps as "liveObject": the object unless it is on a card and kept by
    // UID.
    KXLiveObject* storedLiveObject() const;
    KXUID* liveObjectUIDForSaving() const { return liveObjectUID_.get(); }
    void setLiveObjectUIDForSaving(KXUID* uid);
    KXLiveObject* playableLiveObject() const { return playableLiveObject_.get(); }

    // MARK: Tablet export

    bool hasiPadUnsupportedFunctionality() const { return true; }
    std::vector<std::string> iPadUnsupportedFunctionalityDescription() const;

    // MARK: Storing

    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext* context) const override;
    std::vector<std::string> keysForExtraLoadingWithCodingContext(const EXCodingContext* context) const override;
    // The older forms' adjustment (before the keys load).
    void loadOlderStoredForm(plat::Dictionary& stored, const EXCodingContext* context);

    // Observers register with the action's centre, the entry as the observed object.
    KXAttributeObserving* attributeObservingController() override { return this; }

protected:
    ~KXLiveVideoPlaybackItem() override;
    plat::Object* attributeObservedObject() override { return this; }

private:
    friend struct KXLiveVideoPlaybackItemStoring;
    plat::UndoManager* undoManager() const;
    KXAttributeNotificationCenter* notificationCenter() const;
    void announce(uint32_t change, const plat::Protocol& attribute);
    void setLiveObject(KXLiveObject* object);
    void preparePlayableLiveObjectForCard(KXLiveObject* object, KXCard* card);
    void cleanupPlayableLiveObject();
    void applyAttributesForLiveVideo(KXLiveObject* object);
    void restoreAttributesOfLiveVideo(KXLiveObject* object);

    KXPlaybackItemSupport* support_ = nullptr; // the action, not retained
    plat::Ref<KXLiveObject> liveObject_;
    plat::Ref<KXLiveObject> playableLiveObject_;
    plat::WeakRef<plat::Object> cardForPlayableLiveObject_;
    bool playablePreparedWithoutCard_ = false;
    size_t originalIndex_ = 0;
    plat::Ref<KXUID> liveObjectUID_;
    bool enabled_ = false;
    bool playOverObjects_ = false;
    plat::WeakRef<KXActionExecutionContext> actionExecutionContext_;
};
