// Child processes. A task runs one executable with an argument vector, a working folder, an
// environment and its three standard streams, and reports how it ended.
//
// The executable is started directly (posix_spawn), never through a shell: every argument
// reaches the child byte for byte, whatever quotes, semicolons or "$(...)" it holds, and the
// executable is the path given (no search of $PATH; a relative path is taken from this
// process's current folder when `launch` is called).
//
// The child starts with every signal at its default action and none blocked, and with no
// descriptor of this process other than its three standard streams. A waiter thread per
// running task notices the end; the termination handler runs on that thread (hand work to the
// main thread from there). The task keeps itself alive while the child runs.
#pragma once

#include "platform/foundation/Error.h"
#include "platform/foundation/Pipe.h"
#include "platform/runtime/Class.h"
#include "platform/runtime/Value.h"

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace plat {

class Task : public Object {
    QUOR_OBJECT(Task, Object)
public:
    enum class TerminationReason { Exit = 1, UncaughtSignal = 2 };

    // Makes a task and launches it; null (and the error) when it cannot start.
    static Ref<Task> launchedTask(
        const std::string& executablePath, std::vector<std::string> arguments, Error* error = nullptr);

    // MARK: Setting up (before launch)
    void setExecutablePath(std::string path) { executablePath_ = std::move(path); }
    const std::string& executablePath() const { return executablePath_; }
    // The arguments after the program name (argv[1...]); argv[0] is the executable path.
    void setArguments(std::vector<std::string> arguments) { arguments_ = std::move(arguments); }
    const std::vector<std::string>& arguments() const { return arguments_; }
    // The child's working folder; empty keeps this process's.
    void setCurrentDirectoryPath(std::string path) { currentDirectory_ = std::move(path); }
    const std::string& currentDirectoryPath() const { return currentDirectory_; }
    // The child's whole environment; without one it inherits this process's.
    void setEnvironment(std::map<std::string, std::string> environment);
    const std::map<std::string, std::string>& environment() const { return environment_; }

    // Standard streams: inherited unless set. A pipe's far end goes to the child and this
    // process's copy of it is closed at launch; a path is opened for the child alone (output
    // files are created or truncated, or appended to).
    void setStandardInput(Ref<Pipe> pipe);
    void setStandardInputPath(std::string path);
    void setStandardOutput(Ref<Pipe> pipe);
    void setStandardOutputPath(std::string path, bool append = false);
    void setStandardError(Ref<Pipe> pipe);
    void setStandardErrorPath(std::string path, bool append = false);
    // "/dev/null" for each stream.
    void setStandardStreamsToNull();
    Pipe* standardInputPipe() const { return streams_[0].pipe.get(); }
    Pipe* standardOutputPipe() const { return streams_[1].pipe.get(); }
    Pipe* standardErrorPipe() const { return streams_[2].pipe.get(); }

    // Runs once, on the waiter thread, after the child ended (and after `terminationStatus`
    // answers); released right after it ran.
    void setTerminationHandler(std::function<void(Task&)> handler);

    // MARK: Running
    // Starts the child. Fails (error filled, nothing started) when the task was launched
    // before, has no executable, names a working folder that is not there, or the executable
    // cannot be run.
    bool launch(Error* error = nullptr);
    bool isRunning() const;
    int processIdentifier() const;
    // Blocks until the child ended.
    void waitUntilExit();
    // Waits at most `seconds`; answers whether the child ended.
    bool waitUntilExitWithTimeout(double seconds);
    // SIGTERM and SIGINT; nothing once the child ended.
    void terminate();
    void interrupt();

    // The exit status, or the number of the signal that ended the child; -1 while running.
    int terminationStatus() const;
    TerminationReason terminationReason() const;

    Task() = default;

protected:
    ~Task() override;

private:
    struct Stream {
        enum class Kind { Inherit, Pipe, Path } kind = Kind::Inherit;
        Ref<plat::Pipe> pipe;
        std::string path;
        bool append = false;
    };
    void waitForChild();
    void recordEnd(int code, int status);
    void sendSignal(int signal);

    std::string executablePath_;
    std::vector<std::string> arguments_;
    std::string currentDirectory_;
    std::map<std::string, std::string> environment_;
    bool hasEnvironment_ = false;
    Stream streams_[3];
    std::function<void(Task&)> terminationHandler_;

    mutable std::mutex mutex_;
    std::condition_variable ended_;
    bool launched_ = false;
    bool exited_ = false;
    bool waiterRunning_ = false;
    int pid_ = 0;
    int status_ = -1;
    TerminationReason reason_ = TerminationReason::Exit;
};

} // namespace plat
