// The panel as made (content coordinates, y up):
//
//   320 x 112, titled, never the main window
//   label   "Go to card:" at (20, 76), 280 x 18
//   field   one line at (20, 50), 280 x 22
//   buttons 32 high at y 12, 82 wide: OK (Return) at the right, Cancel (Escape) to its left
#include "deckcore/app/KXGoToCardSheetController.h"

#include "deckcore/document/EXDocumentController.h"
#include "deckcore/document/KXDocument.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXCardGroupController.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/util/interface/KXAlert.h"
#include "deckcore/util/system/KXExecutableResourceProvider.h"
#include "deckcore/util/text/KXUnicode.h"
#include "platform/ui/Button.h"
#include "platform/ui/Event.h"
#include "platform/ui/Label.h"
#include "platform/ui/Toolkit.h"
#include "platform/ui/Window.h"

#include <optional>

namespace {

constexpr double PanelWidth = 320;
constexpr double PanelHeight = 112;
constexpr double Margin = 20;
constexpr double ButtonWidth = 82;
constexpr double ButtonHeight = 32;
constexpr double ButtonY = 12;

// A whole-string decimal number (digits only); nullopt for anything else or one past 32 bits.
std::optional<uint64_t> decimalNumber(const std::string& text)
{
    // Ten digits at most give 9,999,999,999, which fits in 64 bits, so the multiplication below
    // cannot overflow. Leading zeros count towards the ten but not towards the value: "007" is 7.
    // Whether the number names a card is left to indexForText.
    if (text.empty() || text.size() > 10) return std::nullopt;
    uint64_t n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + uint64_t(c - '0');
    }
    return n;
}

// Empty for a node that is not a card, just as for a card without a title. Both callers take empty
// to mean "no title": updatePanelUI shows the number instead, and indexForText passes the node
// over.
std::string titleOf(KXNode* node)
{
    auto* card = plat::objectCast<KXCard>(node);
    return card ? card->quorTitle() : std::string();
}

// updatePanelUI and indexForText both take their list from here, so an index means the same card
// when the field is filled and when its text is resolved. Without a stack the list is empty and
// every search ends in NotFound.
KXNode::NodeArray cardsOf(KXStack* stack)
{
    return stack ? stack->cardsForCardGroupController(stack->groupController()) : KXNode::NodeArray();
}

// The panel's window: a titled panel that never becomes the main window; Escape cancels even
// when the field does not have the focus.
class KXGoToCardPanelWindow : public plat::Window {
    QUOR_OBJECT(KXGoToCardPanelWindow, plat::Window)
public:
    bool canBecomeMainWindow() const override { return false; }
    bool isExcludedFromWindowsMenu() const override { return true; }
    void keyDown(plat::Event* event) override
    {
        // The lock holds the controller for the length of the cancel. Other keys, and Escape once
        // the controller is gone, take the window's usual path.
        if (plat::Responder::standardCommandForKeyEvent(event) == plat::Sel("cancelOperation:"))
            if (plat::Ref<KXGoToSpecificCardController> owner = controller.lock()) {
                owner->cancel(this);
                return;
            }
        plat::Window::keyDown(event);
    }
    // Weak because the controller owns the panel and the panel owns this window; a counted
    // reference back would be a cycle, and the controller's destructor would never run.
    plat::WeakRef<KXGoToSpecificCardController> controller;
};

} // namespace

QUOR_DEFINE_CLASS(KXGoToCardPanelWindow, "KXGoToCardPanelWindow")
QUOR_DEFINE_CLASS(KXGoToSpecificCardController, "KXGoToSpecificCardController", [](plat::Class& c) {
    // The buttons find their actions by these names, so they must stay equal to the action strings
    // in loadPanel's button table.
    c.method("goToCard:", &KXGoToSpecificCardController::goToCard);
    c.method("cancel:", &KXGoToSpecificCardController::cancel);
})

struct KXGoToSpecificCardController::Panel {
    plat::Ref<KXGoToCardPanelWindow> window;
    plat::Ref<plat::View> content;
    plat::Ref<plat::Label> label;
    plat::Ref<plat::TextView> field;
    plat::Ref<plat::Button> ok, cancel;
    // The window the panel is a sheet on.
    plat::WeakRef<plat::Window> sheetParent;
};

