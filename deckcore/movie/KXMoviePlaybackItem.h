// One movie entry of a play-movie action: the movie object it plays (an object of the stack,
// kept by UID and found when needed, or a movie that lives only in the entry and is stored with
// it) and the settings it plays it with: play range, volume, sound fade-out, play count, first
// frame shown before the action runs, play over the other objects, erase when done, and the
// movie object's controller bar.
//
// At run time the entry finds the object to play on the action's card (the object itself, its
// twin on that card when it is a group object of a card group, or a temporary copy), puts it on
// the card when it is not there, lends it the entry's settings while it plays, starts it
// through the action media player, and when it stops gives the object its own settings back,
// hides it when it played to its end and the entry erases, and tells the action.
//
// Stored form: "showFirstFrame", "movieObjectUIDForSaving", "movieObject" (only a movie that
// lives in the entry), "playOverObjects", "eraseWhenDone", "enabled", "playRangeForSaving" (size
// text: start as width, length as height), "volume", "moviePlaybackItemVersion" (1207),
// "soundFadeOutTime", "playCount", and "loopMovie" for play counts 0 and 1. Older forms are
// recognised by the first of their keys and converted when the entry joins a document.
//
// Main thread only.
#pragma once

#include "deckcore/actions/KXActionMediaPlayer.h"
#include "deckcore/node/KXAttributes.h"
#include "deckcore/node/KXForwardingAttributeObserving.h"
#include "deckcore/util/coding/EXKeyValueCoding.h"
#include "deckcore/util/coding/KXXMLElement.h"
#include "deckcore/util/geometry/KXTimeRange.h"
#include "deckcore/util/objects/KXObject.h"
#include "platform/runtime/Geometry.h"

class KXActionExecutionContext;
class KXAttributeNotification;
class KXAttributeNotificationCenter;
class KXCard;
class KXMovieObject;
class KXNode;
class KXNodeSupport;
class KXStack;
class KXUID;
namespace plat {
class UndoManager;
}

// What an entry asks of the action whose list holds it.
class KXPlaybackItemSupport {
public:
    QUOR_PROTOCOL_DECL()
    virtual ~KXPlaybackItemSupport() = default;
    virtual KXAttributeNotificationCenter* itemAttributeNotificationCenter() = 0;
    virtual KXCard* cardForAction() = 0;
    virtual KXStack* stackForAction() = 0;
    virtual plat::Object* objectForAction() = 0;
    // What movie objects living in the action take as their node support.
    virtual KXNodeSupport* nodeSupportForMovie() = 0;
    // The undo manager the entries register with (that of the node support for movies).
    virtual plat::UndoManager* playbackItemUndoManager() = 0;
    virtual void moviePlaybackDidFinish(plat::Object* item) = 0;
};

// The entry's attributes, each announced (kinds 1 and 2) around a change.
#define KX_PLAYBACK_ATTRIBUTE(Name, Base)                                                                              \
    class Name : public virtual Base {                                                                                 \
    public:                                                                                                            \
        QUOR_PROTOCOL_DECL()                                                                                           \
    };
KX_PLAYBACK_ATTRIBUTE(KXPlaybackEnabledAttribute, KXAttribute)
KX_PLAYBACK_ATTRIBUTE(KXPlayMoviePlayRangeAttribute, KXUndoableAttribute)
KX_PLAYBACK_ATTRIBUTE(KXMovieVolumeAttribute, KXUndoableAttribute)
KX_PLAYBACK_ATTRIBUTE(KXPlayMovieSoundFadeOutTimeAttribute, KXUndoableAttribute)
KX_PLAYBACK_ATTRIBUTE(KXPlayMovieEraseWhenDoneAttribute, KXUndoableAttribute)
KX_PLAYBACK_ATTRIBUTE(KXPlayMovieUseMovieControllerAttribute, KXUndoableAttribute)
KX_PLAYBACK_ATTRIBUTE(KXPlayMovieActionPlayCountAttribute, KXUndoableAttribute)
KX_PLAYBACK_ATTRIBUTE(KXPlayMoviePlayOverObjectsAttribute, KXUndoableAttribute)
KX_PLAYBACK_ATTRIBUTE(KXPlayMovieShowFirstFrameAttribute, KXUndoableAttribute)
#undef KX_PLAYBACK_ATTRIBUTE

