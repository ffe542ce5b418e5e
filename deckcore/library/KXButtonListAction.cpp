/*
 * Moves a highlight through a list of card buttons by key presses and runs the actions of the
 * highlighted one. The start looks up the stored UIDs on the card, highlights the first button
 * found and registers for events; key presses then go through setCurentButtonIndex, and the stop
 * takes all of this down again. A run works on availableObjects_, a snapshot, while editing,
 * merging, storing and exporting work on buttonUIDs_. The current index therefore counts in the
 * snapshot, not in the UID list.
 */
#include "deckcore/library/KXButtonListAction.h"

#include "deckcore/actions/KXLibraryActionMerges.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXCardObjectAttributes.h"
#include "deckcore/model/KXSystemButtonHighlightAttributes.h"
#include "deckcore/model/KXUserObjectInterfaces.h"
#include "deckcore/node/KXAttributeNotification.h"
#include "deckcore/node/KXAttributeNotificationCenter.h"
#include "deckcore/node/KXLocalizedUndoActionName.h"
#include "platform/foundation/UndoManager.h"
#include "platform/runtime/Format.h"
#include "platform/ui/Event.h"

namespace {

constexpr uint16_t kEscapeKeyCode = 53;

// Order counts, because it is the order in which the buttons are stepped through: the same UIDs
// rearranged are a change.
bool sameUIDs(const std::vector<plat::Ref<KXUID>>& a, const std::vector<plat::Ref<KXUID>>& b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
        [](const plat::Ref<KXUID>& x, const plat::Ref<KXUID>& y) { return x == y || KXSameUID(x.get(), y.get()); });
}

// Takes a UID object or anything UIDText can read as a UID's text. The answer is null when there
// is no text, so callers must test it.
plat::Ref<KXUID> UIDFromValue(const plat::Value& value)
{
    if (auto* uid = value.asObject<KXUID>()) return plat::Ref<KXUID>(uid);
    const std::string text = KXLibraryActionMerges::UIDText(value);
    return text.empty() ? nullptr : KXUID::UIDWithString(text);
}

// The UIDs that are not among `replaced` (UID texts, compared in canonical form).
std::vector<plat::Ref<KXUID>> keptUIDs(
    const std::vector<plat::Ref<KXUID>>& uids, const std::vector<std::string>* replaced)
{
    // A null list means that nothing is replaced, so all UIDs stay. Otherwise order and duplicates
    // survive: A, B, A without B gives A, A.
    if (!replaced) return uids;
    const KXLibraryActionMerges::UIDSet gone = KXLibraryActionMerges::canonicalUIDs(*replaced);
    std::vector<plat::Ref<KXUID>> kept;
    for (const plat::Ref<KXUID>& uid : uids)
        if (!gone.contains(KXLibraryActionMerges::UIDText(plat::Value(plat::Ref<plat::Object>(uid.get())))))
            kept.push_back(uid);
    return kept;
}

} // namespace

// MARK: Buttons

void KXButtonListAction::setButtonUIDsUndoably(std::vector<plat::Ref<KXUID>> uids,
    void (KXButtonListAction::*setter)(std::vector<plat::Ref<KXUID>>), const char* undoKey,
    const plat::Protocol& attribute)
{
    if (sameUIDs(uids, buttonUIDs_)) return;
    plat::Ref<KXButtonListAction> keep(this);
    if (plat::UndoManager* manager = undoManager()) {
        // The undo goes through the setter that was passed in, so the change back carries that
        // setter's own undo name and attribute. The block holds a reference to the action and a
        // copy of the old list.
        manager->registerUndo(this, [self = keep, old = buttonUIDs_, setter] { ((*self).*setter)(old); });
        manager->setActionName(KXLocalizedUndoActionName(undoKey));
    }
    KXAttributeNotificationCenter* center = KXAttributeNotificationCenter::defaultCenter();
    center->notifyChangeOfAttributeOfObjectWithUserInfo(KXAttributeWillChange, &attribute, this);
    // The list must change between the two announcements, so that observers of the first still
    // read the old UIDs and observers of the second the new ones.
    buttonUIDs_ = std::move(uids);
    center->notifyChangeOfAttributeOfObjectWithUserInfo(KXAttributeDidChange, &attribute, this);
}

