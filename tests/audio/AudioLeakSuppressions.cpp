// GLib keeps a few blocks that it allocates while the dynamic loader starts the libraries
// GStreamer brings in; the leak checker ignores allocations made there, and nothing else. The
// system's GLib is built without frame pointers: only the slow unwinder sees up to the loader.
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }
extern "C" const char* __lsan_default_suppressions() { return "leak:_dl_init\nleak:libgstlibav.so\n"; }
