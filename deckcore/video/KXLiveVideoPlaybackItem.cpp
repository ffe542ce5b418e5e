/*
 * Finds a live video object for an action's card, puts it in place, starts it, and restores its
 * order when the action stops it. playInActionExecutionContext asks liveObjectForCard for the
 * object and holds it as the playable one; stopPlaying works on that same held object, so the two
 * calls form a pair. An object kept by UID is looked up again whenever the held one is missing or
 * has lost its parent. The way to the stack, the card, the undo manager and the notification
 * centre leads through support_, so without an action nothing is announced or started. Storing
 * runs through the keys registered near the top, after older dictionaries have been adjusted.
 */
#include "deckcore/video/KXLiveVideoPlaybackItem.h"

#include "deckcore/actions/KXActionExecutionContext.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/model/KXUserObjectInterfaces.h"
#include "deckcore/node/KXAttributeNotificationCenter.h"
#include "deckcore/node/KXGeometryAttributes.h"
#include "deckcore/node/KXLocalizedUndoActionName.h"
#include "deckcore/node/KXNodeData.h"
#include "deckcore/node/KXObjectAttributes.h"
#include "deckcore/util/objects/KXUID.h"
#include "platform/foundation/UndoManager.h"
#include "platform/runtime/AutoreleasePool.h"

#include <cmath>
#include <span>

namespace {

// Has to equal liveVideoPlaybackItemVersion in the header, which is the number that gets written;
// if this one were higher, freshly stored entries would be taken for older ones. As a float it
// goes with the narrowing in loadOlderStoredForm, where 645.99999999 rounds to 646 and counts as
// current.
constexpr float kCurrentVersion = 646;

KXUID* UIDOf(plat::Object* object)
{
    auto* attributes = plat::query<KXObjectAttributes>(object);
    return attributes ? attributes->quorUID() : nullptr;
}

// Compares the identifiers of the underlying objects and not the pointers, so two different
// objects standing for the same one still match. A null on either side gives false, even when both
// are null.
bool sameObject(plat::Object* a, plat::Object* b)
{
    return a && b && a->quorObject() && b->quorObject()
        && a->quorObject()->quorIdentifier() == b->quorObject()->quorIdentifier();
}

// Live video objects are made for the action through this maker (KXLiveVideoPlaybackAttributes.h).
[[maybe_unused]] const bool makerInstalled = [] {
    // The constant exists so that this lambda runs during static initialization. An object of
    // another class becomes null in the cast, and the maker then answers null as well.
    KXSetLiveVideoPlaybackItemMaker([](plat::Object* object, KXPlaybackItemSupport* action) -> plat::Ref<plat::Object> {
        return KXLiveVideoPlaybackItem::initWithLiveObjectPlayMovieAction(
            plat::objectCast<KXLiveObject>(object), action);
    });
    return true;
}();

} // namespace

// The stored keys, and the adjustment of the older forms before they load.
struct KXLiveVideoPlaybackItemStoring {
    using I = KXLiveVideoPlaybackItem;

