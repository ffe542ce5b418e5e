// The open-stack action, and what it shares with the other-card action: the effective URL and
// the download of a remote stack to a temporary copy.
#include "deckcore/actions/KXActionExecutionContext.h"
#include "deckcore/actions/KXActionNavigation.h"
#include "deckcore/actions/KXActionPlayer.h"
#include "deckcore/actions/KXActor.h"
#include "deckcore/actions/KXHTML5ExportContext.h"
#include "deckcore/actions/KXHomeStack.h"
#include "deckcore/actions/KXNavigationOperation.h"
#include "deckcore/actions/KXStackLinkActions.h"
#include "deckcore/model/KXStackDocument.h"
#include "deckcore/model/KXUserObject.h"
#include "deckcore/node/KXAttributeNotificationCenter.h"
#include "deckcore/storage/KXTemporaryFilesManager.h"
#include "deckcore/util/errors/KXError.h"
#include "deckcore/util/interface/KXAlert.h"
#include "deckcore/util/system/KXExecutableResourceProvider.h"
#include "deckcore/util/system/KXURL.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Timer.h"
#include "platform/foundation/UndoManager.h"
#include "platform/net/URLConnection.h"
#include "platform/net/URLDownload.h"
#include "platform/ui/Document.h"
#include "platform/ui/OpenPanel.h"

#include <cctype>
#include <cstdio>
#include <filesystem>

// Follows a link from one stack to another: a remote address is fetched into a temporary copy, a
// missing file is looked for or asked of the user, and the outcome becomes a navigation operation.
// KXStackLinkDownload owns one transfer and its stall timer. KXStackLinkSupport holds the link,
// the download and the alert for the action it is embedded in, and calls back through the setURL
// and restart functions, which that action's constructor has to set. A start runs updateURL(),
// downloadIfNeededThen() and checkStackOrShowAlert() in that order before the base class's start;
// finish() and the destructor give the temporary copy up.
QUOR_DEFINE_CLASS(KXStackLinkDownload, "KXStackLinkDownload")
QUOR_DEFINE_CLASS(KXOpenStackAction, "KXOpenStackAction",
    [](plat::Class& c) { c.property("URL", &KXOpenStackAction::storedURL, &KXOpenStackAction::setURL); })

namespace fs = std::filesystem;

// MARK: The download

struct KXStackLinkDownload::State : plat::URLDownloadDelegate {
    // A plain back pointer: the owner holds this state, so a counted reference here would keep
    // both alive for good.
    KXStackLinkDownload* owner = nullptr;
    plat::Ref<plat::URLDownload> download;
    plat::Ref<plat::Timer> watchdog;
    std::string path;
    // True while the temporary files manager tracks the path, so that cleanup() unregisters it
    // just once.
    bool registered = false;
    // Success only. A failed, stalled or cancelled transfer sets ended and leaves this false.
    bool finished = false;
    bool ended = false;
    // Stays 0 if no response was reported; downloadDidFinish() takes that as success, since 0 is
    // below 400.
    long status = 0;
    Ended endedCallback;

    // Moves the limit to StallSeconds from now at each sign of life, so it measures silence and
    // not total time: a long transfer goes on as long as no gap between two messages reaches the
    // limit.
    void rearmWatchdog()
    {
        if (watchdog) watchdog->setFireDate(plat::Date { plat::Clock::now().sinceReferenceDate + StallSeconds });
    }
    // The one way out for success, failure and stall. The first caller settles the outcome; a
    // later one returns at the guard, so the callback runs at most once.
    void end(bool success)
    {
        if (ended) return;
        ended = true;
        finished = success;
        if (watchdog) watchdog->invalidate();
        watchdog = nullptr;
        if (download) download->cancel();
        download = nullptr;
        // The callback may drop the last outside reference to the owner, and this state would go
        // with it. The extra reference keeps both until the callback has returned.
        plat::Ref<KXStackLinkDownload> keep(owner);
        // Taken out of the state before the call: the callback captures the action, which in turn
        // holds this download, and leaving it stored would keep that circle closed.
        if (Ended callback = std::move(endedCallback)) callback(owner);
    }

