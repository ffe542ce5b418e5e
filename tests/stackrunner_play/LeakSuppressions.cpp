// Fontconfig loses a few hundred bytes while it parses its configuration files, once per
// process (the tests measure menu titles with the toolkit's text layout); the leak checker is
// told to ignore allocations made inside fontconfig, and only there. The movie tests decode
// movies with GStreamer in this process: its plugins' start-up keeps a few blocks to the end, as
// the media tests explain (tests/media/MediaLeakSuppressions.cpp), and only the slow unwinder sees
// far enough up the system's GLib and GStreamer for these suppressions to match. The web play test
// takes WebKitGTK's own pictures of pages in this process; the engine keeps blocks of its web
// views' set-up past their end (held by its process-wide state), inside its own libraries.
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\nleak:_dl_init\nleak:libgstlibav.so\nleak:g_intern_string\n"
           "leak:libwebkit2gtk-4.1.so\nleak:libjavascriptcoregtk-4.1.so\n";
}