    static void configure(plat::Class& c)
    {
        c.setFactory([]() -> plat::Object* { return new KXLiveVideoPlaybackItem(); });
        c.adopt(EXKeyValueCoding::protocol());
        c.adopt(KXLiveVideoPlaybackAttributes::protocol());
        c.adopt(KXAttributeObserving::protocol());
        // Writes the field directly and not through setEnabled, so loading announces nothing. The
        // same holds for "playOverObjects" below, which also registers no undo.
        c.key<I>(
            "enabled", [](const I& i) { return i.enabled_; }, [](I& i, bool flag) { i.enabled_ = flag; });
        // Reads the kept UID alone, without the fallback to the object's own UID that
        // liveObjectUID() has. An entry whose object has no kept UID therefore stores none.
        c.key<I>(
            "liveObjectUIDForSaving", [](const I& i) { return plat::Value(i.liveObjectUID_.get()); },
            [](I& i, const plat::Value& value) { i.setLiveObjectUIDForSaving(value.asObject<KXUID>()); });
        c.key<I>(
            "liveObject", [](const I& i) { return plat::Value(i.storedLiveObject()); },
            // Anything but a live object (another class, a broken dictionary) is left out.
            [](I& i, const plat::Value& value) { i.setLiveObject(value.asObject<KXLiveObject>()); });
        c.key<I>(
            "playOverObjects", [](const I& i) { return i.playOverObjects_; },
            [](I& i, bool flag) { i.playOverObjects_ = flag; });
        // The value read is ignored, so an entry loaded from an older form is written with the
        // current version the next time it is stored.
        c.key<I>(
            "liveVideoPlaybackItemVersion", [](const I&) { return I::liveVideoPlaybackItemVersion; },
            [](I&, const plat::Value&) {});
        // Steps in ahead of the general dictionary initializer so that older forms are adjusted
        // before the keys above see them. The first argument is the stored value, the second the
        // coding context, and either may be absent.
        c.addMethod(plat::Sel(EXInitWithExtraDictionarySelector), plat::MethodSignature { "", 2, false },
            [](plat::Object& self, std::span<const plat::Value> args) -> plat::Value {
                const plat::Value& stored = args.empty() ? plat::Value::null() : args[0];
                auto* context = args.size() > 1 ? plat::objectCast<EXCodingContext>(args[1].asObject()) : nullptr;
                auto* item = plat::objectCast<I>(&self);
                // Only a dictionary can be adjusted; anything else goes on to the general
                // initializer as it came.
                if (!item || !stored.isDictionary())
                    return plat::Value(initWithExtraDictionaryCodingContext(&self, stored, context));
                plat::Dictionary rest = stored.asDictionary();
                item->loadOlderStoredForm(rest, context);
                return plat::Value(initWithExtraDictionaryCodingContext(&self, plat::Value(std::move(rest)), context));
            });
    }
};

QUOR_DEFINE_CLASS(KXLiveVideoPlaybackItem, "KXLiveVideoPlaybackItem", &KXLiveVideoPlaybackItemStoring::configure)

// MARK: Making

plat::Ref<KXLiveVideoPlaybackItem> KXLiveVideoPlaybackItem::initWithLiveObjectPlayMovieAction(
    KXLiveObject* liveObject, KXPlaybackItemSupport* action)
{
    if (!liveObject || !action) return nullptr;
    auto item = plat::make<KXLiveVideoPlaybackItem>();
    item->setLiveObject(liveObject);
    // Only an object with a parent can be found again by UID in the stack. A parentless one gets
    // no UID here, which is what makes storedLiveObject hand it out for storing whole.
    if (liveObject->quorParent()) item->liveObjectUID_ = UIDOf(liveObject);
    // As support_ is still null at this point, there is no old node support to exchange and the
    // object's own is left alone. An object without one gets it later, in resolvedLiveObject.
    item->setPlaybackItemSupport(action);
    return item;
}

plat::Ref<plat::Object> KXLiveVideoPlaybackItem::copyObject() const
{
    // State that belongs to playing, such as the prepared object, its card and the original index,
    // is not among the stored keys, so the copy starts idle.
    return objectWithExtraDictionaryCodingContext(
        classObject(), extraDictionaryRepresentation(this), EXCodingContext::defaultCodingContext());
}

KXLiveVideoPlaybackItem::~KXLiveVideoPlaybackItem()
{
    // The cleanup spares liveObject_ when that is also the playable object, so its support is
    // taken back separately below. Both steps go through support_, which is not retained: the
    // action must still exist here or have been cleared with setPlaybackItemSupport(nullptr).
    cleanupPlayableLiveObject();
    if (liveObject_ && support_ && liveObject_->support() == support_->nodeSupportForMovie())
        liveObject_->setSupport(nullptr);
}

// MARK: Support

plat::UndoManager* KXLiveVideoPlaybackItem::undoManager() const
{
    return support_ ? support_->playbackItemUndoManager() : nullptr;
}

