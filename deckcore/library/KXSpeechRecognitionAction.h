// The speech-recognition action: the names of chosen objects become spoken commands. Running it
// hands the names of its objects to the run context's recognizer, which adds them to the commands
// it listens for; saying a name later runs the actions of the object of that name when it is on
// the current card (KXActionExecutionContext). Without a usable name, running switches recognition
// off. The action finishes inside its start; it is synchronous and fixed so.
//
// An object counts when it is found anywhere in the stack by its UID, carries actions and has a
// name. A leave or click action that runs while the player changes cards does nothing (an arrive
// action goes on: its card is the one arriving).
//
// Stored form: the base's keys and "objectUIDs-EXConformedCollection" (stored UIDs, in the
// author's order). No exchange element, no web form.
//
// Flattening objects into a picture: a copy for the picture names the picture (once) in place of
// the objects it replaces; merging another such action appends its objects, the replaced ones as
// the picture, added only once and only when not named yet.
#pragma once

#include "deckcore/actions/KXAction.h"
#include "deckcore/actions/KXMergeableActions.h"

#include <string>
#include <vector>

class KXObjectAttributes;

// The objects an action refers to (announced when the list changes).
class KXObjectUIDsAttribute : public virtual KXAttribute {
public:
    QUOR_PROTOCOL_DECL()
};

class KXSpeechRecognitionActionAttributes : public virtual KXObjectUIDsAttribute {
public:
    QUOR_PROTOCOL_DECL()
};

class KXSpeechRecognitionAction : public KXNBAAction,
                                  public KXSpeechRecognitionActionAttributes,
                                  public KXMergeableAction {
    QUOR_OBJECT(KXSpeechRecognitionAction, KXNBAAction)
public:
    KXSpeechRecognitionAction() = default;

    const std::vector<plat::Ref<KXUID>>& objectUIDs() const { return objectUIDs_; }
    // Undoable ("Set Objects"), announced with the validation status; nothing when equal. Null
    // entries are dropped.
    void setObjectUIDs(std::vector<plat::Ref<KXUID>> uids);
    // The object of that UID anywhere in the stack when it carries actions, else null.
    KXObjectAttributes* objectWithUID(const KXUID* uid);
    // The names of the objects, in order, the empty ones left out.
    std::vector<std::string> commandNames();

    bool isSynchronous() const override { return true; }
    bool canChangeSynchronousFlag() const override { return false; }
    void startInContext(KXActionExecutionContext* context) override;

    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext* context) const override;

    plat::Ref<KXAction> copyReplacingObjectUIDsSortedByPriorityWithImageObjectUID(
        const std::vector<std::string>& replaced, const std::vector<std::string>& byPriority,
        KXUID* imageObject) const override;
    void mergeInSpeechRecognitionActionReplacingObjectUIDsSortedByPriorityWithImageObjectUID(
        KXSpeechRecognitionAction* other, const std::vector<std::string>& replaced, KXUID* imageObject);
    void mergeInActionReplacingObjectUIDsSortedByPriorityWithImageObjectUID(KXAction* other,
        const std::vector<std::string>* replaced, const std::vector<std::string>& byPriority,
        KXUID* imageObject) override;

protected:
    ~KXSpeechRecognitionAction() override = default;

private:
    friend struct KXSpeechRecognitionActionStoring;
    std::vector<plat::Ref<KXUID>> objectUIDs_;
};
