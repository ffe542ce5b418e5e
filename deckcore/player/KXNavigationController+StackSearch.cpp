// Finding a stack file whose stored path no longer exists, resolving an action's stack URL
// against its document's (also on a web server), and going to the home stack.
//
// Stacks that were moved or copied with the stacks they point to usually keep their relative
// places: the search tries the stored path's tail under the referring document's folder and each
// folder above it, then the user's usual folders. Candidates longer than the system's path limit
// are never tried: a stored path of thousands of parts would otherwise build ever longer paths
// under every folder. The remote search asks only for each candidate's headers, so a candidate
// that is a large stack costs nothing to test.

#include "deckcore/actions/KXHomeStack.h"
#include "deckcore/document/KXDocument.h"
#include "deckcore/library/KXReadWriteTextAction.h"
#include "deckcore/player/KXNavigationController.h"
#include "deckcore/player/KXNavigationControllerInternal.h"
#include "deckcore/util/errors/KXError.h"
#include "deckcore/util/errors/KXErrorManager.h"
#include "deckcore/util/interface/KXAlert.h"
#include "deckcore/util/system/KXExecutableResourceProvider.h"
#include "deckcore/util/system/KXURL.h"
#include "platform/net/URLConnection.h"
#include "platform/ui/DocumentController.h"

#include <algorithm>
#include <climits>
#include <filesystem>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

using kxnavigation::alertsText;
using kxnavigation::isReadableFile;

