// The name sheet as made (content coordinates, y up):
//
//   340 x 116, titled
//   label   "Please enter your name:" at (20, 80), 300 x 18
//   field   one line at (20, 52), 300 x 22
//   button  OK, 82 x 32 at the lower right (Return)
#include "deckcore/library/KXTestingFunctionsAction.h"

#include "deckcore/actions/KXActionExecutionContext.h"
#include "deckcore/library/KXAccessCueSetters.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/model/KXTestingFunctions.h"
#include "deckcore/node/KXObjectAttributes.h"
#include "deckcore/util/interface/KXAlert.h"
#include "deckcore/util/system/KXExecutableResourceProvider.h"
#include "platform/runtime/Format.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextView.h"
#include "platform/ui/Toolkit.h"
#include "platform/ui/Window.h"

#include <cmath>

QUOR_DEFINE_PROTOCOL(KXTestingFunctionTypeAttribute, "KXTestingFunctionTypeAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXTestingFunctionsActionAttributes, "KXTestingFunctionsActionAttributes",
    &KXTestingFunctionTypeAttribute::protocol())

namespace {

constexpr double SheetWidth = 340;
constexpr double SheetHeight = 116;
// Left and right inset of label and field: 340 - 2 x 20 gives their width of 300.
constexpr double Margin = 20;

// Null when the object offers no KXObjectAttributes or has no UID; the caller tests for it.
KXUID* UIDOf(plat::Object* object)
{
    auto* attributes = plat::query<KXObjectAttributes>(object);
    return attributes ? attributes->quorUID() : nullptr;
}

} // namespace

struct KXTestingFunctionsActionStoring {
    static void configure(plat::Class& c)
    {
        using A = KXTestingFunctionsAction;
        c.adopt(KXTestingFunctionsActionAttributes::protocol());
        // The OK button sends its action by this name, so it must match the selector set in
        // loadUserNameSheet.
        c.method("userNameEntered:", &A::userNameEntered);
        c.key<A>(
            "testingFunctionType", [](const A& a) { return plat::Value(int64_t(a.testingFunctionType_)); },
            [](A& a, const plat::Value& value) {
                // A value that is neither number nor text becomes NAN, fails the test below and is
                // logged. The range is checked before the cast, which would be undefined outside
                // it; 2.7 loads as 2.
                const double type = value.isNumber() || value.isString() ? value.asDouble() : NAN;
                if (std::isfinite(type) && type >= INT32_MIN && type <= INT32_MAX)
                    a.setTestingFunctionType(int32_t(type));
                else
                    plat::log("A testing-functions action's testingFunctionType is no number: left as it is.");
            });
    }
};

QUOR_DEFINE_CLASS(KXTestingFunctionsAction, "KXTestingFunctionsAction", &KXTestingFunctionsActionStoring::configure)

struct KXTestingFunctionsAction::Sheet {
    // All three are null when no toolkit runs or the window could not be made, though the Sheet
    // itself exists.
    plat::Ref<plat::Window> window;
    plat::Ref<plat::TextView> field;
    plat::Ref<plat::Button> ok;
};

KXTestingFunctionsAction::~KXTestingFunctionsAction()
{
    // The button can outlive the action, so its pointer back to the action is cleared here.
    if (sheet_ && sheet_->ok) sheet_->ok->setTarget(nullptr);
}

void KXTestingFunctionsAction::setTestingFunctionType(int32_t type)
{
    KXSpecialAccessSetUndoably(this, &KXTestingFunctionsAction::testingFunctionType_, type,
        &KXTestingFunctionsAction::setTestingFunctionType, "Set Testing Functon Type",
        KXTestingFunctionTypeAttribute::protocol());
}

// MARK: Running

