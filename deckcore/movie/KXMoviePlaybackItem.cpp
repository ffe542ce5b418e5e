/*
 * Plays one movie for an action: it keeps the settings of that play, finds or copies the movie
 * object, lends it the settings and puts the former ones back at the end.
 * playInActionExecutionContext() prepares the object, playMovieInExecutionContext() starts it or
 * leaves it waiting while it is hidden, and quorPlayableObjectDidStop() closes the run. The
 * prepared object, its hidden-flag observer and the saved originals are shared by these steps, so
 * attributes are applied before they are restored and clean-up comes last. Loading tells older
 * stored forms apart by their keys.
 */
#include "deckcore/movie/KXMoviePlaybackItem.h"

#include "deckcore/actions/KXActionExecutionContext.h"
#include "deckcore/media/KXFuzzyReals.h"
#include "deckcore/media/KXMovie.h"
#include "deckcore/media/KXNewMedia.h"
#include "deckcore/media/KXNewMediaAccessor.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXCardObjectAttributes.h"
#include "deckcore/model/KXExtendedPlayableObjectAttributes.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/model/KXUserObjectInterfaces.h"
#include "deckcore/movie/KXMovieObject.h"
#include "deckcore/node/KXAttributeCallbackObserver.h"
#include "deckcore/node/KXAttributeNotificationCenter.h"
#include "deckcore/node/KXGeometryAttributes.h"
#include "deckcore/node/KXLocalizedUndoActionName.h"
#include "deckcore/node/KXObjectAttributes.h"
#include "deckcore/util/geometry/KXGeometryText.h"
#include "deckcore/util/objects/KXUID.h"
#include "platform/foundation/UndoManager.h"
#include "platform/runtime/AutoreleasePool.h"

#include <cmath>
#include <cstdio>
#include <span>

namespace {

// Items recognized as older than this take missing settings from their movie object in
// didConnectToDocument(). This value and higher ones are left as loaded.
constexpr float kCurrentVersion = 1207;
// Within this of the end of its range a movie counts as played to its end.
constexpr double kEndTolerance = 0.01;

bool moviePlaybackItemFuzzyEqual(float a, float b) { return !KXFuzzyGreater(a, b) && !KXFuzzyLess(a, b); }

// Stored numbers may be anything: a time or volume that is not a finite number, or below 0, is
// taken as 0, so that nothing downstream divides by it or waits for it.
double saneTime(double value) { return std::isfinite(value) && value > 0 ? value : 0; }
// The cap is applied before the narrowing, because a finite double such as 1e300 lies outside what
// a float can hold. So 2e6 becomes 1e6, and -1 or a NaN becomes 0.
float saneVolume(double value) { return std::isfinite(value) && value > 0 ? float(std::min(value, 1e6)) : 0; }
KXTimeRange saneRange(KXTimeRange range) { return KXMakeTimeRange(saneTime(range.location), saneTime(range.length)); }

// MARK: What the entry asks of its movie object (by the interfaces movie objects answer)

KXExtendedPlayableObjectAttributes* playable(KXMovieObject* object)
{
    return plat::query<KXExtendedPlayableObjectAttributes>(object);
}

float volumeOf(KXMovieObject* object) { return object ? object->quorVolume() : 0; }

void setVolumeOf(KXMovieObject* object, float volume)
{
    if (object) object->setQuorVolume(volume);
}

void setHasControllerOf(KXMovieObject* object, bool flag)
{
    if (object) object->setQuorHasController(flag);
}

KXUID* UIDOf(KXNode* object)
{
    auto* attributes = plat::query<KXObjectAttributes>(object);
    return attributes ? attributes->quorUID() : nullptr;
}

// An object that does not answer the card attributes, or a null one, counts as shown, so a play
// never waits for it.
bool isHiddenInPlayer(KXMovieObject* object)
{
    auto* card = plat::query<KXCardObjectAttributes>(object);
    return card && card->isHiddenInPlayer();
}

// Compares the identifiers of the underlying objects, not the pointers. A null on either side
// gives false, so two nulls are not the same object.
bool sameObject(plat::Object* a, plat::Object* b)
{
    return a && b && a->quorObject() && b->quorObject()
        && a->quorObject()->quorIdentifier() == b->quorObject()->quorIdentifier();
}

const char* flag(bool value) { return value ? "1" : "0"; }

} // namespace

