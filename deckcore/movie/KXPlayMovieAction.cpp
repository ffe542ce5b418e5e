/*
 * Plays a card's movies and live videos as one action, and stores, merges, exports and imports the
 * entries that say what to play. The two entry lists change through setters that record undo and
 * announce the change, and these hand over to setters without undo that attach each entry to the
 * action and watch its enabled state. Reading the movie list may first drop entries whose movie
 * cannot be found. A run copies the enabled entries into its own playing lists; each movie's end
 * takes its entry out, and the finish is posted when both lists are empty. Live videos report no
 * end, so they hold a run open until it is stopped.
 */
#include "deckcore/movie/KXPlayMovieAction.h"

#include "deckcore/actions/KXActionExecutionContext.h"
#include "deckcore/actions/KXActionMediaPlayer.h"
#include "deckcore/actions/KXActor.h"
#include "deckcore/model/KXAutoplayActions.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXExtendedPlayableObjectAttributes.h"
#include "deckcore/model/KXLiveObjectAttributes.h"
#include "deckcore/model/KXUserObject.h"
#include "deckcore/movie/KXMovieObject.h"
#include "deckcore/node/KXAttributeNotificationCenter.h"
#include "deckcore/node/KXLocalizedUndoActionName.h"
#include "deckcore/node/KXObjectAttributes.h"
#include "deckcore/util/coding/KXExchangeValues.h"
#include "deckcore/util/objects/KXUID.h"
#include "deckcore/util/system/KXExecutableResourceProvider.h"
#include "platform/foundation/UndoManager.h"
#include "platform/runtime/AutoreleasePool.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <span>

namespace {

// Both keys are used twice, in configure and in keysForExtraStoringWithCodingContext; the two
// places have to agree for a list to be stored and read back.
constexpr const char* kMoviesKey = "movies";
constexpr const char* kLiveVideosKey = "liveVideos";
// Play ranges read from outside are held to a day.
constexpr double kMaxExchangeSeconds = 86400;
// Registered as a method in configure and named again wherever an entry's observer is added or
// removed, so one constant keeps the three in step.
constexpr const char* kEnabledObserverSelector = "playbackItemEnabledDidChange:";

// Null for an object that does not answer KXObjectAttributes; callers check the result before they
// use the identifier.
KXUID* UIDOf(plat::Object* object)
{
    auto* attributes = plat::query<KXObjectAttributes>(object);
    return attributes ? attributes->quorUID() : nullptr;
}

// A null identifier counts as not contained, so an entry without one is not taken for a replaced
// object in the merging and copying below.
bool containsUID(const std::vector<std::string>& uids, KXUID* uid)
{
    return uid && std::find(uids.begin(), uids.end(), uid->stringValue()) != uids.end();
}

// Infinity and NaN are written as zero, so the exported text is a plain number: 1.5 with "%.2f"
// gives "1.50". A text too long for the buffer is cut, not overrun.
std::string formatted(const char* format, double value)
{
    char text[64];
    std::snprintf(text, sizeof text, format, std::isfinite(value) ? value : 0.0);
    return text;
}

// The element of a movie that lives only in the action ("objMovie"), written by the movie
// object itself.
std::optional<KXXMLElement> movieObjectElement(KXMovieObject* object, plat::Object* context)
{
    if (!object || !object->canBeStoredAsXMLElement()) return std::nullopt;
    KXXMLElement element;
    element.name = KXMovieObject::kXMLElementName;
    object->storeSharedPropertiesInXMLElementRepresentation(element, context);
    return element;
}

// MARK: Autoplay (what the card objects of the model ask of their card's play-self action)

KXActor* actorOf(KXNode* card)
{
    auto* user = plat::objectCast<KXUserObject>(card);
    return user ? user->actor() : nullptr;
}

// The identifier an object gives for playing goes before its own; the object's own is the fallback
// when it gives none.
KXUID* playableUIDOf(KXNode* object)
{
    if (auto* playable = plat::query<KXExtendedPlayableObjectAttributes>(object))
        if (KXUID* uid = playable->quorPlayableObjectUID()) return uid;
    return UIDOf(object);
}

// Answers whether the card's action of this type for this event holds an entry for the object.
// Enabled or not makes no difference, since quorSelectedUIDs lists both.
bool isPlayedByCard(KXNode* card, const std::string& type, const std::string& eventType, KXNode* object)
{
    KXActor* actor = actorOf(card);
    KXActionEvent* event = KXActionEvent::actionEventOfType(eventType);
    KXUID* uid = playableUIDOf(object);
    if (!actor || !event || !uid) return false;
    for (const auto& action : actor->quorActionsOfType(type)) {
        // The first action that runs with the event decides: when it is not a play-movie action
        // the answer is no, and later actions are not looked at.
        if (!action->runsWithActionEvent(event)) continue;
        auto* play = plat::objectCast<KXPlayMovieAction>(action.get());
        if (!play) return false;
        const auto selected = play->quorSelectedUIDs();
        return std::any_of(
            selected.begin(), selected.end(), [&](const auto& held) { return KXSameUID(held.get(), uid); });
    }
    return false;
}

// A movie that is not opaque (or an animated picture) is added as an entry that loops, and no
// longer starts on a press (the arrival plays it).
bool addsAsLoopingEntry(KXMovieObject* movie, KXCard* card)
{
    if (!movie || !card || movie->isQuorQTVR() || movie->isQuorPanoramaObject()) return false;
    KXMovie* played = movie->quorMovie();
    return played && (!played->isOpaque() || played->isGifMovie());
}

// Switches the playing of one object by its card on or off. Switching on makes the action when
// there is none; switching off leaves a missing action missing and takes away one that has become
// empty.
void setPlayedByCard(KXNode* card, const std::string& type, const std::string& eventType, KXNode* object, bool flag)
{
    KXActor* actor = actorOf(card);
    KXActionEvent* event = KXActionEvent::actionEventOfType(eventType);
    if (!actor || !event) return;
    // Held by a reference, because the action may be removed from its actor further down while it
    // is still in use here.
    plat::Ref<KXAction> action(actor->quorActionOfTypeForEvent(type, event));
    if (!action && flag) action = actor->addQuorActionOfTypeForEvent(type, event);
    auto* play = plat::objectCast<KXPlayMovieAction>(action.get());
    if (!play) return;
    if (!flag) {
        play->removePlayableObject(object);
        // An action left without any selected object is removed from the event, so the card keeps
        // no action that would play nothing.
        if (play->quorSelectedUIDs().empty()) actor->removeQuorActionForEvent(play, event);
        return;
    }
    auto* movie = plat::objectCast<KXMovieObject>(object);
    // An ordinary movie, or an object that is no movie, goes through addPlayableObject, which
    // turns away unsuitable objects and those already played.
    if (!addsAsLoopingEntry(movie, plat::objectCast<KXCard>(card))) {
        play->addPlayableObject(object);
        return;
    }
    if (auto* starting = plat::query<KXStartingPlayableObjectAttributes>(movie))
        starting->setQuorStartingOnClick(false);
    plat::Ref<KXMoviePlaybackItem> item = KXMoviePlaybackItem::initWithMovieObjectPlayMovieAction(movie, play);
    if (!item) return;
    // A run takes up enabled entries and no others, so the new entry has to be enabled to start on
    // the event.
    item->setEnabled(true);
    item->setPlayCount(0);
    play->addMovie(item.get());
}

// The initialiser runs when the program loads its static objects, and its side effect is the
// point: it hands the two functions above to the model, which can then ask about autoplay without
// knowing this class. The variable itself is not read.
[[maybe_unused]] const bool autoplayInstalled = [] {
    KXSetAutoplayActions({ &isPlayedByCard, &setPlayedByCard });
    return true;
}();

} // namespace

