// The applications installed for this user (desktop entries), and starting them: launching one,
// or opening files with it or with each file's default application.
//
// An application is its desktop entry, found the way the desktop finds it (XDG_DATA_HOME, then
// XDG_DATA_DIRS; the defaults of mimeapps.list under XDG_CONFIG_HOME and the data folders).
// Programs are always started through the entry (GIO's launching, with the files as a list of
// file objects): no command line is ever put together from a name, a path or a URL, so quotes,
// newlines or shell characters in them reach nothing but the started program's arguments.
//
// A file whose type can be a program or a script (`isPossiblyExecutableFile`) is never opened as a
// document: opening it could run it.
//
//   if (auto app = plat::findApplicationNamed("Text Editor"))
//       plat::openFiles({ "/home/me/notes.txt" }, &*app, {});
//
// Any thread; launching in front needs the windowing toolkit's launch context, which the UI
// library provides once it is running (without it, applications start without the event's time).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace plat {

struct ApplicationInfo {
    // The desktop id, "name.desktop".
    std::string identifier;
    // The entry's Name, as the user sees it.
    std::string name;
    // The absolute path of the entry's program (its Exec's first word or TryExec, looked up on
    // PATH); empty when there is none or it cannot be found.
    std::string executable;
    // The path of the desktop file.
    std::string desktopFilePath;
    // Whether the entry says DBusActivatable=true: the application owns the bus name of its id
    // (without ".desktop") while it runs and answers org.freedesktop.Application there.
    bool dbusActivatable = false;
};

// The installed application called `name`: an entry whose Name equals it (exactly, then ignoring
// case), else the entry whose id it is (with or without ".desktop"), else the entry that the
// "ApplicationNames" table gives for it (the usual names of well-known applications of other
// desktops, e.g. "Google Earth"). Names with control characters or no visible character find
// nothing; an id never holds "/". Hidden entries (Hidden=true), entries whose program is missing and entries without a
// program (unless D-Bus activatable) are never found.
std::optional<ApplicationInfo> findApplicationNamed(const std::string& name);
// The desktop id the "ApplicationNames" table gives for `name` (case-insensitive), or empty.
std::string applicationNamesTableEntry(const std::string& name);

// The default application for a content type ("text/plain", "x-scheme-handler/http").
std::optional<ApplicationInfo> defaultApplicationForContentType(const std::string& contentType);
// The content type of the file at `path`, by its name and (when it can be read) its first bytes;
// "application/octet-stream" when nothing is known; a folder is "inode/directory".
std::string contentTypeOfFile(const std::string& path);
// Whether the file at `path` could be a program or a script: its content type (by its name and
// first bytes) is one of the program, library, script, package and desktop-entry types, or a
// subtype of one. Text is not executable by itself here (GIO answers yes for all text, which would
// refuse every text document), nor is a document that merely has an executable mode bit: it is
// opened by its type's application, which does not run it.
bool isPossiblyExecutableFile(const std::string& path);
// The same for a content type alone.
bool isPossiblyExecutableContentType(const std::string& contentType);

struct LaunchOptions {
    // In front: the launch carries the time of the event that asked for it, so that the window
    // manager raises the new window (focus stealing prevention lets it).
    bool inForeground = true;
    // The event's time (X server time); 0 for the current time.
    std::uint32_t eventTime = 0;
};

// Starts `app` without files. False (and `error` says why) when it could not be started.
bool launchApplication(const ApplicationInfo& app, const LaunchOptions& options, std::string* error = nullptr);
// Opens `paths` with `app`, or, when `app` is null, each with its type's default application (one
// launch per application). False, starting nothing, when a path is empty or relative, names
// nothing, or names a possibly executable file; false when an application could not be started
// (the others still are). A folder opens with the folder default (the file manager).
bool openFiles(const std::vector<std::string>& paths, const ApplicationInfo* app, const LaunchOptions& options,
    std::string* error = nullptr);

// The windowing toolkit's launch context: the UI library registers a maker when the toolkit
// starts; launching calls it for the launch's event time and takes the answered object (a new
// GAppLaunchContext reference, or null) over. An empty function removes it.
void setApplicationLaunchContextMaker(std::function<void*(std::uint32_t eventTime, bool inForeground)> maker);

} // namespace plat
