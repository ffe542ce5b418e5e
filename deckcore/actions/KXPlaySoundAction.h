// The play-sound action: when its event happens it plays its sound entries (KXSoundItem) through
// the process-wide action media player, each as the foreground sound or as a background sound by
// its own flag, then stops the sounds its map names (entry UIDs of this or other actions of the
// stack, each with its own fade-out); or, with the stop-all flag, it stops every sound the player
// plays (and any speech) with one fade-out instead of playing anything.
//
// The engine runs a valid play-sound action alone in a group the queue does not wait for. The
// action finishes when the last sound it started ends or is stopped; a run that starts no sound
// (stop-all, or nothing that can be played) finishes at once.
//
// The action owns its entries: it is their owner (KXSoundItemOwnerAttributes), answers their
// undo manager and notification centre, and lets them go (no owner, disabled) when they leave it.
//
// Stored form: the base's keys, "sounds-EXConformedCollection", "soundsToStopDictionary" ({UID
// text: {"fadeOutTime": seconds}}), "stopsAllSounds", "fadeOutTimeForStopAllSounds",
// "playSoundActionVersion" (639), and, for older readers, the first entry's "soundFadeOutTime",
// "soundPlayRangeAsDictionary", "synchronousSound", "volume" and "mediaUID" (ignored on loading).
// The older single-sound form (no entries, a version below 639 or none, and a "mediaUID") loads
// as one entry. Exchange XML: "actPlaySound" with "media" (refId) and "behavior" children.
//
// Main thread only.
#pragma once

#include "deckcore/actions/KXAction.h"
#include "deckcore/actions/KXActionMediaPlayer.h"
#include "deckcore/actions/KXMergeableActions.h"
#include "deckcore/actions/KXSoundItem.h"
#include "deckcore/util/objects/KXMediaCopySupport.h"

#include <functional>
#include <utility>
#include <vector>

class KXNewMediaAccessor;
class KXStack;

class KXPlaySoundStopsAllSoundsAttribute : public virtual KXAttribute {
public:
    QUOR_PROTOCOL_DECL()
};
class KXPlaySoundSoundsAttribute : public virtual KXAttribute {
public:
    QUOR_PROTOCOL_DECL()
};
class KXPlaySoundOldVersionAttribute : public virtual KXAttribute {
public:
    QUOR_PROTOCOL_DECL()
};