// The two list protocols derive from KXAttribute, so that postListChange can name the changed list
// in a notification.
QUOR_DEFINE_PROTOCOL(KXPlayMovieMoviesAttribute, "KXPlayMovieMoviesAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXPlayMovieLiveVideosAttribute, "KXPlayMovieLiveVideosAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXPlayMovieActionAttributes, "KXPlayMovieActionAttributes")

// The stored keys.
struct KXPlayMovieActionStoring {
    using A = KXPlayMovieAction;

    // Declares what the class answers, its observer method and its stored keys. The setters of
    // both lists go through the variants without undo, so reading a stored action records no undo
    // step and announces no list change.
    static void configure(plat::Class& c)
    {
        c.adopt(KXMergeableAction::protocol());
        c.adopt(KXPlaybackItemSupport::protocol());
        c.adopt(KXPlayMovieActionAttributes::protocol());
        c.adopt(KXActionValidation::protocol());
        c.adopt(KXNodeSupport::protocol());
        c.method(kEnabledObserverSelector, &A::playbackItemEnabledDidChange);
        c.key<A>(
            kMoviesKey,
            [](const A& a) {
                // Reads the member and not movies(), since a getter on a const action must not set
                // off the verification that may drop entries.
                plat::Array movies;
                for (const auto& movie : a.movies_) movies.emplace_back(movie);
                return plat::Value(std::move(movies));
            },
            [](A& a, const plat::Value& value) {
                // Values that are not movie entries are passed over, and a value that is no array
                // leaves an empty list.
                std::vector<plat::Ref<KXMoviePlaybackItem>> movies;
                if (value.isArray())
                    for (const plat::Value& item : value.asArray())
                        if (auto* movie = item.asObject<KXMoviePlaybackItem>()) movies.emplace_back(movie);
                a.setMoviesWithoutUndo(std::move(movies));
            });
        c.key<A>(
            kLiveVideosKey,
            [](const A& a) {
                plat::Array live;
                for (const auto& item : a.liveVideos_) live.emplace_back(item);
                return plat::Value(std::move(live));
            },
            [](A& a, const plat::Value& value) {
                // As for the movies, but an entry is accepted for answering the live-video
                // attributes, whatever its class.
                std::vector<plat::Ref<plat::Object>> live;
                if (value.isArray())
                    for (const plat::Value& item : value.asArray())
                        if (KXLiveVideoPlaybackOf(item.asObject())) live.emplace_back(item.asObject());
                a.setLiveVideosWithoutUndo(std::move(live));
            });
        // Writing gives the current version, whatever was read. The version read is held in
        // storeVersion_ until the action is connected to a document, which raises it; a value that
        // is no number changes nothing.
        c.key<A>(
            EXCodingVersionKey, [](const A&) { return double(A::currentStoreVersion); },
            [](A& a, const plat::Value& value) {
                if (value.isNumber()) a.storeVersion_ = value.asFloat();
            });
        // Older actions: no effect.
        c.key<A>(
            "showLiveVideo", [](const A&) { return false; }, [](A&, bool) {});
        c.addMethod(plat::Sel(EXInitWithExtraDictionarySelector), plat::MethodSignature { "", 2, false },
            [](plat::Object& self, std::span<const plat::Value> args) -> plat::Value {
                const plat::Value& stored = args.empty() ? plat::Value::null() : args[0];
                auto* context = args.size() > 1 ? plat::objectCast<EXCodingContext>(args[1].asObject()) : nullptr;
                auto* action = plat::objectCast<A>(&self);
                if (!action || !stored.isDictionary())
                    return plat::Value(initWithExtraDictionaryCodingContext(&self, stored, context));
                // Set before the decoding, which overwrites it when the dictionary holds a
                // version. A dictionary without one therefore leaves 0 and not whatever a new
                // action starts with.
                action->storeVersion_ = 0;
                plat::Ref<plat::Object> loaded = initWithExtraDictionaryCodingContext(&self, stored, context);
                return plat::Value(loaded);
            });
    }
};

QUOR_DEFINE_CLASS(KXPlayMovieAction, "KXPlayMovieAction", &KXPlayMovieActionStoring::configure)
KXPlayMovieAction::~KXPlayMovieAction()
{
    // Emptying the lists takes this action out of the notification center and clears the entries'
    // pointers back to it; entries can outlive the action through other references. The variants
    // without undo are needed: setMovies would take a new reference to an object already being
    // destroyed and could leave it in the undo manager.
    setMoviesWithoutUndo({});
    setLiveVideosWithoutUndo({});
    playing_.clear();
    playingLive_.clear();
}

