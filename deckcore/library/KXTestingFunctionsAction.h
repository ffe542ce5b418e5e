// The testing-functions action feeds the stack's answer recorder (KXTestingFunctions): by its
// type it records the current card's answer as correct (1) or incorrect (2), naming the object
// that runs the action as the answer, or asks the user's name (3) in a sheet that the recorder
// writes with the results; any other type does nothing. Always synchronous: what follows waits
// for the answer or the name.
//
// In a document never saved the results have nowhere to go: an alert sheet asks first, and only
// "Continue" goes on. The name sheet ("TestingFunctionsUserName", made in code: a label, a field
// and a default OK button that Return presses) cannot be closed with an empty name. A stack
// without a recorder records nothing; the action still finishes.
//
// Stored key after the base's: "testingFunctionType". Not exported, not in the tablet package.
//
// Main thread only.
#pragma once

#include "deckcore/actions/KXAction.h"

#include <memory>

namespace plat {
class Button;
class TextView;
class Window;
}
class KXTestingFunctions;

class KXTestingFunctionTypeAttribute : public virtual KXAttribute {
public:
    QUOR_PROTOCOL_DECL()
};
class KXTestingFunctionsActionAttributes : public virtual KXTestingFunctionTypeAttribute {
public:
    QUOR_PROTOCOL_DECL()
};

class KXTestingFunctionsAction : public KXNBAAction, public KXTestingFunctionsActionAttributes {
    QUOR_OBJECT(KXTestingFunctionsAction, KXNBAAction)
public:
    enum : int32_t { RecordCorrectAnswer = 1, RecordIncorrectAnswer = 2, AskUserName = 3 };

    KXTestingFunctionsAction() = default;

    int32_t testingFunctionType() const { return testingFunctionType_; }
    // Undoable, announced; nothing when unchanged.
    void setTestingFunctionType(int32_t type);

    // MARK: Running
    void startInContext(KXActionExecutionContext* context) override;
    void continueInContext(KXActionExecutionContext* context);
    bool isSynchronous() const override { return true; }
    bool canChangeSynchronousFlag() const override { return false; }

    // The name sheet, made on first request (null without a display), its field and its default
    // button; the button's action.
    plat::Window* askUserNameWindow();
    plat::TextView* userNameField();
    plat::Button* defaultButton();
    void userNameEntered(plat::Object* sender);

    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext* context) const override;

protected:
    ~KXTestingFunctionsAction() override;

private:
    friend struct KXTestingFunctionsActionStoring;
    KXTestingFunctions* recorder();
    void sheetDidEnd(int returnCode);
    void finishRun();
    void loadUserNameSheet();

    int32_t testingFunctionType_ = 0;
    struct Sheet;
    std::unique_ptr<Sheet> sheet_;
    // While the name sheet is up: the context that shows it, and the action itself.
    plat::Ref<KXActionExecutionContext> sheetContext_;
    plat::Ref<KXTestingFunctionsAction> keepWhileSheet_;
};