// An object qualifies only if it has both the interactive button attributes and the card object
// attributes, and is not locked.
bool KXButtonListAction::canUseObject(plat::Object* object)
{
    if (!plat::query<KXSystemButtonInteractiveModeAttributes>(object)) return false;
    auto* flags = plat::query<KXCardObjectAttributes>(object);
    return flags && !flags->isLocked();
}

std::vector<plat::Ref<plat::Object>> KXButtonListAction::availableButtons()
{
    std::vector<plat::Ref<plat::Object>> buttons;
    auto* tree = plat::query<KXUserObjectUIDBasedAccess>(card());
    if (!tree) return buttons;
    // UIDs that name nothing on the card are skipped, so the result can be shorter than the list:
    // with A, B, C and B gone, index 1 is C. A UID listed twice gives two stops.
    for (const plat::Ref<KXUID>& uid : buttonUIDs_)
        if (KXNode* found = tree->childInTreeWithUID(uid.get())) buttons.emplace_back(found);
    return buttons;
}

plat::Object* KXButtonListAction::activeObject()
{
    // The index field has 32 bits, so the notFound marker is compared after the same narrowing
    // that was applied when it was stored. Negative values must be caught before the conversion to
    // size_t below.
    if (currentButtonIndex_ == int32_t(notFound) || currentButtonIndex_ < 0) return nullptr;
    return size_t(currentButtonIndex_) < availableObjects_.size() ? availableObjects_[currentButtonIndex_].get()
                                                                  : nullptr;
}

void KXButtonListAction::setCurentButtonIndex(int64_t index)
{
    // Without buttons nothing happens at all: the index stays and neither hook is called.
    if (availableObjects_.empty()) return;
    plat::Ref<KXButtonListAction> keep(this);
    // Called while the old index is still set, so activeObject() still answers the button being
    // left.
    willChangeIndex();
    const int64_t count = int64_t(availableObjects_.size());
    // Steps wrap at both ends: with 3 buttons, 2 + 1 = 3 becomes 0, and 0 - 1 = -1 becomes 2. The
    // notFound marker skips the wrapping and leaves no active object.
    if (index != int64_t(notFound)) {
        if (index < 0)
            index = count - 1;
        else if (index >= count)
            index = 0;
    }
    currentButtonIndex_ = int32_t(index);
    highlightObject(activeObject());
}

bool KXButtonListAction::isMoveForwardEvent(plat::Event* event)
{
    return KXSpecialAccessKeyCharactersContain(event, "1 ");
}

bool KXButtonListAction::isMoveBackwardEvent(plat::Event* event)
{
    return KXSpecialAccessKeyCharactersContain(event, "2");
}

// MARK: Running

void KXButtonListAction::startInContext(KXActionExecutionContext* context)
{
    plat::Ref<KXButtonListAction> keep(this);
    // A start without a context, or during a run, only posts the finish; a run already going on
    // keeps its context and its buttons.
    if (context_ || !context) {
        notifyDidFinish();
        return;
    }
    context_ = context;
    keysDown_.clear();
    // Looked up once for each run, so changes to the UID list take effect at the next start.
    availableObjects_ = availableButtons();
    setCurentButtonIndex(0);
    context->hideCursor();
    setRunningInContext(context, this);
    // Registered last, when the buttons, the index and the highlight are ready for the first key.
    context->registerEventResponderAction(this);
}

