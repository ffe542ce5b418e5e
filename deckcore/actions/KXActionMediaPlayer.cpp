/*
 * Plays sounds and playable objects and passes their ends on to whoever started them. At most one
 * sound is in the foreground, while background sounds play side by side. Each started sound also
 * gets a record of its action, entry and owner, which outlasts its place in those two lists:
 * stopSound drops the sound from them at once, and soundFinished removes the record when the movie
 * reports. Playable objects have a list of their own, cleared by quorPlayableObjectDidStop. A stop
 * may report before it returns, so loops that stop things walk over copies, and entries are
 * removed before anyone is told.
 */
#include "deckcore/actions/KXActionMediaPlayer.h"

#include "deckcore/actions/KXActionEvent.h"
#include "deckcore/actions/KXPlaySoundAction.h"
#include "deckcore/canvas/KXCanvasActionsEngine.h"
#include "deckcore/model/KXCardObjectAttributes.h"
#include "deckcore/model/KXExtendedPlayableObjectAttributes.h"
#include "deckcore/node/KXNode.h"
#include "deckcore/node/KXUserObjectSupport.h"

#include <algorithm>
#include <utility>

QUOR_DEFINE_PROTOCOL(KXActionMediaPlayerMovieOwner, "KXActionMediaPlayerMovieOwner")
QUOR_DEFINE_CLASS(KXActionMediaPlayer, "KXActionMediaPlayer",
    [](plat::Class& c) { c.adopt(KXActionMediaPlayerMovieOwner::protocol()); })

namespace {

std::function<void()>& speechStopper()
{
    // Local to the function so that it is built at first use, even if the stopper is set during
    // another file's static initialisation.
    static std::function<void()> stopper;
    return stopper;
}

// The drop-off tracker of the canvas starts its reward sound through the shared player.
[[maybe_unused]] const bool actionMediaPlayerInstalled = [] {
    KXSetCanvasSoundStarter([](KXMovie* sound, plat::Object* object) {
        KXActionMediaPlayer::sharedActionMediaPlayer()->startSoundForObject(sound, object);
    });
    return true;
}();

} // namespace

std::function<void()> KXSetActionSpeechStopper(std::function<void()> stopper)
{
    // The earlier stopper is handed back so that a caller can put it in place again.
    return std::exchange(speechStopper(), std::move(stopper));
}

namespace {

struct SoundRecord {
    KXMovie* movie = nullptr; // kept alive by the entry the record holds, or by the caller's record
    plat::Ref<KXMovie> heldMovie; // sounds of other callers, which have no entry
    plat::Ref<KXPlaySoundAction> action;
    plat::Ref<KXSoundItem> item;
    plat::WeakRef<plat::Object> owner;
};

struct PlayableRecord {
    plat::Ref<plat::Object> playable;
    plat::WeakRef<plat::Object> owner;
};

// What a sound started for `object` belongs to: the object itself when it is a card or the
// stack, otherwise its card.
plat::Object* ownerForObject(plat::Object* object)
{
    // An object without deck support, or one that is on no card, counts as its own owner.
    auto* place = plat::query<KXUserObjectSupport>(object);
    if (!place) return object;
    KXNode* card = place->card();
    if (card == object || place->stack() == object) return object;
    return card ? static_cast<plat::Object*>(card) : object;
}

} // namespace

struct KXActionMediaPlayer::Impl {
    std::vector<PlayableRecord> playables;
    std::vector<plat::Ref<KXMovie>> backgroundSounds;
    plat::Ref<KXMovie> foregroundSound;
    std::vector<SoundRecord> records;

    std::vector<SoundRecord>::iterator recordOf(const KXMovie* movie)
    {
        return std::find_if(records.begin(), records.end(), [&](const SoundRecord& r) { return r.movie == movie; });
    }
    // A new record replaces an earlier one of the same movie.
    void record(SoundRecord entry)
    {
        // A movie started twice before it finishes therefore has one record, and its end is
        // reported once, to the action of the second start.
        auto at = recordOf(entry.movie);
        if (at != records.end())
            *at = std::move(entry);
        else
            records.push_back(std::move(entry));
    }
    bool isBackground(const KXMovie* movie) const
    {
        return std::any_of(
            backgroundSounds.begin(), backgroundSounds.end(), [&](const auto& held) { return held.get() == movie; });
    }
};

