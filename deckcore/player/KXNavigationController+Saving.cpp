// The stages between deciding to leave a stack and arriving in the next: asking whether to save
// the document left and saving it (2 to 6), a destination stack already open in another window
// (7 to 10), and the move of stage 11, which opens the destination in this document's window and
// moves the controller, with its operation, into the new document.

#include "deckcore/actions/KXAction.h"
#include "deckcore/actions/KXActionExecutionContext.h"
#include "deckcore/actions/KXNavigationOperation.h"
#include "deckcore/animation/KXWindowMovingAnimation.h"
#include "deckcore/canvas/KXCardView.h"
#include "deckcore/document/KXDocument.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/player/KXApplicationServices.h"
#include "deckcore/player/KXNavigationController.h"
#include "deckcore/player/KXNavigationControllerInternal.h"
#include "deckcore/util/errors/KXError.h"
#include "deckcore/util/errors/KXErrorManager.h"
#include "deckcore/util/interface/KXAlert.h"
#include "deckcore/util/system/KXExecutableResourceProvider.h"
#include "platform/runtime/Format.h"
#include "platform/ui/DocumentController.h"

#include <filesystem>

using kxnavigation::alertsText;

namespace {

// The open document (other than `self`) read from the file the URL names.
KXDocument* openDocumentForURL(const std::string& url, KXDocument* self)
{
    const std::string path = KXPathOfFileURL(url);
    if (path.empty()) return nullptr;
    auto* document
        = plat::objectCast<KXDocument>(plat::DocumentController::sharedDocumentController()->documentForPath(path));
    return document == self ? nullptr : document;
}

std::string nameWithoutExtension(const std::string& name) { return std::filesystem::path(name).stem().string(); }

} // namespace

// MARK: Asking to save

bool KXNavigationController::shouldAskUserToSaveChangesForNavigationOperation(KXNavigationOperation* operation)
{
    KXDocument* document = this->document();
    if (!operation || !document) return false;
    const std::string& url = operation->destinationStackURL();
    if (url.empty()) return false;
    const bool leaves = url != documentURL() || operation->shouldReopenDocumentIfSoureIsDestination();
    return leaves && document->isDocumentEdited() && !document->isWebPlayerDocument();
}

void KXNavigationController::askUserToSaveChangesForNavigationOperation(KXNavigationOperation* operation)
{
    KXDocument* document = this->document();
    if (!operation || !document) return;
    auto alert = plat::make<KXAlert>();
    alert->setMessageText(alertsText("NavigationSaveDocumentAlertText"));
    alert->setInformativeText(alertsText("NavigationSaveDocumentAlertInformativeText"));
    alert->addButtonWithTitleTag(alertsText("NavigationSaveDocumentSaveButtonTitle"), 1);
    alert->addButtonWithTitleTag(alertsText("Cancel"), 0);
    alert->addButtonWithTitle(alertsText("NavigationSaveDocumentDontSaveTitle"));
    // The stage is 4 before the sheet shows: a sheet may answer within `beginSheet`.
    operation->setStage(4);
    plat::WeakRef<KXNavigationController> weakSelf(this);
    plat::Ref<KXNavigationOperation> keep(operation);
    alert->beginSheetModalForWindow(document->windowForSheet(), [weakSelf, keep](KXAlert& shown, int returnCode) {
        if (plat::Ref<KXNavigationController> self = weakSelf.lock())
            self->alertAskUserToSaveChangesDidEnd(&shown, returnCode, keep.get());
    });
}

void KXNavigationController::alertAskUserToSaveChangesDidEnd(KXAlert*, int returnCode, KXNavigationOperation* operation)
{
    // Only the operation that asked, while it still waits for this answer.
    if (!operation || operation != currentNavigationOperation() || operation->stage() != 4) return;
    plat::Ref<KXNavigationOperation> keep(operation);
    KXDocument* document = this->document();
    if (returnCode == KXAlert::ThirdButtonReturn) {
        operation->setStage(7);
        continueNavigationOperation(operation);
    } else if (returnCode == 1 && document) {
        if (!document->filePath().empty() && document->fileType() == KXDocumentType) {
            plat::WeakRef<KXNavigationController> weakSelf(this);
            plat::Ref<KXDocument> saved(document);
            document->saveDocumentWithCompletion([weakSelf, saved, keep](bool ok, const plat::Error&) {
                if (plat::Ref<KXNavigationController> self = weakSelf.lock())
                    self->documentDidSave(saved.get(), ok, keep.get());
            });
        } else {
            operation->setStage(5);
            continueNavigationOperation(operation);
        }
    } else {
        // Cancel, and any other answer (a sheet closed with its window): waiting on would drop
        // every later navigation.
        cancelNavigationOperation(operation);
    }
}