KXAttributeNotificationCenter* KXLiveVideoPlaybackItem::notificationCenter() const
{
    return support_ ? support_->itemAttributeNotificationCenter() : nullptr;
}

void KXLiveVideoPlaybackItem::announce(uint32_t change, const plat::Protocol& attribute)
{
    // Without an action, or with one that has no centre, the change takes place unannounced.
    if (KXAttributeNotificationCenter* center = notificationCenter())
        center->notifyChangeOfAttributeOfObjectWithUserInfo(change, &attribute, this);
}

// Moves the live object from the old action's node support to the new one's, or to none when the
// entry is detached. An object whose support came from elsewhere keeps it.
void KXLiveVideoPlaybackItem::setPlaybackItemSupport(KXPlaybackItemSupport* support)
{
    if (liveObject_) {
        KXNodeSupport* old = support_ ? support_->nodeSupportForMovie() : nullptr;
        if (old && liveObject_->support() == old)
            liveObject_->setSupport(support ? support->nodeSupportForMovie() : nullptr);
    }
    // Assigned last, because the old node support above is reached through the previous action.
    support_ = support;
}

// MARK: Settings

void KXLiveVideoPlaybackItem::setEnabled(bool flag)
{
    if (flag == enabled_) return;
    // Observers run during both announcements and may give up the last reference to the entry;
    // this one keeps it alive until the second has been made.
    plat::Ref<KXLiveVideoPlaybackItem> keep(this);
    announce(KXAttributeWillChange, KXPlaybackEnabledAttribute::protocol());
    enabled_ = flag;
    announce(KXAttributeDidChange, KXPlaybackEnabledAttribute::protocol());
}

void KXLiveVideoPlaybackItem::setPlayOverObjects(bool flag)
{
    if (flag == playOverObjects_) return;
    plat::Ref<KXLiveVideoPlaybackItem> keep(this);
    if (plat::UndoManager* manager = undoManager()) {
        // Registered before the change, with the old value. Undoing calls this same setter, which
        // registers the opposite change and so provides the redo. The block holds a reference, so
        // the entry lives as long as the undo step does.
        manager->registerUndo(this, [keep, old = playOverObjects_] { keep->setPlayOverObjects(old); });
        manager->setActionName(KXLocalizedUndoActionName("Play Over Objects"));
    }
    announce(KXAttributeWillChange, KXLiveVideoPlayOverObjectsAttribute::protocol());
    playOverObjects_ = flag;
    announce(KXAttributeDidChange, KXLiveVideoPlayOverObjectsAttribute::protocol());
}

uint32_t KXLiveVideoPlaybackItem::liveVideoDeviceIndex()
{
    KXLiveObject* object = resolvedLiveObject();
    // 0 is also the answer when no object is found, so it does not prove that there is one.
    return object ? object->quorDeviceIndex() : 0;
}

void KXLiveVideoPlaybackItem::setLiveVideoDeviceIndex(uint32_t index)
{
    // Held locally because observers of the will-change may make the entry switch to another
    // object; the index still goes to the one that was compared. The setting lives in the live
    // object, not in the entry.
    plat::Ref<KXLiveObject> object(resolvedLiveObject());
    if (!object || object->quorDeviceIndex() == index) return;
    plat::Ref<KXLiveVideoPlaybackItem> keep(this);
    announce(KXAttributeWillChange, KXPlayMovieActionLiveVideoDeviceIndexAttribute::protocol());
    object->setQuorDeviceIndex(index);
    announce(KXAttributeDidChange, KXPlayMovieActionLiveVideoDeviceIndexAttribute::protocol());
}

std::string KXLiveVideoPlaybackItem::liveVideoName()
{
    auto* attributes = plat::query<KXObjectAttributes>(resolvedLiveObject());
    return attributes ? attributes->quorName() : std::string();
}

