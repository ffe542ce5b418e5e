// NSWorkspace(NSEWorkspace): launching an application by name or path, as the action that opens
// a location does.
//
//   plat::Error error;
//   NSELaunchApplication("/opt/viewer/Viewer.app", 0,
//       plat::Value::dict({ { NSEWorkspaceLaunchConfigurationArguments, plat::Value::array({ "--page", "3" }) } }),
//       &error);
//
// An application is an "X.app" bundle (its Contents/MacOS executable runs) or an executable
// file. A name that is not an absolute path is looked up (NSEFullPathForApplication). The
// program is started directly with an argument vector (plat::Task), never through a shell: the
// arguments reach it unchanged whatever they hold. Its environment is this process's with the
// configuration's variables added over it; its standard input is /dev/null, its output and
// errors are this process's. The launch options and a configured first event (an Apple event)
// have no counterpart here: the options are ignored, and an event is logged and not delivered.
#pragma once

#include "platform/foundation/Error.h"
#include "platform/runtime/Value.h"

#include <cstdint>
#include <optional>
#include <string>

// The configuration keys (the platform's own key names).
extern const char* const NSEWorkspaceLaunchConfigurationArguments; // an array of strings
extern const char* const NSEWorkspaceLaunchConfigurationEnvironment; // a dictionary of strings
extern const char* const NSEWorkspaceLaunchConfigurationAppleEvent; // not deliverable here

// fullPathForApplication: the first "<name>.app" folder or executable "<name>" file in the
// folders of $QUOR_APPLICATION_PATH, else of $PATH (colon-separated). A name with a "/" in it,
// or "." and "..", finds nothing.
std::optional<std::string> NSEFullPathForApplication(const std::string& name);

// NSE_launchApplication:options:configuration:error: answers whether the application started.
// Not found: false with an empty error. Not there or not runnable: NSCocoaErrorDomain 4 with
// "NSFilePath" and "NSURL". A configuration value of the wrong kind: NSPOSIXErrorDomain EINVAL.
// The launch's own failure: the error plat::Task gives.
bool NSELaunchApplication(
    const std::string& application, uint64_t options, const plat::Value& configuration, plat::Error* error = nullptr);
