// Fontconfig and GStreamer keep a few blocks to the end of the process (see
// tests/support/RenderCardsLeakSuppressions.cpp, whose reasons hold here too: stacks with text
// find fonts, stacks with movies open GStreamer, and pictures of objects draw as the cards do).
// Movies draw through OpenGL, with Mesa's softpipe unless the environment names another renderer.
// With a display the exports start the toolkit, and a video service's picture is drawn
// through the web engine, whose page objects live in JavaScriptCore's allocator until its web
// process answers, which the program's exit does not wait for (tests/web/WebSanitizerOptions.cpp).
#include <cstdlib>

extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }

namespace {
const bool kSoftwareRendererChosen = [] { return ::setenv("GALLIUM_DRIVER", "softpipe", 0) == 0; }();
} // namespace
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\nleak:_dl_init\nleak:libgstlibav.so\nleak:g_intern_string\n"
           "leak:libjavascriptcoregtk-4.1.so\n";
}