KXAttributeNotificationCenter* KXPlayMovieAction::itemAttributeNotificationCenter()
{
    return KXAttributeNotificationCenter::defaultCenter();
}

// MARK: Entries

std::vector<plat::Ref<KXMoviePlaybackItem>> KXPlayMovieAction::movies()
{
    // Reading can change the list and notify observers, because the check is put off until someone
    // asks. Methods that must not have this effect read movies_ itself.
    if (needVerifyMovies_) verifyMoviePlaybackItems();
    return movies_;
}

// Names the validation status together with the list, because isValid depends on the entries. The
// setters call it once before and once after the change, so observers get a matching pair.
void KXPlayMovieAction::postListChange(uint32_t change, const plat::Protocol& list)
{
    auto set = plat::make<NSEProtocolSet>(NSEProtocolList { &KXActionValidationStatusAttribute::protocol(), &list });
    KXAttributeNotificationCenter::defaultCenter()->notifyChangeOfAttributeSetOfObjectWithUserInfo(
        change, set.get(), this);
}

// The undoable way to change the movie entries; adding, removing and verifying all end here.
void KXPlayMovieAction::setMovies(std::vector<plat::Ref<KXMoviePlaybackItem>> movies)
{
    // An equal list ends the call before anything is recorded, so there is no empty undo step and
    // no notification.
    if (movies == movies_) return;
    // Keeps the action alive to the end of the call, even if an observer lets go of the last other
    // reference.
    plat::Ref<KXPlayMovieAction> keep(this);
    if (plat::UndoManager* manager = undoManager()) {
        // The old list is captured before it is replaced. Undoing calls setMovies again, which
        // registers the opposite change, and so redo works too. The captured reference keeps the
        // action alive as long as the undo step exists.
        manager->registerUndo(this, [self = keep, old = movies_] { self->setMovies(old); });
        manager->setActionName(KXLocalizedUndoActionName("Set Movies"));
    }
    postListChange(KXAttributeWillChange, KXPlayMovieMoviesAttribute::protocol());
    setMoviesWithoutUndo(std::move(movies));
    postListChange(KXAttributeDidChange, KXPlayMovieMoviesAttribute::protocol());
}

// Swaps the list and its wiring: old entries are detached first, then the new ones attached. An
// entry in both lists is detached and attached again, so it ends up watched as often as it is
// listed.
void KXPlayMovieAction::setMoviesWithoutUndo(std::vector<plat::Ref<KXMoviePlaybackItem>> movies)
{
    if (movies == movies_) return;
    KXAttributeNotificationCenter* center = KXAttributeNotificationCenter::defaultCenter();
    const plat::Sel observer(kEnabledObserverSelector);
    // The old entries are held here while they are detached, so none of them can go away between
    // losing its observer and losing its pointer back.
    std::vector<plat::Ref<KXMoviePlaybackItem>> old = std::move(movies_);
    for (const auto& item : old) {
        center->removeObserverSelectorOfChangesOfAttributeOfObject(this, observer,
            KXAttributeWillChange | KXAttributeDidChange, &KXPlaybackEnabledAttribute::protocol(), item.get());
        // Cleared only while it still points here: another action may have taken the entry over in
        // the meantime, and its pointer must stay.
        if (item->playbackItemSupport() == this) item->setPlaybackItemSupport(nullptr);
    }
    // Null entries are dropped here, which lets the loops over movies_ use each entry without a
    // check.
    std::erase_if(movies, [](const auto& item) { return !item; });
    movies_ = std::move(movies);
    // The new entries have not been checked against the document yet; the next movies() does it
    // once there is one.
    needVerifyMovies_ = true;
    for (const auto& item : movies_) {
        item->setPlaybackItemSupport(this);
        center->addObserverSelectorOfChangesOfAttributeOfObjectWithPriority(this, observer,
            KXAttributeWillChange | KXAttributeDidChange, &KXPlaybackEnabledAttribute::protocol(), item.get(), -0.25f);
    }
}

// isValid asks for at least one enabled entry, so switching an entry on or off can change the
// action's validity. The change is passed on as one of the validation status.
void KXPlayMovieAction::playbackItemEnabledDidChange(KXAttributeNotification*)
{
    plat::Ref<KXPlayMovieAction> keep(this);
    auto set = plat::make<NSEProtocolSet>(&KXActionValidationStatusAttribute::protocol());
    KXAttributeNotificationCenter::defaultCenter()->notifyChangeOfAttributeSetOfObjectWithUserInfo(
        KXAttributeDidChange, set.get(), this);
}

// Works on a copy, since setMovies compares the new list with the held one and records the held
// one for undo. Entries for the same object are not looked for here; addPlayableObject does that
// before it calls.
void KXPlayMovieAction::addMovie(KXMoviePlaybackItem* item)
{
    if (!item) return;
    std::vector<plat::Ref<KXMoviePlaybackItem>> movies = movies_;
    movies.emplace_back(item);
    setMovies(std::move(movies));
}

void KXPlayMovieAction::removeMovie(KXMoviePlaybackItem* item)
{
    if (!item) return;
    std::vector<plat::Ref<KXMoviePlaybackItem>> movies = movies_;
    // Compares by the entries' own equality and not by identity, so equal entries leave together
    // and an equal copy can serve as the argument.
    std::erase_if(movies, [&](const auto& held) { return held->isEqualToItem(item); });
    setMovies(std::move(movies));
}

std::vector<plat::Ref<KXMoviePlaybackItem>> KXPlayMovieAction::enabledMovies()
{
    std::vector<plat::Ref<KXMoviePlaybackItem>> enabled;
    // Goes through movies(), so that entries whose movie is gone are dropped before the enabled
    // ones are picked out.
    for (const auto& item : movies())
        if (item->isEnabled()) enabled.push_back(item);
    return enabled;
}