void KXLiveVideoPlaybackItem::setLiveVideoName(const std::string& name)
{
    plat::Ref<KXLiveObject> object(resolvedLiveObject());
    auto* attributes = plat::query<KXMutableObjectAttributes>(object.get());
    // An unchanged name stops here, as does an object without mutable attributes, so observers
    // hear only of real changes.
    if (!attributes || attributes->quorName() == name) return;
    plat::Ref<KXLiveVideoPlaybackItem> keep(this);
    announce(KXAttributeWillChange, KXLiveVideoNameAttribute::protocol());
    attributes->setQuorName(name);
    announce(KXAttributeDidChange, KXLiveVideoNameAttribute::protocol());
}

plat::Size KXLiveVideoPlaybackItem::size()
{
    // Size and transform use the object held at the moment and do not search by UID, unlike the
    // device index and the name. With no object held the default value is answered, and the
    // setters do nothing.
    auto* geometry = plat::query<KXMutableGeometryAttributes>(liveObject_.get());
    return geometry ? geometry->size() : plat::Size {};
}

void KXLiveVideoPlaybackItem::setSize(plat::Size size)
{
    if (auto* geometry = plat::query<KXMutableGeometryAttributes>(liveObject_.get())) geometry->setSize(size);
}

plat::AffineTransform KXLiveVideoPlaybackItem::affineTransform()
{
    auto* geometry = plat::query<KXMutableGeometryAttributes>(liveObject_.get());
    return geometry ? geometry->affineTransform() : plat::AffineTransform {};
}

void KXLiveVideoPlaybackItem::setAffineTransform(const plat::AffineTransform& transform)
{
    if (auto* geometry = plat::query<KXMutableGeometryAttributes>(liveObject_.get()))
        geometry->setAffineTransform(transform);
}

// MARK: Objects

void KXLiveVideoPlaybackItem::setLiveObject(KXLiveObject* object)
{
    if (object == liveObject_.get()) return;
    // Touches neither the kept UID nor the object's support; keeping those in step is up to the
    // callers.
    liveObject_ = object;
}

KXLiveObject* KXLiveVideoPlaybackItem::storedLiveObject() const
{
    // All three conditions are needed. An object with a UID but no parent is still stored whole,
    // since the UID may no longer lead to anything in the stack.
    if (liveObject_ && liveObjectUID_ && liveObject_->quorParent()) return nullptr;
    return liveObject_.get();
}

void KXLiveVideoPlaybackItem::setLiveObjectUIDForSaving(KXUID* uid)
{
    if (uid == liveObjectUID_.get()) return;
    liveObjectUID_ = uid;
}

KXUID* KXLiveVideoPlaybackItem::liveObjectUID()
{
    // The kept UID wins over the one of the object held, so the answer agrees with what is stored
    // and looked up.
    if (liveObjectUID_) return liveObjectUID_.get();
    return UIDOf(liveObject_ ? liveObject_.get() : resolvedLiveObject());
}

KXLiveObject* KXLiveVideoPlaybackItem::resolvedLiveObject()
{
    // Searches only when the object held is missing or has lost its parent. A failed search leaves
    // the old object in place, and liveObjectForCard can then still make a copy of it.
    if ((!liveObject_ || !liveObject_->quorParent()) && liveObjectUID_) {
        KXStack* stack = support_ ? support_->stackForAction() : nullptr;
        auto* access = plat::query<KXUserObjectUIDBasedAccess>(stack);
        if (auto* found
            = plat::objectCast<KXLiveObject>(access ? access->childInTreeWithUID(liveObjectUID_.get()) : nullptr))
            setLiveObject(found);
    }
    // Fills in a missing support only; one that the object already has is not replaced.
    if (liveObject_ && !liveObject_->support() && support_)
        if (KXNodeSupport* nodeSupport = support_->nodeSupportForMovie()) liveObject_->setSupport(nodeSupport);
    return liveObject_.get();
}