KXActionMediaPlayer* KXActionMediaPlayer::sharedActionMediaPlayer()
{
    // Made once and never freed: sounds report to it for as long as the process runs.
    static KXActionMediaPlayer* player = [] {
        auto* made = new KXActionMediaPlayer();
        // This reference is held for good, so the count cannot fall to zero when callees retain
        // and release the player.
        made->retain();
        return made;
    }();
    return player;
}

KXActionMediaPlayer::KXActionMediaPlayer()
    : impl_(std::make_unique<Impl>())
{
}
KXActionMediaPlayer::~KXActionMediaPlayer() = default;

KXMovie* KXActionMediaPlayer::foregroundSound() const { return impl_->foregroundSound.get(); }
std::vector<plat::Ref<KXMovie>> KXActionMediaPlayer::backgroundSounds() const { return impl_->backgroundSounds; }
size_t KXActionMediaPlayer::recordedSoundCount() const { return impl_->records.size(); }

KXMovie* KXActionMediaPlayer::movieWithSoundAttributes(KXAction* playSoundAction, KXSoundItem* entry)
{
    auto* action = plat::objectCast<KXPlaySoundAction>(playSoundAction);
    if (!action || action->sounds().empty()) return nullptr;
    // Without an entry the action's first sound is taken. The record is made here, before the
    // movie plays, so an end reported straight away finds its action.
    plat::Ref<KXSoundItem> item = entry ? plat::Ref<KXSoundItem>(entry) : action->sounds().front();
    KXMovie* movie = item->sound();
    if (!movie) return nullptr;
    impl_->record({ movie, nullptr, action, item, ownerForObject(action->quorObject()) });
    return movie;
}

// MARK: Sounds of play-sound actions

void KXActionMediaPlayer::startForegroundSoundForSoundAttributes(KXAction* action)
{
    startForegroundSoundForSoundItem(action, nullptr);
}

void KXActionMediaPlayer::startBackgroundSoundForSoundAttributes(KXAction* action)
{
    startBackgroundSoundForSoundItem(action, nullptr);
}

KXMovie* KXActionMediaPlayer::startForegroundSoundForSoundItem(KXAction* action, KXSoundItem* item)
{
    plat::Ref<KXMovie> movie = movieWithSoundAttributes(action, item);
    // Done even when there is no movie: the current foreground sound then stops and nothing
    // replaces it. If the movie is already the foreground sound, it is not stopped first, just
    // told to play again.
    setForegroundSound(movie.get());
    if (movie) movie->play();
    return movie.get();
}

KXMovie* KXActionMediaPlayer::startBackgroundSoundForSoundItem(KXAction* action, KXSoundItem* item)
{
    plat::Ref<KXMovie> movie = movieWithSoundAttributes(action, item);
    if (movie) {
        movie->setDelegate(this);
        if (!impl_->isBackground(movie.get())) impl_->backgroundSounds.push_back(movie);
    }
    // A background sound ends the foreground one.
    setForegroundSound(nullptr);
    // Played last, after the delegate is set, the list is filled and the foreground has been
    // silenced. An action without a playable sound still ends the foreground one.
    if (movie) movie->play();
    return movie.get();
}

void KXActionMediaPlayer::stopSoundsForSoundAttributes(KXAction* playSoundAction)
{
    auto* action = plat::objectCast<KXPlaySoundAction>(playSoundAction);
    if (!action) return;
    for (const plat::Ref<KXUID>& uid : action->soundsUIDsToStop()) {
        auto at = std::find_if(impl_->records.begin(), impl_->records.end(),
            [&](const SoundRecord& r) { return r.item && KXSameUID(r.item->itemUID(), uid.get()); });
        if (at == impl_->records.end()) continue;
        // Holds the movie itself, because the stop may report at once and erase the record that
        // `at` points to. The fade-out time must be set before the stop it applies to. Entries
        // with no record are skipped.
        plat::Ref<KXMovie> movie(at->movie);
        movie->setSoundFadeOutStopTime(action->fadeOutTimeForStopSoundUID(uid.get()));
        stopSound(movie.get());
    }
}