void KXPlayMovieAction::setLiveVideos(std::vector<plat::Ref<plat::Object>> liveVideos)
{
    // Filtered before the comparison: a list that differs from the held one only by unsuitable
    // objects is no change, and leaves neither an undo step nor a notification.
    std::erase_if(liveVideos, [](const auto& item) { return !KXLiveVideoPlaybackOf(item.get()); });
    if (liveVideos == liveVideos_) return;
    plat::Ref<KXPlayMovieAction> keep(this);
    if (plat::UndoManager* manager = undoManager()) {
        manager->registerUndo(this, [self = keep, old = liveVideos_] { self->setLiveVideos(old); });
        manager->setActionName(KXLocalizedUndoActionName("Set Live Videos"));
    }
    postListChange(KXAttributeWillChange, KXPlayMovieLiveVideosAttribute::protocol());
    setLiveVideosWithoutUndo(std::move(liveVideos));
    postListChange(KXAttributeDidChange, KXPlayMovieLiveVideosAttribute::protocol());
}

void KXPlayMovieAction::setLiveVideosWithoutUndo(std::vector<plat::Ref<plat::Object>> liveVideos)
{
    if (liveVideos == liveVideos_) return;
    KXAttributeNotificationCenter* center = KXAttributeNotificationCenter::defaultCenter();
    const plat::Sel observer(kEnabledObserverSelector);
    std::vector<plat::Ref<plat::Object>> old = std::move(liveVideos_);
    for (const auto& item : old) {
        center->removeObserverSelectorOfChangesOfAttributeOfObject(this, observer,
            KXAttributeWillChange | KXAttributeDidChange, &KXPlaybackEnabledAttribute::protocol(), item.get());
        KXLiveVideoPlaybackAttributes* entry = KXLiveVideoPlaybackOf(item.get());
        // As with the movies, the pointer back is cleared only if it still names this action.
        if (entry && entry->playbackItemSupport() == this) entry->setPlaybackItemSupport(nullptr);
    }
    // Repeated here because this setter is also called directly. Every object in liveVideos_ thus
    // answers the live-video attributes, and the loops below and elsewhere rely on it when they
    // use the result of KXLiveVideoPlaybackOf unchecked.
    std::erase_if(liveVideos, [](const auto& item) { return !KXLiveVideoPlaybackOf(item.get()); });
    liveVideos_ = std::move(liveVideos);
    for (const auto& item : liveVideos_) {
        KXLiveVideoPlaybackOf(item.get())->setPlaybackItemSupport(this);
        center->addObserverSelectorOfChangesOfAttributeOfObjectWithPriority(this, observer,
            KXAttributeWillChange | KXAttributeDidChange, &KXPlaybackEnabledAttribute::protocol(), item.get(), -0.25f);
    }
}

void KXPlayMovieAction::addLiveVideo(plat::Object* item)
{
    if (!KXLiveVideoPlaybackOf(item)) return;
    std::vector<plat::Ref<plat::Object>> live = liveVideos_;
    live.emplace_back(item);
    setLiveVideos(std::move(live));
}

void KXPlayMovieAction::removeLiveVideo(plat::Object* item)
{
    if (!item) return;
    std::vector<plat::Ref<plat::Object>> live = liveVideos_;
    // Compares by identity, unlike removeMovie: an equal but different entry stays in the list.
    std::erase_if(live, [&](const auto& held) { return held.get() == item; });
    setLiveVideos(std::move(live));
}

std::vector<plat::Ref<plat::Object>> KXPlayMovieAction::enabledLiveObjects()
{
    std::vector<plat::Ref<plat::Object>> enabled;
    for (const auto& item : liveVideos_)
        if (KXLiveVideoPlaybackOf(item.get())->isEnabled()) enabled.push_back(item);
    return enabled;
}

// Drops the movie entries whose movie object cannot be found. Live-video entries are not checked.
void KXPlayMovieAction::verifyMoviePlaybackItems()
{
    // Without a document nothing is judged: the list stays whole and the flag stays up for a later
    // call.
    if (!needVerifyMovies_ || !document()) return;
    // Lowered before the work, because observers told by setMovies may call movies(), which would
    // otherwise start the verification again from inside.
    needVerifyMovies_ = false;
    std::vector<plat::Ref<KXMoviePlaybackItem>> kept;
    for (const auto& item : movies_)
        if (item->movieObjectForCard(nullptr)) kept.push_back(item);
    if (kept.size() == movies_.size()) return;
    // The drop is announced through setMovies like any other change, but leaves no step to undo.
    plat::UndoRegistrationDisabled off(undoManager());
    setMovies(std::move(kept));
    // Setting the list raised the flag again; the entries kept have just been checked, so it is
    // lowered once more.
    needVerifyMovies_ = false;
}

// MARK: Playable objects

std::vector<plat::Ref<KXUID>> KXPlayMovieAction::quorSelectedUIDs()
{
    // Disabled entries are included, while an entry whose object gives no identifier is left out,
    // so the result can be shorter than the two lists together.
    std::vector<plat::Ref<KXUID>> uids;
    for (const auto& item : movies())
        if (KXUID* uid = UIDOf(item->movieObjectForCard(nullptr))) uids.emplace_back(uid);
    for (const auto& item : liveVideos_)
        if (KXUID* uid = KXLiveVideoPlaybackOf(item.get())->liveObjectUID()) uids.emplace_back(uid);
    return uids;
}

void KXPlayMovieAction::addPlayableObject(plat::Object* object)
{
    auto* movie = plat::objectCast<KXMovieObject>(object);
    // A movie object is treated as a movie even if it answers the live-object attributes as well.
    const bool live = !movie && plat::query<KXLiveObjectAttributes>(object);
    if (!movie && !live) return;
    KXUID* uid = UIDOf(object);
    // An object is entered once, counting disabled entries too. Adding it again changes nothing
    // and does not enable its old entry.
    for (const auto& selected : quorSelectedUIDs())
        if (KXSameUID(selected.get(), uid)) return;
    if (live) {
        plat::Ref<plat::Object> item = KXMakeLiveVideoPlaybackItem(object, this);
        KXLiveVideoPlaybackAttributes* entry = KXLiveVideoPlaybackOf(item.get());
        if (!entry) return;
        entry->setEnabled(true);
        addLiveVideo(item.get());
        return;
    }
    plat::Ref<KXMoviePlaybackItem> item = KXMoviePlaybackItem::initWithMovieObjectPlayMovieAction(movie, this);
    if (!item) return;
    // Enabled before it is added, when this action does not watch it yet; the list change then
    // announces the validity in one go.
    item->setEnabled(true);
    addMovie(item.get());
}