KXLiveObject* KXLiveVideoPlaybackItem::liveObjectForCard(KXCard* card)
{
    // An object prepared for this very card is answered again, so asking during playback does not
    // produce a second copy. The flag is needed because the card is held weakly: a card that has
    // gone reads as null, just like a preparation made without any card.
    if (playableLiveObject_) {
        plat::Ref<plat::Object> preparedFor = cardForPlayableLiveObject_.lock();
        if (card ? preparedFor.get() == static_cast<plat::Object*>(card) : playablePreparedWithoutCard_)
            return playableLiveObject_.get();
    }
    KXLiveObject* object = resolvedLiveObject();
    // Without a card there is nothing to match, so the object itself is the answer and never a
    // copy.
    if (!object || !card) return object;
    if (!object->quorParent()) {
        // The object of the stack is no longer found: a copy of it plays.
        if (liveObjectUID_) return plat::autoreleased(plat::objectCast<KXLiveObject>(object->copyObject()));
        return object;
    }
    if (sameObject(object->quorParent(), card)) return object;
    plat::Ref<KXLiveObject> answer;
    // Objects that share node data are twins on different cards. With the held object on card 3, a
    // twin on card 5 and an action on card 5, the loop passes over the others and answers the twin
    // on 5.
    if (KXUID* shared = object->sharedNodeDataUID()) {
        KXNodeData* data = object->nodeData();
        auto* owner = data ? plat::query<KXNodeDataOwner>(data->owner()) : nullptr;
        if (owner)
            for (const plat::Ref<KXNode>& twin : owner->objectsWithNodeDataUID(shared))
                if (twin && twin->quorParent() && sameObject(twin->quorParent(), card)) {
                    answer = plat::objectCast<KXLiveObject>(twin.get());
                    if (answer) break;
                }
    }
    // The copy has no other owner, so it is autoreleased and a caller who needs it longer must
    // take a reference. preparePlayableLiveObjectForCard does so by storing it.
    if (!answer) return plat::autoreleased(plat::objectCast<KXLiveObject>(object->copyObject()));
    // Remembered so that the next call starts from the twin and returns at the parent comparison
    // above. The kept UID does not change.
    if (answer.get() != liveObject_.get() && answer->quorParent()) setLiveObject(answer.get());
    return answer.get();
}

bool KXLiveVideoPlaybackItem::isTemporary()
{
    KXUID* uid = UIDOf(resolvedLiveObject());
    KXCard* card = support_ ? support_->cardForAction() : nullptr;
    auto* access = plat::query<KXUserObjectUIDBasedAccess>(card);
    KXNode* found = access && uid ? access->childInTreeWithUID(uid) : nullptr;
    // Judged by what the card's tree holds: only an object found there by UID, with a parent and
    // not temporary itself, counts as permanent. Without an action, a card or a UID the answer is
    // true.
    return !found || !found->quorParent() || found->isTemporary();
}

// MARK: Playing

void KXLiveVideoPlaybackItem::preparePlayableLiveObjectForCard(KXLiveObject* object, KXCard* card)
{
    if (!object || object == playableLiveObject_.get()) return;
    // Has to come before the assignments below, as it resets the same fields.
    cleanupPlayableLiveObject();
    playableLiveObject_ = object;
    if (!object->support() && support_) object->setSupport(support_->nodeSupportForMovie());
    cardForPlayableLiveObject_ = card;
    playablePreparedWithoutCard_ = !card;
}

void KXLiveVideoPlaybackItem::cleanupPlayableLiveObject()
{
    cardForPlayableLiveObject_ = nullptr;
    playablePreparedWithoutCard_ = false;
    // Takes back only a support that came from this action, and only from an object other than
    // liveObject_, which keeps its support for as long as the entry holds it under this action.
    if (playableLiveObject_ && support_ && playableLiveObject_->support() == support_->nodeSupportForMovie()
        && playableLiveObject_ != liveObject_)
        playableLiveObject_->setSupport(nullptr);
    playableLiveObject_ = nullptr;
}