void KXTestingFunctionsAction::startInContext(KXActionExecutionContext* context)
{
    plat::Ref<KXTestingFunctionsAction> keep(this);
    // Without a context nothing can be shown, but the finish is still posted for whatever waits on
    // it.
    if (!context) {
        finishRun();
        return;
    }
    // A document with a URL goes on within this call, without a question.
    if (!context->documentURL().empty()) {
        continueInContext(context);
        return;
    }
    // The results of a document never saved have nowhere to go: the user decides.
    auto alert = plat::make<KXAlert>();
    alert->setAlertStyle(KXAlert::ApplicationIconStyle);
    alert->setMessageText(KXAlertsText("KXTestingFunctionsUnsavedDocumentMessageText"));
    alert->setInformativeText(KXAlertsText("KXTestingFunctionsUnsavedDocumentInformativeText"));
    // The order of the buttons carries meaning: Continue is added first and so answers with
    // FirstButtonReturn. Any other code ends the run with nothing recorded.
    alert->addButtonWithTitle(KXAlertsText("Continue"));
    alert->addButtonWithTitle(KXAlertsText("Cancel"));
    // The answer may come after this method has returned, so the block holds both the action and
    // the context.
    plat::Ref<KXActionExecutionContext> keepContext(context);
    context->displayAlert(alert.get(), [keep, keepContext](int returnCode) {
        if (returnCode == KXAlert::FirstButtonReturn)
            keep->continueInContext(keepContext.get());
        else
            keep->finishRun();
    });
}

// Null when the stack does not offer KXTestingFunctions; the callers test for that.
KXTestingFunctions* KXTestingFunctionsAction::recorder() { return plat::query<KXTestingFunctions>(stack()); }

// Reached straight from the start or from the answer to the alert. The two recording types finish
// inside this call, while asking for the name finishes later, in sheetDidEnd.
void KXTestingFunctionsAction::continueInContext(KXActionExecutionContext* context)
{
    plat::Ref<KXTestingFunctionsAction> keep(this);
    switch (testingFunctionType_) {
    case RecordCorrectAnswer:
    case RecordIncorrectAnswer: {
        KXTestingFunctions* answers = recorder();
        plat::Ref<KXUID> object(UIDOf(quorObject()));
        plat::Ref<KXUID> card(UIDOf(this->card()));
        // An answer is recorded only with a recorder and the UIDs of both object and card. If one
        // is missing the run still finishes, just without a record.
        if (answers && object && card) {
            if (testingFunctionType_ == RecordCorrectAnswer)
                answers->recordCorrectAnswerForObjectWithUIDCardUID(object.get(), card.get());
            else
                answers->recordIncorrectAnswerForObjectWithUIDCardUID(object.get(), card.get());
        }
        finishRun();
        return;
    }
    case AskUserName: {
        plat::Window* window = askUserNameWindow();
        // The window is null when the sheet could not be built, for example without a running
        // toolkit.
        if (!context || !window) {
            finishRun();
            return;
        }
        // Both are set before the sheet begins, so they are in place even if it ends within the
        // call; sheetDidEnd clears them.
        keepWhileSheet_ = this;
        sheetContext_ = context;
        context->beginModalSheet(window, [keep](int returnCode) { keep->sheetDidEnd(returnCode); });
        return;
    }
    default:
        finishRun();
    }
}

void KXTestingFunctionsAction::userNameEntered(plat::Object*)
{
    if (!sheet_ || !sheet_->field) return;
    // Only empty text is refused; a single space passes as a name.
    if (sheet_->field->string().empty()) {
        // A name is needed: the sheet stays.
        plat::beep();
        return;
    }
    // Just ends the sheet; the name is read afterwards in sheetDidEnd. With no sheet up the
    // context is null and nothing happens.
    if (plat::Ref<KXActionExecutionContext> context { sheetContext_ })
        context->endModalSheet(sheet_->window.get(), KXAlert::FirstButtonReturn);
}

