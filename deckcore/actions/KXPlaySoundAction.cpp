#include "deckcore/actions/KXPlaySoundAction.h"

#include "deckcore/actions/KXActionExecutionContext.h"
#include "deckcore/actions/KXActor.h"
#include "deckcore/media/KXMovie.h"
#include "deckcore/media/KXNewMedia.h"
#include "deckcore/media/KXNewMediaAccessor.h"
#include "deckcore/node/KXLocalizedUndoActionName.h"
#include "deckcore/util/errors/KXError.h"
#include "platform/foundation/UndoManager.h"

#include <algorithm>
#include <cmath>

QUOR_DEFINE_CLASS(KXSoundItem, "KXSoundItem", [](plat::Class& c) {
    c.adopt(EXKeyValueCoding::protocol());
    c.key<KXSoundItem>(
        "mediaUID", [](const KXSoundItem& s) { return plat::Value(s.mediaUID()); },
        [](KXSoundItem& s, const plat::Value& value) { s.setMediaUID(value.asObject<KXUID>()); });
    c.key<KXSoundItem>(
        "itemUID", [](const KXSoundItem& s) { return plat::Value(s.itemUID()); },
        [](KXSoundItem& s, const plat::Value& value) {
            if (auto* uid = value.asObject<KXUID>()) s.setItemUID(uid);
        });
    c.key<KXSoundItem>(
        "enabled", [](const KXSoundItem& s) { return s.isEnabled(); },
        [](KXSoundItem& s, bool flag) { s.setEnabled(flag); });
    c.key<KXSoundItem>(
        "playCount", [](const KXSoundItem& s) { return s.playCount(); },
        [](KXSoundItem& s, int64_t count) { s.setPlayCount(count); });
    c.key<KXSoundItem>(
        "synchronous", [](const KXSoundItem& s) { return s.isSynchronous(); },
        [](KXSoundItem& s, bool flag) { s.setSynchronous(flag); });
})

QUOR_DEFINE_PROTOCOL(KXPlaySoundActionAttributes, "KXPlaySoundActionAttributes")

namespace {

// The compatibility keys of the older single-sound form: written from the first entry for older
// readers, ignored on loading (the entries are the truth).
constexpr const char* kSingleSoundKeys[] = { "synchronousSound", "mediaUID" };

} // namespace

QUOR_DEFINE_CLASS(KXPlaySoundAction, "KXPlaySoundAction", [](plat::Class& c) {
    c.adopt(KXMergeableAction::protocol());
    c.adopt(KXActionMediaPlayerMovieOwner::protocol());
    c.adopt(KXPlaySoundActionAttributes::protocol());
    c.key<KXPlaySoundAction>(
        "sounds",
        [](const KXPlaySoundAction& a) {
            plat::Array sounds;
            for (const auto& sound : a.sounds()) sounds.emplace_back(sound);
            return sounds.empty() ? plat::Value() : plat::Value(std::move(sounds));
        },
        [](KXPlaySoundAction& a, const plat::Value& value) {
            std::vector<plat::Ref<KXSoundItem>> sounds;
            if (value.isArray())
                for (const plat::Value& item : value.asArray())
                    if (auto* sound = item.asObject<KXSoundItem>()) sounds.emplace_back(sound);
            a.setSounds(std::move(sounds));
        });
    c.key<KXPlaySoundAction>(
        "soundsToStopDictionary", [](const KXPlaySoundAction& a) { return a.soundsToStopDictionary(); },
        [](KXPlaySoundAction& a, const plat::Value& value) { a.setSoundsToStopDictionary(value); });
    c.key<KXPlaySoundAction>(
        "stopsAllSounds", [](const KXPlaySoundAction& a) { return a.stopsAllSounds(); },
        // Loading: no undo step (the loader runs with undo registration off or without a
        // manager), and the flag is only ever YES or NO.
        [](KXPlaySoundAction& a, bool flag) { a.setStopsAllSounds(flag); });
    c.key<KXPlaySoundAction>(
        "fadeOutTimeForStopAllSounds", [](const KXPlaySoundAction& a) { return a.fadeOutTimeForStopAllSounds(); },
        [](KXPlaySoundAction& a, double seconds) { a.setFadeOutTimeForStopAllSounds(seconds); });
    c.key<KXPlaySoundAction>(
        "playSoundActionVersion", [](const KXPlaySoundAction&) { return KXPlaySoundAction::playSoundActionVersion; },
        [](KXPlaySoundAction&, double) {});
    c.key<KXPlaySoundAction>(
        "synchronousSound",
        [](const KXPlaySoundAction& a) {
            const auto sounds = a.sounds();
            return sounds.empty() ? true : sounds.front()->isSynchronous();
        },
        [](KXPlaySoundAction&, bool) {});
    c.key<KXPlaySoundAction>(
        "mediaUID",
        [](const KXPlaySoundAction& a) {
            const auto sounds = a.sounds();
            return sounds.empty() ? plat::Value() : plat::Value(sounds.front()->mediaUID());
        },
        [](KXPlaySoundAction&, const plat::Value&) {});
})

