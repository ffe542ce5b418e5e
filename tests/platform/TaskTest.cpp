/*
 * Runs real child processes through Task and checks what reaches them and what comes back:
 * arguments, folder, environment, pipes, exit status, signals and launch errors. A task is set up
 * first, launched once, then waited for, and its status is read after the wait. Where a child
 * prints into a Pipe, the test reads to the end before it waits, because a child blocked on a full
 * pipe would not exit.
 */
#include "platform/foundation/Task.h"

#include "tests/support/TemporaryFolder.h"

#include <atomic>
#include <filesystem>
#include <gtest/gtest.h>
#include <signal.h>

using plat::Task;
using testsupport::TemporaryFolder;
namespace fs = std::filesystem;

namespace {

// Keeps empty parts: n separators give n + 1 parts, so "a\n" gives "a" and "", and an empty text
// gives one empty part. The callers need this for the empty argument and for the newline that ends
// Python's output.
std::vector<std::string> split(std::string_view text, char separator)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t end = text.find(separator, start);
        parts.emplace_back(text.substr(start, end == std::string_view::npos ? text.npos : end - start));
        if (end == std::string_view::npos) return parts;
        // After a separator at the very end, start equals the size of the text, which substr still
        // allows; it gives the last, empty part.
        start = end + 1;
    }
}

TEST(Task, ArgumentsReachTheChildUnchangedNeverThroughAShell)
{
    TemporaryFolder tmp;
    // A shell would alter these: expand the star, strip quotes, lose the empty one. The two touch
    // commands would also leave files in the working folder, which is why the folder must be empty
    // at the end.
    const std::vector<std::string> arguments = {
        "; rm -rf x",
        "$(touch pwned)",
        "`touch pwned2`",
        "a b",
        "'single'",
        "\"double\"",
        "*",
        "",
        "\\n",
    };
    auto task = plat::make<Task>();
    task->setExecutablePath(QUOR_PYTHON);
    // An argument cannot contain a NUL, so joining with it lets the output be split again without
    // doubt. sys.argv[0] is "-c" and is left out.
    std::vector<std::string> argv = { "-c", "import sys; sys.stdout.write('\\0'.join(sys.argv[1:]))" };
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    task->setArguments(argv);
    task->setCurrentDirectoryPath(tmp.path.string());
    auto out = plat::Pipe::pipe();
    task->setStandardOutput(out);
    plat::Error error;
    ASSERT_TRUE(task->launch(&error)) << error.description();
    // The view looks into a temporary Data, so it is copied into a string within the same
    // expression.
    std::string printed(out->readDataToEndOfFile().view());
    task->waitUntilExit();
    EXPECT_EQ(task->terminationStatus(), 0);
    EXPECT_EQ(split(printed, '\0'), arguments);
    EXPECT_TRUE(fs::is_empty(tmp.path)) << "a shell ran something";
}

TEST(Task, WorkingFolderEnvironmentStandardInputAndExitStatus)
{
    TemporaryFolder tmp;
    auto task = plat::make<Task>();
    task->setExecutablePath(QUOR_PYTHON);
    task->setArguments({ "-c",
        "import os, sys\n"
        "data = sys.stdin.read()\n"
        "print(os.getcwd()); print(os.environ.get('QV', '-')); print(os.environ.get('HOME', '-'))\n"
        "print(data.upper()); sys.stderr.write('to the file')\n"
        "sys.exit(3)" });
    task->setCurrentDirectoryPath(tmp.path.string());
    // The set replaces the inherited environment instead of adding to it: HOME is absent in the
    // child, which prints "-".
    task->setEnvironment({ { "QV", "value with spaces" } });
    auto in = plat::Pipe::pipe();
    auto out = plat::Pipe::pipe();
    task->setStandardInput(in);
    task->setStandardOutput(out);
    task->setStandardErrorPath((tmp.path / "err.txt").string());
    ASSERT_TRUE(task->launch());
    EXPECT_TRUE(in->writeData(plat::Data(std::string_view("payload"))));
    // sys.stdin.read() returns only at end of file. Without this the child would wait for more
    // input and the read below would never end.
    in->closeForWriting();
    std::string printed(out->readDataToEndOfFile().view());
    task->waitUntilExit();
    EXPECT_FALSE(task->isRunning());
    EXPECT_EQ(task->terminationReason(), Task::TerminationReason::Exit);
    EXPECT_EQ(task->terminationStatus(), 3);
    // getcwd gives a path without symbolic links, hence canonical. The last, empty part follows
    // the final newline.
    EXPECT_EQ(split(printed, '\n'),
        (std::vector<std::string> { fs::canonical(tmp.path).string(), "value with spaces", "-", "PAYLOAD", "" }));
    EXPECT_EQ(fs::file_size(tmp.path / "err.txt"), std::string("to the file").size());
}

