/*
 * Carries text from a source to a destination and exposes the action's settings to storing, undo,
 * the exchange element and the web form. Stored values and imported attributes go through the
 * public setters, which pass each change to KXChangeActionSetting with a closure that restores the
 * old value. The UIDs are the lasting settings; the object references beside them are a cache,
 * filled when the owner or document is connected and dropped before either changes. A run does not
 * rely on that cache: it checks validity, looks both objects up again, takes the source text,
 * writes the destination and only then clears the source.
 */
#include "deckcore/library/KXMoveTextAction.h"

#include "deckcore/actions/KXActionExecutionContext.h"
#include "deckcore/actions/KXLibraryActionMerges.h"
#include "deckcore/library/KXCardActionSupport.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/model/KXTextAttributes.h"
#include "deckcore/model/KXTextObjectAttributes.h"
#include "deckcore/node/KXCommentsAttributes.h"
#include "deckcore/node/KXNode.h"
#include "deckcore/text/KXTextObject.h"
#include "deckcore/util/objects/KXUID.h"
#include "platform/runtime/Format.h"
#include "platform/text/AttributedString.h"

QUOR_DEFINE_PROTOCOL(KXMoveTextSourceObjectUIDAttribute, "KXMoveTextSourceObjectUIDAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(
    KXMoveTextDestinationObjectUIDAttribute, "KXMoveTextDestinationObjectUIDAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXMoveTextSourceDataTypeAttribute, "KXMoveTextSourceDataTypeAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXMoveTextSourceActionAttribute, "KXMoveTextSourceActionAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(
    KXMoveTextDestinationActionAttribute, "KXMoveTextDestinationActionAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXMoveTextActionAttributes, "KXMoveTextActionAttributes",
    &KXMoveTextSourceObjectUIDAttribute::protocol(), &KXMoveTextDestinationObjectUIDAttribute::protocol(),
    &KXMoveTextSourceDataTypeAttribute::protocol(), &KXMoveTextSourceActionAttribute::protocol(),
    &KXMoveTextDestinationActionAttribute::protocol())

namespace {

// Indexed by SourceDataType, so the order must match the enum: entry 2 is CardsComments. Export
// writes these words and import compares against them, so a changed word would no longer be
// recognised in elements written earlier.
const char* const kDataTypeWords[]
    = { "textObject", "objectsComments", "cardsComments", "stacksComments", "commentsOnCard" };

// A stored 32-bit setting; anything else is left out (logged).
std::optional<int32_t> settingOf(const plat::Value& value, const char* key)
{
    std::optional<int64_t> number = KXCardActionIntegerOfStoredValue(value, key);
    // The range is tested before the cast because narrowing could turn a wrong number into a valid
    // setting: 4294967297 (2^32 + 1) would become 1, which is Copy. With no result the caller
    // skips its setter and the setting keeps its present value.
    if (number && *number >= INT32_MIN && *number <= INT32_MAX) return int32_t(*number);
    return std::nullopt;
}

} // namespace

