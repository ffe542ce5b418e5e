// Loading a bundle's code. Whatever a bundle names as its code runs inside the program, so a
// file is loaded only when nobody but its owner (the user or root) could have put it there, and
// only through the descriptor it was checked on: no other file can take its place between the
// checks and the load.
#include "platform/foundation/Bundle.h"
#include "platform/foundation/BundleInternal.h"
#include "platform/foundation/FilePath.h"
#include "platform/foundation/LoadableHeader.h"
#include "platform/runtime/ClassRegistrations.h"
#include "platform/runtime/Format.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace plat {

namespace {

std::string realPathOf(const std::string& path)
{
    char buf[PATH_MAX];
    if (!::realpath(path.c_str(), buf)) return {};
    return buf;
}

bool isPresent(const std::string& path)
{
    struct stat st { };
    return ::lstat(path.c_str(), &st) == 0;
}

bool liesInside(const std::string& path, const std::string& folder)
{
    std::string prefix = folder.ends_with('/') ? folder : folder + "/";
    return path.size() > prefix.size() && path.starts_with(prefix);
}

struct Descriptor {
    int fd = -1;
    ~Descriptor()
    {
        if (fd >= 0) ::close(fd);
    }
};

// Reads up to `size` bytes from the start of the file.
size_t readHead(int fd, uint8_t* buffer, size_t size)
{
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::pread(fd, buffer + done, size - done, off_t(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += size_t(n);
    }
    return done;
}

// The names code was loaded under, for the whole process (under `loadMutex`).
std::set<std::string>& usedNames()
{
    static auto* names = new std::set<std::string>();
    return *names;
}

std::mutex& loadMutex()
{
    static std::mutex m;
    return m;
}

} // namespace

bool Bundle::isLoaded() const { return codeHandle_.load(std::memory_order_acquire) != nullptr; }

void* Bundle::symbolNamed(const std::string& name) const
{
    void* handle = codeHandle_.load(std::memory_order_acquire);
    return handle ? ::dlsym(handle, name.c_str()) : nullptr;
}

bool Bundle::loadExecutable(Error* error)
{
    if (isLoaded()) return true;
    std::lock_guard lock(loadMutex());
    if (isLoaded()) return true;

    std::string file;
    if (applicationLayout_) {
        file = executablePath();
    } else {
        std::string name = filepath::deletingExtension(filepath::lastComponent(path_));
        std::vector<std::string> candidates;
        std::string declared = infoDictionary()["CFBundleExecutable"].asString();
        if (!declared.empty()) candidates.push_back(declared);
        candidates.push_back("lib" + name + ".so");
        candidates.push_back(name);
        for (const std::string& candidate : candidates) {
            std::string path = filepath::appending(path_, candidate);
            if (isPresent(path)) {
                file = path;
                break;
            }
        }
    }

    auto refuse = [&](const std::string& reason, int64_t code) {
        log("Bundle " + path_ + ": the code " + (file.empty() ? "" : file + " ") + "is not loaded: " + reason);
        Error e(CocoaErrorDomain, code, "The bundle's code cannot be loaded: " + reason + ".");
        if (!file.empty()) e.userInfo.set(FilePathErrorKey, Value(file));
        setError(error, std::move(e));
        return false;
    };

    if (file.empty()) return refuse("the bundle has no code file", FileNoSuchFileError);
    std::string real = realPathOf(file);
    if (real.empty())
        return refuse(std::string("its path cannot be resolved (") + std::strerror(errno) + ")", FileNoSuchFileError);
    std::string folder = realPathOf(path_);
    if (folder.empty() || !liesInside(real, folder))
        return refuse("it lies outside the bundle, at " + real, ExecutableNotLoadableError);
    // Whoever may write a folder on the way may rename another file into the code's place.
    for (std::string dir = filepath::parent(real);; dir = filepath::parent(dir)) {
        struct stat st { };
        if (::stat(dir.c_str(), &st) != 0)
            return refuse("its folder " + dir + " cannot be read", ExecutableNotLoadableError);
        if ((st.st_mode & S_IWOTH) && !(st.st_mode & S_ISVTX))
            return refuse("its folder " + dir + " is writable by others", ExecutableNotLoadableError);
        if (dir.size() <= folder.size()) break;
    }

    // Non-blocking, so that a pipe put in the code's place cannot hold the open up.
    Descriptor code;
    code.fd = ::open(real.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (code.fd < 0)
        return refuse(std::string("it cannot be opened (") + std::strerror(errno) + ")", ExecutableNotLoadableError);
    struct stat st { };
    if (::fstat(code.fd, &st) != 0 || !S_ISREG(st.st_mode))
        return refuse("it is not a regular file", ExecutableNotLoadableError);
    if (st.st_uid != ::geteuid() && st.st_uid != 0)
        return refuse("it belongs to another user", ExecutableNotLoadableError);
    if (st.st_mode & (S_IWGRP | S_IWOTH)) return refuse("it is writable by others", ExecutableNotLoadableError);

    uint8_t head[LoadableHeaderSize];
    size_t length = readHead(code.fd, head, sizeof head);
    if (const char* problem = loadableHeaderProblem(head, length))
        return refuse(problem, ExecutableArchitectureMismatchError);

    // The loader takes a name it has loaded before for the same object, without opening it, and
    // descriptor numbers come back: each load gets a name of its own ("/proc/self/fd/./7").
    std::string descriptorPath = "/proc/self/fd/" + std::to_string(code.fd);
    while (usedNames().contains(descriptorPath)) descriptorPath.insert(sizeof "/proc/self/fd/" - 1, "./");
    const size_t registrationsBefore = classRegistrationsOnThisThread();
    void* handle = ::dlopen(descriptorPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    classesRegisteredByLoad_ = classRegistrationsOnThisThread() - registrationsBefore;
    if (!handle) {
        const char* why = ::dlerror();
        return refuse(
            std::string("the loader refused it (") + (why ? why : "no reason given") + ")", ExecutableLoadError);
    }
    usedNames().insert(descriptorPath);
    codeHandle_.store(handle, std::memory_order_release);
    return true;
}

const Class* Bundle::principalClass() const
{
    if (!isLoaded()) return nullptr;
    Value name = infoDictionary()["NSPrincipalClass"];
    if (!name.isString() || name.asString().empty()) return nullptr;
    return Class::named(name.asString());
}

bool Bundle::unload()
{
    std::lock_guard lock(loadMutex());
    void* handle = codeHandle_.load(std::memory_order_acquire);
    if (!handle) return true;
    // A registered class keeps pointers to the code's factories and methods for the process.
    if (classesRegisteredByLoad_ > 0) return false;
    if (::dlclose(handle) != 0) {
        const char* why = ::dlerror();
        log("Bundle " + path_ + ": the code cannot be closed (" + (why ? why : "no reason given") + ")");
        return false;
    }
    codeHandle_.store(nullptr, std::memory_order_release);
    // Another library may now be loaded at the closed one's addresses.
    forgetBundlesContainingAddresses();
    return true;
}

} // namespace plat
