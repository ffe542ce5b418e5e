/*
 * Works out the folders the program reads and writes from the environment, the user's
 * user-dirs.dirs file, the main bundle and the user defaults. Paths are built by joining names
 * onto a few cached base folders, and a missing base passes through each join as no answer.
 * Folders of the application's own data go through inSupport and madeFolder, which create them on
 * first request, so those getters have a side effect on disk. User-chosen folders go through
 * pathForKey and setPathForKey instead and live in the user defaults, not in the provider's
 * fields.
 */
#include "deckcore/util/system/KXPathsProvider.h"

#include "deckcore/util/errors/KXError.h"
#include "deckcore/util/system/NSFileManager+KXExtensions.h"
#include "deckcore/util/text/KXUnicode.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/FilePath.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/runtime/Format.h"

#include <cstdlib>
#include <fstream>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using Path = KXPathsProvider::Path;

QUOR_DEFINE_CLASS(KXPathsProvider, "KXPathsProvider")

namespace {

constexpr const char* kMakerFolder = "Software Velmora";

std::string join(const std::string& folder, std::string_view name) { return plat::filepath::appending(folder, name); }

// Passes a missing folder on as a missing answer, so getters can chain joins without checking each
// step.
Path join(const Path& folder, std::string_view name)
{
    if (!folder) return std::nullopt;
    return join(*folder, name);
}

// An XDG variable: only absolute paths count.
std::optional<std::string> xdgVariable(const char* name)
{
    const char* value = std::getenv(name);
    if (!value || value[0] != '/') return std::nullopt;
    return std::string(value);
}

std::string configFolder()
{
    // A relative XDG_CONFIG_HOME counts as unset and gives the .config folder in the user's home.
    return xdgVariable("XDG_CONFIG_HOME").value_or(join(KXPathsProvider::userHomeFolder(), ".config"));
}

// A folder of the user's user-dirs.dirs ("XDG_VIDEOS_DIR="$HOME/Videos""), else the usual one.
std::string userDirectory(const char* key, const char* fallback)
{
    // Scans the file line by line and answers the first usable entry for the key. If the file
    // cannot be opened the loop body never runs, and the fallback inside the home folder is
    // answered.
    std::string home = KXPathsProvider::userHomeFolder();
    std::ifstream file(join(configFolder(), "user-dirs.dirs"));
    std::string line;
    std::string prefix = std::string(key) + "=";
    while (std::getline(file, line)) {
        size_t start = line.find_first_not_of(" \t");
        // The key must be the first thing after any blanks, which also passes over lines commented
        // out with "#".
        if (start == std::string::npos || line.compare(start, prefix.size(), prefix) != 0) continue;
        std::string value = line.substr(start + prefix.size());
        if (value.size() < 2 || value.front() != '"') continue;
        size_t close = value.find('"', 1);
        if (close == std::string::npos) continue;
        value = value.substr(1, close - 1);
        // With the home folder /home/ann, the line XDG_VIDEOS_DIR="$HOME/Films" has the value
        // $HOME/Films between its quotes; dropping the first five characters and putting the home
        // folder in front gives /home/ann/Films.
        if (value.starts_with("$HOME")) value = home + value.substr(5);
        // A value that is still not absolute is passed over, and the search goes on with the next
        // line.
        if (value.empty() || value.front() != '/') continue;
        return plat::filepath::trimmingTrailingSlashes(value);
    }
    return join(home, fallback);
}

std::string documentsDirectory() { return userDirectory("XDG_DOCUMENTS_DIR", "Documents"); }

bool isFolder(const std::string& path)
{
    struct stat st;
    // stat follows symbolic links, so a link to a folder counts as a folder.
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The components of an absolute path with "." and ".." worked out; nothing for a relative path.
std::optional<std::vector<std::string>> normalizedComponents(std::string_view path)
{
    if (path.empty() || path.front() != '/') return std::nullopt;
    std::vector<std::string> parts;
    size_t start = 0;
    // The last component has no slash after it, so start is then set one past the size to end the
    // loop. For "/a/b" (size 4) the parts are "", "a" and "b", with start going 0, 1, 3, 5.
    while (start <= path.size()) {
        size_t slash = path.find('/', start);
        std::string_view part
            = path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        start = slash == std::string_view::npos ? path.size() + 1 : slash + 1;
        // Empty parts come from the leading slash, doubled slashes and a trailing slash; they name
        // nothing.
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            // A ".." at the root stays at the root. "/a/./b/../c" gives "a" and "c". Only the text
            // is worked on, so symbolic links are not resolved.
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        parts.emplace_back(part);
    }
    return parts;
}

std::string executableName()
{
    char buffer[4096];
    ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return {};
    // readlink does not end the text with a null character, so the length it returns must bound
    // the view.
    return plat::filepath::lastComponent(std::string_view(buffer, size_t(n)));
}

// The main bundle's resource "<name>.stack", kept in `found` once there is one.
Path mainStackResource(Path& found, const char* name)
{
    // Only a found path is kept; while the resource is missing, each call asks the bundle again.
    if (!found)
        if (plat::Bundle* bundle = plat::Bundle::mainBundle()) {
            std::string path = bundle->pathForResource(name, "stack");
            if (!path.empty()) found = path;
        }
    return found;
}

// A support name must be one plain folder name.
bool isPlainName(const std::string& name)
{
    // The name becomes one component below the maker's folder; a slash or ".." would lead to some
    // other place.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

} // namespace

KXPathsProvider* KXPathsProvider::sharedPathsProvider()
{
    static KXPathsProvider* shared = plat::make<KXPathsProvider>().leak();
    return shared;
}

std::string KXPathsProvider::userHomeFolder()
{
    // A relative HOME is ignored, because the paths built on this answer must not depend on the
    // current directory.
    if (const char* home = std::getenv("HOME"); home && home[0] == '/') return home;
    struct passwd entry;
    struct passwd* found = nullptr;
    char buffer[4096];
    if (::getpwuid_r(::getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_dir)
        return found->pw_dir;
    return "/";
}

Path KXPathsProvider::applicationSupportName()
{
    plat::Bundle* bundle = plat::Bundle::mainBundle();
    for (const char* key : { KXApplicationSupportNameKey, "CFBundleExecutable" }) {
        if (!bundle) break;
        plat::Value name = bundle->objectForInfoDictionaryKey(key);
        // The first non-empty string decides. If it is not a plain name the answer is nothing; the
        // later key and the executable's name are not tried.
        if (name.isString() && !name.asString().empty())
            return isPlainName(name.asString()) ? Path(name.asString()) : std::nullopt;
    }
    // Reached when neither key gives a non-empty string, or there is no main bundle. A failed read
    // of the executable's path gives an empty name, which isPlainName refuses.
    std::string name = executableName();
    return isPlainName(name) ? Path(name) : std::nullopt;
}

// MARK: Fixed folders

Path KXPathsProvider::applicationSupportFolder()
{
    if (!applicationSupportFolder_)
        applicationSupportFolder_ = xdgVariable("XDG_DATA_HOME").value_or(join(userHomeFolder(), ".local/share"));
    return applicationSupportFolder_;
}

Path KXPathsProvider::localApplicationSupportFolder()
{
    if (!localApplicationSupportFolder_) {
        std::string first;
        if (const char* dirs = std::getenv("XDG_DATA_DIRS")) {
            std::string list = dirs;
            size_t start = 0;
            // Stops at the first absolute entry. For "share::/opt/share:/usr/share" it passes over
            // the relative "share" and the empty entry, then takes "/opt/share".
            while (start <= list.size() && first.empty()) {
                size_t colon = list.find(':', start);
                std::string entry = list.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
                start = colon == std::string::npos ? list.size() + 1 : colon + 1;
                if (!entry.empty() && entry.front() == '/') first = entry;
            }
        }
        localApplicationSupportFolder_ = first.empty() ? "/usr/local/share" : first;
    }
    return localApplicationSupportFolder_;
}

Path KXPathsProvider::preferencesFolder()
{
    if (!preferencesFolder_) preferencesFolder_ = plat::UserDefaults::preferencesFolder();
    return preferencesFolder_;
}

// A null name stands for the application's folder itself, with nothing joined below it.
Path KXPathsProvider::quorvaneSupportFolder() { return inSupport(nullptr); }

Path KXPathsProvider::quorvaneLocalSupportFolder()
{
    // Only the part above the support name is cached; the name is asked for on each call. The
    // result does not go through madeFolder, so asking for this machine-wide folder never creates
    // it.
    if (!localVelmoraSupportFolder_) localVelmoraSupportFolder_ = join(localApplicationSupportFolder(), kMakerFolder);
    Path name = applicationSupportName();
    if (!name) return std::nullopt;
    return join(localVelmoraSupportFolder_, *name);
}

Path KXPathsProvider::inSupport(const char* name)
{
    if (!velmoraSupportFolder_) velmoraSupportFolder_ = join(applicationSupportFolder(), kMakerFolder);
    // Without a support name there is no answer and nothing is created, so the data never lands
    // directly in the maker's shared folder.
    Path support = applicationSupportName();
    if (!support) return std::nullopt;
    Path path = join(velmoraSupportFolder_, *support);
    if (name) path = join(path, name);
    return madeFolder(path);
}

Path KXPathsProvider::madeFolder(const Path& path)
{
    // The set holds the paths already handled by this provider, so later calls touch no disk. A
    // folder deleted while the program runs is therefore not made again.
    if (!path || madeFolders_.contains(*path)) return path;
    // Recorded before the attempt, so a failure is logged once and not tried again by this
    // provider. The path is answered even then, and callers must expect that opening files in it
    // can fail.
    madeFolders_.insert(*path);
    plat::Dictionary privateToTheUser { { "NSFilePosixPermissions", plat::Value(0700) } };
    plat::Error error;
    // A failed call is not an error if the folder is there anyway, so only a path that is still no
    // folder gets logged.
    if (!createDirectoryAtPathAttributesCreateIntermediate(*path, &privateToTheUser, true, &error) && !isFolder(*path))
        plat::log(plat::format("Cannot make the folder %@: %@", { *path, error.description() }));
    return path;
}

Path KXPathsProvider::userLibraryFolder() { return inSupport("User Libraries"); }
// Asking for this file's path makes the folder around it but not the file, which may not exist
// yet.
Path KXPathsProvider::userLibraryFilePath() { return join(userLibraryFolder(), "UserLibraries.plist"); }
// The inner call makes "User Libraries" first, then madeFolder makes "User Media" inside it; each
// is recorded as a path of its own.
Path KXPathsProvider::userMediaFolder() { return madeFolder(join(userLibraryFolder(), "User Media")); }
Path KXPathsProvider::libraryMediaAccessorFolder() { return inSupport("Media Accessor"); }
Path KXPathsProvider::thumbnailsFolder() { return inSupport("Thumbnails"); }
Path KXPathsProvider::thumbnailsFilePath() { return join(thumbnailsFolder(), "Thumbnails.plist"); }
Path KXPathsProvider::thumbnailsImagesFolder() { return madeFolder(join(thumbnailsFolder(), "Images")); }
Path KXPathsProvider::readyMadeCardsSupportFolder() { return inSupport("Ready Made Cards"); }
Path KXPathsProvider::readyMadeCardsLocalSupportFolder()
{
    // Built on the machine-wide folder, so unlike the user's folder of the same name it is only
    // named and never made.
    return join(quorvaneLocalSupportFolder(), "Ready Made Cards");
}

Path KXPathsProvider::mainResourcesFolder(std::string_view subfolder) const
{
    plat::Bundle* bundle = plat::Bundle::mainBundle();
    if (!bundle || bundle->resourcePath().empty()) return std::nullopt;
    // An empty subfolder asks for the resources folder itself. Whether a subfolder exists is not
    // checked here; callers that need to know use isFolder.
    return subfolder.empty() ? bundle->resourcePath() : join(bundle->resourcePath(), subfolder);
}

Path KXPathsProvider::readyMadeCardsFolder() { return mainResourcesFolder("Ready Made Cards"); }

Path KXPathsProvider::readyMadeLibraryFolder()
{
    Path inBundle = mainResourcesFolder("Media Library");
    // Checked on disk at each call, and the fallback is answered without such a check. The getters
    // for pictures, sounds, patterns and animations build on this choice, so they all follow it.
    if (inBundle && isFolder(*inBundle)) return inBundle;
    return join(quorvaneLocalSupportFolder(), "Media Library");
}

Path KXPathsProvider::readyMadePicturesFolder() { return join(readyMadeLibraryFolder(), "Photos"); }
Path KXPathsProvider::readyMadeSoundsFolder() { return join(readyMadeLibraryFolder(), "Sounds"); }
Path KXPathsProvider::readyMadePatternsFolder() { return join(readyMadeLibraryFolder(), "Patterns"); }
Path KXPathsProvider::readyMadeAnimationsFolder() { return join(readyMadeLibraryFolder(), "Animation"); }

Path KXPathsProvider::mediaSoundFolder()
{
    Path inBundle = mainResourcesFolder("Media Library/Sounds");
    if (inBundle && isFolder(*inBundle)) return inBundle;
    return join(quorvaneLocalSupportFolder(), "Sounds");
}

Path KXPathsProvider::defaultHomeStackPath() { return mainStackResource(defaultHomeStackPath_, "Home Stack"); }

Path KXPathsProvider::defaultTutorialStackName() { return mainStackResource(defaultTutorialStackPath_, "Sailing"); }

Path KXPathsProvider::sampleProjectsFolder()
{
    // Depends on the tutorial stack being found: without it there is no sample folder either, even
    // if one exists on disk.
    Path tutorial = defaultTutorialStackName();
    if (!tutorial) return std::nullopt;
    return join(plat::filepath::parentOrCurrent(*tutorial), "Sample Projects");
}

Path KXPathsProvider::libraryMoviesFolder()
{
    if (!libraryMoviesFolder_) libraryMoviesFolder_ = userDirectory("XDG_VIDEOS_DIR", "Videos");
    return libraryMoviesFolder_;
}

Path KXPathsProvider::documentsFolder()
{
    if (!documentsFolder_) documentsFolder_ = documentsDirectory();
    return documentsFolder_;
}

std::string KXPathsProvider::temporaryFolder() const { return quorSystemTemporaryFolder(); }

// MARK: User-chosen folders

Path KXPathsProvider::pathForKey(const char* key, const std::function<Path()>& makeDefault)
{
    plat::UserDefaults* defaults = plat::UserDefaults::standardUserDefaults();
    plat::Value stored = defaults->objectForKey(key);
    // Any stored string is answered as it stands, without checking that the folder still exists. A
    // stored value of another type counts as none and is replaced by the default.
    if (stored.isString()) return stored.asString();
    Path path = makeDefault ? makeDefault() : std::nullopt;
    // Storing the default means later changes to user-dirs.dirs no longer affect this key. When
    // there is no default nothing is stored, so the next call asks again.
    if (path) defaults->setStringForKey(*path, key);
    return path;
}

void KXPathsProvider::setPathForKey(const Path& path, const char* key)
{
    plat::UserDefaults* defaults = plat::UserDefaults::standardUserDefaults();
    // An absent path removes the stored choice, so the next getter call computes and stores the
    // default anew.
    if (path)
        defaults->setStringForKey(*path, key);
    else
        defaults->removeObjectForKey(key);
}

// Defines a getter and its setter on the same key. The default is the variadic last argument, so
// commas in it survive the preprocessor. Passing {} makes an empty function, which pathForKey
// takes as having no default.
#define QUOR_USER_FOLDER(getter, setter, key, ...)                                                                     \
    Path KXPathsProvider::getter() { return pathForKey(key, __VA_ARGS__); }                                            \
    void KXPathsProvider::setter(const Path& path) { setPathForKey(path, key); }

// Defaults written with [this] use the documents folder the provider has cached; the ones that
// call userDirectory read user-dirs.dirs afresh, but only while their key has no stored string.
QUOR_USER_FOLDER(textDocumentsFolder, setTextDocumentsFolder, KXPathsProviderTextDocumentsFolderKey,
    [this] { return documentsFolder(); })
QUOR_USER_FOLDER(moviesFolder, setMoviesFolder, KXPathsProviderMoviesFolderKey,
    [] { return Path(userDirectory("XDG_VIDEOS_DIR", "Videos")); })
QUOR_USER_FOLDER(musicFolder, setMusicFolder, KXPathsProviderMusicFolderKey,
    [] { return Path(userDirectory("XDG_MUSIC_DIR", "Music")); })
QUOR_USER_FOLDER(picturesFolder, setPicturesFolder, KXPathsProviderPicturesFolderKey,
    [] { return Path(userDirectory("XDG_PICTURES_DIR", "Pictures")); })
QUOR_USER_FOLDER(
    generalTypeFolder, setGeneralTypeFolder, KXPathsProviderGeneralTypeFolderKey, [] { return Path(userHomeFolder()); })
QUOR_USER_FOLDER(
    easyLinkFolder, setEasyLinkFolder, KXPathsProviderEasyLinkFolderKey, [] { return Path(userHomeFolder()); })
QUOR_USER_FOLDER(mediaObjectsFolder, setMediaObjectsFolder, KXPathsProviderMediaObjectsFolderKey,
    [] { return Path(userDirectory("XDG_VIDEOS_DIR", "Videos")); })
QUOR_USER_FOLDER(quorvaneDocumentsFolder, setQuorvaneDocumentsFolder, KXPathsProviderQuorvaneDocumentsFolderKey,
    [this] { return documentsFolder(); })
QUOR_USER_FOLDER(keynoteDocumentsImportFolder, setKeynoteDocumentsImportFolder, KXKeynoteDocumentsImportFolderKey,
    [this] { return documentsFolder(); })
QUOR_USER_FOLDER(quorvaneDocumentsExportFolder, setQuorvaneDocumentsExportFolder,
    KXPathsProviderQuorvaneDocumentsExportFolderKey, [this] { return documentsFolder(); })
QUOR_USER_FOLDER(openLocationFolder, setOpenLocationFolder, KXPathsProviderOpenLocationFolderKey,
    [] { return Path(userHomeFolder()); })
QUOR_USER_FOLDER(cursorLocationFolder, setCursorLocationFolder, KXPathsProviderCursorLocationFolderKey,
    [] { return Path(userHomeFolder()); })
QUOR_USER_FOLDER(iconLocationFolder, setIconLocationFolder, KXPathsProviderIconLocationFolderKey,
    [] { return Path(userHomeFolder()); })
QUOR_USER_FOLDER(applicationsFolder, setApplicationsFolder, KXPathsProviderApplicationsFolderKey,
    [] { return Path("/usr/share/applications"); })
QUOR_USER_FOLDER(usersDocumentsFolder, setUsersDocumentsFolder, KXPathsProviderUsersDocumentsFolderKey,
    [] { return Path(documentsDirectory()); })
QUOR_USER_FOLDER(appleScriptsFolder, setAppleScriptsFolder, KXPathsProviderAppleScriptsFolderKey,
    [this] { return documentsFolder(); })
QUOR_USER_FOLDER(googleEarthDocumentsFolder, setGoogleEarthDocumentsFolder, KXGoogleEarthDocumentsFolderKey, {})
QUOR_USER_FOLDER(imageSequencesFolder, setImageSequencesFolder, KXImageSequencesFolderKey,
    [] { return Path(userDirectory("XDG_PICTURES_DIR", "Pictures")); })
#undef QUOR_USER_FOLDER

// MARK: Helpers

bool KXPathsProvider::isBundleResourceURL(std::string_view url)
{
    plat::Bundle* bundle = plat::Bundle::mainBundle();
    if (!bundle || bundle->resourcePath().empty()) return false;
    std::string path = url.starts_with("file:") ? KXPathOfFileURL(std::string(url)) : std::string(url);
    auto item = normalizedComponents(path);
    auto resources = normalizedComponents(bundle->resourcePath());
    // An item needs more components than the resources folder, so the folder itself does not
    // count. With resources in /opt/App/Resources (three components), /opt/App/Resources/../x
    // shrinks to "opt", "App", "x" and is refused here.
    if (!item || !resources || item->size() <= resources->size()) return false;
    // Comparing whole components keeps a sibling such as /opt/App/Resources2/a.png from matching,
    // which a plain text prefix would let through.
    for (size_t i = 0; i < resources->size(); ++i)
        if (KXFoldedString((*item)[i]) != KXFoldedString((*resources)[i])) return false;
    return true;
}
