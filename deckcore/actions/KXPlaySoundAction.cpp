/*
 * Edits, runs and merges an action that starts its sounds, stops chosen ones or stops them all. An
 * edit of the sound list registers its inverse, sends will-change, changes sounds_ together with
 * the entries' owner and enabled state, and sends did-change. The stop list, soundsToStop_, names
 * entries by item identity, not by media. A run starts the sounds and counts them in playing_;
 * each end report lowers the count, and the last one finishes the run, with running_ shutting out
 * reports that come outside it. Older entries that meant stopping are converted before a run.
 */
#include "deckcore/actions/KXPlaySoundAction.h"

#include "deckcore/actions/KXActionExecutionContext.h"
#include "deckcore/actions/KXActor.h"
#include "deckcore/media/KXMovie.h"
#include "deckcore/media/KXNewMediaAccessor.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/node/KXAttributeNotificationCenter.h"
#include "deckcore/node/KXLocalizedUndoActionName.h"
#include "platform/foundation/UndoManager.h"

#include <algorithm>
#include <cmath>

QUOR_DEFINE_PROTOCOL(KXPlaySoundStopsAllSoundsAttribute, "KXPlaySoundStopsAllSoundsAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXPlaySoundSoundsAttribute, "KXPlaySoundSoundsAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXPlaySoundOldVersionAttribute, "KXPlaySoundOldVersionAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXPlaySoundActionAttributes, "KXPlaySoundActionAttributes")

namespace {

// Maps NaN, infinities and negative times to 0, so that fade-outs are kept finite and not
// negative: -2 becomes 0, 1.5 stays.
double saneTime(double seconds) { return std::isfinite(seconds) && seconds > 0 ? seconds : 0; }

} // namespace

KXPlaySoundAction::~KXPlaySoundAction()
{
    // Entries may outlive the action (a playing sound's record holds its entry): they must not
    // name it as their owner.
    for (const auto& sound : sounds_)
        if (sound->owner() == this) sound->setOwner(nullptr);
}

KXAttributeNotificationCenter* KXPlaySoundAction::soundItemAttributeNotificationCenter()
{
    return KXAttributeNotificationCenter::defaultCenter();
}

void KXPlaySoundAction::registerUndo(std::function<void()> undo, const char* name, bool localized)
{
    // Without an undo manager the edit still goes ahead, just without an undo step. The callers'
    // closures capture a reference to the action, which keeps it alive as long as the step exists.
    plat::UndoManager* manager = undoManager();
    if (!manager) return;
    manager->registerUndo(this, std::move(undo));
    manager->setActionName(localized ? KXLocalizedUndoActionName(name) : std::string(name));
}

// Changing either list can also change what isValid answers, so one notice covers both attributes.
// Callers send it in pairs around the edit.
void KXPlaySoundAction::notifySounds(uint32_t change)
{
    KXAttributeNotificationCenter::defaultCenter()->notifyChangeOfAttributeSetOfObjectWithUserInfo(change,
        NSEProtocolSet::protocolSetWithProtocols(
            { &KXActionValidationStatusAttribute::protocol(), &KXPlaySoundSoundsAttribute::protocol() }),
        this);
}

// MARK: Entries

bool KXPlaySoundAction::holds(const KXSoundItem* item) const
{
    // Compares pointers, so an equal copy of a held entry does not count as held.
    return std::any_of(sounds_.begin(), sounds_.end(), [&](const auto& held) { return held.get() == item; });
}

void KXPlaySoundAction::adopt(KXSoundItem* item)
{
    item->setOwner(this);
    item->setEnabled(true);
}

void KXPlaySoundAction::letGo(KXSoundItem* item)
{
    // Another action may have adopted the entry in the meantime, and its ownership must then stay.
    if (item->owner() == this) item->setOwner(nullptr);
    item->setEnabled(false);
}

void KXPlaySoundAction::setSounds(std::vector<plat::Ref<KXSoundItem>> sounds)
{
    // Filtered before the comparison: passing an equal entry plus a null to an action that holds
    // one entry changes nothing and leaves no undo step.
    std::erase_if(sounds, [](const plat::Ref<KXSoundItem>& item) { return !item || !item->media(); });
    const bool equal = sounds.size() == sounds_.size()
        && std::equal(sounds.begin(), sounds.end(), sounds_.begin(),
            [](const auto& a, const auto& b) { return a->isEqual(b.get()); });
    if (equal) return;
    // Holds the action to the end of the method, since listeners run during it and could release
    // the last outside reference.
    plat::Ref<KXPlaySoundAction> keep(this);
    registerUndo([self = keep, old = sounds_] { self->setSounds(old); }, "Set Sounds");
    notifySounds(KXAttributeWillChange);
    // The old entries are let go before the new ones are adopted. An entry in both lists thus ends
    // up owned and enabled; the other order would leave it disabled and without an owner.
    for (const auto& sound : sounds_) letGo(sound.get());
    sounds_ = std::move(sounds);
    for (const auto& sound : sounds_) adopt(sound.get());
    notifySounds(KXAttributeDidChange);
}

bool KXPlaySoundAction::isContainsItem(const KXSoundItem* item) const
{
    // Being in the list is not enough: an entry that another action has since adopted names that
    // action as its owner and does not count here.
    return item && item->owner() == this && holds(item);
}

void KXPlaySoundAction::addSound(KXSoundItem* item) { insertSound(item, sounds_.size()); }

void KXPlaySoundAction::removeSound(KXSoundItem* item)
{
    if (!isContainsItem(item)) return;
    // Keeps the entry alive after the list drops it, for this method and for the undo step.
    plat::Ref<KXSoundItem> removed(item);
    const size_t index = size_t(std::find(sounds_.begin(), sounds_.end(), removed) - sounds_.begin());
    // Undone, the entry goes back where it stood, so that the order of the list (and with it the
    // first entry, which stands for the action) is what it was.
    registerUndo(
        [self = plat::Ref<KXPlaySoundAction>(this), removed, index] { self->insertSound(removed.get(), index); },
        "Remove Sound");
    notifySounds(KXAttributeWillChange);
    letGo(item);
    std::erase(sounds_, removed);
    notifySounds(KXAttributeDidChange);
}

// Refuses null and entries already held or owned. An index past the end is clamped, so index 5 in
// a list of two appends; this matters when undo returns an entry to a list that has become
// shorter.
void KXPlaySoundAction::insertSound(KXSoundItem* item, size_t index)
{
    if (!item || item->owner() == this || holds(item)) return;
    plat::Ref<KXSoundItem> added(item);
    registerUndo([self = plat::Ref<KXPlaySoundAction>(this), added] { self->removeSound(added.get()); }, "Add Sound");
    notifySounds(KXAttributeWillChange);
    adopt(item);
    sounds_.insert(sounds_.begin() + std::ptrdiff_t(std::min(index, sounds_.size())), added);
    notifySounds(KXAttributeDidChange);
}

void KXPlaySoundAction::enableSoundItem(KXSoundItem* item)
{
    if (!isContainsItem(item)) return;
    auto* center = KXAttributeNotificationCenter::defaultCenter();
    // Only the validity notice is sent: the list stays the same, but isValid looks at which
    // entries are enabled. No undo step is registered.
    center->notifyChangeOfAttributeOfObjectWithUserInfo(
        KXAttributeWillChange, &KXActionValidationStatusAttribute::protocol(), this);
    item->setEnabled(true);
    center->notifyChangeOfAttributeOfObjectWithUserInfo(
        KXAttributeDidChange, &KXActionValidationStatusAttribute::protocol(), this);
}

void KXPlaySoundAction::disableSoundItem(KXSoundItem* item)
{
    if (!isContainsItem(item)) return;
    auto* center = KXAttributeNotificationCenter::defaultCenter();
    center->notifyChangeOfAttributeOfObjectWithUserInfo(
        KXAttributeWillChange, &KXActionValidationStatusAttribute::protocol(), this);
    // If no other entry is enabled and nothing is to be stopped, this makes the action invalid.
    item->setEnabled(false);
    center->notifyChangeOfAttributeOfObjectWithUserInfo(
        KXAttributeDidChange, &KXActionValidationStatusAttribute::protocol(), this);
}

std::vector<plat::Ref<KXSoundItem>> KXPlaySoundAction::soundsForState(bool enabled) const
{
    std::vector<plat::Ref<KXSoundItem>> found;
    for (const auto& sound : sounds_)
        if (sound->isEnabled() == enabled) found.push_back(sound);
    return found;
}

// MARK: The first entry

KXUID* KXPlaySoundAction::mediaUID() const { return sounds_.empty() ? nullptr : sounds_.front()->mediaUID(); }
// These answers speak for the first entry. With an empty list they fall back to one play, a
// default range, foreground play, volume 0 and no fade-out.
uint32_t KXPlaySoundAction::playCount() const { return sounds_.empty() ? 1 : sounds_.front()->playCount(); }
KXTimeRange KXPlaySoundAction::soundPlayRange() const
{
    return sounds_.empty() ? KXTimeRange() : sounds_.front()->soundPlayRange();
}
bool KXPlaySoundAction::isSynchronousSound() const { return sounds_.empty() || sounds_.front()->isSynchronousSound(); }
float KXPlaySoundAction::volume() const { return sounds_.empty() ? 0 : sounds_.front()->volume(); }
double KXPlaySoundAction::soundFadeOutTime() const { return sounds_.empty() ? 0 : sounds_.front()->soundFadeOutTime(); }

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
    // A result of 0 means either a stop without fade-out or an identity that is not listed.
    return at == soundsToStop_.end() ? 0 : at->second;
}

