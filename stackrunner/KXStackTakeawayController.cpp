/*
 * Runs the player from launch to quit. The constructor maps the file types to player documents;
 * `applicationShouldOpenUntitledFile` looks up the bundle's stack and opens it, and
 * `applicationDidFinishLaunching` checks that some document is open before it offers navigation to
 * other programs. Both end the program through `quitWithFailure` when there is nothing to play.
 * The Go commands and their validation keep no state here and go to the current document each
 * time. At quit the navigation service and the Flash handle are given up before the base class
 * takes over.
 */
#include "stackrunner/KXStackTakeawayController.h"

#include "deckcore/app/KXApplicationNavigation.h"
#include "deckcore/document/KXDocument.h"
#include "deckcore/player/KXPlayerDocument.h"
#include "deckcore/util/errors/KXError.h"
#include "deckcore/util/interface/NSMenuItem+EXRetitle.h"
#include "deckcore/util/system/KXExecutableResourceProvider.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/FilePath.h"
#include "platform/ipc/ApplicationActions.h"
#include "platform/runtime/Format.h"
#include "platform/ui/Application.h"
#include "platform/ui/Menu.h"
#include "stackrunner/QuickTimeFlash.h"

#include <algorithm>
#include <filesystem>
#include <iterator>

namespace {

constexpr const char* GoCommands[]
    = { "goToFirstCard:", "goToPreviousCard:", "goToNextCard:", "goToLastCard:", "goBack:", "goForward:", "goToHome:" };

// The array holds C strings, but comparing them with a `std::string` compares the text, not the
// pointers.
bool isGoCommand(const std::string& name)
{
    return std::find(std::begin(GoCommands), std::end(GoCommands), name) != std::end(GoCommands);
}

// The document the Go menu moves through: the key window's, else the one opened last.
KXDocument* frontDocument()
{
    auto* controller = plat::objectCast<EXDocumentController>(plat::DocumentController::sharedDocumentController());
    // Null when the shared controller is of another class or the current document is no
    // `KXDocument`, so callers must check.
    return controller ? plat::objectCast<KXDocument>(controller->currentDocument()) : nullptr;
}

} // namespace

// Makes the Go methods callable by selector. The names must agree with `GoCommands`, which decides
// what `validateUserInterfaceItem` passes to the document: a name registered only here would be
// validated by the base class.
QUOR_DEFINE_CLASS(KXStackTakeawayController, "KXStackTakeawayController", [](plat::Class& c) {
    c.method("goToFirstCard:", &KXStackTakeawayController::goToFirstCard);
    c.method("goToPreviousCard:", &KXStackTakeawayController::goToPreviousCard);
    c.method("goToNextCard:", &KXStackTakeawayController::goToNextCard);
    c.method("goToLastCard:", &KXStackTakeawayController::goToLastCard);
    c.method("goBack:", &KXStackTakeawayController::goBack);
    c.method("goForward:", &KXStackTakeawayController::goForward);
    c.method("goToHome:", &KXStackTakeawayController::goToHome);
})

namespace {

// The Cocoa domain's "no such file" on reading.
constexpr int64_t FileReadNoSuchFileError = 260;

// Returns the static pointer by reference, so that the setter and the quit code can assign through
// the call. Null means there is nothing to undo or release at quit.
QFInfo*& flashHandle()
{
    static QFInfo* handle = nullptr;
    return handle;
}

} // namespace

KXStackTakeawayController::KXStackTakeawayController()
{
    registerTypeForExtension(KXDocumentType, "stack");
    // A stack of the older format given by its path is imported and played like a package.
    registerTypeForExtension(KXNativeDocumentType, "stk");
    setDocumentFactory([this](const std::string& type) -> plat::Ref<plat::Document> {
        const plat::Class* cls = documentClassForType(type);
        plat::Ref<plat::Document> document = cls ? plat::objectCast<plat::Document>(cls->make().get()) : nullptr;
        // An opening that fails comes back as an error, which the launch presents: reading
        // must not show it a second time.
        if (auto* stack = plat::objectCast<KXDocument>(document.get())) stack->setSuppressAlerts(true);
        return document;
    });
}

KXStackTakeawayController::~KXStackTakeawayController() = default;

const plat::Class* KXStackTakeawayController::documentClassForType(const std::string& type) const
{
    // Both registered types lead to the same player class; the base class answers for the rest.
    if (type == KXDocumentType || type == KXNativeDocumentType) return &KXPlayerDocument::classObject();
    return KXApplicationController::documentClassForType(type);
}

std::string KXStackTakeawayController::bundledStackPath(const std::string& bundlePath, plat::Error* error)
{
    const std::string folder = plat::filepath::appending(bundlePath, KXStackTakeawayStackFolder);
    // Fills `error` and returns the empty path, so that each failure below is a single return.
    auto notFound = [&](const std::string& why) {
        plat::Error missing(KXCocoaErrorDomain, FileReadNoSuchFileError,
            "No stack to play in " + std::string(KXStackTakeawayStackFolder) + " (" + why + "): " + folder);
        missing.userInfo.set(KXFilePathErrorKey, plat::Value(folder));
        plat::setError(error, missing);
        return std::string();
    };
    // The folder's entries come in no set order: they are taken by their names' bytes, so that
    // the same bundle always plays the same stack.
    std::vector<std::string> names;
    std::error_code failed;
    // The error-code overloads report into `failed` instead of throwing. A listing that breaks off
    // halfway is rejected whole, since a partial one could pick a different stack.
    for (std::filesystem::directory_iterator it(folder, failed), end; !failed && it != end; it.increment(failed))
        names.push_back(it->path().filename().string());
    if (failed) return notFound(failed.message());
    std::sort(names.begin(), names.end());
    // Byte order puts capitals first: "b.stack", "a.txt" and "Z.stack" sort to "Z.stack", "a.txt",
    // "b.stack", and "Z.stack" is played.
    for (const std::string& name : names)
        if (plat::filepath::extension(name) == "stack") return plat::filepath::appending(folder, name);
    return notFound("no entry with the extension \"stack\"");
}

