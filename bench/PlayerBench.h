// What the benchmarks that play a stack in its player window share: running the main loop until
// something holds, saving a stack as a package, opening a package in the player and showing its
// window, and measuring that first open in fresh processes (nothing warm) before the timed runs.
#pragma once

#include "deckcore/document/KXDocumentStoring.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/player/KXPlayerDocument.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/RunLoopSource.h"
#include "platform/ui/Toolkit.h"
#include "platform/ui/Window.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>

extern char** environ;

namespace playerbench {

using Clock = std::chrono::steady_clock;

inline double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Runs the main loop until `done` holds or `seconds` of real time have gone; answers `done()`.
// A source that never fires keeps the default mode from being empty, so the loop waits for work
// instead of returning at once.
inline bool runUntil(const std::function<bool()>& done, double seconds = 10)
{
    if (done()) return true;
    plat::RunLoop* loop = plat::RunLoop::main();
    auto keepAlive = plat::make<plat::RunLoopSource>(0, [](plat::RunLoopSource*) {});
    loop->addSource(keepAlive.get(), plat::DefaultRunLoopMode);
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    while (!done() && Clock::now() < deadline) loop->runInMode(plat::DefaultRunLoopMode, 0.005, true);
    loop->removeSource(keepAlive.get(), plat::DefaultRunLoopMode);
    keepAlive->invalidate();
    return done();
}

// Everything handed to the main loop before now is performed.
inline void drainMainLoop()
{
    bool reached = false;
    plat::RunLoop::main()->performBlock([&] { reached = true; });
    runUntil([&] { return reached; });
}

// Saves the document as a package at `path` and closes it; false (with the reason printed) when
// it cannot be saved.
inline bool savePackage(KXDocumentStoring* document, const std::string& path)
{
    plat::Error error;
    if (!document->saveToURL(path, KXDocumentType, plat::Document::SaveAsOperation, &error)) {
        std::fprintf(stderr, "the stack cannot be saved: %s\n", error.description().c_str());
        return false;
    }
    document->close();
    return true;
}

// Reads the package into a player document and shows its window, waiting until the window is on
// the screen with its content; null (with the reason printed) when that fails.
inline plat::Ref<KXPlayerDocument> openInPlayer(const std::string& path)
{
    auto document = plat::make<KXPlayerDocument>();
    document->setFilePath(path);
    document->setFileType(KXDocumentType);
    plat::Error error;
    if (!document->readFromURL(path, KXDocumentType, &error)) {
        std::fprintf(stderr, "the package cannot be read: %s\n", error.description().c_str());
        return nullptr;
    }
    // Reading leaves the document without a current card: the application's open makes the
    // stack's first card current before showing the window, as done here.
    if (!document->currentCard() && document->stack()->quorCount() > 0)
        document->setCurrentCard(plat::objectCast<KXCard>(document->stack()->quorChildAtIndex(0)));
    document->makeWindowControllers();
    document->showWindows();
    plat::Window* window = document->playerWindow();
    if (!window || !runUntil([&] { return window->isVisible() && window->screenUpdateCount() > 0; })) {
        std::fprintf(stderr, "the player window did not come up\n");
        return nullptr;
    }
    return document;
}

// The fresh process of a first open (`<bench> --first-open <package>`): reads and shows the
// package, prints the time, exits.
inline int firstOpen(const std::string& path, const char* benchName)
{
    const auto start = Clock::now();
    if (!plat::startToolkit()) {
        std::fprintf(stderr, "no display: run the %s benchmark under xvfb-run\n", benchName);
        return 1;
    }
    const double toolkit = millisecondsSince(start);
    const auto openStart = Clock::now();
    plat::Ref<KXPlayerDocument> document = openInPlayer(path);
    if (!document) return 1;
    std::printf("first open in a fresh process: %.1f ms (reading the package and showing its window; "
                "%.1f ms more to start the toolkit)\n",
        millisecondsSince(openStart), toolkit);
    document->close();
    return 0;
}

// Runs this program with `--first-open <path>` in `count` fresh processes, one after the other.
inline void runFirstOpens(const char* self, const std::string& path, int count)
{
    for (int i = 0; i < count; ++i) {
        std::fflush(stdout);
        std::string program = self, option = "--first-open", argument = path;
        char* argv[] = { program.data(), option.data(), argument.data(), nullptr };
        pid_t pid = 0;
        int status = 0;
        if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv, environ) != 0 || waitpid(pid, &status, 0) != pid
            || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            std::fprintf(stderr, "the first open in a fresh process failed\n");
    }
}

// A new folder for the bench's package (in memory when /dev/shm exists; QUOR_BENCH_DIR
// overrides); empty when none can be made.
inline std::string benchFolder(const std::string& benchName)
{
    namespace fs = std::filesystem;
    std::string base = std::getenv("QUOR_BENCH_DIR") ? std::getenv("QUOR_BENCH_DIR")
        : fs::is_directory("/dev/shm")               ? "/dev/shm"
                                                     : fs::temp_directory_path().string();
    std::string pattern = base + "/quorvane-" + benchName + "-bench-XXXXXX";
    if (!::mkdtemp(pattern.data())) return {};
    return pattern;
}

// The main of such a benchmark: `--first-open <package>` is one fresh open; else the stack is
// saved (by `save`) as `packageName` in a folder of its own, opened `freshOpens` times in fresh
// processes, then `run` times the benchmarks; the folder goes at the end.
inline int playerBenchMain(int argc, char** argv, const char* benchName, const std::string& packageName, int freshOpens,
    const std::function<bool(const std::string&)>& save, const std::function<int(int, char**, const std::string&)>& run)
{
    if (argc == 3 && std::string(argv[1]) == "--first-open") return firstOpen(argv[2], benchName);
    if (!plat::startToolkit()) {
        std::fprintf(stderr, "no display: run the %s benchmark under xvfb-run\n", benchName);
        return 1;
    }
    const std::string folder = benchFolder(benchName);
    if (folder.empty()) return 1;
    const std::string package = folder + "/" + packageName;
    int result = 1;
    if (save(package)) {
        runFirstOpens(argv[0], package, freshOpens);
        result = run(argc, argv, package);
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return result;
}

} // namespace playerbench