void KXPlaySoundAction::addSoundUIDToStopWithFadeOutTime(KXUID* uid, double seconds)
{
    // An identity already listed keeps its time: adding it with 0 after it was given 2 leaves 2.
    // The conversion of older entries, which adds with 0, therefore does not overwrite a chosen
    // time.
    if (!uid || findSoundToStop(uid) != soundsToStop_.end()) return;
    plat::Ref<KXPlaySoundAction> keep(this);
    registerUndo(
        [self = keep, held = plat::Ref<KXUID>(uid)] { self->removeSoundUIDToStop(held.get()); }, "Add Sound to Stop");
    notifySounds(KXAttributeWillChange);
    soundsToStop_.emplace_back(uid, saneTime(seconds));
    notifySounds(KXAttributeDidChange);
}

void KXPlaySoundAction::removeSoundUIDToStop(const KXUID* uid)
{
    auto at = findSoundToStop(uid);
    if (at == soundsToStop_.end()) return;
    plat::Ref<KXPlaySoundAction> keep(this);
    const auto removed = *at;
    registerUndo(
        [self = keep, removed] { self->addSoundUIDToStopWithFadeOutTime(removed.first.get(), removed.second); },
        "Remove Sound to Stop");
    notifySounds(KXAttributeWillChange);
    // Searched again instead of reusing the first iterator: listeners have run since, and a change
    // they made to the list could have invalidated it.
    soundsToStop_.erase(findSoundToStop(uid));
    notifySounds(KXAttributeDidChange);
}