    void downloadDidBegin(plat::URLDownload*) override { rearmWatchdog(); }
    void downloadDidReceiveResponse(plat::URLDownload*, const plat::URLResponse& response) override
    {
        status = response.statusCode;
        rearmWatchdog();
    }
    void downloadDidReceiveData(plat::URLDownload*, std::string_view) override { rearmWatchdog(); }
    void downloadDidFinish(plat::URLDownload*) override
    {
        // A server's error page is no stack: opening it would only fail later, as damaged.
        if (status >= 400) std::fprintf(stderr, "KXStackLinkDownload: the server answered %ld\n", status);
        // An answer of 404 ends as a failure although the bytes arrived; 200 ends as a success.
        end(status < 400);
    }
    void downloadDidFailWithError(plat::URLDownload*, const plat::Error& error) override
    {
        std::fprintf(
            stderr, "KXStackLinkDownload: the stack could not be downloaded: %s\n", error.description().c_str());
        end(false);
    }
};

KXStackLinkDownload::KXStackLinkDownload()
    : state_(std::make_unique<State>())
{
    state_->owner = this;
}

KXStackLinkDownload::~KXStackLinkDownload() { cleanup(); }

// Returns null when the address cannot be loaded or there is no temporary folder. The ended
// callback is not called then, so the caller has to go on by itself.
plat::Ref<KXStackLinkDownload> KXStackLinkDownload::startedDownload(const std::string& url, Ended ended)
{
    plat::Error error;
    if (!plat::isLoadableURL(url, &error)) {
        std::fprintf(
            stderr, "KXStackLinkDownload: %s cannot be downloaded: %s\n", url.c_str(), error.description().c_str());
        return nullptr;
    }
    std::optional<std::string> path = KXTemporaryFilesManager::generatedTempFilePathWithExtension("stack");
    if (!path) {
        std::fprintf(stderr, "KXStackLinkDownload: no temporary folder for %s\n", url.c_str());
        return nullptr;
    }
    auto download = plat::make<KXStackLinkDownload>();
    State& state = *download->state_;
    state.path = *path;
    state.endedCallback = std::move(ended);
    // Registered before the transfer starts, so cleanup() can give the file up at whatever point
    // the transfer ends.
    KXTemporaryFilesManager::sharedTemporaryFilesManager()->registerTempFileAtPath(state.path);
    state.registered = true;
    state.download = plat::make<plat::URLDownload>();
    state.download->setURL(url);
    state.download->setDelegate(&state);
    state.download->setDestination(state.path, true);
    // The transfer's own limit is real time; this one follows the process's clock, so a stall
    // is told the same way whichever clock runs.
    State* statePointer = &state;
    // The timer holds the state by plain pointer. That works because cancel(), which the
    // destructor reaches through cleanup(), invalidates the timer before the state is freed.
    state.watchdog = plat::Timer::make(
        plat::Date { plat::Clock::now().sinceReferenceDate + StallSeconds }, 0, [statePointer](plat::Timer*) {
            std::fprintf(stderr, "KXStackLinkDownload: nothing received for %g seconds\n", StallSeconds);
            statePointer->end(false);
        });
    plat::RunLoop::current()->addTimer(state.watchdog.get(), plat::DefaultRunLoopMode);
    // Started last: its messages rely on the delegate, the destination and the watchdog being in
    // place.
    state.download->start();
    return download;
}

bool KXStackLinkDownload::isFinished() const { return state_->finished; }

// Empty until the transfer has succeeded and again after cleanup(), so effectiveURL() does not
// take a partly written file for the stack.
std::string KXStackLinkDownload::temporaryPath() const
{
    return state_->finished && state_->registered ? state_->path : std::string();
}

