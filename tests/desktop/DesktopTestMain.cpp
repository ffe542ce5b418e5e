// The desktop tests' own main: the desktop folder and its environment are made before any test
// asks GIO anything, and removed at the end.
#include "../support/MainLoopWaiting.h"
#include "DesktopEnvironment.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace desktoptest {

namespace fs = std::filesystem;

namespace {

// The permissions replace whatever the file had, so by default it is readable and writable by the
// owner and not executable; a script that is to be started needs owner_all.
void writeFile(
    const fs::path& path, const std::string& text, fs::perms perms = fs::perms::owner_read | fs::perms::owner_write)
{
    fs::create_directories(path.parent_path());
    // The temporary stream is closed at the end of this statement, so the text is on file before
    // the mode changes and before anything runs it.
    std::ofstream(path, std::ios::binary) << text;
    fs::permissions(path, perms);
}

// The body supplies the remaining keys and ends each line itself. The garbage entry goes through
// writeFile instead, because its stray bytes must come before the group header.
void writeEntry(const std::string& id, const std::string& body)
{
    writeFile(root() / "data" / "applications" / id, "[Desktop Entry]\nType=Application\n" + body);
}

void makeDesktop()
{
    const fs::path& top = root();
    const std::string recorder = (top / "bin" / "recorder").string();
    // "$@" leaves out the script's own path, so the word after it in each Exec line comes first
    // and tells which entry was started: "globe" with /a writes globe, NUL, /a, NUL, RS. Appending
    // keeps the records of earlier starts.
    writeFile(top / "bin" / "recorder",
        "#!/bin/sh\n{ for a in \"$@\"; do printf '%s\\0' \"$a\"; done; printf '\\036'; } >> '" + recordPath().string()
            + "'\n",
        fs::perms::owner_all);
    // Copied after the recorder is written, since that made the bin folder and copy_file makes
    // none.
    fs::copy_file("/bin/sleep", probeProgram(), fs::copy_options::overwrite_existing);
    fs::permissions(probeProgram(), fs::perms::owner_all);

    writeEntry("quor-recorder.desktop",
        "Name=Quor Recorder\nExec=" + recorder
            + " recorder %U\nMimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;"
              "x-scheme-handler/geo;text/plain;\n");
    writeEntry(
        "quor-folders.desktop", "Name=Quor Folders\nExec=" + recorder + " folders %F\nMimeType=inode/directory;\n");
    writeEntry("google-earth-pro.desktop",
        "Name=Globe Viewer\nExec=" + recorder
            + " globe %F\nMimeType=application/vnd.google-earth.kml+xml;application/vnd.google-earth.kmz;\n");
    writeEntry("quor-odd.desktop",
        "Name=Odd \"App\" $(touch " + (top / "pwned").string() + "); `id` 'x' & | <y>\nExec=" + recorder + " odd %F\n");
    writeEntry("quor-hidden.desktop", "Name=Quor Hidden\nHidden=true\nExec=" + recorder + " hidden\n");
    writeEntry("quor-missing.desktop", "Name=Quor Missing\nExec=" + (top / "bin" / "not-there").string() + " %F\n");
    // Entries no application is made of.
    writeEntry("quor-broken.desktop", "Name=Quor Broken\nExec=" + recorder + " \"unbalanced %F\n");
    writeEntry("quor-empty.desktop", "Name=Quor Empty\nExec=\n");
    writeFile(top / "data" / "applications" / "quor-garbage.desktop",
        "garbage\x01\xff\n[Desktop Entry]\nName=Quor Garbage\n");
    writeEntry("quor-quit-probe.desktop", "Name=Quit Probe\nExec=" + probeProgram().string() + " 60\n");
    writeEntry("quor-shell.desktop", "Name=Quor Shell\nExec=/bin/sh -c true\n");
    writeEntry("org.quorvane.QuitTest.desktop",
        "Name=Quor Quit Test\nDBusActivatable=true\nExec=" + probeProgram().string() + " 60\n");

    // Names the defaults outright, so they do not hang on which of several entries claiming a
    // type, the system's own included, GIO would otherwise pick.
    writeFile(top / "config" / "mimeapps.list",
        "[Default Applications]\n"
        "x-scheme-handler/http=quor-recorder.desktop\n"
        "x-scheme-handler/https=quor-recorder.desktop\n"
        "x-scheme-handler/mailto=quor-recorder.desktop\n"
        "x-scheme-handler/geo=quor-recorder.desktop\n"
        "text/plain=quor-recorder.desktop\n"
        "inode/directory=quor-folders.desktop\n"
        "application/vnd.google-earth.kml+xml=google-earth-pro.desktop\n"
        "application/vnd.google-earth.kmz=google-earth-pro.desktop\n");

    ::setenv("XDG_DATA_HOME", (top / "data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (top / "config").c_str(), 1);
    // No desktop's own defaults list (e.g. xfce-mimeapps.list) in the way of ours.
    ::unsetenv("XDG_CURRENT_DESKTOP");
    ::setenv("XDG_CONFIG_DIRS", (top / "no-system-config").c_str(), 1);
}

} // namespace

const fs::path& root()
{
    // Made once, on the first call, and the same for the whole run. mkdtemp fills in the X's
    // inside pattern itself, so pattern is the real path afterwards; without a folder no test can
    // run, hence the abort.
    static const fs::path made = [] {
        std::string pattern = (fs::temp_directory_path() / "quor-desktop-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        return fs::path(pattern);
    }();
    return made;
}

fs::path recordPath() { return root() / "recorded"; }
fs::path probeProgram() { return root() / "bin" / "quor-quit-probe"; }

std::vector<std::vector<std::string>> records()
{
    // Before the first start there is no file; the stream then yields nothing and the result is
    // empty.
    std::ifstream in(recordPath(), std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    const std::string text = all.str();
    std::vector<std::vector<std::string>> result;
    std::vector<std::string> current;
    std::string arg;
    for (char c : text) {
        // Only RS completes a record, so one still being written is left out and waitForRecords
        // does not count it.
        if (c == '\036') {
            result.push_back(std::move(current));
            current.clear();
        } else if (c == '\0') {
            current.push_back(std::move(arg));
            arg.clear();
        } else {
            arg += c;
        }
    }
    return result;
}

// Removes the file, and the recorder's next start makes it anew. A start still under way would
// write into the new file, so tests wait for their records before clearing again.
void clearRecords()
{
    std::error_code ignored;
    fs::remove(recordPath(), ignored);
}

bool waitForRecords(size_t count)
{
    // Reads the whole file again at each try. More records than asked for also satisfy it, so
    // tests compare the contents afterwards.
    return quortest::waitUntil([count] { return records().size() >= count; });
}

} // namespace desktoptest

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    desktoptest::makeDesktop();
    int result = RUN_ALL_TESTS();
    std::error_code ignored;
    // Failing to clean up is ignored, so it cannot change the result of the tests.
    std::filesystem::remove_all(desktoptest::root(), ignored);
    return result;
}