void KXButtonListAction::stop(plat::Object* sender)
{
    if (!context_) {
        KXSpecialAccessAction::stop(sender);
        return;
    }
    plat::Ref<KXButtonListAction> keep(this);
    // The context is taken out of the field before any call is made on it, so a stop that comes
    // back in during these calls takes the short way above and does not take the run down twice.
    plat::Ref<KXActionExecutionContext> context = std::move(context_);
    context->unregisterEventResponderAction(this);
    context->stopAllActionsForRequestor(this);
    context->showCursor();
    willChangeIndex();
    // Set directly, because setCurentButtonIndex does nothing when the list is empty, and the
    // highlight has to be cleared in that case too.
    currentButtonIndex_ = int32_t(notFound);
    highlightObject(nullptr);
    availableObjects_.clear();
    keysDown_.clear();
    // Cleared only while this action is still the one recorded as running, so that another
    // action's entry is left alone.
    if (isRunningInContext(context.get())) setRunningInContext(context.get(), nullptr);
    KXSpecialAccessAction::stop(sender);
}

// Joins key code and characters, so key code 18 with "1" gives "18:1". Press and release must
// build the same text for the entry to be removed.
std::string KXButtonListAction::heldKey(plat::Event* event)
{
    return std::to_string(event->keyCode()) + ":" + event->characters();
}

bool KXButtonListAction::handleKeyDownEvent(plat::Event* event)
{
    if (!event) return false;
    plat::Ref<KXButtonListAction> keep(this);
    // A held key moves the highlight once: repeats find their entry already in the set and are
    // swallowed until the key-up removes it.
    if (!keysDown_.insert(heldKey(event)).second) return true; // a repeat of a held key
    if (event->keyCode() == kEscapeKeyCode) {
        // Escape ends the run but is answered as not handled, unlike every other key press.
        stop(this);
        return false;
    }
    // Backward is tested first, so an event that matches both tests moves back.
    if (isMoveBackwardEvent(event))
        setCurentButtonIndex(int64_t(currentButtonIndex_) - 1);
    else if (isMoveForwardEvent(event))
        setCurentButtonIndex(int64_t(currentButtonIndex_) + 1);
    else
        handleOtherKeyDown(event);
    return true;
}

bool KXButtonListAction::handleKeyUpEvent(plat::Event* event)
{
    if (event) keysDown_.erase(heldKey(event));
    return false;
}

void KXButtonListAction::runActionsForActiveObject()
{
    plat::Ref<KXButtonListAction> keep(this);
    // A local reference is needed because the stop below may end this run and empty context_.
    plat::Ref<KXActionExecutionContext> context = context_;
    if (!context) return;
    context->stopAllActionsForRequestor(this);
    // Read after the stop and held by its own reference, as the actions it runs may end the run
    // and clear the list of buttons.
    plat::Ref<plat::Object> chosen(activeObject());
    // The stop may have ended this run (the context stopping everything).
    if (chosen && context_) context->runActionsForObjectForRequestor(chosen.get(), this);
}

// MARK: Flattening

plat::Ref<KXAction> KXButtonListAction::copyReplacingObjectUIDsSortedByPriorityWithImageObjectUID(
    const std::vector<std::string>& replaced, const std::vector<std::string>& byPriority, KXUID* imageObject) const
{
    std::vector<plat::Ref<KXUID>> kept = keptUIDs(buttonUIDs_, &replaced);
    // A list that would lose all its buttons is not copied; callers get null. With A, B and only B
    // replaced, the copy keeps A.
    if (kept.empty()) return nullptr;
    plat::Ref<KXAction> copied = KXSpecialAccessAction::copyReplacingObjectUIDsSortedByPriorityWithImageObjectUID(
        replaced, byPriority, imageObject);
    // Written straight into the field: the copy is new, so there is nothing to undo or announce.
    if (auto* list = dynamic_cast<KXButtonListAction*>(copied.get())) list->buttonUIDs_ = std::move(kept);
    return copied;
}

