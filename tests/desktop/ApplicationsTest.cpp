// Installed applications (the test desktop of DesktopEnvironment.h): finding them, starting them
// and opening files with them, and which files are never opened.
#include "platform/foundation/Applications.h"

#include "DesktopEnvironment.h"

#include <filesystem>
#include <fstream>
#include <gio/gio.h>
#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using namespace desktoptest;

void writeFile(
    const fs::path& path, const std::string& text, fs::perms perms = fs::perms::owner_read | fs::perms::owner_write)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
    fs::permissions(path, perms);
}

TEST(ApplicationLookup, FindsByNameIdAndTheNamesTable)
{
    const struct {
        const char* name;
        const char* identifier; // empty: nothing found
    } cases[] = {
        { "Quor Recorder", "quor-recorder.desktop" },
        { "quor RECORDER", "quor-recorder.desktop" },
        { "quor-recorder", "quor-recorder.desktop" },
        { "quor-recorder.desktop", "quor-recorder.desktop" },
        { "Globe Viewer", "google-earth-pro.desktop" },
        // The table: an id, and the default application of a type.
        { "Google Earth", "google-earth-pro.desktop" },
        { "google earth", "google-earth-pro.desktop" },
        { "Safari", "quor-recorder.desktop" },
        { "Mail", "quor-recorder.desktop" },
        { "Finder", "quor-folders.desktop" },
        { "Quor Hidden", "" },
        { "quor-hidden", "" },
        { "Quor Missing", "" },
        { "Quor Broken", "" },
        { "Quor Empty", "" },
        { "Quor Garbage", "" },
        { "quor-garbage", "" },
        { "Quor\nRecorder", "" },
        { "Quor Recorder\n", "" },
        { "", "" },
        { "   ", "" },
        { "../applications/quor-recorder", "" },
        { "No Such Application", "" },
    };
    for (const auto& c : cases) {
        std::optional<plat::ApplicationInfo> app = plat::findApplicationNamed(c.name);
        if (!*c.identifier) {
            EXPECT_FALSE(app) << c.name << " found " << app->identifier;
            continue;
        }
        ASSERT_TRUE(app) << c.name;
        EXPECT_EQ(app->identifier, c.identifier) << c.name;
    }
}

TEST(ApplicationLookup, AnswersTheEntrysFacts)
{
    auto recorder = plat::findApplicationNamed("Quor Recorder");
    ASSERT_TRUE(recorder);
    EXPECT_EQ(recorder->name, "Quor Recorder");
    EXPECT_EQ(recorder->executable, (root() / "bin" / "recorder").string());
    EXPECT_EQ(recorder->desktopFilePath, (root() / "data" / "applications" / "quor-recorder.desktop").string());
    EXPECT_FALSE(recorder->dbusActivatable);

    auto activatable = plat::findApplicationNamed("org.quorvane.QuitTest");
    ASSERT_TRUE(activatable);
    EXPECT_TRUE(activatable->dbusActivatable);
    // A program found on PATH is answered as its absolute path.
    auto shell = plat::findApplicationNamed("Quor Shell");
    ASSERT_TRUE(shell);
    EXPECT_EQ(fs::canonical(shell->executable), fs::canonical("/bin/sh"));
    EXPECT_EQ(shell->executable[0], '/');

    EXPECT_EQ(plat::applicationNamesTableEntry("GOOGLE EARTH"), "google-earth-pro.desktop");
    EXPECT_EQ(plat::applicationNamesTableEntry("Quor Recorder"), "");

    auto kml = plat::defaultApplicationForContentType("application/vnd.google-earth.kml+xml");
    ASSERT_TRUE(kml);
    EXPECT_EQ(kml->identifier, "google-earth-pro.desktop");
    EXPECT_FALSE(plat::defaultApplicationForContentType("application/x-quor-nothing-opens-this"));
}