plat::Ref<KXGoToSpecificCardController> KXGoToSpecificCardController::initWithDelegateCardCountCardIndexContext(
    KXGoToSpecificCardControllerDelegate* delegate, uint32_t count, uint32_t index, plat::Object* context)
{
    auto controller = plat::make<KXGoToSpecificCardController>();
    controller->delegate_ = delegate;
    controller->cardCount_ = count;
    controller->cardIndex_ = index;
    controller->context_ = context;
    return controller;
}

KXGoToSpecificCardController::~KXGoToSpecificCardController()
{
    if (!panel_) return;
    // The views are reference counted and may outlive this controller, so the pointers back to it
    // are taken out before anything else goes.
    panel_->field->setDelegate(nullptr);
    for (plat::Button* button : { panel_->ok.get(), panel_->cancel.get() }) button->setTarget(nullptr);
    if (panel_->window) {
        // The parent is remembered only from the start of a sheet to its end, so one found here
        // still has the panel attached. It is ended with the cancel code before the window goes.
        if (plat::Ref<plat::Window> parent = panel_->sheetParent.lock()) parent->endSheet(panel_->window.get(), 0);
        panel_->window->orderOut();
    }
    delete panel_;
}

// MARK: - The panel

void KXGoToSpecificCardController::loadPanel()
{
    if (panel_) return;
    // Built in a local and stored in panel_ at the very end, so methods that test panel_ never
    // meet a half-made panel.
    auto* panel = new Panel();
    const plat::Rect contentRect { 0, 0, PanelWidth, PanelHeight };
    if (plat::toolkitIsRunning()) {
        auto window = plat::make<KXGoToCardPanelWindow>();
        if (window->initWithContentRect(contentRect, plat::WindowStyle::Titled)) {
            window->controller = this;
            window->setTitle(KXAlertsText("Go to Card"));
            panel->window = window;
            panel->content = window->contentView();
        }
    }
    // Without a window the views hang from a plain view of the same size, so the rest of the
    // set-up is the same with or without a display.
    if (!panel->content) panel->content = plat::View::create(contentRect);
    plat::View* content = panel->content.get();

    panel->label = plat::make<plat::Label>(KXAlertsText("Go to card:"));
    panel->label->setWraps(false);
    panel->label->setFrame({ Margin, 76, PanelWidth - 2 * Margin, 18 });
    content->addSubview(panel->label.get());

    panel->field = plat::TextView::create({ Margin, 50, PanelWidth - 2 * Margin, 22 });
    // A text view is a multi-line editor by nature; these settings cut it down to a plain field
    // that keeps its 22-point height.
    panel->field->setRichText(false);
    panel->field->setAllowsUndo(false);
    panel->field->setVerticallyResizable(false);
    panel->field->setTextContainerInset({ 2, 3 });
    // Being the delegate brings this controller each edit, for enabling OK, and the Return, Escape
    // and Tab commands before the text view acts on them.
    panel->field->setDelegate(this);
    content->addSubview(panel->field.get());

    const struct {
        plat::Ref<plat::Button>* slot;
        const char* title;
        const char* action;
        double x;
    } buttons[] = {
        { &panel->ok, "OK", "goToCard:", PanelWidth - 16 - ButtonWidth },
        { &panel->cancel, "Cancel", "cancel:", PanelWidth - 12 - 2 * ButtonWidth },
    };
    // The left edges come out as 320 - 16 - 82 = 222 for OK and 320 - 12 - 164 = 144 for Cancel.
    // Each button is also stored through its slot, which is how the panel's ok and cancel members
    // are filled.
    for (const auto& b : buttons) {
        auto button = plat::make<plat::Button>(plat::Button::Type::Push);
        button->setTitle(KXAlertsText(b.title));
        button->setFrame({ b.x, ButtonY, ButtonWidth, ButtonHeight });
        button->setTarget(this);
        button->setAction(plat::Sel(b.action));
        content->addSubview(button.get());
        *b.slot = button;
    }
    panel->ok->setKeyEquivalent("\r");
    if (panel->window) {
        panel->window->setDefaultButton(panel->ok.get());
        panel->window->makeFirstResponder(panel->field.get());
    }
    panel_ = panel;
}

