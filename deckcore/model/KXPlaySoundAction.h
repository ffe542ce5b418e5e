// Stand-ins for the audio layer's play-sound action and its sound items, with what the document
// needs of them: an action holding sound items (each naming a media item by UID), undoable adding
// and removing, and the items' settings that a replacement item takes over. Playing comes with
// the audio layer, which replaces these classes under the same names. The merge of flattening is
// the stand-in merge of the other mergeable kinds (KXMergeableActions.h).
#pragma once

#include "deckcore/actions/KXMergeableActions.h"

#include <vector>

class KXMovie;
class KXNewMedia;

class KXSoundItem : public KXObject, public EXKeyValueCoding {
    QUOR_OBJECT(KXSoundItem, KXObject)
public:
    KXSoundItem() = default;

    // An item with a new UID for the media; volume, fade-out, play count and play range would
    // come from `sound` (the stand-in movie has none of them, so the defaults stay).
    static plat::Ref<KXSoundItem> initWithMediaUIDAndApplyOptionsFromSound(KXUID* mediaUID, KXMovie* sound);

    KXUID* UID();
    KXUID* mediaUID() const { return mediaUID_.get(); }
    void setMediaUID(KXUID* uid) { mediaUID_ = uid; }
    // The registry's item of the media UID, or null.
    plat::Ref<KXNewMedia> media() const;

    bool isEnabled() const { return enabled_; }
    void setEnabled(bool flag) { enabled_ = flag; }
    int64_t playCount() const { return playCount_; }
    void setPlayCount(int64_t count) { playCount_ = count; }
    bool isSynchronous() const { return synchronous_; }
    void setSynchronous(bool flag) { synchronous_ = flag; }
    // Takes the enabled state, play count and synchronous setting of `other`.
    void copyAttributesFromSoundItem(const KXSoundItem* other);

    // The action holding the item (not retained).
    plat::Object* owner() const { return owner_.get(); }
    void setOwner(plat::Object* owner) { owner_ = owner; }

    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext*) const override
    {
        return { "mediaUID", "enabled", "playCount", "synchronous" };
    }

protected:
    ~KXSoundItem() override = default;

private:
    plat::Ref<KXUID> uid_, mediaUID_;
    plat::WeakRef<plat::Object> owner_;
    int64_t playCount_ = 1;
    bool enabled_ = true;
    bool synchronous_ = false;
};

// The interface of actions that play sounds.
class KXPlaySoundActionAttributes {
public:
    QUOR_PROTOCOL_DECL()
    virtual ~KXPlaySoundActionAttributes() = default;
    virtual std::vector<plat::Ref<KXSoundItem>> sounds() const = 0;
    virtual void addSound(KXSoundItem* item) = 0;
    virtual void removeSound(KXSoundItem* item) = 0;
};

class KXPlaySoundAction : public KXAction, public KXMergeableAction, public KXPlaySoundActionAttributes {
    QUOR_OBJECT(KXPlaySoundAction, KXAction)
public:
    KXPlaySoundAction() = default;

    std::vector<plat::Ref<KXSoundItem>> sounds() const override { return sounds_; }
    // Stored form: no undo.
    void setSounds(std::vector<plat::Ref<KXSoundItem>> sounds);
    // Undoable "Add Sound": the item gets the action as owner and is enabled; an item already
    // held or owned by the action is ignored.
    void addSound(KXSoundItem* item) override;
    // Undoable "Remove Sound": only an item the action holds.
    void removeSound(KXSoundItem* item) override;

    void mergeInActionReplacingObjectUIDsSortedByPriorityWithImageObjectUID(
        KXAction* other, const std::vector<std::string>*, const std::vector<std::string>&, KXUID*) override
    {
        if (other) merged_.emplace_back(other);
    }
    const std::vector<plat::Ref<KXAction>>& mergedActions() const override { return merged_; }

    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext* context) const override;

protected:
    ~KXPlaySoundAction() override = default;

private:
    std::vector<plat::Ref<KXSoundItem>> sounds_;
    std::vector<plat::Ref<KXAction>> merged_;
};