void KXActionMediaPlayer::stopAllSoundsForSoundAttributes(KXAction* playSoundAction)
{
    auto* action = plat::objectCast<KXPlaySoundAction>(playSoundAction);
    // A null action, or one of another class, stops everything with a fade-out of 0.
    const double fadeOut = action ? action->fadeOutTimeForStopAllSounds() : 0;
    if (KXMovie* foreground = impl_->foregroundSound.get()) foreground->setSoundFadeOutStopTime(fadeOut);
    setForegroundSound(nullptr);
    // Walks a copy, since stopSound takes each movie out of backgroundSounds while the loop runs.
    for (const plat::Ref<KXMovie>& movie : std::vector<plat::Ref<KXMovie>>(impl_->backgroundSounds)) {
        movie->setSoundFadeOutStopTime(fadeOut);
        stopSound(movie.get());
    }
    impl_->backgroundSounds.clear();
    if (const std::function<void()>& stopSpeech = speechStopper()) stopSpeech();
}

void KXActionMediaPlayer::stopThisSoundForSoundAttributes(KXAction* playSoundAction)
{
    auto* action = plat::objectCast<KXPlaySoundAction>(playSoundAction);
    if (!action || action->sounds().empty()) return;
    // Matches by media, not by entry, so a sound that another action started from the same media
    // is found too. The first matching record is stopped; sounds started through
    // startSoundForObject have no entry and are passed over.
    KXUID* media = action->sounds().front()->mediaUID();
    auto at = std::find_if(impl_->records.begin(), impl_->records.end(),
        [&](const SoundRecord& r) { return r.item && KXSameUID(r.item->mediaUID(), media); });
    if (at != impl_->records.end()) stopSound(plat::Ref<KXMovie>(at->movie).get());
}

// Stops what does not belong where `item` is. Spared are sounds owned by its card or stack,
// background sounds and, unless affectLeavingSounds is set, sounds whose action runs on leave. For
// an item on card B, a foreground sound owned by card A stops, while one owned by the stack plays
// on.
void KXActionMediaPlayer::stopAllForeignSoundsAffectLeavingSounds(plat::Object* item, bool affectLeavingSounds)
{
    auto* place = plat::query<KXUserObjectSupport>(item);
    plat::Object* card = place ? place->card() : nullptr;
    plat::Object* stack = place ? place->stack() : nullptr;
    std::vector<plat::Ref<KXMovie>> foreign;
    for (const SoundRecord& r : impl_->records) {
        plat::Object* owner = r.owner.get();
        // The test for an owner matters: when the item has no card, `card` is null, and a sound
        // whose owner has gone would otherwise match it and be spared.
        if (owner && (owner == card || owner == stack)) continue;
        if (impl_->isBackground(r.movie)) continue;
        if (!affectLeavingSounds && r.action && r.action->runsWithActionEvent(KXActionEvent::leave())) continue;
        foreign.emplace_back(r.movie);
    }
    for (const auto& movie : foreign) stopSound(movie.get());
}

// MARK: Sounds of other callers

void KXActionMediaPlayer::startSoundForObject(KXMovie* sound, plat::Object* object)
{
    if (!sound) return;
    // No entry keeps this movie alive, so the record holds it itself. It has no action either, so
    // its end clears the record and is passed on to nobody.
    impl_->record({ sound, sound, nullptr, nullptr, ownerForObject(object) });
    setForegroundSound(sound);
    sound->play();
}

// The object is not looked at: whichever sound is in the foreground stops.
void KXActionMediaPlayer::stopSoundForObject(plat::Object*) { setForegroundSound(nullptr); }

void KXActionMediaPlayer::setForegroundSound(KXMovie* movie)
{
    if (movie == impl_->foregroundSound.get()) return;
    // stopSound empties foregroundSound, so the temporary reference keeps the old movie alive
    // through the call.
    if (impl_->foregroundSound) stopSound(plat::Ref<KXMovie>(impl_->foregroundSound).get());
    impl_->foregroundSound = movie;
    if (movie) movie->setDelegate(this);
}

void KXActionMediaPlayer::stopSound(KXMovie* movie)
{
    if (!movie) return;
    // The lists may hold the last references to the movie, and its report may come during the
    // stop. The delegate is left in place so that a later report still reaches soundFinished.
    plat::Ref<KXMovie> held(movie);
    // The report comes later (with a fade-out, after it): the record stays until then.
    movie->stop();
    if (movie == impl_->foregroundSound.get())
        impl_->foregroundSound = nullptr;
    else
        std::erase(impl_->backgroundSounds, held);
}

