// The button scanner: lets a user work a card with one switch. While it runs it highlights the
// usable buttons of the card one after another on a timer (the last in the card's tree order
// first, then backwards, over and over), each announced by the base's audio cue. Return, keypad
// Enter, the digits 0 to 3, the space bar or a click run the highlighted button's actions, and
// when they have finished the scan ends; Escape ends it without choosing.
//
// Usable buttons: system-style buttons that show the interactive highlight, neither locked nor
// hidden in the player, found afresh at every start (a button hidden, locked or deleted since the
// last run is not highlighted, and a changed card is seen).
//
// Timing: the first highlight `resetDelay` seconds after the start (0.25), then one move every
// `scanDelay` seconds (1). With `scanCyclesCount` n above 0 the scan stops when pass n + 1 would
// begin. While a scanner key is held the highlight stays; releasing it chooses.
//
// Stored keys: the base's, then "scanDelay", "resetDelay", "scanCyclesCount", "hidesCursor".
// Exchange XML: "actButtonScanner". Main thread only.
#pragma once

#include "deckcore/canvas/KXCanvasActionsEngine.h"
#include "deckcore/library/KXAccessCueAction.h"

class KXButtonScannerScanDelayAttribute : public virtual KXAttribute {
public:
    QUOR_PROTOCOL_DECL()
};
class KXButtonScannerResetDelayAttribute : public virtual KXAttribute {
public:
    QUOR_PROTOCOL_DECL()
};
class KXButtonScannerScanCyclesAttribute : public virtual KXAttribute {
public:
    QUOR_PROTOCOL_DECL()
};
class KXButtonScannerHidesCursorAttribute : public virtual KXAttribute {
public:
    QUOR_PROTOCOL_DECL()
};
class KXButtonScannerActionAttributes {
public:
    QUOR_PROTOCOL_DECL()
    virtual ~KXButtonScannerActionAttributes() = default;
};

class KXButtonScannerAction : public KXSpecialAccessAction,
                              public KXButtonScannerActionAttributes,
                              public KXActionExecutionRequestor {
    QUOR_OBJECT(KXButtonScannerAction, KXSpecialAccessAction)
public:
    KXButtonScannerAction() = default;

    // MARK: Settings (undoable, announced; nothing for an equal value)

    float scanDelay() const { return scanDelay_; }
    void setScanDelay(float seconds);
    float resetDelay() const { return resetDelay_; }
    void setResetDelay(float seconds);
    uint32_t scanCyclesCount() const { return scanCyclesCount_; }
    void setScanCyclesCount(uint32_t count);
    bool hidesCursor() const { return hidesCursor_; }
    void setHidesCursor(bool flag);

    // MARK: Buttons

    // A system-style button with the interactive highlight, neither locked nor hidden.
    bool canUseObject(plat::Object* object) override;
    // The usable buttons of the action's card in its tree order (found on each call; a run keeps
    // the list it found at its start).
    std::vector<plat::Ref<plat::Object>> availableButtons() override;
    bool isValid() const override;
    plat::Object* activeObject() override;
    uint32_t currentButtonIndex() const { return currentButtonIndex_; }
    void setCurentButtonIndex(uint32_t index);
    bool isRunning() const { return context_ != nullptr; }
    uint32_t cyclesDoneCount() const { return cyclesDoneCount_; }

    // MARK: Running

    void startInContext(KXActionExecutionContext* context) override;
    void stop(plat::Object* sender) override;
    void moveToNextButton();
    void runActionsForActiveObject();
    bool isButtonScannerEvent(plat::Event* event);
    bool handleKeyDownEvent(plat::Event* event) override;
    bool handleKeyUpEvent(plat::Event* event) override;
    bool handleMouseDownEvent(plat::Event* event) override;
    // The chosen button's actions have finished: the scan ends.
    void actionsForObjectDidFinishForEventInActionExecutionManager(
        plat::Object* object, KXActionEvent* event, KXActionExecutionManager* manager) override;

    // MARK: The stack whose children re-announce the action's validity (editors)

    KXNode* currentStack() const { return currentStack_.get(); }
    void setCurrentStack(KXNode* stack);
    void containerAttributeDidChange(plat::Object* notification);

    // MARK: Exchange and web export

    const char* XMLElementName() const override { return "actButtonScanner"; }
    KXXMLElement XMLElementRepresentationInContext(plat::Object* context) const override;
    void importFromXMLElementRepresentationInContext(const KXXMLElement& element, plat::Object* context) override;
    plat::Value HTML5DictionaryRepresentationInContext(plat::Object* context) override;
    bool canBeExportedToHTML5DocumentType(const std::string& documentType) override;
    bool supportedInIPad() const override { return true; }

    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext* context) const override;

protected:
    ~KXButtonScannerAction() override;

private:
    friend struct KXButtonScannerActionStoring;
    void cancelPendingMove();
    void scheduleMove(double seconds);

    float scanDelay_ = 1.0f;
    float resetDelay_ = 0.25f;
    uint32_t scanCyclesCount_ = 0;
    std::vector<plat::Ref<plat::Object>> availableObjects_;
    uint32_t currentButtonIndex_ = notFound;
    plat::Ref<KXActionExecutionContext> context_;
    uint32_t cyclesDoneCount_ = 0;
    bool isChildActionRunning_ = false;
    bool hidesCursor_ = true;
    plat::WeakRef<KXNode> currentStack_;
    plat::Ref<plat::Timer> pendingMove_;
};