// A friend of the action, which lets configure form pointers to its private fields.
struct KXMoveTextActionStoring {
    static void configure(plat::Class& c)
    {
        using A = KXMoveTextAction;
        c.adopt(KXMoveTextActionAttributes::protocol());
        c.adopt(KXActionValidation::protocol());
        // The inner closures outlive this call, so they capture the key, field and setter by
        // value; only the helper itself refers to the class being configured. A missing UID is
        // given out as an empty value. Reading goes through the setter, so a loaded UID is also
        // resolved to its object where possible.
        auto uidKey = [&c](const char* key, plat::Ref<KXUID> A::*field, void (A::*setter)(KXUID*)) {
            c.key<A>(
                key, [field](const A& a) { return a.*field ? plat::Value(a.*field) : plat::Value(); },
                [key, setter](
                    A& a, const plat::Value& value) { (a.*setter)(KXCardActionUIDOfStoredValue(value, key).get()); });
        };
        uidKey("sourceObjectUID", &A::sourceObjectUID_, &A::setSourceObjectUID);
        uidKey("destinationObjectUID", &A::destinationObjectUID_, &A::setDestinationObjectUID);
        auto settingKey = [&c](const char* key, int32_t A::*field, void (A::*setter)(int32_t)) {
            c.key<A>(
                key, [field](const A& a) { return plat::Value(int64_t(a.*field)); },
                [key, setter](A& a, const plat::Value& value) {
                    // A value that cannot be used leaves the field alone, so a newly made action
                    // keeps its default, such as Copy for the source action.
                    if (auto setting = settingOf(value, key)) (a.*setter)(*setting);
                });
        };
        settingKey("sourceDataType", &A::sourceDataType_, &A::setSourceDataType);
        settingKey("sourceAction", &A::sourceAction_, &A::setSourceAction);
        settingKey("destinationAction", &A::destinationAction_, &A::setDestinationAction);
        // Holds the same information as sourceAction in a narrower form. The two may be read in
        // either order: for Clear the flag is false, which turns the default Copy into Move before
        // sourceAction sets Clear, or is ignored by setDoCopy if Clear is already set.
        c.key<A>(
            "doCopy", [](const A& a) { return plat::Value(a.doCopy()); },
            [](A& a, const plat::Value& value) {
                if (auto flag = KXCardActionFlagOfStoredValue(value, "doCopy")) a.setDoCopy(*flag);
            });
        // Relates to destinationAction as doCopy does to sourceAction: Insert gives false here,
        // and setDoAppend leaves an Insert that has already been read untouched.
        c.key<A>(
            "doAppend", [](const A& a) { return plat::Value(a.doAppend()); },
            [](A& a, const plat::Value& value) {
                if (auto flag = KXCardActionFlagOfStoredValue(value, "doAppend")) a.setDoAppend(*flag);
            });
    }
};

QUOR_DEFINE_CLASS(KXMoveTextAction, "KXMoveTextAction", &KXMoveTextActionStoring::configure)

// MARK: Attributes

KXNode* KXMoveTextAction::lookUp(const KXUID* uid) { return KXCardActionObjectInStack(this, uid); }

void KXMoveTextAction::setSourceObjectUID(KXUID* uid)
{
    // An equal UID ends here, so setting the same object again creates no undo step and no
    // announcement.
    if (KXCardActionSameUID(uid, sourceObjectUID_.get())) return;
    // The undo closure holds this reference, so the action lives as long as the closure does. The
    // old UID is captured while the arguments are built, before the last closure overwrites the
    // field. Undo calls this same setter, which makes the undo itself undoable.
    plat::Ref<KXMoveTextAction> keep(this);
    KXChangeActionSetting(
        this, "Set Source Object", [keep, old = sourceObjectUID_] { keep->setSourceObjectUID(old.get()); },
        { &KXActionValidationStatusAttribute::protocol(), &KXMoveTextSourceObjectUIDAttribute::protocol() },
        [&] {
            // The cached object is cleared first so that the new UID is never paired with the old
            // object while the lookup runs. If the lookup finds nothing, the reference stays null
            // and resolveObjects tries again later.
            sourceObject_ = nullptr;
            sourceObjectUID_ = uid;
            sourceObject_ = lookUp(uid);
        });
}

void KXMoveTextAction::setDestinationObjectUID(KXUID* uid)
{
    if (KXCardActionSameUID(uid, destinationObjectUID_.get())) return;
    plat::Ref<KXMoveTextAction> keep(this);
    KXChangeActionSetting(
        this, "Set Destination Object",
        [keep, old = destinationObjectUID_] { keep->setDestinationObjectUID(old.get()); },
        { &KXActionValidationStatusAttribute::protocol(), &KXMoveTextDestinationObjectUIDAttribute::protocol() },
        [&] {
            // Same order as for the source: drop the cached object, change the UID, then look up,
            // so that the pair never disagrees.
            destinationObject_ = nullptr;
            destinationObjectUID_ = uid;
            destinationObject_ = lookUp(uid);
        });
}

void KXMoveTextAction::setSourceDataType(int32_t type)
{
    if (type == sourceDataType_) return;
    plat::Ref<KXMoveTextAction> keep(this);
    // The validation status is announced as well because isValid demands a source UID for
    // TextObject but not for the comment types.
    KXChangeActionSetting(
        this, "Set Source Object Data Types", [keep, old = sourceDataType_] { keep->setSourceDataType(old); },
        { &KXActionValidationStatusAttribute::protocol(), &KXMoveTextSourceDataTypeAttribute::protocol() },
        [&] { sourceDataType_ = type; });
}

