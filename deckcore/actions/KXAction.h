// The base of every action: a small stored object attached to a user object (stack, card, card
// object, hypertext link) through that object's actor. An action names the events it runs on;
// when one happens the engine copies it, orders the copy with the object's other actions
// (KXActionQueue) and starts it in the document's run context (KXActionExecutionContext).
//
// The engine drives actions only through this interface; every concrete kind overrides some of
// it. The type of an action is its class name, and actions are made from their type by class
// lookup (`actionOfType`). Running never touches the stored action: the queue runs copies owned
// by a KXActionGroup, whose calling object answers as the copies' object.
//
// The run contract: `startInContext` starts the work and the action posts its finish
// ("KXQuorActionDidFinish", object = the action, through `notifyDidFinish`) exactly once per
// start, at once or later. `stop` ends the work early and still posts the finish.
//
// Stored keys: "events-EXConformedCollection" (KXActionEvent dictionaries); subclasses add
// theirs. The synchronous flag is not stored: "_synchronous", written by older versions, is
// dropped on loading, so a loaded action has its class's initial flag. Reading also accepts the
// older "events" (an array of type strings).
//
// Main thread only.
#pragma once

#include "deckcore/actions/KXActionEvent.h"
#include "deckcore/node/KXAttributes.h"
#include "deckcore/node/KXForwardingAttributeObserving.h"
#include "deckcore/node/KXHTML5ExportSupport.h"
#include "deckcore/util/coding/EXKeyValueCoding.h"
#include "deckcore/util/coding/KXXMLElement.h"
#include "deckcore/util/objects/KXObject.h"

#include <string>
#include <vector>

class KXAction;
class KXActionExecutionContext;
class KXCard;
class KXStackDocument;
class KXNode;
class KXStack;
class KXUID;
namespace plat {
class UndoManager;
}

inline constexpr const char* KXQuorActionDidFinishNotification = "KXQuorActionDidFinish";

// A stored value as a property list again: the loader makes stored objects of what it reads
// (under a collection marker too), and a key kept as read must be written as one.
plat::Value KXStoredValueKeptAsRead(const plat::Value& value);

// MARK: Interfaces of actions and of what holds them

// What holds an action (the actor, an action group): the user object the action runs for.
class KXActionOwner {
public:
    QUOR_PROTOCOL_DECL()
    virtual ~KXActionOwner() = default;
    virtual plat::Object* quorObjectForAction(KXAction* action) = 0;
};

// Attribute interfaces whose changes an action announces (kinds 1 and 2 around a change).
class KXActionSynchronousAttribute : public virtual KXAttribute {
public:
    QUOR_PROTOCOL_DECL()
};
class KXActionEventsAttribute : public virtual KXAttribute {
public:
    QUOR_PROTOCOL_DECL()
};
class KXActionValidationStatusAttribute : public virtual KXAttribute {
public:
    QUOR_PROTOCOL_DECL()
};
// Adopted by actions whose validity can change (their actor observes the status attribute).
class KXActionValidation {
public:
    QUOR_PROTOCOL_DECL()
    virtual ~KXActionValidation() = default;
};
// Actions that hold media adopt KXMediaCopySupport (deckcore/util/objects/KXMediaCopySupport.h);
// actions that name objects adopt KXActionCopySupport (deckcore/model/KXUserObjectInterfaces.h).
// Adopted by script actions; never answered by the object on an action's behalf.
class KXRunScriptActionValidation {
public:
    QUOR_PROTOCOL_DECL()
    virtual ~KXRunScriptActionValidation() = default;
    virtual bool isQuorValid() const = 0;
    virtual bool hasQuorWarnings() const = 0;
};

// MARK: The base class