TEST(ApplicationLaunch, NamesWithShellCharactersAreData)
{
    // The odd entry is found by its exact name, and starting it runs its program with its own
    // arguments: the name reaches no shell.
    const std::string odd = "Odd \"App\" $(touch " + (root() / "pwned").string() + "); `id` 'x' & | <y>";
    auto app = plat::findApplicationNamed(odd);
    ASSERT_TRUE(app);
    EXPECT_EQ(app->identifier, "quor-odd.desktop");
    clearRecords();
    ASSERT_TRUE(plat::launchApplication(*app, { .inForeground = false }));
    ASSERT_TRUE(waitForRecords(1));
    EXPECT_EQ(records()[0], std::vector<std::string> { "odd" });
    EXPECT_FALSE(fs::exists(root() / "pwned"));
}

TEST(ExecutableFiles, AreToldFromDocuments)
{
    const fs::path folder = root() / "kinds";
    const auto rw = fs::perms::owner_read | fs::perms::owner_write;
    writeFile(folder / "notes.txt", "Some notes.\n");
    writeFile(folder / "notes-x.txt", "Some notes.\n", fs::perms::owner_all);
    writeFile(folder / "run.sh", "#!/bin/sh\necho hello\n");
    writeFile(folder / "run-without-suffix", "#!/bin/sh\necho hello\n");
    writeFile(folder / "script.py", "print('hello')\n");
    writeFile(folder / "launcher.desktop", "[Desktop Entry]\nType=Application\nName=X\nExec=true\n");
    writeFile(folder / "place.kml", "<?xml version=\"1.0\"?><kml xmlns=\"http://www.opengis.net/kml/2.2\"/>\n");
    fs::copy_file("/bin/true", folder / "program", fs::copy_options::overwrite_existing);
    fs::permissions(folder / "program", rw);
    // A mode bit alone opens nothing (the type's application does not run the file); a script is
    // told by its first bytes without its suffix, and a program without its mode bit.
    const char* documents[] = { "notes.txt", "place.kml", "notes-x.txt" };
    const char* programs[] = { "run.sh", "run-without-suffix", "script.py", "launcher.desktop", "program" };
    auto kind = [&](const char* name) {
        return std::string(name) + " (" + plat::contentTypeOfFile((folder / name).string()) + ")";
    };
    for (const char* name : documents)
        EXPECT_FALSE(plat::isPossiblyExecutableFile((folder / name).string())) << kind(name);
    for (const char* name : programs)
        EXPECT_TRUE(plat::isPossiblyExecutableFile((folder / name).string())) << kind(name);
    EXPECT_FALSE(plat::isPossiblyExecutableFile(folder.string()));
    EXPECT_EQ(plat::contentTypeOfFile(folder.string()), "inode/directory");
    EXPECT_EQ(plat::contentTypeOfFile((folder / "notes.txt").string()), "text/plain");
    // All text may be run by GIO's reckoning; not by ours.
    EXPECT_FALSE(plat::isPossiblyExecutableContentType("text/plain"));
    EXPECT_FALSE(plat::isPossiblyExecutableContentType("text/html"));
    EXPECT_TRUE(plat::isPossiblyExecutableContentType("application/x-sharedlib"));
    EXPECT_TRUE(plat::isPossiblyExecutableContentType("application/x-desktop"));
}

