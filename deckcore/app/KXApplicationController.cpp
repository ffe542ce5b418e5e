/*
 * Registers the application controller's commands by name and keeps the state its other parts
 * share: the window controller being handed from one document to another, the process-wide
 * multi-document answer and the flag that an error is being presented. The questions about modal
 * windows and player documents are answered afresh at each call. Errors take one of two ways by
 * their domain, through the core's error manager or through the base class.
 */
#include "deckcore/app/KXApplicationController.h"

#include "deckcore/document/KXDocument.h"
#include "deckcore/player/KXMainWindowController.h"
#include "deckcore/util/errors/KXError.h"
#include "deckcore/util/errors/KXErrorManager.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"

// The commands answer by name, so that menus and the application's target search find them.
QUOR_DEFINE_CLASS(KXApplicationController, "KXApplicationController", [](plat::Class& c) {
    c.adopt(KXApplicationServices::protocol());
    c.adopt(KXDocumentApplication::protocol());
    c.adopt(KXRunCommandDocumentController::protocol());
    // These names must match the table that performCommand searches; a command added or renamed in
    // one place needs the same change in the other.
    c.method("showQuorAboutBox:", &KXApplicationController::showQuorAboutBox);
    c.method("showPreferences:", &KXApplicationController::showPreferences);
    c.method("performMiniaturizeAll:", &KXApplicationController::performMiniaturizeAll);
    c.method("performCloseAll:", &KXApplicationController::performCloseAll);
    c.method("goToHome:", &KXApplicationController::goToHome);
    c.method("provideQuorvaneFeedback:", &KXApplicationController::provideQuorvaneFeedback);
    c.method("techSupportForQuorvane:", &KXApplicationController::techSupportForQuorvane);
    c.method("checkForUpdates:", &KXApplicationController::checkForUpdates);
})

namespace {

// The multi-document answer is the process's: it is read once, so a change of the default
// takes effect at the next launch (a window's document cannot change mode under it).
struct MultiDocumentAnswer {
    // Kept apart from the answer because false is a valid answer: without it, a single-document
    // program would read the default again at each call.
    bool read = false;
    bool multi = false;
};

MultiDocumentAnswer& multiDocumentAnswer()
{
    static MultiDocumentAnswer answer;
    return answer;
}

} // namespace

KXApplicationController::KXApplicationController() = default;

KXApplicationController::~KXApplicationController()
{
    // The observer captures this object, so a notification posted after its destruction would call
    // into freed memory. The flag tells whether observeSystemUIMode ever registered it.
    if (observingSystemUI_) plat::NotificationCenter::defaultCenter().removeObserver(this);
}

// Null when the shared document controller is of another class, so callers must test the result.
KXApplicationController* KXApplicationController::shared()
{
    return plat::objectCast<KXApplicationController>(plat::DocumentController::sharedDocumentController());
}

// replaceDocumentInWindow calls this last, when the old document has already been closed.
void KXApplicationController::applicationDidReplaceDocumentWithDocument(KXDocument*, KXDocument*) { }

KXMainWindowController* KXApplicationController::sharedMainWindowController() const
{
    return sharedMainWindowController_.get();
}

// Filled by takeOverWindowOfDocument before the opened document takes over the old one's data, and
// emptied by sharedMainWindowControllerHandled once that is done. Null is stored when the old
// document has no window controller.
void KXApplicationController::setSharedMainWindowController(KXMainWindowController* controller)
{
    sharedMainWindowController_ = controller;
}

void KXApplicationController::sharedMainWindowControllerHandled() { sharedMainWindowController_ = nullptr; }

bool KXApplicationController::isModalSessionPresent() const
{
    // Asks only for an application that exists already, so the question does not create one;
    // without one the answer is false.
    auto* application = plat::Application::sharedIfMade();
    return application && application->modalWindow();
}

bool KXApplicationController::hasPlayerDocuments() const
{
    // Documents of other classes are skipped, and the first stack in player mode settles the
    // answer.
    for (const auto& document : documents())
        if (auto* stack = plat::objectCast<KXDocument>(document.get()); stack && stack->isInPlayerMode()) return true;
    return false;
}

bool KXApplicationController::isMultiDocument() const
{
    MultiDocumentAnswer& answer = multiDocumentAnswer();
    if (!answer.read) {
        answer.multi = plat::UserDefaults::standardUserDefaults()->boolForKey(KXMultiDocumentEnabledKey);
        answer.read = true;
    }
    return answer.multi;
}

// Clears the read flag along with the answer, so the next isMultiDocument reads the default anew.
void KXApplicationController::resetMultiDocumentForTesting() { multiDocumentAnswer() = {}; }

std::string KXApplicationController::buildVersionString() { return KXDocument::buildVersionString(); }

void KXApplicationController::presentError(const plat::Error& error) { (void)presentErrorReportingShown(error); }

bool KXApplicationController::presentErrorReportingShown(const plat::Error& error)
{
    // The flag goes up here and comes down in the destructor, so each way out of the method clears
    // it, an exception included.
    struct Resolving {
        KXApplicationController* controller;
        explicit Resolving(KXApplicationController* c)
            : controller(c)
        {
            controller->setResolvingError(true);
        }
        ~Resolving() { controller->setResolvingError(false); }
    } resolving(this);
    // Errors of these domains take their texts from the "Alerts" table, which the system's own
    // error type reads; the error manager shows one at a time.
    if (error.domain == KXCocoaErrorDomain || error.domain == KXSpecificErrorDomain) {
        plat::Ref<KXError> rebuilt = KXError::errorWithError(error);
        // An outcome other than NotShown counts as shown.
        return KXErrorManager::sharedErrorManager()->presentErrorWithOutcome(rebuilt.get(), nullptr)
            != KXErrorManager::Presentation::NotShown;
    }
    // The base call's outcome is not known here, so the error is reported as shown.
    EXDocumentController::presentError(error);
    return true;
}
