// Finding a stack file whose stored path no longer exists, and going to the home stack.
//
// Double until the stack search comes with the application shell (issue 29's neighbours): a path
// is found only where it is, and the home stack's card is its first. The alerts and the choice
// between going there in the current document and opening it are as they will stay.

#include "deckcore/app/KXAlert.h"
#include "deckcore/app/KXErrorManager.h"
#include "deckcore/app/KXHomeStackController.h"
#include "deckcore/document/KXDocument.h"
#include "deckcore/player/KXNavigationController.h"
#include "deckcore/player/KXNavigationControllerInternal.h"
#include "deckcore/util/errors/KXError.h"
#include "deckcore/util/system/KXExecutableResourceProvider.h"
#include "platform/ui/DocumentController.h"

#include <filesystem>
#include <unistd.h>

using kxnavigation::alertsText;
using kxnavigation::isReadableFile;

namespace {

void runHomeStackAlert(const char* title, const char* message, const char* button)
{
    auto alert = plat::make<KXAlert>();
    alert->setAlertStyle(KXAlert::ApplicationIconStyle);
    alert->setMessageText(alertsText(title));
    alert->setInformativeText(alertsText(message));
    alert->addButtonWithTitle(alertsText(button));
    alert->runModal();
}

KXDocument* currentDocument()
{
    return plat::objectCast<KXDocument>(plat::DocumentController::sharedDocumentController()->lastCreatedDocument());
}

} // namespace

std::optional<std::string> KXNavigationController::findFile(const std::string& path, const std::string&)
{
    std::error_code error;
    if (path.empty() || !std::filesystem::exists(path, error)) return std::nullopt;
    return path;
}

bool KXNavigationController::goToHomeStack() { return goToHomeStackFromDocument(currentDocument()); }

bool KXNavigationController::goToHomeStackAtURL(const std::string& url)
{
    return goToHomeStackAtURLFromDocument(url, currentDocument());
}

bool KXNavigationController::goToHomeStackFromDocument(KXDocument* document)
{
    const std::string home = KXHomeStackController::sharedHomeStackController()->homeStackURL();
    if (home.empty()) {
        runHomeStackAlert("CannotGoToHomeStackAlertTitle", "CannotGoToHomeStackAlertMessage",
            "CannotGoToHomeStackAlertDefaultButton");
        return false;
    }
    std::optional<std::string> found = findFile(home, std::filesystem::path(home).parent_path().string());
    if (!found || !isReadableFile(*found)) {
        // No default home stack is bundled before the application shell: nothing to fall back on.
        runHomeStackAlert("CannotOpenHomeStackAlertTitle", "CannotOpenHomeStackAlertMessage",
            "CannotOpenHomeStackAlertDefaultButton");
        return false;
    }
    return goToHomeStackAtURLFromDocument(KXFileURLWithPath(*found), document);
}

bool KXNavigationController::goToHomeStackAtURLFromDocument(const std::string& url, KXDocument* document)
{
    if (document && documentCanGoHome(document)) {
        KXNavigationController* navigation = document->navigationController();
        const int64_t index = 0;
        if (!navigation->canGoToCardAtIndexInStackAtURL(index, url)) return false;
        navigation->goToCardAtIndexInStackAtURLWithTransition(index, url, nullptr);
        return true;
    }
    plat::Error error;
    if (!plat::DocumentController::sharedDocumentController()->openDocumentWithContentsOfURL(
            KXPathOfFileURL(url), true, &error)) {
        KXErrorManager::sharedErrorManager()->presentError(KXError::errorWithError(error).get());
        return false;
    }
    return true;
}