void KXLiveVideoPlaybackItem::applyAttributesForLiveVideo(KXLiveObject* object)
{
    if (!object) return;
    // Recorded before any move, since restoreAttributesOfLiveVideo puts the object back at this
    // index.
    originalIndex_ = object->quorIndex();
    // Moves made for playback must not turn up as undo steps of the user.
    plat::UndoRegistrationDisabled off(undoManager());
    if (playOverObjects_) {
        object->moveToQuorEnd();
        return;
    }
    // An object that belongs to the card and does not play over the others stays where it stands.
    if (!object->isTemporary()) return;
    plat::Ref<KXActionExecutionContext> context = actionExecutionContext_.lock();
    const long bottom = context ? context->bottomPositionOfLastTemporaryPlayableObject() : -1;
    // With no context, bottom is -1 and the object goes to index 0; with the last one placed at 2
    // it goes to 3. The lower bound keeps a negative sum from turning into a huge unsigned index.
    object->setQuorIndex(size_t(std::max(0L, bottom + 1)));
}

void KXLiveVideoPlaybackItem::restoreAttributesOfLiveVideo(KXLiveObject* object)
{
    // Only playing over the others moves an object that has an old place to return to. Without a
    // parent there is no order to put it back into.
    if (!object || !playOverObjects_ || !object->quorParent()) return;
    plat::UndoRegistrationDisabled off(undoManager());
    object->setQuorIndex(originalIndex_);
}

void KXLiveVideoPlaybackItem::playInActionExecutionContext(KXActionExecutionContext* context)
{
    plat::Ref<KXLiveVideoPlaybackItem> keep(this);
    KXCard* card = support_ ? support_->cardForAction() : nullptr;
    // The object may be an autoreleased copy, and preparing it takes the reference that keeps it
    // for the whole playback.
    preparePlayableLiveObjectForCard(liveObjectForCard(card), card);
    if (!support_ || !playableLiveObject_) return;
    actionExecutionContext_ = context;
    plat::Ref<KXLiveObject> object = playableLiveObject_;
    // Worked out before the object is added, because afterwards it has a parent and the test would
    // fail for the later step that records it.
    const bool addedToCard = !object->quorParent() && card;
    if (addedToCard) {
        plat::UndoRegistrationDisabled off(undoManager());
        if (context) context->addTemporaryPlayableObjectOnCard(object.get());
        card->addTemporaryQuorChild(object.get());
    }
    // Placed before it is recorded as placed at the bottom: the place of the last object placed
    // there is that of another object.
    applyAttributesForLiveVideo(object.get());
    // Recording it lets the next entry go one place higher: a first object at index 0 makes the
    // next one compute 0 + 1. Objects played over the others stand at the end and are left out of
    // this count.
    if (addedToCard && !playOverObjects_ && context) {
        plat::UndoRegistrationDisabled off(undoManager());
        context->addTemporaryPlayableObjectPlacedBottomOnCard(object.get());
    }
    // Started last, so that anything reacting to the start finds the object on its card and in its
    // final place.
    object->quorStart(this);
}

void KXLiveVideoPlaybackItem::stopPlaying()
{
    plat::Ref<KXLiveVideoPlaybackItem> keep(this);
    // Taken before the cleanup below empties the field. The cleanup runs even when nothing was
    // playing, so stopping twice does no harm.
    plat::Ref<KXLiveObject> object = playableLiveObject_;
    if (object) {
        object->quorStop();
        restoreAttributesOfLiveVideo(object.get());
    }
    cleanupPlayableLiveObject();
    actionExecutionContext_ = nullptr;
}

// MARK: Exchange and export

KXXMLElement KXLiveVideoPlaybackItem::XMLElementRepresentationInContext(plat::Object*)
{
    KXXMLElement element;
    element.name = XMLElementName();
    KXUID* uid = liveObjectUID();
    // The attribute is written even without a UID, with an empty string as its value.
    element.setAttribute("objectUID", uid ? uid->stringValue() : std::string());
    element.setAttribute("playOverObjects", playOverObjects_ ? "1" : "0");
    return element;
}

