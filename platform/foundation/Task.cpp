/*
 * Starts a child process with posix_spawn and records how it ended. The setters store plain values
 * that launch turns into an argument vector, an environment, file actions and signal attributes,
 * so they belong before launch. After a successful spawn, launch publishes the process ID under
 * the mutex and hands a detached thread the job of observing the end. If that thread cannot be
 * created, waitUntilExit collects the child itself. Both routes record the result through the same
 * state, wake waiters through the condition variable and call the termination handler with the
 * mutex released.
 */
#include "platform/foundation/Task.h"

#include "platform/runtime/Format.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace plat {

QUOR_DEFINE_CLASS(Task, "NSTask")

namespace {

Error launchError(int err, const std::string& what)
{
    // A zero code adds no system text, so a second launch reports just its message, while ENOENT
    // appends ": " and the system's description.
    return Error(POSIXErrorDomain, err, what + (err ? std::string(": ") + std::strerror(err) : std::string()));
}

} // namespace

Task::~Task() = default;

Ref<Task> Task::launchedTask(const std::string& executablePath, std::vector<std::string> arguments, Error* error)
{
    auto task = make<Task>();
    task->setExecutablePath(executablePath);
    task->setArguments(std::move(arguments));
    if (!task->launch(error)) return nullptr;
    return task;
}

void Task::setEnvironment(std::map<std::string, std::string> environment)
{
    environment_ = std::move(environment);
    // Kept apart from the map so that a deliberately empty environment reaches the child as empty
    // instead of falling back to inheritance.
    hasEnvironment_ = true;
}

// Each stream setter replaces the whole entry, so the last call for a stream decides, and an
// earlier pipe or path is dropped.
void Task::setStandardInput(Ref<Pipe> pipe) { streams_[0] = { Stream::Kind::Pipe, std::move(pipe), {}, false }; }
void Task::setStandardInputPath(std::string path)
{
    streams_[0] = { Stream::Kind::Path, nullptr, std::move(path), false };
}
void Task::setStandardOutput(Ref<Pipe> pipe) { streams_[1] = { Stream::Kind::Pipe, std::move(pipe), {}, false }; }
void Task::setStandardOutputPath(std::string path, bool append)
{
    streams_[1] = { Stream::Kind::Path, nullptr, std::move(path), append };
}
void Task::setStandardError(Ref<Pipe> pipe) { streams_[2] = { Stream::Kind::Pipe, std::move(pipe), {}, false }; }
void Task::setStandardErrorPath(std::string path, bool append)
{
    streams_[2] = { Stream::Kind::Path, nullptr, std::move(path), append };
}
void Task::setStandardStreamsToNull()
{
    setStandardInputPath("/dev/null");
    setStandardOutputPath("/dev/null");
    setStandardErrorPath("/dev/null");
}

void Task::setTerminationHandler(std::function<void(Task&)> handler)
{
    // Locked because the waiter thread takes the handler out under the same mutex. A handler set
    // after the end was recorded is not called.
    std::lock_guard lock(mutex_);
    terminationHandler_ = std::move(handler);
}