void KXNavigationController::documentDidSave(KXDocument*, bool saved, KXNavigationOperation* operation)
{
    if (!operation || operation != currentNavigationOperation()) return;
    plat::Ref<KXNavigationOperation> keep(operation);
    if (saved) {
        operation->setStage(7);
        continueNavigationOperation(operation);
    } else {
        cancelNavigationOperation(operation);
    }
}

// MARK: The destination already open

bool KXNavigationController::isDestinationStackOpened(KXNavigationOperation* operation)
{
    if (!operation) return false;
    const std::string& url = operation->destinationStackURL();
    return !url.empty() && url != documentURL() && openDocumentForURL(url, document());
}

void KXNavigationController::notifyUserAboutOpenedStackForNavigationOperation(KXNavigationOperation* operation)
{
    if (!operation) return;
    plat::Ref<KXNavigationOperation> keep(operation);
    plat::Ref<KXDocument> destination(openDocumentForURL(operation->destinationStackURL(), document()));
    if (!destination) {
        // Closed meanwhile: nothing to tell.
        operation->setStage(11);
        continueNavigationOperation(operation);
        return;
    }
    const std::string name = nameWithoutExtension(destination->displayName());
    auto alert = plat::make<KXAlert>();
    alert->setMessageText(plat::format(alertsText("NavigationToDocumentAlertText"), { plat::Value(name) }));
    alert->addButtonWithTitle(alertsText("Continue"));
    alert->addButtonWithTitle(alertsText("Cancel"));
    const bool edited = destination->isDocumentEdited();
    if (edited) {
        alert->setInformativeText(
            plat::format(alertsText("NavigationToDocumentSaveAlertInformativeText"), { plat::Value(name) }));
        alert->addButtonWithTitle(alertsText("SaveAndContinue"));
    } else {
        alert->setInformativeText(alertsText("NavigationToDocumentAlertInformativeText"));
    }
    operation->setStage(9);
    const int answer = alert->runModal();
    if (operation != currentNavigationOperation() || operation->stage() != 9) return;
    if (answer == KXAlert::FirstButtonReturn) {
        operation->setStage(10);
        continueNavigationOperation(operation);
    } else if (answer == KXAlert::ThirdButtonReturn && edited) {
        // A destination of another type is saved through the save panel, as its own Save would;
        // the operation never stays at 9 waiting for a save that does not come.
        plat::WeakRef<KXNavigationController> weakSelf(this);
        auto done = [weakSelf, destination, keep](bool saved, const plat::Error&) {
            if (plat::Ref<KXNavigationController> self = weakSelf.lock())
                self->destinationDocumentDidSave(destination.get(), saved, keep.get());
        };
        if (destination->fileType() == KXDocumentType)
            destination->saveDocumentWithCompletion(std::move(done));
        else
            destination->runModalSavePanelForSaveOperation(plat::Document::SaveAsOperation, std::move(done));
    } else {
        cancelNavigationOperation(operation);
    }
}

void KXNavigationController::destinationDocumentDidSave(KXDocument*, bool saved, KXNavigationOperation* operation)
{
    if (!operation || operation != currentNavigationOperation()) return;
    plat::Ref<KXNavigationOperation> keep(operation);
    if (saved) {
        operation->setStage(10);
        continueNavigationOperation(operation);
    } else {
        cancelNavigationOperation(operation);
    }
}

void KXNavigationController::prepareForNavigationToOpenedStack(KXNavigationOperation* operation)
{
    // The destination's window glides into this window's frame (outside presentation mode, where
    // windows cover the screen); the move goes on when it is there.
    plat::Ref<KXNavigationOperation> keep(operation);
    plat::Ref<KXDocument> document(this->document());
    plat::Ref<KXDocument> destination(
        operation && document ? openDocumentForURL(operation->destinationStackURL(), document.get()) : nullptr);
    plat::Ref<plat::Window> source(document ? document->playerWindow() : nullptr);
    plat::Ref<plat::Window> moved(destination ? destination->playerWindow() : nullptr);
    if (source && moved && source != moved && !document->isInPresentationMode()) {
        auto glide = plat::make<KXWindowMovingAnimation>(moved.get(), source->frame());
        glide->startAnimation(); // returns when the window is there
        // The glide leaves the window deaf to the mouse; as the player's window it takes clicks.
        moved->setIgnoresMouseEvents(false);
        if (operation != currentNavigationOperation() || operation->stage() != 10) return;
    }
    continueNavigationToDestinationStack();
}

void KXNavigationController::continueNavigationToDestinationStack()
{
    if (plat::Ref<KXNavigationOperation> operation { currentNavigationOperation() }) {
        operation->setStage(11);
        continueNavigationOperation(operation.get());
    }
}