// The value is not limited to the enum. Running compares it with Clear and Move only, so an
// unknown number such as 5 acts as Copy: the text is transferred and the source is kept.
void KXMoveTextAction::setSourceAction(int32_t action)
{
    if (action == sourceAction_) return;
    plat::Ref<KXMoveTextAction> keep(this);
    KXChangeActionSetting(
        this, "Set Source Object Actions", [keep, old = sourceAction_] { keep->setSourceAction(old); },
        { &KXMoveTextSourceActionAttribute::protocol() }, [&] { sourceAction_ = action; });
}

// As with the source action, any number is kept. When running, whatever is neither Insert nor
// Append replaces the destination's text.
void KXMoveTextAction::setDestinationAction(int32_t action)
{
    if (action == destinationAction_) return;
    plat::Ref<KXMoveTextAction> keep(this);
    KXChangeActionSetting(
        this, "Set Destination Object Actions", [keep, old = destinationAction_] { keep->setDestinationAction(old); },
        { &KXMoveTextDestinationActionAttribute::protocol() }, [&] { destinationAction_ = action; });
}

void KXMoveTextAction::setDoCopy(bool flag)
{
    // Clear has no counterpart in the flag, so it must survive here: with sourceAction_ at 2 the
    // call does nothing, while at 0 a true flag makes it 1.
    if (sourceAction_ == Move || sourceAction_ == Copy) setSourceAction(flag ? Copy : Move);
}

void KXMoveTextAction::setDoAppend(bool flag)
{
    // The same guard protects Insert, which the flag cannot express.
    if (destinationAction_ == Replace || destinationAction_ == Append) setDestinationAction(flag ? Append : Replace);
}

void KXMoveTextAction::resolveObjects()
{
    // Only empty references are filled, so repeated calls from didConnectToDocument and
    // ownerDidChange are harmless, and an object that was not found before gets another chance.
    if (!destinationObject_ && destinationObjectUID_) destinationObject_ = lookUp(destinationObjectUID_.get());
    if (!sourceObject_ && sourceObjectUID_) sourceObject_ = lookUp(sourceObjectUID_.get());
}

void KXMoveTextAction::dropObjects()
{
    // Called before the owner or document changes, so the action does not keep objects of the old
    // stack alive or reuse them in the new one. The UIDs stay, which lets resolveObjects find the
    // objects again.
    destinationObject_ = nullptr;
    sourceObject_ = nullptr;
}

// MARK: Text of objects

plat::Ref<plat::AttributedString> KXMoveTextAction::textOfObject(plat::Object* object)
{
    // The string-content interface is asked first; an object that has it is never asked for its
    // text-view text, even when the content is null.
    if (auto* content = plat::query<KXAttributedStringValueAttribute>(object))
        return content->quorAttributedStringValue();
    if (auto* text = plat::query<KXTextViewTextAttribute>(object)) return text->quorText();
    return nullptr;
}

bool KXMoveTextAction::setTextOfObject(plat::Object* object, const plat::AttributedString& text)
{
    // Writing picks text objects by class, whereas reading picks them by interface, so an object
    // that can be read is not necessarily one that can be written. False means that nothing was
    // changed.
    if (auto* textObject = plat::objectCast<KXTextObject>(object)) {
        textObject->setQuorAttributedStringValue(text);
        return true;
    }
    if (auto* attributes = plat::query<KXTextAttributes>(object)) {
        attributes->setQuorText(text);
        return true;
    }
    return false;
}

// MARK: Running

bool KXMoveTextAction::isValid() const
{
    // The lookup is not const, but no field of the action is changed here; the cached objects are
    // neither used nor refreshed.
    auto* self = const_cast<KXMoveTextAction*>(this);
    if (sourceObjectUID_) {
        KXNode* source = self->lookUp(sourceObjectUID_.get());
        // An object without a parent is no longer part of the tree, so finding it by UID is not
        // enough.
        if (!source || !source->quorParent()) return false;
    } else if (sourceDataType_ == TextObject)
        return false;
    // Clearing needs no destination, so this must come before the destination is examined: a Clear
    // with a valid source and a null destination UID is valid.
    if (sourceAction_ == Clear) return true;
    KXNode* destination = destinationObjectUID_ ? self->lookUp(destinationObjectUID_.get()) : nullptr;
    return destination && destination->quorParent();
}

