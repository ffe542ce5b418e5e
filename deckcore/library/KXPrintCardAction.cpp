/*
 * Runs a print request as a small state machine around running_ and context_. startInContext opens
 * a run and then ends it at once, asks for the page-setup sheet or goes straight to
 * printCurrentCard. The context's answers carry the run on or close it through finishRun, the one
 * place that clears the state and announces the end. The three flags travel by stored key, XML
 * attribute and web dictionary entry, and values that come in by key or from XML pass through the
 * public setters.
 */
#include "deckcore/library/KXPrintCardAction.h"

#include "deckcore/actions/KXActionRestrictions.h"
#include "deckcore/library/KXAccessCueSetters.h"
#include "deckcore/util/text/NSString+KXExtensions.h"
#include "platform/runtime/Format.h"
#include "platform/ui/DefaultPrinter.h"

QUOR_DEFINE_PROTOCOL(KXPrintCardShowPageSetupAttribute, "KXPrintCardShowPageSetupAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(
    KXPrintCardShowPrintDialogAttribute, "KXPrintCardShowPrintDialogAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXPrintCardCenterPrintoutAttribute, "KXPrintCardCenterPrintoutAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXPrintCardActionAttributes, "KXPrintCardActionAttributes",
    &KXPrintCardShowPageSetupAttribute::protocol(), &KXPrintCardShowPrintDialogAttribute::protocol(),
    &KXPrintCardCenterPrintoutAttribute::protocol())

namespace {

// The restriction that turns printing of cards and texts off.
constexpr const char* kPrintingDisabled = "KXPrintCardsAndTextDisabled";

// Takes a boolean, a number or a text. A value of another kind is logged and gives nullopt, on
// which the caller leaves the flag as it stands.
std::optional<bool> printStoredFlag(const plat::Value& value, const char* key)
{
    if (value.kind() == plat::Value::Kind::Bool || value.isNumber()) return value.asBool();
    if (value.isString()) return quorBoolValue(value.asString());
    plat::logFormat("A print-card action's %s is no flag: left as it is.", { plat::Value(key) });
    return std::nullopt;
}

} // namespace

struct KXPrintCardActionStoring {
    static void configure(plat::Class& c)
    {
        using A = KXPrintCardAction;
        c.adopt(KXPrintCardActionAttributes::protocol());
        const struct {
            const char* key;
            bool A::*field;
            void (A::*setter)(bool);
        } flags[] = {
            { "showPageSetupDialog", &A::showPageSetupDialog_, &A::setShowPageSetupDialog },
            { "showPrintDialog", &A::showPrintDialog_, &A::setShowPrintDialog },
            { "centerPrintout", &A::centerPrintout_, &A::setCenterPrintout },
        };
        // The lambdas copy the key, field and setter out of the table, because the table is a
        // local that is gone by the time they are called. Reading goes straight to the field,
        // writing through the setter.
        for (const auto& flag : flags) {
            c.key<A>(
                flag.key, [field = flag.field](const A& a) { return plat::Value(a.*field); },
                [key = flag.key, setter = flag.setter](A& a, const plat::Value& value) {
                    if (std::optional<bool> on = printStoredFlag(value, key)) (a.*setter)(*on);
                });
        }
    }
};

QUOR_DEFINE_CLASS(KXPrintCardAction, "KXPrintCardAction", &KXPrintCardActionStoring::configure)

// MARK: Attributes

void KXPrintCardAction::setShowPageSetupDialog(bool flag)
{
    KXSpecialAccessSetUndoably(this, &KXPrintCardAction::showPageSetupDialog_, flag,
        &KXPrintCardAction::setShowPageSetupDialog, "Set Show Page Setup Dialog",
        KXPrintCardShowPageSetupAttribute::protocol());
}

void KXPrintCardAction::setShowPrintDialog(bool flag)
{
    KXSpecialAccessSetUndoably(this, &KXPrintCardAction::showPrintDialog_, flag, &KXPrintCardAction::setShowPrintDialog,
        "Set Show Print Dialog", KXPrintCardShowPrintDialogAttribute::protocol());
}

void KXPrintCardAction::setCenterPrintout(bool flag)
{
    KXSpecialAccessSetUndoably(this, &KXPrintCardAction::centerPrintout_, flag, &KXPrintCardAction::setCenterPrintout,
        "Set Center Printout", KXPrintCardCenterPrintoutAttribute::protocol());
}

// MARK: Running

bool KXPrintCardAction::hasUsablePrinter() { return plat::hasUsablePrinter(); }