std::optional<KXXMLElement> KXLiveVideoPlaybackItem::parentlessLiveObjectXMLElementInContext(plat::Object* context)
{
    // Asked with no card, so the found object itself is examined and not a copy. One with a parent
    // is left out, as "objectUID" already refers to it.
    KXLiveObject* object = liveObjectForCard(nullptr);
    if (!object || object->quorParent() || !object->canBeStoredAsXMLElement()) return std::nullopt;
    return object->XMLElementRepresentationInContext(context);
}

std::vector<std::string> KXLiveVideoPlaybackItem::iPadUnsupportedFunctionalityDescription() const
{
    return { "Live video isn't supported currently on iPad." };
}

// MARK: Storing

void KXLiveVideoPlaybackItem::loadOlderStoredForm(plat::Dictionary& stored, const EXCodingContext* context)
{
    const plat::Value* version = stored.find("liveVideoPlaybackItemVersion");
    // A missing version, or one that is not a number, counts as 0 and so as an older form.
    const double number = version && version->isNumber() ? version->asDouble() : 0;
    // Not below the current version: not an older form (a number that is not finite is none).
    if (std::isfinite(number) && number > 0 && !(float(number) < kCurrentVersion)) return;
    auto has = [&](const char* key) { return stored.find(key) != nullptr; };
    if (!has("enabled") && !has("isEnabled")) {
        stored.set("enabled", true);
    } else if (has("isEnabled") && !has("enabled")) {
        const plat::Value* value = stored.find("isEnabled");
        // Anything other than a bool or a number reads as disabled. When both keys are present
        // this branch is not taken and "enabled" counts.
        stored.set("enabled", (value->isBool() || value->isNumber()) && value->asBool());
        stored.remove("isEnabled");
        stored.remove(extraKeyForCollection("geometryNodeUnits"));
    }
    stored.remove("isTemporary");
    // Accepts an object that is already decoded as well as a dictionary still to be decoded, and
    // gives null for everything else, so a damaged value simply leaves the entry without that
    // object.
    auto objectFrom = [&](const char* key) -> plat::Ref<plat::Object> {
        const plat::Value* value = stored.find(key);
        if (!value) return nullptr;
        if (plat::Object* object = value->asObject()) return plat::Ref<plat::Object>(object);
        if (!value->isDictionary()) return nullptr;
        return objectWithExtraDictionaryCodingContext(plat::Object::classObject(), *value, context);
    };
    const plat::Ref<plat::Object> object = objectFrom("temporaryLiveObject");
    if (auto* live = plat::objectCast<KXLiveObject>(object.get())) setLiveObject(live);
    stored.remove("temporaryLiveObject");
    stored.remove("liveVideoDeviceIndex");
    const plat::Ref<plat::Object> uid = objectFrom("liveObjectUID");
    // Set on the entry directly, because the older key has another name than the one that now
    // loads the UID.
    if (auto* identifier = plat::objectCast<KXUID>(uid.get())) setLiveObjectUIDForSaving(identifier);
    stored.remove("liveObjectUID");
}

std::vector<std::string> KXLiveVideoPlaybackItem::keysForExtraStoringWithCodingContext(const EXCodingContext*) const
{
    std::vector<std::string> keys { "enabled", "liveObjectUIDForSaving" };
    // Listed only when there is an object to store whole; one that the UID covers leaves no key
    // behind.
    if (storedLiveObject()) keys.push_back("liveObject");
    extraAppendKeys(keys, { "playOverObjects", "liveVideoPlaybackItemVersion" });
    return keys;
}

std::vector<std::string> KXLiveVideoPlaybackItem::keysForExtraLoadingWithCodingContext(const EXCodingContext*) const
{
    // "liveObject" is named unconditionally here, since what a dictionary contains does not depend
    // on the state of the entry being loaded.
    return { "enabled", "liveObjectUIDForSaving", "liveObject", "playOverObjects", "liveVideoPlaybackItemVersion" };
}
