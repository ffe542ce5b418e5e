// The base of every action that takes the player to another card: it holds the transition to
// show, makes a navigation operation through a hook each kind fills, hands it to the document's
// navigation controller and ends when the operation is finished or cancelled. Synchronous (a
// takeaway action): the queue waits for the card change before it runs what follows.
//
// One change-card action navigates at a time in the whole process (a count shared by every
// document): while one navigates, the others refuse to run.
//
// The transition is the action's own: the action is its delegate (its undoable changes go to the
// action's undo manager), and an editor that asks the action for KXTransitionAttributes gets the
// transition itself. Exchange XML: a "transition" child with a fresh "uid" per export, "name" and
// "duration" ("%.1f"); an element without one imports as a plain transition of 0 seconds. Web
// export: "effect" (the export's name of the transition) and "duration" ("%.1f").
//
// Main thread only.
#pragma once

#include "deckcore/actions/KXAction.h"
#include "deckcore/model/KXTransition.h"
#include "deckcore/util/interface/KXAlert.h"

#include <cstdint>
#include <string>

class KXActionExecutionContext;
class KXAttributeNotificationCenter;
class KXNavigationOperation;

// The transition of a change-card action, as editors observe it.
class KXTransitionAttribute : public virtual KXAttribute {
public:
    QUOR_PROTOCOL_DECL()
    virtual KXTransition* transition() const = 0;
};

class KXChangeCardActionAttributes : public virtual KXTransitionAttribute {
public:
    QUOR_PROTOCOL_DECL()
    virtual void setTransition(KXTransition* transition) = 0;
};

class KXChangeCardAction : public KXTakeawayAction, public KXChangeCardActionAttributes, public KXTransitionDelegate {
    QUOR_OBJECT(KXChangeCardAction, KXTakeawayAction)
public:
    KXChangeCardAction() = default;

    // MARK: Hooks of the kinds
    // Whether the destination can be reached; when not, the kind's alert shows and the action
    // ends.
    virtual bool canGoToQuorDestinationCard() { return true; }
    // The operation to hand on; null: the action ends without navigating. The base raises: every
    // kind makes its own.
    virtual plat::Ref<KXNavigationOperation> createNavigationOperation();
    virtual void willStartNavigationOperation(KXNavigationOperation*) { }
    virtual void willConcludeNavigationOperation(KXNavigationOperation*) { }
    // The "Alerts" texts of the alert shown when the destination cannot be reached.
    virtual std::string cantChangeCardAlertTitle() const;
    virtual std::string cantChangeCardAlertMessage() const;
    // Made on first use with the two texts above.
    KXAlert* alert();

    // MARK: The transition
    // Made on first use as a plain new transition. Setting another one is undoable ("Change
    // Transition") and announced (KXTransitionAttribute); the action becomes the new one's
    // delegate and stops being the old one's.
    KXTransition* transition() const override;
    void setTransition(KXTransition* transition) override;
    // The transition's questions: the action's own undo manager and attribute centre.
    plat::UndoManager* undoManagerForTransition(KXTransition*) override { return undoManager(); }
    KXAttributeNotificationCenter* attributeNotificationCenterForTransition(KXTransition*);
    // KXTransitionAttributes (and interfaces adopting it) answer the transition.
    plat::Object* queryQuorInterface(const plat::Protocol& protocol) override;

    // MARK: Running
    bool canBeStopped() const override { return !isRunning_; }
    // No while any change-card action navigates.
    bool canRunInContext(KXActionExecutionContext* context) override;
    void startInContext(KXActionExecutionContext* context) override;
    // Before the deferred navigate, stopping also cancels it: the action has ended and must not
    // navigate afterwards.
    void stop(plat::Object* sender) override;
    // Lets the context go, then posts the finish.
    virtual void finish();
    // The deferred step of the start: makes the operation and hands it to the navigation
    // controller.
    void setAndPerformNavigationOperationInContext(KXActionExecutionContext* context);

    KXNavigationOperation* navigationOperation() const { return navigationOperation_.get(); }
    bool isNavigating() const { return isRunning_; }
    // The change-card actions navigating in the process.
    static int navigatingCount();

    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext* context) const override;

    // MARK: Exchange XML and web export
    KXXMLElement XMLElementRepresentationInContext(plat::Object* context) const override;
    void importFromXMLElementRepresentationInContext(const KXXMLElement& element, plat::Object* context) override;
    // The "transition" child of the action's element.
    KXXMLElement xmlTransitionElement() const;
    bool canBeExportedToHTML5DocumentType(const std::string&) override { return true; }
    plat::Value HTML5DictionaryRepresentationInContext(plat::Object* context) override;
    bool hasUnsupportedHTML5FeaturesForDocumentType(const std::string& documentType) override;
    plat::Value HTML5UnsupportedFeaturesForDocumentType(const std::string& documentType) override;
    std::string HTML5UnsupportedFunctionalityDescription() override { return {}; }

protected:
    ~KXChangeCardAction() override;
    // The base's web dictionary (type, effect, duration), null for an invalid action: kinds that
    // answer their own dictionary start from it.
    plat::Value changeCardHTML5Dictionary(plat::Object* context);
    // The context held between the start and the end (null otherwise).
    KXActionExecutionContext* runContext() const { return context_.get(); }
    // The navigation is over (or never began): the action ends and the count goes down.
    void stopCurrentNavigationOperation();
    // Shows `alert` through the context; the action ends when it is dismissed.
    void showAlertAndFinish(KXActionExecutionContext* context, KXAlert* alert);
    virtual void navigationOperationStageDidChange(KXNavigationOperation* operation);
    // Whether the context shows the action's own stack (the kinds that stay in their stack).
    bool isInOwnStack(KXActionExecutionContext* context);

private:
    void forgetNavigationOperation();

    plat::Ref<KXActionExecutionContext> context_;
    mutable plat::Ref<KXTransition> transition_;
    plat::Ref<KXNavigationOperation> navigationOperation_;
    plat::Ref<KXAlert> alert_;
    bool isRunning_ = false;
    // The deferred navigate pending, by start: a stop or a later start makes it stale.
    uint64_t pendingNavigate_ = 0;
    uint64_t navigateGeneration_ = 0;
    bool countRaised_ = false;
};
