// The button lister: moves a highlight over the buttons the author chose with keys (1 or the
// space bar forward, 2 backward) or clicks (forward), and runs the highlighted button's actions
// by itself `performDelay` seconds after the button was highlighted; with `shouldRepeat`, again
// every `performDelay` seconds, each run first stopping the previous one. Moving the highlight
// cancels the pending run and starts the delay again. It hides the cursor while it runs and ends
// on Escape.
//
// Stored keys: the base's, then "performDelay", "shouldRepeat", then "buttonUIDs" as a
// collection. Exchange XML: "actButtonLister" with "performDelay" and "shouldRepeat" and one
// "buttonUID" child per button. HTML5: "objects", "timer" and "isLooped".
#pragma once

#include "deckcore/library/KXButtonListAction.h"

class KXButtonListerRepeatAttribute : public virtual KXAttribute {
public:
    QUOR_PROTOCOL_DECL()
};
class KXButtonListerDelayAttribute : public virtual KXAttribute {
public:
    QUOR_PROTOCOL_DECL()
};
class KXButtonListerButtonsAttribute : public virtual KXAttribute {
public:
    QUOR_PROTOCOL_DECL()
};
class KXButtonListerActionAttributes {
public:
    QUOR_PROTOCOL_DECL()
    virtual ~KXButtonListerActionAttributes() = default;
};

class KXButtonListerAction : public KXButtonListAction, public KXButtonListerActionAttributes {
    QUOR_OBJECT(KXButtonListerAction, KXSpecialAccessAction)
public:
    KXButtonListerAction() = default;

    // Undoable ("KXButtonListerSetTargetButtons"), announced.
    void setButtonUIDs(std::vector<plat::Ref<KXUID>> uids) override;
    float performDelay() const { return performDelay_; }
    // Undoable ("KXButtonListerSetDelay"); a delay that is no finite number is refused.
    void setPerformDelay(float seconds);
    bool shouldRepeat() const { return shouldRepeat_; }
    // Undoable ("KXButtonListerSetRepeat").
    void setShouldRepeat(bool flag);

    // Cancels the pending run first; a highlighted button's run is scheduled after the delay.
    void setCurentButtonIndex(int64_t index) override;
    void runActionsForActiveObject() override;
    // Moves forward.
    bool handleMouseDownEvent(plat::Event* event) override;
    void stop(plat::Object* sender) override;
    bool hasPendingRun() const { return pendingRun_ != nullptr; }

    const char* XMLElementName() const override { return "actButtonLister"; }
    KXXMLElement XMLElementRepresentationInContext(plat::Object* context) const override;
    void importFromXMLElementRepresentationInContext(const KXXMLElement& element, plat::Object* context) override;
    plat::Value HTML5DictionaryRepresentationInContext(plat::Object* context) override;
    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext* context) const override;

protected:
    ~KXButtonListerAction() override;
    void setRunningInContext(KXActionExecutionContext* context, KXAction* action) override;
    bool isRunningInContext(KXActionExecutionContext* context) override;
    void willChangeIndex() override { cancelPendingRun(); }

private:
    friend struct KXButtonListerActionStoring;
    void cancelPendingRun();
    void scheduleRun();

    float performDelay_ = 0;
    bool shouldRepeat_ = false;
    plat::Ref<plat::Timer> pendingRun_;
};