void KXPlaySoundAction::setSoundsToStop(SoundsToStop map)
{
    // Times are cleaned and null identities dropped first, so that the comparison sees the values
    // that would be stored.
    for (auto& entry : map) entry.second = saneTime(entry.second);
    std::erase_if(map, [](const auto& entry) { return !entry.first; });
    // Order does not count: A with 1 and B with 2 equals B with 2 and A with 1, so a mere
    // reordering is no change.
    auto same = [](const SoundsToStop& a, const SoundsToStop& b) {
        return a.size() == b.size() && std::all_of(a.begin(), a.end(), [&](const auto& entry) {
            auto at = std::find_if(
                b.begin(), b.end(), [&](const auto& other) { return KXSameUID(entry.first.get(), other.first.get()); });
            return at != b.end() && at->second == entry.second;
        });
    };
    if (same(map, soundsToStop_)) return;
    plat::Ref<KXPlaySoundAction> keep(this);
    registerUndo([self = keep, old = soundsToStop_] { self->setSoundsToStop(old); }, "Set Sounds to Stop");
    notifySounds(KXAttributeWillChange);
    soundsToStop_ = std::move(map);
    notifySounds(KXAttributeDidChange);
}

void KXPlaySoundAction::setSoundFadeOutTimeForStopSoundUID(double seconds, KXUID* uid)
{
    if (!uid) return;
    seconds = saneTime(seconds);
    // Repeats the search of findSoundToStop because that one returns a const iterator, while the
    // time is changed in place through this one.
    auto at = std::find_if(soundsToStop_.begin(), soundsToStop_.end(),
        [&](const auto& entry) { return KXSameUID(entry.first.get(), uid); });
    plat::Ref<KXPlaySoundAction> keep(this);
    // An identity not yet listed is added, and undoing that removes it. For a listed one, undo
    // sets the former time again.
    if (at == soundsToStop_.end()) {
        registerUndo([self = keep, held = plat::Ref<KXUID>(uid)] { self->removeSoundUIDToStop(held.get()); },
            "Change Fade Out Time");
        soundsToStop_.emplace_back(uid, seconds);
        return;
    }
    registerUndo([self = keep, held = plat::Ref<KXUID>(uid),
                     old = at->second] { self->setSoundFadeOutTimeForStopSoundUID(old, held.get()); },
        "Change Fade Out Time");
    at->second = seconds;
}

