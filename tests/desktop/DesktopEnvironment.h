// The desktop the tests see: a folder of the test run's own named by XDG_DATA_HOME and
// XDG_CONFIG_HOME, made before anything asks GIO for applications (it reads the folders once).
//
//   applications  quor-recorder.desktop   "Quor Recorder": the recorder with "recorder" and
//                                           the URIs; default for web, mail, place and text
//                 quor-folders.desktop    "Quor Folders": "folders" and the paths; default for
//                                           folders
//                 google-earth-pro.desktop "Globe Viewer": "globe" and the paths; KML's default
//                 quor-odd.desktop        a name full of quotes and shell characters: "odd"
//                 quor-hidden.desktop     Hidden=true
//                 quor-missing.desktop    a program that is not there
//                 quor-broken.desktop, quor-empty.desktop, quor-garbage.desktop: an unbalanced
//                                           quote, no program, no entry at all
//                 quor-quit-probe.desktop "Quit Probe": a copy of sleep under a name of its own
//                 quor-shell.desktop      "Quor Shell": runs through /bin/sh
//                 org.quorvane.QuitTest.desktop  D-Bus activatable, the quit probe's program
//
// The recorder appends one record per start to `recordPath()`: its arguments, each ended by NUL,
// then RS (0x1E).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace desktoptest {

// The folder (made on first use, from the test program's main).
const std::filesystem::path& root();
std::filesystem::path recordPath();
// The quit probe's program (a copy of sleep).
std::filesystem::path probeProgram();
// The records so far, each a list of arguments.
std::vector<std::vector<std::string>> records();
// Empties the record file.
void clearRecords();
// Runs the main loop until `count` records are there (false after the generous limit).
bool waitForRecords(size_t count);

} // namespace desktoptest
