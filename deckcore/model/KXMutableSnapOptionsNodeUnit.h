// The drop-off snap options of a card object: whether it is a drop-off target, whether objects
// dropped on it snap onto its centre and from how far, the reward sound played when one does,
// and the UID of the object's own drop-off target. Read through KXMutableSnapOptionsAttributes
// and KXMutableSnappingTargetUIDIdentification (declared with the card-object attributes) by the
// move-snapping tracker and the interaction layer's drop-off.
//
// The image, text, button, movie, vector and system-text-view objects list the unit among their
// default units under "Snap Options Unit"; it is stored with the object under the keys
// "dropOffTargetUID", "isDropOffTarget", "dropOffSnappingRange", "isDropOffSnappingEnabled",
// "playDropOffRewardSound" and "dropOffRewardSoundMediaUID" (the media item's UID, resolved in the
// shared media accessor when read). A stored value of another type is ignored, and a negative
// range reads as 0 (not as a range of some four billion points that every drop falls inside).
// The setters register no undo step and post no attribute notification.
#pragma once

#include "deckcore/media/KXNewMedia.h"
#include "deckcore/model/KXCardObjectAttributes.h"
#include "deckcore/node/KXAttributes.h"
#include "deckcore/node/KXNodeUnit.h"
#include "deckcore/util/objects/KXUID.h"
#include "deckcore/util/objects/KXWeaklyReferencedObject.h"

#include <cstdint>
#include <vector>

inline constexpr const char* KXSnapOptionsUnitRole = "Snap Options Unit";

class KXNode;

class KXMutableSnapOptionsAttributes : public virtual KXAttributes {
public:
    QUOR_PROTOCOL_DECL()
    virtual bool isDropOffTarget() const = 0;
    virtual void setIsDropOffTarget(bool flag) = 0;
    // Half the side, in card points, of the square about the target's centre inside which a
    // dragged object's centre snaps.
    virtual uint32_t dropOffSnappingRange() const = 0;
    virtual void setDropOffSnappingRange(uint32_t range) = 0;
    virtual bool isDropOffSnappingEnabled() const = 0;
    virtual void setIsDropOffSnappingEnabled(bool flag) = 0;
    virtual bool playDropOffRewardSound() const = 0;
    virtual void setPlayDropOffRewardSound(bool flag) = 0;
    virtual KXNewMedia* dropOffRewardSoundMedia() const = 0;
    virtual void setDropOffRewardSoundMedia(KXNewMedia* media) = 0;
    // All five options at once: "dropOffRewardSoundMediaKey" (the media, or null),
    // "playDropOffRewardSoundKey", "isDropOffTargetKey", "dropOffSnappingRangeKey" and
    // "isDropOffSnappingEnabledKey". Setting reads the same keys; a missing key clears its option
    // (an empty dictionary clears them all).
    virtual plat::Dictionary snappingOptions() const = 0;
    virtual void setSnappingOptions(const plat::Dictionary& options) = 0;
};

inline constexpr const char* KXDropOffRewardSoundMediaKey = "dropOffRewardSoundMediaKey";
inline constexpr const char* KXPlayDropOffRewardSoundKey = "playDropOffRewardSoundKey";
inline constexpr const char* KXIsDropOffTargetKey = "isDropOffTargetKey";
inline constexpr const char* KXDropOffSnappingRangeKey = "dropOffSnappingRangeKey";
inline constexpr const char* KXIsDropOffSnappingEnabledKey = "isDropOffSnappingEnabledKey";

class KXMutableSnapOptionsNodeUnit : public KXNodeUnit {
    QUOR_OBJECT(KXMutableSnapOptionsNodeUnit, KXNodeUnit)
public:
    KXMutableSnapOptionsNodeUnit() = default;