// The interface of actions that play sound entries.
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
                          public KXActionMediaPlayerMovieOwner,
                          public KXMediaCopySupport,
                          public KXSoundItemOwnerAttributes {
    QUOR_OBJECT(KXPlaySoundAction, KXToDoAction)
public:
    KXPlaySoundAction() = default;

    static constexpr double playSoundActionVersion = 639.0;
    // The fade-out offered for stopping sounds.
    static double defaultSoundFadeOutTime() { return 2.0; }

    // MARK: Entries (a real change is announced for {validation status, sounds})

    std::vector<plat::Ref<KXSoundItem>> sounds() const override { return sounds_; }
    // Undoable "Set Sounds"; entries without media are left out; nothing for an equal list. The
    // old entries are let go, the new ones owned and enabled.
    void setSounds(std::vector<plat::Ref<KXSoundItem>> sounds);
    // Undoable "Add Sound"; nothing for an entry this action owns or holds.
    void addSound(KXSoundItem* item) override;
    // Undoable "Remove Sound"; only an entry this action owns and holds.
    void removeSound(KXSoundItem* item) override;
    // Only for an entry this action owns and holds; announces the validation status around it.
    void enableSoundItem(KXSoundItem* item);
    void disableSoundItem(KXSoundItem* item);
    bool isContainsItem(const KXSoundItem* item) const;
    std::vector<plat::Ref<KXSoundItem>> soundsForState(bool enabled) const;

    // MARK: The first entry's playback settings (for the older form and simple callers)

    KXUID* mediaUID() const;
    uint32_t playCount() const;
    KXTimeRange soundPlayRange() const;
    bool isSynchronousSound() const;
    float volume() const;
    double soundFadeOutTime() const;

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
    // Undoable "Change Fade Out Time"; adds the UID when absent; not announced.
    void setSoundFadeOutTimeForStopSoundUID(double seconds, KXUID* uid);
    // The stored form: {UID text: {"fadeOutTime": seconds}}; keys that are not UIDs are skipped.
    plat::Value soundsToStopDictionary() const;
    void setSoundsToStopDictionary(const plat::Value& dictionary);

    // MARK: Stopping every sound instead of playing

    bool stopsAllSounds() const { return stopsAllSounds_; }
    // Undoable "Set Stop All Sounds", announced inside the validation status.
    void setStopsAllSounds(bool flag);
    double fadeOutTimeForStopAllSounds() const { return fadeOutTimeForStopAllSounds_; }
    // Undoable "Change Fade Out Time"; not announced.
    void setFadeOutTimeForStopAllSounds(double seconds);

    // MARK: Answers

    // An enabled entry, something to stop, or stop-all.
    bool isValid() const override;
    bool wantsSaveAfterRemove() const override { return false; }
    bool supportedInIPad() const override { return true; }
    std::vector<plat::Ref<KXUID>> mediaUIDs() override;
    // Each entry's media UID (a UID once per entry that plays it).
    std::vector<plat::Ref<KXUID>> ownedMediaUIDs() override;
    std::vector<plat::Ref<KXUID>> mediaUIDsForOptimization() { return mediaUIDs(); }
    // For each UID, `operation` with the shared registry and the UID; nothing without UIDs.
    static void performOperationForMediaUIDs(
        const std::vector<plat::Ref<KXUID>>& uids, const std::function<void(KXNewMediaAccessor*, KXUID*)>& operation);

    // The play-sound actions of every object of the stack (all levels), and every entry of them
    // whose media UID is the given one.
    static std::vector<plat::Ref<KXPlaySoundAction>> playSoundActionsInUseForStack(KXStack* stack);
    static std::vector<plat::Ref<KXSoundItem>> soundsInUseWithMediaUIDForStack(const KXUID* mediaUID, KXStack* stack);

    // Entries of the older form that stop their sound instead of playing it become UIDs of the
    // map (every entry of the stack playing that media, fade-out 0) and leave the list. Once.
    void convertOldVersionAttributesIfNeeded() override;

    // MARK: Running

    void startInContext(KXActionExecutionContext* context) override;
    void stop(plat::Object* sender) override;
    // The player's report that one of the sounds this run started ended or was stopped.
    void quorPlayableObjectDidStop(plat::Object* playable) override;

    // MARK: Flattening

    // Folds another play-sound action in: the receiver's entries it stops go, its entries come in
    // as copies unless the receiver stops them or plays their media already, the maps join (the
    // receiver's fade-outs win), and the receiver takes its stop-all flag unless it stops all.
    void mergeInPlaySoundAction(KXPlaySoundAction* other);
    void mergeInActionReplacingObjectUIDsSortedByPriorityWithImageObjectUID(
        KXAction* other, const std::vector<std::string>*, const std::vector<std::string>&, KXUID*) override
    {
        mergeInPlaySoundAction(plat::objectCast<KXPlaySoundAction>(other));
    }

    // MARK: Exchange XML and web export (KXPlaySoundAction+Storing.cpp)

    const char* XMLElementName() const override { return "actPlaySound"; }
    bool canBeStoredAsXMLElement() const override { return true; }
    KXXMLElement XMLElementRepresentationInContext(plat::Object* context) const override;
    void importFromXMLElementRepresentationInContext(const KXXMLElement& element, plat::Object* context) override;
    plat::Value HTML5DictionaryRepresentationInContext(plat::Object* context) override;
    bool canBeExportedToHTML5DocumentType(const std::string&) override { return true; }
    bool hasUnsupportedHTML5FeaturesForDocumentType(const std::string& documentType) override;
    plat::Value HTML5UnsupportedFeaturesForDocumentType(const std::string& documentType) override;
    std::string HTML5UnsupportedFunctionalityDescription() override { return {}; }

    // MARK: Storing

    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext* context) const override;
    std::vector<std::string> keysForExtraLoadingWithCodingContext(const EXCodingContext* context) const override;
    // The loader's hook for the older single-sound form (before the keys load).
    void loadOlderStoredForm(plat::Dictionary& stored);

    // MARK: Owner services of the entries

    plat::UndoManager* soundItemUndoManager() override { return undoManager(); }
    KXAttributeNotificationCenter* soundItemAttributeNotificationCenter() override;

protected:
    ~KXPlaySoundAction() override;

private:
    friend struct KXPlaySoundActionStoring;
    SoundsToStop::const_iterator findSoundToStop(const KXUID* uid) const;
    void registerUndo(std::function<void()> undo, const char* name, bool localized = false);
    void notifySounds(uint32_t change);
    void insertSound(KXSoundItem* item, size_t index);
    void adopt(KXSoundItem* item);
    void letGo(KXSoundItem* item);
    bool holds(const KXSoundItem* item) const;

    std::vector<plat::Ref<KXSoundItem>> sounds_;
    SoundsToStop soundsToStop_;
    bool stopsAllSounds_ = false;
    double fadeOutTimeForStopAllSounds_ = 0;
    bool isOldVersionAttributesConverted_ = false;
    // Started and not finished yet, and how many of the run's sounds are still playing: each
    // start posts exactly one finish.
    bool running_ = false;
    int playing_ = 0;
    // Entries of the older single-sound form, set as the list once the keys have loaded.
    plat::Ref<KXSoundItem> olderFormEntry_;
};