plat::Value KXPlaySoundAction::soundsToStopDictionary() const
{
    // Keyed by the identity's text, with an inner dictionary holding fadeOutTime.
    // setSoundsToStopDictionary reads this shape back.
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
    // Replaces the list outright, without undo or notices. A value that is not a dictionary leaves
    // it empty, and keys that yield no identity are skipped.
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
        soundsToStop_.emplace_back(std::move(uid), saneTime(seconds));
    }
}

// MARK: Stop all

void KXPlaySoundAction::setStopsAllSounds(bool flag)
{
    if (flag == stopsAllSounds_) return;
    plat::Ref<KXPlaySoundAction> keep(this);
    registerUndo([self = keep, old = stopsAllSounds_] { self->setStopsAllSounds(old); }, "Set Stop All Sounds", true);
    auto* center = KXAttributeNotificationCenter::defaultCenter();
    // The two pairs of notices are nested: validity is announced first and closed last, after the
    // flag's own did-change.
    center->notifyChangeOfAttributeOfObjectWithUserInfo(
        KXAttributeWillChange, &KXActionValidationStatusAttribute::protocol(), this);
    center->notifyChangeOfAttributeOfObjectWithUserInfo(
        KXAttributeWillChange, &KXPlaySoundStopsAllSoundsAttribute::protocol(), this);
    stopsAllSounds_ = flag;
    center->notifyChangeOfAttributeOfObjectWithUserInfo(
        KXAttributeDidChange, &KXPlaySoundStopsAllSoundsAttribute::protocol(), this);
    center->notifyChangeOfAttributeOfObjectWithUserInfo(
        KXAttributeDidChange, &KXActionValidationStatusAttribute::protocol(), this);
}

void KXPlaySoundAction::setFadeOutTimeForStopAllSounds(double seconds)
{
    // Cleaned before the comparison, so setting -3 while 0 is stored registers nothing.
    seconds = saneTime(seconds);
    if (seconds == fadeOutTimeForStopAllSounds_) return;
    registerUndo([self = plat::Ref<KXPlaySoundAction>(this),
                     old = fadeOutTimeForStopAllSounds_] { self->setFadeOutTimeForStopAllSounds(old); },
        "Change Fade Out Time");
    fadeOutTimeForStopAllSounds_ = seconds;
}

// MARK: Answers

bool KXPlaySoundAction::isValid() const
{
    // Disabled entries alone do not make the action valid, but a stop list or the stop-all flag
    // does so without any entry.
    return stopsAllSounds_ || !soundsToStop_.empty()
        || std::any_of(sounds_.begin(), sounds_.end(), [](const auto& sound) { return sound->isEnabled(); });
}

std::vector<plat::Ref<KXUID>> KXPlaySoundAction::ownedMediaUIDs()
{
    // One identity per entry that has media, repeats included; mediaUIDs keeps only the first of
    // each.
    std::vector<plat::Ref<KXUID>> uids;
    for (const auto& sound : sounds_)
        if (KXUID* uid = sound->mediaUID()) uids.emplace_back(uid);
    return uids;
}

std::vector<plat::Ref<KXUID>> KXPlaySoundAction::mediaUIDs()
{
    std::vector<plat::Ref<KXUID>> uids;
    for (auto& uid : ownedMediaUIDs())
        if (std::none_of(uids.begin(), uids.end(), [&](const auto& held) { return KXSameUID(held.get(), uid.get()); }))
            uids.push_back(std::move(uid));
    return uids;
}