plat::View* KXGoToSpecificCardController::panelContentView()
{
    loadPanel();
    return panel_->content.get();
}

plat::Window* KXGoToSpecificCardController::panel()
{
    loadPanel();
    return panel_->window.get();
}

plat::TextView* KXGoToSpecificCardController::cardIndexField()
{
    loadPanel();
    return panel_->field.get();
}

plat::Button* KXGoToSpecificCardController::okButton()
{
    loadPanel();
    return panel_->ok.get();
}

plat::Button* KXGoToSpecificCardController::cancelButton()
{
    loadPanel();
    return panel_->cancel.get();
}

// Unlike the getters above, this does not build the panel: no panel means no sheet. The pointer
// returned does not keep the window alive.
plat::Window* KXGoToSpecificCardController::sheetWindow() const
{
    return panel_ ? panel_->sheetParent.lock().get() : nullptr;
}

// MARK: - Running

void KXGoToSpecificCardController::runModalForWindow(plat::Object* window)
{
    // A second request while the panel is up is dropped, so the stack and the typed text do not
    // change under the user.
    if (running_) return;
    loadPanel();
    // The stack of the document that asks (the current document when the command comes from
    // the menu), else the current document's, else the one set before.
    KXStack* found = nullptr;
    // A cross-cast from the delegate interface; a null delegate, or one that is not a document,
    // gives null and the search goes on.
    if (auto* document = dynamic_cast<KXDocument*>(delegate_)) found = document->existingStack();
    if (!found)
        if (auto* documents
            = plat::objectCast<EXDocumentController>(plat::DocumentController::sharedDocumentController()))
            if (auto* document = plat::objectCast<KXDocument>(documents->currentDocument()))
                found = document->existingStack();
    // When no document yields a stack, the one given to setStack stays in use.
    if (found) stack_ = found;
    updatePanelUI();
    // Set before the return for a missing display, because endSheet ignores the buttons unless a
    // run is on.
    running_ = true;

    plat::Window* sheet = panel_->window.get();
    if (!sheet) return; // no display: answered through the views
    // The panel is reused between runs, so the focus may have been left elsewhere by the last one.
    sheet->makeFirstResponder(panel_->field.get());
    panel_->field->selectAll();
    auto* parent = plat::objectCast<plat::Window>(window);
    if (parent && !parent->attachedSheet() && !sheet->sheetParent()) {
        panel_->sheetParent = parent;
        // The parent keeps the completion until the sheet ends; a weak reference there lets the
        // controller be released meanwhile, and the completion then does nothing.
        plat::WeakRef<KXGoToSpecificCardController> weak(this);
        parent->beginSheet(sheet, [weak](long code) {
            if (plat::Ref<KXGoToSpecificCardController> self = weak.lock()) self->goToCardPanelSheetDidEnd(code);
        });
        return;
    }
    // Without a window to hang from, or on one that already shows a sheet (which would never
    // show this one), the panel stands on its own.
    panel_->sheetParent = nullptr;
    sheet->makeKeyAndOrderFront();
}

void KXGoToSpecificCardController::updatePanelUI()
{
    loadPanel();
    const KXNode::NodeArray cards = cardsOf(stack_.get());
    // A stack shorter than when the index was taken shows the number.
    std::string title = cardIndex_ < cards.size() ? titleOf(cards[cardIndex_].get()) : std::string();
    // Widened before adding so that the largest 32-bit index does not wrap to 0. An untitled card
    // at index 4 shows "5", which indexForText turns back into 4 unless some card has "5" as its
    // title.
    if (title.empty()) title = std::to_string(uint64_t(cardIndex_) + 1);
    panel_->field->setString(title);
    panel_->field->selectAll();
    // The field now holds a title or a number, so OK is turned on even if the last run ended with
    // an empty field.
    panel_->ok->setEnabled(true);
}

void KXGoToSpecificCardController::controlTextDidChange()
{
    loadPanel();
    // Only emptiness counts: text that matches no card still enables OK, and the alert answers it
    // afterwards.
    panel_->ok->setEnabled(!panel_->field->string().empty());
}