class KXAction : public KXObject,
                 public EXKeyValueCoding,
                 public KXAttributes,
                 public KXForwardingAttributeObserving,
                 public KXHTML5ExportSupport {
    QUOR_OBJECT(KXAction, KXObject)
public:
    KXAction() = default;

    // The class's type (its name), and a new action of the named class (null for no class, or
    // one that is no action).
    std::string actionType() const { return className(); }
    static plat::Ref<KXAction> actionOfType(const std::string& type);
    // Whether the receiver's class is the named class or a subclass of it (a group answers for
    // its sub-actions too).
    virtual bool isKindOfType(const std::string& type) const;

    // The names an editor shows: the type's entry in the "ActionNames" (and "ActionTooltips")
    // table of Deckcore's bundle, the type itself without one; in an inspector with "…" for the
    // types listed in "ActionsNamedWithEllipsis" (read once).
    static std::string localizedNameOfType(const std::string& type);
    static std::string tooltipOfType(const std::string& type);
    static std::string localizedNameInInspectorOfType(const std::string& type);
    static const std::vector<std::string>& actionsNamedWithEllipsis();
    std::string localizedName() const { return localizedNameOfType(actionType()); }
    std::string localizedNameInInspector() const { return localizedNameInInspectorOfType(actionType()); }

    // MARK: Owner and document hooks

    // The actor or group holding the action (not retained). Setting it calls the two hooks.
    plat::Object* owner() const { return owner_.get(); }
    void setOwner(plat::Object* owner);
    virtual void ownerWillChange() { }
    virtual void ownerDidChange() { }
    virtual void didAddToDocument() { }
    virtual void willRemoveFromDocument() { }
    virtual void didConnectToDocument() { }
    virtual void willDisconnectFromDocument() { }

    // What the action reaches through its owner; null without one.
    plat::Object* quorObject() override;
    KXStackDocument* document();
    KXStack* stack();
    KXCard* card();
    plat::UndoManager* undoManager();

    // MARK: Flags and events

    // While a synchronous action runs, the synchronizer waits for its finish before the next.
    virtual bool isSynchronous() const { return synchronous_; }
    virtual bool canChangeSynchronousFlag() const { return true; }
    // Announced (kinds 1 and 2 of KXActionSynchronousAttribute); no undo.
    void setSynchronous(bool flag);

    const std::vector<plat::Ref<KXActionEvent>>& events() const { return events_; }
    // Undoable ("Set Action Events"), announced; nothing when equal.
    void setEvents(std::vector<plat::Ref<KXActionEvent>> events);
    // Appends (also an event already present); removes every event equal to the given one.
    void addActionEvent(KXActionEvent* event);
    void removeActionEvent(KXActionEvent* event);
    bool runsWithActionEvent(const KXActionEvent* event) const;

    virtual bool wantsSaveAfterRemove() const { return true; }
    virtual bool supportedInWebPlayer() const { return true; }
    virtual bool supportedInStackTakeaway() const { return true; }
    virtual bool supportedInIPad() const { return false; }

    // MARK: Validity

    virtual bool isValid() const { return true; }
    virtual bool isAbleToStartInInvalidState() const { return false; }
    // Kinds 1 and 2 of KXActionValidationStatusAttribute, so that holders read `isValid` again.
    void updateActionValidationStatus();

    // MARK: Running

    // Starts the work; the base raises (a programming error: every concrete kind overrides it).
    virtual void startInContext(KXActionExecutionContext* context);
    // Asked by the context before a start; no skips the action without a notice.
    virtual bool canRunInContext(KXActionExecutionContext* context) { return true; }
    virtual bool canBeStopped() const { return false; }
    // Ends the work; the base posts the finish.
    virtual void stop(plat::Object* sender);
    // Posts "KXQuorActionDidFinish" with the action as object.
    void notifyDidFinish();
    // Before a card's arrive actions run, for every action of the stack, the card and its
    // objects (the play-movie action hides its movie objects here).
    virtual void performPrimarySetupOnCardActionExecutionContext(KXCard* card, KXActionExecutionContext* context) { }
    // Once per action after a document is bound to its window: rewrites older stored forms.
    virtual void convertOldVersionAttributesIfNeeded() { }

    // MARK: Copying

    // A copy through the stored form: same attributes and events, no owner, and the source's
    // flag when the class lets it change.
    plat::Ref<plat::Object> copyObject() const override;
    plat::Ref<KXAction> copy() const { return plat::objectCast<KXAction>(copyObject()); }
    // Flattening objects into one image object: a copy in which references to the replaced
    // objects name the image object; the base answers a plain copy.
    virtual plat::Ref<KXAction> copyReplacingObjectUIDsSortedByPriorityWithImageObjectUID(
        const std::vector<std::string>& replaced, const std::vector<std::string>& byPriority, KXUID* imageObject) const;

    // Never answers KXRunScriptActionValidation; KXMediaCopySupport and KXActionCopySupport only
    // when the action's class adopts them (never the object's on the action's behalf); anything
    // else the action itself when it conforms, else its object.
    plat::Object* queryQuorInterface(const plat::Protocol& protocol) override;

    // MARK: Exchange XML and web export

    // The tablet exchange: an element "action" with a fresh "uid" each call and "eventType"
    // ("arrive", "leave" or "click" for the first event). Kinds add their attributes and
    // children; only kinds that answer `canBeStoredAsXMLElement` (and `supportedInIPad`) are
    // written by an object's actor element.
    virtual const char* XMLElementName() const { return "action"; }
    virtual bool canBeStoredAsXMLElement() const { return false; }
    virtual KXXMLElement XMLElementRepresentationInContext(plat::Object* context) const;
    // Adds the event the element names ("arrive", "leave", anything else click).
    virtual void importFromXMLElementRepresentationInContext(const KXXMLElement& element, plat::Object* context);
    // {"type": the action's type}; null for an invalid action. Kinds add their keys.
    plat::Value HTML5DictionaryRepresentationInContext(plat::Object* context) override;

    // Observers of the action's attributes register with the action itself.
    KXAttributeObserving* attributeObservingController() override { return this; }

    // MARK: Storing

    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext* context) const override;
    bool setExtraValueForUndefinedKey(const plat::Value& value, const std::string& key) override;
    std::optional<plat::Value> extraValueForUndefinedKey(const std::string& key) const override;
    // Every stored key loads: keys of the class through its keys, others kept as read.
    std::vector<std::string> keysForExtraLoadingWithCodingContext(const EXCodingContext*) const override { return {}; }