plat::Ref<plat::AttributedString> KXMoveTextAction::sourceText(KXActionExecutionContext* context)
{
    auto comments = [](plat::Object* object, bool deep) -> plat::Ref<plat::AttributedString> {
        auto* holder = plat::query<KXCommentsAttribute>(object);
        if (!holder) return nullptr;
        // The deep form is used for CommentsOnCard alone; the other comment types take just the
        // holder's own comments. The plain text is wrapped so that all sources give the same type.
        return plat::AttributedString::createWithUTF8(deep ? holder->deepComments() : holder->quorComments());
    };
    switch (sourceDataType_) {
    case ObjectsComments:
        return comments(quorObject(), false);
    case CardsComments:
        return comments(context ? context->card() : nullptr, false);
    case StacksComments:
        return comments(context ? context->stack() : nullptr, false);
    case CommentsOnCard:
        return comments(context ? context->card() : nullptr, true);
    // Takes TextObject and also any number outside the enum. The text is copied, so what is being
    // moved does not depend on a string the source object may still own and change.
    default: {
        plat::Ref<plat::AttributedString> text = textOfObject(sourceObject_.get());
        return text ? plat::AttributedString::createWithAttributedString(*text) : nullptr;
    }
    }
}

void KXMoveTextAction::startInContext(KXActionExecutionContext* context)
{
    // Both references last until the end of the run, because changing texts or reporting the
    // finish may release the action or its context elsewhere.
    plat::Ref<KXMoveTextAction> keep(this);
    plat::Ref<KXActionExecutionContext> running(context);
    if (isValid()) {
        // Found afresh: the objects may have been replaced since the action was connected.
        sourceObject_ = sourceObjectUID_ ? lookUp(sourceObjectUID_.get()) : nullptr;
        destinationObject_ = destinationObjectUID_ ? lookUp(destinationObjectUID_.get()) : nullptr;
        // For Clear the text is null on purpose, so the following tests must look at the action
        // too and not treat a null text alone as an empty source.
        plat::Ref<plat::AttributedString> text = sourceAction_ == Clear ? nullptr : sourceText(context);
        if (sourceAction_ != Clear && !text) {
            // Nothing to move: the source has no text (or no comments); nothing changes.
            plat::log("The move-text action's source gives no text; nothing is moved.");
        } else {
            if (sourceAction_ != Clear) {
                if (destinationAction_ == Insert) {
                    // Insertion is left to the context and receives only the characters; the
                    // styles of the source text do not travel, unlike with Replace and Append.
                    if (context) context->insertTextToNode(text->string(), destinationObject_.get());
                } else {
                    plat::Ref<plat::MutableAttributedString> replaced;
                    // The result is built in a separate string and set once. Appending "cd" to
                    // "ab" gives "abcd" with no separator; a destination without text starts from
                    // an empty string.
                    if (destinationAction_ == Append) {
                        plat::Ref<plat::AttributedString> old = textOfObject(destinationObject_.get());
                        replaced = old ? plat::MutableAttributedString::createWithAttributedString(*old)
                                       : plat::MutableAttributedString::create();
                        replaced->appendAttributedString(*text);
                    } else
                        replaced = plat::MutableAttributedString::createWithAttributedString(*text);
                    if (!setTextOfObject(destinationObject_.get(), *replaced))
                        plat::log("The move-text action's destination takes no text.");
                }
            }
            // Moving an object's text onto itself must not clear it, or the text just written
            // would be lost. With Move and Append on one object holding "ab", the result is "abab"
            // and stays.
            const bool clears = sourceAction_ == Clear
                || (sourceAction_ == Move && !KXCardActionSameUID(destinationObjectUID_.get(), sourceObjectUID_.get()));
            // Only a text object's text is ever cleared; comments stay.
            if (clears && sourceDataType_ == TextObject && sourceObject_)
                setTextOfObject(sourceObject_.get(), *plat::AttributedString::create());
        }
    }
    // Reached on every path, including an invalid action or a source without text, so whoever
    // waits for the finish is always told.
    notifyDidFinish();
}

// MARK: Storing, exchange, web form, merging

std::vector<std::string> KXMoveTextAction::keysForExtraStoringWithCodingContext(const EXCodingContext* context) const
{
    std::vector<std::string> keys = KXNBAAction::keysForExtraStoringWithCodingContext(context);
    extraAppendKeys(keys, { "sourceObjectUID", "doCopy", "doAppend", "sourceDataType", "sourceAction" });
    // With Clear the destination is left out of the stored form, so an action newly loaded from it
    // has no destination and the default Replace.
    if (sourceAction_ != Clear) extraAppendKeys(keys, { "destinationObjectUID", "destinationAction" });
    return keys;
}