void KXPlayMovieAction::removePlayableObject(plat::Object* object)
{
    KXUID* uid = UIDOf(object);
    if (!uid) return;
    if (plat::objectCast<KXMovieObject>(object)) {
        // movies() returns its own vector, so removing from the action's list does not disturb
        // this loop. The first entry of the object is the one removed.
        for (const auto& item : movies())
            if (KXSameUID(UIDOf(item->movieObjectForCard(nullptr)), uid)) {
                removeMovie(item.get());
                return;
            }
        return;
    }
    if (!plat::query<KXLiveObjectAttributes>(object)) return;
    // Loops over a copy, because removeLiveVideo replaces the list being walked.
    for (const auto& item : std::vector<plat::Ref<plat::Object>>(liveVideos_))
        if (KXSameUID(KXLiveVideoPlaybackOf(item.get())->liveObjectUID(), uid)) {
            removeLiveVideo(item.get());
            return;
        }
}

// Reads both lists as they are, without verifying, since the method is const. An entry whose movie
// is missing still counts until the list has been verified.
bool KXPlayMovieAction::isValid() const
{
    return std::any_of(movies_.begin(), movies_.end(), [](const auto& item) { return item->isEnabled(); })
        || std::any_of(liveVideos_.begin(), liveVideos_.end(),
            [](const auto& item) { return KXLiveVideoPlaybackOf(item.get())->isEnabled(); });
}

std::vector<plat::Ref<KXUID>> KXPlayMovieAction::ownedMediaUIDs()
{
    std::vector<plat::Ref<KXUID>> uids;
    // An identifier appears as often as entries use it; mediaUIDs gives each of them once.
    for (const auto& item : movies())
        if (KXUID* uid = item->movieMediaUID()) uids.emplace_back(uid);
    return uids;
}

std::vector<plat::Ref<KXUID>> KXPlayMovieAction::mediaUIDs()
{
    std::vector<plat::Ref<KXUID>> uids;
    // Keeps the first of equal identifiers and the order: A, B, A becomes A, B.
    for (const auto& uid : ownedMediaUIDs())
        if (std::none_of(uids.begin(), uids.end(), [&](const auto& held) { return KXSameUID(held.get(), uid.get()); }))
            uids.push_back(uid);
    return uids;
}

// MARK: Document

void KXPlayMovieAction::didConnectToDocument()
{
    KXToDoAction::didConnectToDocument();
    // From here on the action counts as being of the current version; a higher stored version is
    // left as it is.
    if (storeVersion_ < currentStoreVersion) storeVersion_ = currentStoreVersion;
    needVerifyMovies_ = false;
    // Loops over a copy, so that an entry may change the action's list while it is being
    // connected.
    for (const auto& item : std::vector<plat::Ref<KXMoviePlaybackItem>>(movies_)) item->didConnectToDocument();
    (void)movies();
    for (const auto& item : std::vector<plat::Ref<plat::Object>>(liveVideos_))
        KXLiveVideoPlaybackOf(item.get())->didConnectToDocument();
}

void KXPlayMovieAction::willDisconnectFromDocument()
{
    KXToDoAction::willDisconnectFromDocument();
    for (const auto& item : std::vector<plat::Ref<KXMoviePlaybackItem>>(movies_)) item->willDisconnectFromDocument();
    (void)movies();
    for (const auto& item : std::vector<plat::Ref<plat::Object>>(liveVideos_))
        KXLiveVideoPlaybackOf(item.get())->willDisconnectFromDocument();
}

// MARK: Running

