// Stand-in for the player's "go to card" sheet: it is opened on a window, and the user's answer
// (a card title, compared without regard to case, or a number from 1) reaches the delegate as a
// card index from 0, or as 0x7FFFFFFF after the alert "Cannot find card". Cancelling answers
// nothing. Until the window layer shows it, the sheet stays open until `answerWithText` or
// `cancel` is called (tests play the user). The player replaces this class under the same name.
//
// Main thread only.
#pragma once

#include "platform/runtime/Class.h"

#include <string>
#include <vector>

class KXGoToSpecificCardController;

class KXGoToSpecificCardControllerDelegate {
public:
    virtual ~KXGoToSpecificCardControllerDelegate() = default;
    virtual void goToSpecificCardControllerGoToCardAtIndexContext(
        KXGoToSpecificCardController* controller, size_t index, plat::Object* context)
        = 0;
    // The titles of the cards, in order, for matching a typed title.
    virtual std::vector<std::string> cardTitlesForGoToSpecificCardController(KXGoToSpecificCardController*)
    {
        return {};
    }
};

class KXGoToSpecificCardController : public plat::Object {
    QUOR_OBJECT(KXGoToSpecificCardController, plat::Object)
public:
    static constexpr size_t NotFound = 0x7FFFFFFF;

    // The delegate is not retained; the context is.
    static plat::Ref<KXGoToSpecificCardController> initWithDelegateCardCountCardIndexContext(
        KXGoToSpecificCardControllerDelegate* delegate, size_t count, size_t index, plat::Object* context);
    KXGoToSpecificCardController() = default;

    void setContext(plat::Object* context) { context_ = context; }
    plat::Object* context() const { return context_.get(); }
    void setCardCount(size_t count) { cardCount_ = count; }
    size_t cardCount() const { return cardCount_; }
    void setCardIndex(size_t index) { cardIndex_ = index; }
    size_t cardIndex() const { return cardIndex_; }

    // Opens the sheet on `window` (null: a modal panel).
    void runModalForWindow(plat::Object* window);
    bool isRunning() const { return running_; }
    plat::Object* window() const { return window_; }

    // The user's answer: closes the sheet and tells the delegate. False when no sheet is open.
    bool answerWithText(const std::string& text);
    bool cancel();

protected:
    ~KXGoToSpecificCardController() override = default;

private:
    KXGoToSpecificCardControllerDelegate* delegate_ = nullptr; // not retained
    plat::Ref<plat::Object> context_;
    plat::Object* window_ = nullptr; // not retained
    size_t cardCount_ = 0, cardIndex_ = 0;
    bool running_ = false;
};