void KXPlaySoundAction::performOperationForMediaUIDs(
    const std::vector<plat::Ref<KXUID>>& uids, const std::function<void(KXNewMediaAccessor*, KXUID*)>& operation)
{
    if (uids.empty() || !operation) return;
    for (const auto& uid : uids) operation(KXNewMediaAccessor::sharedMediaAccessor(), uid.get());
}

std::vector<plat::Ref<KXPlaySoundAction>> KXPlaySoundAction::playSoundActionsInUseForStack(KXStack* stack)
{
    // Visits the stack's nodes in depth, passes over those that are not actors and collects the
    // play-sound actions of the rest. A null stack gives an empty list.
    std::vector<plat::Ref<KXPlaySoundAction>> actions;
    if (!stack) return actions;
    for (const auto& node : stack->quorDeepEnumerator().allObjects()) {
        auto* actor = plat::query<KXActor>(node.get());
        if (!actor) continue;
        for (const auto& action : actor->quorActionsOfType(classObject().name()))
            if (auto* sound = plat::objectCast<KXPlaySoundAction>(action.get())) actions.emplace_back(sound);
    }
    return actions;
}

std::vector<plat::Ref<KXSoundItem>> KXPlaySoundAction::soundsInUseWithMediaUIDForStack(
    const KXUID* mediaUID, KXStack* stack)
{
    // Matches by media rather than by item identity, so one media can yield several entries.
    std::vector<plat::Ref<KXSoundItem>> found;
    for (const auto& action : playSoundActionsInUseForStack(stack))
        for (const auto& sound : action->sounds_)
            if (KXSameUID(sound->mediaUID(), mediaUID)) found.push_back(sound);
    return found;
}

// MARK: Older attributes

void KXPlaySoundAction::convertOldVersionAttributesIfNeeded()
{
    if (isOldVersionAttributesConverted_) return;
    // Set before anything changes, so a call that arrives from a listener during the conversion
    // returns at once. The conversion runs once per object.
    isOldVersionAttributesConverted_ = true;
    std::vector<plat::Ref<KXSoundItem>> stoppers, kept;
    for (const auto& sound : sounds_) (sound->stopThisSound() ? stoppers : kept).push_back(sound);
    if (stoppers.empty()) return;
    plat::Ref<KXPlaySoundAction> keep(this);
    KXStack* inStack = stack();
    // Translates each stopper from media to entries: if two entries in the stack use its media,
    // both item identities join the stop list with fade-out 0.
    for (const auto& stopper : stoppers)
        for (const auto& found : soundsInUseWithMediaUIDForStack(stopper->mediaUID(), inStack))
            addSoundUIDToStopWithFadeOutTime(found->itemUID(), 0);
    setSounds(std::move(kept));
}

// MARK: Running

void KXPlaySoundAction::startInContext(KXActionExecutionContext* context)
{
    plat::Ref<KXPlaySoundAction> keep(this);
    // Has to precede the loop below, which would otherwise play the entries that are meant to stop
    // their sound.
    convertOldVersionAttributesIfNeeded();
    // Set before the player is called, because quorPlayableObjectDidStop ignores reports while it
    // is false.
    running_ = true;
    playing_ = 0;
    KXActionMediaPlayer* player = KXActionMediaPlayer::sharedActionMediaPlayer();
    if (stopsAllSounds_) {
        player->stopAllSoundsForSoundAttributes(this);
        // Stop-all starts no sound whose end could be awaited, so the run is finished here through
        // the usual end handler.
        quorPlayableObjectDidStop(nullptr);
        return;
    }
    // An endless sound of an action that no object holds plays once in limited mode, for this run
    // only: the entry keeps its count, so the stack is saved with its loop.
    const bool once = context && context->isInLimitedMode() && !plat::objectCast<KXActor>(owner());
    // Walks a copy, since callbacks during a start may change sounds_ and would break the
    // iteration.
    for (const plat::Ref<KXSoundItem>& sound : std::vector<plat::Ref<KXSoundItem>>(sounds_)) {
        if (KXMovie* movie = sound->sound())
            movie->setPlayCount(once && sound->playCount() == 0 ? 1 : sound->playCount());
        // Counted before the start: a foreground start stops the earlier foreground sound of this
        // run at once, which reports while this one is being started.
        ++playing_;
        // With two foreground sounds, the first brings the count to 1 and the second to 2; the
        // report of the first being stopped lowers it to 1, and the run goes on. A start that
        // fails takes its own count back.
        KXMovie* started = sound->isSynchronousSound() ? player->startForegroundSoundForSoundItem(this, sound.get())
                                                       : player->startBackgroundSoundForSoundItem(this, sound.get());
        if (!started) --playing_;
    }
    player->stopSoundsForSoundAttributes(this);
    // Nothing to hear: the run is over now, rather than waiting for a stop that may never come.
    if (running_ && playing_ <= 0) {
        // Raised to 1 so that the handler's decrement arrives at exactly 0. The test of running_
        // above prevents a second finish when the sounds already ended during the starts.
        playing_ = 1;
        quorPlayableObjectDidStop(nullptr);
    }
}