void KXGoToSpecificCardController::goToCard(plat::Object*) { endSheet(GoToCardCode); }

void KXGoToSpecificCardController::cancel(plat::Object*) { endSheet(CancelCode); }

void KXGoToSpecificCardController::endSheet(long returnCode)
{
    if (!running_ || !panel_) return;
    // Ending the run calls out to the delegate, which may drop its last reference to this
    // controller; this one keeps it alive until the method returns.
    plat::Ref<KXGoToSpecificCardController> keep(this);
    // A panel still attached to its parent must be ended through the parent, whose completion then
    // reports the code. Standing alone, without a display or with the parent gone, there is no
    // completion to wait for, so the end is reported directly.
    if (plat::Ref<plat::Window> parent = panel_->sheetParent.lock())
        if (parent->attachedSheet() == panel_->window.get()) {
            parent->endSheet(panel_->window.get(), returnCode); // its completion ends the run
            return;
        }
    goToCardPanelSheetDidEnd(returnCode);
}

void KXGoToSpecificCardController::goToCardPanelSheetDidEnd(long returnCode)
{
    if (!running_) return;
    plat::Ref<KXGoToSpecificCardController> keep(this);
    // Cleared before anything is called, so a repeated end is ignored and the delegate is free to
    // start a new run from its callback.
    running_ = false;
    if (panel_) {
        panel_->sheetParent = nullptr;
        if (panel_->window) panel_->window->orderOut();
    }
    // A cancelled run ends here without the delegate hearing of it.
    if (returnCode != GoToCardCode) return;

    const size_t index = indexForText(panel_->field->string());
    // Held locally so that the object passed to the delegate survives even if the delegate sets
    // another context during the call.
    plat::Ref<plat::Object> context = context_;
    if (index == NotFound) {
        auto alert = plat::make<KXAlert>();
        alert->setMessageText(KXAlertsText("Cannot find card"));
        alert->setInformativeText(KXAlertsText("KXCardNotFoundInformativeText"));
        alert->runModal();
    }
    if (delegate_) delegate_->goToSpecificCardControllerGoToCardAtIndexContext(this, index, context.get());
}

size_t KXGoToSpecificCardController::indexForText(const std::string& text) const
{
    const KXNode::NodeArray cards = cardsOf(stack_.get());
    const std::u32string wanted = KXFoldedString(text);
    // Titles go first. With cards titled "Home", "3" and "End", typing "3" gives index 1 by title,
    // not 2 by number; "2" also gives 1, by number. Of several cards with the same title the first
    // wins. Untitled cards are skipped, so empty text cannot match them.
    for (size_t i = 0; i < cards.size(); ++i)
        if (const std::string title = titleOf(cards[i].get()); !title.empty() && KXFoldedString(title) == wanted)
            return i;
    // The range check comes before the subtraction, so "0" cannot wrap around; with three cards
    // "0" and "4" both give NotFound.
    if (std::optional<uint64_t> n = decimalNumber(text); n && *n >= 1 && *n <= cards.size()) return size_t(*n - 1);
    return NotFound;
}

// MARK: - The field

void KXGoToSpecificCardController::textDidChange(plat::TextView*) { controlTextDidChange(); }

// True tells the text view that the command is dealt with, so it inserts nothing; any command not
// named here returns false and keeps its usual effect.
bool KXGoToSpecificCardController::textViewDoCommandBySelector(plat::TextView*, const plat::Sel& command)
{
    // One line: Return presses OK (when it is enabled), Escape Cancel; Tab types nothing.
    const std::string& name = command.name();
    if (name == "insertNewline:" || name == "insertNewlineIgnoringFieldEditor:" || name == "insertLineBreak:") {
        // Goes through the button, as a mouse click would. With OK disabled the Return is still
        // swallowed, so no line break gets into the field.
        if (panel_ && panel_->ok->isEnabled()) panel_->ok->performClick();
        return true;
    }
    if (name == "cancelOperation:") {
        if (panel_) panel_->cancel->performClick();
        return true;
    }
    return name == "insertTab:" || name == "insertBacktab:";
}

void KXGoToSpecificCardController::setStack(KXStack* stack) { stack_ = stack; }