void KXStackTakeawayController::applicationWillFinishLaunching()
{
    // The program's own resources (strings, defaults) come from the program bundle.
    KXExecutableResourceProvider::sharedInstance()->setExecutableBundle(plat::Bundle::mainBundle());
    KXApplicationController::applicationWillFinishLaunching();
    // The menu the base has just put up says "NewApplication" where the program's name goes. It
    // is renamed here, before any opening: a stack given by its path opens without the bundle's
    // own stack being looked for, and the program's name is the bundle's whichever stack plays.
    if (plat::Menu* menu = plat::Application::shared()->mainMenu(); menu && plat::Bundle::mainBundle()) {
        const auto items = menu->items();
        for (const auto& item : items) extraReplaceNewApplicationInTitles(item.get());
    }
}

bool KXStackTakeawayController::applicationShouldOpenUntitledFile()
{
    plat::Bundle* bundle = plat::Bundle::mainBundle();
    plat::Error error;
    const std::string path = bundle ? bundledStackPath(bundle->bundlePath(), &error) : std::string();
    plat::Ref<plat::Document> document;
    // Reports into the same `error` as the lookup, so the one `presentError` below serves a
    // missing stack and a failed opening alike.
    if (!path.empty()) document = openDocumentWithContentsOfURL(path, true, &error);
    if (document) {
        plat::Application::activateIgnoringOtherApps(true);
        return false;
    }
    // Without a bundle neither the lookup nor the opening ran, and `error` is still empty.
    if (!bundle) error = plat::Error(KXCocoaErrorDomain, FileReadNoSuchFileError, "The program has no bundle");
    presentError(error);
    quitWithFailure();
    return false;
}

void KXStackTakeawayController::applicationDidFinishLaunching()
{
    // The opening's failure was presented where it happened.
    if (documents().empty()) {
        // No document is open, whether the launch was given a file or used the bundle's stack. The
        // base class's step and the bus service are skipped.
        quitWithFailure();
        return;
    }
    KXApplicationController::applicationDidFinishLaunching();
    if (plat::Bundle* bundle = plat::Bundle::mainBundle(); bundle && !navigationService_)
        navigationService_ = KXApplicationNavigation::exportOnSessionBus(bundle->bundleIdentifier());
}

void KXStackTakeawayController::quitWithFailure()
{
    plat::Application* application = plat::Application::shared();
    application->terminateWithStatus(1);
    application->terminate(this);
}

void KXStackTakeawayController::applicationWillTerminate()
{
    navigationService_.reset();
    if (QFInfo* handle = flashHandle()) {
        // Needs the handle, so it comes before the release; its result is ignored, as the quit
        // goes on either way. Clearing the pointer below keeps a repeated call from releasing the
        // handle twice.
        QFEnableFlashInQuickTime(handle, false, nullptr);
        QFRelease(handle);
        flashHandle() = nullptr;
    }
    KXApplicationController::applicationWillTerminate();
}

void KXStackTakeawayController::goToFirstCard(plat::Object* sender)
{
    // The document is looked up at each command, so the command follows the current one. With none
    // it does nothing, and the result of `performCommand` is dropped. The other Go methods work
    // the same way.
    if (KXDocument* document = frontDocument()) document->performCommand("goToFirstCard:", sender);
}

void KXStackTakeawayController::goToPreviousCard(plat::Object* sender)
{
    if (KXDocument* document = frontDocument()) document->performCommand("goToPreviousCard:", sender);
}

void KXStackTakeawayController::goToNextCard(plat::Object* sender)
{
    if (KXDocument* document = frontDocument()) document->performCommand("goToNextCard:", sender);
}

void KXStackTakeawayController::goToLastCard(plat::Object* sender)
{
    if (KXDocument* document = frontDocument()) document->performCommand("goToLastCard:", sender);
}

void KXStackTakeawayController::goBack(plat::Object* sender)
{
    if (KXDocument* document = frontDocument()) document->performCommand("goBack:", sender);
}

void KXStackTakeawayController::goForward(plat::Object* sender)
{
    if (KXDocument* document = frontDocument()) document->performCommand("goForward:", sender);
}

void KXStackTakeawayController::goToHome(plat::Object* sender)
{
    if (KXDocument* document = frontDocument()) document->performCommand("goToHome:", sender);
}

bool KXStackTakeawayController::validateUserInterfaceItem(const plat::Sel& action)
{
    // During a modal session the Go commands go to the base class as well. Otherwise the front
    // document decides, and without one they are disabled.
    if (!isModalSessionPresent() && isGoCommand(action.name())) {
        KXDocument* document = frontDocument();
        return document && document->validateUserInterfaceItem(action);
    }
    return KXApplicationController::validateUserInterfaceItem(action);
}

// Takes over the handle: `applicationWillTerminate` releases it, so the caller must not.
void KXStackTakeawayController::setQuickTimeFlashHandle(QFInfo* handle) { flashHandle() = handle; }

QFInfo* KXStackTakeawayController::quickTimeFlashHandle() { return flashHandle(); }
