/*
 * Starts an application, given by absolute path or bare name, as a child process. A bare name is
 * looked up in a folder list, the resulting path is narrowed down to one executable file, and the
 * configuration's arguments and environment are checked and gathered before a plat::Task is
 * launched. The checks run in that order and each failure returns at once, so nothing has been
 * started when one of them answers false. The process environment feeds both the lookup and the
 * variables given to the child.
 */
#include "basekit/foundation/NSURL+NSEURLLoading.h"
#include "basekit/foundation/NSWorkspace+NSEWorkspace.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Task.h"
#include "platform/runtime/Format.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <unistd.h>
#include <vector>

// POSIX has no header declare this variable, so the program does it itself.
extern char** environ;

const char* const NSEWorkspaceLaunchConfigurationArguments = "NSWorkspaceLaunchConfigurationArguments";
const char* const NSEWorkspaceLaunchConfigurationEnvironment = "NSWorkspaceLaunchConfigurationEnvironment";
const char* const NSEWorkspaceLaunchConfigurationAppleEvent = "NSWorkspaceLaunchConfigurationAppleEvent";

namespace {

namespace fs = std::filesystem;

bool isApplicationBundle(const fs::path& path)
{
    // The error_code overload turns a missing or unreadable path into false, where the plain
    // overload would throw.
    std::error_code error;
    return path.extension() == ".app" && fs::is_directory(path, error);
}

bool isExecutableFile(const fs::path& path)
{
    std::error_code error;
    // Folders usually carry the execute bit too, so access() alone would accept them.
    return fs::is_regular_file(path, error) && ::access(path.c_str(), X_OK) == 0;
}

plat::Error notThere(const std::string& path)
{
    plat::Error error(plat::CocoaErrorDomain, plat::FileNoSuchFileError,
        plat::format("The application %@ cannot be found or run.", { path }));
    error.userInfo.set(plat::FilePathErrorKey, plat::Value(path));
    if (std::optional<std::string> url = NSEFileURLWithPath(path))
        error.userInfo.set(plat::URLErrorKey, plat::Value(*url));
    return error;
}

plat::Error badConfiguration(const char* key)
{
    return plat::Error(
        plat::POSIXErrorDomain, EINVAL, plat::format("The launch configuration's %s is not usable.", { key }));
}

} // namespace

// Folders are tried in list order, and within one folder the bundle wins over the plain file: with
// "/a:/b" and "viewer" the order is /a/viewer.app, /a/viewer, /b/viewer.app, /b/viewer.
std::optional<std::string> NSEFullPathForApplication(const std::string& name)
{
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) return std::nullopt;
    const char* list = std::getenv("QUOR_APPLICATION_PATH");
    // A variable that is set but empty counts as unset.
    if (!list || !*list) list = std::getenv("PATH");
    if (!list) return std::nullopt;
    std::string folders = list;
    size_t start = 0;
    // With "/a:/b" (size 5) start goes 0, 3, 6 and the loop ends. A trailing colon leaves start
    // equal to the size, which yields one last empty entry that is skipped below.
    while (start <= folders.size()) {
        size_t colon = folders.find(':', start);
        if (colon == std::string::npos) colon = folders.size();
        std::string folder = folders.substr(start, colon - start);
        start = colon + 1;
        if (folder.empty() || folder[0] != '/') continue; // a relative entry would depend on the current folder
        fs::path bundle = fs::path(folder) / (name + ".app");
        if (isApplicationBundle(bundle)) return bundle.string();
        fs::path executable = fs::path(folder) / name;
        if (isExecutableFile(executable)) return executable.string();
    }
    return std::nullopt;
}

bool NSELaunchApplication(
    const std::string& application, uint64_t, const plat::Value& configuration, plat::Error* error)
{
    std::optional<std::string> path = application;
    // A relative path such as "bin/tool" also goes to the lookup, which refuses any "/", so it
    // ends as not found.
    if (application.empty() || application[0] != '/') path = NSEFullPathForApplication(application);
    if (!path || !NSEFileURLWithPath(*path)) {
        plat::setError(error, plat::Error {});
        return false;
    }

    std::string executable = *path;
    if (isApplicationBundle(*path)) executable = plat::Bundle::bundleWithPath(*path)->executablePath();
    // A bundle can answer an empty executable path. The error names the path that was asked for,
    // not the executable inside the bundle.
    if (executable.empty() || !isExecutableFile(executable)) {
        plat::setError(error, notThere(*path));
        return false;
    }

    std::vector<std::string> arguments;
    const plat::Value& argumentList = configuration[NSEWorkspaceLaunchConfigurationArguments];
    if (!argumentList.isNull()) {
        if (!argumentList.isArray()) {
            plat::setError(error, badConfiguration("arguments"));
            return false;
        }
        // One element that is not a string refuses the whole launch; numbers are not converted.
        for (const plat::Value& argument : argumentList.asArray()) {
            if (!argument.isString()) {
                plat::setError(error, badConfiguration("arguments"));
                return false;
            }
            arguments.push_back(argument.asString());
        }
    }

    auto task = plat::make<plat::Task>();
    const plat::Value& variables = configuration[NSEWorkspaceLaunchConfigurationEnvironment];
    if (!variables.isNull()) {
        if (!variables.isDictionary()) {
            plat::setError(error, badConfiguration("environment"));
            return false;
        }
        std::map<std::string, std::string> environment;
        // Splitting at the first "=" keeps later ones in the value: "A=b=c" gives A the value
        // "b=c". The pointer itself can be null once the environment has been cleared.
        for (char** entry = environ; entry && *entry; ++entry) {
            std::string text = *entry;
            size_t equals = text.find('=');
            if (equals != std::string::npos) environment[text.substr(0, equals)] = text.substr(equals + 1);
        }
        // Runs after the inherited variables so that the configuration wins on a shared name. A
        // key holding "=" would be split elsewhere by the child: "A=B" with value "c" would read
        // as A being "B=c".
        for (const auto& [key, value] : variables.asDictionary()) {
            if (!value.isString() || key.empty() || key.find('=') != std::string::npos) {
                plat::setError(error, badConfiguration("environment"));
                return false;
            }
            environment[key] = value.asString();
        }
        task->setEnvironment(std::move(environment));
    }
    if (!configuration[NSEWorkspaceLaunchConfigurationAppleEvent].isNull())
        plat::log(plat::format(
            "%@: the first event of the launch configuration cannot be delivered; launching without it", { *path }));

    task->setExecutablePath(executable);
    task->setArguments(std::move(arguments));
    // A child that reads its input sees end of file at once and does not compete for this
    // process's terminal.
    task->setStandardInputPath("/dev/null");
    return task->launch(error);
}