// The interface of movie entries (what inspectors and the action ask of them).
class KXMoviePlaybackAttributes {
public:
    QUOR_PROTOCOL_DECL()
    virtual ~KXMoviePlaybackAttributes() = default;
};

class KXMoviePlaybackItem : public KXObject,
                            public EXKeyValueCoding,
                            public KXAttributes,
                            public KXForwardingAttributeObserving,
                            public KXMoviePlaybackAttributes,
                            public KXActionMediaPlayerMovieOwner {
    QUOR_OBJECT(KXMoviePlaybackItem, KXObject)
public:
    // Every number 0, every flag off, no object and no action.
    KXMoviePlaybackItem() = default;

    static constexpr double moviePlaybackItemVersion = 1207;

    // Null without either argument. Takes the object's play range and volume and plays it
    // once; an object on a card is kept by UID, one on no card lives in the entry and plays over
    // the other objects. Not enabled: callers enable it.
    static plat::Ref<KXMoviePlaybackItem> initWithMovieObjectPlayMovieAction(
        KXMovieObject* movieObject, KXPlaybackItemSupport* action);
    // A new movie object made from the media of the registry; null when none opens.
    static plat::Ref<KXMoviePlaybackItem> initWithMediaUIDPlayMovieAction(
        KXUID* mediaUID, KXPlaybackItemSupport* action);
    // A copy through the stored form, belonging to no action.
    plat::Ref<plat::Object> copyObject() const override;
    plat::Ref<KXMoviePlaybackItem> copy() const { return plat::objectCast<KXMoviePlaybackItem>(copyObject()); }

    // MARK: Settings (undoable and announced through the action; nothing when equal)

    KXTimeRange playRange() const { return playRange_; }
    void setPlayRange(KXTimeRange range);
    float volume() const { return volume_; }
    void setVolume(float volume);
    double soundFadeOutTime() const { return soundFadeOutTime_; }
    // Equal when fuzzily equal as 32-bit floats.
    void setSoundFadeOutTime(double seconds);
    bool eraseWhenDone() const { return eraseWhenDone_; }
    void setEraseWhenDone(bool flag);
    // The resolved movie object's controller bar (NO without an object); nothing is kept here.
    bool useMovieController();
    void setUseMovieController(bool flag);
    uint32_t playCount() const { return playCount_; }
    void setPlayCount(uint32_t count);
    bool playOverObjects() const { return playOverObjects_; }
    void setPlayOverObjects(bool flag);
    bool showFirstFrame() const { return showFirstFrame_; }
    void setShowFirstFrame(bool flag);
    // Announced, not undoable.
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool flag);
    // YES unless the play count is 1; setting it sets the count (0 or 1) with neither undo nor
    // announcement.
    bool loopMovie() const { return playCount_ != 1; }
    void setLoopMovie(bool flag) { playCount_ = flag ? 0 : 1; }
    // Of the movie object (through its geometry); a zero size and the identity without one.
    plat::Size size();
    void setSize(plat::Size size);
    plat::AffineTransform affineTransform();
    void setAffineTransform(const plat::AffineTransform& transform);

    // MARK: Objects

    // The UID kept, else the movie object's own.
    KXUID* movieObjectUID();
    KXUID* objectUID() { return movieObjectUID(); }
    void setMovieObjectUID(KXUID* uid);
    KXUID* movieObjectUIDForSaving() const { return movieObjectUID_.get(); }
    KXUID* movieMediaUID();
    // The movie object found (by UID in the stack, or on the card for a first frame shown).
    KXMovieObject* resolvedMovieObject();
    // The object to play on `card`: a prepared one, the object itself, its group twin on the
    // card, or a new temporary copy; with no card the resolved object.
    KXMovieObject* movieObjectForCard(KXCard* card);
    // The movie that lives in the entry (stored with it), or null.
    KXMovieObject* storedMovieObject() const;
    void setStoredMovieObject(KXMovieObject* object);
    // The action's card holds no object of the movie's UID, or the object found is on no card
    // or temporary.
    bool isTemporary();

    KXPlaybackItemSupport* playbackItemSupport() const { return support_; }
    // Cleans up the playable object and hands the movie object's node support to the new action.
    void setPlaybackItemSupport(KXPlaybackItemSupport* support);

    void didConnectToDocument();
    void willDisconnectFromDocument() { }
    // The version of the stored form the entry was loaded from (0 when not loaded).
    float oldFormatVersion() const { return oldFormatVersion_; }

    // MARK: Playing

    void showFirstFrameIfNeededInContext(KXActionExecutionContext* context);
    void playInActionExecutionContext(KXActionExecutionContext* context);
    void stopPlaying();
    // From the media player (or at once for a movie that is not started).
    void quorPlayableObjectDidStop(plat::Object* playable) override;
    KXMovieObject* playableMovieObject() const { return playableMovieObject_.get(); }

    // MARK: Equality, exchange

    // Same settings, objects, sizes and transforms.
    bool isEqualToItem(KXMoviePlaybackItem* other);
    size_t hashValue();

    bool canBeStoredAsXMLElement() const { return true; }
    const char* XMLElementName() const { return "movieSettings"; }
    KXXMLElement XMLElementRepresentationInContext(plat::Object* context);

    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext* context) const override;
    // Reads the older forms' keys too.
    std::vector<std::string> keysForExtraLoadingWithCodingContext(const EXCodingContext* context) const override;
    // The loader's hook for the older forms (recognition happens before the keys load).
    void loadOlderStoredForm(plat::Dictionary& stored, const EXCodingContext* context);

    // Observers register with the action's centre, the entry as the observed object.
    KXAttributeObserving* attributeObservingController() override { return this; }

    // Hidden-flag observers of the prepared object.
    void playableMovieObjectHiddenWillChange(KXAttributeNotification* notification);
    void playableMovieObjectHiddenDidChange(KXAttributeNotification* notification);