TEST(ApplicationLaunch, OpensFilesWithAnApplicationOrEachTypesDefault)
{
    const fs::path folder = root() / "docs";
    const fs::path notes = folder / "notes.txt";
    // A name with quotes, a newline and shell characters arrives as one argument.
    const fs::path odd = folder / "we\"ird $(touch pwned); `id`\n'x'.txt";
    const fs::path place = folder / "place.kml";
    writeFile(notes, "notes\n");
    writeFile(odd, "odd\n");
    writeFile(place, "<?xml version=\"1.0\"?><kml xmlns=\"http://www.opengis.net/kml/2.2\"/>\n");

    auto globe = plat::findApplicationNamed("Globe Viewer");
    ASSERT_TRUE(globe);
    clearRecords();
    ASSERT_TRUE(plat::openFiles({ notes.string(), odd.string() }, &*globe, {}));
    ASSERT_TRUE(waitForRecords(1));
    EXPECT_EQ(records()[0], (std::vector<std::string> { "globe", notes.string(), odd.string() }));

    // Each file with its type's default: the KML with the globe, the text with the recorder.
    clearRecords();
    ASSERT_TRUE(plat::openFiles({ place.string(), notes.string() }, nullptr, { .inForeground = false }));
    ASSERT_TRUE(waitForRecords(2));
    auto got = records();
    std::sort(got.begin(), got.end());
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], (std::vector<std::string> { "globe", place.string() }));
    ASSERT_EQ(got[1].size(), 2u);
    EXPECT_EQ(got[1][0], "recorder");
    // %U: GIO gives a local file as its path (older versions as its URI).
    char* path = g_str_has_prefix(got[1][1].c_str(), "file:") ? g_filename_from_uri(got[1][1].c_str(), nullptr, nullptr)
                                                              : g_strdup(got[1][1].c_str());
    EXPECT_STREQ(path, notes.c_str());
    g_free(path);

    // A folder opens with the folder default.
    clearRecords();
    ASSERT_TRUE(plat::openFiles({ folder.string() }, nullptr, {}));
    ASSERT_TRUE(waitForRecords(1));
    EXPECT_EQ(records()[0], (std::vector<std::string> { "folders", folder.string() }));
    EXPECT_FALSE(fs::exists(folder / "pwned"));
    EXPECT_FALSE(fs::exists("pwned"));
}

TEST(ApplicationLaunch, RefusesProgramsAndBadPathsStartingNothing)
{
    const fs::path folder = root() / "refused";
    writeFile(folder / "run.sh", "#!/bin/sh\ntouch ran\n");
    writeFile(folder / "notes.txt", "notes\n");
    auto recorder = plat::findApplicationNamed("Quor Recorder");
    ASSERT_TRUE(recorder);
    const std::vector<std::vector<std::string>> refused = {
        { (folder / "run.sh").string() },
        // One refused file refuses the whole request.
        { (folder / "notes.txt").string(), (folder / "run.sh").string() },
        { "notes.txt" },
        { "" },
        { (folder / "missing.txt").string() },
        {},
    };
    clearRecords();
    for (const auto& paths : refused) {
        std::string error;
        EXPECT_FALSE(plat::openFiles(paths, nullptr, {}, &error)) << (paths.empty() ? "(none)" : paths[0]);
        EXPECT_FALSE(error.empty());
        EXPECT_FALSE(plat::openFiles(paths, &*recorder, {}));
    }
    // An entry that is gone cannot be launched.
    plat::ApplicationInfo gone;
    gone.identifier = "quor-gone.desktop";
    std::string error;
    EXPECT_FALSE(plat::launchApplication(gone, {}, &error));
    EXPECT_FALSE(error.empty());

    // What was refused started nothing: the next start is the first record.
    ASSERT_TRUE(plat::launchApplication(*recorder, {}));
    ASSERT_TRUE(waitForRecords(1));
    EXPECT_EQ(records(), (std::vector<std::vector<std::string>> { { "recorder" } }));
}

TEST(ApplicationLaunch, InFrontUsesTheToolkitsLaunchContext)
{
    struct Asked {
        std::uint32_t time = 0;
        bool inForeground = false;
        int calls = 0;
    } asked;
    plat::setApplicationLaunchContextMaker([&](std::uint32_t time, bool inForeground) -> void* {
        asked = { time, inForeground, asked.calls + 1 };
        return g_app_launch_context_new();
    });
    auto recorder = plat::findApplicationNamed("Quor Recorder");
    ASSERT_TRUE(recorder);
    clearRecords();
    EXPECT_TRUE(plat::launchApplication(*recorder, { .inForeground = true, .eventTime = 4242 }));
    EXPECT_EQ(asked.calls, 1);
    EXPECT_EQ(asked.time, 4242u);
    EXPECT_TRUE(asked.inForeground);
    EXPECT_TRUE(plat::launchApplication(*recorder, { .inForeground = false }));
    EXPECT_EQ(asked.calls, 2);
    EXPECT_FALSE(asked.inForeground);
    plat::setApplicationLaunchContextMaker({});
    ASSERT_TRUE(waitForRecords(2));
}

} // namespace
