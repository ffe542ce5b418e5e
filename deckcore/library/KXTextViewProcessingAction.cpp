/*
 * Keeps the two lists by which an action refers to text views, one of UIDs and one of names, and
 * finds the views on the action's card. Changes through the setters can be undone and are
 * announced together with the validation status, while loading fills the lists directly, without
 * undo or notices. hasTextViewUIDs_ separates a UID list that was never set from one that is
 * empty. Lookup happens at each call and nothing found is cached, so the results follow the card
 * as it changes.
 */
#include "deckcore/library/KXTextViewProcessingAction.h"

#include "deckcore/actions/KXLibraryActionMerges.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXSystemTextViewAttributes.h"
#include "deckcore/model/KXUserObjectInterfaces.h"
#include "deckcore/node/KXAttributeNotification.h"
#include "deckcore/node/KXAttributeNotificationCenter.h"
#include "deckcore/node/KXLocalizedUndoActionName.h"
#include "deckcore/node/KXNode.h"
#include "deckcore/node/KXNodeInterfaces.h"
#include "deckcore/node/KXObjectAttributes.h"
#include "platform/foundation/UndoManager.h"
#include "platform/runtime/Format.h"

#include <algorithm>

QUOR_DEFINE_PROTOCOL(KXTextViewUIDsAttribute, "KXTextViewUIDsAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXTextViewNamesAttribute, "KXTextViewNamesAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXTextViewProcessingActionAttributes, "KXTextViewProcessingActionAttributes",
    &KXTextViewUIDsAttribute::protocol(), &KXTextViewNamesAttribute::protocol())

namespace {

constexpr const char* kUIDsKey = "textViewUIDs";
constexpr const char* kNamesKey = "textViewNames";
constexpr const char* kUndoName = "Set Text Objects";

// Order and length count: the same two UIDs in swapped order are a different list. Entries are
// compared through KXSameUID, so that separate UID objects can match.
bool sameUIDs(const std::vector<plat::Ref<KXUID>>& a, const std::vector<plat::Ref<KXUID>>& b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
        [](const plat::Ref<KXUID>& x, const plat::Ref<KXUID>& y) { return KXSameUID(x.get(), y.get()); });
}

// Will-change of the validation status, then of the list; the list changes; did-change of the
// list, then of the status.
template <class Change> void announced(KXAction* action, const plat::Protocol& attribute, Change change)
{
    KXAttributeNotificationCenter* center = KXAttributeNotificationCenter::defaultCenter();
    center->notifyChangeOfAttributeOfObjectWithUserInfo(
        KXAttributeWillChange, &KXActionValidationStatusAttribute::protocol(), action);
    center->notifyChangeOfAttributeOfObjectWithUserInfo(KXAttributeWillChange, &attribute, action);
    change();
    center->notifyChangeOfAttributeOfObjectWithUserInfo(KXAttributeDidChange, &attribute, action);
    center->notifyChangeOfAttributeOfObjectWithUserInfo(
        KXAttributeDidChange, &KXActionValidationStatusAttribute::protocol(), action);
}

} // namespace

// Remakes a UID from a stored object or from the text that UIDText finds in the value. Null means
// that no UID could be read, and the loader below leaves such an entry out.
plat::Ref<KXUID> KXUIDFromStoredValue(const plat::Value& value)
{
    if (auto* uid = value.asObject<KXUID>()) return KXUID::UIDWithString(uid->stringValue());
    const std::string text = KXLibraryActionMerges::UIDText(value);
    return text.empty() ? nullptr : KXUID::UIDWithString(text);
}

// Walks the whole tree below the card, so views nested inside other objects are found too; the
// card itself is left out. The pointers are not owning and hold only as long as the nodes live. A
// null card gives an empty list.
std::vector<KXNode*> KXDeepTextViewsOfCard(KXCard* card)
{
    std::vector<KXNode*> views;
    if (!card) return views;
    KXNodeEnumerator all = card->quorDeepEnumerator();
    while (KXNode* node = all.nextObject())
        if (node != card && plat::query<KXSystemTextViewAttributes>(node)) views.push_back(node);
    return views;
}

