// Runs a program for a test, with an argument vector (never through a shell), in `folder` when
// one is given, and answers its standard output, or nothing when it could not run or did not
// exit with status 0. Standard error goes to /dev/null.
#pragma once

#include <fcntl.h>
#include <optional>
#include <spawn.h>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace testsupport {

inline std::optional<std::string> runProgram(std::vector<std::string> args, const std::string& folder = {})
{
    if (args.empty() || args[0].empty()) return std::nullopt;
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int fds[2];
    if (pipe(fds) != 0) return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    pid_t pid;
    int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    std::string out;
    if (rc == 0) {
        char buf[4096];
        ssize_t n;
        while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, size_t(n));
    }
    close(fds[0]);
    if (rc != 0) return std::nullopt;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return out;
}

// Python (the interpreter the build found) with arguments.
inline std::optional<std::string> runPython(std::vector<std::string> args)
{
    if (std::string_view(QUOR_PYTHON).empty()) return std::nullopt;
    args.insert(args.begin(), QUOR_PYTHON);
    return runProgram(std::move(args));
}

} // namespace testsupport
