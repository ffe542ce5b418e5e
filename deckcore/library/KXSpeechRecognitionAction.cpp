/*
 * Keeps a list of object UIDs and, when run, turns it into names handed to the run context as
 * speech commands. The UIDs are resolved through the stack on each run, so a renamed or removed
 * object is noticed without touching the list. The setter is the undoable, announced way to change
 * the list; loading and the flattening copy write the field directly and leave no undo step or
 * notification. Copying and merging compare UIDs by canonical text rather than by pointer, because
 * the replaced objects arrive as strings.
 */
#include "deckcore/library/KXSpeechRecognitionAction.h"

#include "deckcore/actions/KXActionEvent.h"
#include "deckcore/actions/KXActionExecutionContext.h"
#include "deckcore/actions/KXActionNavigation.h"
#include "deckcore/actions/KXActor.h"
#include "deckcore/actions/KXLibraryActionMerges.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/model/KXUserObjectInterfaces.h"
#include "deckcore/node/KXAttributeNotificationCenter.h"
#include "deckcore/node/KXLocalizedUndoActionName.h"
#include "deckcore/node/KXObjectAttributes.h"
#include "deckcore/util/objects/KXUID.h"
#include "platform/foundation/UndoManager.h"

#include <algorithm>

QUOR_DEFINE_PROTOCOL(KXObjectUIDsAttribute, "KXObjectUIDsAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(
    KXSpeechRecognitionActionAttributes, "KXSpeechRecognitionActionAttributes", &KXObjectUIDsAttribute::protocol())

namespace {

constexpr const char* kObjectUIDsKey = "objectUIDs";

// A stored UID as loading gives it: a UID object, or its text.
plat::Ref<KXUID> speechRecognitionUIDOf(const plat::Value& value)
{
    // Both stored forms go through UIDWithString, so the list holds UIDs made in one way. A null
    // result makes the loader skip the item.
    if (auto* uid = value.asObject<KXUID>()) return KXUID::UIDWithString(uid->stringValue());
    if (value.isString()) return KXUID::UIDWithString(value.asString());
    return nullptr;
}

// Gives the text form looked up in the sets from canonicalUIDs; null gives an empty string. The
// const_cast is needed because plat::Ref holds a non-const object.
std::string canonicalText(const KXUID* uid)
{
    return uid ? KXLibraryActionMerges::UIDText(plat::Value(plat::Ref<plat::Object>(const_cast<KXUID*>(uid))))
               : std::string();
}

// Order and length count: {A, B} differs from {B, A} and from {A}. Entries of the first list are
// called through untested, so it must hold no nulls.
bool sameUIDs(const std::vector<plat::Ref<KXUID>>& a, const std::vector<plat::Ref<KXUID>>& b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
        [](const plat::Ref<KXUID>& x, const plat::Ref<KXUID>& y) { return x->isEqual(y.get()); });
}

} // namespace

struct KXSpeechRecognitionActionStoring {
    static void configure(plat::Class& c)
    {
        using A = KXSpeechRecognitionAction;
        c.adopt(KXSpeechRecognitionActionAttributes::protocol());
        c.adopt(KXActionValidation::protocol());
        c.adopt(KXMergeableAction::protocol());
        c.key<A>(
            kObjectUIDsKey,
            [](const A& a) {
                plat::Array uids;
                for (const auto& uid : a.objectUIDs_) uids.emplace_back(uid);
                return plat::Value(std::move(uids));
            },
            [](A& a, const plat::Value& value) {
                // A damaged file may hold anything here: what does not read as a UID is passed over.
                a.objectUIDs_.clear();
                // The list is already empty here, so a value that is no array loads as no objects.
                // Order and duplicates of a stored array are kept.
                if (value.isArray())
                    for (const plat::Value& item : value.asArray())
                        if (plat::Ref<KXUID> uid = speechRecognitionUIDOf(item))
                            a.objectUIDs_.push_back(std::move(uid));
            });
    }
};

