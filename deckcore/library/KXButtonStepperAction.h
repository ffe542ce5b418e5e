// The button stepper: moves a highlight over the buttons the author chose with keys (1 or the
// space bar forward, 2 backward) and runs the highlighted button's actions on Return, keypad
// Enter, the digit 3 or a click. It hides the cursor while it runs and ends on Escape.
//
// Stored keys: the base's, then "buttonUIDs" as a collection. Exchange XML: "actButtonStepper"
// with one "buttonUID" child per button, its text the UID. HTML5: "objects", a list of {"id"}.
#pragma once

#include "deckcore/library/KXButtonListAction.h"

class KXButtonStepperButtonsAttribute : public virtual KXAttribute {
public:
    QUOR_PROTOCOL_DECL()
};
class KXButtonStepperActionAttributes {
public:
    QUOR_PROTOCOL_DECL()
    virtual ~KXButtonStepperActionAttributes() = default;
};

class KXButtonStepperAction : public KXButtonListAction, public KXButtonStepperActionAttributes {
    QUOR_OBJECT(KXButtonStepperAction, KXSpecialAccessAction)
public:
    KXButtonStepperAction() = default;

    // Undoable ("KXButtonStepperSetTargetButtons"), announced.
    void setButtonUIDs(std::vector<plat::Ref<KXUID>> uids) override;

    static bool isObjectActivationEvent(plat::Event* event);
    // Runs the highlighted button's actions (nothing highlighted: nothing).
    bool handleMouseDownEvent(plat::Event* event) override;

    const char* XMLElementName() const override { return "actButtonStepper"; }
    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext* context) const override;

protected:
    ~KXButtonStepperAction() override = default;
    void setRunningInContext(KXActionExecutionContext* context, KXAction* action) override;
    bool isRunningInContext(KXActionExecutionContext* context) override;
    void handleOtherKeyDown(plat::Event* event) override;
};