// MARK: Sound items

plat::Ref<KXSoundItem> KXSoundItem::initWithMediaUIDAndApplyOptionsFromSound(KXUID* mediaUID, KXMovie*)
{
    auto item = plat::make<KXSoundItem>();
    item->uid_ = KXUID::UID();
    item->mediaUID_ = mediaUID;
    return item;
}

KXSoundItem::~KXSoundItem()
{
    // The movie may outlive the entry (a playing sound keeps itself alive): it must not report
    // to the entry's action through a record that names the entry.
    if (sound_ && !sound_->isPlaying()) sound_->setDelegate(nullptr);
}

KXUID* KXSoundItem::UID() const
{
    if (!uid_) uid_ = KXUID::UID();
    return uid_.get();
}

void KXSoundItem::setMediaUID(KXUID* uid)
{
    if (KXSameUID(uid, mediaUID_.get())) return;
    mediaUID_ = uid;
    sound_ = nullptr;
}

plat::Ref<KXNewMedia> KXSoundItem::media() const
{
    if (!mediaUID_) return nullptr;
    return KXNewMediaAccessor::sharedMediaAccessor()->mediaForUID(mediaUID_.get());
}

KXMovie* KXSoundItem::sound()
{
    if (sound_) return sound_.get();
    plat::Ref<KXNewMedia> item = media();
    std::optional<std::string> path = item ? item->fullPathToMediaFileCreateIfNeeded(true) : std::nullopt;
    if (!path || path->empty()) return nullptr;
    sound_ = KXMovie::soundWithURL(KXFileURLWithPath(*path));
    return sound_.get();
}

void KXSoundItem::copyAttributesFromSoundItem(const KXSoundItem* other)
{
    if (!other) return;
    enabled_ = other->enabled_;
    playCount_ = other->playCount_;
    synchronous_ = other->synchronous_;
}

plat::Ref<KXSoundItem> KXSoundItem::copyItem() const
{
    auto copy = plat::make<KXSoundItem>();
    copy->uid_ = uid_;
    copy->mediaUID_ = mediaUID_;
    copy->copyAttributesFromSoundItem(this);
    return copy;
}

// MARK: Entries

KXPlaySoundAction::~KXPlaySoundAction()
{
    // Entries may outlive the action (a playing sound's record holds its entry).
    for (const auto& sound : sounds_)
        if (sound->owner() == this) sound->setOwner(nullptr);
}

void KXPlaySoundAction::registerUndo(std::function<void()> undo, const std::string& name)
{
    plat::UndoManager* manager = undoManager();
    if (!manager) return;
    manager->registerUndo(this, std::move(undo));
    manager->setActionName(KXLocalizedUndoActionName(name));
}

void KXPlaySoundAction::setSounds(std::vector<plat::Ref<KXSoundItem>> sounds)
{
    std::erase_if(sounds, [](const plat::Ref<KXSoundItem>& item) { return !item || !item->mediaUID(); });
    if (sounds == sounds_) return;
    registerUndo([self = plat::Ref<KXPlaySoundAction>(this), old = sounds_] { self->setSounds(old); }, "Set Sounds");
    for (const auto& sound : sounds_) {
        if (sound->owner() == this) sound->setOwner(nullptr);
        sound->setEnabled(false);
    }
    sounds_ = std::move(sounds);
    for (const auto& sound : sounds_) {
        sound->setOwner(this);
        sound->setEnabled(true);
    }
}

bool KXPlaySoundAction::isContainsItem(const KXSoundItem* item) const
{
    return item && item->owner() == this
        && std::any_of(sounds_.begin(), sounds_.end(), [&](const auto& held) { return held.get() == item; });
}

void KXPlaySoundAction::addSound(KXSoundItem* item)
{
    if (!item || item->owner() == this) return;
    if (std::any_of(sounds_.begin(), sounds_.end(), [&](const auto& held) { return held.get() == item; })) return;
    plat::Ref<KXSoundItem> added(item);
    registerUndo([this, added] { removeSound(added.get()); }, "Add Sound");
    item->setOwner(this);
    item->setEnabled(true);
    sounds_.push_back(added);
}

