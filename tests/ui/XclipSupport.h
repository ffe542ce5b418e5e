// xclip as the other program on the desktop's clipboard, for the tests that copy and paste
// through it: reading a target to its end while the main loop serves our side, and a writer that
// holds bytes under a target until it is ended.
#pragma once

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Task.h"
#include "tests/support/MainLoopWaiting.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace quortest {

inline const char* xclipPath() { return ::access("/usr/bin/xclip", X_OK) == 0 ? "/usr/bin/xclip" : nullptr; }

inline std::string fileContents(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Runs `xclip -o` for `target` to its end (its output in `folder`) while the main loop serves
// our side; its standard output, or nothing when it failed.
inline std::optional<std::string> xclipOutput(const std::filesystem::path& folder, const std::string& target)
{
    auto task = plat::make<plat::Task>();
    task->setExecutablePath(xclipPath());
    task->setArguments({ "-o", "-selection", "clipboard", "-t", target });
    std::filesystem::path out = folder / "out";
    task->setStandardOutputPath(out.string());
    task->setStandardErrorPath("/dev/null");
    std::atomic<bool> ended { false };
    task->setTerminationHandler([&](plat::Task&) {
        ended = true;
        plat::RunLoop::main()->performBlock([] {});
    });
    if (!task->launch()) return std::nullopt;
    if (!runMainUntil([&] { return ended.load(); })) {
        task->terminate();
        task->waitUntilExit();
        return std::nullopt;
    }
    if (task->terminationStatus() != 0) return std::nullopt;
    return fileContents(out);
}

// Starts `xclip -i` holding `bytes` (written to `folder`/`name`) under `target` (its text
// targets without one); the running writer, or null when it did not start. End it with
// terminate and waitUntilExit.
inline plat::Ref<plat::Task> xclipStartHolding(const std::filesystem::path& folder, const std::string& name,
    const std::string& bytes, const std::string& target = {})
{
    std::filesystem::path in = folder / name;
    std::ofstream(in, std::ios::binary) << bytes;
    auto task = plat::make<plat::Task>();
    task->setExecutablePath(xclipPath());
    std::vector<std::string> arguments { "-i", "-quiet", "-selection", "clipboard" };
    if (!target.empty()) arguments.insert(arguments.end(), { "-t", target });
    task->setArguments(arguments);
    task->setStandardInputPath(in.string());
    task->setStandardOutputPath("/dev/null");
    task->setStandardErrorPath("/dev/null");
    if (!task->launch()) return nullptr;
    return task;
}

} // namespace quortest