QUOR_DEFINE_CLASS(KXSpeechRecognitionAction, "KXSpeechRecognitionAction", &KXSpeechRecognitionActionStoring::configure)

void KXSpeechRecognitionAction::setObjectUIDs(std::vector<plat::Ref<KXUID>> uids)
{
    // Nulls go before the comparison: {A, null} set over {A} is then no change, and sameUIDs can
    // call through each entry.
    std::erase_if(uids, [](const plat::Ref<KXUID>& uid) { return !uid; });
    if (sameUIDs(uids, objectUIDs_)) return;
    plat::Ref<KXSpeechRecognitionAction> keep(this);
    if (plat::UndoManager* manager = undoManager()) {
        // The old list is captured by value, and undoing comes back through this setter, which
        // registers the opposite change in turn.
        manager->registerUndo(this, [keep, old = objectUIDs_] { keep->setObjectUIDs(old); });
        manager->setActionName(KXLocalizedUndoActionName("Set Objects"));
    }
    // The notifications nest: the validation status opens first and closes last around the list's
    // own pair. Will-change observers still read the old list, did-change observers the new one,
    // so the assignment must stay in the middle.
    KXAttributeNotificationCenter* center = KXAttributeNotificationCenter::defaultCenter();
    center->notifyChangeOfAttributeOfObjectWithUserInfo(
        KXAttributeWillChange, &KXActionValidationStatusAttribute::protocol(), this);
    center->notifyChangeOfAttributeOfObjectWithUserInfo(
        KXAttributeWillChange, &KXObjectUIDsAttribute::protocol(), this);
    objectUIDs_ = std::move(uids);
    center->notifyChangeOfAttributeOfObjectWithUserInfo(KXAttributeDidChange, &KXObjectUIDsAttribute::protocol(), this);
    center->notifyChangeOfAttributeOfObjectWithUserInfo(
        KXAttributeDidChange, &KXActionValidationStatusAttribute::protocol(), this);
}

// Null comes back at several points: no UID given, a stack without UID lookup, no such node, or a
// node that is no KXActor.
KXObjectAttributes* KXSpeechRecognitionAction::objectWithUID(const KXUID* uid)
{
    auto* access = plat::query<KXUserObjectUIDBasedAccess>(stack());
    KXNode* object = access && uid ? access->childInTreeWithUID(uid) : nullptr;
    if (!object || !object->queryQuorInterface(KXActor::protocol())) return nullptr;
    return plat::query<KXObjectAttributes>(object);
}

std::vector<std::string> KXSpeechRecognitionAction::commandNames()
{
    // Objects that cannot be resolved or have no name are skipped, so positions need not match the
    // UID list: A, B, C with B unnamed gives two names. Equal names are not merged.
    std::vector<std::string> names;
    for (const auto& uid : objectUIDs_)
        if (KXObjectAttributes* object = objectWithUID(uid.get()))
            if (std::string name = object->quorName(); !name.empty()) names.push_back(std::move(name));
    return names;
}

void KXSpeechRecognitionAction::startInContext(KXActionExecutionContext* context)
{
    // Holds the action until the finish is posted, since an observer of the finish may drop the
    // last other reference.
    plat::Ref<KXSpeechRecognitionAction> keep(this);
    // While the player changes cards only the arrive actions of the card arriving count: a leave
    // or click action would set the commands of a card that is going away.
    KXActionNavigator* navigation = context ? context->navigationController() : nullptr;
    const bool changingCards = navigation && navigation->currentNavigationOperation();
    // Outside a card change the inner test is false and any event goes on; during one, only an
    // arrive action does. A null context skips the commands too.
    if (context && !(changingCards && !runsWithActionEvent(KXActionEvent::arrive()))) {
        std::vector<std::string> names = commandNames();
        if (names.empty())
            context->shutDownSpeechRecognition();
        else
            context->addSpeechCommands(names);
    }
    // Posted on the skipped path as well, so that whatever waits for this action goes on.
    notifyDidFinish();
}

