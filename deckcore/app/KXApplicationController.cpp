#include "deckcore/app/KXApplicationController.h"

#include "deckcore/app/KXDocumentOpening.h"
#include "deckcore/app/KXMainWindowController.h"
#include "deckcore/document/KXDocument.h"

QUOR_DEFINE_CLASS(KXApplicationController, "KXApplicationController")

KXApplicationController::KXApplicationController() = default;

KXApplicationController::~KXApplicationController() = default;

KXApplicationController* KXApplicationController::shared()
{
    return plat::objectCast<KXApplicationController>(plat::DocumentController::sharedDocumentController());
}

void KXApplicationController::applicationDidReplaceDocumentWithDocument(KXDocument*, KXDocument*) { }

KXMainWindowController* KXApplicationController::sharedMainWindowController() const
{
    return sharedMainWindowController_.get();
}

void KXApplicationController::setSharedMainWindowController(KXMainWindowController* controller)
{
    sharedMainWindowController_ = controller;
}

void KXApplicationController::sharedMainWindowControllerHandled() { sharedMainWindowController_ = nullptr; }

bool KXApplicationController::isModalSessionPresent() const
{
    auto* application = plat::Application::sharedIfMade();
    return application && application->modalWindow();
}

bool KXApplicationController::hasPlayerDocuments() const { return false; }

bool KXApplicationController::isMultiDocument() const { return false; }

void KXApplicationController::resetMultiDocumentForTesting() { }

std::string KXApplicationController::buildVersionString() { return KXDocument::buildVersionString(); }

plat::Ref<KXDocument> KXApplicationController::openDocumentWithContentsOfURL(
    const std::string& path, KXDocument* inWindowOfDocument, plat::Error* error)
{
    return KXDocumentOpening::openDocumentInWindowOfDocument(path, inWindowOfDocument, error);
}

plat::Ref<plat::Document> KXApplicationController::openDocumentWithContentsOfURL(
    const std::string& path, bool display, plat::Error* error)
{
    return EXDocumentController::openDocumentWithContentsOfURL(path, display, error);
}

void KXApplicationController::presentError(const plat::Error& error) { EXDocumentController::presentError(error); }

void KXApplicationController::applicationWillFinishLaunching() { }

bool KXApplicationController::applicationShouldOpenUntitledFile() { return true; }

void KXApplicationController::applicationDidFinishLaunching() { }

plat::ApplicationDelegate::TerminateReply KXApplicationController::applicationShouldTerminate()
{
    return TerminateReply::Now;
}

void KXApplicationController::applicationWillTerminate() { }

bool KXApplicationController::validateUserInterfaceItem(const plat::Sel&) { return true; }
