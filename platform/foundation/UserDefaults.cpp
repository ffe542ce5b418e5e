/*
 * Keeps preference values in two in-memory layers, the application's own settings over registered
 * defaults, and stores the first layer as an XML property list named after a domain in the
 * preferences folder. Construction settles the domain and folder and loads the file; the typed
 * getters all read through objectForKey, and setters change memory and mark it dirty. Nothing set
 * for the object's own domain reaches the disk until synchronize runs. Each object's mutex_ guards
 * its layers, while one shared mutex guards the standard object and the folder override.
 */
#include "platform/foundation/UserDefaults.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/FilePath.h"
#include "platform/foundation/PropertyList.h"
#include "platform/runtime/Format.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace plat {

QUOR_DEFINE_CLASS(UserDefaults, "NSUserDefaults")

namespace {

// Guards the folder override, the current standard object and the retired list. Being a function
// static, it exists before its first use, even during static initialization elsewhere.
std::mutex& sharedMutex()
{
    static std::mutex m;
    return m;
}

std::string& folderOverride()
{
    static std::string folder;
    return folder;
}

// Not an owning pointer: the reference that keeps the object alive is in retiredInstances, which
// holds the current object as well as earlier ones.
UserDefaults*& standardInstance()
{
    static UserDefaults* instance = nullptr;
    return instance;
}

// Earlier standard objects, kept so that pointers handed out stay valid.
std::vector<Ref<UserDefaults>>& retiredInstances()
{
    // Allocated and never deleted, so no destructor releases these objects at exit while other
    // static destructors may still use them.
    static auto* retired = new std::vector<Ref<UserDefaults>>();
    return *retired;
}

std::string homeFolder()
{
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    struct passwd pw { };
    struct passwd* result = nullptr;
    char buffer[4096];
    // pw_dir points into the local buffer, so it has to be copied into the returned string before
    // the function ends. A user without an entry leaves result null and falls through to /tmp.
    if (::getpwuid_r(::getuid(), &pw, buffer, sizeof buffer, &result) == 0 && result && result->pw_dir)
        return result->pw_dir;
    return "/tmp";
}

// A domain name is one file name: no folders, nothing hidden, nothing empty.
bool isValidDomainName(const std::string& name)
{
    // The leading dot test also refuses "." and "..". An embedded NUL would cut the path short
    // where c_str() hands it to a system call.
    return !name.empty() && name.front() != '.' && name.find('/') == std::string::npos
        && name.find('\0') == std::string::npos;
}

// Makes each missing folder from the top down, readable by the owner alone. For "/a/b" the search
// starts after the leading slash, so the passes make "/a" and then "/a/b".
bool makeFolders(const std::string& path)
{
    if (path.empty()) return false;
    std::string partial;
    size_t start = 0;
    while (start < path.size()) {
        size_t end = path.find('/', start + 1);
        if (end == std::string::npos) end = path.size();
        partial = path.substr(0, end);
        // EEXIST is accepted for a plain file too, which is why the stat at the end checks that
        // the whole path is a folder.
        if (!partial.empty() && ::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return false;
        start = end;
    }
    struct stat st { };
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Checks against XML because that is the format synchronize and setPersistentDomainForName write.
bool isPropertyListValue(const Value& value) { return PropertyList::isValid(value, PropertyListFormat::XML); }

// The dictionary stored at `path`: null when there is no file; null with `why` filled when the
// file cannot be read or holds something else.
Value readDomainFile(const std::string& path, std::string& why)
{
    struct stat st { };
    if (::stat(path.c_str(), &st) != 0) return Value();
    Error error;
    Value stored = PropertyList::readFile(path, nullptr, &error);
    if (stored.isDictionary()) return stored;
    why = stored.isNull() ? error.description() : std::string("not a dictionary");
    return Value();
}

// The preferences folder; the caller holds the shared mutex.
std::string preferencesFolderLocked()
{
    // The order is this variable, then the folder set in code, then an absolute XDG folder, then
    // .config in the home folder. Every branch gives a non-empty path.
    if (const char* forced = std::getenv("QUOR_PREFERENCES_FOLDER"); forced && *forced) return forced;
    if (!folderOverride().empty()) return folderOverride();
    // The XDG rules ignore a relative $XDG_CONFIG_HOME.
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && config[0] == '/') return config;
    return homeFolder() + "/.config";
}

} // namespace

std::string UserDefaults::preferencesFolder()
{
    std::lock_guard lock(sharedMutex());
    return preferencesFolderLocked();
}

// Affects only objects built afterwards, since each copies its folder when constructed. An empty
// string drops the override.
void UserDefaults::setPreferencesFolder(std::string folder)
{
    std::lock_guard lock(sharedMutex());
    folderOverride() = std::move(folder);
}

UserDefaults* UserDefaults::standardUserDefaults()
{
    std::lock_guard lock(sharedMutex());
    if (!standardInstance()) {
        // The folder is passed in because the constructor would otherwise call preferencesFolder,
        // which locks the shared mutex already held here.
        auto defaults = make<UserDefaults>(std::string(), preferencesFolderLocked());
        standardInstance() = defaults.get();
        retiredInstances().push_back(std::move(defaults));
    }
    return standardInstance();
}

void UserDefaults::resetStandardUserDefaults()
{
    UserDefaults* old;
    {
        // The lock covers only the swap, so synchronize does its file work without blocking other
        // users of the shared mutex. The old object stays alive through retiredInstances, and the
        // next standardUserDefaults call builds a new one that reads the folder and file afresh.
        std::lock_guard lock(sharedMutex());
        old = standardInstance();
        standardInstance() = nullptr;
    }
    // A failure is logged by synchronize itself; the old defaults are given up either way.
    if (old) (void)old->synchronize();
}

UserDefaults::UserDefaults(std::string domain, std::string folder)
    : domain_(std::move(domain))
    , folder_(std::move(folder))
{
    // An empty domain means the main bundle's identifier or, without one, the executable's file
    // name: "/usr/bin/demo" gives "demo".
    if (domain_.empty()) {
        Bundle* main = Bundle::mainBundle();
        domain_ = main ? main->bundleIdentifier() : std::string();
        if (domain_.empty()) {
            char exe[4096];
            // readlink does not add a terminating NUL, so the string is built from the returned
            // length.
            ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
            domain_ = filepath::lastComponent(n > 0 ? std::string(exe, size_t(n)) : std::string("quorvane"));
        }
    }
    if (!isValidDomainName(domain_)) {
        log("UserDefaults: \"" + domain_ + "\" cannot name a preferences file; using \"quorvane\"");
        domain_ = "quorvane";
    }
    if (folder_.empty()) folder_ = preferencesFolder();
    load();
}

// Does not write: changes made since the last successful synchronize go with the object.
UserDefaults::~UserDefaults() = default;

// With folder "/home/u/.config", the name "demo" gives "/home/u/.config/demo.plist". The name is
// not checked here, so callers must validate it first.
std::string UserDefaults::pathForDomain(const std::string& name) const { return folder_ + "/" + name + ".plist"; }

std::string UserDefaults::persistentDomainPath() const { return pathForDomain(domain_); }

void UserDefaults::load()
{
    std::string path = persistentDomainPath();
    std::string why;
    Value stored = readDomainFile(path, why);
    if (stored.isDictionary()) {
        application_ = stored.asDictionary();
        return;
    }
    if (why.empty()) return; // no file yet
    // Only a mark: the file stays where it is until a synchronize with changes to write moves it.
    unreadableFile_ = true;
    log("UserDefaults: " + path + " cannot be read (" + why
        + "); starting from no settings, the file is kept aside as \"" + domain_ + ".plist.unreadable\"");
}

// Merges into earlier registrations, a later value replacing an earlier one for the same key. This
// layer is not marked dirty and synchronize does not write it.
void UserDefaults::registerDefaults(const Dictionary& defaults)
{
    std::lock_guard lock(mutex_);
    for (const auto& [key, value] : defaults) registration_.set(key, value);
}

Dictionary UserDefaults::registeredDefaults() const
{
    std::lock_guard lock(mutex_);
    return registration_;
}

Value UserDefaults::objectForKey(const std::string& key) const
{
    std::lock_guard lock(mutex_);
    // The found pointer refers into the dictionary, so the value is copied out while the lock is
    // still held.
    if (const Value* v = application_.find(key)) return *v;
    if (const Value* v = registration_.find(key)) return *v;
    return Value();
}

std::string UserDefaults::stringForKey(const std::string& key) const
{
    Value v = objectForKey(key);
    if (v.isString()) return v.asString();
    if (v.isNumber()) return v.description();
    return {};
}

// A number is true when it is not zero. A string is true for "yes" or "true" in any letter case,
// or when it starts with a nonzero number: "1" and "0.5" are true, "0", "no" and "" are false.
bool UserDefaults::boolForKey(const std::string& key) const
{
    Value v = objectForKey(key);
    if (v.isNumber()) return v.asDouble() != 0;
    if (v.isString()) {
        const std::string& s = v.asString();
        if (::strcasecmp(s.c_str(), "yes") == 0 || ::strcasecmp(s.c_str(), "true") == 0) return true;
        return std::strtod(s.c_str(), nullptr) != 0;
    }
    return false;
}

int64_t UserDefaults::integerForKey(const std::string& key) const
{
    Value v = objectForKey(key);
    return v.isNumber() || v.isString() ? v.asInt() : 0;
}

double UserDefaults::doubleForKey(const std::string& key) const
{
    Value v = objectForKey(key);
    return v.isNumber() || v.isString() ? v.asDouble() : 0.0;
}

Array UserDefaults::arrayForKey(const std::string& key) const
{
    Value v = objectForKey(key);
    return v.isArray() ? v.asArray() : Array();
}

Dictionary UserDefaults::dictionaryForKey(const std::string& key) const
{
    Value v = objectForKey(key);
    return v.isDictionary() ? v.asDictionary() : Dictionary();
}

Data UserDefaults::dataForKey(const std::string& key) const
{
    Value v = objectForKey(key);
    return v.isData() ? v.asData() : Data();
}

std::vector<std::string> UserDefaults::stringArrayForKey(const std::string& key) const
{
    std::vector<std::string> out;
    for (const Value& item : arrayForKey(key)) {
        // One item that is not a string makes the whole result empty, rather than a list with
        // gaps.
        if (!item.isString()) return {};
        out.push_back(item.asString());
    }
    return out;
}

Dictionary UserDefaults::dictionaryRepresentation() const
{
    std::lock_guard lock(mutex_);
    Dictionary merged = registration_;
    // Application values go in last so that they win: registered a=1, b=2 with application b=3
    // gives a=1, b=3.
    for (const auto& [key, value] : application_) merged.set(key, value);
    return merged;
}

bool UserDefaults::setObjectForKey(const Value& value, const std::string& key)
{
    if (value.isNull()) {
        // removeObjectForKey takes mutex_ itself, so this runs before the lock below. A registered
        // default for the key shows through again afterwards.
        removeObjectForKey(key);
        return true;
    }
    if (!isPropertyListValue(value)) {
        log("UserDefaults: the value for \"" + key + "\" (a " + value.kindName()
            + ") cannot be stored in a property list; not set");
        return false;
    }
    std::lock_guard lock(mutex_);
    const Value* old = application_.find(key);
    // An unchanged value leaves the object clean and saves a file write. The kind is compared as
    // well, so an equal value of another kind is still stored. Only the application layer is
    // consulted: setting a value equal to its registered default does store it.
    if (old && *old == value && old->kind() == value.kind()) return true;
    application_.set(key, value);
    dirty_ = true;
    return true;
}

void UserDefaults::removeObjectForKey(const std::string& key)
{
    std::lock_guard lock(mutex_);
    if (application_.remove(key)) dirty_ = true;
}

// Holds mutex_ during the file work, so the dictionary cannot change while it is written; readers
// wait meanwhile.
bool UserDefaults::synchronize(Error* error)
{
    std::lock_guard lock(mutex_);
    if (!dirty_) return true;
    if (!makeFolders(folder_)) {
        // Saved at once, because building the message may itself change errno.
        int err = errno;
        Error e(POSIXErrorDomain, err, "The preferences folder " + folder_ + " cannot be made: " + std::strerror(err));
        log("UserDefaults: " + e.description());
        setError(error, std::move(e));
        return false;
    }
    std::string path = persistentDomainPath();
    // Must come before the write, which goes to the same path and would replace the unreadable
    // contents.
    if (unreadableFile_) {
        std::string aside = path + ".unreadable";
        if (::rename(path.c_str(), aside.c_str()) != 0 && errno != ENOENT)
            log("UserDefaults: " + path + " cannot be kept aside: " + std::strerror(errno));
        unreadableFile_ = false;
    }
    Error e;
    if (!PropertyList::writeFile(Value(application_), path, PropertyListFormat::XML, &e)) {
        log("UserDefaults: " + path + " cannot be written: " + e.description());
        setError(error, std::move(e));
        return false;
    }
    // Cleared only after a successful write, so a failed synchronize is tried again by the next
    // call.
    dirty_ = false;
    return true;
}

Value UserDefaults::persistentDomainForName(const std::string& name) const
{
    // The object's own domain is answered from memory, including changes not yet synchronized, and
    // is a dictionary even when empty. Other domains are read from disk on each call and give null
    // when missing, unreadable or badly named.
    if (name == domain_) {
        std::lock_guard lock(mutex_);
        return Value(application_);
    }
    if (!isValidDomainName(name)) return Value();
    std::string path = pathForDomain(name);
    std::string why;
    Value stored = readDomainFile(path, why);
    if (!why.empty()) log("UserDefaults: the domain " + name + " (" + path + ") cannot be read: " + why);
    return stored;
}

// The own domain changes in memory and waits for synchronize; another domain is written or removed
// on disk at once. Null clears the own domain to an empty dictionary but deletes another domain's
// file.
bool UserDefaults::setPersistentDomainForName(const Value& domain, const std::string& name, Error* error)
{
    if (!domain.isNull() && (!domain.isDictionary() || !isPropertyListValue(domain))) {
        setError(error,
            Error(CocoaErrorDomain, PropertyListWriteInvalidError,
                "The domain " + name + " must be a property-list dictionary"));
        return false;
    }
    if (name == domain_) {
        std::lock_guard lock(mutex_);
        application_ = domain.isNull() ? Dictionary() : domain.asDictionary();
        dirty_ = true;
        return true;
    }
    if (!isValidDomainName(name)) {
        setError(error, Error(CocoaErrorDomain, FileWriteUnknownError, "\"" + name + "\" cannot name a domain"));
        return false;
    }
    std::string path = pathForDomain(name);
    if (domain.isNull()) {
        // A file that is already absent counts as removed.
        if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
            setError(error, Error(POSIXErrorDomain, errno, path + " cannot be removed"));
            return false;
        }
        return true;
    }
    if (!makeFolders(folder_)) {
        setError(error, Error(POSIXErrorDomain, errno, "The preferences folder " + folder_ + " cannot be made"));
        return false;
    }
    return PropertyList::writeFile(domain, path, PropertyListFormat::XML, error);
}

} // namespace plat