TEST(Task, TerminateEndsTheChildWithASignalAndRunsTheHandler)
{
    auto task = plat::make<Task>();
    task->setExecutablePath("/bin/sleep");
    // Far longer than both waits below: still running after 0.05 seconds, and ended within 10 only
    // if the signal worked.
    task->setArguments({ "30" });
    // Atomic because the handler may run on another thread. 0 means not yet called, which SIGTERM
    // cannot be mistaken for.
    std::atomic<int> handled { 0 };
    task->setTerminationHandler([&](Task& t) { handled = t.terminationStatus(); });
    ASSERT_TRUE(task->launch());
    EXPECT_TRUE(task->isRunning());
    EXPECT_GT(task->processIdentifier(), 0);
    EXPECT_FALSE(task->waitUntilExitWithTimeout(0.05));
    task->terminate();
    ASSERT_TRUE(task->waitUntilExitWithTimeout(10));
    EXPECT_EQ(task->terminationReason(), Task::TerminationReason::UncaughtSignal);
    // After a signal the status holds the signal's number, not an exit code.
    EXPECT_EQ(task->terminationStatus(), SIGTERM);
    for (int i = 0; i < 1000 && handled == 0; ++i) usleep(1000); // the handler runs after the wake-up
    EXPECT_EQ(handled, SIGTERM);
    task->terminate(); // nothing once ended
}

TEST(Task, LaunchFailuresAreErrorsAndStartNothing)
{
    plat::Error error;
    EXPECT_FALSE(Task::launchedTask("/nonexistent/quorvane-tool", {}, &error));
    EXPECT_EQ(error.domain, plat::POSIXErrorDomain);
    EXPECT_EQ(error.code, ENOENT);

    auto task = plat::make<Task>();
    task->setExecutablePath("/bin/true");
    task->setCurrentDirectoryPath("/nonexistent/folder");
    // The program itself exists, so the error has to name the folder.
    EXPECT_FALSE(task->launch(&error));
    EXPECT_NE(error.description().find("/nonexistent/folder"), std::string::npos);

    task->setCurrentDirectoryPath({});
    // A failed launch does not use the task up: with the folder cleared the same object starts.
    // Only after a successful launch is another one refused.
    ASSERT_TRUE(task->launch());
    EXPECT_FALSE(task->launch(&error)); // once only
    task->waitUntilExit();
    EXPECT_EQ(task->terminationStatus(), 0);
}

TEST(Task, WritingToAChildThatStoppedReadingIsAnErrorNotASignal)
{
    auto task = plat::make<Task>();
    task->setExecutablePath("/bin/true");
    auto in = plat::Pipe::pipe();
    task->setStandardInput(in);
    ASSERT_TRUE(task->launch());
    // Once the child is gone nobody reads the pipe. Writing earlier could succeed by filling the
    // pipe's buffer.
    task->waitUntilExit();
    plat::Error error;
    // The default action of SIGPIPE would end the whole test program, so getting as far as the
    // EPIPE check is part of the test.
    EXPECT_FALSE(in->writeData(plat::Data(std::vector<uint8_t>(1 << 20, 'x')), &error));
    EXPECT_EQ(error.code, EPIPE);
}

} // namespace
