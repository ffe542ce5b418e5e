// Recent documents: the desktop's list of recently used files (GtkRecentManager, the
// "recently-used.xbel" file every GTK program shares), read and written for this program's name
// only, so that what other programs opened never shows up as ours.
#include "platform/foundation/Bundle.h"
#include "platform/ui/DocumentController.h"
#include "platform/ui/Toolkit.h"
#include "platform/ui/UIInternal.h"

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <map>

namespace plat {

namespace {

// The name our entries are registered under: the main bundle's "CFBundleName", else the
// program's name.
std::string applicationName()
{
    if (Bundle* bundle = Bundle::mainBundle()) {
        Value name = bundle->objectForInfoDictionaryKey("CFBundleName");
        if (name.isString() && !name.asString().empty()) return name.asString();
    }
    const char* program = g_get_prgname();
    return program && *program ? program : "Quorvane";
}

// The list keeps times in whole seconds; paths this process noted within one second are told
// apart by the order they were noted in.
std::map<std::string, uint64_t>& noteOrder()
{
    static std::map<std::string, uint64_t> order;
    return order;
}

std::string absolutePath(const std::string& path)
{
    gchar* canonical = g_canonicalize_filename(path.c_str(), nullptr);
    std::string result = canonical ? canonical : path;
    g_free(canonical);
    return result;
}

// The entries of this program: (registration time, note order, path).
struct Entry {
    time_t when;
    uint64_t order;
    std::string path;
    std::string uri;
    bool sharedWithOthers;
};

std::vector<Entry> ourEntries()
{
    std::vector<Entry> entries;
    if (!toolkitIsRunning()) return entries;
    const std::string name = applicationName();
    GtkRecentManager* manager = gtk_recent_manager_get_default();
    GList* items = gtk_recent_manager_get_items(manager);
    for (GList* l = items; l; l = l->next) {
        auto* info = static_cast<GtkRecentInfo*>(l->data);
        if (!gtk_recent_info_has_application(info, name.c_str())) continue;
        const char* uri = gtk_recent_info_get_uri(info);
        gchar* path = uri ? g_filename_from_uri(uri, nullptr, nullptr) : nullptr;
        if (!path) continue; // not a local file
        const char* exec = nullptr;
        guint count = 0;
        time_t when = 0;
        gtk_recent_info_get_application_info(info, name.c_str(), &exec, &count, &when);
        auto order = noteOrder().find(path);
        gsize applications = 0;
        g_strfreev(gtk_recent_info_get_applications(info, &applications));
        entries.push_back(Entry { when, order == noteOrder().end() ? 0 : order->second, path, uri, applications > 1 });
        g_free(path);
    }
    g_list_free_full(items, reinterpret_cast<GDestroyNotify>(gtk_recent_info_unref));
    std::stable_sort(entries.begin(), entries.end(),
        [](const Entry& a, const Entry& b) { return a.when != b.when ? a.when > b.when : a.order > b.order; });
    return entries;
}

} // namespace

std::vector<std::string> DocumentController::recentDocumentURLs() const
{
    std::vector<std::string> paths;
    for (const Entry& entry : ourEntries()) paths.push_back(entry.path);
    return paths;
}

void DocumentController::noteNewRecentDocumentURL(const std::string& path)
{
    if (!toolkitIsRunning() || path.empty()) return;
    const std::string absolute = absolutePath(path);
    gchar* uri = g_filename_to_uri(absolute.c_str(), nullptr, nullptr);
    if (!uri) return;
    const std::string name = applicationName();
    gchar* contentType = g_content_type_guess(absolute.c_str(), nullptr, 0, nullptr);
    gchar* mimeType = contentType ? g_content_type_get_mime_type(contentType) : nullptr;
    gchar* program = g_file_read_link("/proc/self/exe", nullptr);
    gchar* exec = g_strdup_printf("'%s' %%f", program ? program : name.c_str());
    GtkRecentData data {};
    data.mime_type = mimeType ? mimeType : const_cast<gchar*>("application/octet-stream");
    data.app_name = const_cast<gchar*>(name.c_str());
    data.app_exec = exec;
    if (gtk_recent_manager_add_full(gtk_recent_manager_get_default(), uri, &data)) {
        static uint64_t counter = 0;
        noteOrder()[absolute] = ++counter;
    }
    g_free(exec);
    g_free(program);
    g_free(mimeType);
    g_free(contentType);
    g_free(uri);
}

void DocumentController::clearRecentDocuments()
{
    if (!toolkitIsRunning()) return;
    GtkRecentManager* manager = gtk_recent_manager_get_default();
    // The shared list cannot take one program off an entry; an entry other programs also used
    // stays theirs (and so ours too), everything only we used goes.
    for (const Entry& entry : ourEntries())
        if (!entry.sharedWithOthers) gtk_recent_manager_remove_item(manager, entry.uri.c_str(), nullptr);
    noteOrder().clear();
}

} // namespace plat
