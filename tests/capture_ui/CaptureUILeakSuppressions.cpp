// The recording panel's window tests start GStreamer and the toolkit in one process. GStreamer loads
// its plugins, and the libraries they need, once per process (GLib's set-up while such a library
// loads and the FFmpeg plugin's registration of its decoders keep a few blocks to the end), and
// fontconfig keeps a few hundred bytes of its configuration: the leak checker ignores
// allocations made there (and only there). The system's GLib and GStreamer are built without
// frame pointers: only the slow unwinder sees far enough up their stacks for the suppressions to
// match.
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }
// GLib keeps interned strings for good, in blocks it grows by replacing: once the registry and
// the plugins have interned enough names, the block replaced is no longer pointed at. Interned
// strings are permanent by GLib's contract, so their blocks are excused, and nothing else of GLib.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:_dl_init\nleak:libgstlibav.so\nleak:g_intern_string\nleak:libfontconfig.so\n";
}