void KXPlaySoundAction::removeSound(KXSoundItem* item)
{
    auto at = std::find_if(sounds_.begin(), sounds_.end(), [&](const auto& held) { return held.get() == item; });
    if (at == sounds_.end()) return;
    plat::Ref<KXSoundItem> removed(item);
    const size_t index = size_t(at - sounds_.begin());
    sounds_.erase(at);
    if (item->owner() == this) item->setOwner(nullptr);
    item->setEnabled(false);
    registerUndo(
        [this, removed, index] {
            registerUndo([this, removed] { removeSound(removed.get()); }, "Remove Sound");
            sounds_.insert(sounds_.begin() + std::ptrdiff_t(std::min(index, sounds_.size())), removed);
            removed->setOwner(this);
            removed->setEnabled(true);
        },
        "Remove Sound");
}

// MARK: Sounds to stop

KXPlaySoundAction::SoundsToStop::const_iterator KXPlaySoundAction::findSoundToStop(const KXUID* uid) const
{
    return std::find_if(soundsToStop_.begin(), soundsToStop_.end(),
        [&](const auto& entry) { return KXSameUID(entry.first.get(), uid); });
}

std::vector<plat::Ref<KXUID>> KXPlaySoundAction::soundsUIDsToStop() const
{
    std::vector<plat::Ref<KXUID>> uids;
    for (const auto& entry : soundsToStop_) uids.push_back(entry.first);
    return uids;
}

double KXPlaySoundAction::fadeOutTimeForStopSoundUID(const KXUID* uid) const
{
    auto at = findSoundToStop(uid);
    return at == soundsToStop_.end() ? 0 : at->second;
}

void KXPlaySoundAction::addSoundUIDToStopWithFadeOutTime(KXUID* uid, double seconds)
{
    if (!uid || findSoundToStop(uid) != soundsToStop_.end()) return;
    registerUndo([self = plat::Ref<KXPlaySoundAction>(this),
                     held = plat::Ref<KXUID>(uid)] { self->removeSoundUIDToStop(held.get()); },
        "Add Sound to Stop");
    soundsToStop_.emplace_back(uid, seconds);
}

void KXPlaySoundAction::removeSoundUIDToStop(const KXUID* uid)
{
    auto at = findSoundToStop(uid);
    if (at == soundsToStop_.end()) return;
    registerUndo([self = plat::Ref<KXPlaySoundAction>(this),
                     entry = *at] { self->addSoundUIDToStopWithFadeOutTime(entry.first.get(), entry.second); },
        "Remove Sound to Stop");
    soundsToStop_.erase(at);
}

void KXPlaySoundAction::setSoundsToStop(SoundsToStop map)
{
    auto same = [](const SoundsToStop& a, const SoundsToStop& b) {
        return a.size() == b.size() && std::all_of(a.begin(), a.end(), [&](const auto& entry) {
            auto at = std::find_if(
                b.begin(), b.end(), [&](const auto& other) { return KXSameUID(entry.first.get(), other.first.get()); });
            return at != b.end() && at->second == entry.second;
        });
    };
    if (same(map, soundsToStop_)) return;
    registerUndo([self = plat::Ref<KXPlaySoundAction>(this), old = soundsToStop_] { self->setSoundsToStop(old); },
        "Set Sounds to Stop");
    soundsToStop_ = std::move(map);
}

plat::Value KXPlaySoundAction::soundsToStopDictionary() const
{
    plat::Dictionary stored;
    for (const auto& [uid, seconds] : soundsToStop_) {
        plat::Dictionary entry;
        entry.set("fadeOutTime", plat::Value(seconds));
        stored.set(uid->stringValue(), plat::Value(std::move(entry)));
    }
    return plat::Value(std::move(stored));
}

void KXPlaySoundAction::setSoundsToStopDictionary(const plat::Value& dictionary)
{
    soundsToStop_.clear();
    if (!dictionary.isDictionary()) return;
    for (const auto& [key, value] : dictionary.asDictionary()) {
        plat::Ref<KXUID> uid = KXUID::UIDWithString(key);
        if (!uid) continue;
        double seconds = 0;
        if (value.isDictionary())
            if (const plat::Value* time = value.asDictionary().find("fadeOutTime"); time && time->isNumber())
                seconds = time->asDouble();
        // A fade-out that is not a time stops at once.
        if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
        soundsToStop_.emplace_back(std::move(uid), seconds);
    }
}

// MARK: Stop all

void KXPlaySoundAction::setStopsAllSounds(bool flag)
{
    if (flag == stopsAllSounds_) return;
    registerUndo([self = plat::Ref<KXPlaySoundAction>(this), old = stopsAllSounds_] { self->setStopsAllSounds(old); },
        "Set Stop All Sounds");
    stopsAllSounds_ = flag;
}

