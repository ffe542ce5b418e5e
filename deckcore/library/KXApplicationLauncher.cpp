/*
 * Answers launch requests through the platform's desktop services, with the path of a desktop
 * entry as the handle that ties the calls together. A path found by name or by content type can go
 * straight into launching or opening, where it is checked and wrapped for the platform. Failure
 * comes back as false or nothing, and is logged where a reason is known. Callers share one
 * process-wide launcher, which can be swapped.
 */
#include "deckcore/library/KXApplicationLauncher.h"

#include "platform/foundation/Applications.h"
#include "platform/runtime/Format.h"
#include "platform/ui/URLOpener.h"

namespace {

KXApplicationLauncher* installed = nullptr;

// The desktop entry at `path`; nothing for anything but a desktop file (this system's own bundles
// have no entry to start them through).
std::optional<plat::ApplicationInfo> entryAtPath(const std::string& path)
{
    // Only the suffix is tested: "x.desktop" passes even when no such file exists, and the
    // platform call has to deal with that.
    if (!path.ends_with(".desktop")) {
        plat::logFormat("No desktop entry at %@: nothing launched.", { plat::Value(path) });
        return std::nullopt;
    }
    plat::ApplicationInfo app;
    app.desktopFilePath = path;
    return app;
}

plat::LaunchOptions optionsInFront(bool inForeground)
{
    plat::LaunchOptions options;
    options.inForeground = inForeground;
    return options;
}

} // namespace

std::optional<std::string> KXApplicationLauncher::pathOfApplicationNamed(const std::string& name)
{
    std::optional<plat::ApplicationInfo> app = plat::findApplicationNamed(name);
    if (!app || app->desktopFilePath.empty()) return std::nullopt;
    return app->desktopFilePath;
}

std::optional<std::string> KXApplicationLauncher::pathOfDefaultApplicationForContentType(const std::string& contentType)
{
    std::optional<plat::ApplicationInfo> app = plat::defaultApplicationForContentType(contentType);
    if (!app || app->desktopFilePath.empty()) return std::nullopt;
    return app->desktopFilePath;
}

bool KXApplicationLauncher::launchApplication(const std::string& applicationPath, bool inForeground)
{
    std::optional<plat::ApplicationInfo> app = entryAtPath(applicationPath);
    std::string error;
    if (app && plat::launchApplication(*app, optionsInFront(inForeground), &error)) return true;
    // The text is still empty when `entryAtPath` refused the path, which has logged its own line,
    // so one failure is not logged twice.
    if (!error.empty()) plat::logFormat("An application did not start: %@.", { plat::Value(error) });
    return false;
}

bool KXApplicationLauncher::openFile(const std::string& path, const std::string& applicationPath, bool inForeground)
{
    std::optional<plat::ApplicationInfo> app;
    // An application asked for by a path without an entry ends the call; going on with `app` empty
    // would open the file in the default application instead.
    if (!applicationPath.empty() && !(app = entryAtPath(applicationPath))) return false;
    std::string error;
    if (plat::openFiles({ path }, app ? &*app : nullptr, optionsInFront(inForeground), &error)) return true;
    if (!error.empty()) plat::logFormat("A document was not opened: %@.", { plat::Value(error) });
    return false;
}

bool KXApplicationLauncher::openURL(const std::string& url) { return plat::openURL(url); }

KXApplicationLauncher* KXApplicationLauncher::sharedLauncher()
{
    static KXApplicationLauncher desktop;
    return installed ? installed : &desktop;
}

KXApplicationLauncher* KXApplicationLauncher::setSharedLauncher(KXApplicationLauncher* launcher)
{
    // Read through `sharedLauncher`, so the answer is never null and can be handed back later to
    // restore it. The installed launcher is not owned and must outlive its use.
    KXApplicationLauncher* previous = sharedLauncher();
    installed = launcher;
    return previous;
}
