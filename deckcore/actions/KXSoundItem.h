// One sound entry of a play-sound action: a media item of the document and the settings it plays
// with (volume, play range, fade-out over the end of the range, play count, foreground or
// background). The entry opens the media's file as a KXMovie on first demand, gives it those
// settings, keeps it, and passes every later change of a setting on to it; the action media
// player plays that movie.
//
// The entry belongs to at most one action, its owner (not retained), which answers the entry's
// undo manager and attribute notification centre: a change of an entry with an owner is
// undoable where the table below says so and announced (kinds 1 and 2 of the attribute, the entry
// as object); an entry without owner changes silently.
//
//   setter                 undo name        announced attribute
//   setVolume              none             KXSoundPlaybackVolumeAttribute
//   setSynchronousSound    "Set Synchronous" KXSoundPlaybackSynchronousSoundAttribute
//   setPlayCount           "Set Play Count" KXSoundPlaybackPlayCountAttribute
//   setSoundFadeOutTime    "Set Fade Out"   KXSoundPlaybackFadeOutTimeAttribute (equal within 1e-5)
//   setSoundPlayRange      "Set Play Range" KXSoundPlaybackPlayRangeAttribute
//   setEnabled             none             KXSoundItemEnableAttribute
//   setMedia(UID)          none             KXSoundPlaybackMediaAttribute
//
// Stored form: "mediaUID", "itemUID", "volume", "soundPlayRangeAsDictionary" {"location",
// "length"}, "soundFadeOutTime", "synchronousSound", "playCount", "enabled", "soundItemVersion"
// (639), and "loopSound" for play counts 0 and 1. Loading also reads "stopThisSound" (written by
// the older action form) and "synchronous" (the foreground flag as entries once stored it).
// Stored numbers that are not numbers, or out of range, load as the entry's initial values.
//
// Main thread only.
#pragma once

#include "deckcore/node/KXAttributes.h"
#include "deckcore/node/KXForwardingAttributeObserving.h"
#include "deckcore/node/KXHTML5ExportSupport.h"
#include "deckcore/util/coding/EXKeyValueCoding.h"
#include "deckcore/util/geometry/KXTimeRange.h"
#include "deckcore/util/objects/KXObject.h"
#include "deckcore/util/objects/KXUID.h"

#include <optional>
#include <string>

class KXAttributeNotificationCenter;
class KXMovie;
class KXNewMedia;
namespace plat {
class Notification;
class UndoManager;
} // namespace plat

// What an entry asks of the action that holds it.
class KXSoundItemOwnerAttributes {
public:
    QUOR_PROTOCOL_DECL()
    virtual ~KXSoundItemOwnerAttributes() = default;
    virtual plat::UndoManager* soundItemUndoManager() = 0;
    virtual KXAttributeNotificationCenter* soundItemAttributeNotificationCenter() = 0;
};

// The entry's attributes, one interface each.
#define KX_SOUND_ATTRIBUTE(Name)                                                                                       \
    class Name : public virtual KXAttribute {                                                                          \
    public:                                                                                                            \
        QUOR_PROTOCOL_DECL()                                                                                           \
    };
KX_SOUND_ATTRIBUTE(KXSoundItemEnableAttribute)
KX_SOUND_ATTRIBUTE(KXSoundItemOwnerAttribute)
KX_SOUND_ATTRIBUTE(KXSoundItemUIDAttribute)
KX_SOUND_ATTRIBUTE(KXSoundPlaybackSoundAttribute)
KX_SOUND_ATTRIBUTE(KXSoundPlaybackMediaAttribute)
KX_SOUND_ATTRIBUTE(KXSoundPlaybackPlayCountAttribute)
KX_SOUND_ATTRIBUTE(KXSoundPlaybackFadeOutTimeAttribute)
KX_SOUND_ATTRIBUTE(KXSoundPlaybackPlayRangeAttribute)
KX_SOUND_ATTRIBUTE(KXSoundPlaybackDurationAttribute)
KX_SOUND_ATTRIBUTE(KXSoundPlaybackSynchronousSoundAttribute)
KX_SOUND_ATTRIBUTE(KXSoundPlaybackVolumeAttribute)
KX_SOUND_ATTRIBUTE(KXSoundPlaybackStopThisSoundAttribute)
#undef KX_SOUND_ATTRIBUTE

// The attribute groups an entry answers (markers: the entry's class holds the operations).
class KXRecordAttributes {
public:
    QUOR_PROTOCOL_DECL()
    virtual ~KXRecordAttributes() = default;
};
class KXSoundItemAttributes {
public:
    QUOR_PROTOCOL_DECL()
    virtual ~KXSoundItemAttributes() = default;
};
class KXSoundPlaybackAttributes {
public:
    QUOR_PROTOCOL_DECL()
    virtual ~KXSoundPlaybackAttributes() = default;
};
class KXiPadSoundConverterAttributes {
public:
    QUOR_PROTOCOL_DECL()
    virtual ~KXiPadSoundConverterAttributes() = default;
};

