/*
 * Brings one object of the stack to the end of its order, and has the run context restore the
 * stack for the second action. The moved object is stored as a UID; the reference beside it is a
 * cache that validity checks and runs bypass by looking the UID up again. Loading, importing and
 * undo all use the same setter, while a copy made for flattening has its UID changed directly.
 * Both actions do their work inside the start and report the finish before returning.
 */
#include "deckcore/library/KXMoveToFrontAction.h"

#include "deckcore/actions/KXActionExecutionContext.h"
#include "deckcore/actions/KXLibraryActionMerges.h"
#include "deckcore/library/KXCardActionSupport.h"
#include "deckcore/node/KXNode.h"
#include "deckcore/util/objects/KXUID.h"

QUOR_DEFINE_PROTOCOL(
    KXMoveToFrontSourceObjectUIDAttribute, "KXMoveToFrontSourceObjectUIDAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(
    KXMoveToFrontActionAttributes, "KXMoveToFrontActionAttributes", &KXMoveToFrontSourceObjectUIDAttribute::protocol())

struct KXMoveToFrontActionStoring {
    // Reading uses the private field and writing the setter, so a loaded UID is looked up at once
    // where possible.
    static void configure(plat::Class& c)
    {
        using A = KXMoveToFrontAction;
        c.adopt(KXMoveToFrontActionAttributes::protocol());
        c.adopt(KXActionValidation::protocol());
        c.key<A>(
            "sourceObjectUID",
            [](const A& a) { return a.sourceObjectUID_ ? plat::Value(a.sourceObjectUID_) : plat::Value(); },
            [](A& a, const plat::Value& value) {
                a.setSourceObjectUID(KXCardActionUIDOfStoredValue(value, "sourceObjectUID").get());
            });
    }
};

QUOR_DEFINE_CLASS(KXMoveToFrontAction, "KXMoveToFrontAction", &KXMoveToFrontActionStoring::configure)
QUOR_DEFINE_CLASS(KXRestoreStackAction, "KXRestoreStackAction")

// MARK: Move to front

KXNode* KXMoveToFrontAction::objectWithUID(const KXUID* uid) { return KXCardActionObjectInStack(this, uid); }

void KXMoveToFrontAction::setSourceObjectUID(KXUID* uid)
{
    // Setting an equal UID ends without an undo step or announcement.
    if (KXCardActionSameUID(uid, sourceObjectUID_.get())) return;
    // Keeps the action alive for as long as the undo closure exists; undo goes through this setter
    // again and can therefore be redone.
    plat::Ref<KXMoveToFrontAction> keep(this);
    KXChangeActionSetting(
        this, "Set Source Object", [keep, old = sourceObjectUID_] { keep->setSourceObjectUID(old.get()); },
        { &KXActionValidationStatusAttribute::protocol(), &KXMoveToFrontSourceObjectUIDAttribute::protocol() },
        [&] {
            // Cleared before the UID changes, so the old object is never seen together with the
            // new UID. A failed lookup leaves null.
            sourceObject_ = nullptr;
            sourceObjectUID_ = uid;
            sourceObject_ = objectWithUID(uid);
        });
}

void KXMoveToFrontAction::updateSourceObjectIfNeeded()
{
    // Looks up only when nothing is cached, so an object found earlier is kept and a missing one
    // is tried again.
    if (!sourceObject_ && sourceObjectUID_) sourceObject_ = objectWithUID(sourceObjectUID_.get());
}

bool KXMoveToFrontAction::isValid() const
{
    if (!sourceObjectUID_) return false;
    // Looked up afresh: an object deleted since it was found has no parent any more, and one
    // added since is found.
    KXNode* object = const_cast<KXMoveToFrontAction*>(this)->objectWithUID(sourceObjectUID_.get());
    // Being found is not enough: without a parent there is no order in which the object could be
    // moved.
    return object && object->quorParent();
}

void KXMoveToFrontAction::startInContext(KXActionExecutionContext*)
{
    plat::Ref<KXMoveToFrontAction> keep(this);
    if (isValid()) {
        // isValid has just found this UID with a parent, so the result is used without another
        // null test. The strong reference holds the object during the move.
        plat::Ref<KXNode> object = objectWithUID(sourceObjectUID_.get());
        sourceObject_ = object;
        object->moveToQuorEnd();
    }
    // Also reached when the action is invalid, so that a missing object does not hold up whatever
    // waits for the finish.
    notifyDidFinish();
}

std::vector<std::string> KXMoveToFrontAction::keysForExtraStoringWithCodingContext(const EXCodingContext* context) const
{
    std::vector<std::string> keys = KXNBAAction::keysForExtraStoringWithCodingContext(context);
    extraAppendKeys(keys, { "sourceObjectUID" });
    return keys;
}

KXXMLElement KXMoveToFrontAction::XMLElementRepresentationInContext(plat::Object* context) const
{
    KXXMLElement element = KXNBAAction::XMLElementRepresentationInContext(context);
    if (sourceObjectUID_) element.setAttribute("sourceObjectUID", sourceObjectUID_->stringValue());
    return element;
}

void KXMoveToFrontAction::importFromXMLElementRepresentationInContext(
    const KXXMLElement& element, plat::Object* context)
{
    KXNBAAction::importFromXMLElementRepresentationInContext(element, context);
    // A missing attribute leaves the present source as it is, matching the export, which omits the
    // attribute when no UID is set.
    if (const std::string* text = element.attribute("sourceObjectUID"))
        setSourceObjectUID(KXCardActionUIDOfStoredValue(plat::Value(*text), "sourceObjectUID").get());
}

plat::Value KXMoveToFrontAction::HTML5DictionaryRepresentationInContext(plat::Object* context)
{
    plat::Value representation = KXNBAAction::HTML5DictionaryRepresentationInContext(context);
    if (!representation.isDictionary()) return {};
    representation.mutableDictionary().set("object", sourceObjectUID_->stringValue());
    return representation;
}

plat::Ref<KXAction> KXMoveToFrontAction::copyReplacingObjectUIDsSortedByPriorityWithImageObjectUID(
    const std::vector<std::string>& replaced, const std::vector<std::string>& byPriority, KXUID* imageObject) const
{
    plat::Ref<KXAction> copy
        = KXNBAAction::copyReplacingObjectUIDsSortedByPriorityWithImageObjectUID(replaced, byPriority, imageObject);
    auto* moved = plat::objectCast<KXMoveToFrontAction>(copy.get());
    // If the moved object is among those merged, the copy moves the image instead: with A and B
    // merged, a source of A becomes the image's UID, while a source of C stays C. The field is set
    // directly, so the copy gets no undo step; its object is found by UID when it runs.
    if (moved && sourceObjectUID_ && imageObject
        && KXLibraryActionMerges::canonicalUIDs(replaced).contains(sourceObjectUID_->stringValue()))
        moved->sourceObjectUID_ = imageObject;
    return copy;
}

// MARK: Restore stack

void KXRestoreStackAction::startInContext(KXActionExecutionContext* context)
{
    // Holds the action until the finish has been reported, whatever restoring the stack releases.
    plat::Ref<KXRestoreStackAction> keep(this);
    if (context) context->restoreStack();
    notifyDidFinish();
}
