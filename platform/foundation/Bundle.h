// Bundles: folders that hold a program's or a library's Info.plist, resources and localized
// texts, in the layouts the system's stored programs use:
//
//   X.app/Contents/{Info.plist, MacOS/, Resources/, Frameworks/}
//   X.framework/Resources/                        (Info.plist inside Resources)
//   X.framework/Versions/<v>/Resources/
//   any other folder: "Resources" (or "resources") inside it, else the folder itself
//
// Resources are found localized first: "Resources/<lang>.lproj" for each preferred language
// the bundle has, then "Resources/Base.lproj", then "Resources" itself. Texts come from
// ".strings" tables read through PropertyList::readStringsTable and cached per table.
//
// Bundles are made once per folder and live for the whole process, so a Bundle* handed out
// stays valid. Every operation is safe from any thread.
#pragma once

#include "platform/foundation/Error.h"
#include "platform/runtime/Class.h"
#include "platform/runtime/Value.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace plat {

// Codes of the Cocoa domain for code that cannot be loaded.
enum : int64_t {
    ExecutableNotLoadableError = 3584,
    ExecutableArchitectureMismatchError = 3585,
    ExecutableLoadError = 3587,
};

class Bundle : public Object {
    QUOR_OBJECT(Bundle, Object)
public:
    // The bundle of a folder (the same object for the same folder), or null when the path is
    // not a folder.
    static Bundle* bundleWithPath(const std::string& path);

    // The running program's bundle. Found from the executable: when it sits in
    // ".../Contents/MacOS/", the bundle is the folder above "Contents"; otherwise the folder that
    // holds the executable. $QUOR_MAIN_BUNDLE (a folder) or `setMainBundle` replace it.
    static Bundle* mainBundle();
    // Replaces the main bundle (null goes back to the one found from the executable).
    static void setMainBundle(Bundle* bundle);
    // The folder of the bundle an executable at `path` belongs to, by the rule above.
    static std::string bundlePathForExecutable(const std::string& path);

    // The bundle that holds the code or data at `address`: a framework folder that contains
    // the library, else an "<Name>.framework" beside "lib<Name>.so", else the main bundle.
    static Bundle* bundleContainingAddress(const void* address);

    // The user's preferred languages, most wanted first, from $LANGUAGE, $LC_ALL, $LC_MESSAGES
    // and $LANG ("fr_CA.UTF-8" gives "fr_CA" and "fr"), always ending with "en".
    static std::vector<std::string> preferredLanguages();

    const std::string& bundlePath() const { return path_; }
    // Where resources live ("Contents/Resources" and so on, see above).
    const std::string& resourcePath() const { return resourcePath_; }
    // Where Info.plist is read from (the file need not exist).
    const std::string& infoPlistPath() const { return infoPlistPath_; }
    // "Contents/MacOS/<CFBundleExecutable>" of an application bundle, else empty.
    std::string executablePath() const;
    // "Contents/Frameworks" of an application bundle, else "Frameworks" inside the bundle.
    std::string privateFrameworksPath() const;

    // Info.plist, read once. A missing file gives an empty dictionary; a malformed one is
    // logged and also gives an empty dictionary.
    const Dictionary& infoDictionary() const;
    // The Info.plist value, localized through the "InfoPlist" table for strings; null when absent.
    Value objectForInfoDictionaryKey(const std::string& key) const;
    // "CFBundleIdentifier", or empty.
    std::string bundleIdentifier() const;
    // "CFBundleDevelopmentRegion", or "en".
    std::string developmentLocalization() const;

    // Localization names the bundle has (its ".lproj" folders, without the extension).
    std::vector<std::string> localizations() const;
    // The bundle's localizations in the order the user prefers them, then the development
    // localization; never includes "Base".
    std::vector<std::string> preferredLocalizations() const;

    // The path of resource `name` of `type` ("png", ".png" or empty when the name carries its
    // extension) in `subfolder` of the resources, localized first; empty when there is none.
    std::string pathForResource(
        const std::string& name, const std::string& type, const std::string& subfolder = {}) const;
    // Every resource of `type` in `subfolder` (localized ones first, one per file name).
    std::vector<std::string> pathsForResourcesOfType(const std::string& type, const std::string& subfolder = {}) const;

    // The text of `key` in table `table` ("Localizable" when empty). Tables are read from the
    // preferred localizations, then "Base.lproj", then the unlocalized resources; a key takes
    // the text of the first table that has it. A missing key gives `value` when it is not
    // empty, else the key itself. An unreadable table is logged once and counts as empty.
    std::string localizedStringForKey(
        const std::string& key, const std::string& value = {}, const std::string& table = {}) const;

    // Code. The bundle's code file is, for an application bundle, its executable; otherwise
    // Info.plist's "CFBundleExecutable", else "lib<Name>.so", else "<Name>" in the bundle folder
    // (the first that exists). It is loaded only when all of these hold, else refused with one
    // log line naming the file and the reason:
    //   - its real path lies inside the bundle folder's real path, and no folder from the bundle
    //     down to it is writable by others without the sticky bit;
    //   - it is a regular file owned by the effective user or root, writable by nobody else;
    //   - it starts with an ELF shared-object header for this machine (LoadableHeader.h).
    // The checks and the load use one descriptor, so the file checked is the file loaded. Loaded
    // code stays for the process (RTLD_NOW | RTLD_LOCAL). True when the code is loaded.
    bool loadExecutable(Error* error = nullptr);
    bool isLoaded() const;
    // The address of `name` in the loaded code; null when not loaded or absent.
    void* symbolNamed(const std::string& name) const;
    // The class Info.plist names as "NSPrincipalClass", looked up among the registered classes
    // once the code is loaded; null when the code is not loaded, the key is absent or no class of
    // that name is registered.
    const Class* principalClass() const;
    // Closes the loaded code again. Code whose load registered a class stays (the class records
    // point into it): the answer is then false. True when the code is closed or was not loaded.
    bool unload();

    std::string description() const override;

    // Forgets the cached tables and Info.plist (after the files changed). Not while another
    // thread holds the answer of `infoDictionary`.
    void flushCaches();

protected:
    ~Bundle() override;

private:
    // Bundles are made only by `bundleWithPath`, one per folder.
    Bundle();
    explicit Bundle(std::string path);

    struct Caches;
    std::string path_;
    std::string resourcePath_;
    std::string infoPlistPath_;
    bool applicationLayout_ = false;
    std::unique_ptr<Caches> caches_;
    // The dlopen handle of the loaded code; closed only by `unload`.
    std::atomic<void*> codeHandle_ { nullptr };
    // Classes registered while the code was loading (under the load lock).
    size_t classesRegisteredByLoad_ = 0;
};

} // namespace plat
