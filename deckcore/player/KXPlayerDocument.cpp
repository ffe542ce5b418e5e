/*
 * Plugs the player's window and navigation controllers into the stored document through factory
 * overrides; the other overrides call the base and then adjust what it returned or changed.
 */
#include "deckcore/player/KXPlayerDocument.h"

#include "deckcore/actions/KXActionExecutionContext.h"
#include "deckcore/player/KXPlayerNavigationController.h"
#include "deckcore/player/KXPlayerWindowController.h"
#include "platform/foundation/FilePath.h"

#include <filesystem>

QUOR_DEFINE_CLASS(KXPlayerDocument, "KXPlayerDocument")

KXPlayerDocument::~KXPlayerDocument() { destroyModelIfNeeded(); }

const plat::Class* KXPlayerDocument::mainWindowControllerClass() const
{
    return &KXPlayerWindowController::classObject();
}

plat::Ref<KXNavigationController> KXPlayerDocument::newNavigationController()
{
    return KXPlayerNavigationController::initWithDocument(this);
}

plat::Ref<KXActionExecutionContext> KXPlayerDocument::newActionExecutionContext()
{
    plat::Ref<KXActionExecutionContext> context = KXDocumentStoring::newActionExecutionContext();
    // The base may return null, which is passed on as it is.
    if (context) context->activate();
    return context;
}

void KXPlayerDocument::setPrintInfo(const plat::Dictionary& settings)
{
    // Read before the base call, since that call may itself mark the document edited and hide
    // whether earlier edits exist.
    const bool wasEdited = isDocumentEdited();
    KXDocumentStoring::setPrintInfo(settings);
    if (!wasEdited) updateChangeCount(ChangeCleared);
}

bool KXPlayerDocument::validateUserInterfaceItem(const plat::Sel& action)
{
    const bool base = KXDocumentStoring::validateUserInterfaceItem(action);
    const std::string& name = action.name();
    if (name == "revertDocumentToSaved:") {
        if (isInAnimationMode() || !base || isInPresentationMode()) return false;
        return isDocumentEdited() && fileType() == KXDocumentType;
    }
    if (name == "saveDocument:") {
        if (base && isDocumentEdited()) return true;
        // Reached even when the base refused the command, so an unedited old-format document can
        // still be saved; one without a path cannot.
        if (fileType() != KXNativeDocumentType || filePath().empty()) return false;
        std::error_code error;
        // For "Talk" with any extension this looks for "Talk.stack" in the same folder. With the
        // error argument a failed lookup does not throw but counts as not found.
        return !std::filesystem::exists(plat::filepath::deletingExtension(filePath()) + ".stack", error);
    }
    return base;
}
