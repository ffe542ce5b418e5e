// The "go to card" sheet: the user types a card's title or its number, and the delegate is told
// the index of the card chosen (from 0). Titles are compared without regard to case and win over
// numbers; a number n picks the n-th card. Nothing found: the alert "Cannot find card" runs, then
// the delegate hears NotFound (2147483647), which it ignores.
//
// The panel is made in code on first use: a label, the field (a one-line text view whose
// delegate this controller is), OK (the default button, Return) and Cancel (Escape). Its views
// exist without a display; the window holding them exists only with one, so without a display
// the sheet runs without being shown and is answered through its field and buttons.
//
// A document keeps one controller and sets the count, index and context before each run.
//
// Main thread only.
#pragma once

#include "deckcore/document/KXGoToCardSheetDelegate.h"
#include "platform/runtime/Class.h"
#include "platform/ui/TextView.h"

#include <cstdint>
#include <string>

namespace plat {
class Button;
class Label;
class View;
class Window;
} // namespace plat
class KXGoToSpecificCardController;
class KXStack;

class KXGoToSpecificCardController : public plat::Object, private plat::TextViewDelegate {
    QUOR_OBJECT(KXGoToSpecificCardController, plat::Object)
public:
    static constexpr size_t NotFound = 2147483647;
    // What the sheet ends with.
    enum : long { CancelCode = 0, GoToCardCode = 1 };

    // The delegate is not retained; the context is, until the delegate is told (it is handed
    // over as an object the caller made for this run, which nothing else would keep).
    static plat::Ref<KXGoToSpecificCardController> initWithDelegateCardCountCardIndexContext(
        KXGoToSpecificCardControllerDelegate* delegate, uint32_t count, uint32_t index, plat::Object* context);
    KXGoToSpecificCardController() = default;

    void setContext(plat::Object* context) { context_ = context; }
    plat::Object* context() const { return context_.get(); }
    void setCardCount(uint32_t count) { cardCount_ = count; }
    uint32_t cardCount() const { return cardCount_; }
    void setCardIndex(uint32_t index) { cardIndex_ = index; }
    uint32_t cardIndex() const { return cardIndex_; }
    KXGoToSpecificCardControllerDelegate* delegate() const { return delegate_; }

    // Takes the stack of the document that asks (the delegate, when it is a document), else of
    // the current document, fills the panel and begins it as a sheet on `window`
    // (a plat::Window; anything else, or a window that already shows a sheet: the panel on its
    // own). Nothing while the sheet is up.
    void runModalForWindow(plat::Object* window);
    bool isRunning() const { return running_; }
    // The window the sheet was begun on (null when it runs on its own).
    plat::Window* sheetWindow() const;

    // The field shows the title of the card at the card index, else its number from 1; OK is
    // enabled.
    void updatePanelUI();
    // OK is enabled exactly when the field is not empty.
    void controlTextDidChange();
    // The buttons' actions: end the sheet with GoToCardCode and CancelCode.
    void goToCard(plat::Object* sender);
    void cancel(plat::Object* sender);
    // Orders the panel out; with GoToCardCode resolves the field's text and tells the delegate.
    void goToCardPanelSheetDidEnd(long returnCode);
    // The index the text chooses among the stack's cards, or NotFound.
    size_t indexForText(const std::string& text) const;

    // MARK: The panel (made on first use)
    plat::View* panelContentView();
    plat::Window* panel(); // null without a display
    plat::TextView* cardIndexField();
    plat::Button* okButton();
    plat::Button* cancelButton();
    // The stack whose cards are searched: taken when the sheet opens (see runModalForWindow);
    // callers that are not documents set it before.
    KXStack* stack() const { return stack_.get(); }
    void setStack(KXStack* stack);

protected:
    ~KXGoToSpecificCardController() override;

private:
    struct Panel;
    void loadPanel();
    void endSheet(long returnCode);

    // The field's delegate: each change, Return and Escape.
    void textDidChange(plat::TextView*) override;
    bool textViewDoCommandBySelector(plat::TextView*, const plat::Sel& command) override;

    KXGoToSpecificCardControllerDelegate* delegate_ = nullptr; // not retained
    plat::Ref<plat::Object> context_;
    plat::Ref<KXStack> stack_;
    uint32_t cardCount_ = 0, cardIndex_ = 0;
    bool running_ = false;
    Panel* panel_ = nullptr;
};
