/*
 * Creates uniquely named files for showing an object, writes bytes into them and passes finished
 * files to a viewer. Callers create, write and then open: creation closes its descriptor and
 * answers only the path, so writing opens the file again and checks what it got. Opening goes to a
 * replaceable handler if one is set, otherwise to a spawned desktop command. That handler is the
 * shared state here, and a mutex guards it.
 */
#include "basekit/graphics/CFETemporaryFileURL.h"

#include "platform/foundation/FilePath.h"
#include "platform/foundation/FileSystem.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

extern char** environ;

namespace {

struct TypeExtension {
    const char* type;
    const char* extension;
};

constexpr TypeExtension kExtensions[] = {
    { CFETypeIdentifier::PDF, "pdf" },
    { CFETypeIdentifier::PNG, "png" },
    { CFETypeIdentifier::JPEG, "jpeg" },
    { CFETypeIdentifier::TIFF, "tiff" },
    { CFETypeIdentifier::PlainText, "txt" },
};

std::string temporaryFolder()
{
    const char* dir = getenv("TMPDIR");
    // Only an absolute folder: the path is later handed to a child process as an argument.
    return plat::filepath::trimmingTrailingSlashes(dir && dir[0] == '/' ? dir : "/tmp");
}

// The name as a file name part: no folder separators, no control characters.
std::string fileNamePart(std::string_view name)
{
    std::string out;
    out.reserve(name.size());
    // The cast matters where char is signed: UTF-8 bytes from 0x80 up would be negative and count
    // as control characters. "a/b" becomes "a_b".
    for (char c : name) out.push_back(c == '/' || static_cast<unsigned char>(c) < 0x20 ? '_' : c);
    return out;
}

std::mutex& handlerLock()
{
    // Never freed, so the lock still works for code that runs during static destruction; the
    // handler slot does the same.
    static std::mutex* lock = new std::mutex;
    return *lock;
}

// Hold handlerLock() while using the returned reference.
CFEOpenHandler& handlerSlot()
{
    static CFEOpenHandler* handler = new CFEOpenHandler;
    return *handler;
}

bool desktopPresent()
{
    const char* x = getenv("DISPLAY");
    const char* wayland = getenv("WAYLAND_DISPLAY");
    return (x && *x) || (wayland && *wayland);
}

// True means the command was started, not that it managed to open the file. The argument vector
// points into the strings of args, which therefore have to outlive the spawn call.
bool spawnOpener(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp answers the error number directly, so errno is not consulted.
    if (rc != 0) return false;
    // The opener hands the file over and exits; reap it without making the caller wait.
    std::thread([pid] {
        int status = 0;
        // A signal can interrupt the wait before the child has ended, hence the retry. The pid is
        // captured by value because the function returns while this thread is still waiting.
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
    }).detach();
    return true;
}

} // namespace

std::optional<std::string> CFECopyPreferredFilenameExtension(std::string_view typeIdentifier)
{
    for (const auto& entry : kExtensions)
        if (typeIdentifier == entry.type) return std::string(entry.extension);
    return std::nullopt;
}

std::optional<std::string> CFEURLCreateTemporaryFileURLForObject(
    std::string_view typeIdentifier, std::string_view name, const void* object)
{
    // Checked first so that an unknown type leaves no file behind.
    auto extension = CFECopyPreferredFilenameExtension(typeIdentifier);
    if (!extension) return std::nullopt;

    struct timespec now { };
    clock_gettime(CLOCK_REALTIME, &now);
    struct tm local { };
    if (!localtime_r(&now.tv_sec, &local)) return std::nullopt;

    const char* process = program_invocation_short_name;
    if (!process || !*process) return std::nullopt;

    char stamp[64];
    // tm_year counts from 1900 and tm_mon from 0, so 124 and 4 print as 2024-05. Whole
    // milliseconds come from the nanoseconds: 123456789 gives 123.
    snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d-%02d-%02d.%03ld", local.tm_year + 1900, local.tm_mon + 1,
        local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, long(now.tv_nsec / 1000000));
    char address[24];
    snprintf(address, sizeof address, "0x%08" PRIx32, uint32_t(reinterpret_cast<uintptr_t>(object)));

    std::string suffix = "." + *extension;
    std::string path = temporaryFolder() + "/" + stamp + " " + fileNamePart(process) + "[" + std::to_string(getpid())
        + "] " + fileNamePart(name) + "-" + address + "-XXXXXX" + suffix;
    // mkostemps overwrites the six X in place, so it needs a writable, null-terminated copy. The
    // suffix length passed to it (4 for ".pdf") tells it where they end.
    std::vector<char> buffer(path.begin(), path.end());
    buffer.push_back('\0');
    // mkostemps makes the name unique and the file private (0600) in one step.
    int fd = mkostemps(buffer.data(), int(suffix.size()), O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    close(fd);
    return std::string(buffer.data());
}

bool CFEWriteTemporaryFile(const std::string& path, const void* bytes, size_t count)
{
    // Without O_CREAT a missing file is a failure and is not created here.
    int fd = open(path.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info { };
    // The checks look at the open descriptor, so they concern the very file that is written, even
    // if the path is renamed meanwhile.
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != geteuid()) {
        close(fd);
        return false;
    }
    if (!plat::writeAll(fd, bytes, count)) {
        close(fd);
        return false;
    }
    // Some file systems report a failed write only on close, so its result counts too.
    return close(fd) == 0;
}

void CFEOpenWithDefaultApplication(const std::string& path)
{
    CFEOpenHandler handler;
    {
        std::lock_guard guard(handlerLock());
        // Copied under the lock but called outside it: a handler that sets a new handler would
        // otherwise block on the mutex this thread already holds.
        handler = handlerSlot();
    }
    if (handler) {
        handler(path);
        return;
    }
    if (path.empty() || !desktopPresent()) return;
    // xdg-open is tried only when gio cannot be started, not when gio starts and then exits with
    // an error.
    if (!spawnOpener({ "gio", "open", path })) spawnOpener({ "xdg-open", path });
}

CFEOpenHandler CFESetOpenWithDefaultApplicationHandler(CFEOpenHandler handler)
{
    std::lock_guard guard(handlerLock());
    // Reading the old handler and storing the new one under a single lock keeps two concurrent
    // callers from both being given the same previous handler.
    return std::exchange(handlerSlot(), std::move(handler));
}
