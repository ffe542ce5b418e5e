/*
 * Keeps a sound's settings as fields and mirrors them into a movie that is opened on demand.
 * Setters built on change() leave early when nothing differs; change() then wraps the store in
 * undo registration and notices, both found through the owner. New media goes through
 * replaceMedia(), which drops the old movie and opens the new one at once, so that media giving no
 * sound is refused. sound() copies the fields into a fresh movie, so settings made before opening
 * are not lost.
 */
#include "deckcore/actions/KXSoundItem.h"

#include "deckcore/media/KXMovie.h"
#include "deckcore/media/KXNewMedia.h"
#include "deckcore/media/KXNewMediaAccessor.h"
#include "deckcore/node/KXAttributeNotificationCenter.h"
#include "deckcore/node/KXLocalizedUndoActionName.h"
#include "deckcore/util/errors/KXError.h"
#include "deckcore/util/geometry/KXRelativeTolerance.h"
#include "deckcore/util/system/KXExecutableResourceProvider.h"
#include "deckcore/util/system/KXSystem.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UndoManager.h"
#include "platform/runtime/Format.h"

#include <cmath>
#include <functional>

QUOR_DEFINE_PROTOCOL(KXSoundItemOwnerAttributes, "KXSoundItemOwnerAttributes")
QUOR_DEFINE_PROTOCOL(KXSoundItemEnableAttribute, "KXSoundItemEnableAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXSoundItemOwnerAttribute, "KXSoundItemOwnerAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXSoundItemUIDAttribute, "KXSoundItemUIDAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXSoundPlaybackSoundAttribute, "KXSoundPlaybackSoundAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXSoundPlaybackMediaAttribute, "KXSoundPlaybackMediaAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXSoundPlaybackPlayCountAttribute, "KXSoundPlaybackPlayCountAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(
    KXSoundPlaybackFadeOutTimeAttribute, "KXSoundPlaybackFadeOutTimeAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXSoundPlaybackPlayRangeAttribute, "KXSoundPlaybackPlayRangeAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXSoundPlaybackDurationAttribute, "KXSoundPlaybackDurationAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(
    KXSoundPlaybackSynchronousSoundAttribute, "KXSoundPlaybackSynchronousSoundAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXSoundPlaybackVolumeAttribute, "KXSoundPlaybackVolumeAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(
    KXSoundPlaybackStopThisSoundAttribute, "KXSoundPlaybackStopThisSoundAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXRecordAttributes, "KXRecordAttributes")
QUOR_DEFINE_PROTOCOL(KXSoundItemAttributes, "KXSoundItemAttributes", &KXAttributes::protocol(),
    &KXRecordAttributes::protocol(), &KXSoundItemEnableAttribute::protocol(), &KXSoundItemOwnerAttribute::protocol(),
    &KXSoundItemUIDAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXSoundPlaybackAttributes, "KXSoundPlaybackAttributes", &KXAttributes::protocol(),
    &KXSoundPlaybackSoundAttribute::protocol(), &KXSoundPlaybackMediaAttribute::protocol(),
    &KXSoundPlaybackPlayCountAttribute::protocol(), &KXSoundPlaybackFadeOutTimeAttribute::protocol(),
    &KXSoundPlaybackPlayRangeAttribute::protocol(), &KXSoundPlaybackDurationAttribute::protocol(),
    &KXSoundPlaybackSynchronousSoundAttribute::protocol(), &KXSoundPlaybackVolumeAttribute::protocol(),
    &KXSoundPlaybackStopThisSoundAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXiPadSoundConverterAttributes, "KXiPadSoundConverterAttributes")

namespace {

// Stored numbers may be anything. A volume is 0 to 1, a time is a finite number of seconds not
// below 0; anything else is taken as `fallback` (the initial value), so that nothing downstream
// divides by it, waits for it or plays at a volume no card can give.
float saneVolume(double value, float fallback)
{
    // Only the upper end is clamped: 1.7 gives 1, while -0.2, NaN and infinity give `fallback`.
    // Without the finite test infinity would be clamped to 1 as well.
    return std::isfinite(value) && value >= 0 ? float(std::min(value, 1.0)) : fallback;
}
double saneTime(double value, double fallback) { return std::isfinite(value) && value >= 0 ? value : fallback; }
KXTimeRange saneRange(KXTimeRange range)
{
    // The two parts are repaired separately, so (-1, 5) becomes (0, 5) and keeps its length. If
    // both are unusable the result is (0, 0), which is read as the whole sound.
    return KXMakeTimeRange(saneTime(range.location, 0), saneTime(range.length, 0));
}

bool isWholeRange(KXTimeRange range) { return range.location == 0 && range.length == 0; }

double numberOr(const plat::Value& value, double fallback) { return value.isNumber() ? value.asDouble() : fallback; }

} // namespace

// The stored keys.
struct KXSoundItemStoring {
    using I = KXSoundItem;

    static void configure(plat::Class& c)
    {
        c.adopt(EXKeyValueCoding::protocol());
        c.adopt(KXAttributeObserving::protocol());
        c.adopt(KXHTML5ExportSupport::protocol());
        c.adopt(KXSoundItemAttributes::protocol());
        c.adopt(KXSoundPlaybackAttributes::protocol());
        c.adopt(KXiPadSoundConverterAttributes::protocol());
        // Setting the media opens its movie at once, so a stored UID whose file does not open
        // leaves the entry without media. With a movie open, the setters for volume, range and
        // fade-out forward their values to it.
        c.key<I>(
            "mediaUID", [](const I& i) { return plat::Value(i.mediaUID()); },
            [](I& i, const plat::Value& value) { i.setMediaUID(value.asObject<KXUID>()); });
        c.key<I>(
            "itemUID", [](const I& i) { return plat::Value(i.itemUID()); },
            [](I& i, const plat::Value& value) {
                // A broken identity leaves the entry its own (made on first request).
                if (auto* uid = value.asObject<KXUID>()) i.setItemUID(uid);
            });
        c.key<I>(
            "volume", [](const I& i) { return double(i.volume_); },
            [](I& i, const plat::Value& value) { i.setVolume(saneVolume(numberOr(value, 0.5), 0.5f)); });
        c.key<I>(
            "soundPlayRangeAsDictionary", [](const I& i) { return i.soundPlayRangeAsDictionary(); },
            [](I& i, const plat::Value& value) { i.setSoundPlayRangeAsDictionary(value); });
        c.key<I>(
            "soundFadeOutTime", [](const I& i) { return i.soundFadeOutTime_; },
            [](I& i, const plat::Value& value) { i.setSoundFadeOutTime(saneTime(numberOr(value, 0), 0)); });
        c.key<I>(
            "synchronousSound", [](const I& i) { return i.synchronousSound_; },
            [](I& i, const plat::Value& value) { i.setSynchronousSound(value.isNull() || value.asBool()); });
        // The foreground flag as entries of the earlier play-sound action stored it.
        c.key<I>(
            "synchronous", [](const I& i) { return i.synchronousSound_; },
            [](I& i, const plat::Value& value) {
                if (!value.isNull()) i.setSynchronousSound(value.asBool());
            });
        c.key<I>(
            "playCount", [](const I& i) { return int64_t(i.playCount_); },
            [](I& i, const plat::Value& value) {
                // A count that is no whole number in range plays once.
                const double count = numberOr(value, 1);
                // The range test precedes the cast because converting a double that does not fit
                // uint32_t is undefined in C++; 4294967295 is the largest that fits. 0 is let
                // through, as it stands for looping; -1 or 5e9 gives 1, and 2.7 is cut to 2.
                i.setPlayCount(std::isfinite(count) && count >= 0 && count <= 4294967295.0 ? uint32_t(count) : 1);
            });
        c.key<I>(
            "enabled", [](const I& i) { return i.enabled_; },
            [](I& i, const plat::Value& value) { i.setEnabled(value.asBool()); });
        c.key<I>(
            "soundItemVersion", [](const I&) { return I::soundItemVersion; }, [](I&, const plat::Value&) {});
        c.key<I>(
            "loopSound", [](const I& i) { return i.loopSound(); },
            [](I& i, const plat::Value& value) {
                if (!value.isNull()) i.setLoopSound(value.asBool());
            });
        c.key<I>(
            "stopThisSound", [](const I& i) { return i.stopThisSound_; },
            [](I& i, const plat::Value& value) { i.setStopThisSound(value.asBool()); });
    }
};

QUOR_DEFINE_CLASS(KXSoundItem, "KXSoundItem", &KXSoundItemStoring::configure)

// MARK: Creation

plat::Ref<KXSoundItem> KXSoundItem::initWithMediaUIDAndApplyOptionsFromSound(KXUID* mediaUID, KXMovie* options)
{
    if (!mediaUID) return nullptr;
    auto item = plat::make<KXSoundItem>();
    // Kept even when absent from the registry: the entry then simply has no media.
    item->media_ = KXNewMediaAccessor::sharedMediaAccessor()->mediaForUID(mediaUID);
    item->observeMedia(true);
    if (options) {
        item->volume_ = saneVolume(options->volume(), 0.5f);
        item->soundFadeOutTime_ = saneTime(options->soundFadeOutTime(), 0);
        item->playCount_ = options->playCount();
        item->soundPlayRange_ = saneRange(options->playRange());
        item->itemUID_ = KXUID::UID();
    }
    return item;
}

plat::Ref<plat::Object> KXSoundItem::copyObject() const
{
    // The copy is made by storing and loading, so a new setting reaches it only if it is bound in
    // configure() and named in both the storing and the loading key list.
    return objectWithExtraDictionaryCodingContext(
        classObject(), extraDictionaryRepresentation(this), EXCodingContext::defaultCodingContext());
}

void KXSoundItem::copyAttributesFromSoundItem(KXSoundItem* other)
{
    if (!other) return;
    setEnabled(other->isEnabled());
    setPlayCount(other->playCount());
    setSynchronousSound(other->isSynchronousSound());
}

KXSoundItem::~KXSoundItem()
{
    // The registered observer block holds a bare `this`, so it has to be removed before the entry
    // is gone.
    observeMedia(false);
    // The movie may outlive the entry (a playing sound keeps itself alive): it must not report
    // to a player's record that names the entry.
    if (sound_ && !sound_->isPlaying()) sound_->setDelegate(nullptr);
}

// MARK: Owner services

plat::UndoManager* KXSoundItem::undoManager() const
{
    auto* owner = dynamic_cast<KXSoundItemOwnerAttributes*>(owner_.get());
    return owner ? owner->soundItemUndoManager() : nullptr;
}

KXAttributeNotificationCenter* KXSoundItem::notificationCenter() const
{
    auto* owner = dynamic_cast<KXSoundItemOwnerAttributes*>(owner_.get());
    return owner ? owner->soundItemAttributeNotificationCenter() : nullptr;
}

void KXSoundItem::change(
    const char* name, const plat::Protocol& attribute, std::function<void()> undo, const std::function<void()>& store)
{
    // An observer may drop the last reference to the entry while this runs; the local one keeps it
    // alive until the second notice is sent.
    plat::Ref<KXSoundItem> keep(this);
    if (name)
        if (plat::UndoManager* manager = undoManager()) {
            // Undo blocks outlive this call, so they capture the old value by copy and hold a
            // reference to the entry. `store` runs within the call and may capture locals by
            // reference.
            manager->registerUndo(this, std::move(undo));
            manager->setActionName(KXLocalizedUndoActionName(name));
        }
    KXAttributeNotificationCenter* center = notificationCenter();
    if (center) center->notifyChangeOfAttributeOfObjectWithUserInfo(KXAttributeWillChange, &attribute, this);
    store();
    if (center) center->notifyChangeOfAttributeOfObjectWithUserInfo(KXAttributeDidChange, &attribute, this);
}

void KXSoundItem::setOwner(plat::Object* owner)
{
    if (owner == owner_.get()) return;
    plat::Ref<KXSoundItem> keep(this);
    const plat::Protocol* attribute = &KXSoundItemOwnerAttribute::protocol();
    if (KXAttributeNotificationCenter* center = notificationCenter())
        center->notifyChangeOfAttributeOfObjectWithUserInfo(KXAttributeWillChange, attribute, this);
    owner_ = owner;
    // Looked up a second time because owner_ now names the new owner; with a null owner there is
    // no centre and this notice is dropped.
    if (KXAttributeNotificationCenter* center = notificationCenter())
        center->notifyChangeOfAttributeOfObjectWithUserInfo(KXAttributeDidChange, attribute, this);
}

void KXSoundItem::setEnabled(bool flag)
{
    if (flag == enabled_) return;
    change(nullptr, KXSoundItemEnableAttribute::protocol(), {}, [&] { enabled_ = flag; });
}

KXUID* KXSoundItem::itemUID() const
{
    // Made lazily in a const method, hence the mutable field. It then stays until setItemUID()
    // replaces it, so hash() and isEqual() see a stable identity.
    if (!itemUID_) itemUID_ = KXUID::UID();
    return itemUID_.get();
}

void KXSoundItem::setItemUID(KXUID* uid)
{
    if (uid) itemUID_ = uid;
}

// MARK: Media and sound

KXUID* KXSoundItem::mediaUID() const { return media_ ? media_->mediaUID() : nullptr; }

void KXSoundItem::setMediaUID(KXUID* uid)
{
    setMedia(uid ? KXNewMediaAccessor::sharedMediaAccessor()->mediaForUID(uid).get() : nullptr);
}

void KXSoundItem::setMedia(KXNewMedia* media)
{
    // The same media is no change here, which is why mediaDidChangeDataSource() calls
    // replaceMedia() directly: it has to reopen the movie of the same item.
    if (media == media_.get()) return;
    // Without stopping first, observingMedia_ would still be true, the later observeMedia(true)
    // would return at once and the new media would go unwatched. That call also does nothing when
    // replaceMedia() has refused the media.
    observeMedia(false);
    replaceMedia(media);
    observeMedia(true);
}

void KXSoundItem::replaceMedia(KXNewMedia* media)
{
    // `media` may be the very object media_ holds; this reference keeps it valid through the
    // notices and the reassignment.
    plat::Ref<KXNewMedia> keepMedia(media);
    change(nullptr, KXSoundPlaybackMediaAttribute::protocol(), {}, [&] {
        // The old movie must go first, since sound() returns one that is already there, and media_
        // must be set before that call because openSound() reads the path from it. All of this is
        // inside the store, so the did-change notice finds the final media.
        sound_ = nullptr;
        media_ = media;
        // Media that gives no sound is not kept: the entry behaves as one without media.
        if (media_ && !sound()) media_ = nullptr;
    });
}

void KXSoundItem::observeMedia(bool flag)
{
    if (flag == observingMedia_ || (flag && !media_)) return;
    auto& center = plat::NotificationCenter::defaultCenter();
    if (flag)
        center.addObserver(
            this, [this](const plat::Notification& n) { mediaDidChangeDataSource(n); },
            KXMediaDidChangeDataSourceNotification, media_.get());
    else
        center.removeObserver(this, KXMediaDidChangeDataSourceNotification);
    observingMedia_ = flag;
}

void KXSoundItem::mediaDidChangeDataSource(const plat::Notification& notification)
{
    // The next request opens the movie afresh from the item's new data.
    replaceMedia(plat::objectCast<KXNewMedia>(notification.object()));
    // If the new data gives no sound, replaceMedia() has cleared media_, and the observer
    // registered for it would otherwise remain.
    if (!media_) observeMedia(false);
}

plat::Ref<KXMovie> KXSoundItem::openSound()
{
    std::optional<std::string> path = media_ ? media_->fullPathToMediaFileCreateIfNeeded(true) : std::nullopt;
    if (!path || path->empty()) return nullptr;
    plat::Error error;
    plat::Ref<KXMovie> movie = KXMovie::movieWithURL(KXFileURLWithPath(*path), &error);
    if (movie && KXSystem::sharedSystem()->isSandboxed() && movie->isMIDI()) {
        // A sandboxed player cannot synthesise MIDI: it plays the converted copy or nothing.
        plat::Ref<KXNewMedia> converted = mediaConvertedForIPadExport();
        std::optional<std::string> copy = converted ? converted->fullPathToMediaFile() : std::nullopt;
        // The original movie is replaced even when there is no converted copy, so it becomes null
        // and the entry counts as having no sound.
        movie = copy ? KXMovie::movieWithURL(KXFileURLWithPath(*copy), &error) : nullptr;
    }
    if (!movie) plat::log(plat::format("The sound file %@ cannot be opened: %@", { *path, error.description() }));
    return movie;
}

KXMovie* KXSoundItem::sound()
{
    if (sound_) return sound_.get();
    // A failed opening is not remembered: sound_ stays null and the next call tries the file
    // again.
    plat::Ref<KXMovie> movie = openSound();
    if (!movie) return nullptr;
    sound_ = movie;
    movie->setVolume(volume_);
    movie->setSoundFadeOutTime(soundFadeOutTime_);
    movie->setPlayCount(playCount_);
    // With the marker (0, 0) the movie keeps the range it opened with, while soundPlayRange_
    // itself stays (0, 0) and is stored that way.
    movie->setPlayRange(isWholeRange(soundPlayRange_) ? movie->playRange() : soundPlayRange_);
    return sound_.get();
}

double KXSoundItem::soundDuration()
{
    KXMovie* movie = sound();
    return movie ? movie->duration() : 0;
}

std::string KXSoundItem::soundItemName() const
{
    plat::Ref<KXNewMedia> registered
        = mediaUID() ? KXNewMediaAccessor::sharedMediaAccessor()->mediaForUID(mediaUID()) : nullptr;
    return registered && registered->mediaName() ? *registered->mediaName() : std::string();
}

std::string KXSoundItem::defaultRecordName()
{
    return KXExecutableResourceProvider::sharedInstance()->localizedStringForKeyValueTable(
        "MySoundRecord", "", "AssistantPanes");
}

// MARK: Settings

void KXSoundItem::setVolume(float volume)
{
    // An unusable value falls back to the current volume and so ends at the next line: with volume
    // 0.5, NaN changes nothing and 3 sets 1.
    volume = saneVolume(volume, volume_);
    if (volume == volume_) return;
    change(nullptr, KXSoundPlaybackVolumeAttribute::protocol(), {}, [&] {
        volume_ = volume;
        if (sound_) sound_->setVolume(volume_);
    });
}

void KXSoundItem::setSynchronousSound(bool flag)
{
    if (flag == synchronousSound_) return;
    // The undo block calls the setter with the old value, so undoing is announced like any change
    // and registers its own reverse. This flag is not passed to the movie; it lives only in the
    // entry.
    change(
        "Set Synchronous", KXSoundPlaybackSynchronousSoundAttribute::protocol(),
        [self = plat::Ref<KXSoundItem>(this), old = synchronousSound_] { self->setSynchronousSound(old); },
        [&] { synchronousSound_ = flag; });
}

void KXSoundItem::setPlayCount(uint32_t count)
{
    if (count == playCount_) return;
    change(
        "Set Play Count", KXSoundPlaybackPlayCountAttribute::protocol(),
        [self = plat::Ref<KXSoundItem>(this), old = playCount_] { self->setPlayCount(old); },
        [&] {
            playCount_ = count;
            if (sound_) sound_->setPlayCount(playCount_);
        });
}

void KXSoundItem::setSoundFadeOutTime(double seconds)
{
    seconds = saneTime(seconds, soundFadeOutTime_);
    // The tolerance keeps rounding noise off the undo list: from 2 seconds, 2.00001 is ignored and
    // 2.1 is stored.
    if (KXWithinRelativeTolerance(seconds, soundFadeOutTime_, 1e-5)) return;
    change(
        "Set Fade Out", KXSoundPlaybackFadeOutTimeAttribute::protocol(),
        [self = plat::Ref<KXSoundItem>(this), old = soundFadeOutTime_] { self->setSoundFadeOutTime(old); },
        [&] {
            soundFadeOutTime_ = seconds;
            if (sound_) sound_->setSoundFadeOutTime(soundFadeOutTime_);
        });
}

void KXSoundItem::setSoundPlayRange(KXTimeRange range)
{
    range = saneRange(range);
    if (KXEqualTimeRanges(range, soundPlayRange_)) return;
    change(
        "Set Play Range", KXSoundPlaybackPlayRangeAttribute::protocol(),
        [self = plat::Ref<KXSoundItem>(this), old = soundPlayRange_] { self->setSoundPlayRange(old); },
        [&] {
            soundPlayRange_ = range;
            // (0, 0) is the whole sound, as loading reads it: an empty range would play nothing
            // until the sound was opened again.
            if (sound_) sound_->setPlayRange(isWholeRange(range) ? KXMakeTimeRange(0, sound_->duration()) : range);
        });
}

plat::Value KXSoundItem::soundPlayRangeAsDictionary() const
{
    plat::Dictionary range;
    range.set("location", plat::Value(soundPlayRange_.location));
    range.set("length", plat::Value(soundPlayRange_.length));
    return plat::Value(std::move(range));
}

void KXSoundItem::setSoundPlayRangeAsDictionary(const plat::Value& dictionary)
{
    // Anything but a dictionary yields (0, 0), the whole sound, and a part that is not a number
    // counts as 0.
    const KXTimeRange range
        = saneRange(KXMakeTimeRange(dictionary.isDictionary() ? numberOr(dictionary["location"], 0) : 0,
            dictionary.isDictionary() ? numberOr(dictionary["length"], 0) : 0));
    if (KXEqualTimeRanges(range, soundPlayRange_)) return;
    soundPlayRange_ = range;
    if (sound_) sound_->setPlayRange(isWholeRange(range) ? KXMakeTimeRange(0, sound_->duration()) : range);
}

// MARK: Equality

bool KXSoundItem::isEqual(const plat::Object* other) const
{
    if (other == this) return true;
    auto* item = plat::objectCast<KXSoundItem>(const_cast<plat::Object*>(other));
    // itemUID() may create the identity on either side, so two entries that had none compare
    // unequal even with the same settings. Volumes of 0.5 and 0.5001 pass as the same.
    return item && item->media_ == media_ && KXWithinRelativeTolerance(item->volume_, volume_, 5e-4f)
        && item->enabled_ == enabled_ && item->synchronousSound_ == synchronousSound_ && item->playCount_ == playCount_
        && KXSameUID(item->itemUID(), itemUID());
}

// Uses only values that isEqual() compares without tolerance, so equal entries hash alike.
// Changing the play count or identity changes the hash, so neither may change while the entry is a
// key in a hashed container.
size_t KXSoundItem::hash() const { return std::hash<std::string>()(itemUID()->stringValue()) ^ size_t(playCount_); }

// MARK: Storing

std::vector<std::string> KXSoundItem::keysForExtraStoringWithCodingContext(const EXCodingContext*) const
{
    std::vector<std::string> keys { "mediaUID", "itemUID", "volume", "soundPlayRangeAsDictionary", "soundFadeOutTime",
        "synchronousSound", "playCount", "enabled", "soundItemVersion" };
    // For higher counts the flag would lose the number on loading: with 3, loopSound() is true,
    // and setLoopSound(true) would turn 3 into 0.
    if (playCount_ < 2) keys.emplace_back("loopSound");
    return keys;
}

std::vector<std::string> KXSoundItem::keysForExtraLoadingWithCodingContext(const EXCodingContext*) const
{
    // Older keys follow their newer counterparts: a null "synchronousSound" sets foreground, so
    // "synchronous" has to be applied after it for the older flag to win.
    return { "mediaUID", "itemUID", "volume", "soundPlayRangeAsDictionary", "soundFadeOutTime", "synchronousSound",
        "synchronous", "playCount", "enabled", "stopThisSound", "soundItemVersion", "loopSound" };
}
