// The play-sound action and its sound entries.
//
// Double until the audio library (the action library's issue) brings the full play-sound action
// and sound entries, with their playback settings (volume, play range, fade-out, loops), the
// conversion of older single-sound dictionaries and the exchange forms. What is here: entries
// naming a media item by UID, each opening its sound (`sound`) on first request; undoable
// adding and removing; the sounds to stop (by entry UID, each with a fade-out) and the stop-all
// flag with its fade-out, in their stored form; the merge of flattening; and running: the action
// starts its first entry through the action media player, as the foreground sound or a
// background sound by the entry's flag, and finishes when that sound ends or is stopped.
#pragma once

#include "deckcore/actions/KXActionMediaPlayer.h"
#include "deckcore/actions/KXMergeableActions.h"

#include <utility>
#include <vector>

class KXMovie;
class KXNewMedia;

class KXSoundItem : public KXObject, public EXKeyValueCoding {
    QUOR_OBJECT(KXSoundItem, KXObject)
public:
    KXSoundItem() = default;

    // An item with a new UID for the media; volume, fade-out, play count and play range would
    // come from `sound` (not kept by this double, so the defaults stay).
    static plat::Ref<KXSoundItem> initWithMediaUIDAndApplyOptionsFromSound(KXUID* mediaUID, KXMovie* sound);

    // The entry's identity (made on first request), stored so that the sounds-to-stop lists of
    // play-sound actions still name it after a reload.
    KXUID* UID() const;
    KXUID* itemUID() const { return UID(); }
    void setItemUID(KXUID* uid) { uid_ = uid; }
    KXUID* mediaUID() const { return mediaUID_.get(); }
    // A new media UID lets go of the sound opened for the old one.
    void setMediaUID(KXUID* uid);
    // The registry's item of the media UID, or null.
    plat::Ref<KXNewMedia> media() const;
    // The movie that plays the entry's media file, opened on first request and kept; null when
    // the media has no file.
    KXMovie* sound();

    bool isEnabled() const { return enabled_; }
    void setEnabled(bool flag) { enabled_ = flag; }
    int64_t playCount() const { return playCount_; }
    void setPlayCount(int64_t count) { playCount_ = count; }
    // Whether the entry plays as the foreground sound (a background sound otherwise).
    bool isSynchronous() const { return synchronous_; }
    void setSynchronous(bool flag) { synchronous_ = flag; }
    // Takes the enabled state, play count and synchronous setting of `other`.
    void copyAttributesFromSoundItem(const KXSoundItem* other);
    // A free copy (no owner, no sound opened) with the same UID, media and settings.
    plat::Ref<KXSoundItem> copyItem() const;

    // The action holding the item (not retained).
    plat::Object* owner() const { return owner_.get(); }
    void setOwner(plat::Object* owner) { owner_ = owner; }

    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext*) const override
    {
        return { "mediaUID", "itemUID", "enabled", "playCount", "synchronous" };
    }

protected:
    ~KXSoundItem() override;

private:
    mutable plat::Ref<KXUID> uid_;
    plat::Ref<KXUID> mediaUID_;
    plat::WeakRef<plat::Object> owner_;
    plat::Ref<KXMovie> sound_;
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