void KXTestingFunctionsAction::sheetDidEnd(int returnCode)
{
    // keepWhileSheet_ is cleared below, so this reference carries the action through to the end of
    // finishRun.
    plat::Ref<KXTestingFunctionsAction> keep(this);
    // A sheet that never showed took no name.
    if (returnCode != KXActionExecutionContext::KXModalSheetNotShownCode && sheet_ && sheet_->field)
        if (KXTestingFunctions* answers = recorder()) answers->setUserName(sheet_->field->string());
    // The window is taken off the screen but kept in sheet_, so a later run shows the same field
    // with the earlier text still in it.
    if (sheet_ && sheet_->window) sheet_->window->orderOut();
    // The sheet's state is cleared before the finish is posted, so an observer that starts the
    // action again finds it ready.
    sheetContext_ = nullptr;
    keepWhileSheet_ = nullptr;
    finishRun();
}

void KXTestingFunctionsAction::finishRun() { notifyDidFinish(); }

// MARK: The name sheet

void KXTestingFunctionsAction::loadUserNameSheet()
{
    // The sheet is built once per action. The Sheet is created before the toolkit test so that the
    // accessors can always read through sheet_; an attempt that failed is therefore not repeated.
    if (sheet_) return;
    sheet_ = std::make_unique<Sheet>();
    if (!plat::toolkitIsRunning()) return;
    const plat::Rect contentRect { 0, 0, SheetWidth, SheetHeight };
    auto window = plat::make<plat::Window>();
    // The controls are stored in sheet_ only at the very end, so leaving here keeps all three null
    // and never a window without its field.
    if (!window->initWithContentRect(contentRect, plat::WindowStyle::Titled)) return;
    window->setTitle(KXAlertsText("TestingFunctionsUserName"));
    plat::View* content = window->contentView();

    auto label = plat::make<plat::Label>(KXAlertsText("Please enter your name:"));
    label->setWraps(false);
    label->setFrame({ Margin, 80, SheetWidth - 2 * Margin, 18 });
    content->addSubview(label.get());

    // A text view made to act as a one-line field: no rich text, no undo, no growth in height. The
    // inset of 3 above and below leaves 16 of the 22 for the line.
    plat::Ref<plat::TextView> field = plat::TextView::create({ Margin, 52, SheetWidth - 2 * Margin, 22 });
    field->setRichText(false);
    field->setAllowsUndo(false);
    field->setVerticallyResizable(false);
    field->setTextContainerInset({ 2, 3 });
    content->addSubview(field.get());

    auto ok = plat::make<plat::Button>(plat::Button::Type::Push);
    ok->setTitle(KXAlertsText("OK"));
    // x is 340 - 16 - 82 = 242, so the button spans 242 to 324 and ends 16 short of the right
    // edge.
    ok->setFrame({ SheetWidth - 16 - 82, 12, 82, 32 });
    ok->setTarget(this);
    ok->setAction(plat::Sel("userNameEntered:"));
    ok->setKeyEquivalent("\r");
    content->addSubview(ok.get());
    // Return presses the button wherever the keyboard is.
    window->setDefaultButton(ok.get());
    // Puts the keyboard in the field, so the name can be typed at once.
    window->makeFirstResponder(field.get());

    sheet_->window = window;
    sheet_->field = field;
    sheet_->ok = ok;
}

plat::Window* KXTestingFunctionsAction::askUserNameWindow()
{
    // Loading leaves sheet_ set in every case, so only the window in it can be null. The field and
    // button accessors rest on the same rule.
    loadUserNameSheet();
    return sheet_->window.get();
}

plat::TextView* KXTestingFunctionsAction::userNameField()
{
    loadUserNameSheet();
    return sheet_->field.get();
}

plat::Button* KXTestingFunctionsAction::defaultButton()
{
    loadUserNameSheet();
    return sheet_->ok.get();
}

std::vector<std::string> KXTestingFunctionsAction::keysForExtraStoringWithCodingContext(
    const EXCodingContext* context) const
{
    std::vector<std::string> keys = KXNBAAction::keysForExtraStoringWithCodingContext(context);
    // The name must match the key registered in configure.
    extraAppendKeys(keys, { "testingFunctionType" });
    return keys;
}