class KXSoundItem : public KXObject,
                    public EXKeyValueCoding,
                    public KXAttributes,
                    public KXForwardingAttributeObserving,
                    public KXHTML5ExportSupport,
                    public KXSoundItemAttributes,
                    public KXSoundPlaybackAttributes,
                    public KXRecordAttributes,
                    public KXiPadSoundConverterAttributes {
    QUOR_OBJECT(KXSoundItem, KXObject)
public:
    // The initial values: volume 0.5, foreground, once, whole range, no fade-out, not enabled.
    KXSoundItem() = default;

    static constexpr double soundItemVersion = 639.0;

    // MARK: Creation

    // Null without a UID. The media is looked up in the shared registry (and may be absent: the
    // entry then has none); no movie is opened yet. With `options` (a movie) its volume, fade-out
    // time, play count and play range are copied and the entry gets its identity at once.
    static plat::Ref<KXSoundItem> initWithMediaUIDAndApplyOptionsFromSound(KXUID* mediaUID, KXMovie* options);
    static plat::Ref<KXSoundItem> initWithMediaUID(KXUID* mediaUID)
    {
        return initWithMediaUIDAndApplyOptionsFromSound(mediaUID, nullptr);
    }
    // A copy made from the entry's stored form: the same identity, media and settings, no owner.
    plat::Ref<plat::Object> copyObject() const override;
    plat::Ref<KXSoundItem> copy() const { return plat::objectCast<KXSoundItem>(copyObject()); }
    // Takes the other entry's enabled flag, play count and foreground flag through the setters.
    void copyAttributesFromSoundItem(KXSoundItem* other);

    // MARK: The entry in its action

    plat::Object* owner() const { return owner_.get(); }
    // Announced through the old owner's centre (will change) and the new one's (did change).
    void setOwner(plat::Object* owner);
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool flag);
    // The entry's identity, made on first request.
    KXUID* itemUID() const;
    void setItemUID(KXUID* uid);

    // MARK: Media and sound

    KXNewMedia* media() const { return media_.get(); }
    // The media's UID; null without media.
    KXUID* mediaUID() const;
    // Drops the movie; new media for which no movie opens is dropped too.
    void setMedia(KXNewMedia* media);
    void setMediaUID(KXUID* uid);
    // The movie of the media's file, opened on first request with the entry's settings and kept;
    // null without media or when the file holds no sound.
    KXMovie* sound();
    // The sound's length in seconds (0 without one).
    double soundDuration();
    // The media item's name; empty without one.
    std::string soundItemName() const;
    std::string recordName() const { return soundItemName(); }
    static std::string defaultRecordName();

    // MARK: Settings

    float volume() const { return volume_; }
    void setVolume(float volume);
    bool isSynchronousSound() const { return synchronousSound_; }
    void setSynchronousSound(bool flag);
    uint32_t playCount() const { return playCount_; }
    void setPlayCount(uint32_t count);
    double soundFadeOutTime() const { return soundFadeOutTime_; }
    void setSoundFadeOutTime(double seconds);
    // (0, 0) means the whole sound.
    KXTimeRange soundPlayRange() const { return soundPlayRange_; }
    void setSoundPlayRange(KXTimeRange range);
    // The stored form of the range; setting it changes nothing else (no undo, no notice).
    plat::Value soundPlayRangeAsDictionary() const;
    void setSoundPlayRangeAsDictionary(const plat::Value& dictionary);
    // YES unless the play count is 1; setting it sets the count (0 or 1) and nothing else.
    bool loopSound() const { return playCount_ != 1; }
    void setLoopSound(bool flag) { playCount_ = flag ? 0 : 1; }
    // The older action form's "this entry stops its sound" (read when loading, converted by the
    // action).
    bool stopThisSound() const { return stopThisSound_; }
    void setStopThisSound(bool flag) { stopThisSound_ = flag; }

    // MARK: Equality

    // Same media, volume within 5e-4 (relative), enabled and foreground flags, play count and
    // identity; the range and the fade-out are not compared.
    bool isEqual(const plat::Object* other) const override;
    size_t hash() const override;

    // MARK: Exports

    // The tablet's formats: the file type of the media (M4A, AAC, MP3, WAV, AIFF) can go into a
    // tablet package as it is.
    bool isIPadExportableFileType();
    // A new media item of the sound encoded as AAC in an MPEG-4 file ("m4a"), whose file goes
    // with the item; null without a sound or when the encoding fails.
    plat::Ref<KXNewMedia> mediaConvertedForIPadExport();

    plat::Value HTML5DictionaryRepresentationInContext(plat::Object* context) override;
    bool canBeExportedToHTML5DocumentType(const std::string&) override { return true; }
    std::string HTML5UnsupportedFunctionalityDescription() override { return {}; }
    plat::Value HTML5UnsupportedFeaturesForDocumentType(const std::string&) override { return {}; }

    // MARK: Observing and storing

    KXAttributeObserving* attributeObservingController() override { return this; }
    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext* context) const override;
    std::vector<std::string> keysForExtraLoadingWithCodingContext(const EXCodingContext* context) const override;

protected:
    ~KXSoundItem() override;
    plat::Object* attributeObservedObject() override { return this; }

private:
    friend struct KXSoundItemStoring;
    plat::UndoManager* undoManager() const;
    KXAttributeNotificationCenter* notificationCenter() const;
    // Registers `undo` under `name` (none: no undo), announces `attribute`, stores, announces.
    void change(const char* name, const plat::Protocol& attribute, std::function<void()> undo,
        const std::function<void()>& store);
    void observeMedia(bool flag);
    void mediaDidChangeDataSource(const plat::Notification& notification);
    void replaceMedia(KXNewMedia* media);
    plat::Ref<KXMovie> openSound();

    plat::WeakRef<plat::Object> owner_;
    plat::Ref<KXMovie> sound_;
    plat::Ref<KXNewMedia> media_;
    mutable plat::Ref<KXUID> itemUID_;
    float volume_ = 0.5f;
    KXTimeRange soundPlayRange_;
    double soundFadeOutTime_ = 0;
    bool enabled_ = false;
    bool synchronousSound_ = true;
    uint32_t playCount_ = 1;
    bool stopThisSound_ = false;
    bool observingMedia_ = false;
};
