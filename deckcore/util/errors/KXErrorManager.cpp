/*
 * Turns errors into alerts and shows them one at a time, as a sheet on a window or modally.
 * presentErrorWithOutcome either calls show at once or queues the request, first in, first out.
 * When an alert ends, by returning from runModal or through alertDidEnd, the recovery attempter
 * gets the chosen button, the caller's handler learns the result and showQueued moves on. The
 * flags and the queue have no lock, so presenting belongs on one thread. Two separate checks judge
 * whether a file package has a document's layout.
 */
#include "deckcore/util/errors/KXErrorManager.h"

#include "deckcore/util/errors/KXErrorRecoveryAttempting.h"
#include "deckcore/util/system/DeckcoreID.h"
#include "deckcore/util/system/KXExecutableResourceProvider.h"
#include "platform/foundation/FilePath.h"
#include "platform/runtime/Format.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>

QUOR_DEFINE_CLASS(KXErrorManagerContextInfo, "KXErrorManagerContextInfo")
QUOR_DEFINE_CLASS(KXErrorManager, "KXErrorManager")

namespace {

std::string lowercase(std::string s)
{
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::atomic<plat::Bundle*> webCamBundle { nullptr };

std::mutex& imageTypesMutex()
{
    static std::mutex m;
    return m;
}

std::vector<std::string>& imageTypes()
{
    static std::vector<std::string> types = { "png", "jpg", "jpeg", "jpe", "gif", "tif", "tiff", "bmp", "ico", "icns",
        "webp", "tga", "pnm", "ppm", "pgm", "pbm", "xpm", "svg" };
    return types;
}

// Matching ignores case because both the argument and the stored list are in lower case: "PNG" is
// found as "png".
bool isReadableImageType(const std::string& extension)
{
    std::lock_guard lock(imageTypesMutex());
    const auto& types = imageTypes();
    return std::find(types.begin(), types.end(), lowercase(extension)) != types.end();
}

} // namespace

// Code below the application layer presents errors through KXPresentError, which reaches the
// shared manager from the moment the library is loaded.
[[maybe_unused]] const bool installedAsPresenter = [] {
    // The lambda captures nothing, so it converts to a plain function pointer, and it asks for the
    // manager only when an error arrives.
    KXSetErrorPresenter([](KXError* error) { KXErrorManager::sharedErrorManager()->presentError(error); });
    return true;
}();

KXErrorManager* KXErrorManager::sharedErrorManager()
{
    static KXErrorManager* shared = plat::make<KXErrorManager>().leak();
    return shared;
}

// Only the pointer is kept, so the bundle has to outlive its use by
// genericWebCamServiceErrorAlert; null brings back the DeckcoreID bundle as the icon's source.
void KXErrorManager::setWebCamServiceBundle(plat::Bundle* bundle) { webCamBundle.store(bundle); }

void KXErrorManager::setReadableImageFileTypes(std::vector<std::string> extensions)
{
    for (std::string& e : extensions) e = lowercase(e);
    std::lock_guard lock(imageTypesMutex());
    imageTypes() = std::move(extensions);
}

plat::Ref<KXAlert> KXErrorManager::genericWebCamServiceErrorAlert() const
{
    auto alert = plat::make<KXAlert>();
    alert->addButtonWithTitle(KXAlertsText("OK"));
    alert->setMessageText(KXAlertsText("Cannot open webcam database"));
    alert->setInformativeText(KXAlertsText(
        "There may be file system errors when accessing the webcam database. Choose Check for Updates from the "
        "Quorvane menu to check for available updates and download the webcam database update. If this does not "
        "help, submit a Tech Support request by choosing Quorvane Tech Support from the Help menu."));
    plat::Bundle* bundle = webCamBundle.load();
    if (!bundle) bundle = DeckcoreID::bundle();
    if (bundle) alert->setIconPath(bundle->pathForResource("WebCamServiceIcon", "icns"));
    return alert;
}

plat::Ref<KXAlert> KXErrorManager::missingWebCamDatabaseErrorAlert() const
{
    auto alert = plat::make<KXAlert>();
    alert->addButtonWithTitle(KXAlertsText("OK"));
    alert->setMessageText(KXAlertsText("Cannot find webcam database"));
    alert->setInformativeText(KXAlertsText("The database may have been renamed, moved, or deleted, or you may not have "
                                           "sufficient privileges to open it. Reinstall Quorvane and try again."));
    return alert;
}

plat::Ref<KXAlert> KXErrorManager::alertForError(KXError& error) const
{
    if (error.domain() == KXWebCamDataProviderErrorDomain) {
        if (error.code() == KXWebCamMissingDatabaseErrorCode || error.code() == KXWebCamGenericErrorCode)
            return missingWebCamDatabaseErrorAlert();
        return genericWebCamServiceErrorAlert();
    }
    auto alert = plat::make<KXAlert>();
    auto options = error.localizedRecoveryOptions();
    if (options && !options->empty()) {
        for (const std::string& option : *options) alert->addButtonWithTitle(KXAlertsText(option));
    } else {
        alert->addButtonWithTitle(KXAlertsText("OK"));
    }
    alert->setMessageText(error.localizedDescription());

    std::string informative;
    // An unreadable image gets a text naming the file: a corrupt-file code with "/tmp/Cat.JPG"
    // passes, since the extension is compared in lower case, and "Cat.JPG" goes into the text.
    // Otherwise the recovery suggestion is used, or an empty text.
    const plat::Value* path = error.userInfo().find(KXFilePathErrorKey);
    if (error.code() == plat::FileReadCorruptFileError && path && path->isString()
        && isReadableImageType(plat::filepath::extension(path->asString()))) {
        informative = plat::format(KXAlertsText("KXImageCantBeCreatedWithPathInformativeText"),
            { plat::Value(plat::filepath::lastComponent(path->asString())) });
    } else {
        informative = error.localizedRecoverySuggestion().value_or("");
    }
    alert->setInformativeText(informative);
    alert->setAlertStyle(KXAlert::ApplicationIconStyle);
    return alert;
}

KXErrorManager::Presentation KXErrorManager::presentErrorWithOutcome(
    KXError* error, plat::Object* window, KXErrorDidPresentHandler didPresent)
{
    if (!error || error->code() == KXUserCancelledErrorCode) return Presentation::NotShown;
    // The window is held weakly so a waiting request does not keep it alive; the extra flag
    // records that a sheet was asked for, which show needs to tell a closed window from none.
    Request request { plat::Ref<KXError>(error), plat::WeakRef<plat::Object>(window), window != nullptr,
        std::move(didPresent) };
    if (isErrorPresent_ || !queue_.empty()) {
        // Another error is on screen (or earlier ones wait): this one waits its turn instead of
        // being dropped.
        queue_.push_back(std::move(request));
        // Nothing is on screen yet earlier requests wait, as when a handler called from show
        // presents another error; joining the end of the queue keeps the order.
        if (!isErrorPresent_) showQueued();
        return Presentation::Queued;
    }
    return show(std::move(request));
}

KXErrorManager::Presentation KXErrorManager::show(Request request)
{
    plat::Ref<KXError> error = request.error;
    plat::Ref<KXAlert> alert = alertForError(*error);
    // Set before the alert opens, so an error presented while it is up is queued instead of
    // starting a second alert.
    isErrorPresent_ = true;

    plat::Ref<plat::Object> window = request.window.lock();
    if (request.wantsSheet && window) {
        auto context = plat::make<KXErrorManagerContextInfo>(error, std::move(request.didPresent));
        plat::Ref<KXErrorManager> self(this);
        // A presenter may end the sheet before `beginSheetModalForWindow` returns.
        auto ended = std::make_shared<bool>(false);
        // The callback holds references to the manager and the context, and shares the flag,
        // because it may run after this method has returned and its locals are gone.
        alert->beginSheetModalForWindow(window.get(), [self, context, ended](KXAlert&, int returnCode) {
            *ended = true;
            self->alertDidEnd(returnCode, context);
        });
        bool stillOpen = !*ended;
        return stillOpen ? Presentation::OnScreen : Presentation::Shown;
    }
    if (request.wantsSheet)
        plat::log("KXErrorManager: the window of a waiting error has gone; showing the error modally");

    int code = alert->runModal();
    lastResult_ = code;
    isErrorPresent_ = false;
    bool recovered = false;
    // Subtracting FirstButtonReturn makes the first button index 0. With no attempter, recovered
    // stays false.
    if (auto* attempter = dynamic_cast<KXErrorRecoveryAttempting*>(error->recoveryAttempter()))
        recovered = attempter->attemptRecoveryFromErrorOptionIndex(*error, code - KXAlert::FirstButtonReturn);
    if (request.didPresent) request.didPresent(recovered);
    showQueued();
    return Presentation::Shown;
}

void KXErrorManager::alertDidEnd(int returnCode, plat::Ref<KXErrorManagerContextInfo> context)
{
    isErrorPresent_ = false;
    KXError* error = context->error();
    KXErrorDidPresentHandler didPresent = context->didPresent() ? context->didPresent() : [](bool) {};
    auto* attempter = dynamic_cast<KXErrorRecoveryAttempting*>(error->recoveryAttempter());
    // An attempter that answers true has taken over didPresent; otherwise it is called here with
    // false, so the caller still hears that the alert has ended.
    bool handled = attempter
        && attempter->attemptRecoveryFromErrorOptionIndexWithHandler(
            *error, returnCode - KXAlert::FirstButtonReturn, didPresent);
    if (!handled) didPresent(false);
    showQueued();
}

void KXErrorManager::showQueued()
{
    if (showingQueued_) return; // the loop below is already running further up the stack
    showingQueued_ = true;
    // show calls showQueued again after a modal alert, and that inner call returns at the guard,
    // so the queue is worked off here without growing the stack. With B and C waiting, B shown
    // modally is followed by C; if B stays open as a sheet, isErrorPresent_ stops the loop and
    // alertDidEnd starts it again.
    while (!isErrorPresent_ && !queue_.empty()) {
        Request next = std::move(queue_.front());
        queue_.pop_front();
        show(std::move(next));
    }
    showingQueued_ = false;
}

// A package passes with a regular .plist or .stack file at its top level and a Contents folder in
// which each .kxstack entry holds at least one .kxcard. One .kxstack entry without a card fails
// the whole package.
bool KXErrorManager::isCorrectDocumentFileWrapper(const plat::FileWrapper* package)
{
    if (!package || !package->isDirectory()) return false;
    bool hasStoredList = false;
    for (const auto& [name, entry] : package->fileWrappers()) {
        std::string ext = plat::filepath::extension(name);
        if (entry->isRegularFile() && (ext == "plist" || ext == "stack")) hasStoredList = true;
    }
    if (!hasStoredList) return false;
    const plat::FileWrapper* contents = package->fileWrapperNamed("Contents");
    if (!contents || !contents->isDirectory()) return false;
    for (const auto& [name, entry] : contents->fileWrappers()) {
        if (name == "Resources" || plat::filepath::extension(name) != "kxstack") continue;
        bool hasCard = false;
        for (const auto& [cardName, card] : entry->fileWrappers())
            if (plat::filepath::extension(cardName) == "kxcard") hasCard = true;
        if (!hasCard) return false;
    }
    return true;
}

// All three kinds of file must be directly inside Contents, in any order; unlike the check above,
// stored lists at the top level play no part.
bool KXErrorManager::isCorrectIPadDocumentFileWrapper(const plat::FileWrapper* package)
{
    if (!package || !package->isDirectory()) return false;
    const plat::FileWrapper* contents = package->fileWrapperNamed("Contents");
    if (!contents || !contents->isDirectory()) return false;
    bool hasCard = false, hasDocument = false, hasMedia = false;
    for (const auto& [name, entry] : contents->fileWrappers()) {
        if (name == "Resources") continue;
        // rfind with position 0 tests the prefix, so "card1.xml" counts and "mycard.xml" does not.
        if (name.rfind("card", 0) == 0 && plat::filepath::extension(name) == "xml") hasCard = true;
        if (name == "document.xml") hasDocument = true;
        if (name == "media.xml") hasMedia = true;
    }
    return hasCard && hasDocument && hasMedia;
}
