// The sequencer action: runs the default-event actions of other objects one after another in
// time. It holds a list of items, each naming an object (by UID, anywhere in the stack) and a
// delay in seconds from the start of the run; its run asks the run context to start each object's
// actions after its delay (through the engine's automatic timers) and lasts until every started
// object has reported the end of its actions. Objects hidden in the player are left out unless an
// item at or before their delay (or the object itself) shows them with a show/hide action.
// Items of objects that no longer exist are skipped at run time and kept in the list.
//
// An object named by several items runs several times; each end report of it takes one of its
// entries off the list of objects still running, so the run ends only when every step has ended.
//
// Stored keys: the base's, then "sequenceItems" (a collection of KXSequenceItem). Loading also
// reads the older form, "objectUIDs" (the delays then live in each object's actor and are taken
// from there by `convertOldVersionAttributesIfNeeded`). Exchange element "actSequencer" with one
// "sequenceItem" child per item ("objectUID", "delay" "%.2f"); web form "sequenceItems":
// [{"object", "delay" "%.2f"}]. Main thread only.
#pragma once

#include "deckcore/actions/KXAction.h"
#include "deckcore/actions/KXActionExecutionContext.h"
#include "deckcore/actions/KXMergeableActions.h"
#include "deckcore/canvas/KXCanvasActionsEngine.h"
#include "deckcore/util/objects/KXUID.h"

#include <cstdint>
#include <vector>

// One step: the object whose actions run, and when (seconds from the start of the run).
// Items are equal only to themselves. Stored keys: "delay", "objectUID".
class KXSequenceItem : public KXObject, public EXKeyValueCoding {
    QUOR_OBJECT(KXSequenceItem, KXObject)
public:
    static plat::Ref<KXSequenceItem> initWithUIDWithDelay(KXUID* uid, float delay);
    KXSequenceItem() = default;

    KXUID* objectUID() const { return objectUID_.get(); }
    void setObjectUID(KXUID* uid) { objectUID_ = uid; }
    float delay() const { return delay_; }
    void setDelay(float delay) { delay_ = delay; }

    // A new item through the stored form.
    plat::Ref<plat::Object> copyObject() const override;
    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext* context) const override;

protected:
    ~KXSequenceItem() override = default;

private:
    friend struct KXSequenceItemStoring;
    plat::Ref<KXUID> objectUID_;
    float delay_ = 0;
};

class KXSequenceItemsAttribute : public virtual KXAttribute {
public:
    QUOR_PROTOCOL_DECL()
};

class KXSequencerAction : public KXNBAAction,
                          public KXSequencerActionAttributes,
                          public KXSequenceItemsAttribute,
                          public KXActionExecutionRequestor,
                          public KXMergeableAction {
    QUOR_OBJECT(KXSequencerAction, KXNBAAction)
public:
    using Items = std::vector<plat::Ref<KXSequenceItem>>;
    KXSequencerAction() = default;

    const Items& sequenceItems() const { return sequenceItems_; }
    // Undoable ("Set Objects"), announced inside the validation status; nothing for the same
    // items in the same order. Ends the older form.
    void setSequenceItems(Items items);

    // The object with that UID anywhere in the action's stack, or null.
    plat::Object* objectWithUID(const KXUID* uid);
    static std::vector<plat::Ref<KXUID>> objectUIDsForSequnceItems(const Items& items);
    std::vector<plat::Ref<plat::Object>> objectsWithSequenceItems(const Items& items);
    KXSequenceItem* sequenceItemForObjectWithUID(const KXUID* uid) const;
    // The objects of the current run whose actions have not ended yet (an object once per step).
    const std::vector<plat::Ref<plat::Object>>& objectsWithRunningActions() const { return running_; }
    // The runnable objects of the items and their delays, paired by position.
    void getObjectsDelaysForSequenceItems(
        std::vector<plat::Ref<plat::Object>>* objects, std::vector<double>* delays, const Items& items);
    // Whether a hidden object is left out: no item at or before `delay` (nor one of the object
    // itself) has an object whose show/hide action shows or toggles it.
    bool shouldIgnoreObjectWithDelay(plat::Object* object, float delay);

    bool isRunning() const { return context_ != nullptr; }

    // MARK: The engine's questions

    bool canBeStopped() const override { return true; }
    bool isValid() const override { return !sequenceItems_.empty(); }
    bool supportedInIPad() const override { return true; }
    bool canBeStoredAsXMLElement() const override { return true; }
    const char* XMLElementName() const override { return "actSequencer"; }
    bool canBeExportedToHTML5DocumentType(const std::string&) override { return true; }

    void startInContext(KXActionExecutionContext* context) override;
    void stop(plat::Object* sender) override;
    void actionsForObjectDidFinishForEventInActionExecutionManager(
        plat::Object* object, KXActionEvent* event, KXActionExecutionManager* manager) override;

    // The older form: one item per UID with delay 0 (only while the action has no items), and
    // the delays taken from the objects' actors once the document is bound.
    void setObjectUIDs(const std::vector<plat::Ref<KXUID>>& uids);
    bool isOldFormat() const { return oldFormat_; }
    void convertOldVersionAttributesIfNeeded() override;

    // MARK: Exchange, web form, flattening

    KXXMLElement XMLElementRepresentationInContext(plat::Object* context) const override;
    void importFromXMLElementRepresentationInContext(const KXXMLElement& element, plat::Object* context) override;
    plat::Value HTML5DictionaryRepresentationInContext(plat::Object* context) override;
    // Without the items of the flattened objects; null when none is left.
    plat::Ref<KXAction> copyReplacingObjectUIDsSortedByPriorityWithImageObjectUID(
        const std::vector<std::string>& replaced, const std::vector<std::string>& byPriority,
        KXUID* imageObject) const override;
    // Appends the other's items that do not name a flattened object.
    void mergeInActionReplacingObjectUIDsSortedByPriorityWithImageObjectUID(KXAction* other,
        const std::vector<std::string>* replaced, const std::vector<std::string>& byPriority,
        KXUID* imageObject) override;

    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext* context) const override;

protected:
    ~KXSequencerAction() override = default;

private:
    friend struct KXSequencerActionStoring;
    void loadSequenceItems(const plat::Value& value);
    void loadObjectUIDs(const plat::Value& value);
    // Ends the run on the next turn of the main run loop (once per run).
    void finishOnNextTurn();
    void finishRun();

    Items sequenceItems_;
    std::vector<plat::Ref<plat::Object>> running_;
    plat::Ref<KXActionExecutionContext> context_;
    uint64_t run_ = 0; // counts starts, so that a finish pending from an ended run does nothing
    bool finishPending_ = false;
    bool oldFormat_ = false;
};