class KXPlaySoundAction : public KXToDoAction,
                          public KXMergeableAction,
                          public KXPlaySoundActionAttributes,
                          public KXActionMediaPlayerMovieOwner {
    QUOR_OBJECT(KXPlaySoundAction, KXToDoAction)
public:
    KXPlaySoundAction() = default;

    static constexpr double playSoundActionVersion = 639.0;
    // The fade-out offered for stopping sounds.
    static double defaultSoundFadeOutTime() { return 2.0; }

    // MARK: Entries

    std::vector<plat::Ref<KXSoundItem>> sounds() const override { return sounds_; }
    // Undoable "Set Sounds" (nothing for an equal list): entries without a media UID are left
    // out; the old entries are let go (no owner, disabled), the new ones owned and enabled.
    void setSounds(std::vector<plat::Ref<KXSoundItem>> sounds);
    // Undoable "Add Sound": the item gets the action as owner and is enabled; an item already
    // held or owned by the action is ignored.
    void addSound(KXSoundItem* item) override;
    // Undoable "Remove Sound": only an item the action holds.
    void removeSound(KXSoundItem* item) override;
    bool isContainsItem(const KXSoundItem* item) const;

    // MARK: Sounds to stop (entry UID -> fade-out in seconds)

    using SoundsToStop = std::vector<std::pair<plat::Ref<KXUID>, double>>;
    const SoundsToStop& soundsToStop() const { return soundsToStop_; }
    std::vector<plat::Ref<KXUID>> soundsUIDsToStop() const;
    // 0 when the UID is not listed.
    double fadeOutTimeForStopSoundUID(const KXUID* uid) const;
    // Undoable "Add Sound to Stop"; nothing when the UID is listed.
    void addSoundUIDToStopWithFadeOutTime(KXUID* uid, double seconds);
    // Undoable "Remove Sound to Stop"; nothing when the UID is not listed.
    void removeSoundUIDToStop(const KXUID* uid);
    // Undoable "Set Sounds to Stop"; nothing when equal.
    void setSoundsToStop(SoundsToStop map);
    // The stored form: {UID text: {"fadeOutTime": seconds}}; keys that are not UIDs are skipped.
    plat::Value soundsToStopDictionary() const;
    void setSoundsToStopDictionary(const plat::Value& dictionary);

    // MARK: Stopping every sound instead of playing

    bool stopsAllSounds() const { return stopsAllSounds_; }
    // Undoable "Set Stop All Sounds".
    void setStopsAllSounds(bool flag);
    double fadeOutTimeForStopAllSounds() const { return fadeOutTimeForStopAllSounds_; }
    // Undoable "Change Fade Out Time".
    void setFadeOutTimeForStopAllSounds(double seconds);

    // At least one enabled entry, or something to stop.
    bool isValid() const override;

    // MARK: Running

    // Stop-all: stops every sound with the stop-all fade-out and finishes at once. Otherwise
    // starts the first entry through the action media player (foreground or background by the
    // entry's flag), stops the listed sounds, and finishes when the player reports that the
    // sound ended or was stopped; with nothing to play, at once.
    void startInContext(KXActionExecutionContext* context) override;
    void stop(plat::Object* sender) override;
    // The player's report about the entry's sound.
    void quorPlayableObjectDidStop(plat::Object* playable) override;

    // MARK: Flattening

    // Folds `other` (a play-sound action) in: the receiver's entries that `other` stops go, the
    // entries of `other` come in as copies unless the receiver stops them or already plays their
    // media, the lists of sounds to stop join (the receiver's fade-outs win), and the receiver
    // takes the stop-all flag of `other` unless it stops all sounds itself.
    void mergeInActionReplacingObjectUIDsSortedByPriorityWithImageObjectUID(
        KXAction* other, const std::vector<std::string>*, const std::vector<std::string>&, KXUID*) override;

    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext* context) const override;
    // The stored keys whether or not the (new, empty) action would store its entries.
    std::vector<std::string> keysForExtraLoadingWithCodingContext(const EXCodingContext* context) const override;

protected:
    ~KXPlaySoundAction() override;

private:
    SoundsToStop::const_iterator findSoundToStop(const KXUID* uid) const;
    void registerUndo(std::function<void()> undo, const std::string& name);

    std::vector<plat::Ref<KXSoundItem>> sounds_;
    SoundsToStop soundsToStop_;
    bool stopsAllSounds_ = false;
    double fadeOutTimeForStopAllSounds_ = 0;
    // Started and not finished yet: each start posts exactly one finish.
    bool running_ = false;
};