// Stops the transfer silently, as the callback is dropped before anything else. The file stays
// registered; giving it up is left to cleanup().
void KXStackLinkDownload::cancel()
{
    state_->endedCallback = nullptr;
    // Makes end() return at once if a message from the transfer still comes in.
    state_->ended = true;
    if (state_->watchdog) state_->watchdog->invalidate();
    state_->watchdog = nullptr;
    if (state_->download) state_->download->cancel();
    state_->download = nullptr;
}

// May be called repeatedly: the registered flag lets the file be given up once, and a second call
// only repeats the harmless cancel. Afterwards isFinished() is false even if the transfer had
// succeeded.
void KXStackLinkDownload::cleanup()
{
    cancel();
    if (state_->registered) {
        state_->registered = false;
        state_->finished = false;
        KXTemporaryFilesManager::sharedTemporaryFilesManager()->unregisterTempFileAtPath(state_->path);
    }
}

// MARK: Shared

namespace {

bool isExistingFileURL(const KXURL* url)
{
    // With an error code the lookup does not throw; a path that cannot be examined counts as
    // missing.
    std::error_code error;
    return url && url->isFileURL() && fs::exists(url->path(), error);
}

// The last component of a URL's path (its query and fragment left out).
std::string lastPathComponent(const std::string& url)
{
    // The query goes first because it may hold slashes itself: "/a/talk.stack/?v=x/y" is cut to
    // "/a/talk.stack/", loses its trailing slash and gives "talk.stack".
    std::string path = url.substr(0, url.find_first_of("?#"));
    while (!path.empty() && path.back() == '/') path.pop_back();
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

// Tries the stored file, then the downloaded copy, then a file found from the document's folder.
// If none exists the stored link comes back as it is, missing or remote, so callers still have to
// test the result; it is null when no link is set and there is no copy.
plat::Ref<KXURL> KXStackLinkSupport::effectiveURL() const
{
    if (isExistingFileURL(URL_.get())) return URL_;
    if (download_) {
        const std::string copy = download_->temporaryPath();
        if (!copy.empty())
            if (plat::Ref<KXURL> url = KXURL::fileURLWithPath(copy); isExistingFileURL(url.get())) return url;
    }
    // A file link whose file moved: looked for beside the document. A remote link is
    // downloaded instead.
    if (URL_ && URL_->isFileURL())
        if (KXActionPlayer* player = KXInstalledActionPlayer())
            if (const std::string base = baseURL(); !base.empty()) {
                const std::string found = player->findURLUsingActionURLBaseURL(URL_->absoluteString(), base);
                // An unchanged address is not worth a second test, as the stored file was already
                // found missing above.
                if (found != URL_->absoluteString())
                    if (plat::Ref<KXURL> url = KXURL::URLWithString(found); isExistingFileURL(url.get())) return url;
            }
    return URL_;
}

// For a document at /talks/a.stack this is the file URL of /talks. It is empty when the action
// belongs to no user object or the document has no path, and effectiveURL() then skips the search.
std::string KXStackLinkSupport::baseURL() const
{
    auto* user = plat::objectCast<KXUserObject>(action_ ? action_->quorObject() : nullptr);
    auto* document = user ? plat::objectCast<plat::Document>(user->document()) : nullptr;
    const std::string path = document ? document->filePath() : std::string();
    if (path.empty()) return {};
    return KXFileURLWithPath(fs::path(path).parent_path().string());
}

std::string KXStackLinkSupport::temporaryCopyPath() const
{
    return download_ ? download_->temporaryPath() : std::string();
}

// Built on first use and reused after that; the support keeps the ownership and hands out a plain
// pointer.
KXAlert* KXStackLinkSupport::stackNotFoundAlert()
{
    if (!stackNotFoundAlert_) {
        plat::Ref<KXURL> url = effectiveURL();
        std::string name
            = url ? lastPathComponent(url->isFileURL() ? url->path() : url->absoluteString()) : std::string();
        std::string message = KXAlertsText("OtherStackMissingAlertMessage");
        // The message is a format with one place for the stack's file name.
        if (size_t at = message.find("%@"); at != std::string::npos)
            message.replace(at, 2, name);
        else if (!name.empty())
            message += " " + name;
        stackNotFoundAlert_ = plat::make<KXAlert>();
        stackNotFoundAlert_->setMessageText(message);
        stackNotFoundAlert_->setInformativeText(KXAlertsText("OtherStackMissingAlertInformativeText"));
        // The order of the buttons matters: checkStackOrShowAlert() takes the first as the wish to
        // locate the file and any other answer as giving up.
        stackNotFoundAlert_->addButtonWithTitle(KXAlertsText("OtherStackMissingAlertFirstButtonTitle"));
        stackNotFoundAlert_->addButtonWithTitle(KXAlertsText("OtherStackMissingAlertSecondButtonTitle"));
        stackNotFoundAlert_->setAlertStyle(KXAlert::ApplicationIconStyle);
    }
    return stackNotFoundAlert_.get();
}

// Finds the new-format file next to an old-format one: /a/talk.stk gives /a/talk.stack if that
// exists. Null means there is nothing to change, and the actions then keep their link.
plat::Ref<KXURL> KXStackLinkSupport::updatedURL() const
{
    if (!URL_ || !URL_->isFileURL()) return nullptr;
    fs::path path = URL_->path();
    // The comparison is exact, so an extension in capitals is left alone.
    if (path.extension() != ".stk") return nullptr;
    path.replace_extension(".stack");
    std::error_code error;
    return fs::exists(path, error) ? KXURL::fileURLWithPath(path.string()) : nullptr;
}

// Calls then at once for a file link or no link, and after the transfer for a remote one. A failed
// transfer also calls it: effectiveURL() still gives the remote address at that point, and
// checkStackOrShowAlert() turns that into the alert. Only a cancelled download leaves it uncalled.
void KXStackLinkSupport::downloadIfNeededThen(KXAction* action, std::function<void()> then)
{
    plat::Ref<KXURL> url = effectiveURL();
    if (!url || url->isFileURL()) {
        then();
        return;
    }
    // Nobody else need hold the action while the transfer runs; the callback does.
    plat::Ref<KXAction> keep(action);
    download_
        = KXStackLinkDownload::startedDownload(url->absoluteString(), [keep, then](KXStackLinkDownload* download) {
              // A failed download leaves no copy behind.
              if (!download->isFinished()) download->cleanup();
              then();
          });
    // A download that cannot start goes on as a failed one.
    if (!download_) then();
}

// True means the caller goes on now. False means the alert has taken over, and its handler will
// either ask for the file or finish the action, so the caller must do neither.
bool KXStackLinkSupport::checkStackOrShowAlert(KXActionExecutionContext* context)
{
    plat::Ref<KXURL> url = effectiveURL();
    // No link passes, since the action then stays in its own stack. A remote address at this stage
    // means that there is no downloaded copy, and it counts as missing.
    if (!url || isExistingFileURL(url.get())) return true;
    plat::Ref<KXChangeCardAction> keep(action_);
    plat::Ref<KXActionExecutionContext> held(context);
    // A plain pointer is enough: the support is a member of the action, which keep holds until the
    // alert is answered.
    KXStackLinkSupport* self = this;
    context->displayAlert(stackNotFoundAlert(), [keep, held, self](int returnCode) {
        if (returnCode == KXAlert::FirstButtonReturn)
            self->askUserToLocateTheStackInContext(held.get());
        else
            keep->finish();
    });
    return false;
}

// Returns as soon as the sheet is requested. The action stays unfinished until openPanelDidEnd()
// brings the answer.
void KXStackLinkSupport::askUserToLocateTheStackInContext(KXActionExecutionContext* context)
{
    auto panel = plat::OpenPanel::openPanel();
    panel->setCanChooseFiles(true);
    panel->setCanChooseDirectories(false);
    plat::Ref<KXChangeCardAction> keep(action_);
    plat::Ref<KXActionExecutionContext> held(context);
    KXStackLinkSupport* self = this;
    context->showOpenPanelSheetForDirectoryFileTypes(panel.get(), std::string(), std::string(),
        std::vector<std::string> { "stack", "stk" }, [keep, held, self](plat::OpenPanel* shown, int returnCode) {
            self->openPanelDidEnd(shown, returnCode, held.get());
        });
}

// Ends the wait begun by the alert, so each path has to lead to finish() or to restart; a
// dismissed panel or an empty choice finishes the action.
void KXStackLinkSupport::openPanelDidEnd(plat::OpenPanel* panel, int returnCode, KXActionExecutionContext* context)
{
    plat::Ref<KXChangeCardAction> keep(action_);
    if (returnCode != plat::OpenPanel::OKButton || !panel || panel->urls().empty()) {
        action_->finish();
        return;
    }
    // The chosen file is the link from now on: no undo, for the running action nor for the stored
    // one (the user only said where the stack is).
    plat::Ref<KXURL> chosen = KXURL::fileURLWithPath(panel->urls().front());
    {
        plat::UndoRegistrationDisabled quiet(action_->undoManager());
        // Uses the action's own setter, so its validation notices still go out while undo is off.
        setURL(chosen.get());
    }
    // The running action is a copy: the object's stored action of the same kind learns it too.
    auto* actor = plat::query<KXActor>(action_->quorObject());
    // The stored action is looked up by type and first event; an action without events updates
    // only itself.
    const KXActionEvent* event = action_->events().empty() ? nullptr : action_->events().front().get();
    auto* stored = actor && event ? actor->quorActionOfTypeForEvent(action_->actionType(), event) : nullptr;
    if (stored && stored != action_) {
        plat::UndoRegistrationDisabled quiet(stored->undoManager());
        // This is the chosen file as long as it still exists, since effectiveURL() prefers the
        // stored link then.
        plat::Ref<KXURL> effective = effectiveURL();
        if (auto* open = plat::objectCast<KXOpenStackAction>(stored))
            open->setURL(effective.get());
        else if (auto* other = plat::objectCast<KXOtherCardAction>(stored))
            other->setURL(effective.get());
    }
    plat::Ref<KXActionExecutionContext> held(context);
    // Queued on the run loop, so the panel's handler returns before navigation begins. The block
    // holds action and context until then.
    plat::RunLoop::current()->performBlock([keep, held, self = this] { self->restart(held.get()); });
}

// Writes the effective link, so a file found from the document's folder is exported with the place
// where it was found. Without a link no element is added.
void KXStackLinkSupport::addStackURLElement(KXXMLElement& element) const
{
    plat::Ref<KXURL> url = effectiveURL();
    if (!url) return;
    KXXMLElement child;
    child.name = "stackURL";
    child.text = url->absoluteString();
    element.children.push_back(std::move(child));
}

// Takes file links with a path only; a missing element, empty text or a remote address gives null,
// and the importing action then leaves its link unchanged.
plat::Ref<KXURL> KXStackLinkSupport::importedStackURL(const KXXMLElement& element)
{
    const KXXMLElement* child = element.firstChild("stackURL");
    if (!child || child->text.empty()) return nullptr;
    plat::Ref<KXURL> url = KXURL::URLWithString(child->text);
    return url->isFileURL() && !url->path().empty() ? url : nullptr;
}

// Runs from finish() and again from the destructor; the second run finds no download and does
// nothing. From here on effectiveURL() no longer offers the copy.
void KXStackLinkSupport::cleanupDownloadedFile()
{
    if (download_) download_->cleanup();
    download_ = nullptr;
}

// Judges by the extension alone, without opening the file: "/a/Talk.STK" is reduced to "stk" and
// counts as old, and so does a name with no extension. No link gives false.
bool KXStackLinkSupport::hasLinkToOldFormatStack() const
{
    if (!URL_) return false;
    const std::string path = URL_->isFileURL() ? URL_->path() : URL_->absoluteString();
    std::string extension = fs::path(path.substr(0, path.find_first_of("?#"))).extension().string();
    if (!extension.empty()) extension.erase(0, 1);
    // The cast is needed because tolower is undefined for negative char values, which bytes
    // outside ASCII can be.
    for (char& c : extension) c = char(std::tolower(static_cast<unsigned char>(c)));
    return extension.empty() || extension == "stk" || extension == KXNativeDocumentType || extension == "'Stak'";
}

// For a remote address this waits for a whole synchronous request, body included, so the caller is
// blocked until the server has answered or failed.
bool KXStackLinkSupport::isReachableStackURL(KXURL* url)
{
    if (!url) return false;
    if (url->isFileURL()) return isExistingFileURL(url);
    if (!plat::isLoadableURL(url->absoluteString())) return false;
    std::string body;
    plat::URLResponse response;
    if (!plat::URLConnection::sendSynchronousRequest(url->absoluteString(), &body, &response)) return false;
    // The name the answer would be saved under is its address's last component; a server's
    // error page is no stack, whatever its name.
    const std::string answered = lastPathComponent(response.url.empty() ? url->absoluteString() : response.url);
    // Comparing names catches a redirect: a request for talk.stack that is answered from a page
    // named login fails, even with status 200. An empty answer fails as well.
    return answered == lastPathComponent(url->absoluteString()) && response.expectedContentLength > 0
        && response.statusCode < 400;
}

// MARK: The open-stack action

KXOpenStackAction::KXOpenStackAction()
    : link_(this)
{
    // The support calls these once the user has chosen a file. They may capture this without a
    // reference because link_ is a member and goes away with the action.
    link_.setURL = [this](KXURL* url) { setURL(url); };
    link_.restart = [this](KXActionExecutionContext* context) { openStackFromNewLocationWithContext(context); };
}

// Covers an action that is dropped without finish(), whose copy would otherwise stay registered.
KXOpenStackAction::~KXOpenStackAction() { link_.cleanupDownloadedFile(); }

// An equal link returns early, so it makes neither an undo step nor a notice. Otherwise observers
// hear of the change just before and just after the assignment, and that order has to stay.
void KXOpenStackAction::setURL(KXURL* url)
{
    if (url == link_.URL_.get() || (url && link_.URL_ && url->isEqual(link_.URL_.get()))) return;
    // Undo runs this setter again, which registers the opposite step and so provides redo.
    if (plat::UndoManager* undo = undoManager()) undo->registerUndo(this, [this, old = URL()] { setURL(old.get()); });
    auto* center = KXAttributeNotificationCenter::defaultCenter();
    center->notifyChangeOfAttributeOfObjectWithUserInfo(1, &KXActionValidationStatusAttribute::protocol(), this);
    link_.URL_ = url;
    center->notifyChangeOfAttributeOfObjectWithUserInfo(2, &KXActionValidationStatusAttribute::protocol(), this);
}

void KXOpenStackAction::updateURL()
{
    if (plat::Ref<KXURL> updated = link_.updatedURL()) setURL(updated.get());
}

void KXOpenStackAction::validateURL() { updateActionValidationStatus(); }

// Costs a blocking request when the link is remote, so it is no cheap test to repeat.
bool KXOpenStackAction::isValid() const { return KXStackLinkSupport::isReachableStackURL(URL().get()); }

// The base class's start is not called here but from continueStartInContext(), possibly much
// later; keep and held carry action and context across the download.
void KXOpenStackAction::startInContext(KXActionExecutionContext* context)
{
    if (!canBeStopped()) return;
    // Comes before the download step, so the later steps see the converted file if there is one.
    updateURL();
    plat::Ref<KXOpenStackAction> keep(this);
    plat::Ref<KXActionExecutionContext> held(context);
    link_.downloadIfNeededThen(this, [keep, held] { keep->continueStartInContext(held.get()); });
}

void KXOpenStackAction::continueStartInContext(KXActionExecutionContext* context)
{
    // Nothing to finish here: on false the alert's handler decides how the action ends.
    if (!link_.checkStackOrShowAlert(context)) return;
    if (KXActionNavigator* navigator = context->navigationController())
        navigator->prepareForUserInitiatedNavigationOperation();
    KXChangeCardAction::startInContext(context);
}

// The restart after the user has located the stack. It goes straight to the base class, without
// another download, check or preparation of the navigator.
void KXOpenStackAction::openStackFromNewLocationWithContext(KXActionExecutionContext* context)
{
    KXChangeCardAction::startInContext(context);
}

void KXOpenStackAction::finish()
{
    link_.cleanupDownloadedFile();
    KXChangeCardAction::finish();
}

plat::Ref<KXNavigationOperation> KXOpenStackAction::createNavigationOperation()
{
    plat::Ref<KXURL> url = URL();
    const std::string address = url ? url->absoluteString() : std::string();
    // The home stack opens at the card it opens at; every other stack at its first card.
    uint32_t index = 0;
    KXHomeStack* homes = KXSharedHomeStack();
    if (url && url->isFileURL() && homes) {
        const std::string home = homes->homeStackPath();
        std::error_code error;
        // Compares the files and not the spelling of their paths, so a symbolic link to the home
        // stack counts as the home stack. A missing file sets the error, gives false and leaves
        // index 0.
        if (!home.empty() && fs::equivalent(home, url->path(), error)) index = homes->defaultCardIndex();
    }
    auto operation = KXNavigationOperation::initWithDestinationStackURLDestinationCardIndexTransition(
        address, index, transition());
    operation->setShouldReopenDocumentIfSoureIsDestination(true);
    return operation;
}

std::vector<std::string> KXOpenStackAction::keysForExtraStoringWithCodingContext(const EXCodingContext* context) const
{
    std::vector<std::string> keys = KXChangeCardAction::keysForExtraStoringWithCodingContext(context);
    keys.push_back(extraKeyForMultiRepresentations("URL"));
    return keys;
}

// MARK: Exchange XML and web export

KXXMLElement KXOpenStackAction::XMLElementRepresentationInContext(plat::Object* context) const
{
    KXXMLElement element = KXChangeCardAction::XMLElementRepresentationInContext(context);
    link_.addStackURLElement(element);
    return element;
}

void KXOpenStackAction::importFromXMLElementRepresentationInContext(const KXXMLElement& element, plat::Object* context)
{
    KXChangeCardAction::importFromXMLElementRepresentationInContext(element, context);
    // Imported after the base class's part; a null result keeps the present link.
    if (plat::Ref<KXURL> url = KXStackLinkSupport::importedStackURL(element)) setURL(url.get());
}

// An empty value stands for an action that cannot be exported: no link, no web export context, or
// a linked stack that is not in the export and may not be added.
plat::Value KXOpenStackAction::HTML5DictionaryRepresentationInContext(plat::Object* context)
{
    plat::Value base = changeCardHTML5Dictionary(context);
    auto* web = plat::query<KXHTML5ExportContext>(context);
    plat::Ref<KXURL> url = URL();
    if (!base.isDictionary() || !web || !url) return {};
    plat::Dictionary representation = base.asDictionary();
    const std::string address = url->absoluteString();
    std::string name = web->nameForLinkedStackURL(address);
    if (name.empty()) {
        if (!web->shouldAddLinkedStacks()) return {};
        web->addLinkedStackURL(address);
        // Asked again because the first lookup came before the stack was added to the export.
        name = web->nameForLinkedStackURL(address);
    }
    // A stack exported as "Talk" gives "Talk/stack.json".
    representation.set("goto", name + "/stack.json");
    return plat::Value(std::move(representation));
}