void KXPlaySoundAction::stop(plat::Object* sender)
{
    if (!running_) return;
    // Cleared before the base is called, so end reports arriving during or after the stop no
    // longer finish the run.
    running_ = false;
    playing_ = 0;
    KXToDoAction::stop(sender);
}

void KXPlaySoundAction::quorPlayableObjectDidStop(plat::Object*)
{
    // The order of the tests matters: outside a run the count is not touched. Within one, each
    // report takes one off and only the last goes on.
    if (!running_ || --playing_ > 0) return;
    // Reset before notifying, because a listener may start the action again and a later reset
    // would wipe out the new run.
    running_ = false;
    playing_ = 0;
    notifyDidFinish();
}

// MARK: Flattening

void KXPlaySoundAction::mergeInPlaySoundAction(KXPlaySoundAction* other)
{
    if (!other || other == this) return;
    plat::Ref<KXPlaySoundAction> keep(this), keepOther(other);
    // Begins with the other action's stop list; this action's own entries are laid over it further
    // down.
    SoundsToStop merged = other->soundsToStop_;
    std::vector<plat::Ref<KXUID>> playedMedia;
    for (const plat::Ref<KXSoundItem>& sound : std::vector<plat::Ref<KXSoundItem>>(sounds_)) {
        // An entry that the other action stops is removed, so the merged action does not both play
        // and stop it. The loop walks a copy because removeSound changes sounds_.
        if (other->findSoundToStop(sound->itemUID()) != other->soundsToStop_.end())
            removeSound(sound.get());
        else if (sound->mediaUID())
            playedMedia.emplace_back(sound->mediaUID());
    }
    for (const plat::Ref<KXSoundItem>& sound : std::vector<plat::Ref<KXSoundItem>>(other->sounds_)) {
        // Tested against this action's own stop list, which must still be unmerged: with the
        // other's list already joined in, sounds that the other both plays and stops would be left
        // out too.
        if (findSoundToStop(sound->itemUID()) != soundsToStop_.end()) continue;
        // Media this action already plays is not added again. The copies are not noted in
        // playedMedia, so two entries of the other action with the same media both come over.
        if (std::any_of(playedMedia.begin(), playedMedia.end(),
                [&](const auto& media) { return KXSameUID(media.get(), sound->mediaUID()); }))
            continue;
        // An entry names a single owner, so the other action keeps its own and this one gets a
        // copy.
        if (plat::Ref<KXSoundItem> copied = sound->copy()) addSound(copied.get());
    }
    // Where both list an identity, this action's time wins: A 1 and B 0 here, merged with A 2 and
    // C 3, gives A 1, C 3 and B 0.
    for (const auto& entry : soundsToStop_) {
        auto at = std::find_if(merged.begin(), merged.end(),
            [&](const auto& held) { return KXSameUID(held.first.get(), entry.first.get()); });
        if (at != merged.end())
            at->second = entry.second;
        else
            merged.push_back(entry);
    }
    setSoundsToStop(std::move(merged));
    // Merging can set the flag but not clear it: it ends up set if either action had it.
    if (!stopsAllSounds_) setStopsAllSounds(other->stopsAllSounds_);
}