// MARK: Playable objects

void KXActionMediaPlayer::playMovieMovieOwner(plat::Object* playable, plat::Object* owner)
{
    auto* playing = plat::query<KXPlayableObjectAttributes>(playable);
    if (!playing) return;
    // A playable that is already in the list is neither started again nor given a new owner.
    if (std::any_of(impl_->playables.begin(), impl_->playables.end(),
            [&](const PlayableRecord& r) { return r.playable.get() == playable; }))
        return;
    // A movie that does not let others play alongside stops them before it starts.
    if (auto* starting = plat::query<KXStartingPlayableObjectAttributes>(playable)) {
        if (!starting->isQuorAllowPlayingOtherMovies()) stopAllMovies();
        if (!starting->isQuorAllowPlayingOtherSounds()) stopAllSounds();
    }
    // Entered after the others are stopped, so stopAllMovies does not hit the newcomer, and before
    // the start, so a stop reported at once finds its record.
    impl_->playables.push_back({ playable, owner });
    playing->quorStart(this);
}

void KXActionMediaPlayer::stopMovie(plat::Object* playable)
{
    if (auto* playing = plat::query<KXPlayableObjectAttributes>(playable)) playing->quorStop();
}

void KXActionMediaPlayer::stopAllMovies()
{
    // Copied first, because quorStop may report at once and erase from playables during the walk.
    std::vector<plat::Ref<plat::Object>> playing;
    for (const PlayableRecord& r : impl_->playables) playing.push_back(r.playable);
    for (const auto& playable : playing) stopMovie(playable.get());
}

void KXActionMediaPlayer::quorPlayableObjectDidStop(plat::Object* playable)
{
    auto at = std::find_if(impl_->playables.begin(), impl_->playables.end(),
        [&](const PlayableRecord& r) { return r.playable.get() == playable; });
    if (at == impl_->playables.end()) return;
    // Taken out before the owner is told, so the owner can start the same playable again from its
    // callback without being refused as already playing. A second report finds no record and does
    // nothing, and an owner that has gone is skipped.
    PlayableRecord done = std::move(*at);
    impl_->playables.erase(at);
    if (plat::Ref<plat::Object> owner = done.owner.lock())
        if (auto* told = plat::query<KXActionMediaPlayerMovieOwner>(owner.get()))
            told->quorPlayableObjectDidStop(playable);
}

// MARK: Sound reports

void KXActionMediaPlayer::movieDidEnd(KXMovie* movie) { soundFinished(movie); }
void KXActionMediaPlayer::movieDidStop(KXMovie* movie) { soundFinished(movie); }

void KXActionMediaPlayer::soundFinished(KXMovie* movie)
{
    plat::Ref<KXMovie> held(movie);
    // With the delegate cleared and the record erased before the action is told, one start yields
    // one report even if the movie both stops and ends. The action may start the same movie again
    // from its callback, and that new record is left alone.
    movie->setDelegate(nullptr);
    std::erase(impl_->backgroundSounds, held);
    // A foreground sound that has ended plays no more: the next start has nothing to stop.
    if (movie == impl_->foregroundSound.get()) impl_->foregroundSound = nullptr;
    auto at = impl_->recordOf(movie);
    if (at == impl_->records.end()) return;
    SoundRecord done = std::move(*at);
    impl_->records.erase(at);
    if (done.action) done.action->quorPlayableObjectDidStop(done.item.get());
}

void KXActionMediaPlayer::resetForTesting()
{
    std::vector<plat::Ref<KXMovie>> sounds = impl_->backgroundSounds;
    if (impl_->foregroundSound) sounds.push_back(impl_->foregroundSound);
    for (const SoundRecord& r : impl_->records) sounds.emplace_back(r.movie);
    for (const auto& movie : sounds) {
        // Delegates are cleared before the stops so that no action hears of them, and the fade-out
        // of 0 overrides any time set earlier. Playables are just forgotten here: they get no
        // quorStop.
        movie->setDelegate(nullptr);
        movie->setSoundFadeOutStopTime(0);
        movie->stop();
    }
    impl_->foregroundSound = nullptr;
    impl_->backgroundSounds.clear();
    impl_->records.clear();
    impl_->playables.clear();
}