    bool playDropOffRewardSound() const { return playDropOffRewardSound_; }
    void setPlayDropOffRewardSound(bool flag) { playDropOffRewardSound_ = flag; }
    bool isDropOffSnappingEnabled() const { return isDropOffSnappingEnabled_; }
    void setIsDropOffSnappingEnabled(bool flag) { isDropOffSnappingEnabled_ = flag; }
    bool isDropOffTarget() const { return isDropOffTarget_; }
    void setIsDropOffTarget(bool flag) { isDropOffTarget_ = flag; }
    uint32_t dropOffSnappingRange() const { return dropOffSnappingRange_; }
    void setDropOffSnappingRange(uint32_t range) { dropOffSnappingRange_ = range; }
    KXNewMedia* dropOffRewardSoundMedia() const { return dropOffRewardSoundMedia_.get(); }
    void setDropOffRewardSoundMedia(KXNewMedia* media) { dropOffRewardSoundMedia_ = media; }
    KXUID* dropOffTargetUID() const { return dropOffTargetUID_.get(); }
    void setDropOffTargetUID(KXUID* uid) { dropOffTargetUID_ = uid; }
    // The reward media's UID; setting looks the item up in the shared media accessor (no item
    // there: no media).
    KXUID* dropOffRewardSoundMediaUID() const;
    void setDropOffRewardSoundMediaUID(const KXUID* uid);

    // The reward media's UID, or none.
    std::vector<plat::Ref<KXUID>> mediaUIDs() const override;
    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext* context) const override;

    // {KXMutableSnapOptionsAttributes}.
    plat::Ref<NSEProtocolSet> attributes() const override;
    // Both interfaces, served by KXMutableSnapOptionsAttributesImplementation.
    plat::Ref<NSEProtocolSet> implementedQuorInterfaces() const override;
    bool implementsQuorInterface(const plat::Protocol& interface) const override;
    const plat::Class* quorImplementationClassForQuorInterface(const plat::Protocol& interface) const override;
    // A new unit (new UID) with the same values.
    plat::Ref<plat::Object> copyObject() const override;

protected:
    ~KXMutableSnapOptionsNodeUnit() override = default;

private:
    bool playDropOffRewardSound_ = false;
    bool isDropOffSnappingEnabled_ = false;
    bool isDropOffTarget_ = false;
    uint32_t dropOffSnappingRange_ = 0;
    plat::Ref<KXNewMedia> dropOffRewardSoundMedia_;
    plat::Ref<KXUID> dropOffTargetUID_;
};

// Serves both interfaces for a node from its snap options unit; every accessor goes to the unit.
class KXMutableSnapOptionsAttributesImplementation : public KXWeaklyReferencedObject,
                                                     public KXNodeUnitBasedQuorImplementationCreating,
                                                     public KXMutableSnapOptionsAttributes,
                                                     public KXMutableSnappingTargetUIDIdentification {
    QUOR_OBJECT(KXMutableSnapOptionsAttributesImplementation, KXWeaklyReferencedObject)
public:
    // Null unless `unit` is (or stands for) a snap options unit.
    static plat::Ref<plat::Object> quorImplementationWithNodeUnit(KXNode* node, plat::Object* unit);
    KXMutableSnapOptionsAttributesImplementation(plat::Object* unit, KXNode* node);

    KXMutableSnapOptionsNodeUnit* nodeUnit() const;
    plat::Object* quorObject() override;
    KXAttributeObserving* attributeObservingController() override;

    bool isDropOffTarget() const override;
    void setIsDropOffTarget(bool flag) override;
    uint32_t dropOffSnappingRange() const override;
    void setDropOffSnappingRange(uint32_t range) override;
    bool isDropOffSnappingEnabled() const override;
    void setIsDropOffSnappingEnabled(bool flag) override;
    bool playDropOffRewardSound() const override;
    void setPlayDropOffRewardSound(bool flag) override;
    KXNewMedia* dropOffRewardSoundMedia() const override;
    void setDropOffRewardSoundMedia(KXNewMedia* media) override;
    plat::Dictionary snappingOptions() const override;
    void setSnappingOptions(const plat::Dictionary& options) override;
    KXUID* dropOffTargetUID() override;
    void setDropOffTargetUID(KXUID* uid) override;

protected:
    ~KXMutableSnapOptionsAttributesImplementation() override;

private:
    plat::Ref<KXNode> node_;
    plat::Ref<plat::Object> unit_;
};
