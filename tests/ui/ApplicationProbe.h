// Runs the application probe (tests/support/ApplicationProbe.cpp) as a child process: its mode,
// arguments and environment changes given, its output lines read as they come, signals sent, and
// its end (status or signal) waited for with a real-time limit, after which it is killed.
#pragma once

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

extern char** environ;

namespace quortest {

class ProbeProcess {
public:
    // `environment`: names with a value to set, or without one to remove.
    ProbeProcess(const std::string& mode, std::vector<std::string> arguments,
        std::vector<std::pair<std::string, std::optional<std::string>>> environment = {})
    {
        environment.emplace_back("QUOR_PROBE_MODE", mode);
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            std::string entry = *e;
            std::string name = entry.substr(0, entry.find('='));
            if (std::none_of(environment.begin(), environment.end(), [&](auto& c) { return c.first == name; }))
                env.push_back(entry);
        }
        for (auto& [name, value] : environment)
            if (value) env.push_back(name + "=" + *value);
        std::vector<std::string> args { QUOR_APPLICATION_PROBE };
        args.insert(args.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv, envp;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);

        int out[2], err[2];
        if (::pipe2(out, O_CLOEXEC) != 0) return;
        if (::pipe2(err, O_CLOEXEC) != 0) {
            ::close(out[0]);
            ::close(out[1]);
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        int rc = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        ::close(err[1]);
        out_ = out[0];
        err_ = err[0];
        if (rc != 0) pid_ = -1;
    }
    ~ProbeProcess()
    {
        if (pid_ > 0 && !ended_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) ::close(out_);
        if (err_ >= 0) ::close(err_);
    }
    ProbeProcess(const ProbeProcess&) = delete;
    ProbeProcess& operator=(const ProbeProcess&) = delete;

    bool started() const { return pid_ > 0; }
    const std::string& output() const { return outText_; }
    const std::string& errors() const { return errText_; }
    // The output's lines so far.
    std::vector<std::string> lines() const
    {
        std::vector<std::string> result;
        size_t start = 0;
        for (size_t end; (end = outText_.find('\n', start)) != std::string::npos; start = end + 1)
            result.push_back(outText_.substr(start, end - start));
        return result;
    }

    // Reads until the output holds `line` as a whole line; false when the limit came first or the
    // output ended.
    bool waitForLine(const std::string& line, double seconds = 30)
    {
        auto has = [&] {
            const std::vector<std::string> seen = lines();
            return std::find(seen.begin(), seen.end(), line) != seen.end();
        };
        auto deadline = std::chrono::steady_clock::now()
            + std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
        while (!has())
            if (!readSome(deadline)) return has();
        return true;
    }

    void signal(int sig)
    {
        if (pid_ > 0 && !ended_) ::kill(pid_, sig);
    }

    // Reads everything until the program ends and answers its wait status (nothing when it had
    // to be killed after the limit).
    std::optional<int> finish(double seconds = 30)
    {
        auto deadline = std::chrono::steady_clock::now()
            + std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
        while (readSome(deadline)) { }
        if (pid_ <= 0) return std::nullopt;
        bool late = std::chrono::steady_clock::now() >= deadline;
        if (late) ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        ended_ = true;
        if (late) return std::nullopt;
        return status;
    }

private:
    // One read of whatever is ready; false once both outputs ended or the deadline passed.
    bool readSome(std::chrono::steady_clock::time_point deadline)
    {
        if (out_ < 0 && err_ < 0) return false;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd fds[2] = { { out_, POLLIN, 0 }, { err_, POLLIN, 0 } };
        if (::poll(fds, 2, int(left.count())) <= 0) return false;
        auto drain = [](int& fd, short revents, std::string& text) {
            if (fd < 0 || !(revents & (POLLIN | POLLHUP | POLLERR))) return;
            char buffer[4096];
            ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n > 0) {
                text.append(buffer, size_t(n));
            } else {
                ::close(fd);
                fd = -1;
            }
        };
        drain(out_, fds[0].revents, outText_);
        drain(err_, fds[1].revents, errText_);
        return true;
    }

    pid_t pid_ = -1;
    int out_ = -1, err_ = -1;
    bool ended_ = false;
    std::string outText_, errText_;
};

} // namespace quortest
