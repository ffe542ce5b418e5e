// Fontconfig loses a few hundred bytes while it parses its configuration files, once per
// process; GLib, loaded with GStreamer for the capture tests, keeps one block from its start-up in
// the dynamic loader. The leak checker is told to ignore allocations made there (and only there)
// so that the tests report our own leaks alone. The system's GLib is built without frame pointers:
// only the slow unwinder sees far enough up its stacks for the suppression to match.
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\nleak:_dl_init\n"; }
