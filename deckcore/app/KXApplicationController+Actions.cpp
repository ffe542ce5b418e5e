// The application-wide commands of the controller and their validation.
#include "deckcore/app/KXAboutBoxController.h"
#include "deckcore/app/KXApplication.h"
#include "deckcore/app/KXApplicationController.h"
#include "deckcore/app/KXPreferencesController.h"
#include "deckcore/app/KXUpdater.h"
#include "deckcore/document/KXDocument.h"
#include "platform/foundation/Bundle.h"
#include "platform/runtime/Format.h"
#include "platform/ui/OpenPanel.h"
#include "platform/ui/URLOpener.h"
#include "platform/ui/Window.h"
#include "platform/ui/WindowController.h"

#include <cctype>
#include <unordered_map>

namespace {

using Command = void (KXApplicationController::*)(plat::Object*);

// Built on the first call and kept for the life of the process. The entries are pointers to
// members, so performCommand runs the one it finds on its own instance.
const std::unordered_map<std::string, Command>& commands()
{
    static const std::unordered_map<std::string, Command> table = {
        { "showQuorAboutBox:", &KXApplicationController::showQuorAboutBox },
        { "showPreferences:", &KXApplicationController::showPreferences },
        { "performMiniaturizeAll:", &KXApplicationController::performMiniaturizeAll },
        { "performCloseAll:", &KXApplicationController::performCloseAll },
        { "goToHome:", &KXApplicationController::goToHome },
        { "provideQuorvaneFeedback:", &KXApplicationController::provideQuorvaneFeedback },
        { "techSupportForQuorvane:", &KXApplicationController::techSupportForQuorvane },
        { "checkForUpdates:", &KXApplicationController::checkForUpdates },
    };
    return table;
}

// The loaded windows of a document's window controllers.
std::vector<plat::Window*> windowsOfDocument(const plat::Document& document)
{
    // The windows come in the order of their controllers, and performCloseAll relies on the first.
    // The pointers hold no reference, so use them only while the controllers keep their windows.
    std::vector<plat::Window*> windows;
    for (const auto& controller : document.windowControllers())
        if (controller->isWindowLoaded())
            if (plat::Window* window = controller->window()) windows.push_back(window);
    return windows;
}

// Whether the first document has a window and every document window carries the button.
bool everyDocumentWindowHas(const std::vector<plat::Ref<plat::Document>>& documents, uint64_t button)
{
    // Only the first document must have a window. A later one without windows adds nothing to the
    // loop below and so does not change the answer: a closable window in the first document and
    // none in the second gives true, the reverse order gives false.
    if (documents.empty() || windowsOfDocument(*documents.front()).empty()) return false;
    for (const auto& document : documents)
        for (plat::Window* window : windowsOfDocument(*document))
            if (!(window->styleMask() & button)) return false;
    return true;
}

// A value for a query: every byte but the unreserved ones percent-escaped (a product name holds
// a space, which no address may carry).
std::string queryValue(const std::string& text)
{
    static const char* const hex = "0123456789ABCDEF";
    std::string out;
    // The bytes are taken unsigned: a negative char would be no valid argument for isalnum and
    // would index before the start of hex.
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += char(c);
        } else {
            out += '%';
            // The high half of the byte comes first, then the low half: a space (0x20) becomes
            // "%20", and a two-byte UTF-8 letter such as C3 A9 becomes "%C3%A9". A percent sign is
            // escaped as well, to "%25", so the receiver gets the original text back.
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// A web address of the core's "Deckcore" table, with the build and the platform.
void openDeckcoreAddress(const char* key, const std::optional<std::string>& product)
{
    // The function's own address finds the bundle this code was loaded from, so the table is the
    // core's and not the one of the program that uses it.
    plat::Bundle* bundle = plat::Bundle::bundleContainingAddress(reinterpret_cast<const void*>(&openDeckcoreAddress));
    // The lone space is the fallback for a key the table does not have; the test below tells it
    // from a real entry.
    std::string address = bundle ? bundle->localizedStringForKey(key, " ", "Deckcore") : std::string();
    if (address == " " || address.empty()) {
        plat::log(std::string("No web address under ") + key);
        return;
    }
    // A base that already has a query is continued, not given a second question mark. A build "7.1
    // b2" then adds "version=7.1%20b2&platform=linux".
    address += address.find('?') == std::string::npos ? "?" : "&";
    address += "version=" + queryValue(KXApplicationController::buildVersionString()) + "&platform=linux";
    if (product) address += "&prod=" + queryValue(*product);
    if (!plat::openURL(address)) plat::log("Could not open " + address);
}

} // namespace

// False means that the name is not in the table and nothing ran. True means only that the command
// was called: goToHome just logs and still counts as performed.
bool KXApplicationController::performCommand(const plat::Sel& command, plat::Object* sender)
{
    auto found = commands().find(command.name());
    if (found == commands().end()) return false;
    (this->*found->second)(sender);
    return true;
}

void KXApplicationController::showQuorAboutBox(plat::Object* sender)
{
    KXAboutBoxController::sharedInstance()->showWindow(sender);
}

void KXApplicationController::showPreferences(plat::Object* sender)
{
    KXPreferencesController::sharedPreferencesController()->showWindow(sender);
}

void KXApplicationController::performMiniaturizeAll(plat::Object* sender)
{
    // Works on a copy of the list. Windows that are already down or lack the button are passed
    // over one by one, so the command also works when called without validation.
    const auto documents = this->documents();
    for (const auto& document : documents)
        for (plat::Window* window : windowsOfDocument(*document))
            if (!window->isMiniaturized() && (window->styleMask() & plat::WindowStyle::Miniaturizable))
                window->miniaturize(sender);
}

void KXApplicationController::performCloseAll(plat::Object*)
{
    // A copy again, and here it matters: a document that closes may leave the controller's list
    // while the loop is still walking it.
    const auto documents = this->documents();
    for (const auto& document : documents) {
        // The first loaded window decides for the whole document, and a document with no loaded
        // window is left open too.
        const auto windows = windowsOfDocument(*document);
        // A document whose window cannot be closed stays open.
        if (windows.empty() || !(windows.front()->styleMask() & plat::WindowStyle::Closable)) continue;
        // The completion holds its own reference, so the document is still there if the answer
        // comes after this method has returned. The loop does not look at the answer: a refusal by
        // one document does not keep the next from being asked.
        plat::Ref<plat::Document> keep = document;
        document->canCloseDocumentWithCompletion([keep](bool shouldClose) {
            if (shouldClose) keep->close();
        });
    }
}

void KXApplicationController::goToHome(plat::Object*)
{
    // The home stack belongs to programs with a navigation controller class of their own.
    plat::log("goToHome: this program has no home stack");
}

void KXApplicationController::provideQuorvaneFeedback(plat::Object*)
{
    openDeckcoreAddress("KXProvideQuorvaneFeedbackURL", productName());
}

void KXApplicationController::techSupportForQuorvane(plat::Object*)
{
    openDeckcoreAddress("KXTechSupportForQuorvaneURL", productName());
}

// Runs whatever the automatic update defaults say; those govern only the check at launch.
void KXApplicationController::checkForUpdates(plat::Object*) { KXUpdater::sharedUpdater()->checkForUpdates(); }

// The modal test comes first, so during a modal run even the two window commands are off, whatever
// the windows allow. Otherwise a name not listed here is enabled, including one this class does
// not know.
bool KXApplicationController::validateUserInterfaceItem(const plat::Sel& action)
{
    const std::string& name = action.name();
    // While a modal window is up, only the help that the user may need to answer it.
    if (isModalSessionPresent())
        return name == "openReferenceGuide:" || name == "openTutorial:" || name == "techSupportForQuorvane:";
    // All or nothing: one window without the button turns the command off for all documents.
    if (name == "performCloseAll:") return everyDocumentWindowHas(documents(), plat::WindowStyle::Closable);
    if (name == "performMiniaturizeAll:") return everyDocumentWindowHas(documents(), plat::WindowStyle::Miniaturizable);
    return true;
}

// Blocks until the user answers. An empty list means that the panel was not confirmed.
std::vector<std::string> KXApplicationController::URLsFromRunningOpenPanel()
{
    plat::Ref<plat::OpenPanel> panel = plat::OpenPanel::openPanel();
    if (runModalOpenPanel(panel.get(), readableFileExtensions()) != plat::OpenPanel::OKButton) return {};
    return panel->urls();
}

int KXApplicationController::runModalOpenPanel(plat::OpenPanel* panel, const std::vector<std::string>& types)
{
    // Tested here as well as in KXApplication, because the file types are set on the panel before
    // that call.
    if (!panel) return plat::OpenPanel::CancelButton;
    // Must come before the run, since the panel offers its files while it is up.
    panel->setAllowedFileTypes(types);
    // Goes through KXApplication so that the run is announced. A response other than OK is folded
    // into Cancel, so callers have two values to handle.
    return KXApplication::runModalOpenPanel(panel) == plat::OpenPanel::OKButton ? plat::OpenPanel::OKButton
                                                                                : plat::OpenPanel::CancelButton;
}
