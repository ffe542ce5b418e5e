// GStreamer loads its plugins, and the libraries they need, once per process: GLib's own
// set-up while such a library is loaded, and the FFmpeg plugin's registration of its decoders,
// keep a few blocks to the end. The leak checker ignores allocations made there (and only
// there) so that these tests report the players' own leaks alone. The system's GLib and
// GStreamer are built without frame pointers: only the slow unwinder sees far enough up their
// stacks for the suppressions to match.
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }
// GLib keeps interned strings for good, in blocks it grows by replacing: once the plugins of a
// whole run have interned enough names, the block replaced is no longer pointed at. Interned
// strings are permanent by GLib's contract, so their blocks are excused, and nothing else of GLib.
// A video decoder stopped mid-stream (a cancelled conversion sets its pipeline to null while
// frames are on the way) now and then keeps one frame its parser handed it, with the buffer and
// events the frame holds: GStreamer's own bookkeeping, made on the parser's streaming thread, where
// none of the players' code runs (their sinks sit behind queues of their own).
// The camera placeholder draws its label: fontconfig reads its configuration once per process and
// keeps what it parsed (as the card renderer's suppressions say too).
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:_dl_init\nleak:libgstlibav.so\nleak:g_intern_string\nleak:gst_base_parse_push_frame\nleak:"
           "libfontconfig.so\n";
}
