/*
 * Finds installed applications through GIO's desktop entries and starts them. Lookups by name, id,
 * content type or built-in table end in usableEntry, which drops entries that cannot be started,
 * and the public finders copy the result into a plain ApplicationInfo. Launching goes the other
 * way: the ApplicationInfo is turned back into a fresh entry by its desktop file path or id, so an
 * application removed in between is noticed. openFiles checks its paths, groups them by
 * application and, like launchApplication, ends in launch. The launch context maker is the one
 * piece of changeable state shared between threads, guarded by gMakerMutex.
 */
#include "platform/foundation/Applications.h"

#include "platform/runtime/Format.h"

#include <algorithm>
#include <array>
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>

namespace plat {

namespace {

struct GObjectUnref {
    void operator()(gpointer object) const
    {
        if (object) g_object_unref(object);
    }
};
// Owns exactly one reference. A borrowed pointer needs g_object_ref before it is wrapped, as
// entryNamed does, or the object is released once too often.
template <class T> using GRef = std::unique_ptr<T, GObjectUnref>;

// Strings allocated by GLib must go back through g_free, not delete.
struct GFreeDeleter {
    void operator()(gpointer p) const { g_free(p); }
};
using GString_ = std::unique_ptr<char, GFreeDeleter>;

// Held only while the maker is copied or replaced, not while it runs.
std::mutex gMakerMutex;
std::function<void*(std::uint32_t, bool)>& launchContextMaker()
{
    // Allocated once and not destroyed, so a thread still launching during program exit finds it
    // intact. Callers hold gMakerMutex while they use the reference.
    static auto* maker = new std::function<void*(std::uint32_t, bool)>();
    return *maker;
}

// The usual names of well-known applications of other desktops, and what stands for them here:
// a desktop id, or (":" first) the default application of a content type.
struct NameEntry {
    const char* name;
    const char* target;
};
// Rows are compared as whole names, which is why "Google Earth" and "Google Earth Pro" each need
// one although both lead to the same id.
constexpr std::array kApplicationNames {
    NameEntry { "Google Earth", "google-earth-pro.desktop" },
    NameEntry { "Google Earth Pro", "google-earth-pro.desktop" },
    NameEntry { "Safari", ":x-scheme-handler/http" },
    NameEntry { "Mail", ":x-scheme-handler/mailto" },
    NameEntry { "Finder", ":inode/directory" },
    NameEntry { "TextEdit", ":text/plain" },
    NameEntry { "Preview", ":application/pdf" },
    NameEntry { "QuickTime Player", ":video/quicktime" },
    NameEntry { "iTunes", ":audio/mpeg" },
    NameEntry { "Music", ":audio/mpeg" },
};

// The program and script types: opening a file of one of these (or of a subtype) could run it.
constexpr std::array kExecutableTypes {
    "application/x-executable",
    "application/x-pie-executable",
    "application/x-sharedlib",
    "application/x-shellscript",
    "application/x-csh",
    "application/x-desktop",
    "application/x-perl",
    "application/x-python",
    "text/x-python",
    "text/x-python3",
    "application/x-ruby",
    "application/x-php",
    "application/x-tcl",
    "text/x-tcl",
    "application/x-ms-dos-executable",
    "application/x-msdownload",
    "application/x-msi",
    "application/x-java-archive",
    "application/x-jar",
    "application/vnd.appimage",
    "application/x-appimage",
    "application/x-flatpak",
    "application/vnd.flatpak",
    "application/vnd.flatpak.ref",
    "application/x-deb",
    "application/vnd.debian.binary-package",
    "application/x-rpm",
    "application/x-object",
    "application/x-core",
};

// Both arguments must be valid UTF-8. Folding can change the length ("ß" becomes "ss"), so sizes
// cannot be compared beforehand.
bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    GString_ fa(g_utf8_casefold(a.data(), gssize(a.size())));
    GString_ fb(g_utf8_casefold(b.data(), gssize(b.size())));
    return std::string_view(fa.get()) == std::string_view(fb.get());
}

// A name worth looking up: UTF-8 with something visible and no control character.
bool isPlausibleName(const std::string& name)
{
    // Validation has to precede the loop, because the GLib iteration functions require valid
    // UTF-8. With an explicit length it also refuses an embedded NUL, so the loop sees the whole
    // name. The limit counts bytes, not characters.
    if (name.empty() || name.size() > 1024 || !g_utf8_validate(name.data(), gssize(name.size()), nullptr)) return false;
    bool visible = false;
    for (const char* p = name.c_str(); *p; p = g_utf8_next_char(p)) {
        gunichar c = g_utf8_get_char(p);
        if (g_unichar_iscntrl(c)) return false;
        if (!g_unichar_isspace(c)) visible = true;
    }
    return visible;
}

std::string resolvedProgram(GDesktopAppInfo* info)
{
    const char* executable = g_app_info_get_executable(G_APP_INFO(info));
    if (!executable || !*executable) return {};
    GString_ found(g_find_program_in_path(executable));
    if (!found) return {};
    // Makes the path absolute and removes "." and ".." parts; symbolic links stay as they are.
    GString_ canonical(g_canonicalize_filename(found.get(), nullptr));
    return canonical.get();
}

ApplicationInfo infoOf(GDesktopAppInfo* info)
{
    ApplicationInfo app;
    // GIO may answer null here, and a std::string must not be assigned a null pointer; the field
    // then stays empty.
    if (const char* id = g_app_info_get_id(G_APP_INFO(info))) app.identifier = id;
    if (const char* name = g_app_info_get_name(G_APP_INFO(info))) app.name = name;
    app.executable = resolvedProgram(info);
    if (const char* file = g_desktop_app_info_get_filename(info)) app.desktopFilePath = file;
    app.dbusActivatable = g_desktop_app_info_get_boolean(info, "DBusActivatable");
    return app;
}

// An entry we may use: present, not hidden, and with its program installed (an entry without a
// program only when the bus starts it).
GRef<GDesktopAppInfo> usableEntry(GDesktopAppInfo* info)
{
    // Takes over the caller's reference at once, so each early return releases it. A null `info`
    // is accepted, which lets callers pass a failed lookup straight in.
    GRef<GDesktopAppInfo> kept(info);
    if (!info || g_desktop_app_info_get_is_hidden(info)) return nullptr;
    const char* executable = g_app_info_get_executable(G_APP_INFO(info));
    // An entry that names a program needs it installed even if it is also D-Bus activatable; the
    // bus flag counts only when no program is named.
    if (executable && *executable) return resolvedProgram(info).empty() ? nullptr : std::move(kept);
    return g_desktop_app_info_get_boolean(info, "DBusActivatable") ? std::move(kept) : nullptr;
}

GRef<GDesktopAppInfo> entryWithId(const std::string& id)
{
    if (id.empty() || id.find('/') != std::string::npos) return nullptr;
    // "gedit" and "gedit.desktop" therefore find the same entry.
    std::string full = g_str_has_suffix(id.c_str(), ".desktop") ? id : id + ".desktop";
    return usableEntry(g_desktop_app_info_new(full.c_str()));
}

GRef<GDesktopAppInfo> defaultEntryForType(const std::string& contentType)
{
    if (contentType.empty() || !g_utf8_validate(contentType.data(), gssize(contentType.size()), nullptr))
        return nullptr;
    // FALSE also admits applications that take only local file paths and not URIs.
    GAppInfo* app = g_app_info_get_default_for_type(contentType.c_str(), FALSE);
    if (!app) return nullptr;
    if (!G_IS_DESKTOP_APP_INFO(app)) {
        // No GRef holds the reference yet, so it is dropped by hand.
        g_object_unref(app);
        return nullptr;
    }
    return usableEntry(G_DESKTOP_APP_INFO(app));
}

// The first matching row decides: when its target is not usable the answer is null, and later rows
// are not tried.
GRef<GDesktopAppInfo> entryFromTable(const std::string& name)
{
    for (const NameEntry& entry : kApplicationNames) {
        if (!equalsIgnoringCase(name, entry.name)) continue;
        // Skips the colon: ":text/plain" asks for the default application of "text/plain".
        if (entry.target[0] == ':') return defaultEntryForType(entry.target + 1);
        return entryWithId(entry.target);
    }
    return nullptr;
}

GRef<GDesktopAppInfo> entryNamed(const std::string& name)
{
    if (!isPlausibleName(name)) return nullptr;
    // The list holds one reference per entry, and `exact` and `folded` only borrow from it until
    // it is freed.
    GList* all = g_app_info_get_all();
    GDesktopAppInfo* exact = nullptr;
    GDesktopAppInfo* folded = nullptr;
    for (GList* item = all; item; item = item->next) {
        if (!G_IS_DESKTOP_APP_INFO(item->data)) continue;
        auto* info = G_DESKTOP_APP_INFO(item->data);
        if (g_desktop_app_info_get_is_hidden(info)) continue;
        const char* shown = g_app_info_get_name(G_APP_INFO(info));
        if (!shown) continue;
        // The whole list is walked because an exact match may follow a folded one. Looking for
        // "files" among "Files" and "files" sets `folded` to the first and `exact` to the second,
        // and the second is chosen.
        if (!exact && name == shown) exact = info;
        if (!folded && equalsIgnoringCase(name, shown)) folded = info;
    }
    GDesktopAppInfo* chosen = exact ? exact : folded;
    // usableEntry consumes a reference and the list releases its own just below, so the chosen
    // entry needs an extra one.
    GRef<GDesktopAppInfo> found = chosen ? usableEntry(G_DESKTOP_APP_INFO(g_object_ref(chosen))) : nullptr;
    g_list_free_full(all, g_object_unref);
    if (found) return found;
    if (auto byId = entryWithId(name)) return byId;
    return entryFromTable(name);
}

GRef<GAppLaunchContext> launchContext(const LaunchOptions& options)
{
    std::function<void*(std::uint32_t, bool)> maker;
    {
        // The maker is copied under the lock and called outside it, so it may take its time, or
        // even register another maker, without a deadlock.
        std::lock_guard lock(gMakerMutex);
        maker = launchContextMaker();
    }
    void* made = maker ? maker(options.eventTime, options.inForeground) : nullptr;
    if (made && G_IS_APP_LAUNCH_CONTEXT(made)) return GRef<GAppLaunchContext>(G_APP_LAUNCH_CONTEXT(made));
    // An object of another type is released, and the plain context below serves instead, as it
    // does without a maker or after a null answer.
    if (made) g_object_unref(made);
    return GRef<GAppLaunchContext>(g_app_launch_context_new());
}

// `files` stays the caller's; null starts the application without files. `error` is written only
// on failure.
bool launch(GAppInfo* app, GList* files, const LaunchOptions& options, std::string* error)
{
    GRef<GAppLaunchContext> context = launchContext(options);
    GError* failure = nullptr;
    gboolean launched = g_app_info_launch(app, files, context.get(), &failure);
    if (!launched) {
        std::string message = failure ? failure->message : "the application could not be started";
        log(format("Applications: %@ could not be started: %@",
            { g_app_info_get_id(app) ? g_app_info_get_id(app) : "?", message }));
        if (error) *error = message;
    }
    if (failure) g_error_free(failure);
    return launched;
}

} // namespace