// MARK: The move

void KXNavigationController::disableOpenGLSurfaceIfNeeded()
{
    // The card view draws without an OpenGL surface here: there is nothing to switch off.
    wasOpenGLSurfaceEnabled_ = false;
}

void KXNavigationController::enableOpenGLSurfaceIfNeeded()
{
    if (!wasOpenGLSurfaceEnabled_) return;
    wasOpenGLSurfaceEnabled_ = false;
    if (KXDocument* document = this->document())
        if (KXCardView* view = document->playerCardView()) view->setNeedsDisplay(true);
}

bool KXNavigationController::moveToStackWithNavigationOperation(KXNavigationOperation* operation)
{
    moveFoundNoCard_ = false;
    plat::Ref<KXDocument> document(this->document());
    if (!operation || !document) return false;
    const std::string& url = operation->destinationStackURL();
    if (url.empty() || (url == documentURL() && !operation->shouldReopenDocumentIfSoureIsDestination())) return true;

    showSpinIndicator();
    KXCardView* view = document->playerCardView();
    plat::Ref<KXCard> card(view ? view->card() : document->currentCard());
    const plat::AffineTransform userSpaceToView
        = view ? view->userSpaceToViewSpaceCGAffineTransform() : plat::AffineTransform();
    const plat::AffineTransform viewToWindow = view ? view->transformToBase() : plat::AffineTransform();

    const std::string path = KXPathOfFileURL(url);
    plat::Error error;
    // Programs install an application controller; without one (the core driven on its own) a
    // plain one reads the stack, whose documents still join the shared document controller.
    plat::Ref<plat::Object> held(plat::DocumentController::sharedDocumentController());
    KXApplicationServices* controller = plat::query<KXApplicationServices>(held.get());
    if (!controller) {
        held = KXApplicationServices::makePlain();
        controller = plat::query<KXApplicationServices>(held.get());
    }
    if (!controller) return false;
    plat::Ref<KXDocument> opened = controller->readDocumentForWindowOfDocument(path, document.get(), &error);
    if (!opened) {
        const plat::Value* cancelled = error.userInfo.find(KXUserCancelledImportKey);
        if (cancelled) {
            // The user stopped the import: nothing to tell.
            if (!cancelled->asBool())
                KXErrorManager::sharedErrorManager()->presentError(KXError::errorWithError(error).get());
        } else if (error.domain == KXSpecificErrorDomain && error.code == 20022) {
            KXErrorManager::sharedErrorManager()->presentError(KXError::errorWithError(error).get());
        } else {
            auto alert = plat::make<KXAlert>();
            alert->setAlertStyle(KXAlert::ApplicationIconStyle);
            const std::string fileName = std::filesystem::path(path).filename().string();
            const plat::Value* action = operation->userInfo().find(KXNavigationOperationActionKey);
            auto* going = action && action->isObject() ? action->asObject<KXAction>() : nullptr;
            if (going) {
                alert->setMessageText(plat::format(
                    alertsText("KXGoToActionTargetStackDamagedMessageText"), { plat::Value(going->localizedName()) }));
                alert->setInformativeText(plat::format(alertsText("KXGoToActionTargetStackDamagedInformativeText"),
                    { plat::Value(nameWithoutExtension(fileName)) }));
            } else {
                alert->setMessageText(
                    plat::format(alertsText("OpenDamagedStackAlertMessage"), { plat::Value(fileName) }));
                alert->setInformativeText(alertsText("OpenDamagedStackAlertInformativeText"));
            }
            alert->addButtonWithTitle(alertsText("OK"));
            alert->runModal();
        }
        return false;
    }
    // The card is looked for before the new document takes the window: a stack without it must
    // not replace the one the user is on.
    if (!reachableCardInStackFromNavigationOperation(opened->existingStack(), operation)) {
        moveFoundNoCard_ = true;
        opened->close();
        return false;
    }
    operation->setSourceDocument(document.get());
    operation->setSourceCard(card.get());
    operation->setSourceCardUserSpaceToViewSpaceTransform(userSpaceToView);
    operation->setSourceCardViewTransform(viewToWindow);
    plat::Ref<KXNavigationController> keep(this);
    document->setNavigationController(nullptr);
    setDocument(opened.get());
    opened->setNavigationController(this);
    if (document->mainWindowController()) {
        // A shown stack hands its window over and closes: the window's controller, and with
        // it the player view that plays the arrival, serve the new document from here on.
        controller->replaceDocumentInWindow(opened.get(), document.get());
    } else {
        controller->takeOverWindowOfDocument(opened.get(), document.get());
    }
    return true;
}