void KXPlayMovieAction::startInContext(KXActionExecutionContext* context)
{
    // Begins a run. Order matters: earlier entries are stopped, the playing lists are filled,
    // other movies and sounds are silenced, and only then does anything start.
    plat::Ref<KXPlayMovieAction> keep(this);
    const auto enabled = enabledMovies();
    // Entries of an earlier run still playing end that run first (its finish is posted), so
    // that each start has its one finish and each entry plays once.
    for (const auto& item : std::vector<plat::Ref<KXMoviePlaybackItem>>(playing_))
        if (std::find(enabled.begin(), enabled.end(), item) != enabled.end()) item->stopPlaying();
    // Raised after the earlier entries were stopped. Their ends use the flag of the earlier run to
    // post its finish, and that would lower this one if it were already up.
    running_ = true;
    // All entries are listed before the first one starts. With movies A and B, A may end during
    // its own start: B is still listed, so the finish waits for B.
    for (const auto& item : enabled)
        if (std::find(playing_.begin(), playing_.end(), item) == playing_.end()) playing_.push_back(item);
    // A live video started again by a new run keeps playing (its starter is the same entry).
    for (const auto& item : enabledLiveObjects())
        if (std::find(playingLive_.begin(), playingLive_.end(), item) == playingLive_.end())
            playingLive_.push_back(item);
    std::vector<plat::Ref<KXMovieObject>> allowedMovies, allowedSounds;
    {
        // The permissions changed below are lent for the length of the start and put back, so they
        // must not turn up as undo steps.
        plat::UndoRegistrationDisabled off(undoManager());
        for (const auto& item : std::vector<plat::Ref<KXMoviePlaybackItem>>(playing_)) {
            KXMovieObject* object = item->movieObjectForCard(nullptr);
            auto* starting = plat::query<KXStartingPlayableObjectAttributes>(object);
            if (!starting) continue;
            // A movie that does not let others play would silence the entry started just before
            // it. It is made to allow them while the action starts its movies, and noted so that
            // the permission can be taken back. A movie with two entries is noted once, as the
            // second finds the permission already given.
            if (!starting->isQuorAllowPlayingOtherMovies()) {
                starting->setQuorAllowPlayingOtherMovies(true);
                allowedMovies.emplace_back(object);
            }
            if (!starting->isQuorAllowPlayingOtherSounds()) {
                starting->setQuorAllowPlayingOtherSounds(true);
                allowedSounds.emplace_back(object);
            }
        }
        // The action stops the others once, before its own movies start, so that all of them
        // play together.
        KXActionMediaPlayer* player = KXActionMediaPlayer::sharedActionMediaPlayer();
        // The movies' own wish for silence is met here, once for all of them, before the first
        // starts. When every movie already allows others, nothing is stopped.
        if (!allowedMovies.empty()) player->stopAllMovies();
        if (!allowedSounds.empty()) player->stopAllSounds();
        // A live-video entry whose object cannot be found starts nothing and stays in the list
        // until the stop.
        for (const auto& item : std::vector<plat::Ref<plat::Object>>(playingLive_))
            KXLiveVideoPlaybackOf(item.get())->playInActionExecutionContext(context);
        // Loops over a copy, because an entry that ends at once is taken out of playing_ during
        // the loop.
        for (const auto& item : std::vector<plat::Ref<KXMoviePlaybackItem>>(playing_)) {
            // An entry whose movie cannot be found plays nothing: it is done now, rather than
            // keeping a synchronous run waiting for good.
            if (!item->movieObjectForCard(nullptr)) {
                moviePlaybackDidFinish(item.get());
                continue;
            }
            item->playInActionExecutionContext(context);
        }
        // Gives back the refusal to just those objects that had it before the start; the others
        // were not touched.
        for (const auto& object : allowedMovies)
            if (auto* starting = plat::query<KXStartingPlayableObjectAttributes>(object.get()))
                starting->setQuorAllowPlayingOtherMovies(false);
        for (const auto& object : allowedSounds)
            if (auto* starting = plat::query<KXStartingPlayableObjectAttributes>(object.get()))
                starting->setQuorAllowPlayingOtherSounds(false);
    }
    // Covers a run with nothing to play: no entry will end, so moviePlaybackDidFinish would not be
    // reached and whoever waits for the action would wait on. If the last movie ended during the
    // start, the finish is already posted and running_ is down, so it is not posted twice.
    if (running_ && playing_.empty() && playingLive_.empty()
        && ((context && context->isInLimitedMode()) || enabledMovies().empty())) {
        running_ = false;
        notifyDidFinish();
    }
}

void KXPlayMovieAction::moviePlaybackDidFinish(plat::Object* finished)
{
    // Found by identity among the entries of the run. An end reported twice, or for an entry not
    // playing here, finds nothing and is ignored.
    auto at = std::find_if(playing_.begin(), playing_.end(), [&](const auto& item) { return item.get() == finished; });
    if (at == playing_.end()) return;
    plat::Ref<KXPlayMovieAction> keep(this);
    playing_.erase(at);
    // A live video still listed keeps the run open after the last movie has ended; such a run is
    // finished by stop.
    if (playing_.empty() && playingLive_.empty() && running_) {
        // Lowered before the notification, because its receiver may start the action again, and
        // the flag of that new run must not be cleared afterwards.
        running_ = false;
        notifyDidFinish();
    }
}

void KXPlayMovieAction::stop(plat::Object* sender)
{
    plat::Ref<KXPlayMovieAction> keep(this);
    // The live video stops first; its entries report no finish.
    const std::vector<plat::Ref<plat::Object>> live = std::move(playingLive_);
    // A moved-from vector is not certain to be empty, so it is cleared. This has to come before
    // the movies stop: the end of the last movie then finds both lists empty and can post the
    // finish.
    playingLive_.clear();
    for (const auto& item : live) KXLiveVideoPlaybackOf(item.get())->stopPlaying();
    // Loops over a copy, since each end that is reported takes its entry out of playing_.
    for (const auto& item : std::vector<plat::Ref<KXMoviePlaybackItem>>(playing_)) item->stopPlaying();
    // Removes the entries that reported no end when they were stopped.
    playing_.clear();
    // The last movie's end may have posted the finish already: a run finishes once.
    if (!running_) return;
    // Reached when no movie's end has finished the run, for example when it held live videos
    // alone; the base class then does the stopping.
    running_ = false;
    KXToDoAction::stop(sender);
}

// Prepares the first frames before the action runs. Entries that are disabled or do not ask for a
// first frame are left alone.
void KXPlayMovieAction::performPrimarySetupOnCardActionExecutionContext(KXCard*, KXActionExecutionContext* context)
{
    for (const auto& item : enabledMovies())
        if (item->showFirstFrame()) item->showFirstFrameIfNeededInContext(context);
}

// MARK: Flattening

