#include "deckcore/render/KXPatternsSharedProvider.h"

#include "deckcore/util/system/KXPathsProvider.h"

#include <algorithm>
#include <gio/gio.h>
#include <memory>
#include <utility>

QUOR_DEFINE_PROTOCOL(KXPatternsSharedProviderInterface, "KXPatternsSharedProvider")
QUOR_DEFINE_CLASS(KXPatternsSharedProvider, "KXPatternsSharedProvider",
    [](plat::Class& c) { c.adopt(KXPatternsSharedProviderInterface::protocol()); })

namespace {

struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <class T> using GOwned = std::unique_ptr<T, GObjectUnref>;

// The extension of a file name as the platform's path extension reads it: the text after the
// last dot, none for a name that only starts with one (".png" is a hidden file, not a picture).
std::string_view extensionOf(std::string_view name)
{
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {};
    return name.substr(dot + 1);
}

// Adds every regular file below `root` whose extension is one of `extensions`, by its relative
// path without the extension. Folders are walked with an explicit list, so a deep tree cannot
// exhaust the stack; links are not followed, so the walk cannot loop. Folders that cannot be
// read are skipped.
void collectPatterns(
    const std::string& root, const std::vector<std::string>& extensions, std::map<std::string, std::string>& patterns)
{
    std::vector<std::string> pending { std::string() }; // relative folder paths, "" for the root
    while (!pending.empty()) {
        const std::string relativeFolder = std::move(pending.back());
        pending.pop_back();
        const std::string folderPath = relativeFolder.empty() ? root : root + "/" + relativeFolder;
        GOwned<GFile> folder(g_file_new_for_path(folderPath.c_str()));
        GOwned<GFileEnumerator> entries(
            g_file_enumerate_children(folder.get(), G_FILE_ATTRIBUTE_STANDARD_NAME "," G_FILE_ATTRIBUTE_STANDARD_TYPE,
                G_FILE_QUERY_INFO_NOFOLLOW_SYMLINKS, nullptr, nullptr));
        if (!entries) continue;
        for (;;) {
            GError* failure = nullptr;
            GOwned<GFileInfo> info(g_file_enumerator_next_file(entries.get(), nullptr, &failure));
            if (!info) {
                if (failure) g_error_free(failure);
                break;
            }
            const char* rawName = g_file_info_get_name(info.get());
            if (!rawName || !*rawName) continue;
            const std::string name = rawName;
            const std::string relative = relativeFolder.empty() ? name : relativeFolder + "/" + name;
            const GFileType type = g_file_info_get_file_type(info.get());
            if (type == G_FILE_TYPE_DIRECTORY) {
                pending.push_back(relative);
                continue;
            }
            if (type != G_FILE_TYPE_REGULAR) continue;
            const std::string_view extension = extensionOf(name);
            if (std::find(extensions.begin(), extensions.end(), extension) == extensions.end()) continue;
            const std::string key = relative.substr(0, relative.size() - extension.size() - 1);
            patterns[key] = (root.ends_with('/') ? root : root + "/") + relative;
        }
    }
}

} // namespace

KXPatternsSharedProvider* KXPatternsSharedProvider::sharedPatternsProvider()
{
    static KXPatternsSharedProvider* shared = plat::make<KXPatternsSharedProvider>().leak();
    return shared;
}

KXPatternsSharedProvider::KXPatternsSharedProvider(std::optional<std::string> folder)
    : folder_(std::move(folder))
    , folderGiven_(folder_.has_value())
{
}

const std::map<std::string, std::string>& KXPatternsSharedProvider::patterns()
{
    if (!patterns_) {
        patterns_.emplace();
        if (!folderGiven_) folder_ = KXPathsProvider::sharedPathsProvider()->readyMadePatternsFolder();
        if (folder_ && !folder_->empty()) collectPatterns(*folder_, patternExtensions(), *patterns_);
    }
    return *patterns_;
}

std::vector<std::string> KXPatternsSharedProvider::quorPatternNames()
{
    std::vector<std::string> names;
    for (const auto& [name, path] : patterns()) names.push_back(name);
    return names;
}

plat::Ref<plat::PlatformImage> KXPatternsSharedProvider::quorPatternForName(const std::string& name)
{
    std::optional<std::string> path = quorPatternPathForName(name);
    if (!path) return nullptr;
    return plat::PlatformImage::createWithContentsOfFile(*path);
}

std::optional<std::string> KXPatternsSharedProvider::quorPatternPathForName(const std::optional<std::string>& name)
{
    if (!name) return std::nullopt;
    const auto& table = patterns();
    auto found = table.find(*name);
    if (found == table.end()) return std::nullopt;
    return found->second;
}
