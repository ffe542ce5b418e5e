// What the button stepper and the button lister share: a list of buttons the author chose (by
// UID, in order), a highlight moved over them by keys (1 or the space bar forward, 2 backward,
// both wrapping), Escape ending the run, the cursor hidden while they run. The two classes stand
// directly on KXSpecialAccessAction in the class registry; this C++ base only carries the common
// code and is never made by name.
//
// The buttons are found at every start (each stored UID looked up anywhere in the card's tree,
// UIDs that find nothing skipped), so a button deleted or a UID changed since the last run is
// seen. Platform key events carry no repeat flag: a key-down of a key this action saw go down and
// not yet up counts as a repeat (taken and ignored). Main thread only.
#pragma once

#include "deckcore/actions/KXMergeableActions.h"
#include "deckcore/library/KXAccessCueAction.h"

#include <set>
#include <utility>

class KXButtonListAction : public KXSpecialAccessAction, public KXMergeableAction {
public:
    // MARK: Buttons

    const std::vector<plat::Ref<KXUID>>& buttonUIDs() const { return buttonUIDs_; }
    // Undoable under the class's own name, announced; nothing for an equal list.
    virtual void setButtonUIDs(std::vector<plat::Ref<KXUID>> uids) = 0;

    // A system-style button with the interactive highlight that is not locked (the web export
    // asks; the running action does not filter).
    bool canUseObject(plat::Object* object) override;
    // The objects of the stored UIDs on the action's card, in order, found on each call.
    std::vector<plat::Ref<plat::Object>> availableButtons() override;
    plat::Object* activeObject() override;
    int32_t currentButtonIndex() const { return currentButtonIndex_; }
    // Nothing without buttons; else wraps (below 0 the last, at or beyond the count the first)
    // unless not-found, stores and highlights.
    virtual void setCurentButtonIndex(int64_t index);
    bool isRunning() const { return context_ != nullptr; }

    static bool isMoveForwardEvent(plat::Event* event);
    static bool isMoveBackwardEvent(plat::Event* event);

    // MARK: Running

    void startInContext(KXActionExecutionContext* context) override;
    void stop(plat::Object* sender) override;
    bool handleKeyDownEvent(plat::Event* event) override;
    bool handleKeyUpEvent(plat::Event* event) override;
    // Stops what this action started, then runs the highlighted button's actions for this action.
    virtual void runActionsForActiveObject();

    // MARK: Flattening

    // Without the replaced buttons; null when none is left.
    plat::Ref<KXAction> copyReplacingObjectUIDsSortedByPriorityWithImageObjectUID(
        const std::vector<std::string>& replaced, const std::vector<std::string>& byPriority,
        KXUID* imageObject) const override;
    // Appends the other's buttons that are not replaced, also those already listed.
    void mergeInActionReplacingObjectUIDsSortedByPriorityWithImageObjectUID(KXAction* other,
        const std::vector<std::string>* replaced, const std::vector<std::string>& byPriority,
        KXUID* imageObject) override;

    // MARK: Exchange and web export

    bool canBeExportedToHTML5DocumentType(const std::string& documentType) override;
    KXXMLElement XMLElementRepresentationInContext(plat::Object* context) const override;
    void importFromXMLElementRepresentationInContext(const KXXMLElement& element, plat::Object* context) override;
    plat::Value HTML5DictionaryRepresentationInContext(plat::Object* context) override;

    // The stored list ("buttonUIDs" as a collection) and its reading, for the classes' records.
    plat::Value storedButtonUIDs() const;
    void loadButtonUIDs(const plat::Value& value);

protected:
    KXButtonListAction() = default;
    ~KXButtonListAction() override = default;

    // The class's registration with the run context (stepper or lister slot).
    virtual void setRunningInContext(KXActionExecutionContext* context, KXAction* action) = 0;
    virtual bool isRunningInContext(KXActionExecutionContext* context) = 0;
    // What the class does after the key handling common to both (the stepper's activation).
    virtual void handleOtherKeyDown(plat::Event*) { }
    // Called before a new index is stored (the lister cancels its pending run).
    virtual void willChangeIndex() { }
    void setButtonUIDsUndoably(std::vector<plat::Ref<KXUID>> uids,
        void (KXButtonListAction::*setter)(std::vector<plat::Ref<KXUID>>), const char* undoKey,
        const plat::Protocol& attribute);

    KXActionExecutionContext* context() const { return context_.get(); }

private:
    static std::string heldKey(plat::Event* event);

    std::vector<plat::Ref<KXUID>> buttonUIDs_;
    int32_t currentButtonIndex_ = int32_t(notFound);
    plat::Ref<KXActionExecutionContext> context_;
    std::vector<plat::Ref<plat::Object>> availableObjects_;
    std::set<std::string> keysDown_;
};
