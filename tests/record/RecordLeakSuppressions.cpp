// GStreamer loads its plugins, and the libraries they need, once per process (the recorder's
// capture and muxer): GLib's own set-up while such a library is loaded,
// the FFmpeg plugin's registration of its codecs and GLib's interned names keep a few blocks to
// the end. The leak checker ignores allocations made there, and only there. The system's GLib
// and GStreamer are built without frame pointers: only the slow unwinder sees far enough up
// their stacks for the suppressions to match.
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:_dl_init\nleak:libgstlibav.so\nleak:g_intern_string\n";
}