std::optional<ApplicationInfo> findApplicationNamed(const std::string& name)
{
    GRef<GDesktopAppInfo> entry = entryNamed(name);
    if (!entry) return std::nullopt;
    return infoOf(entry.get());
}

// Gives the id of the entry actually found, not the table's text: "Safari" yields the id of the
// default http application, and empty when there is none.
std::string applicationNamesTableEntry(const std::string& name)
{
    if (!isPlausibleName(name)) return {};
    GRef<GDesktopAppInfo> entry = entryFromTable(name);
    if (!entry) return {};
    const char* id = g_app_info_get_id(G_APP_INFO(entry.get()));
    return id ? id : "";
}

std::optional<ApplicationInfo> defaultApplicationForContentType(const std::string& contentType)
{
    GRef<GDesktopAppInfo> entry = defaultEntryForType(contentType);
    if (!entry) return std::nullopt;
    return infoOf(entry.get());
}

std::string contentTypeOfFile(const std::string& path)
{
    if (path.empty()) return "application/octet-stream";
    GRef<GFile> file(g_file_new_for_path(path.c_str()));
    // Without the no-follow flag, a symbolic link is described by its target, so a link to a
    // script gets the script's type.
    GRef<GFileInfo> info(
        g_file_query_info(file.get(), G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE "," G_FILE_ATTRIBUTE_STANDARD_TYPE,
            G_FILE_QUERY_INFO_NONE, nullptr, nullptr));
    if (!info) {
        // Unreadable or missing: guess by the name alone.
        gboolean uncertain = FALSE;
        GString_ guessed(g_content_type_guess(path.c_str(), nullptr, 0, &uncertain));
        GString_ mime(guessed ? g_content_type_get_mime_type(guessed.get()) : nullptr);
        return mime ? mime.get() : "application/octet-stream";
    }
    if (g_file_info_get_file_type(info.get()) == G_FILE_TYPE_DIRECTORY) return "inode/directory";
    const char* type = g_file_info_get_content_type(info.get());
    GString_ mime(type ? g_content_type_get_mime_type(type) : nullptr);
    return mime ? mime.get() : "application/octet-stream";
}

