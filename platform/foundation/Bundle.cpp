/*
 * Maps folders to Bundle objects and finds resources, Info.plist values and localized texts in
 * them. bundleWithPath makes one object per real folder, and the constructor settles its layout
 * and paths once. Resource and text lookups share one route: preferredLanguages reads the
 * environment, preferredLocalizations matches the result against the bundle's .lproj folders, and
 * searchFolders turns that into an ordered folder list. Info.plist, localization names and strings
 * tables are kept in Caches under a mutex that is not recursive, so code holding it must not call
 * a method that takes it. The registry, the main bundle override and the answers by address are
 * shared by the whole process.
 */
#include "platform/foundation/Bundle.h"

#include "platform/foundation/BundleInternal.h"
#include "platform/foundation/EmbeddedBundleInfo.h"
#include "platform/foundation/FilePath.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/PropertyList.h"
#include "platform/runtime/Format.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace plat {

QUOR_DEFINE_CLASS(Bundle, "NSBundle")

namespace {

// stat follows symbolic links, so a link to a folder counts as a folder. A path that cannot be
// examined counts as no folder.
bool isDirectory(const std::string& path)
{
    struct stat st { };
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Accepts files and folders alike. Because stat follows links, a link whose target is gone counts
// as absent.
bool exists(const std::string& path)
{
    struct stat st { };
    return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

// Gives an empty string when the path does not resolve, so callers test for empty rather than for
// an error.
std::string realPath(const std::string& path)
{
    char buf[PATH_MAX];
    if (!::realpath(path.c_str(), buf)) return {};
    return buf;
}

bool endsWith(const std::string& s, const std::string& suffix)
{
    // The size test must come first: with a suffix longer than the string, the unsigned
    // subtraction would wrap around.
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::vector<std::string> listDirectory(const std::string& path)
{
    std::vector<std::string> names;
    DIR* dir = ::opendir(path.c_str());
    // A folder that cannot be opened gives the same empty list as an empty one, so callers may
    // pass folders that do not exist.
    if (!dir) return names;
    while (dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(std::move(name));
    }
    ::closedir(dir);
    // readdir promises no order. Sorting makes the framework version picked by the constructor and
    // the resource lists the same on each run.
    std::sort(names.begin(), names.end());
    return names;
}

// A resource name or subfolder must stay inside the resources: no absolute path, no "..".
bool staysInside(const std::string& relative)
{
    if (!relative.empty() && relative.front() == '/') return false;
    size_t start = 0;
    // Checks one component per round: "a/../b" gives "a", then "..", and is refused, while "..a"
    // passes because the whole component must match. An empty string passes, which lets callers
    // leave the subfolder out.
    while (start <= relative.size()) {
        size_t end = relative.find('/', start);
        if (end == std::string::npos) end = relative.size();
        if (relative.compare(start, end - start, "..") == 0 && end - start == 2) return false;
        start = end + 1;
    }
    return true;
}

// The old English names of localization folders that stored programs still carry.
const std::map<std::string, std::string>& legacyNames()
{
    static const std::map<std::string, std::string> names = {
        { "en", "English" },
        { "fr", "French" },
        { "de", "German" },
        { "ja", "Japanese" },
        { "es", "Spanish" },
        { "it", "Italian" },
        { "nl", "Dutch" },
    };
    return names;
}

// "English" -> "en"; other names unchanged.
std::string isoName(const std::string& name)
{
    // The map is keyed by the short name, so the way back is a scan over its few entries.
    for (const auto& [iso, legacy] : legacyNames())
        if (legacy == name) return iso;
    return name;
}

// Lists the folder spellings to try for one language, best first: "pt-BR" gives "pt-BR", "pt-BR",
// "pt_BR", and "en" ends with "English". Repeats do no harm because the caller stops at the first
// match. The old name is found only for the bare code, so "en_US" reaches "English" through the
// separate "en" that preferredLanguages adds.
std::vector<std::string> candidatesFor(const std::string& language)
{
    std::vector<std::string> out { language };
    std::string dashed = language, underscored = language;
    std::replace(dashed.begin(), dashed.end(), '_', '-');
    std::replace(underscored.begin(), underscored.end(), '-', '_');
    out.push_back(dashed);
    out.push_back(underscored);
    auto legacy = legacyNames().find(language);
    if (legacy != legacyNames().end()) out.push_back(legacy->second);
    return out;
}

// Null means no override. The release store in setMainBundle pairs with the acquire load in
// mainBundle, so a thread that sees the pointer also sees the finished object.
std::atomic<Bundle*> mainOverride { nullptr };

std::mutex& registryMutex()
{
    static std::mutex m;
    return m;
}

// Every bundle made, by canonical path. Bundles are never freed.
std::map<std::string, Ref<Bundle>>& registry()
{
    // Allocated and never deleted, so that Bundle pointers stay valid even while static objects
    // are destroyed at exit.
    static auto* r = new std::map<std::string, Ref<Bundle>>();
    return *r;
}

} // namespace

// What has been read from disk for one bundle, all guarded by `mutex`. The optionals tell "not
// read yet" from "read and empty". In the same way, a table name mapped to an empty list means the
// search was made and found nothing, so it is not repeated until the tables are dropped.
struct Bundle::Caches {
    std::mutex mutex;
    std::optional<Dictionary> info;
    std::optional<std::vector<std::string>> localizations;
    // Tables by name, each the list of readable tables in lookup order, for the languages in
    // `languages` (a change of the user's languages drops them).
    std::vector<std::string> languages;
    std::map<std::string, std::vector<Dictionary>> tables;
};

Bundle::Bundle()
    : caches_(std::make_unique<Caches>())
{
}

Bundle::Bundle(std::string path)
    : path_(std::move(path))
    , caches_(std::make_unique<Caches>())
{
    // A "Contents" folder decides first, whatever the folder's name ends with. The early return
    // keeps the rules below from replacing these paths.
    if (isDirectory(filepath::appending(path_, "Contents"))) {
        applicationLayout_ = true;
        resourcePath_ = filepath::appending(path_, "Contents/Resources");
        infoPlistPath_ = filepath::appending(path_, "Contents/Info.plist");
        return;
    }
    if (endsWith(path_, ".framework")) {
        if (isDirectory(filepath::appending(path_, "Resources"))) {
            resourcePath_ = filepath::appending(path_, "Resources");
        } else if (isDirectory(filepath::appending(path_, "Versions/Current/Resources"))) {
            resourcePath_ = filepath::appending(path_, "Versions/Current/Resources");
        } else {
            // With neither usual folder there, the first version in sorted order that has
            // resources is taken: of "A" and "B", that is "A".
            for (const std::string& version : listDirectory(filepath::appending(path_, "Versions"))) {
                std::string candidate
                    = filepath::appending(filepath::appending(path_, "Versions"), version + "/Resources");
                if (isDirectory(candidate)) {
                    resourcePath_ = candidate;
                    break;
                }
            }
        }
        // A framework without a resources folder serves its files from its own top folder, so
        // resourcePath_ does not stay empty.
        if (resourcePath_.empty()) resourcePath_ = path_;
        infoPlistPath_ = filepath::appending(resourcePath_, "Info.plist");
        return;
    }
    if (isDirectory(filepath::appending(path_, "Resources")))
        resourcePath_ = filepath::appending(path_, "Resources");
    else if (isDirectory(filepath::appending(path_, "resources")))
        resourcePath_ = filepath::appending(path_, "resources");
    else
        resourcePath_ = path_;
    // An Info.plist at the top wins over one among the resources. When neither exists, the path
    // still names the second place, and infoDictionary checks for the file before reading.
    infoPlistPath_ = exists(filepath::appending(path_, "Info.plist"))
        ? filepath::appending(path_, "Info.plist")
        : filepath::appending(resourcePath_, "Info.plist");
}

Bundle::~Bundle() = default;

Bundle* Bundle::bundleWithPath(const std::string& path)
{
    // The canonical path is the registry key, so a relative path, a symbolic link and the plain
    // path of one folder give the same object.
    std::string canonical = realPath(path);
    if (canonical.empty() || !isDirectory(canonical)) return nullptr;
    // Held from the search to the insertion, so two threads cannot make two bundles for one
    // folder. The constructor must therefore not call bundleWithPath, which would lock this mutex
    // again.
    std::lock_guard lock(registryMutex());
    auto& bundles = registry();
    auto found = bundles.find(canonical);
    if (found != bundles.end()) return found->second.get();
    Ref<Bundle> bundle = adopt(new Bundle(canonical));
    // Taken before the move below, which leaves `bundle` empty. The registry's reference keeps the
    // object alive.
    Bundle* raw = bundle.get();
    bundles.emplace(canonical, std::move(bundle));
    return raw;
}

Bundle* Bundle::mainBundle()
{
    // Looked at on each call, so a change of the override takes effect at once. The search below
    // runs only once per process, and later changes to the environment variable are not seen.
    if (Bundle* chosen = mainOverride.load(std::memory_order_acquire)) return chosen;
    static Bundle* found = [] {
        if (const char* forced = std::getenv("QUOR_MAIN_BUNDLE"); forced && *forced) {
            if (Bundle* b = bundleWithPath(forced)) return b;
            log(std::string("QUOR_MAIN_BUNDLE names no folder: ") + forced);
        }
        Bundle* b = bundleWithPath(bundlePathForExecutable(realPath("/proc/self/exe")));
        // The root folder is the last resort when the executable's folder gives no bundle.
        return b ? b : bundleWithPath("/");
    }();
    return found;
}

std::string Bundle::bundlePathForExecutable(const std::string& path)
{
    std::string folder = filepath::parent(path);
    // Works on the text of the path alone: "/opt/X.app/Contents/MacOS/x" gives "/opt/X.app", and
    // "/usr/bin/tool" gives "/usr/bin". The leading slash in the suffix keeps a folder such as
    // "MyContents" from matching.
    if (endsWith(folder, "/Contents/MacOS")) return filepath::parent(filepath::parent(folder));
    return folder.empty() ? std::string(".") : folder;
}

void Bundle::setMainBundle(Bundle* bundle) { mainOverride.store(bundle, std::memory_order_release); }

namespace {

// The answers of bundleContainingAddress by address: null stands for the main bundle, which is
// looked up at each answer (it can be replaced). A library's file does not change while it is
// loaded, and finding it (dladdr searches the symbol tables, then two real paths) costs more
// than most callers' work, which asks for its library's resources again and again. Closing a
// library's code empties the answers; a handful of addresses (libraries' anchors) is usual, so
// many more empty them too.
struct ContainingBundles {
    std::mutex mutex;
    std::map<const void*, Bundle*> answers;
};

ContainingBundles& containingBundles()
{
    static ContainingBundles* kept = new ContainingBundles();
    return *kept;
}

// Declared ahead because bundleContainingAddress calls it, while its definition uses the public
// bundleWithPath and follows later.
Bundle* findBundleContainingAddress(const void* address);

} // namespace

// unload calls this after closing code, since an address may then belong to another library and a
// kept answer would name the wrong bundle.
void forgetBundlesContainingAddresses()
{
    ContainingBundles& kept = containingBundles();
    std::lock_guard lock(kept.mutex);
    kept.answers.clear();
}

Bundle* Bundle::bundleContainingAddress(const void* address)
{
    if (!address) return mainBundle();
    ContainingBundles& kept = containingBundles();
    {
        std::lock_guard lock(kept.mutex);
        if (auto found = kept.answers.find(address); found != kept.answers.end())
            return found->second ? found->second : mainBundle();
    }
    // Searched without the lock, so a slow lookup does not hold up threads whose answers are
    // known. Two threads may search for the same address and store the answer twice, which is
    // harmless.
    Bundle* bundle = findBundleContainingAddress(address);
    {
        std::lock_guard lock(kept.mutex);
        // Keeps the map bounded: a new answer that arrives when 256 are held empties it first.
        // Dropped answers are simply found again.
        if (kept.answers.size() >= 256) kept.answers.clear();
        kept.answers[address] = bundle;
    }
    return bundle ? bundle : mainBundle();
}

namespace {

// The bundle around the library holding `address`; null for the main bundle.
Bundle* findBundleContainingAddress(const void* address)
{
    Dl_info info {};
    if (!::dladdr(address, &info) || !info.dli_fname) return nullptr;
    std::string file = realPath(info.dli_fname);
    // Both sides are real paths, so the program's own code is recognized even when it was started
    // through a link. Null then lets the caller ask for the current main bundle.
    if (file.empty() || file == realPath("/proc/self/exe")) return nullptr;
    // Climbs from the library's folder towards the root and takes the innermost framework:
    // "/usr/lib/X.framework/Versions/A/libX.so" passes "A" and "Versions" before it reaches
    // "X.framework".
    for (std::string dir = filepath::parent(file); !dir.empty() && dir != "/"; dir = filepath::parent(dir)) {
        if (endsWith(dir, ".framework")) return Bundle::bundleWithPath(dir);
    }
    // "lib<Name>.so[.N]" beside "<Name>.framework".
    std::string name = filepath::lastComponent(file);
    if (name.rfind("lib", 0) == 0) name = name.substr(3);
    // For "libDraw.so.2", the prefix is already gone and this leaves "Draw", so "Draw.framework"
    // in the same folder is tried. If there is no such folder, bundleWithPath gives null and the
    // main bundle answers.
    if (size_t so = name.find(".so"); so != std::string::npos) name = name.substr(0, so);
    if (Bundle* sibling = Bundle::bundleWithPath(filepath::appending(filepath::parent(file), name + ".framework")))
        return sibling;
    return nullptr;
}

} // namespace

// Reads the environment on each call, and localizedStringForKey relies on that to notice a change.
// With LANGUAGE="fr_CA:de" and LANG="en_US.UTF-8", the result is fr_CA, fr, de, en_US, en.
std::vector<std::string> Bundle::preferredLanguages()
{
    std::vector<std::string> tags;
    auto addTag = [&](std::string tag) {
        // The encoding and modifier go first, so that "C.UTF-8" becomes "C" and is dropped by the
        // next test, and "de_DE@euro" becomes "de_DE".
        if (size_t cut = tag.find_first_of(".@"); cut != std::string::npos) tag.resize(cut);
        if (tag.empty() || tag == "C" || tag == "POSIX") return;
        if (std::find(tags.begin(), tags.end(), tag) == tags.end()) tags.push_back(tag);
        // The base language follows its regional form, so a bundle with only "fr" still serves
        // "fr_CA". The cut is at the first separator: "zh-Hant-TW" adds "zh" but not "zh-Hant".
        if (size_t sep = tag.find_first_of("_-"); sep != std::string::npos) {
            std::string base = tag.substr(0, sep);
            if (std::find(tags.begin(), tags.end(), base) == tags.end()) tags.push_back(base);
        }
    };
    if (const char* list = std::getenv("LANGUAGE"); list && *list) {
        std::string all = list;
        size_t start = 0;
        // Running up to and including the size handles the last entry, which no colon follows.
        // Empty entries, as in "fr::de", are dropped by addTag.
        while (start <= all.size()) {
            size_t end = all.find(':', start);
            if (end == std::string::npos) end = all.size();
            addTag(all.substr(start, end - start));
            start = end + 1;
        }
    }
    for (const char* name : { "LC_ALL", "LC_MESSAGES", "LANG" }) {
        if (const char* value = std::getenv(name); value && *value) {
            addTag(value);
            break; // the first set variable is the locale in force
        }
    }
    // "en" is added only if it is not listed yet, so an earlier place that the user gave it is
    // kept.
    if (std::find(tags.begin(), tags.end(), "en") == tags.end()) tags.push_back("en");
    return tags;
}

std::string Bundle::executablePath() const
{
    if (!applicationLayout_) return {};
    std::string name = infoDictionary()["CFBundleExecutable"].asString();
    if (name.empty()) {
        // Without a declared name, the folder's own name serves: "/opt/Editor.app" looks for
        // "Editor".
        name = filepath::deletingExtension(filepath::lastComponent(path_));
    }
    std::string path = filepath::appending(path_, "Contents/MacOS/" + name);
    return exists(path) ? path : std::string();
}

// Only builds the path; the folder need not exist.
std::string Bundle::privateFrameworksPath() const
{
    return filepath::appending(path_, applicationLayout_ ? "Contents/Frameworks" : "Frameworks");
}

const Dictionary& Bundle::infoDictionary() const
{
    // Held while the file is read, so threads asking at the same time share one read. The returned
    // reference points into the cache and is used after the lock is released; it holds until
    // flushCaches drops the dictionary.
    std::lock_guard lock(caches_->mutex);
    if (!caches_->info) {
        Dictionary info;
        // A missing file is normal and is not logged. A bad one is logged once per read, because
        // the empty result is cached as well.
        if (exists(infoPlistPath_)) {
            Error error;
            Value plist = PropertyList::readFile(infoPlistPath_, nullptr, &error);
            if (plist.isDictionary())
                info = plist.asDictionary();
            else if (plist.isNull())
                log("Bundle " + path_ + ": Info.plist cannot be read (" + error.description()
                    + "); the bundle has no Info.plist values");
            else
                log("Bundle " + path_ + ": Info.plist holds a " + plist.kindName()
                    + ", not a dictionary; the bundle has no Info.plist values");
        }
        // The running program's own information, carried in its executable, stands over the
        // folder's (a program that lives in another bundle's folder has none of its own there).
        static const std::string executable = realPath("/proc/self/exe");
        // Both paths are canonical, so comparing the text is enough. Embedded values replace the
        // folder's values for the same key, and the folder's other keys remain.
        if (bundlePathForExecutable(executable) == path_)
            if (std::optional<Dictionary> embedded = embeddedBundleInfoOfExecutable(executable))
                for (const auto& [key, value] : *embedded) info.set(key, value);
        caches_->info = std::move(info);
    }
    return *caches_->info;
}

std::string Bundle::bundleIdentifier() const { return infoDictionary()["CFBundleIdentifier"].asString(); }

std::string Bundle::developmentLocalization() const
{
    std::string region = infoDictionary()["CFBundleDevelopmentRegion"].asString();
    // Given as the plist writes it, which may be an old name such as "English";
    // preferredLocalizations converts it.
    return region.empty() ? std::string("en") : region;
}

std::vector<std::string> Bundle::localizations() const
{
    std::lock_guard lock(caches_->mutex);
    if (!caches_->localizations) {
        std::vector<std::string> found;
        for (const std::string& name : listDirectory(resourcePath_)) {
            // The 6 is the length of ".lproj"; a folder named just ".lproj" would give an empty
            // name and is skipped. "Base" is listed here like the others, and
            // preferredLocalizations leaves it out.
            if (endsWith(name, ".lproj") && name.size() > 6 && isDirectory(filepath::appending(resourcePath_, name)))
                found.push_back(name.substr(0, name.size() - 6));
        }
        caches_->localizations = std::move(found);
    }
    // Returns a copy made under the lock, so a later flushCaches does not affect the caller's
    // list.
    return *caches_->localizations;
}

std::vector<std::string> Bundle::preferredLocalizations() const
{
    std::vector<std::string> have = localizations();
    std::vector<std::string> chosen;
    // Adds at most one folder name per language and never the same one twice. With "Base",
    // "English" and "fr" present and the languages fr_CA, fr, en, the result is "fr", "English".
    // The return after a match stops the other spellings of that language from being added too.
    auto choose = [&](const std::string& language) {
        for (const std::string& candidate : candidatesFor(language)) {
            if (candidate == "Base") continue;
            if (std::find(have.begin(), have.end(), candidate) == have.end()) continue;
            if (std::find(chosen.begin(), chosen.end(), candidate) == chosen.end()) chosen.push_back(candidate);
            return;
        }
    };
    for (const std::string& language : preferredLanguages()) choose(language);
    // Converted first, so that a region given as "English" finds "en.lproj" as well as
    // "English.lproj".
    choose(isoName(developmentLocalization()));
    return chosen;
}

namespace {

// The folders searched for a resource, most specific first.
std::vector<std::string> searchFolders(const Bundle& bundle, const std::string& subfolder)
{
    // The folders are not checked for existence here. Callers test each file or list the folder,
    // and a missing folder simply yields nothing.
    std::vector<std::string> folders;
    for (const std::string& localization : bundle.preferredLocalizations())
        folders.push_back(
            filepath::appending(filepath::appending(bundle.resourcePath(), localization + ".lproj"), subfolder));
    folders.push_back(filepath::appending(filepath::appending(bundle.resourcePath(), "Base.lproj"), subfolder));
    folders.push_back(filepath::appending(bundle.resourcePath(), subfolder));
    return folders;
}

std::string normalizedType(const std::string& type)
{
    // Lets callers write "png" or ".png"; a lone "." becomes the empty type.
    return !type.empty() && type.front() == '.' ? type.substr(1) : type;
}

} // namespace

std::string Bundle::pathForResource(
    const std::string& name, const std::string& type, const std::string& subfolder) const
{
    std::string ext = normalizedType(type);
    std::string file = ext.empty() ? name : name + "." + ext;
    // The check is made on the joined name, because the type could carry a slash or ".." just as
    // the name could.
    if (file.empty() || !staysInside(file) || !staysInside(subfolder)) return {};
    // The order of the folders is the preference, so the first hit is the answer. A resource may
    // itself be a folder, as exists accepts both.
    for (const std::string& folder : searchFolders(*this, subfolder)) {
        std::string candidate = filepath::appending(folder, file);
        if (exists(candidate)) return candidate;
    }
    return {};
}

std::vector<std::string> Bundle::pathsForResourcesOfType(const std::string& type, const std::string& subfolder) const
{
    std::vector<std::string> paths;
    if (!staysInside(subfolder)) return paths;
    // GCC 12 falsely reports an overlapping copy (-Wrestrict) for a one-letter string literal put
    // before a string (or assigned to one), so the letter goes in as a char.
    std::string suffix = normalizedType(type).empty() ? std::string() : '.' + normalizedType(type);
    // Keyed by file name, not by path: "a.png" in "fr.lproj" hides "a.png" in "Base.lproj", which
    // is the choice pathForResource would make.
    std::set<std::string> seen;
    for (const std::string& folder : searchFolders(*this, subfolder)) {
        for (const std::string& name : listDirectory(folder)) {
            // A file named just ".png" has no name before its extension and does not count as a
            // resource of that type.
            if (!suffix.empty() && (!endsWith(name, suffix) || name.size() == suffix.size())) continue;
            // Without a type everything is listed, and the localization folders inside the
            // resources folder would otherwise appear as resources.
            if (suffix.empty() && endsWith(name, ".lproj")) continue;
            if (seen.insert(name).second) paths.push_back(filepath::appending(folder, name));
        }
    }
    return paths;
}

namespace {

std::vector<Dictionary> readTables(const Bundle& bundle, const std::string& table)
{
    std::vector<Dictionary> tables;
    for (const std::string& folder : searchFolders(bundle, {})) {
        std::string path = filepath::appending(folder, table + ".strings");
        // Most localizations may lack a given table, so this is passed over without a log line.
        if (!exists(path)) continue;
        std::vector<uint8_t> bytes;
        {
            // The inner scope closes the descriptor before the table is parsed.
            ScopedFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
            if (!fd) {
                log("Bundle " + bundle.bundlePath() + ": the strings table " + path
                    + " cannot be opened; its keys show as themselves");
                continue;
            }
            (void)readToEnd(fd.fd, bytes); // what could be read is parsed; a cut table reports itself
        }
        Error error;
        Value read = PropertyList::readStringsTable(bytes, &error);
        // A malformed table is left out but the search goes on, so a less specific folder can
        // still supply the text.
        if (!read.isDictionary()) {
            log("Bundle " + bundle.bundlePath() + ": the strings table " + path + " is malformed ("
                + error.description() + "); its keys show as themselves");
            continue;
        }
        tables.push_back(read.asDictionary());
    }
    return tables;
}

} // namespace

std::string Bundle::localizedStringForKey(
    const std::string& key, const std::string& value, const std::string& table) const
{
    std::string name = table.empty() ? std::string("Localizable") : table;
    // The table name becomes a file name in each searched folder, so one with a slash or equal to
    // ".." is not looked up, and the default answers.
    if (staysInside(name) && name.find('/') == std::string::npos) {
        std::vector<std::string> languages = preferredLanguages();
        bool cached;
        {
            std::lock_guard lock(caches_->mutex);
            // Cached tables were read in the order of the old languages, so all of them go when
            // the list changes, and the new list is recorded in the same step.
            if (caches_->languages != languages) {
                caches_->tables.clear();
                caches_->languages = languages;
            }
            cached = caches_->tables.count(name) != 0;
        }
        if (!cached) {
            // Read without the lock: finding the localizations takes it. Two threads may read
            // the same table at once; the first one stored wins.
            std::vector<Dictionary> read = readTables(*this, name);
            std::lock_guard lock(caches_->mutex);
            // If another thread has recorded other languages meanwhile, this result has the wrong
            // order for the cache and is not stored. It still answers this call, which is why the
            // search below uses the local copy.
            if (caches_->languages == languages) caches_->tables.emplace(name, read);
            for (const Dictionary& dictionary : read)
                if (const Value* text = dictionary.find(key); text && text->isString()) return text->asString();
            return value.empty() ? key : value;
        }
        std::lock_guard lock(caches_->mutex);
        // The lock was released after the check above, so another thread may have dropped the
        // table; hence the test of the result before it is used.
        auto found = caches_->tables.find(name);
        if (found != caches_->tables.end()) {
            // A key whose value is not a string is treated as missing in that table, and the next
            // table is tried.
            for (const Dictionary& dictionary : found->second)
                if (const Value* text = dictionary.find(key); text && text->isString()) return text->asString();
        }
    }
    return value.empty() ? key : value;
}

Value Bundle::objectForInfoDictionaryKey(const std::string& key) const
{
    const Value& raw = infoDictionary()[key];
    if (raw.isString()) {
        // A sentinel default tells "absent from InfoPlist.strings" from any real text.
        static const std::string absent = std::string("\x01") + "absent";
        // The sentinel has to be non-empty, since localizedStringForKey answers a miss with the
        // key itself when the default is empty. It is joined from two literals because the "ab" of
        // "absent" would otherwise be read as further digits of the hex escape.
        std::string localized = localizedStringForKey(key, absent, "InfoPlist");
        if (localized != absent) return Value(localized);
    }
    return raw;
}

std::string Bundle::description() const { return "Bundle <" + path_ + ">"; }

// The next request reads the files again. The layout and paths chosen by the constructor are kept,
// so a resources folder created later is not picked up by this.
void Bundle::flushCaches()
{
    std::lock_guard lock(caches_->mutex);
    caches_->info.reset();
    caches_->localizations.reset();
    caches_->tables.clear();
    caches_->languages.clear();
}

} // namespace plat