QUOR_DEFINE_PROTOCOL(KXPlaybackItemSupport, "KXPlaybackItemSupport")
QUOR_DEFINE_PROTOCOL(KXPlaybackEnabledAttribute, "KXPlaybackEnabledAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXPlayMoviePlayRangeAttribute, "KXPlayMoviePlayRangeAttribute", &KXUndoableAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXMovieVolumeAttribute, "KXMovieVolumeAttribute", &KXUndoableAttribute::protocol())
QUOR_DEFINE_PROTOCOL(
    KXPlayMovieSoundFadeOutTimeAttribute, "KXPlayMovieSoundFadeOutTimeAttribute", &KXUndoableAttribute::protocol())
QUOR_DEFINE_PROTOCOL(
    KXPlayMovieEraseWhenDoneAttribute, "KXPlayMovieEraseWhenDoneAttribute", &KXUndoableAttribute::protocol())
QUOR_DEFINE_PROTOCOL(
    KXPlayMovieUseMovieControllerAttribute, "KXPlayMovieUseMovieControllerAttribute", &KXUndoableAttribute::protocol())
QUOR_DEFINE_PROTOCOL(
    KXPlayMovieActionPlayCountAttribute, "KXPlayMovieActionPlayCountAttribute", &KXUndoableAttribute::protocol())
QUOR_DEFINE_PROTOCOL(
    KXPlayMoviePlayOverObjectsAttribute, "KXPlayMoviePlayOverObjectsAttribute", &KXUndoableAttribute::protocol())
QUOR_DEFINE_PROTOCOL(
    KXPlayMovieShowFirstFrameAttribute, "KXPlayMovieShowFirstFrameAttribute", &KXUndoableAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXMoviePlaybackAttributes, "KXMoviePlaybackAttributes", &KXAttributes::protocol(),
    &KXPlaybackEnabledAttribute::protocol(), &KXPlayMoviePlayRangeAttribute::protocol(),
    &KXMovieVolumeAttribute::protocol(), &KXPlayMovieSoundFadeOutTimeAttribute::protocol(),
    &KXPlayMovieEraseWhenDoneAttribute::protocol(), &KXPlayMovieUseMovieControllerAttribute::protocol(),
    &KXPlayMovieActionPlayCountAttribute::protocol(), &KXPlayMoviePlayOverObjectsAttribute::protocol(),
    &KXPlayMovieShowFirstFrameAttribute::protocol())

// The stored keys, and the recognition of the older forms before they load.
struct KXMoviePlaybackItemStoring {
    using I = KXMoviePlaybackItem;

    // The setters given here write the fields without changeUndoably(), so loading a document
    // neither registers undo steps nor notifies observers.
    static void configure(plat::Class& c)
    {
        c.adopt(EXKeyValueCoding::protocol());
        c.adopt(KXMoviePlaybackAttributes::protocol());
        c.adopt(KXActionMediaPlayerMovieOwner::protocol());
        c.adopt(KXAttributeObserving::protocol());
        c.key<I>(
            "showFirstFrame", [](const I& i) { return i.showFirstFrame_; },
            [](I& i, bool flag) { i.showFirstFrame_ = flag; });
        c.key<I>(
            "movieObjectUIDForSaving", [](const I& i) { return plat::Value(i.movieObjectUID_.get()); },
            [](I& i, const plat::Value& value) { i.setMovieObjectUID(value.asObject<KXUID>()); });
        c.key<I>(
            "movieObject", [](const I& i) { return plat::Value(i.storedMovieObject()); },
            // Anything but a movie object (another class, a broken dictionary) is left out.
            [](I& i, const plat::Value& value) { i.setMovieObject(value.asObject<KXMovieObject>()); });
        c.key<I>(
            "playOverObjects", [](const I& i) { return i.playOverObjects_; },
            [](I& i, bool flag) { i.playOverObjects_ = flag; });
        c.key<I>(
            "eraseWhenDone", [](const I& i) { return i.eraseWhenDone_; },
            [](I& i, bool flag) { i.eraseWhenDone_ = flag; });
        c.key<I>(
            "enabled", [](const I& i) { return i.enabled_; }, [](I& i, bool flag) { i.enabled_ = flag; });
        // Only the form that older readers took: the entry keeps no such flag.
        c.key<I>(
            "isEnabled", [](const I& i) { return i.enabled_; }, [](I&, bool) {});
        c.key<I>(
            "playRangeForSaving",
            [](const I& i) {
                // Both numbers are rounded to single precision before they become text, the same
                // precision in which the movie object's data writes the range of an object in use.
                return KXStringFromSize({ double(float(i.playRange_.location)), double(float(i.playRange_.length)) });
            },
            [](I& i, const plat::Value& value) {
                // Anything but text leaves the range as it was. Text is cleaned by saneRange(), so
                // "{-1, 5}" loads as start 0 and length 5.
                if (!value.isString()) return;
                const plat::Size size = KXSizeFromString(value.asString());
                i.playRange_ = saneRange({ size.width, size.height });
            });
        c.key<I>(
            "volume", [](const I& i) { return double(i.volume_); },
            [](I& i, double volume) { i.volume_ = saneVolume(volume); });
        // The written version is a constant and is ignored on loading. loadOlderStoredForm()
        // judges the form by which keys are present, so changing this number alone changes nothing
        // for readers of this class.
        c.key<I>(
            "moviePlaybackItemVersion", [](const I&) { return I::moviePlaybackItemVersion; }, [](I&, double) {});
        c.key<I>(
            "soundFadeOutTime", [](const I& i) { return i.soundFadeOutTime_; },
            [](I& i, double seconds) { i.soundFadeOutTime_ = saneTime(seconds); });
        c.key<I>(
            "playCount", [](const I& i) { return int64_t(i.playCount_); },
            [](I& i, const plat::Value& value) {
                // A count that is no whole number in range plays once.
                const double count = value.isNumber() ? value.asDouble() : 1;
                // The range is tested before the cast, because converting a double outside the
                // target's range is undefined. 0 passes and means looping, 4294967295 is the
                // largest count, -1 and 5e9 give 1, and a fraction is cut, so 2.5 gives 2.
                i.playCount_ = std::isfinite(count) && count >= 0 && count <= 4294967295.0 ? uint32_t(count) : 1;
            });
        // Decided before loading from "playCount" (or this key when that is missing).
        c.key<I>(
            "loopMovie", [](const I& i) { return i.loopMovie(); }, [](I&, bool) {});
        c.key<I>(
            "useMovieController", [](const I& i) { return i.oldUseMovieController_; }, [](I&, bool) {});
        // An older key the entry no longer keeps.
        c.key<I>(
            "geometryNodeUnits", [](const I&) { return plat::Value(); }, [](I&, const plat::Value&) {});
        // Takes over the general loading method so that older forms are recognized first. What is
        // no dictionary goes to the general routine unchanged.
        c.addMethod(plat::Sel(EXInitWithExtraDictionarySelector), plat::MethodSignature { "", 2, false },
            [](plat::Object& self, std::span<const plat::Value> args) -> plat::Value {
                const plat::Value& stored = args.empty() ? plat::Value::null() : args[0];
                auto* context = args.size() > 1 ? plat::objectCast<EXCodingContext>(args[1].asObject()) : nullptr;
                auto* item = plat::objectCast<I>(&self);
                if (!item || !stored.isDictionary())
                    return plat::Value(initWithExtraDictionaryCodingContext(&self, stored, context));
                plat::Dictionary rest = stored.asDictionary();
                // This has to come before the general routine: it reads the old keys into fields
                // and removes them from the dictionary, and the general routine then loads what is
                // left over those fields.
                item->loadOlderStoredForm(rest, context);
                return plat::Value(initWithExtraDictionaryCodingContext(&self, plat::Value(std::move(rest)), context));
            });
    }
};

QUOR_DEFINE_CLASS(KXMoviePlaybackItem, "KXMoviePlaybackItem", &KXMoviePlaybackItemStoring::configure)

// MARK: Making

plat::Ref<KXMoviePlaybackItem> KXMoviePlaybackItem::initWithMovieObjectPlayMovieAction(
    KXMovieObject* movieObject, KXPlaybackItemSupport* action)
{
    if (!movieObject || !action) return nullptr;
    auto item = plat::make<KXMoviePlaybackItem>();
    item->setMovieObject(movieObject);
    // An object that already sits on a card is remembered by its UID and looked up again later.
    // One without a parent exists only for this item, so it is stored with the item and plays over
    // the other objects.
    if (movieObject->quorParent())
        item->movieObjectUID_ = UIDOf(movieObject);
    else
        item->playOverObjects_ = true;
    // Range and volume are taken from the object once, here. Later changes to the item stay in the
    // item until applyAttributesToMovieObject() lends them to the object for a play.
    if (auto* object = playable(movieObject)) item->playRange_ = saneRange(object->quorPlayRange());
    item->volume_ = volumeOf(movieObject);
    item->playCount_ = 1;
    // The item has no support yet, so this only records the action. The movie object is given its
    // node support later, when resolvedMovieObject() finds it without one.
    item->setPlaybackItemSupport(action);
    return item;
}

plat::Ref<KXMoviePlaybackItem> KXMoviePlaybackItem::initWithMediaUIDPlayMovieAction(
    KXUID* mediaUID, KXPlaybackItemSupport* action)
{
    if (!mediaUID || !action) return nullptr;
    plat::Ref<KXNewMedia> media = KXNewMediaAccessor::sharedMediaAccessor()->mediaForUID(mediaUID);
    plat::Ref<KXMovieObject> movieObject = media ? KXMovieObject::initWithMedia(media.get()) : nullptr;
    // A UID that gives no medium, or a medium that gives no movie object, gives no item. No object
    // UID is recorded for the new object, so storedMovieObject() keeps answering it and it is
    // stored whole.
    if (!movieObject) return nullptr;
    auto item = plat::make<KXMoviePlaybackItem>();
    item->setMovieObject(movieObject.get());
    if (auto* object = playable(movieObject.get())) item->playRange_ = saneRange(object->quorPlayRange());
    item->volume_ = volumeOf(movieObject.get());
    item->playCount_ = 1;
    item->setPlaybackItemSupport(action);
    return item;
}

plat::Ref<plat::Object> KXMoviePlaybackItem::copyObject() const
{
    // Copies by storing and loading, so the copy has only what the stored keys carry. It has no
    // support, no prepared object and no execution context, and the new owner has to call
    // setPlaybackItemSupport().
    return objectWithExtraDictionaryCodingContext(
        classObject(), extraDictionaryRepresentation(this), EXCodingContext::defaultCodingContext());
}

KXMoviePlaybackItem::~KXMoviePlaybackItem()
{
    // The clean-up must run while support_ is still set, since it compares against it. It
    // deliberately leaves the support of movieObject_ alone, which is why the next lines take that
    // off, and only if it is still the one this item's support gave.
    cleanupPlayableMovieObject();
    if (movieObject_ && support_ && movieObject_->support() == support_->nodeSupportForMovie())
        movieObject_->setSupport(nullptr);
}

// MARK: Support

plat::UndoManager* KXMoviePlaybackItem::undoManager() const
{
    return support_ ? support_->playbackItemUndoManager() : nullptr;
}

KXAttributeNotificationCenter* KXMoviePlaybackItem::notificationCenter() const
{
    return support_ ? support_->itemAttributeNotificationCenter() : nullptr;
}

void KXMoviePlaybackItem::setPlaybackItemSupport(KXPlaybackItemSupport* support)
{
    // A prepared object is let go before support_ changes, because the clean-up recognizes the
    // support to take off by the old value.
    cleanupPlayableMovieObject();
    if (movieObject_) {
        KXNodeSupport* old = support_ ? support_->nodeSupportForMovie() : nullptr;
        // The movie object moves to the new support only if it still has the old one. An object
        // that got its support from elsewhere, such as its card, keeps it.
        if (old && movieObject_->support() == old)
            movieObject_->setSupport(support ? support->nodeSupportForMovie() : nullptr);
    }
    support_ = support;
}

// The common path of the undoable setters. The caller has already found that the value differs and
// has captured the old one in the undo closure. Undoing calls the same setter again, which
// registers the opposite step and so gives redo. Without a support there is neither undo manager
// nor notification center, and the value is simply stored.
void KXMoviePlaybackItem::changeUndoably(
    const char* name, const plat::Protocol& attribute, std::function<void()> undo, const std::function<void()>& store)
{
    // Observers run code of their own during the two notifications and may drop the last reference
    // to the item, so it is held until the end.
    plat::Ref<KXMoviePlaybackItem> keep(this);
    if (plat::UndoManager* manager = undoManager()) {
        manager->registerUndo(this, std::move(undo));
        manager->setActionName(KXLocalizedUndoActionName(name));
    }
    KXAttributeNotificationCenter* center = notificationCenter();
    if (center) center->notifyChangeOfAttributeOfObjectWithUserInfo(KXAttributeWillChange, &attribute, this);
    store();
    if (center) center->notifyChangeOfAttributeOfObjectWithUserInfo(KXAttributeDidChange, &attribute, this);
}

// MARK: Settings

void KXMoviePlaybackItem::setPlayRange(KXTimeRange range)
{
    // Cleaning comes before the comparison, so an unusable range given to an item that already
    // holds {0, 0} counts as no change and leaves no empty undo step.
    range = saneRange(range);
    if (KXEqualTimeRanges(range, playRange_)) return;
    changeUndoably(
        "Set Play Range", KXPlayMoviePlayRangeAttribute::protocol(),
        [self = plat::Ref<KXMoviePlaybackItem>(this), old = playRange_] { self->setPlayRange(old); },
        [&] { playRange_ = range; });
}

void KXMoviePlaybackItem::setVolume(float volume)
{
    volume = saneVolume(volume);
    if (volume == volume_) return;
    changeUndoably(
        "Set Volume", KXMovieVolumeAttribute::protocol(),
        [self = plat::Ref<KXMoviePlaybackItem>(this), old = volume_] { self->setVolume(old); },
        [&] { volume_ = volume; });
}

void KXMoviePlaybackItem::setSoundFadeOutTime(double seconds)
{
    seconds = saneTime(seconds);
    // The times are compared as floats with a tolerance, so a value that merely went through
    // rounding does not become an undo step.
    if (moviePlaybackItemFuzzyEqual(float(seconds), float(soundFadeOutTime_))) return;
    changeUndoably(
        "Sound Fade Out Time Change", KXPlayMovieSoundFadeOutTimeAttribute::protocol(),
        [self = plat::Ref<KXMoviePlaybackItem>(this), old = soundFadeOutTime_] { self->setSoundFadeOutTime(old); },
        [&] { soundFadeOutTime_ = seconds; });
}

void KXMoviePlaybackItem::setEraseWhenDone(bool flag)
{
    if (flag == eraseWhenDone_) return;
    changeUndoably(
        "Erase When Done", KXPlayMovieEraseWhenDoneAttribute::protocol(),
        [self = plat::Ref<KXMoviePlaybackItem>(this), old = eraseWhenDone_] { self->setEraseWhenDone(old); },
        [&] { eraseWhenDone_ = flag; });
}

// The controller flag is not kept in the item but asked of the movie object, so this call may also
// look the object up and replace movieObject_.
bool KXMoviePlaybackItem::useMovieController()
{
    KXMovieObject* object = resolvedMovieObject();
    return object && object->quorHasController();
}

void KXMoviePlaybackItem::setUseMovieController(bool flag)
{
    KXMovieObject* object = resolvedMovieObject();
    if (!object || object->quorHasController() == flag) return;
    // The store step runs after the first notification, when observers may have given the item
    // another object. Holding this one makes sure the change reaches the object that was compared.
    // The undo closure keeps only the item and resolves the object again.
    plat::Ref<KXMovieObject> held(object);
    changeUndoably(
        "Use Movie Controller", KXPlayMovieUseMovieControllerAttribute::protocol(),
        [self = plat::Ref<KXMoviePlaybackItem>(this), old = !flag] { self->setUseMovieController(old); },
        [&] { setHasControllerOf(held.get(), flag); });
}

void KXMoviePlaybackItem::setPlayCount(uint32_t count)
{
    if (count == playCount_) return;
    changeUndoably(
        "Loop Movie", KXPlayMovieActionPlayCountAttribute::protocol(),
        [self = plat::Ref<KXMoviePlaybackItem>(this), old = playCount_] { self->setPlayCount(old); },
        [&] { playCount_ = count; });
}

void KXMoviePlaybackItem::setPlayOverObjects(bool flag)
{
    if (flag == playOverObjects_) return;
    changeUndoably(
        "Play Over Objects", KXPlayMoviePlayOverObjectsAttribute::protocol(),
        [self = plat::Ref<KXMoviePlaybackItem>(this), old = playOverObjects_] { self->setPlayOverObjects(old); },
        [&] { playOverObjects_ = flag; });
}

void KXMoviePlaybackItem::setShowFirstFrame(bool flag)
{
    if (flag == showFirstFrame_) return;
    changeUndoably(
        "Show First Frame", KXPlayMovieShowFirstFrameAttribute::protocol(),
        [self = plat::Ref<KXMoviePlaybackItem>(this), old = showFirstFrame_] { self->setShowFirstFrame(old); },
        [&] { showFirstFrame_ = flag; });
}

// Enabling notifies like the other settings but registers no undo step, in keeping with its
// attribute, which is declared as a plain and not an undoable one.
void KXMoviePlaybackItem::setEnabled(bool flag)
{
    if (flag == enabled_) return;
    plat::Ref<KXMoviePlaybackItem> keep(this);
    KXAttributeNotificationCenter* center = notificationCenter();
    if (center)
        center->notifyChangeOfAttributeOfObjectWithUserInfo(
            KXAttributeWillChange, &KXPlaybackEnabledAttribute::protocol(), this);
    enabled_ = flag;
    if (center)
        center->notifyChangeOfAttributeOfObjectWithUserInfo(
            KXAttributeDidChange, &KXPlaybackEnabledAttribute::protocol(), this);
}

plat::Size KXMoviePlaybackItem::size()
{
    // Geometry is read from the object at hand without resolving it first. With no movie object
    // the size is the default one, and setSize() does nothing.
    auto* geometry = plat::query<KXMutableGeometryAttributes>(movieObject_.get());
    return geometry ? geometry->size() : plat::Size {};
}

void KXMoviePlaybackItem::setSize(plat::Size size)
{
    if (auto* geometry = plat::query<KXMutableGeometryAttributes>(movieObject_.get())) geometry->setSize(size);
}

plat::AffineTransform KXMoviePlaybackItem::affineTransform()
{
    auto* geometry = plat::query<KXMutableGeometryAttributes>(movieObject_.get());
    return geometry ? geometry->affineTransform() : plat::AffineTransform {};
}

void KXMoviePlaybackItem::setAffineTransform(const plat::AffineTransform& transform)
{
    if (auto* geometry = plat::query<KXMutableGeometryAttributes>(movieObject_.get()))
        geometry->setAffineTransform(transform);
}

// MARK: Objects

void KXMoviePlaybackItem::setMovieObject(KXMovieObject* object)
{
    if (object == movieObject_.get()) return;
    movieObject_ = object;
}

KXMovieObject* KXMoviePlaybackItem::storedMovieObject() const
{
    // An object on a card is stored by that card, so the item writes only its UID. Without a
    // recorded UID, or without a parent, the object would be lost if it were not written here.
    if (movieObject_ && movieObjectUID_ && movieObject_->quorParent()) return nullptr;
    return movieObject_.get();
}

void KXMoviePlaybackItem::setStoredMovieObject(KXMovieObject* object) { setMovieObject(object); }

KXUID* KXMoviePlaybackItem::movieObjectUID()
{
    // The recorded UID wins, since it stays valid while the object itself has not been found.
    // Otherwise the UID is the one the object reports, or null without an object.
    if (movieObjectUID_) return movieObjectUID_.get();
    KXMovieObject* object = movieObject_ ? movieObject_.get() : resolvedMovieObject();
    return UIDOf(object);
}

void KXMoviePlaybackItem::setMovieObjectUID(KXUID* uid)
{
    if (KXSameUID(uid, movieObjectUID_.get())) return;
    movieObjectUID_ = uid;
}

KXUID* KXMoviePlaybackItem::movieMediaUID()
{
    KXMovieObject* object = resolvedMovieObject();
    KXNewMedia* media = object ? object->media() : nullptr;
    return media ? media->mediaUID() : nullptr;
}

// Finds the object this item means, and may replace movieObject_ and set its support while doing
// so, so it is more than a getter. An object already on a card is kept. Otherwise a recorded UID
// is looked for in the whole stack, and for an item without one that shows its first frame, the
// object's own UID is looked for on the action's card.
KXMovieObject* KXMoviePlaybackItem::resolvedMovieObject()
{
    const bool onNoCard = !movieObject_ || !movieObject_->quorParent();
    KXNode* found = nullptr;
    if (onNoCard && movieObjectUID_) {
        KXStack* stack = support_ ? support_->stackForAction() : nullptr;
        if (auto* access = plat::query<KXUserObjectUIDBasedAccess>(stack))
            found = access->childInTreeWithUID(movieObjectUID_.get());
    } else if (movieObject_ && onNoCard && showFirstFrame_) {
        KXCard* card = support_ ? support_->cardForAction() : nullptr;
        KXUID* uid = UIDOf(movieObject_.get());
        if (auto* access = plat::query<KXUserObjectUIDBasedAccess>(card); access && uid)
            found = access->childInTreeWithUID(uid);
    }
    // A search that finds nothing, or a node that is no movie object, leaves the present object in
    // place.
    if (auto* movie = plat::objectCast<KXMovieObject>(found)) setMovieObject(movie);
    // Only an object without a support is given one, so the support of a card is never replaced.
    // The object the action itself belongs to is left out as well.
    if (movieObject_ && !movieObject_->support() && support_) {
        KXNodeSupport* nodeSupport = support_->nodeSupportForMovie();
        if (nodeSupport && !sameObject(movieObject_.get(), support_->objectForAction()))
            movieObject_->setSupport(nodeSupport);
    }
    return movieObject_.get();
}

// Answers the object to play on the given card, in this order: the one already prepared for that
// card, the resolved object if it is there or on no card, its twin on the card that shares its
// node data, and last a copy. Without a card the resolved object is answered as it is.
KXMovieObject* KXMoviePlaybackItem::movieObjectForCard(KXCard* card)
{
    if (playableMovieObject_) {
        plat::Ref<plat::Object> preparedFor = cardForPlayableMovieObject_.lock();
        // The flag is needed because the weak reference is null both when the object was prepared
        // without a card and when its card has since gone away. Only the first may match a null
        // card.
        if (card ? preparedFor.get() == static_cast<plat::Object*>(card) : playablePreparedWithoutCard_)
            return playableMovieObject_.get();
    }
    KXMovieObject* object = resolvedMovieObject();
    if (!object || !object->quorParent() || !card) return object;
    if (sameObject(object->quorParent(), card)) return object;
    plat::Ref<KXMovieObject> answer;
    if (KXUID* shared = object->sharedNodeDataUID()) {
        KXNodeData* data = object->nodeData();
        auto* owner = data ? plat::query<KXNodeDataOwner>(data->owner()) : nullptr;
        if (owner)
            for (const plat::Ref<KXNode>& twin : owner->objectsWithNodeDataUID(shared))
                if (twin && twin->quorParent() && sameObject(twin->quorParent(), card)) {
                    answer = plat::objectCast<KXMovieObject>(twin.get());
                    if (answer) break;
                }
    }
    // The copy is autoreleased and not kept in movieObject_, so the item goes on meaning the
    // original. A caller that needs the copy for longer has to hold it, as
    // preparePlayableMovieObjectForCard() does.
    if (!answer) return plat::autoreleased(plat::objectCast<KXMovieObject>(object->copyObject()));
    // From here on the item means the twin on this card, so the next lookup finds it directly.
    if (answer.get() != movieObject_.get() && answer->quorParent()) setMovieObject(answer.get());
    return answer.get();
}

// True unless the action's card holds a lasting object with this UID. A missing support, card,
// object or UID therefore all count as temporary.
bool KXMoviePlaybackItem::isTemporary()
{
    KXMovieObject* object = resolvedMovieObject();
    KXUID* uid = UIDOf(object);
    KXCard* card = support_ ? support_->cardForAction() : nullptr;
    auto* access = plat::query<KXUserObjectUIDBasedAccess>(card);
    KXNode* found = access && uid ? access->childInTreeWithUID(uid) : nullptr;
    return !found || !found->quorParent() || found->isTemporary();
}

// MARK: Document connection

void KXMoviePlaybackItem::didConnectToDocument()
{
    // Older forms lack some settings, and their object can be found by UID only once the stack is
    // reachable, so they are completed here. For example, 1201 takes only the volume from the
    // object, 604 also the play range, 603 also looping, and 407 in addition hands its old
    // controller flag to the object.
    if (!(oldFormatVersion_ > 0 && oldFormatVersion_ < kCurrentVersion)) return;
    KXMovieObject* object = resolvedMovieObject();
    if (!object) return;
    volume_ = volumeOf(object);
    if (oldFormatVersion_ < 1201)
        if (auto* played = playable(object)) playRange_ = saneRange(played->quorPlayRange());
    if (oldFormatVersion_ < 604) {
        setLoopMovie(object->loopMode() == 1);
    }
    // The oldest form never holds its volume (a "volume" key marks a newer form): it keeps the
    // movie's own, taken above.
    if (oldFormatVersion_ < 440) {
        // The old flag belongs to the loaded document, so passing it on must not show up as
        // something the user can undo.
        plat::UndoRegistrationDisabled off(undoManager());
        setHasControllerOf(object, oldUseMovieController_);
    }
}

// MARK: Older stored forms

void KXMoviePlaybackItem::loadOlderStoredForm(plat::Dictionary& stored, const EXCodingContext* context)
{
    // Tests the keys from the newest to the oldest, and the first one present decides. A form with
    // "volume" and "movieObjectUIDForSaving" but neither "playCount" nor "soundFadeOutTime" is
    // 1207, not 604. Testing the other way round would take newer forms for old ones, as they hold
    // the older keys too.
    auto has = [&](const char* key) { return stored.find(key) != nullptr; };
    // A missing key, or a value that is neither a bool nor a number, reads as false.
    auto boolean = [&](const char* key) {
        const plat::Value* value = stored.find(key);
        return value && (value->isBool() || value->isNumber()) && value->asBool();
    };
    if (has("playCount"))
        oldFormatVersion_ = 1330;
    else if (has("soundFadeOutTime"))
        oldFormatVersion_ = 1302;
    else if (has("volume"))
        oldFormatVersion_ = 1207;
    else if (has("playRangeForSaving"))
        oldFormatVersion_ = 1201;
    else if (has("movieObjectUIDForSaving"))
        oldFormatVersion_ = 604;
    else if (!has("enabled") && !has("isEnabled")) {
        oldFormatVersion_ = 440;
        // This form has no key for being enabled, so its items count as enabled.
        enabled_ = true;
    } else if (has("isEnabled") && !has("enabled")) {
        oldFormatVersion_ = 407;
        // Both flags have to be read before the next line removes their keys. The controller flag
        // waits in a field, because it belongs to the movie object, which may not be found yet.
        oldUseMovieController_ = boolean("useMovieController");
        enabled_ = boolean("isEnabled");
        for (const char* key : { "showLiveVideo", "useMovieController", "isEnabled", "volume" }) stored.remove(key);
        stored.remove(extraKeyForCollection("geometryNodeUnits"));
    } else
        oldFormatVersion_ = 603;
    if (oldFormatVersion_ == 603 || oldFormatVersion_ == 440 || oldFormatVersion_ == 407) {
        // The value may be an object already or still the dictionary of one, which is then loaded
        // with the same context. Anything else gives null and the setting is left out.
        auto objectFrom = [&](const char* key) -> plat::Ref<plat::Object> {
            const plat::Value* value = stored.find(key);
            if (!value) return nullptr;
            if (plat::Object* object = value->asObject()) return plat::Ref<plat::Object>(object);
            if (!value->isDictionary()) return nullptr;
            return objectWithExtraDictionaryCodingContext(plat::Object::classObject(), *value, context);
        };
        const plat::Ref<plat::Object> movie = objectFrom("temporaryMovieObject");
        if (auto* object = plat::objectCast<KXMovieObject>(movie.get())) setMovieObject(object);
        const plat::Ref<plat::Object> uid = objectFrom("movieObjectUID");
        if (auto* identifier = plat::objectCast<KXUID>(uid.get())) setMovieObjectUID(identifier);
        // Their content has been taken over above, apart from the medium's UID, which is dropped
        // unread. Taking the keys out leaves the general routine only keys of the present form.
        for (const char* key : { "temporaryMovieObject", "movieMediaUID", "movieObjectUID" }) stored.remove(key);
    }
    // This applies to any form without a count, not only to the oldest. A true "loopMovie" becomes
    // count 0, and false or a missing key becomes 1.
    if (!has("playCount")) {
        playCount_ = boolean("loopMovie") ? 0 : 1;
        stored.remove("loopMovie");
    }
}

std::vector<std::string> KXMoviePlaybackItem::keysForExtraStoringWithCodingContext(const EXCodingContext*) const
{
    std::vector<std::string> keys { "showFirstFrame", "movieObjectUIDForSaving" };
    // The key is listed only when there is an object to write. For an object on a card with a
    // recorded UID, that UID alone is stored.
    if (storedMovieObject()) keys.push_back("movieObject");
    extraAppendKeys(keys,
        { "playOverObjects", "eraseWhenDone", "enabled", "playRangeForSaving", "volume", "moviePlaybackItemVersion",
            "soundFadeOutTime", "playCount" });
    // The flag can tell looping from playing once but cannot express more plays, so it accompanies
    // counts 0 and 1 and is left out for a count such as 3.
    if (playCount_ < 2) keys.push_back("loopMovie");
    return keys;
}

std::vector<std::string> KXMoviePlaybackItem::keysForExtraLoadingWithCodingContext(const EXCodingContext*) const
{
    // Accepts more keys than are written. "useMovieController" and "isEnabled" have setters that
    // ignore the value, so meeting them in a stored form does no harm.
    return { "showFirstFrame", "movieObjectUIDForSaving", "movieObject", "playOverObjects", "eraseWhenDone", "enabled",
        "playRangeForSaving", "volume", "moviePlaybackItemVersion", "soundFadeOutTime", "playCount", "loopMovie",
        "useMovieController", "isEnabled" };
}

// MARK: Equality and exchange

bool KXMoviePlaybackItem::isEqualToItem(KXMoviePlaybackItem* other)
{
    if (other == this) return true;
    if (!other) return false;
    // The order matters: useMovieController() resolves both items' objects before movieObject_ is
    // compared by pointer further on. Volume and fade-out time are compared with a tolerance, the
    // count and the flags exactly.
    return playCount_ == other->playCount_
        && moviePlaybackItemFuzzyEqual(float(soundFadeOutTime_), float(other->soundFadeOutTime_))
        && moviePlaybackItemFuzzyEqual(volume_, other->volume_) && showFirstFrame_ == other->showFirstFrame_
        && playOverObjects_ == other->playOverObjects_ && useMovieController() == other->useMovieController()
        && eraseWhenDone_ == other->eraseWhenDone_ && KXEqualTimeRanges(playRange_, other->playRange_)
        && KXSameUID(movieObjectUID(), other->movieObjectUID())
        && movieObject_.get() == other->movieObjectForCard(nullptr) && size() == other->size()
        && affineTransform() == other->affineTransform();
}

size_t KXMoviePlaybackItem::hashValue()
{
    const plat::Size itemSize = size();
    const plat::AffineTransform t = affineTransform();
    double sum = double(reinterpret_cast<uintptr_t>(movieObject_.get()) % 1000003);
    if (KXUID* uid = movieObjectUID()) sum += double(std::hash<std::string>()(uid->stringValue()) % 1000003);
    // Volume and fade-out time are left out of the sum. isEqualToItem() compares them with a
    // tolerance, so items that are equal there could otherwise get different hashes.
    sum += showFirstFrame_ + playCount_ + playOverObjects_ + useMovieController() + eraseWhenDone_;
    sum += playRange_.location + playRange_.length + itemSize.width + itemSize.height;
    sum += t.a + t.b + t.c + t.d + t.tx + t.ty;
    // The sum may be negative or very large, and casting such a double to an unsigned integer
    // directly is undefined. The absolute value is reduced below 2 to the power 32 first, and a
    // sum that is not finite gives 0.
    return std::isfinite(sum) ? size_t(uint32_t(std::fmod(std::fabs(sum), 4294967296.0))) : 0;
}

KXXMLElement KXMoviePlaybackItem::XMLElementRepresentationInContext(plat::Object*)
{
    KXXMLElement element;
    element.name = XMLElementName();
    KXUID* uid = movieObjectUID();
    // Without a UID the attribute is still written, with empty text.
    element.setAttribute("objectUID", uid ? uid->stringValue() : std::string());
    element.setAttribute("showFirstFrame", flag(showFirstFrame_));
    element.setAttribute("playOverObjects", flag(playOverObjects_));
    // The export carries the play count only as this flag, so it does not tell 2 plays from 5.
    element.setAttribute("loopMovie", flag(loopMovie()));
    element.setAttribute("eraseWhenDone", flag(eraseWhenDone_));
    char text[96];
    // One decimal is kept, so a range of 2.5 and 10 is written as "2.5,10.0". This text is coarser
    // than the stored form and cannot stand in for it.
    std::snprintf(text, sizeof text, "%.1f,%.1f", playRange_.location, playRange_.length);
    element.setAttribute("playRange", text);
    std::snprintf(text, sizeof text, "%.8f", double(volume_));
    element.setAttribute("volume", text);
    return element;
}

// MARK: Preparing the object to play

void KXMoviePlaybackItem::preparePlayableMovieObjectForCard(KXMovieObject* object, KXCard* card)
{
    // Preparing the same object again changes nothing, so a first frame already shown goes on to
    // its play with the same observer and card. A null object leaves an earlier preparation in
    // place.
    if (!object || object == playableMovieObject_.get()) return;
    // Has to come before the new object is recorded, since it clears the fields that are filled
    // below.
    cleanupPlayableMovieObject();
    playableMovieObject_ = object;
    if (!object->support() && support_) object->setSupport(support_->nodeSupportForMovie());
    if (KXAttributeNotificationCenter* center = notificationCenter()) {
        // The observer is held by the item, so a strong reference back would keep both alive for
        // good. A notification that arrives after the item is gone does nothing.
        plat::WeakRef<KXMoviePlaybackItem> weak(this);
        // One observer for both kinds: before and after the hidden flag changes.
        hiddenObserver_ = KXAttributeCallbackObserver::observe(
            center,
            [weak](KXAttributeNotification* notification) {
                plat::Ref<KXMoviePlaybackItem> item = weak.lock();
                if (!item) return;
                if (notification->attributeChange() == KXAttributeWillChange)
                    item->playableMovieObjectHiddenWillChange(notification);
                else
                    item->playableMovieObjectHiddenDidChange(notification);
            },
            KXAttributeWillChange | KXAttributeDidChange, &KXCardObjectHiddenAttribute::protocol(), object, 0.25f);
    }
    cardForPlayableMovieObject_ = card;
    playablePreparedWithoutCard_ = !card;
}

// Undoes the preparation and may be called at any time, also with nothing prepared. It does not
// restore the object's settings; where they were applied, restoreAttributesOfMovieObject() has to
// run first.
void KXMoviePlaybackItem::cleanupPlayableMovieObject()
{
    waitingForShow_ = false;
    cardForPlayableMovieObject_ = nullptr;
    playablePreparedWithoutCard_ = false;
    if (auto* observer = plat::objectCast<KXAttributeCallbackObserver>(hiddenObserver_.get())) {
        observer->invalidate();
        // The clean-up may run inside the observer's own call (a movie hidden while it plays):
        // it goes with the autorelease pool, not now.
        (void)plat::autoreleased(plat::Ref<KXAttributeCallbackObserver>(observer));
    }
    hiddenObserver_ = nullptr;
    // The support is taken off only if it came from this item's support, and not from
    // movieObject_, which the item goes on using after the play.
    if (playableMovieObject_ && support_ && playableMovieObject_->support() == support_->nodeSupportForMovie()
        && playableMovieObject_ != movieObject_)
        playableMovieObject_->setSupport(nullptr);
    playableMovieObject_ = nullptr;
}

// Lends the item's settings to an object on a card and keeps the former values for
// restoreAttributesOfMovieObject(). Each original is read before the matching setter runs.
void KXMoviePlaybackItem::applyAttributesToMovieObject(KXMovieObject* object)
{
    if (!object || !object->quorParent()) return;
    plat::Ref<KXMovieObject> held(object);
    // A temporary object has no settings of its own worth keeping. Its originals are the item's
    // values, so they come out the same when attributes are applied for the first frame and again
    // for the play.
    const bool temporary = object->isTemporary();
    plat::Ref<KXActionExecutionContext> context = actionExecutionContext_.lock();
    const bool limited = context && context->isInLimitedMode();
    KXExtendedPlayableObjectAttributes* played = playable(object);
    {
        // The changes last only as long as the play, so they must not become undo steps of the
        // document.
        plat::UndoRegistrationDisabled off(undoManager());
        originalPlayCount_ = temporary ? (limited ? 1 : playCount_) : (played ? played->quorPlayCount() : 1);
        // In limited mode a looping movie, count 0, plays once; a count of 3 stays 3.
        if (played) played->setQuorPlayCount(limited && playCount_ == 0 ? 1 : playCount_);
        originalPlayRange_ = temporary ? playRange_ : (played ? played->quorPlayRange() : playRange_);
        if (played) played->setQuorPlayRange(playRange_);
        originalVolume_ = temporary ? volume_ : volumeOf(object);
        setVolumeOf(object, volume_);
        KXMovie* movie = object->quorMovie();
        originalSoundFadeOutTime_ = temporary ? soundFadeOutTime_ : (movie ? movie->soundFadeOutTime() : 0);
        if (movie) movie->setSoundFadeOutTime(soundFadeOutTime_);
        applyMoviePositionForMovieObject(object);
    }
}

// Places the object among the card's children for the play. Over the other objects means at the
// end. Otherwise an object that belongs to the card keeps its place, and a temporary one goes to
// the bottom, above the temporary ones already put there.
void KXMoviePlaybackItem::applyMoviePositionForMovieObject(KXMovieObject* object)
{
    // Kept even if the object does not move, because restoreAttributesOfMovieObject() reads it for
    // an object that plays over the others.
    originalIndex_ = object->quorIndex();
    if (playOverObjects_) {
        object->moveToQuorEnd();
        return;
    }
    if (!object->isTemporary()) return;
    plat::Ref<KXActionExecutionContext> context = actionExecutionContext_.lock();
    if (!context) {
        object->setQuorIndex(0);
        return;
    }
    const long bottom = context->bottomPositionOfLastTemporaryPlayableObject();
    // With a bottom position of 2, an object at index 7 goes to 3 and one at index 1 goes to 2.
    // With a bottom of -1, index 7 goes to 0. The lower limit in the next line keeps a negative
    // number from turning into a huge unsigned index.
    const long index = long(object->quorIndex()) <= bottom ? bottom : bottom + 1;
    object->setQuorIndex(size_t(std::max(0L, index)));
}

void KXMoviePlaybackItem::restoreAttributesOfMovieObject(KXMovieObject* object)
{
    if (!object) return;
    plat::Ref<KXMovieObject> held(object);
    plat::UndoRegistrationDisabled off(undoManager());
    KXExtendedPlayableObjectAttributes* played = playable(object);
    if (played) played->setQuorPlayCount(originalPlayCount_);
    // Only an object that was moved to the end goes back. If the first frame is shown the object
    // stays in front, and an object that has left its card has no place to return to.
    if (playOverObjects_ && !showFirstFrame_ && object->quorParent()) object->setQuorIndex(originalIndex_);
    if (played) played->setQuorPlayRange(originalPlayRange_);
    setVolumeOf(object, originalVolume_);
    if (KXMovie* movie = object->quorMovie()) movie->setSoundFadeOutTime(originalSoundFadeOutTime_);
}

void KXMoviePlaybackItem::addTemporaryToCard(KXMovieObject* object)
{
    plat::Ref<KXActionExecutionContext> context = actionExecutionContext_.lock();
    KXCard* card = support_ ? support_->cardForAction() : nullptr;
    if (!card) return;
    // The temporary child belongs to the run and not to the document, so adding it leaves no undo
    // step. The context is told of the object before the card takes it.
    plat::UndoRegistrationDisabled off(undoManager());
    if (context) context->addTemporaryPlayableObjectOnCard(object);
    card->addTemporaryQuorChild(object);
}

// MARK: Playing

void KXMoviePlaybackItem::showFirstFrameIfNeededInContext(KXActionExecutionContext* context)
{
    if (!showFirstFrame_) return;
    plat::Ref<KXMoviePlaybackItem> keep(this);
    // Set before the object is added, because addTemporaryToCard() and
    // applyAttributesToMovieObject() read the context from this field. It is cleared at the end,
    // since no play is under way yet.
    actionExecutionContext_ = context;
    KXCard* card = support_ ? support_->cardForAction() : nullptr;
    preparePlayableMovieObjectForCard(movieObjectForCard(card), card);
    plat::Ref<KXMovieObject> object = playableMovieObject_;
    // An object already on a card is visible as it is and gets no settings here. One that was
    // added stays prepared, so a later play on the same card goes on with it.
    if (object && !object->quorParent() && card) {
        addTemporaryToCard(object.get());
        applyAttributesToMovieObject(object.get());
        if (!playOverObjects_ && context) context->addTemporaryPlayableObjectPlacedBottomOnCard(object.get());
    }
    actionExecutionContext_ = nullptr;
}

void KXMoviePlaybackItem::playInActionExecutionContext(KXActionExecutionContext* context)
{
    plat::Ref<KXMoviePlaybackItem> keep(this);
    KXCard* card = support_ ? support_->cardForAction() : nullptr;
    preparePlayableMovieObjectForCard(movieObjectForCard(card), card);
    if (!playableMovieObject_) return;
    actionExecutionContext_ = context;
    // Cleared for each start, so that a movie hidden during an earlier run does not keep this one
    // from being erased at its end.
    shouldPauseHiddenMovie_ = false;
    plat::Ref<KXMovieObject> object = playableMovieObject_;
    if (auto* played = playable(object.get()); played && played->isQuorPlaying()) {
        played->quorStop();
        // Stopping ended the earlier play of this entry at once (its settings are back and the
        // object let go): this start prepares the object anew.
        if (!playableMovieObject_) {
            preparePlayableMovieObjectForCard(movieObjectForCard(card), card);
            if (!playableMovieObject_) return;
            actionExecutionContext_ = context;
            object = playableMovieObject_;
        }
    }
    // Sets the start of the item's own range, so a range of {5, 10} begins at 5. It is done here
    // and not in playMovieInExecutionContext(), which may run later, once a waiting movie is
    // shown.
    if (auto* played = playable(object.get())) played->setQuorCurrentTime(playRange_.location);
    playMovieInExecutionContext(context);
}

// The second half of a start, entered directly or from playableMovieObjectHiddenDidChange() when a
// waiting movie appears.
void KXMoviePlaybackItem::playMovieInExecutionContext(KXActionExecutionContext* context)
{
    plat::Ref<KXMovieObject> object = playableMovieObject_;
    if (!object) return;
    if (context) {
        // A movie that an earlier play hid at its end is shown again first. Done after the test of
        // the hidden flag below, the play would wait for a movie that nothing shows.
        context->restoreMovieHiddenByPlayMovieAction(object.get());
        context->removeMovieHiddenByPlayMovieAction(object.get());
    }
    if (!object->quorParent()) {
        addTemporaryToCard(object.get());
    } else if (isHiddenInPlayer(object.get())) {
        // Waits (with its context) for the movie to be shown.
        waitingForShow_ = true;
        return;
    }
    waitingForShow_ = false;
    applyAttributesToMovieObject(object.get());
    if (!playOverObjects_ && !object->quorParent() && context)
        context->addTemporaryPlayableObjectPlacedBottomOnCard(object.get());
    // Such a movie is not handed to the player. Its run ends at once through the usual path, so
    // the support is still told that it finished.
    if (object->isQuorQTVR()) {
        quorPlayableObjectDidStop(object.get());
        return;
    }
    // The item goes along as the owner of the play; quorPlayableObjectDidStop() is its part in the
    // end of it.
    KXActionMediaPlayer::sharedActionMediaPlayer()->playMovieMovieOwner(object.get(), this);
}

void KXMoviePlaybackItem::stopPlaying()
{
    plat::Ref<KXMovieObject> object = playableMovieObject_;
    auto* played = playable(object.get());
    if (played && played->isQuorPlaying()) {
        KXActionMediaPlayer::sharedActionMediaPlayer()->stopMovie(object.get());
        return;
    }
    // A play waiting for its movie to be shown is given up: the movie must not start later,
    // after the run (and perhaps the card) is over.
    if (object && waitingForShow_) {
        // No settings need restoring here, because they are applied only after the wait is over.
        cleanupPlayableMovieObject();
        actionExecutionContext_ = nullptr;
    }
}

void KXMoviePlaybackItem::quorPlayableObjectDidStop(plat::Object* stopped)
{
    // The support is told of the end below and may let go of the item in answer, so it is held
    // until the last field is cleared.
    plat::Ref<KXMoviePlaybackItem> keep(this);
    plat::Ref<KXMovieObject> object(plat::objectCast<KXMovieObject>(stopped));
    if (!object) return;
    plat::Ref<KXActionExecutionContext> context = actionExecutionContext_.lock();
    // The flag is set when a shown movie is about to be hidden. A stop caused by that is no
    // regular end, so the movie is not erased.
    if (!shouldPauseHiddenMovie_) {
        auto* played = playable(object.get());
        // Measured before the settings are restored, while the object still has the range that was
        // played. For {5, 10} the end is 15, so a stop at 14.995 counts as the end and one at 14.9
        // does not.
        const bool atEnd
            = played && std::fabs(played->quorCurrentTime() - KXMaxTimeRange(played->quorPlayRange())) <= kEndTolerance;
        if ((atEnd || object->isQuorQTVR()) && eraseWhenDone_) {
            auto* card = plat::query<KXMutableCardObjectAttributes>(object.get());
            // Only a movie hidden here is noted in the context. One that was hidden already must
            // not be shown again by a later play.
            if (card && !card->isHiddenInPlayer()) {
                card->setHiddenInPlayer(true);
                if (context) context->addMovieHiddenByPlayMovieAction(object.get());
            }
        }
    }
    restoreAttributesOfMovieObject(object.get());
    // Told only after the object has its own settings back, so whatever the support does next
    // finds the object as it was before the play.
    if (support_) support_->moviePlaybackDidFinish(this);
    // The calls above may already have let the object go or prepared another one, and that one
    // must stay.
    if (object == playableMovieObject_) cleanupPlayableMovieObject();
    actionExecutionContext_ = nullptr;
}

void KXMoviePlaybackItem::playableMovieObjectHiddenWillChange(KXAttributeNotification*)
{
    // Runs before the flag flips: an object still shown is about to be hidden, which gives true,
    // and a hidden one about to appear gives false.
    shouldPauseHiddenMovie_ = !isHiddenInPlayer(playableMovieObject_.get());
}

void KXMoviePlaybackItem::playableMovieObjectHiddenDidChange(KXAttributeNotification*)
{
    plat::Ref<KXMoviePlaybackItem> keep(this);
    plat::Ref<KXMovieObject> object = playableMovieObject_;
    if (!object) return;
    auto* played = playable(object.get());
    if (isHiddenInPlayer(object.get())) {
        // The stop may lead straight into quorPlayableObjectDidStop(), which clears the prepared
        // object. That is why the item and the object are held above.
        if (played && played->isQuorPlaying()) played->quorStop();
        return;
    }
    // Being shown starts the movie only if a play is waiting for it. If the execution context has
    // gone away in the meantime, nothing starts.
    if (!waitingForShow_) return;
    if (plat::Ref<KXActionExecutionContext> context = actionExecutionContext_.lock())
        playMovieInExecutionContext(context.get());
}
