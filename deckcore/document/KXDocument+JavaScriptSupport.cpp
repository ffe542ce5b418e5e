// The document as its script controller's delegate and data source, and the web links of the
// product (addresses completed with the version, platform and product name).
#include "deckcore/document/KXDocument.h"
#include "deckcore/document/KXDocumentApplication.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/scripting/KXEnvironmentJSObject.h"
#include "deckcore/scripting/KXJavaScriptController.h"
#include "deckcore/scripting/KXScriptCalls.h"
#include "deckcore/speech/KXSpeechObject.h"
#include "deckcore/util/interface/KXAlert.h"
#include "deckcore/util/system/DeckcoreID.h"
#include "platform/foundation/FilePath.h"
#include "platform/runtime/Format.h"
#include "platform/ui/Application.h"
#include "platform/ui/DocumentController.h"
#include "platform/ui/URLOpener.h"

#include <filesystem>
#include <glib.h>
#include <set>

namespace {

// Escapes what may not stand in a URL (spaces, controls, non-ASCII bytes and the characters
// URLs exclude), keeping the reserved characters that give the address its parts.
std::string addingPercentEscapes(const std::string& text)
{
    // The percent sign is among the characters kept, so an address that is already escaped isn't
    // escaped twice: "a%20b" stays as it is, "a b" becomes "a%20b". The returned buffer is owned
    // here and goes back through g_free once copied.
    gchar* escaped
        = g_uri_escape_bytes(reinterpret_cast<const guint8*>(text.data()), text.size(), "!#$%&'()*+,/:;=?@[]");
    std::string out(escaped);
    g_free(escaped);
    return out;
}

} // namespace

plat::Object* KXDocument::scriptController() { return javaScriptController(); }

KXJavaScriptController* KXDocument::javaScriptController()
{
    // Made on first use and kept by the document, which becomes its delegate and data source
    // before any caller gets the controller.
    if (!javaScriptController_) {
        javaScriptController_ = KXJavaScriptController::make();
        javaScriptController_->setDelegate(this);
        javaScriptController_->setDataSource(this);
    }
    return javaScriptController_.get();
}

std::vector<plat::Ref<plat::Object>> KXDocument::scriptableObjectsIncludingPseudoObjects(bool includePseudoObjects)
{
    std::vector<plat::Ref<plat::Object>> objects;
    // Tells objects apart by address, which works because the result holds a reference to each one
    // entered, so no address is used again during the call.
    std::set<const plat::Object*> seen;
    auto add = [&](plat::Object* object) {
        if (object && seen.insert(object).second) objects.emplace_back(object);
    };
    if (includePseudoObjects) {
        auto environment = KXEnvironmentJSObject::make();
        environment->setDocument(this);
        add(environment.get());
        add(KXSpeechObject::make().get());
    }
    KXStack* stack = existingStack();
    // Without a stack the pseudo objects, if asked for, are the whole answer.
    if (!stack) return objects;
    // Only nodes with a script name are listed, but an unnamed card's objects are still looked at.
    // The walk stops at the card's direct children: objects nested deeper aren't listed.
    if (KXScriptNameOf(stack)) add(stack);
    for (const plat::Ref<KXNode>& card : stack->quorChildren()) {
        if (KXScriptNameOf(card.get())) add(card.get());
        for (const plat::Ref<KXNode>& object : card->quorChildren())
            if (KXScriptNameOf(object.get())) add(object.get());
    }
    return objects;
}

void KXDocument::scriptControllerTransiteToURL(KXJavaScriptController*, const std::string& path)
{
    namespace fs = std::filesystem;
    std::error_code error;
    std::string chosen = path;
    // A missing path is looked for beside the open document: with the document at /new/a and the
    // path /old/b, /new/b is tried. If that doesn't exist either, the path is read as given.
    if (!fs::is_regular_file(path, error) && !fs::is_directory(path, error) && !filePath().empty()) {
        std::string beside
            = plat::filepath::appending(plat::filepath::parent(filePath()), plat::filepath::lastComponent(path));
        if (fs::exists(beside, error)) chosen = beside;
    }
    std::string type;
    // Both candidates share the last path component, so the given path serves for the type; when
    // none is found the document's present type is used.
    if (plat::DocumentController* controller = plat::DocumentController::sharedDocumentController())
        type = controller->typeForPath(path);
    if (type.empty()) type = fileType();
    plat::Ref<KXDocument> keep(this);
    // A failure is silent: no alert about an unreadable file either.
    const bool suppressed = suppressAlerts();
    // The earlier setting is put back afterwards, so a caller that had alerts off keeps them off.
    // The document's path changes only when the reading succeeded.
    setSuppressAlerts(true);
    if (readFromURL(chosen, type, nullptr)) setFilePath(chosen);
    setSuppressAlerts(suppressed);
}

void KXDocument::scriptControllerApplicationClose(KXJavaScriptController*)
{
    if (plat::Application* application = plat::Application::sharedIfMade()) application->terminate(this);
}

std::optional<std::string> KXDocument::completeURLStringWithString(
    const std::optional<std::string>& address, const std::string& version, bool addPlatformInfo, bool addProductName)
{
    if (!address) return std::nullopt;
    std::string url = *address;
    bool added = false;
    // The first pair is joined with a question mark and later ones with an ampersand: "page" with
    // version "2" and platform "intel" becomes "page?ver=2&mac=intel". A part left out adds
    // nothing, so the next one takes the question mark.
    auto append = [&](const char* key, const std::string& value) {
        url += plat::format(added ? "&%@=%@" : "?%@=%@", { plat::Value(key), plat::Value(value) });
        added = true;
    };
    if (!version.empty()) append("ver", version);
    if (addPlatformInfo)
        if (auto platform = platformInformation()) append("mac", *platform);
    if (addProductName) {
        auto* application = plat::query<KXDocumentApplication>(plat::DocumentController::sharedDocumentController());
        if (application)
            if (auto product = application->productName()) append("prod", *product);
    }
    return addingPercentEscapes(url);
}

void KXDocument::openURL(
    const std::optional<std::string>& address, const std::string& version, bool addPlatformInfo, bool addProductName)
{
    auto url = completeURLStringWithString(address, version, addPlatformInfo, addProductName);
    if (!url) return;
    if (plat::openURL(*url)) return;
    auto text = [](const char* key) { return DeckcoreID::localizedStringFromTable(key, "Alerts"); };
    auto alert
        = KXAlert::alertWithMessageText(text("BrowserNotFound_title"), "OK", {}, {}, text("BrowserNotFound_message"));
    alert->runModal();
}

std::optional<std::string> KXDocument::platformInformation()
{
#if defined(__x86_64__) || defined(__i386__)
    return std::string("intel");
#else
    return std::string("ppc");
#endif
}

void KXDocument::openUpdaterLinkAndQuit()
{
    std::string address = DeckcoreID::localizedStringFromTable("KXUpdatesPageURL", "Deckcore");
    // An answer equal to the key is taken as no entry, and no page is opened. The application is
    // told to terminate in either case, also when opening fails.
    if (address != "KXUpdatesPageURL" && !plat::openURL(address)) plat::log("Could not open " + address);
    if (plat::Application* application = plat::Application::sharedIfMade()) application->terminate(this);
}