namespace {

// The read/write text action looks for a moved file as a stack link's stack is looked for.
[[maybe_unused]] const bool readWriteTextFileFinderInstalled
    = (KXReadWriteTextAction::setFileFinder(&KXNavigationController::findURLUsingActionURLBaseURL), true);

std::function<bool(const std::string&)>& existsCheckOverride()
{
    static std::function<bool(const std::string&)> check;
    return check;
}

bool fileExists(const std::string& path)
{
    if (const auto& check = existsCheckOverride()) return check(path);
    struct stat info { };
    return ::stat(path.c_str(), &info) == 0;
}

// MARK: Paths as components

struct Components {
    bool absolute = false;
    std::vector<std::string> parts; // without the root and without empty parts
};

Components componentsOf(const std::string& path)
{
    Components c;
    c.absolute = !path.empty() && path.front() == '/';
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        if (end > start) c.parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return c;
}

// The folder `folder` (absolute or relative) joined with parts [first, last).
std::string joined(const std::string& folder, const std::vector<std::string>& parts, size_t first, size_t last)
{
    std::string path = folder;
    for (size_t i = first; i < last; ++i) {
        if (!path.empty() && path.back() != '/') path += '/';
        path += parts[i];
    }
    return path;
}

std::string parentOf(const std::string& path)
{
    Components c = componentsOf(path);
    if (c.parts.empty()) return c.absolute ? "/" : std::string();
    return joined(c.absolute ? "/" : "", c.parts, 0, c.parts.size() - 1);
}

std::string lastComponentOf(const std::string& path)
{
    Components c = componentsOf(path);
    return c.parts.empty() ? (c.absolute ? "/" : std::string()) : c.parts.back();
}

std::string extensionOf(const std::string& name)
{
    const size_t dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? std::string() : name.substr(dot + 1);
}

std::string withoutExtension(const std::string& name)
{
    const size_t dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// The path with its last component's extension replaced.
std::string withExtension(const std::string& path, const std::string& extension)
{
    const std::string name = lastComponentOf(path);
    const std::string folder = parentOf(path);
    const std::string renamed = withoutExtension(name) + "." + extension;
    if (folder.empty()) return renamed;
    return folder.back() == '/' ? folder + renamed : folder + "/" + renamed;
}

bool tooLong(const std::string& path) { return path.size() >= PATH_MAX; }

// MARK: URLs

struct ParsedURL {
    GUri* uri = nullptr;
    explicit ParsedURL(const std::string& text)
        : uri(g_uri_parse(text.c_str(), G_URI_FLAGS_ENCODED, nullptr))
    {
    }
    ~ParsedURL()
    {
        if (uri) g_uri_unref(uri);
    }
    ParsedURL(const ParsedURL&) = delete;
    ParsedURL& operator=(const ParsedURL&) = delete;
};

std::string unescaped(const std::string& text)
{
    gchar* plain = g_uri_unescape_string(text.c_str(), nullptr);
    std::string result = plain ? plain : text;
    g_free(plain);
    return result;
}

std::string escaped(const std::string& text)
{
    gchar* escapedText = g_uri_escape_string(text.c_str(), nullptr, false);
    std::string result = escapedText ? escapedText : std::string();
    g_free(escapedText);
    return result;
}

// The URL's path, percent-decoded; the text itself when it does not parse as a URL.
std::string pathOfURL(const std::string& url)
{
    if (std::string path = KXPathOfFileURL(url); !path.empty()) return path;
    ParsedURL parsed(url);
    return parsed.uri ? unescaped(g_uri_get_path(parsed.uri)) : url;
}

std::string lastPathComponentOfURL(const std::string& url) { return lastComponentOf(pathOfURL(url)); }

// The URL with its last path component removed (the folder it names, ending in "/"); empty when
// it does not parse.
std::string deletingLastPathComponent(const std::string& url)
{
    ParsedURL parsed(url);
    if (!parsed.uri) return {};
    std::string path = g_uri_get_path(parsed.uri);
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    const size_t slash = path.rfind('/');
    path = slash == std::string::npos ? std::string("/") : path.substr(0, slash + 1);
    GUri* folder = g_uri_build(G_URI_FLAGS_ENCODED, g_uri_get_scheme(parsed.uri), g_uri_get_userinfo(parsed.uri),
        g_uri_get_host(parsed.uri), g_uri_get_port(parsed.uri), path.c_str(), nullptr, nullptr);
    gchar* text = g_uri_to_string(folder);
    std::string result = text ? text : std::string();
    g_free(text);
    g_uri_unref(folder);
    return result;
}

// `reference` (already escaped) resolved against `base`; empty when either does not parse.
std::string resolved(const std::string& reference, const std::string& base)
{
    if (base.empty()) return {};
    gchar* text = g_uri_resolve_relative(base.c_str(), reference.c_str(), G_URI_FLAGS_ENCODED, nullptr);
    std::string result = text ? text : std::string();
    g_free(text);
    return result;
}

bool isSuccessfulAnswer(const plat::URLResponse& response, const std::string& url)
{
    // A web server's error page is no stack, whatever name and length it gives.
    const bool http = g_ascii_strncasecmp(url.c_str(), "http", 4) == 0;
    return !http || (response.statusCode >= 200 && response.statusCode < 300);
}

// MARK: Alerts and the document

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

void KXNavigationController::setFileExistsCheckForTesting(std::function<bool(const std::string&)> check)
{
    existsCheckOverride() = std::move(check);
}

// MARK: The local search

std::vector<std::string> KXNavigationController::userSearchFolders()
{
    struct Folder {
        GUserDirectory directory;
        const char* name;
    };
    static const Folder folders[] = {
        { G_USER_DIRECTORY_DESKTOP, "Desktop" },
        { G_USER_DIRECTORY_DOWNLOAD, "Downloads" },
        { G_USER_DIRECTORY_DOCUMENTS, "Documents" },
        { G_USER_DIRECTORY_MUSIC, "Music" },
        { G_USER_DIRECTORY_VIDEOS, "Movies" },
    };
    std::vector<std::string> paths;
    const std::string home = g_get_home_dir();
    for (const Folder& folder : folders) {
        const char* special = g_get_user_special_dir(folder.directory);
        paths.push_back(special && *special ? std::string(special) : joined(home, { folder.name }, 0, 1));
    }
    return paths;
}

std::optional<std::string> KXNavigationController::privateFindFile(const std::string& path, const std::string& base)
{
    const std::string folder = base.empty() ? std::string("/") : base;
    const Components p = componentsOf(path);
    const Components b = componentsOf(folder);
    // The remainder: the path without the leading components it shares with the base.
    size_t shared = 0;
    if (p.absolute && b.absolute)
        while (shared < p.parts.size() && shared < b.parts.size() && p.parts[shared] == b.parts[shared]) ++shared;
    const std::vector<std::string> rest(p.parts.begin() + ptrdiff_t(shared), p.parts.end());
    if (p.parts.empty() || fileExists(path)) return path;
    const std::string& name = p.parts.back();

    std::string searched = folder;
    for (;;) {
        for (size_t i = 1; i < rest.size(); ++i) {
            const std::string tail = joined(searched, rest, rest.size() - i, rest.size());
            std::string head = joined(searched, rest, 0, i);
            head = joined(head, { name }, 0, 1);
            // Both candidates only grow with i: once both are too long, none after them fits.
            if (tooLong(tail) && tooLong(head)) break;
            if (!tooLong(tail) && fileExists(tail)) return tail;
            if (!tooLong(head) && fileExists(head)) return head;
        }
        if (searched == "/" || searched.empty()) break;
        const std::string up = parentOf(searched);
        if (up.empty()) break;
        searched = up;
    }
    return std::nullopt;
}

std::optional<std::string> KXNavigationController::findFile(const std::string& path, const std::string& base)
{
    // A stack converted from the older format sits beside its old file with the new extension.
    if (extensionOf(lastComponentOf(path)) == "stk")
        if (std::optional<std::string> converted = findFile(withExtension(path, "stack"), base);
            converted && !converted->empty())
            return converted;
    const Components p = componentsOf(path);
    if (p.parts.empty()) return std::nullopt;
    if (std::optional<std::string> found = privateFindFile(path, base); found && !found->empty()) return found;

    const std::string name = p.parts.back();
    const std::string candidate = joined(base, { name }, 0, 1);
    std::vector<std::string> folders = userSearchFolders();
    const std::string baseName = lastComponentOf(base);
    if (baseName.size() >= 5 && baseName.compare(baseName.size() - 5, 5, "files") == 0) {
        const std::string stem = withoutExtension(name);
        folders.push_back(joined(parentOf(parentOf(base)), { stem, stem + ".files" }, 0, 2));
    }
    std::optional<std::string> found;
    for (const std::string& folder : folders) {
        found = privateFindFile(candidate, folder);
        if (found && !found->empty()) return found;
    }
    return found;
}

// MARK: Action URLs

std::string KXNavigationController::findURLUsingActionURLBaseURL(
    const std::string& actionURL, const std::string& baseURL)
{
    const std::string basePath = KXPathOfFileURL(baseURL);
    if (basePath.empty()) return privateFindUsingActionURLBaseURL(actionURL, baseURL);
    std::optional<std::string> found = findFile(pathOfURL(actionURL), basePath);
    return found && !found->empty() ? KXFileURLWithPath(*found) : actionURL;
}

std::string KXNavigationController::privateFindUsingActionURLBaseURL(
    const std::string& actionURL, const std::string& baseURL, double timeoutSeconds)
{
    const std::string name = lastPathComponentOfURL(actionURL);
    if (name.empty() || name == "/") return actionURL;
    const std::string stem = withoutExtension(name);
    const std::string parent = deletingLastPathComponent(baseURL);
    const std::string grandparent = deletingLastPathComponent(parent);
    const std::string candidates[] = {
        resolved(escaped(stem) + "/" + escaped(stem + ".files") + "/" + escaped(name), grandparent),
        resolved(escaped(name), baseURL),
        resolved(escaped(name), parent),
        resolved(escaped(name), grandparent),
    };
    std::vector<std::string> tried;
    for (const std::string& candidate : candidates) {
        if (candidate.empty() || !plat::isLoadableURL(candidate)) continue;
        // The same address asked twice would answer the same.
        if (std::find(tried.begin(), tried.end(), candidate) != tried.end()) continue;
        tried.push_back(candidate);
        plat::URLResponse response;
        if (!plat::URLConnection::sendHeadersOnly(candidate, &response, nullptr, timeoutSeconds)) continue;
        if (isSuccessfulAnswer(response, candidate) && response.suggestedFilename() == lastPathComponentOfURL(candidate)
            && response.expectedContentLength > 0)
            return candidate;
    }
    return actionURL;
}

// MARK: The home stack

bool KXNavigationController::goToHomeStack() { return goToHomeStackFromDocument(currentDocument()); }

bool KXNavigationController::goToHomeStackAtURL(const std::string& url)
{
    return goToHomeStackAtURLFromDocument(url, currentDocument());
}

bool KXNavigationController::goToHomeStackFromDocument(KXDocument* document)
{
    KXHomeStack* homes = KXSharedHomeStack();
    const std::string home = homes ? homes->homeStackPath() : std::string();
    if (home.empty()) {
        runHomeStackAlert("CannotGoToHomeStackAlertTitle", "CannotGoToHomeStackAlertMessage",
            "CannotGoToHomeStackAlertDefaultButton");
        return false;
    }
    std::string url;
    if (std::optional<std::string> found = findFile(home, parentOf(home)); found && isReadableFile(*found))
        url = KXFileURLWithPath(*found);
    if (url.empty()) {
        runHomeStackAlert("CannotOpenHomeStackAlertTitle", "CannotOpenHomeStackAlertMessage",
            "CannotOpenHomeStackAlertDefaultButton");
        plat::Ref<KXURL> fallback = homes->defaultHomeStackURL();
        url = fallback ? fallback->absoluteString() : std::string();
        if (url.empty() || !isReadableFile(KXPathOfFileURL(url))) return false;
    }
    return goToHomeStackAtURLFromDocument(url, document);
}

bool KXNavigationController::goToHomeStackAtURLFromDocument(const std::string& url, KXDocument* document)
{
    KXNavigationController* navigation = document ? document->navigationController() : nullptr;
    if (navigation && navigation->documentCanGoHome(document)) {
        KXHomeStack* homes = KXSharedHomeStack();
        const int64_t index = homes ? homes->defaultCardIndex() : 0;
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