void KXPlayMovieAction::mergeInActionReplacingObjectUIDsSortedByPriorityWithImageObjectUID(
    KXAction* other, const std::vector<std::string>* replaced, const std::vector<std::string>&, KXUID*)
{
    auto* from = plat::objectCast<KXPlayMovieAction>(other);
    // Merging an action into itself would only widen ranges to themselves, so it is refused, as is
    // an action of another kind.
    if (!from || from == this) return;
    plat::Ref<KXPlayMovieAction> keep(this);
    // Own entries by the text of their object's identifier, to find the partner of each incoming
    // entry. An own entry without an identifier is not listed and so is not merged with.
    std::map<std::string, plat::Ref<KXMoviePlaybackItem>> own;
    for (const auto& item : movies())
        if (KXUID* uid = item->movieObjectUID()) own[uid->stringValue()] = item;
    for (const auto& item : from->movies()) {
        KXUID* uid = item->movieObjectUID();
        if (replaced && containsUID(*replaced, uid)) continue;
        auto at = uid ? own.find(uid->stringValue()) : own.end();
        if (at != own.end()) {
            // Both entries play the same movie, so the own one gets the smallest range that covers
            // both. From 2 for 3 seconds and from 4 for 6 seconds, the start is 2, the end the
            // larger of 5 and 10, and the length 8. A gap between the two is played too. The own
            // entry's other settings stay.
            const KXTimeRange a = at->second->playRange(), b = item->playRange();
            const double start = std::min(a.location, b.location);
            const double end = std::max(KXMaxTimeRange(a), KXMaxTimeRange(b));
            at->second->setPlayRange(KXMakeTimeRange(start, end - start));
        } else if (plat::Ref<KXMoviePlaybackItem> copy = item->copy()) {
            // A copy is added, because an entry points back to a single action and adding the
            // original would take it away from the other one.
            addMovie(copy.get());
        }
    }
    // Live-video entries come in unless their object is replaced or already played here.
    std::vector<std::string> ownLive;
    for (const auto& item : liveVideos_)
        if (KXUID* uid = KXLiveVideoPlaybackOf(item.get())->liveObjectUID()) ownLive.push_back(uid->stringValue());
    for (const auto& item : std::vector<plat::Ref<plat::Object>>(from->liveVideos_)) {
        KXUID* uid = KXLiveVideoPlaybackOf(item.get())->liveObjectUID();
        if ((replaced && containsUID(*replaced, uid)) || containsUID(ownLive, uid)) continue;
        plat::Ref<plat::Object> copy = item->copyObject();
        if (KXLiveVideoPlaybackOf(copy.get())) addLiveVideo(copy.get());
    }
}

plat::Ref<KXAction> KXPlayMovieAction::copyReplacingObjectUIDsSortedByPriorityWithImageObjectUID(
    const std::vector<std::string>& replaced, const std::vector<std::string>&, KXUID*) const
{
    plat::Ref<KXPlayMovieAction> copied = plat::objectCast<KXPlayMovieAction>(copyObject());
    if (!copied) return nullptr;
    // Walks the vector returned by movies(), so entries can be removed from the copy meanwhile.
    // This action itself stays as it is.
    for (const auto& item : copied->movies())
        if (containsUID(replaced, item->movieObjectUID())) copied->removeMovie(item.get());
    for (const auto& item : std::vector<plat::Ref<plat::Object>>(copied->liveVideos_))
        if (containsUID(replaced, KXLiveVideoPlaybackOf(item.get())->liveObjectUID()))
            copied->removeLiveVideo(item.get());
    // Null says that nothing is left to play, so that the caller does not get an empty action.
    if (copied->movies_.empty() && copied->liveVideos_.empty()) return nullptr;
    return copied;
}

// MARK: Exchange XML

KXXMLElement KXPlayMovieAction::XMLElementRepresentationInContext(plat::Object* context) const
{
    // Writing is const, but movies() may have to verify the list first, which changes the action.
    auto* self = const_cast<KXPlayMovieAction*>(this);
    KXXMLElement element = KXToDoAction::XMLElementRepresentationInContext(context);
    plat::AutoreleasePool pool;
    const auto movies = self->movies();
    const std::vector<plat::Ref<plat::Object>> live = liveVideos_;
    for (const auto& item : movies)
        if (item->canBeStoredAsXMLElement())
            element.children.push_back(item->XMLElementRepresentationInContext(context));
    for (const auto& item : live)
        if (KXLiveVideoPlaybackAttributes* entry = KXLiveVideoPlaybackOf(item.get()); entry->canBeStoredAsXMLElement())
            element.children.push_back(entry->XMLElementRepresentationInContext(context));
    // After the settings come the movie objects without a parent. No node of the document holds
    // them, so this element is where they are written; an object with a parent is skipped.
    for (const auto& item : movies) {
        KXMovieObject* object = item->movieObjectForCard(nullptr);
        if (!object || object->quorParent()) continue;
        if (std::optional<KXXMLElement> written = movieObjectElement(object, context))
            element.children.push_back(std::move(*written));
    }
    for (const auto& item : live)
        if (std::optional<KXXMLElement> written
            = KXLiveVideoPlaybackOf(item.get())->parentlessLiveObjectXMLElementInContext(context))
            element.children.push_back(std::move(*written));
    return element;
}

void KXPlayMovieAction::importFromXMLElementRepresentationInContext(const KXXMLElement& element, plat::Object* context)
{
    KXToDoAction::importFromXMLElementRepresentationInContext(element, context);
    // An element may name one movie in an attribute of its own. It becomes an enabled entry with
    // default settings, ahead of the entries read from the children.
    if (const std::string* text = element.attribute("mediaObjectId")) {
        plat::Ref<KXUID> uid = KXUID::UIDWithString(*text);
        auto item = plat::make<KXMoviePlaybackItem>();
        // A broken identifier names no object: the entry is kept (and dropped when its action is
        // verified in a document) so that nothing of the element is lost silently.
        item->setMovieObjectUID(uid.get());
        item->setEnabled(true);
        addMovie(item.get());
    }
    // The entries as this action writes them: one "movieSettings" each, with its settings, but
    // once for an object. An entry whose identifier names no object is kept as the one above is.
    // Live-video entries come back with their objects, which their card plays when it places them.
    for (const KXXMLElement& child : element.children) {
        if (child.name != "movieSettings") continue;
        const std::string* text = child.attribute("objectUID");
        plat::Ref<KXUID> uid = text ? KXUID::UIDWithString(*text) : nullptr;
        bool played = false;
        // Compared with the list as it grows, so a second child for the same object is skipped, as
        // is a child for the movie named by the attribute above. Without an identifier nothing is
        // compared and the entry is kept.
        if (uid)
            for (const auto& held : movies_) played = played || KXSameUID(held->movieObjectUID(), uid.get());
        if (played) continue;
        auto item = plat::make<KXMoviePlaybackItem>();
        item->setMovieObjectUID(uid.get());
        item->setShowFirstFrame(KXExchangeBoolValue(child.attribute("showFirstFrame")));
        item->setPlayOverObjects(KXExchangeBoolValue(child.attribute("playOverObjects")));
        item->setLoopMovie(KXExchangeBoolValue(child.attribute("loopMovie")));
        item->setEraseWhenDone(KXExchangeBoolValue(child.attribute("eraseWhenDone")));
        // Taken only when there are exactly two numbers, start and length; otherwise the entry
        // keeps its default range. Each number is held within bounds by itself: -3 and 90000
        // become 0 and 86400.
        const std::vector<double> range = KXExchangeNumberList(child.attribute("playRange"));
        if (range.size() == 2)
            item->setPlayRange(KXMakeTimeRange(
                std::clamp(range[0], 0.0, kMaxExchangeSeconds), std::clamp(range[1], 0.0, kMaxExchangeSeconds)));
        // A missing or unreadable volume leaves the entry's default, and one out of range is
        // brought to the nearer end: 1.7 becomes 1.
        if (const std::string* volume = child.attribute("volume"))
            if (std::optional<double> value = KXExchangeFiniteNumber(*volume))
                item->setVolume(float(std::clamp(*value, 0.0, 1.0)));
        item->setEnabled(true);
        addMovie(item.get());
    }
}