std::vector<std::string> KXSpeechRecognitionAction::keysForExtraStoringWithCodingContext(
    const EXCodingContext* context) const
{
    std::vector<std::string> keys = KXNBAAction::keysForExtraStoringWithCodingContext(context);
    // The list is stored under the collection form of its key, after the base's keys.
    extraAppendKeys(keys, { extraKeyForCollection(kObjectUIDsKey) });
    return keys;
}

// MARK: Flattening into a picture

plat::Ref<KXAction> KXSpeechRecognitionAction::copyReplacingObjectUIDsSortedByPriorityWithImageObjectUID(
    const std::vector<std::string>& replaced, const std::vector<std::string>& byPriority, KXUID* imageObject) const
{
    plat::Ref<KXAction> base
        = KXNBAAction::copyReplacingObjectUIDsSortedByPriorityWithImageObjectUID(replaced, byPriority, imageObject);
    auto* copy = plat::objectCast<KXSpeechRecognitionAction>(base.get());
    // A copy of another class, or none, is handed back as the base made it.
    if (!copy) return base;
    const KXLibraryActionMerges::UIDSet gone = KXLibraryActionMerges::canonicalUIDs(replaced);
    std::vector<plat::Ref<KXUID>> uids = copy->objectUIDs_;
    const size_t before = uids.size();
    std::erase_if(uids, [&](const plat::Ref<KXUID>& uid) { return gone.contains(canonicalText(uid.get())); });
    // A shorter list shows that something was replaced. Objects {A, B, C} with A and C replaced by
    // picture P give {B, P}: the picture goes to the end, not to the place of A. Without a picture
    // the replaced objects are just dropped.
    if (uids.size() != before && imageObject) uids.emplace_back(imageObject);
    // Assigned past the setter, so the copy gets no undo step and posts no change.
    copy->objectUIDs_ = std::move(uids);
    return base;
}

void KXSpeechRecognitionAction::mergeInSpeechRecognitionActionReplacingObjectUIDsSortedByPriorityWithImageObjectUID(
    KXSpeechRecognitionAction* other, const std::vector<std::string>& replaced, KXUID* imageObject)
{
    // Merging an action into itself would append its own objects a second time.
    if (!other || other == this) return;
    const KXLibraryActionMerges::UIDSet gone = KXLibraryActionMerges::canonicalUIDs(replaced);
    const std::string picture = canonicalText(imageObject);
    std::vector<plat::Ref<KXUID>> uids = objectUIDs_;
    bool namesPicture = std::any_of(
        uids.begin(), uids.end(), [&](const plat::Ref<KXUID>& uid) { return canonicalText(uid.get()) == picture; });
    bool added = false;
    // With {A} here and {B, C, D} in the other, B and C replaced by P: B adds P, C is skipped, D
    // is appended, giving {A, P, D}. Objects that are not replaced are appended without a check
    // for duplicates, and entries already in this list are not tested against the replaced set.
    for (const auto& uid : other->objectUIDs_) {
        if (gone.contains(canonicalText(uid.get()))) {
            if (namesPicture || !imageObject) continue;
            uids.emplace_back(imageObject);
            namesPicture = true;
        } else {
            uids.push_back(uid);
        }
        added = true;
    }
    // A single setter call makes the whole merge one undo step.
    if (added) setObjectUIDs(std::move(uids));
}

void KXSpeechRecognitionAction::mergeInActionReplacingObjectUIDsSortedByPriorityWithImageObjectUID(
    KXAction* other, const std::vector<std::string>* replaced, const std::vector<std::string>&, KXUID* imageObject)
{
    // Another kind of action casts to null, which the typed merge ignores. A null list of replaced
    // objects counts as empty, so nothing is swapped for the picture.
    mergeInSpeechRecognitionActionReplacingObjectUIDsSortedByPriorityWithImageObjectUID(
        plat::objectCast<KXSpeechRecognitionAction>(other), replaced ? *replaced : std::vector<std::string>(),
        imageObject);
}