void KXPrintCardAction::startInContext(KXActionExecutionContext* context)
{
    // Announcing the end may drop the last outside reference to the action, so the run holds one
    // of its own.
    plat::Ref<KXPrintCardAction> keep(this);
    // Set before the checks below, because finishRun does nothing while running_ is false. A
    // refused run would otherwise never announce its end, and whoever waits for it would hang.
    running_ = true;
    if (!context || KXActionRestrictionState(kPrintingDisabled)) {
        finishRun();
        return;
    }
    // Stored before the sheet is asked for: printCurrentCard takes no argument and finds its
    // context here once the sheet is accepted.
    context_ = context;
    if (showPageSetupDialog_) {
        // Printing follows when the user accepts the sheet; cancelling ends the run.
        context->displayPageSetupDialogWithDelegate(this);
        return;
    }
    printCurrentCard();
}

void KXPrintCardAction::printCurrentCard()
{
    plat::Ref<KXPrintCardAction> keep(this);
    // The member is a weak reference, so the context may have gone while the sheet was up. The
    // strong reference holds it through the print call; a lost context ends the run.
    plat::Ref<KXActionExecutionContext> context(context_.get());
    if (!context) {
        finishRun();
        return;
    }
    // Without a printer the user must be able to choose one (or a file).
    const bool showPanel = showPrintDialog_ || !hasUsablePrinter();
    context->printCurrentCardWithDelegate(this, showPanel, centerPrintout_);
}

bool KXPrintCardAction::documentDidEndPrinting()
{
    finishRun();
    return true;
}

bool KXPrintCardAction::documentDidEndPageSetupDialog()
{
    // An answer that arrives after the run has ended must not print, hence the test. The run stays
    // open here, since printing is still to come.
    if (running_) printCurrentCard();
    return true;
}

bool KXPrintCardAction::documentDidCancelPrinting()
{
    finishRun();
    return true;
}

void KXPrintCardAction::finishRun()
{
    // Makes the end announced once per run: if both an end and a cancel arrive, the second finds
    // running_ false and returns.
    if (!running_) return;
    plat::Ref<KXPrintCardAction> keep(this);
    // The state is cleared before the announcement, so a listener that starts the action again
    // from it does not have its new run wiped out.
    running_ = false;
    context_ = nullptr;
    notifyDidFinish();
}

// MARK: Storing and exchange

std::vector<std::string> KXPrintCardAction::keysForExtraStoringWithCodingContext(const EXCodingContext* context) const
{
    std::vector<std::string> keys = KXNBAAction::keysForExtraStoringWithCodingContext(context);
    // These names must match the keys registered in KXPrintCardActionStoring, or the flags are not
    // found when stored or loaded.
    extraAppendKeys(keys, { "showPageSetupDialog", "showPrintDialog", "centerPrintout" });
    return keys;
}

KXXMLElement KXPrintCardAction::XMLElementRepresentationInContext(plat::Object* context) const
{
    KXXMLElement element = KXNBAAction::XMLElementRepresentationInContext(context);
    element.setAttribute("showPageSetupDialog", showPageSetupDialog_ ? "1" : "0");
    element.setAttribute("showPrintDialog", showPrintDialog_ ? "1" : "0");
    element.setAttribute("centerPrintout", centerPrintout_ ? "1" : "0");
    return element;
}

void KXPrintCardAction::importFromXMLElementRepresentationInContext(const KXXMLElement& element, plat::Object* context)
{
    KXNBAAction::importFromXMLElementRepresentationInContext(element, context);
    // The base reads its own part first. An attribute that is absent leaves its flag unchanged, so
    // an element without it keeps the default of a new action.
    if (const std::string* text = element.attribute("showPageSetupDialog"))
        setShowPageSetupDialog(quorBoolValue(*text));
    if (const std::string* text = element.attribute("showPrintDialog")) setShowPrintDialog(quorBoolValue(*text));
    if (const std::string* text = element.attribute("centerPrintout")) setCenterPrintout(quorBoolValue(*text));
}

bool KXPrintCardAction::canBeExportedToHTML5DocumentType(const std::string& documentType)
{
    return documentType != "KXiBooksAuthorDocumentType";
}

plat::Value KXPrintCardAction::HTML5DictionaryRepresentationInContext(plat::Object* context)
{
    plat::Value representation = KXNBAAction::HTML5DictionaryRepresentationInContext(context);
    // The base may answer with something other than a dictionary. That goes back untouched, since
    // the flags can only be set in a dictionary.
    if (!representation.isDictionary()) return representation;
    plat::Dictionary& dictionary = representation.mutableDictionary();
    dictionary.set("showPageSetupDialog", showPageSetupDialog_ ? "1" : "0");
    dictionary.set("showPrintDialog", showPrintDialog_ ? "1" : "0");
    dictionary.set("centerPrintout", centerPrintout_ ? "1" : "0");
    return representation;
}