protected:
    ~KXMoviePlaybackItem() override;
    plat::Object* attributeObservedObject() override { return this; }

private:
    friend struct KXMoviePlaybackItemStoring;
    plat::UndoManager* undoManager() const;
    KXAttributeNotificationCenter* notificationCenter() const;
    // Registers `undo` under `name`, announces, stores, announces.
    void changeUndoably(const char* name, const plat::Protocol& attribute, std::function<void()> undo,
        const std::function<void()>& store);
    void setMovieObject(KXMovieObject* object);
    void preparePlayableMovieObjectForCard(KXMovieObject* object, KXCard* card);
    void cleanupPlayableMovieObject();
    void applyAttributesToMovieObject(KXMovieObject* object);
    void applyMoviePositionForMovieObject(KXMovieObject* object);
    void restoreAttributesOfMovieObject(KXMovieObject* object);
    void playMovieInExecutionContext(KXActionExecutionContext* context);
    void addTemporaryToCard(KXMovieObject* object);

    KXPlaybackItemSupport* support_ = nullptr; // the action, not retained
    plat::Ref<KXMovieObject> movieObject_;
    plat::Ref<KXUID> movieObjectUID_;
    plat::Ref<KXMovieObject> playableMovieObject_;
    plat::WeakRef<plat::Object> cardForPlayableMovieObject_;
    bool playablePreparedWithoutCard_ = false;
    bool showFirstFrame_ = false;
    bool playOverObjects_ = false;
    uint32_t playCount_ = 0;
    bool eraseWhenDone_ = false;
    bool enabled_ = false;
    bool shouldPauseHiddenMovie_ = false;
    // A play found the movie hidden and starts it when it is shown.
    bool waitingForShow_ = false;
    double soundFadeOutTime_ = 0;
    KXTimeRange playRange_;
    float volume_ = 0;
    plat::WeakRef<KXActionExecutionContext> actionExecutionContext_;
    uint32_t originalPlayCount_ = 0;
    size_t originalIndex_ = 0;
    KXTimeRange originalPlayRange_;
    float originalVolume_ = 0;
    double originalSoundFadeOutTime_ = 0;
    float oldFormatVersion_ = 0;
    bool oldUseMovieController_ = false;
    plat::Ref<plat::Object> hiddenObserver_;
};
