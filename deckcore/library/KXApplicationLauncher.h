// What the launching actions (open location, map placemark) ask of the desktop: installed
// applications by name, the default application of a content type, launching an application,
// opening a file with an application or with its type's default, and opening an address.
//
// An application is named by a path, as the actions keep it: the desktop entry file of an
// installed application ("/usr/share/applications/x.desktop"), or the folder of one of this
// system's own program bundles (the running player's, "Stackrunner.app"). No command line is
// ever built from the names: entries launch through the desktop's own launching, with the files
// as files.
//
// The shared launcher is the desktop's (platform/foundation/Applications.h, platform/ui/URLOpener.h);
// tests install their own with `setSharedLauncher` to see what the actions ask for. Main thread only.
#pragma once

#include <optional>
#include <string>

class KXApplicationLauncher {
public:
    virtual ~KXApplicationLauncher() = default;

    // The path of the installed application called `name` (its desktop entry's Name or id, then
    // the desktop's table of other platforms' names); nothing when none is installed.
    virtual std::optional<std::string> pathOfApplicationNamed(const std::string& name);
    // The path of the application that opens files of the content type; nothing without one.
    virtual std::optional<std::string> pathOfDefaultApplicationForContentType(const std::string& contentType);
    // Starts the application at `applicationPath`, in front or not. False when it could not start.
    virtual bool launchApplication(const std::string& applicationPath, bool inForeground);
    // Opens the file with the application at `applicationPath`, or with the default application
    // of its type when the path is empty. A file that could be a program is never opened (false).
    virtual bool openFile(const std::string& path, const std::string& applicationPath, bool inForeground);
    // Opens an address ("http:", "mailto:", "geo:..."); false when refused or nothing opened it.
    virtual bool openURL(const std::string& url);

    // The launcher the actions use (never null); `setSharedLauncher` answers the previous one, and
    // null puts the desktop's back.
    static KXApplicationLauncher* sharedLauncher();
    static KXApplicationLauncher* setSharedLauncher(KXApplicationLauncher* launcher);
};
