/*
 * Starts the save, clear-changes and make-home-stack actions, handing the document work to the run
 * context. Each start holds a reference to its own action, so that the object outlives whatever
 * the context or the finish notice sets off. Each path leads to one notifyDidFinish; only the home
 * stack action, for a document without a file, posts it from a callback, after the save panel or
 * the alert that follows it.
 */
#include "deckcore/library/KXDocumentActions.h"

#include "deckcore/actions/KXActionExecutionContext.h"
#include "deckcore/actions/KXHomeStack.h"
#include "deckcore/util/interface/KXAlert.h"
#include "deckcore/util/system/KXExecutableResourceProvider.h"
#include "platform/runtime/Format.h"

QUOR_DEFINE_CLASS(KXSaveNowAction, "KXSaveNowAction")
QUOR_DEFINE_CLASS(KXClearChangeFlagAction, "KXClearChangeFlagAction")
QUOR_DEFINE_CLASS(KXMakeHomeStackAction, "KXMakeHomeStackAction")

void KXSaveNowAction::startInContext(KXActionExecutionContext* context)
{
    plat::Ref<KXSaveNowAction> keep(this);
    // Without a context nothing is saved, but the finish is still posted, so whoever waits for the
    // action goes on.
    if (context) context->saveNowAndClearAllChangesInDocument();
    // The save goes on by itself (a save panel may be up): the action has done its part.
    notifyDidFinish();
}

void KXClearChangeFlagAction::startInContext(KXActionExecutionContext* context)
{
    plat::Ref<KXClearChangeFlagAction> keep(this);
    if (context) context->clearAllChangesInDocument();
    notifyDidFinish();
}

void KXMakeHomeStackAction::startInContext(KXActionExecutionContext* context)
{
    plat::Ref<KXMakeHomeStackAction> keep(this);
    KXHomeStack* homes = KXSharedHomeStack();
    if (!context || !homes || !homes->supportsHomeStackInCurrentEnvironment()) {
        // The standalone player keeps no home stack of its own.
        auto alert = plat::make<KXAlert>();
        // This alert runs on its own and not through the context, which may be null here.
        alert->setAlertStyle(KXAlert::ApplicationIconStyle);
        alert->setMessageText(
            plat::format(KXAlertsText("Cannot run the action"), { plat::Value(KXAlertsText("I'm Home Stack")) }));
        alert->setInformativeText(KXAlertsText("This functionality is supported only in Quorvane 5."));
        alert->addButtonWithTitle(KXAlertsText("OK"));
        alert->runModal();
        notifyDidFinish();
        return;
    }
    if (!context->documentURL().empty()) {
        makeHomeStackOfSavedDocument(context);
        return;
    }
    // The panel's callback may come after this method has returned, so it holds both the action
    // and the context.
    plat::Ref<KXActionExecutionContext> keepContext(context);
    // A save-as: the document needs a file before it can be the home stack.
    context->runModalSavePanelForSaveOperation(1, [keep, keepContext](bool saved) {
        // The flag alone does not decide: the URL is read again, and a document still without one
        // gets the alert.
        if (saved && !keepContext->documentURL().empty()) {
            keep->makeHomeStackOfSavedDocument(keepContext.get());
            return;
        }
        auto alert = plat::make<KXAlert>();
        alert->setAlertStyle(KXAlert::ApplicationIconStyle);
        alert->setMessageText(KXAlertsText("UnsavedDocumentAsHomeStackAlertMessageText"));
        alert->setInformativeText(KXAlertsText("UnsavedDocumentAsHomeStackAlertInformativeText"));
        alert->addButtonWithTitle(KXAlertsText("OK"));
        keepContext->displayAlert(alert.get(), [keep](int) { keep->notifyDidFinish(); });
    });
}

void KXMakeHomeStackAction::makeHomeStackOfSavedDocument(KXActionExecutionContext* context)
{
    context->setHomeStackToCurrentStack();
    notifyDidFinish();
}