plat::Value KXPlayMovieAction::HTML5DictionaryRepresentationInContext(plat::Object* context)
{
    // Forces a fresh check, so that a movie that has disappeared since the last one is not
    // exported.
    needVerifyMovies_ = true;
    const auto enabled = enabledMovies();
    if (enabled.empty()) return {};
    plat::Value representation = KXToDoAction::HTML5DictionaryRepresentationInContext(context);
    if (!representation.isDictionary()) return {};
    plat::Array movies;
    for (const auto& item : enabled) {
        KXMovieObject* object = item->movieObjectForCard(nullptr);
        // Panoramas and QuickTime VR scenes are left out here and reported by
        // unsupportedHTML5FeatureKeys instead.
        if (!object || object->isQuorPanoramaObject() || object->isQuorQTVR()) continue;
        KXUID* uid = UIDOf(object);
        // Numbers go out as text: a range from 1.5 for 10 seconds gives "1.50" and "10.00".
        const KXTimeRange range = item->playRange();
        plat::Dictionary movie;
        movie.set("object", uid ? uid->stringValue() : std::string());
        movie.set("isPlayOnTop", item->playOverObjects() ? "1" : "0");
        movie.set("isEraseWhenDone", item->eraseWhenDone() ? "1" : "0");
        movie.set("playCount", std::to_string(item->playCount()));
        movie.set("startTime", formatted("%.2f", range.location));
        movie.set("length", formatted("%.2f", range.length));
        movie.set("volume", formatted("%.2f", item->volume()));
        movie.set("useMovieController", object->quorHasController() ? "1" : "0");
        movie.set("isShowFirstFrame", item->showFirstFrame() ? "1" : "0");
        // A constant, because the loop runs over enabled entries alone.
        movie.set("isEnabled", "1");
        movie.set("fadeOutTime", formatted("%.2f", item->soundFadeOutTime()));
        movies.push_back(plat::Value(std::move(movie)));
    }
    // With every enabled movie left out or missing there is nothing to play, and the answer is the
    // same empty value as for an action without enabled entries.
    if (movies.empty()) return {};
    representation.mutableDictionary().set("movies", plat::Value(std::move(movies)));
    return representation;
}

// Collects the keys of what the action uses and the export cannot show, each key once. Live videos
// are reported even when their entries are disabled; movies are looked at only when enabled.
std::vector<std::string> KXPlayMovieAction::unsupportedHTML5FeatureKeys(const std::string& documentType, bool firstOnly)
{
    std::vector<std::string> keys;
    auto add = [&](const char* key) {
        if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(key);
        // The result ends the search: each test below returns at once when a key was added and
        // only the first is wanted. Otherwise it is false and the tests go on.
        return firstOnly;
    };
    const bool book = documentType == "KXiBooksAuthorDocumentType";
    if (!liveVideos_.empty() && add("KXHTML5UnsupportedFeaturePlayMovieLive")) return keys;
    for (const auto& item : enabledMovies()) {
        KXMovieObject* object = item->movieObjectForCard(nullptr);
        // Fade-out and volume are reported for the book document type alone, while panoramas and
        // QuickTime VR scenes are reported for every type. The fade-out belongs to the entry, so
        // it is tested even when the movie cannot be found.
        if (book && item->soundFadeOutTime() != 0 && add("KXHTML5UnsupportedFeaturePlayMovieFadeOut")) return keys;
        if (object && object->isQuorPanoramaObject() && add("KXHTML5UnsupportedFeaturePlayMoviePanorama")) return keys;
        if (object && object->isQuorQTVR() && add("KXHTML5UnsupportedFeaturePlayMovieQTVR")) return keys;
        if (book && object && item->volume() != 1 && add("KXHTML5UnsupportedFeaturePlayMovieVolume")) return keys;
    }
    return keys;
}

plat::Value KXPlayMovieAction::HTML5UnsupportedFeaturesForDocumentType(const std::string& documentType)
{
    plat::Array texts;
    // Asks for the full list, so the user can be shown one localized text for each feature.
    for (const std::string& key : unsupportedHTML5FeatureKeys(documentType, false))
        texts.emplace_back(
            KXExecutableResourceProvider::sharedInstance()->localizedStringForKeyValueTable(key, "", "Export"));
    return plat::Value(std::move(texts));
}

bool KXPlayMovieAction::hasUnsupportedHTML5FeaturesForDocumentType(const std::string& documentType)
{
    // Whether there is anything to report is known at the first key, so the search stops there.
    return !unsupportedHTML5FeatureKeys(documentType, true).empty();
}

// MARK: Storing

std::vector<std::string> KXPlayMovieAction::keysForExtraStoringWithCodingContext(const EXCodingContext* context) const
{
    std::vector<std::string> keys = KXToDoAction::keysForExtraStoringWithCodingContext(context);
    // Adds this class's keys to those of the base class, by the names configure registers. The key
    // "showLiveVideo" is not added, as it is accepted on reading and has no effect.
    extraAppendKeys(
        keys, { extraKeyForCollection(kMoviesKey), extraKeyForCollection(kLiveVideosKey), EXCodingVersionKey });
    return keys;
}