bool Task::launch(Error* error)
{
    {
        std::lock_guard lock(mutex_);
        // The flag is set only after a successful spawn, so a launch that failed can be tried
        // again on the same task.
        if (launched_) {
            setError(error, launchError(0, "The task was launched already"));
            return false;
        }
    }
    if (executablePath_.empty()) {
        setError(error, launchError(ENOENT, "The task has no executable"));
        return false;
    }
    std::string executable = executablePath_;
    if (executable.front() != '/') {
        char here[PATH_MAX];
        if (!::getcwd(here, sizeof here)) {
            setError(error, launchError(errno, "The current folder cannot be found"));
            return false;
        }
        // Made absolute here because the child changes folder before it executes: with a current
        // folder of /srv, "bin/tool" becomes "/srv/bin/tool" whatever the working folder is.
        executable = std::string(here) + "/" + executable;
    }
    if (!currentDirectory_.empty()) {
        struct stat st { };
        if (::stat(currentDirectory_.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            setError(error, launchError(ENOENT, "The working folder " + currentDirectory_ + " is not there"));
            return false;
        }
    }
    // Checked before any file action is built, since the loop below dereferences the pipe.
    for (const Stream& stream : streams_) {
        if (stream.kind == Stream::Kind::Pipe && !stream.pipe) {
            setError(error, launchError(EINVAL, "A standard stream was given no pipe"));
            return false;
        }
    }

    // The argument vector: the executable, then the arguments exactly as given.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(executablePath_.c_str()));
    for (const std::string& argument : arguments_) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    std::vector<std::string> envStrings;
    std::vector<char*> envp;
    if (hasEnvironment_) {
        for (const auto& [key, value] : environment_) envStrings.push_back(key + "=" + value);
        // Pointers are taken only once all strings are in place; growing the vector would move the
        // strings and leave earlier pointers dangling.
        for (std::string& entry : envStrings) envp.push_back(entry.data());
        envp.push_back(nullptr);
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // File actions run in the child in the order added. Standard input takes a pipe's read end,
    // the other two its write end.
    for (int target = 0; target < 3; ++target) {
        const Stream& stream = streams_[target];
        if (stream.kind == Stream::Kind::Pipe) {
            int fd = target == 0 ? stream.pipe->readFd_ : stream.pipe->writeFd_;
            posix_spawn_file_actions_adddup2(&actions, fd, target);
        } else if (stream.kind == Stream::Kind::Path) {
            int flags = target == 0 ? O_RDONLY : (O_WRONLY | O_CREAT | (stream.append ? O_APPEND : O_TRUNC));
            posix_spawn_file_actions_addopen(&actions, target, stream.path.c_str(), flags, 0666);
        }
    }
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    // Descriptors other code opened without close-on-exec stay out of the child.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
#endif
    // Comes after the opens, so relative stream paths are resolved against this process's current
    // folder, not the child's working folder.
    if (!currentDirectory_.empty()) posix_spawn_file_actions_addchdir_np(&actions, currentDirectory_.c_str());

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    // The two signal sets take effect only when their flags are set.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = 0;
    int rc = ::posix_spawn(
        &pid, executable.c_str(), &actions, &attributes, argv.data(), hasEnvironment_ ? envp.data() : environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // posix_spawn returns the error number itself, so errno is not consulted. The pipes are still
    // untouched on this path.
    if (rc != 0) {
        setError(error, launchError(rc, executablePath_ + " cannot be run"));
        return false;
    }

    // The child holds the far ends now; keeping them here would hide the end of its output.
    for (int target = 0; target < 3; ++target) {
        Stream& stream = streams_[target];
        if (stream.kind != Stream::Kind::Pipe) continue;
        if (target == 0)
            stream.pipe->closeForReading();
        else
            stream.pipe->closeForWriting();
    }

    {
        // Published before the thread starts: it reads pid_ and later clears waiterRunning_, which
        // a later assignment here would overwrite.
        std::lock_guard lock(mutex_);
        launched_ = true;
        pid_ = pid;
        waiterRunning_ = true;
    }
    try {
        Ref<Task> self(this); // alive while the child runs
        std::thread([self] { self->waitForChild(); }).detach();
    } catch (const std::system_error& e) {
        // The child is already running, so launch still succeeds.
        log(std::string("Task: no waiter thread (") + e.what() + "); waiting happens in waitUntilExit");
        std::lock_guard lock(mutex_);
        waiterRunning_ = false;
    }
    return true;
}

void Task::recordEnd(int code, int status)
{
    // An exit with code 3 gives Exit and 3; a death by SIGTERM gives UncaughtSignal and 15. Any
    // code other than CLD_EXITED counts as a signal.
    reason_ = code == CLD_EXITED ? TerminationReason::Exit : TerminationReason::UncaughtSignal;
    status_ = status;
    exited_ = true;
}

void Task::waitForChild()
{
    int pid;
    {
        std::lock_guard lock(mutex_);
        pid = pid_;
    }
    // Wait without reaping first, so that the process ID cannot be reused while `terminate`
    // may still signal it; reap under the lock.
    siginfo_t info {};
    int rc;
    do {
        rc = ::waitid(P_PID, id_t(pid), &info, WEXITED | WNOWAIT);
    } while (rc != 0 && errno == EINTR);
    std::function<void(Task&)> handler;
    {
        std::lock_guard lock(mutex_);
        if (rc != 0) {
            log("Task: the end of process " + std::to_string(pid) + " cannot be observed: " + std::strerror(errno));
            reason_ = TerminationReason::Exit;
            status_ = -1;
            exited_ = true;
        } else {
            recordEnd(info.si_code, info.si_status);
            int ignored;
            // The child has already ended, so this returns promptly and the lock is held only
            // briefly.
            while (::waitpid(pid, &ignored, 0) < 0 && errno == EINTR) { }
        }
        waiterRunning_ = false;
        // Moved out so that it runs once and without the lock; a handler calling terminationStatus
        // would otherwise deadlock on the mutex.
        handler = std::move(terminationHandler_);
        terminationHandler_ = nullptr;
    }
    ended_.notify_all();
    if (handler) handler(*this);
}

bool Task::isRunning() const
{
    std::lock_guard lock(mutex_);
    return launched_ && !exited_;
}

int Task::processIdentifier() const
{
    std::lock_guard lock(mutex_);
    return pid_;
}

void Task::waitUntilExit()
{
    std::unique_lock lock(mutex_);
    if (!launched_) return;
    if (!waiterRunning_ && !exited_) {
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) { }
        // Unpacks the raw wait status into the form that waitid delivers, so recordEnd serves both
        // routes.
        if (WIFEXITED(status))
            recordEnd(CLD_EXITED, WEXITSTATUS(status));
        else
            recordEnd(CLD_KILLED, WTERMSIG(status));
        // On this route the handler runs on the thread that called waitUntilExit.
        auto handler = std::move(terminationHandler_);
        terminationHandler_ = nullptr;
        lock.unlock();
        ended_.notify_all();
        if (handler) handler(*this);
        return;
    }
    // The predicate covers spurious wakeups and a child that ended before the call.
    ended_.wait(lock, [this] { return exited_; });
}

bool Task::waitUntilExitWithTimeout(double seconds)
{
    std::unique_lock lock(mutex_);
    if (!launched_) return false;
    if (!waiterRunning_ && !exited_) {
        lock.unlock();
        waitUntilExit();
        return true;
    }
    // Returns the predicate's value, so a child already recorded as ended gives true even with
    // zero seconds.
    return ended_.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return exited_; });
}

void Task::sendSignal(int signal)
{
    std::lock_guard lock(mutex_);
    // The child is not reaped before `exited_` is set under this lock, so its ID is still ours.
    if (launched_ && !exited_ && pid_ > 0) ::kill(pid_, signal);
}

// Only sends the request: the child may handle the signal and carry on, so follow with a wait when
// the end matters.
void Task::terminate() { sendSignal(SIGTERM); }
void Task::interrupt() { sendSignal(SIGINT); }

int Task::terminationStatus() const
{
    std::lock_guard lock(mutex_);
    return exited_ ? status_ : -1;
}

Task::TerminationReason Task::terminationReason() const
{
    // Starts out as Exit, so the answer means something only once the child has ended.
    std::lock_guard lock(mutex_);
    return reason_;
}

} // namespace plat