struct KXTextViewProcessingActionStoring {
    static void configure(plat::Class& c)
    {
        using A = KXTextViewProcessingAction;
        c.adopt(KXTextViewProcessingActionAttributes::protocol());
        c.key<A>(
            kUIDsKey,
            [](const A& a) {
                // A list that was never set is stored as null, not as an empty array, so that
                // loading restores the same difference.
                if (!a.hasTextViewUIDs_) return plat::Value();
                plat::Array uids;
                for (const auto& uid : a.textViewUIDs_) uids.emplace_back(uid);
                return plat::Value(std::move(uids));
            },
            [](A& a, const plat::Value& value) {
                a.textViewUIDs_.clear();
                // An array sets the flag even if it is empty or none of its entries can be read;
                // null or another type clears it.
                a.hasTextViewUIDs_ = value.isArray();
                if (!value.isArray()) {
                    if (!value.isNull()) plat::log("A text action's stored text-view UIDs are no list: none kept.");
                    return;
                }
                for (const plat::Value& item : value.asArray()) {
                    // One bad entry does not spoil the rest: of three entries with an unreadable
                    // second, the first and third are kept in their order.
                    if (plat::Ref<KXUID> uid = KXUIDFromStoredValue(item))
                        a.textViewUIDs_.push_back(std::move(uid));
                    else
                        plat::logFormat("A text action's stored text-view UID %@ names no object: left out.", { item });
                }
            });
        c.key<A>(
            kNamesKey,
            [](const A& a) {
                // Names have no flag of their own, so an empty list is stored as an empty array.
                plat::Array names;
                for (const auto& name : a.textViewNames_) names.emplace_back(name);
                return plat::Value(std::move(names));
            },
            [](A& a, const plat::Value& value) {
                // Emptied first, so that loading replaces earlier names and a value that is no
                // list leaves none.
                a.textViewNames_.clear();
                if (!value.isArray()) {
                    if (!value.isNull()) plat::log("A text action's stored text-view names are no list: none kept.");
                    return;
                }
                for (const plat::Value& item : value.asArray())
                    if (item.isString())
                        a.textViewNames_.push_back(item.asString());
                    else
                        plat::logFormat("A text action's stored text-view name %@ is no text: left out.", { item });
            });
    }
};

QUOR_DEFINE_CLASS(
    KXTextViewProcessingAction, "KXTextViewProcessingAction", &KXTextViewProcessingActionStoring::configure)

void KXTextViewProcessingAction::setTextViewUIDs(std::vector<plat::Ref<KXUID>> uids)
{
    // Null entries go before the comparison, so a list that differs from the current one only by
    // nulls counts as unchanged.
    std::erase_if(uids, [](const plat::Ref<KXUID>& uid) { return !uid; });
    // The flag is part of the test: setting an empty list for the first time is a change, although
    // both lists are empty.
    if (hasTextViewUIDs_ && sameUIDs(uids, textViewUIDs_)) return;
    plat::Ref<KXTextViewProcessingAction> keep(this);
    if (plat::UndoManager* manager = undoManager()) {
        // The closure holds a copy of the old list and a reference to the action, so both last as
        // long as the undo step. It must be made before the list is replaced below.
        manager->registerUndo(this, [keep, old = textViewUIDs_] { keep->setTextViewUIDs(old); });
        manager->setActionName(KXLocalizedUndoActionName(kUndoName));
    }
    // The lambda runs inside announced(), before this method returns, so it may capture by
    // reference and move the argument into the field.
    announced(this, KXTextViewUIDsAttribute::protocol(), [&] {
        textViewUIDs_ = std::move(uids);
        hasTextViewUIDs_ = true;
    });
}

// Works like setTextViewUIDs, but empty names and duplicates are kept as given, and there is no
// flag to consider.
void KXTextViewProcessingAction::setTextViewNames(std::vector<std::string> names)
{
    if (names == textViewNames_) return;
    plat::Ref<KXTextViewProcessingAction> keep(this);
    if (plat::UndoManager* manager = undoManager()) {
        manager->registerUndo(this, [keep, old = textViewNames_] { keep->setTextViewNames(old); });
        manager->setActionName(KXLocalizedUndoActionName(kUndoName));
    }
    announced(this, KXTextViewNamesAttribute::protocol(), [&] { textViewNames_ = std::move(names); });
}

// Null when the card offers no access by UID, the UID is null, or the object found is not a text
// view.
KXSystemTextViewAttributes* KXTextViewProcessingAction::textViewWithUID(const KXUID* uid)
{
    auto* access = plat::query<KXUserObjectUIDBasedAccess>(card());
    KXNode* child = access && uid ? access->childWithUID(uid) : nullptr;
    return plat::query<KXSystemTextViewAttributes>(child);
}

// Looks through the container's own children and not deeper, so a view nested in another object is
// not found here, although KXDeepTextViewsOfCard lists it. If several text views share the name,
// the first in child order wins; the comparison is exact.
KXNode* KXTextViewProcessingAction::textViewObjectWithTitle(const std::string& name)
{
    auto* container = plat::query<KXNodeContainer>(card());
    if (!container) return nullptr;
    for (const plat::Ref<KXNode>& child : container->quorChildren()) {
        auto* object = plat::query<KXObjectAttributes>(child.get());
        if (plat::query<KXSystemTextViewAttributes>(child.get()) && object && object->quorName() == name)
            return child.get();
    }
    return nullptr;
}

KXSystemTextViewAttributes* KXTextViewProcessingAction::textViewWithTitle(const std::string& name)
{
    return plat::query<KXSystemTextViewAttributes>(textViewObjectWithTitle(name));
}

std::vector<std::string> KXTextViewProcessingAction::keysForExtraStoringWithCodingContext(
    const EXCodingContext* context) const
{
    std::vector<std::string> keys = KXNBAAction::keysForExtraStoringWithCodingContext(context);
    // The UID list is stored under the key that extraKeyForCollection makes from its name, the
    // names under their plain key. Both follow the keys of the base.
    extraAppendKeys(keys, { extraKeyForCollection(kUIDsKey), kNamesKey });
    return keys;
}