protected:
    ~KXAction() override = default;
    plat::Object* attributeObservedObject() override { return this; }
    // Keys of a class not built yet, kept as read and written back (placeholders only).
    plat::Dictionary& keptValues() { return stored_; }
    const plat::Dictionary& keptValues() const { return stored_; }

private:
    plat::WeakRef<plat::Object> owner_;
    bool synchronous_ = false;
    std::vector<plat::Ref<KXActionEvent>> events_;
    plat::Dictionary stored_;
};

// MARK: The intermediate bases

// Actions that do something on the card (play, show, run...); adds nothing.
class KXToDoAction : public KXAction {
    QUOR_OBJECT(KXToDoAction, KXAction)
public:
    KXToDoAction() = default;

protected:
    ~KXToDoAction() override = default;
};

// Actions that take the player away from the card (another card, another stack): synchronous
// and fixed so. Cards and stacks refuse them on their leave event.
class KXTakeawayAction : public KXAction {
    QUOR_OBJECT(KXTakeawayAction, KXAction)
public:
    KXTakeawayAction() = default;
    bool isSynchronous() const override { return true; }
    bool canChangeSynchronousFlag() const override { return false; }
    bool supportedInIPad() const override { return true; }

protected:
    ~KXTakeawayAction() override = default;
};

// The base of most library actions; an object has at most one of them per event.
class KXNBAAction : public KXAction {
    QUOR_OBJECT(KXNBAAction, KXAction)
public:
    KXNBAAction() = default;

protected:
    ~KXNBAAction() override = default;
};