KXXMLElement KXMoveTextAction::XMLElementRepresentationInContext(plat::Object* context) const
{
    KXXMLElement element = KXNBAAction::XMLElementRepresentationInContext(context);
    element.setAttribute("sourceObjectUID", KXCardActionUIDString(sourceObjectUID_.get()));
    element.setAttribute("destinationObjectUID", KXCardActionUIDString(destinationObjectUID_.get()));
    // The range test keeps the array index within bounds: a type of 7 or -1 is written as entry 0,
    // "textObject".
    element.setAttribute("sourceDataType",
        kDataTypeWords[sourceDataType_ >= ObjectsComments && sourceDataType_ <= CommentsOnCard ? sourceDataType_ : 0]);
    element.setAttribute("sourceAction", sourceAction_ == Copy ? "copy" : "move");
    element.setAttribute("destinationAction",
        destinationAction_ == Insert       ? "insert"
            : destinationAction_ == Append ? "append"
                                           : "replace");
    return element;
}

void KXMoveTextAction::importFromXMLElementRepresentationInContext(const KXXMLElement& element, plat::Object* context)
{
    KXNBAAction::importFromXMLElementRepresentationInContext(element, context);
    // Turns a missing attribute into an empty string, so the comparisons below treat missing and
    // unknown words alike.
    auto text = [&](const char* key) {
        const std::string* value = element.attribute(key);
        return value ? *value : std::string();
    };
    setSourceObjectUID(KXUID::UIDWithString(text("sourceObjectUID")).get());
    setDestinationObjectUID(KXUID::UIDWithString(text("destinationObjectUID")).get());
    // Starts from the fallback, so a word that matches no entry gives TextObject. The loop can
    // skip entry 0 for the same reason.
    int32_t type = TextObject;
    for (int32_t i = ObjectsComments; i <= CommentsOnCard; ++i)
        if (text("sourceDataType") == kDataTypeWords[i]) type = i;
    setSourceDataType(type);
    // Every setting is assigned, whatever the action held before. Anything but "copy" gives Move,
    // even though a new action starts with Copy.
    setSourceAction(text("sourceAction") == "copy" ? Copy : Move);
    const std::string destination = text("destinationAction");
    setDestinationAction(destination == "append" ? Append : destination == "insert" ? Insert : Replace);
}

plat::Value KXMoveTextAction::HTML5DictionaryRepresentationInContext(plat::Object* context)
{
    plat::Value representation = KXNBAAction::HTML5DictionaryRepresentationInContext(context);
    // Without a dictionary from the base there is nothing to extend, and an empty value is
    // returned.
    if (!representation.isDictionary()) return {};
    plat::Dictionary& dictionary = representation.mutableDictionary();
    // The settings are written as decimal text of the raw numbers, so CommentsOnCard becomes "4".
    // The UIDs below are added only when set.
    dictionary.set("sourceDataType", plat::format("%d", { int64_t(sourceDataType_) }));
    dictionary.set("sourceAction", plat::format("%d", { int64_t(sourceAction_) }));
    dictionary.set("destinationAction", plat::format("%d", { int64_t(destinationAction_) }));
    if (sourceObjectUID_) dictionary.set("src", sourceObjectUID_->stringValue());
    if (destinationObjectUID_) dictionary.set("dest", destinationObjectUID_->stringValue());
    return representation;
}

plat::Ref<KXAction> KXMoveTextAction::copyReplacingObjectUIDsSortedByPriorityWithImageObjectUID(
    const std::vector<std::string>& replaced, const std::vector<std::string>& byPriority, KXUID* imageObject) const
{
    // Both sides must be in the same spelling for the test to work: the given texts are made
    // canonical and compared with the UIDs' own string values. One hit is enough to drop the
    // action, since a merged object no longer exists separately as a source or destination of
    // text.
    const KXLibraryActionMerges::UIDSet gone = KXLibraryActionMerges::canonicalUIDs(replaced);
    if ((sourceObjectUID_ && gone.contains(sourceObjectUID_->stringValue()))
        || (destinationObjectUID_ && gone.contains(destinationObjectUID_->stringValue())))
        return nullptr;
    return KXNBAAction::copyReplacingObjectUIDsSortedByPriorityWithImageObjectUID(replaced, byPriority, imageObject);
}