bool isPossiblyExecutableContentType(const std::string& contentType)
{
    if (contentType.empty()) return false;
    // A type matches when it equals a listed one or is a subtype of it.
    for (const char* type : kExecutableTypes)
        if (g_content_type_is_a(contentType.c_str(), type) || g_content_type_is_mime_type(contentType.c_str(), type))
            return true;
    return false;
}

bool isPossiblyExecutableFile(const std::string& path)
{
    return isPossiblyExecutableContentType(contentTypeOfFile(path));
}

bool launchApplication(const ApplicationInfo& app, const LaunchOptions& options, std::string* error)
{
    // The desktop file path wins over the id when both are set.
    GRef<GDesktopAppInfo> entry = !app.desktopFilePath.empty()
        ? usableEntry(g_desktop_app_info_new_from_filename(app.desktopFilePath.c_str()))
        : entryWithId(app.identifier);
    if (!entry) {
        if (error) *error = "no such application";
        return false;
    }
    return launch(G_APP_INFO(entry.get()), nullptr, options, error);
}

bool openFiles(
    const std::vector<std::string>& paths, const ApplicationInfo* app, const LaunchOptions& options, std::string* error)
{
    if (paths.empty()) {
        if (error) *error = "nothing to open";
        return false;
    }
    // Every path is checked before anything starts, so one bad path keeps the good ones from
    // opening too.
    for (const std::string& path : paths) {
        // A NUL inside the path would cut it short in c_str(), and the name checked would differ
        // from the one given.
        if (path.empty() || path[0] != '/' || path.find('\0') != std::string::npos
            || !g_file_test(path.c_str(), G_FILE_TEST_EXISTS)) {
            log(format("Applications: not opened: %@ names no file", { path }));
            if (error) *error = "no such file";
            return false;
        }
        if (isPossiblyExecutableFile(path)) {
            log(format("Applications: not opened: %@ could be a program", { path }));
            if (error) *error = "the file could be a program and is not opened";
            return false;
        }
    }

    // The application for each file, then one launch per application with its files in order.
    std::vector<std::pair<GRef<GDesktopAppInfo>, std::vector<std::string>>> launches;
    if (app) {
        GRef<GDesktopAppInfo> entry = !app->desktopFilePath.empty()
            ? usableEntry(g_desktop_app_info_new_from_filename(app->desktopFilePath.c_str()))
            : entryWithId(app->identifier);
        if (!entry) {
            if (error) *error = "no such application";
            return false;
        }
        launches.emplace_back(std::move(entry), paths);
    } else {
        for (const std::string& path : paths) {
            GRef<GDesktopAppInfo> entry = defaultEntryForType(contentTypeOfFile(path));
            if (!entry) {
                log(format("Applications: no application opens %@", { path }));
                if (error) *error = "no application opens the file";
                return false;
            }
            const char* id = g_app_info_get_id(G_APP_INFO(entry.get()));
            // Groups keep the order of first appearance. If a.txt and c.txt share an application,
            // a.txt, b.pdf, c.txt become two launches: a.txt with c.txt, then b.pdf. Entries
            // without an id are not merged.
            auto same = std::find_if(launches.begin(), launches.end(), [&](const auto& item) {
                const char* other = g_app_info_get_id(G_APP_INFO(item.first.get()));
                return id && other && std::string_view(id) == other;
            });
            if (same != launches.end())
                same->second.push_back(path);
            else
                launches.emplace_back(std::move(entry), std::vector<std::string> { path });
        }
    }

    bool all = true;
    for (auto& [entry, files] : launches) {
        // Prepending from the back is constant time per file and leaves the list in the original
        // order.
        GList* list = nullptr;
        for (auto it = files.rbegin(); it != files.rend(); ++it)
            list = g_list_prepend(list, g_file_new_for_path(it->c_str()));
        // A failure does not stop the remaining launches; with several failures, `error` keeps the
        // last message.
        if (!launch(G_APP_INFO(entry.get()), list, options, error)) all = false;
        g_list_free_full(list, g_object_unref);
    }
    return all;
}

void setApplicationLaunchContextMaker(std::function<void*(std::uint32_t eventTime, bool inForeground)> maker)
{
    // A launch that has already copied the previous maker may still call it after this returns, so
    // what that maker uses must outlive such launches.
    std::lock_guard lock(gMakerMutex);
    launchContextMaker() = std::move(maker);
}

} // namespace plat
