// make_export_scene PACKAGE [MOVIE]: writes the export scene (ExportScene.h) as a stack package at
// PACKAGE. Its movie object shows MOVIE, or without it a 160 × 120 H.264 movie of one second that
// GStreamer makes beside the package (PACKAGE's name with ".mp4"). Built with the tests, never
// installed; tests run it in a process of its own, so that GStreamer starts in none of theirs.
#include "tests/support/ExportScene.h"
#include "tests/support/MovieFixtures.h"

#include <cstdio>
#include <filesystem>
#include <string>

// Built with the sanitizers in test builds: titles load fontconfig and the movie opens through
// GStreamer, whose start-up keeps a few blocks to the end (fontconfig's caches, GLib's set-up while
// a plugin's libraries load, the FFmpeg plugin's registration of its decoders, GLib's interned
// strings). Only the slow unwinder sees far enough up GLib and GStreamer for these to match.
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\nleak:_dl_init\nleak:libgstlibav.so\nleak:g_intern_string\nleak:libx264\n";
}

namespace fs = std::filesystem;

int main(int argc, char** argv)
{
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: make_export_scene PACKAGE [MOVIE]\n");
        return 2;
    }
    const fs::path package = fs::absolute(argv[1]);
    fs::path movie;
    if (argc == 3) {
        movie = fs::absolute(argv[2]);
    } else {
        std::string failure;
        const fs::path folder = package.parent_path() / (package.stem().string() + "-movie");
        std::error_code ignored;
        fs::create_directories(folder, ignored);
        testsupport::MovieSpec spec;
        spec.width = 160, spec.height = 120, spec.seconds = 1, spec.codec = testsupport::MovieCodec::H264;
        const std::string made = testsupport::writeMovie(folder, spec, &failure);
        if (made.empty()) {
            std::fprintf(stderr, "make_export_scene: no movie: %s\n", failure.c_str());
            return 1;
        }
        movie = package.parent_path() / (package.stem().string() + ".mp4");
        fs::rename(made, movie, ignored);
        fs::remove_all(folder, ignored);
        if (ignored) {
            std::fprintf(stderr, "make_export_scene: the movie cannot be put at %s\n", movie.c_str());
            return 1;
        }
    }
    std::string failure;
    if (!exportscene::writeExportStack(package, movie, &failure)) {
        std::fprintf(stderr, "make_export_scene: %s\n", failure.c_str());
        return 1;
    }
    return 0;
}