void KXPlaySoundAction::setFadeOutTimeForStopAllSounds(double seconds)
{
    if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
    if (seconds == fadeOutTimeForStopAllSounds_) return;
    registerUndo([self = plat::Ref<KXPlaySoundAction>(this),
                     old = fadeOutTimeForStopAllSounds_] { self->setFadeOutTimeForStopAllSounds(old); },
        "Change Fade Out Time");
    fadeOutTimeForStopAllSounds_ = seconds;
}

bool KXPlaySoundAction::isValid() const
{
    return stopsAllSounds_ || !soundsToStop_.empty()
        || std::any_of(sounds_.begin(), sounds_.end(), [](const auto& sound) { return sound->isEnabled(); });
}

// MARK: Running

void KXPlaySoundAction::startInContext(KXActionExecutionContext* context)
{
    plat::Ref<KXPlaySoundAction> keep(this);
    running_ = true;
    // In limited mode an endless sound of an action that no object holds (a run made for the
    // moment) plays once.
    if (context && context->isInLimitedMode() && !plat::objectCast<KXActor>(owner()))
        for (const auto& sound : sounds_)
            if (sound->playCount() == 0) sound->setPlayCount(1);
    KXActionMediaPlayer* player = KXActionMediaPlayer::sharedActionMediaPlayer();
    if (stopsAllSounds_) {
        player->stopAllSoundsForSoundAttributes(this);
        quorPlayableObjectDidStop(nullptr);
        return;
    }
    KXSoundItem* first = sounds_.empty() ? nullptr : sounds_.front().get();
    const bool playing = first && first->sound();
    if (first) {
        if (first->isSynchronous())
            player->startForegroundSoundForSoundAttributes(this);
        else
            player->startBackgroundSoundForSoundAttributes(this);
    }
    player->stopSoundsForSoundAttributes(this);
    // Nothing to hear: the run is over now, rather than waiting for a stop that may never come.
    if (!playing) quorPlayableObjectDidStop(nullptr);
}

void KXPlaySoundAction::stop(plat::Object* sender)
{
    if (!running_) return;
    running_ = false;
    KXToDoAction::stop(sender);
}

void KXPlaySoundAction::quorPlayableObjectDidStop(plat::Object*)
{
    if (!running_) return;
    running_ = false;
    notifyDidFinish();
}

// MARK: Flattening

void KXPlaySoundAction::mergeInActionReplacingObjectUIDsSortedByPriorityWithImageObjectUID(
    KXAction* other, const std::vector<std::string>*, const std::vector<std::string>&, KXUID*)
{
    auto* from = plat::objectCast<KXPlaySoundAction>(other);
    if (!from || from == this) return;
    SoundsToStop merged = from->soundsToStop_;
    std::vector<plat::Ref<KXUID>> playedMedia;
    for (const plat::Ref<KXSoundItem>& sound : std::vector<plat::Ref<KXSoundItem>>(sounds_)) {
        if (from->findSoundToStop(sound->itemUID()) != from->soundsToStop_.end())
            removeSound(sound.get());
        else if (sound->mediaUID())
            playedMedia.push_back(sound->mediaUID());
    }
    for (const plat::Ref<KXSoundItem>& sound : from->sounds_) {
        if (findSoundToStop(sound->itemUID()) != soundsToStop_.end()) continue;
        if (std::any_of(playedMedia.begin(), playedMedia.end(),
                [&](const auto& media) { return KXSameUID(media.get(), sound->mediaUID()); }))
            continue;
        addSound(sound->copyItem().get());
    }
    for (const auto& entry : soundsToStop_) {
        auto at = std::find_if(merged.begin(), merged.end(),
            [&](const auto& held) { return KXSameUID(held.first.get(), entry.first.get()); });
        if (at != merged.end())
            at->second = entry.second;
        else
            merged.push_back(entry);
    }
    setSoundsToStop(std::move(merged));
    if (!stopsAllSounds_) setStopsAllSounds(from->stopsAllSounds_);
}

// MARK: Storing

std::vector<std::string> KXPlaySoundAction::keysForExtraStoringWithCodingContext(const EXCodingContext* context) const
{
    std::vector<std::string> keys = KXAction::keysForExtraStoringWithCodingContext(context);
    if (!sounds_.empty()) keys.push_back(extraKeyForCollection("sounds"));
    extraAppendKeys(
        keys, { "soundsToStopDictionary", "stopsAllSounds", "fadeOutTimeForStopAllSounds", "playSoundActionVersion" });
    for (const char* key : kSingleSoundKeys) keys.push_back(key);
    return keys;
}

std::vector<std::string> KXPlaySoundAction::keysForExtraLoadingWithCodingContext(const EXCodingContext* context) const
{
    std::vector<std::string> keys = keysForExtraStoringWithCodingContext(context);
    extraAppendKeys(keys, { extraKeyForCollection("sounds") });
    return keys;
}