void KXButtonListAction::mergeInActionReplacingObjectUIDsSortedByPriorityWithImageObjectUID(
    KXAction* other, const std::vector<std::string>* replaced, const std::vector<std::string>&, KXUID*)
{
    auto* theirs = dynamic_cast<KXButtonListAction*>(other);
    // Only a different action of exactly the same class is merged; merging with itself would
    // double the list.
    if (!theirs || theirs == this || &other->isa() != &isa()) return;
    std::vector<plat::Ref<KXUID>> appended = keptUIDs(theirs->buttonUIDs_, replaced);
    if (appended.empty()) return;
    std::vector<plat::Ref<KXUID>> uids = buttonUIDs_;
    // The other list goes to the end and duplicates are kept: A, B merged with B, C gives A, B, B,
    // C unless B is among the replaced.
    uids.insert(uids.end(), appended.begin(), appended.end());
    setButtonUIDs(std::move(uids));
}

// MARK: Stored form, exchange and web export

plat::Value KXButtonListAction::storedButtonUIDs() const
{
    plat::Array uids;
    for (const plat::Ref<KXUID>& uid : buttonUIDs_) uids.emplace_back(plat::Ref<plat::Object>(uid.get()));
    return plat::Value(std::move(uids));
}

void KXButtonListAction::loadButtonUIDs(const plat::Value& value)
{
    // A missing value or one of the wrong kind leaves the current list as it is. In a real list
    // only the unreadable items are dropped, and an empty list empties this one.
    if (value.isNull()) return;
    if (!value.isArray()) {
        plat::logFormat("A %@'s buttonUIDs is a %s, not a list: left out.", { className(), value.kindName() });
        return;
    }
    std::vector<plat::Ref<KXUID>> uids;
    for (const plat::Value& item : value.asArray()) {
        if (plat::Ref<KXUID> uid = UIDFromValue(item))
            uids.push_back(uid);
        else
            plat::logFormat("A %@ names a button by something that is no UID: left out.", { className() });
    }
    buttonUIDs_ = std::move(uids);
}

bool KXButtonListAction::canBeExportedToHTML5DocumentType(const std::string& documentType)
{
    return documentType != "KXiBooksAuthorDocumentType";
}

KXXMLElement KXButtonListAction::XMLElementRepresentationInContext(plat::Object* context) const
{
    KXXMLElement element = KXSpecialAccessAction::XMLElementRepresentationInContext(context);
    for (const plat::Ref<KXUID>& uid : buttonUIDs_) {
        KXXMLElement child { "buttonUID", {}, {} };
        // Each UID is used without a test for null, so the list must not hold null entries; both
        // readers leave them out.
        child.text = uid->stringValue();
        element.children.push_back(std::move(child));
    }
    return element;
}

void KXButtonListAction::importFromXMLElementRepresentationInContext(const KXXMLElement& element, plat::Object* context)
{
    KXSpecialAccessAction::importFromXMLElementRepresentationInContext(element, context);
    std::vector<plat::Ref<KXUID>> uids;
    for (const KXXMLElement& child : element.children) {
        if (child.name != "buttonUID") continue;
        if (plat::Ref<KXUID> uid = KXUID::UIDWithString(KXLibraryActionMerges::UIDText(plat::Value(child.text))))
            uids.push_back(uid);
        else
            plat::logFormat("A %@ element names a button by \"%@\", which is no UID: left out.",
                { XMLElementName(), child.text.substr(0, 80) });
    }
    // Unlike loadButtonUIDs, an element without a readable button leaves the current list in
    // place.
    if (!uids.empty()) buttonUIDs_ = std::move(uids);
}

plat::Value KXButtonListAction::HTML5DictionaryRepresentationInContext(plat::Object* context)
{
    plat::Value representation = KXSpecialAccessAction::HTML5DictionaryRepresentationInContext(context);
    // Without a dictionary from the base there is nothing to add to, so the answer is a null
    // value.
    if (!representation.isDictionary()) return {};
    plat::Array objects;
    // The ids come from the stored list in its order, without a look at the card, so a UID whose
    // button is gone is exported too.
    for (const plat::Ref<KXUID>& uid : buttonUIDs_)
        objects.push_back(plat::Value(plat::Dictionary { { "id", plat::Value(uid->stringValue()) } }));
    representation.mutableDictionary().set("objects", plat::Value(std::move(objects)));
    return representation;
}
