// Fontconfig loses a few hundred bytes while it parses its configuration files, once per
// process; stacks holding text make render_cards find fonts, so the leak checker is told to
// ignore allocations made inside fontconfig (and only there). Stacks holding movies open them
// through GStreamer, whose start-up keeps a few blocks to the end (GLib's set-up while a plugin's
// libraries load, the FFmpeg plugin's registration of its decoders, GLib's interned strings; see
// tests/media/MediaLeakSuppressions.cpp); only the slow unwinder sees far enough up the system's
// GLib and GStreamer for those suppressions to match. Movies draw through OpenGL, and llvmpipe's
// compiled code deadlocks the slow unwinder (tests/media/MediaSoftwareOpenGL.cpp): this program
// draws with Mesa's softpipe, unless the environment names another renderer. Video services draw
// through the web engine, which frees a page's inner objects (made with its own allocator, in
// JavaScriptCore's library) only once its web process has answered, which the program's exit does
// not wait for (tests/web/WebSanitizerOptions.cpp).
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
